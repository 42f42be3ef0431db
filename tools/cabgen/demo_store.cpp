/*
 * Builds a store of invented Japanese mails inside a Wine prefix. writeDemo creates the prefix,
 * draws 320 messages in memory, changes two of them by index, appends an invitation, and then
 * numbers them all and turns them into table rows for one database file. The body text is written
 * during the first pass, while mailText wraps it in headers during the second, once the number is
 * known. All random choices come from a single Random passed by reference, so adding, removing or
 * moving one draw changes what is drawn after it.
 */
#include "demo_store.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "jet/mail_store_layout.h"
#include "jet/wine_prefix_writer.h"
#include "store/schema.h"

namespace cabgen {
namespace {

using jet::Cell;
using jet::Type;

// A small fixed-seed generator (xorshift64*), so the demo is the same on every machine.
class Random {
  public:
    // The seed must not be zero: shifting and xoring a zero state leaves it zero, and next() would
    // then return 0 for ever.
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 2685821657736338717ULL;
    }
    // The remainder gives 0 to n - 1, so below(250) + 1 yields 1 to 250. n must be above zero.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    // The length is deduced from the array type, so a list can grow without other edits. A new
    // length still changes which entries the same draws select.
    template <typename T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(N)];
    }
    // Uses up one draw whatever the percentage; 0 is never true and 100 always is.
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

  private:
    std::uint64_t state_;
};

// Holds plain pointers to string literals, so copies share the text and nothing is freed. Text
// built at run time would have to outlive every copy.
struct Person {
    const char* name;
    const char* address;
};

// Each name has a space, where body() cuts it for the greeting, and each address has an '@', where
// the domain and the user id are split off.
const Person kPeople[] = {
    {"田中 一郎", "tanaka@example.co.jp"},
    {"鈴木 花子", "hanako.suzuki@example.ne.jp"},
    {"佐藤 健", "k-sato@example.com"},
    {"高橋 美咲", "misaki@example.jp"},
    {"伊藤 翔太", "shota.ito@example.co.jp"},
    {"渡辺 由美", "yumi-w@example.or.jp"},
    {"中村 大輔", "d.nakamura@example.co.jp"},
    {"小林 恵", "megumi@example.ne.jp"},
    {"加藤 誠", "makoto.kato@example.com"},
    {"吉田 愛", "ai.yoshida@example.jp"},
    {"ｻｲﾄｳ ﾀﾛｳ", "saito@example.co.jp"},
    {"㈱オルバネ商事 営業部", "sales@orvane-shoji.example.jp"},
};

const Person kMe = {"山田 太郎", "yamada@orvane.example.jp"};

const char* const kReceivedSubjects[] = {
    "来週の打ち合わせについて", "見積書送付のご案内",  "【至急】資料の確認をお願いします",
    "Re: 新製品の企画書",       "会議室の予約変更",    "出張報告書の提出について",
    "①議事録 ②次回予定",        "忘年会のお知らせ",    "システムメンテナンスのお知らせ",
    "お疲れさまです",           "第Ⅲ四半期の売上報告", "ご請求書の件",
    "研修日程のご連絡",         "Re: Re: 納期の確認",  "ﾃｽﾄ送信です",
};
const char* const kAbSubjects[] = {"【要約】週報", "【要約】月次レポート", "【要約】お知らせ"};
const char* const kReplySubjects[] = {"Re: 見積書送付のご案内", "Re: 来週の打ち合わせについて",
                                      "Re: 会議室の予約変更", "Re: ご請求書の件"};
const char* const kSentSubjects[] = {"資料をお送りします", "打ち合わせ日程のご提案", "お礼とご報告",
                                     "議事録の共有", "Fw: システムメンテナンスのお知らせ"};
const char* const kCenterSubjects[] = {"【センター】パスワード変更のお願い",
                                       "【センター】定期点検のご案内",
                                       "【センター】ご利用状況のお知らせ"};
const char* const kShopSubjects[] = {
    "ｾｰﾙ開催中！最大５０％ＯＦＦ", "ご注文ありがとうございます（注文番号①）",
    "【㈱オルバネ商店】発送のお知らせ", "ポイント有効期限のご案内"};
const char* const kNoTextSubjects[] = {"（不在通知）", "（配信エラー）", "（受信確認）"};

const char* const kBodyLines[] = {
    "いつもお世話になっております。",
    "先日はお忙しいところありがとうございました。",
    "資料を添付いたしましたので、ご確認のほどよろしくお願いいたします。",
    "ご不明な点がございましたら、お気軽にお問い合わせください。",
    "日程につきましては、来週の火曜日か水曜日でいかがでしょうか。",
    "取り急ぎご連絡まで。",
    "なお、会場は本社３階の第２会議室を予定しております。",
    "ｶﾀｶﾅの品番（ABC-123）もご確認ください。",
    "見積金額は ￥１２０，０００（税別）となります。",
    "引き続きどうぞよろしくお願いいたします。",
};

// Pads 0 to 9 with one zero (7 becomes "07"); longer numbers pass through uncut.
std::string two(int v) {
    std::string digits = std::to_string(v);
    if (v < 10)
        digits.insert(digits.begin(), '0');
    return digits;
}

// A local date and time without range checks. Months and days count from 1, and mailDate() uses mo
// - 1 as an array index, so mo must stay within 1 to 12.
struct When {
    int y, mo, d, h, mi, s;
    // Gives text such as "2024-04-05 08:30:00", which writeDemo hands to jet::parseDate.
    std::string dbText() const {
        return std::to_string(y) + "-" + two(mo) + "-" + two(d) + " " + two(h) + ":" + two(mi) +
               ":" + two(s);
    }
    std::string mailDate() const {
        static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        // 1899-12-30, day 0 of Jet dates, was a Saturday.
        const auto day = static_cast<long long>(jet::makeDate(y, mo, d).days);
        // Day 0 gives 13 % 7 = 6, "Sat", and day 1 gives 14 % 7 = 0, "Sun". Adding 13 rather than
        // 6 keeps the index from going negative for days before day 0, whose remainder can be as
        // low as -6.
        return std::string(kDays[(day % 7 + 13) % 7]) + ", " + std::to_string(d) + " " +
               kMonths[mo - 1] + " " + std::to_string(y) + " " + two(h) + ":" + two(mi) + ":" +
               two(s) + " +0900";
    }
};

// from is the other party, not always the sender: for kind 26 it holds the recipient. It has no
// default, so it must be set before body() or mailText() reads it. no stays 0 until the second
// pass of writeDemo.
struct Message {
    std::int64_t no = 0;
    std::int64_t kind = 20;
    std::int64_t folder = 1;
    std::string subject;
    Person from;
    When when{};
    bool read = true;
    std::string body;
};

// A mail in stored form, CR LF line ends: a Received chain with folded lines, the usual headers,
// MIME headers with a charset continuation line, sometimes headers in upper case, then the body.
std::string mailText(const Message& m, Random& rnd, bool sent) {
    // For sent mail the two roles swap: kMe writes and m.from receives.
    const Person& from = sent ? kMe : m.from;
    const Person& to = sent ? m.from : kMe;
    const std::string id = std::to_string(m.no);
    std::string t;
    t += "Return-Path: <" + std::string(from.address) + ">\r\n";
    // Sent mail gets no Received lines and therefore skips two draws. For received mail the hop
    // nearest the mailbox comes first, and the lines starting with a tab continue the header above
    // them.
    if (!sent) {
        t += "Received: from mx2.orvane.example.jp (mx2.orvane.example.jp [192.0.2.12])\r\n"
             "\tby mail.orvane.example.jp (Postfix) with ESMTPS id 4Tq" +
             id +
             "Zk\r\n"
             "\tfor <" +
             std::string(kMe.address) + ">; " + m.when.mailDate() + "\r\n";
        t += "Received: from smtp.example.co.jp (unknown [198.51.100." +
             std::to_string(rnd.below(250) + 1) +
             "])\r\n\tby mx2.orvane.example.jp with ESMTP id " + id + ".A" +
             std::to_string(rnd.below(9000) + 1000) + "\r\n\t; " + m.when.mailDate() + "\r\n";
    }
    // Message 1001 gets an id starting "20241001.", followed by a random number and the sender's
    // domain, which is whatever comes after the '@'. m.no must already be set here.
    t += "Message-ID: <" + std::to_string(20240000 + m.no) + "." +
         std::to_string(rnd.below(99999)) + "@" +
         std::string(
             std::string_view(from.address).substr(std::string_view(from.address).find('@') + 1)) +
         ">\r\n";
    t += "Date: " + m.when.mailDate() + "\r\n";
    t += "From: " + std::string(from.name) + " <" + from.address + ">\r\n";
    t += "To: " + std::string(to.name) + " <" + to.address + ">\r\n";
    if (rnd.chance(25))
        t += "Cc: " + std::string(rnd.pick(kPeople).address) + "\r\n";
    t += "Subject: " + m.subject + "\r\n";
    t += "MIME-Version: 1.0\r\n";
    t += "Content-Type: text/plain;\r\n\tcharset=\"ISO-2022-JP\"\r\n";
    t += "Content-Transfer-Encoding: 7bit\r\n";
    static const char* const kMailers[] = {"Microsoft Outlook Express 6.00.2900.5512",
                                           "ORVANE MANAGER 4.9", "Becky! ver. 2.75.01",
                                           "Thunderbird 115.6"};
    t += "X-Mailer: " + std::string(rnd.pick(kMailers)) + "\r\n";
    // below(3) * 2 + 1 can only give 1, 3 or 5.
    if (rnd.chance(30))
        t += "X-Priority: " + std::to_string(rnd.below(3) * 2 + 1) + "\r\n";
    if (rnd.chance(20))
        t += "X-ORIGINATING-IP: [203.0.113." + std::to_string(rnd.below(250) + 1) + "]\r\n";
    if (rnd.chance(15))
        t += "x-spam-status: No, score=-1.2\r\n";
    // The empty line ends the headers; without it the first body lines would be read as part of
    // them.
    t += "\r\n";
    t += m.body;
    return t;
}

// Reads m.from and m.subject, so both must be filled in before the call. It doesn't use m.no,
// which is still 0 at that point.
std::string body(Random& rnd, const Message& m, bool sent) {
    const Person& to = sent ? m.from : kMe;
    // Greets by the part before the space: "田中 一郎" becomes "田中 様". A name without a space would be
    // used whole, since find then returns npos.
    std::string b = std::string(to.name).substr(0, std::string(to.name).find(' ')) + " 様\r\n\r\n";
    // Two to six lines, picked independently, so the same sentence can appear twice in one mail.
    const std::size_t lines = 2 + rnd.below(5);
    for (std::size_t i = 0; i < lines; ++i)
        b += std::string(rnd.pick(kBodyLines)) + "\r\n";
    if (rnd.chance(10))
        b += "\r\nNote: この行はヘッダーのように見えますが本文です。\r\n";
    // Quotes a Subject line inside the body, which is text and not a header because it comes after
    // the empty line.
    if (rnd.chance(20)) {
        b += "\r\n> 以下、前回のメールより引用します。\r\n> Subject: " + m.subject + "\r\n";
    }
    const Person& from = sent ? kMe : m.from;
    b += "\r\n--\r\n" + std::string(from.name) + "\r\n" + from.address + "\r\n";
    return b;
}

// Computed from the counter alone, without random draws, so changing it leaves the other messages
// as they are.
std::string longReport() {
    std::string b = "山田 様\r\n\r\n今月のアクセスログの集計結果をお送りします。\r\n\r\n";
    // The size is counted in bytes, not characters, and is tested before each line, so the text
    // ends slightly above 120,000. For i = 1 the line reads 2024-03-02 01:01 with 37 views and 11
    // searches; 1 + i % 28 keeps the day within 1 to 28.
    for (int i = 1; b.size() < 120'000; ++i) {
        b += "2024-03-" + two(1 + i % 28) + " " + two(i % 24) + ":" + two(i % 60) + " 行" +
             std::to_string(i) + "：ページ閲覧 " + std::to_string(i * 37 % 1000) + " 件／検索 " +
             std::to_string(i * 11 % 300) + " 件（①トップ ②製品情報 ③お問い合わせ）\r\n";
    }
    b += "\r\n以上です。\r\n";
    return b;
}

}  // namespace

void writeDemo(const std::string& dir, jet::Format format) {
    jet::writeWinePrefix(dir, {"C:\\ORVANE\\Data"});
    const std::string dataDir = dir + "/drive_c/ORVANE/Data";
    // The database file is written into this directory at the very end. Directories that already
    // exist are not an error.
    std::filesystem::create_directories(dataDir);

    jet::Database db;
    db.format = format;
    db.tables.push_back(
        {std::string(store::schema::kInfoTable), jet::mailstore::infoColumns(), {{4.9}}});

    // Cabinet 294 is the user's; cabinet 12 belongs to another user and must never be listed.
    struct Folder {
        std::int64_t no;
        const char* name;
        std::int64_t cabinet;
    };
    // The numbers are used as literals when messages are filed below. Nothing is ever filed under
    // 8, so that folder stays empty as its name says.
    const Folder folders[] = {
        {1, "受信箱", 294}, {2, "送信箱", 294},       {3, "下書き", 294},
        {4, "ゴミ箱", 294}, {5, "仕事", 294},         {6, "プライベート", 294},
        {7, "ﾒﾙﾏｶﾞ", 294},  {8, "保存用（空）", 294}, {9, "受信箱", 12},
        {10, "送信箱", 12}, {11, "共有ｱｰｶｲﾌﾞ", 12}};
    jet::Table folderTable{
        std::string(store::schema::kFolderTable), jet::mailstore::folderColumns(), {}};
    for (const Folder& f : folders) {
        folderTable.rows.push_back({f.no, std::string(f.name), f.cabinet});
    }
    db.tables.push_back(std::move(folderTable));

    Random rnd(0x0DAB0294);
    std::vector<Message> messages;
    // Kinds and where they live: received 20 (inbox and user folders), summaries 21, replies 22,
    // notices 23/24 (no text), center 25, sent 26, shop 27.
    for (int i = 0; i < 320; ++i) {
        Message m;
        const std::size_t r = rnd.below(100);
        // One draw from 0 to 99 is split by rising limits, so each share is the gap between two of
        // them: 45% kind 20, then 7, 10, 4, 3, 6 and 13%, and the last 12% kind 27. A draw of 63
        // gives kind 23.
        m.kind = r < 45   ? 20
                 : r < 52 ? 21
                 : r < 62 ? 22
                 : r < 66 ? 23
                 : r < 69 ? 24
                 : r < 75 ? 25
                 : r < 88 ? 26
                          : 27;
        m.from = rnd.pick(kPeople);
        switch (m.kind) {
            case 20:
                m.subject = rnd.pick(kReceivedSubjects);
                break;
            case 21:
                m.subject = rnd.pick(kAbSubjects);
                break;
            case 22:
                m.subject = rnd.pick(kReplySubjects);
                break;
            case 23:
            case 24:
                m.subject = rnd.pick(kNoTextSubjects);
                break;
            case 25:
                m.subject = rnd.pick(kCenterSubjects);
                break;
            case 26:
                m.subject = rnd.pick(kSentSubjects);
                break;
            default:
                m.subject = rnd.pick(kShopSubjects);
                break;
        }
        if (m.kind == 26) {
            m.folder = rnd.chance(85) ? 2 : 3;
        } else if (m.kind == 27) {
            m.folder = rnd.chance(50) ? 7 : 1;
        } else {
            const std::size_t f = rnd.below(10);
            // Of ten equal chances, six go to folder 1, two to 5, one to 6 and one to 4.
            m.folder = f < 6 ? 1 : f < 8 ? 5 : f < 9 ? 6 : 4;
        }
        // Hits i = 39, 79 and so on up to 319, eight messages in all, and overrides the folder
        // chosen above whatever the kind.
        if (i % 40 == 39)
            m.folder = 9 + static_cast<std::int64_t>(rnd.below(3));  // the other cabinet
        // Spread over 2023-04 .. 2024-04-04, in arrival order.
        const int day = i * 365 / 320;
        // Month lengths from April 2023 on, with 29 for February 2024.
        static const int kMonthDays[] = {30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 29, 31, 30};
        int mo = 4, y = 2023, d = day;
        // Takes off whole months until the rest fits. For i = 319, day is 363; eleven months
        // remove 335, leaving d = 28, which is 2024-03-29 once d + 1 makes it count from 1.
        for (int k = 0; d >= kMonthDays[k]; ++k) {
            d -= kMonthDays[k];
            if (++mo > 12) {
                mo = 1;
                ++y;
            }
        }
        // A braced list is evaluated left to right, so hour, minute and second are drawn in that
        // order. Hours run from 8 to 19.
        m.when = {y,
                  mo,
                  d + 1,
                  8 + static_cast<int>(rnd.below(12)),
                  static_cast<int>(rnd.below(60)),
                  static_cast<int>(rnd.below(60))};
        // The condition groups as (kind 26 or i < 280). Those messages are unread in 8% of cases,
        // the last 40 that aren't sent mail in 60%.
        m.read = m.kind == 26 || i < 280 ? !rnd.chance(8) : !rnd.chance(60);
        m.body = body(rnd, m, m.kind == 26);
        messages.push_back(std::move(m));
    }
    // A long report in the inbox, and two messages at the same minute.
    messages[200].kind = 20;
    messages[200].folder = 1;
    messages[200].subject = "【報告】３月分アクセスログ集計（長文）";
    messages[200].body = longReport();
    messages[301].when = messages[300].when;
    // The newest message of the inbox: a friendly invitation, unread.
    Message invite;
    invite.kind = 20;
    invite.folder = 1;
    invite.subject = "週末のお花見のお誘い";
    invite.from = {"山本 さくら", "sakura.yamamoto@example.jp"};
    // Later than any generated date, and as the last element it also gets the highest number,
    // 1321, so ordering by date or by number puts it at the same end.
    invite.when = {2024, 4, 5, 8, 30, 0};
    invite.read = false;
    invite.body =
        "山田さん\r\n\r\nおはようございます、山本です。\r\n"
        "近所の公園の桜がちょうど満開になりました。\r\n"
        "今週の土曜日、お昼ごろからみんなでお花見をしようと思っています。\r\n"
        "お弁当と飲み物はこちらで用意しますので、手ぶらでどうぞ。\r\n\r\n"
        "日時：４月６日（土）１１時３０分～\r\n"
        "場所：中央公園 東口の大きな桜の木の下\r\n\r\n"
        "雨の場合は翌日に延期します。ご都合はいかがでしょうか？\r\n"
        "お会いできるのを楽しみにしています。\r\n\r\n--\r\n山本 さくら\r\n";
    messages.push_back(std::move(invite));

    jet::Table data{std::string(store::schema::kDataTable), jet::mailstore::dataColumns(), {}};
    std::vector<jet::Table> texts;
    for (std::string_view name : store::schema::kTextTables) {
        texts.push_back({std::string(name), jet::mailstore::textColumns(), {}});
    }
    // The name must be one of kTextTables, as the search result is dereferenced directly. The
    // reference points into texts, which must not grow while it is in use.
    auto textTable = [&](const char* name) -> jet::Table& {
        return *std::find_if(texts.begin(), texts.end(),
                             [&](const jet::Table& t) { return t.name == name; });
    };
    // Incremented before use, so the first message is 1001. mailText() builds ids from the number,
    // so it has to be assigned first.
    std::int64_t no = 1000;
    for (Message& m : messages) {
        m.no = ++no;
        const bool sent = m.kind == 26;
        // The part before the '@', for example "tanaka"; sent mail carries the user's own id
        // instead.
        const std::string userId =
            sent ? "yamada"
                 : std::string(m.from.address).substr(0, std::string(m.from.address).find('@'));
        // Cells have no column names, so their order has to match dataColumns().
        data.rows.push_back({m.no, m.kind, m.subject, userId, std::string(m.from.name),
                             *jet::parseDate(m.when.dbText()), m.read, m.folder});
        const char* table = nullptr;
        switch (m.kind) {
            case 20:
                table = "EmRcvTextTBL";
                break;
            case 21:
                table = "EmRcvAbTBL";
                break;
            case 22:
            case 26:
                table = "EmSMailTBL";
                break;  // the table of both kinds since version 4.9
            case 25:
                table = "EmCenterlTBL";
                break;
            case 27:
                table = "EmShopTBL";
                break;
            // Kinds 23 and 24 leave table null: they appear in the data table but get no text row.
            default:
                break;
        }
        if (table)
            textTable(table).rows.push_back({m.no, mailText(m, rnd, sent)});
        // Stores upgraded from before 4.9 keep the old rows of early replies and sent mails.
        if (m.no < 1080 && m.kind == 22)
            textTable("EmRepTBL").rows.push_back({m.no, mailText(m, rnd, false)});
        if (m.no < 1080 && m.kind == 26)
            textTable("EmSendTextTBL").rows.push_back({m.no, mailText(m, rnd, true)});
    }
    // From here on data and texts are moved from, so textTable must not be called any more.
    db.tables.push_back(std::move(data));
    for (jet::Table& t : texts)
        db.tables.push_back(std::move(t));
    jet::writeDatabase(db, dataDir + "/CABDATA.MDB");
}

}  // namespace cabgen
