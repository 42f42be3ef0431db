/*
 * Generates a set of made-up Japanese mail messages and writes it as a Jet database, as a SQLite
 * database of the same messages, and with a Wine prefix that refers to the store's folder. Each
 * message is computed from its index by a seeded generator, so message(), text() and facts() agree
 * without keeping any messages in memory. The two writers walk the indexes in order, adding one
 * data row per message and a text row where textTableOf() names a table for its kind.
 * ensureStore() ties this together by running the writers whose output is missing. Folder numbers,
 * kinds and text table names link these parts, so they have to change together.
 */
#include "bench_store.h"

#include <sqlite3.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "jet/mail_store_layout.h"
#include "jet/wine_prefix_writer.h"
#include "store/schema.h"

namespace benchstore {
namespace {

using jet::Type;

// splitmix64: a well mixed value for each (stream, index), so messages need no shared state.
std::uint64_t mix(std::uint64_t x) {
    // All arithmetic is on unsigned 64-bit values, so overflow wraps as the mixing needs; a signed
    // type would make it undefined.
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// A small generator whose state is also its last output. The seed is mixed once before use, so the
// neighbouring seeds of neighbouring messages start from unrelated states.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(mix(seed)) {}
    std::uint64_t next() { return state_ = mix(state_); }
    // n must not be zero, since it is the divisor. The result lies in 0 to n - 1; the slight bias
    // of the remainder is negligible for the small n used here.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    // Keeps the top 53 bits, the precision of a double, and divides by 2 to the 53rd, so the
    // result is at least 0 and below 1. The folder choice and the size curves rely on that range.
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
    template <typename T, std::size_t N>
    const T& pick(const std::array<T, N>& items) {
        return items[below(N)];
    }

  private:
    std::uint64_t state_;
};

// Separate streams for a message's metadata and its text.
constexpr std::uint64_t kRowStream = 0x0100000000ULL;
// The two bases are 2 to the 32nd apart, so adding an int index to each can't make a row seed
// equal a text seed.
constexpr std::uint64_t kTextStream = 0x0200000000ULL;

// Both fields point to string literals, so copies and references stay valid for the whole run.
struct Person {
    const char* name;
    const char* address;
};

constexpr std::array<Person, 16> kPeople{{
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
    {"山本 直樹", "naoki@example.co.jp"},
    {"松本 さくら", "sakura.m@example.ne.jp"},
    {"井上 拓也", "t-inoue@example.com"},
    {"木村 綾", "aya.kimura@example.jp"},
    {"林 修", "osamu.hayashi@example.or.jp"},
    {"㈱オルバネ商事 営業部", "sales@orvane-shoji.example.jp"},
}};
// The mailbox's own side of each mail: text() makes this the sender for kinds 22 and 26 and the
// recipient for the other kinds that have a text.
constexpr Person kOwner{"山田 太郎", "yamada@orvane.example.jp"};

// Signs such as ① and Ⅲ here, and ㈱ among the names, take two bytes in code page 932, as
// cp932Size() assumes for everything outside ASCII.
constexpr std::array<const char*, 16> kSubjects{
    "来週の打ち合わせについて", "見積書送付のご案内",  "【至急】資料の確認をお願いします",
    "Re: 新製品の企画書",       "会議室の予約変更",    "出張報告書の提出について",
    "①議事録 ②次回予定",        "忘年会のお知らせ",    "システムメンテナンスのお知らせ",
    "お疲れさまです",           "第Ⅲ四半期の売上報告", "ご請求書の件",
    "研修日程のご連絡",         "Re: Re: 納期の確認",  "Weekly report",
    "Fw: 発送のお知らせ",
};

constexpr std::array<const char*, 16> kBodyLines{
    "いつもお世話になっております。",
    "先日はお忙しいところありがとうございました。",
    "資料を添付いたしましたので、ご確認のほどよろしくお願いいたします。",
    "ご不明な点がございましたら、お気軽にお問い合わせください。",
    "日程につきましては、来週の火曜日か水曜日でいかがでしょうか。",
    "取り急ぎご連絡まで。",
    "なお、会場は本社３階の第２会議室を予定しております。",
    "見積金額は ￥１２０，０００（税別）となります。",
    "引き続きどうぞよろしくお願いいたします。",
    "> 前回のメールより引用します。ご確認ください。",
    "> Subject: Re: 見積書送付のご案内",
    "The meeting is moved to Thursday, 10:00, in the second conference room.",
    "Please find the figures for this quarter below; totals are in thousands of yen.",
    "  item 1  ........  12,300    item 2  ........  4,560    item 3  ........  789",
    "Note: this line looks like a header but belongs to the body.",
    "--",
};

constexpr std::array<const char*, 5> kMailers{"Microsoft Outlook Express 6.00.2900.5512",
                                              "ORVANE MANAGER 4.9", "Becky! ver. 2.75.01",
                                              "Thunderbird 115.6", "Microsoft Office Outlook 12.0"};

// Follow the four fixed names in folderNames(), which makes 40 folders. The count has to stay in
// step with kFolderCount, from which message() draws folder numbers.
constexpr std::array<const char*, 36> kOtherFolders{
    "仕事",           "プライベート",   "メルマガ",
    "保存用",         "案件A",          "案件B",
    "案件C",          "経理",           "総務",
    "人事",           "営業部",         "開発部",
    "サポート",       "取引先",         "見積",
    "請求書",         "会議",           "出張",
    "研修",           "お知らせ",       "家族",
    "友人",           "旅行",           "趣味",
    "ショッピング",   "ニュース",       "メーリングリスト",
    "アーカイブ2019", "アーカイブ2020", "アーカイブ2021",
    "アーカイブ2022", "アーカイブ2023", "重要",
    "後で読む",       "迷惑メール",     "その他"};

// Kinds by share in percent: 20..27.
constexpr std::array<int, 8> kKindPercent{52, 6, 8, 2, 2, 5, 20, 5};

// Pads to two digits for the time of day: 7 gives "07", 12 stays "12". Meant for 0 to 99.
std::string two(int v) {
    return (v < 10 ? "0" : "") + std::to_string(v);
}

// Month and day count from 1, while weekday counts from 0 for Sunday, as the index into the day
// names of mailDate().
struct Civil {
    int y, m, d, hh, mm, ss, weekday;
};

// Calendar date and time of a Jet date (days since 1899-12-30), for dates after 1900.
Civil civil(jet::Date date) {
    // Rounds to whole seconds before splitting, because a time stored as a fraction of a day may
    // land just under its second and would otherwise be cut to the one before.
    const double seconds = std::round(date.days * 86400.0);
    const auto whole = static_cast<long long>(seconds);
    const long long days = whole / 86400;
    const long long secs = whole % 86400;
    // Days since 1970-01-01, then the usual era arithmetic.
    const long long z = days - 25569 + 719468;
    // Years are counted from March here, so a leap day falls at the end of a year. For 2014-01-01,
    // days is 41640 and z is 735539, giving era 5, doe 5054, yoe 13, doy 306 and mp 10, hence day
    // 1, month 1.
    const long long era = z / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so they get one added: in the
    // example 13 + 5 * 400 + 1 = 2014. The weekday below is (41640 % 7 + 6) % 7 = 3, a Wednesday.
    const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    // 1899-12-30 was a Saturday.
    const int weekday = static_cast<int>((days % 7 + 6) % 7);
    return {static_cast<int>(y),
            static_cast<int>(m),
            static_cast<int>(d),
            static_cast<int>(secs / 3600),
            static_cast<int>(secs / 60 % 60),
            static_cast<int>(secs % 60),
            weekday};
}

std::string mailDate(jet::Date date) {
    static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed",
                                                      "Thu", "Fri", "Sat"};
    // The stored time is printed as it stands, with a fixed +0900 behind it; no time zone
    // conversion takes place.
    const Civil c = civil(date);
    return std::string(kDays[static_cast<std::size_t>(c.weekday)]) + ", " + std::to_string(c.d) +
           " " + kMonths[static_cast<std::size_t>(c.m - 1)] + " " + std::to_string(c.y) + " " +
           two(c.hh) + ":" + two(c.mm) + ":" + two(c.ss) + " +0900";
}

// Size of UTF-8 text in code page 932: one byte for ASCII, two for the rest used here.
std::size_t cp932Size(std::string_view utf8) {
    // Counts characters by their first UTF-8 byte and skips continuation bytes: "Re: 様" is 7 bytes
    // in UTF-8 but 4 + 2 = 6 here. A character of one byte in code page 932, such as half-width
    // katakana, would be counted as two, so the text arrays must not gain any.
    std::size_t size = 0;
    for (const char ch : utf8) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            ++size;
        else if ((b & 0xC0) != 0x80)
            size += 2;
    }
    return size;
}

// Cumulative weights of the 39 folders after the inbox, 1/k each.
const std::array<double, kFolderCount - 1>& otherFolderWeights() {
    // Computed once, on the first call. After the division the last entry is exactly 1, and the
    // first is about 0.235, so the folder after the inbox gets nearly a quarter of the mail
    // outside the inbox.
    static const auto weights = [] {
        std::array<double, kFolderCount - 1> w{};
        double sum = 0;
        for (std::size_t k = 0; k < w.size(); ++k)
            w[k] = sum += 1.0 / static_cast<double>(k + 1);
        for (double& v : w)
            v /= sum;
        return w;
    }();
    return weights;
}

// Returns a pointer into the address itself, just past the '@', so nothing is copied and the
// address must contain one.
const char* domainOf(const char* address) {
    const std::string_view a(address);
    return address + a.find('@') + 1;
}

}  // namespace

std::string_view mixName(Mix mix) {
    return mix == Mix::Short ? "short" : "standard";
}

MessageSet::MessageSet(int messages, Mix mix) : messages_(messages), mix_(mix) {
    // message() divides by the count to spread the dates, so zero has to be refused here.
    if (messages < 1)
        throw std::invalid_argument("a benchmark store needs at least one message");
}

Message MessageSet::message(int index) const {
    // The draws below come from one sequence, so adding, removing or moving one changes the values
    // drawn after it, and with them the contents of newly written stores.
    Random rnd(kRowStream + static_cast<std::uint64_t>(index));
    Message m;
    m.dataNo = index + 1;
    const std::size_t kindDraw = rnd.below(100);
    // Walks the running sum of the shares: a draw of 60 passes 52 and 58 and stops at 66, which
    // gives kind 22. The shares must add up to 100, or the highest draws would match no kind.
    std::size_t acc = 0;
    for (std::size_t k = 0; k < kKindPercent.size(); ++k) {
        acc += static_cast<std::size_t>(kKindPercent[k]);
        if (kindDraw < acc) {
            m.kind = 20 + static_cast<std::int64_t>(k);
            break;
        }
    }
    // Exactly three in ten messages are in the inbox; the rest spread over the other folders.
    if (index % 10 < 3) {
        m.folderNo = kInboxFolderNo;
    } else {
        const double u = rnd.unit();
        const auto& w = otherFolderWeights();
        // Finds the first cumulative weight above u. The bound on f keeps the search inside the
        // array; position 0 is folder 2, since the inbox comes before these.
        std::size_t f = 0;
        while (f + 1 < w.size() && u >= w[f])
            ++f;
        m.folderNo = 2 + static_cast<std::int64_t>(f);
    }
    const Person& who = kPeople[rnd.below(kPeople.size())];
    // The appended DataNo makes each title unique, although only a few subjects exist.
    m.title = std::string(kSubjects[rnd.below(kSubjects.size())]) + " #" + std::to_string(m.dataNo);
    // A draw of its own, separate from the one for the name, so the same user ID can appear with
    // different names.
    m.userId = "u" + std::to_string(1000 + rnd.below(kPeople.size()));
    m.userName = who.name;
    // Ten years, in the order of DataNo give or take half a day, whole seconds.
    const double base = jet::makeDate(2014, 1, 1).days;
    const double jitter = rnd.unit() - 0.5;
    // The 3650 days are shared out evenly: of 30,000 messages, number 15,000 lies 1825 days after
    // the base. Neighbours are then only about three hours apart, less than the jitter, so times
    // don't strictly rise with DataNo. Multiplying as double first avoids integer overflow and
    // truncation.
    const double days = base + 3650.0 * index / messages_ + jitter;
    m.time = {std::round(days * 86400.0) / 86400.0};
    m.read = !rnd.chance(10);
    return m;
}

// Builds headers and body for one message, in UTF-8 with CRLF line ends. Kinds without a text
// table give an empty string.
std::string MessageSet::text(int index) const {
    // Computed again from the index, so the Date and Subject lines match the message's data row
    // without the caller passing them in.
    const Message m = message(index);
    if (!textTableOf(m.kind))
        return {};
    Random rnd(kTextStream + static_cast<std::uint64_t>(index));
    const bool sent = m.kind == 22 || m.kind == 26;
    const Person& other = kPeople[rnd.below(kPeople.size())];
    const Person& from = sent ? kOwner : other;
    const Person& to = sent ? other : kOwner;
    const std::string date = mailDate(m.time);
    const std::string id = std::to_string(m.dataNo);

    std::string t;
    t.reserve(8192);
    t += "Return-Path: <" + std::string(from.address) + ">\r\n";
    const bool shortMix = mix_ == Mix::Short;
    // One to three relays for the short mix, two to five for the standard one. This changes the
    // number of draws too, so the two mixes differ in more than body length for the same index.
    const std::size_t hops = shortMix ? 1 + rnd.below(3) : 2 + rnd.below(4);
    for (std::size_t h = 0; h < hops; ++h) {
        const std::string relay = "mx" + std::to_string(h + 1) + "." + domainOf(from.address);
        t += "Received: from " + relay + " (" + relay + " [192.0.2." +
             std::to_string(rnd.below(250) + 1) + "])\r\n\tby mail" + std::to_string(hops - h) +
             ".orvane.example.jp (Postfix) with ESMTPS id 4T" + id + "Q" +
             std::to_string(rnd.below(90000) + 10000) + "\r\n\tfor <" + to.address + ">; " + date +
             "\r\n";
    }
    t += "Message-ID: <" + std::to_string(20140000000ULL + static_cast<std::uint64_t>(m.dataNo)) +
         "." + std::to_string(rnd.below(99999)) + "@" + domainOf(from.address) + ">\r\n";
    t += "Date: " + date + "\r\n";
    t += "From: " + std::string(from.name) + " <" + from.address + ">\r\n";
    t += "To: " + std::string(to.name) + " <" + to.address + ">\r\n";
    if (rnd.chance(25))
        t += "Cc: " + std::string(kPeople[rnd.below(kPeople.size())].address) + "\r\n";
    t += "Subject: " + m.title + "\r\n";
    if (rnd.chance(30))
        t += "In-Reply-To: <" + std::to_string(rnd.below(1000000)) + "@example.jp>\r\n";
    t += "MIME-Version: 1.0\r\n";
    t += "Content-Type: text/plain;\r\n\tcharset=\"ISO-2022-JP\"\r\n";
    t += "Content-Transfer-Encoding: 7bit\r\n";
    t += "X-Mailer: " + std::string(kMailers[rnd.below(kMailers.size())]) + "\r\n";
    if (rnd.chance(30))
        t += "X-Priority: " + std::to_string(rnd.below(3) * 2 + 1) + "\r\n";
    if (rnd.chance(20))
        t += "List-Id: <news.example.jp>\r\nPrecedence: bulk\r\n";
    if (rnd.chance(40))
        t += "X-Spam-Status: No, score=-1.2 required=5.0\r\nX-Spam-Level: \r\n";
    // The empty line ends the headers, so body lines that look like headers, such as the quoted
    // Subject, come after it and belong to the text.
    t += "\r\n";

    // Standard: the whole text 1 to 20 KB, skewed towards the small end: 1 KB + 19 KB * u^5
    // averages about 4.2 KB. Short: the body alone 0.1 KB + 11.9 KB * u^12, about 1 KB on
    // average, most bodies a line or two.
    const double u = rnd.unit();
    // Taken before the greeting, which isn't counted, nor is the signature. For u = 0.5 the
    // standard target is 1024 + 19456 / 32 = 1632 bytes in all, while the short one is the headers
    // plus 102 bytes.
    std::size_t size = cp932Size(t);
    const std::size_t target =
        shortMix ? size + static_cast<std::size_t>(100.0 + 11900.0 * std::pow(u, 12.0))
                 : static_cast<std::size_t>(1024.0 + 19456.0 * u * u * u * u * u);
    t += std::string(to.name) + " 様\r\n\r\n";
    // Adds whole lines until the target is reached, so the last one may run past it. Headers that
    // are already longer than the target leave a body of greeting and signature only.
    while (size < target) {
        const char* line = kBodyLines[rnd.below(kBodyLines.size())];
        t += line;
        t += "\r\n";
        size += cp932Size(line) + 2;
    }
    t += "\r\n--\r\n" + std::string(from.name) + "\r\n" + from.address + "\r\n";
    return t;
}

// Finds its answers by generating each message again, without the texts, so the cost grows with
// the size of the set. It counts the inbox as the largest folder, which rests on the three-in-ten
// share in message().
Facts MessageSet::facts() const {
    Facts f;
    f.messages = messages_;
    double newest = -1e300;
    for (int i = 0; i < messages_; ++i) {
        const Message m = message(i);
        if (m.folderNo != kInboxFolderNo)
            continue;
        ++f.largestFolderRows;
        if (!m.read)
            ++f.largestFolderUnread;
        // A strict comparison, so among equal times the lowest DataNo is kept. Index 0 always
        // falls in the inbox, so a newest message is always found.
        if (m.time.days > newest) {
            newest = m.time.days;
            f.inboxNewestDataNo = m.dataNo;
        }
    }
    return f;
}

// The order matters: both writers store the name at position i as folder i + 1, and message()
// hands out numbers on that basis.
std::vector<std::string> folderNames() {
    std::vector<std::string> names{"受信箱", "送信箱", "下書き", "ゴミ箱"};
    for (const char* name : kOtherFolders)
        names.emplace_back(name);
    return names;
}

// Of the kinds 20 to 27 that message() makes, 23 and 24 have no table, so those messages get a
// data row but no text. Kinds 22 and 26 share one. Each name returned here must also be in
// textTables(), where the writers look it up.
std::optional<std::string_view> textTableOf(std::int64_t kind) {
    switch (kind) {
        case 20:
            return "EmRcvTextTBL";
        case 21:
            return "EmRcvAbTBL";
        case 22:
        case 26:
            return "EmSMailTBL";
        case 25:
            return "EmCenterlTBL";
        case 27:
            return "EmShopTBL";
        default:
            return std::nullopt;
    }
}

const std::vector<std::string_view>& textTables() {
    static const std::vector<std::string_view> tables(store::schema::kTextTables.begin(),
                                                      store::schema::kTextTables.end());
    return tables;
}

void writeMdb(const MessageSet& set, const std::string& path, jet::Format format) {
    jet::Writer w(path, format);
    const int info =
        w.addTable(std::string(store::schema::kInfoTable), jet::mailstore::infoColumns());
    w.addRow(info, {kVersion});
    const int folders =
        w.addTable(std::string(store::schema::kFolderTable), jet::mailstore::folderColumns());
    const std::vector<std::string> names = folderNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        w.addRow(folders, {static_cast<std::int64_t>(i + 1), names[i], std::int64_t{294}});
    // Another user's cabinet, never listed.
    w.addRow(folders, {std::int64_t{41}, std::string("受信箱"), std::int64_t{12}});
    // The numbers 41 and 42 lie above those message() gives out, so no message refers to these two
    // rows. The SQLite store doesn't get them.
    w.addRow(folders, {std::int64_t{42}, std::string("送信箱"), std::int64_t{12}});

    const int data =
        w.addTable(std::string(store::schema::kDataTable), jet::mailstore::dataColumns());
    // Runs parallel to textTables(): the handle at position i belongs to the table at position i,
    // which is how handleOf() finds it.
    std::vector<int> textHandles;
    for (const std::string_view table : textTables())
        textHandles.push_back(w.addTable(std::string(table), jet::mailstore::textColumns()));
    const auto handleOf = [&](std::string_view table) {
        for (std::size_t i = 0; i < textTables().size(); ++i)
            if (textTables()[i] == table)
                return textHandles[i];
        throw std::logic_error("unknown text table");
    };

    for (int i = 0; i < set.size(); ++i) {
        Message m = set.message(i);
        // The values follow the column order of the data table. Only the strings are moved out of
        // m; its kind is still needed for the text below.
        w.addRow(data, {m.dataNo, m.kind, std::move(m.title), std::move(m.userId),
                        std::move(m.userName), m.time, m.read, m.folderNo});
        if (const auto table = textTableOf(m.kind))
            w.addRow(handleOf(*table), {m.dataNo, set.text(i)});
    }
    w.finish();
}

namespace {

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StatementCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

void exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // Copied before the message is freed, because SQLite allocated it and the exception text
        // has to outlive it.
        const std::string text = message ? message : "unknown error";
        sqlite3_free(message);
        throw std::runtime_error("SQLite: " + text + " in: " + sql);
    }
}

}  // namespace

// Builds the database under a temporary name and renames it as the last step. ensureStore() only
// checks that a file exists, so a run that fails halfway must not leave a partial one under the
// final name.
void writeSqliteStore(const MessageSet& set, const std::string& path) {
    const std::string temporary = path + ".partial";
    // Clears what an interrupted run may have left; otherwise the CREATE TABLE statements would
    // meet tables that already exist.
    std::filesystem::remove(temporary);
    sqlite3* raw = nullptr;
    if (sqlite3_open(temporary.c_str(), &raw) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails, and it has to be
        // released as well.
        sqlite3_close(raw);
        throw std::runtime_error("cannot create the SQLite file " + temporary);
    }
    // Declared before the statements, so if an exception ends the writing, they are finalized
    // before the connection is closed.
    std::unique_ptr<sqlite3, SqliteCloser> db(raw);
    // Without a journal or syncing, a crash could ruin the file, which is acceptable only because
    // it still has its temporary name. One transaction spans all the inserts and spares a commit
    // for each row.
    exec(db.get(), "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN");
    const auto prepare = [&](const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db.get()));
        return std::unique_ptr<sqlite3_stmt, StatementCloser>(s);
    };
    // The reset makes the statement ready for the next row. It keeps the old bindings, so callers
    // bind every parameter again each time.
    const auto step = [&](sqlite3_stmt* s) {
        if (sqlite3_step(s) != SQLITE_DONE)
            throw std::runtime_error(std::string("SQLite: ") + sqlite3_errmsg(db.get()));
        sqlite3_reset(s);
    };
    const auto bindText = [](sqlite3_stmt* s, int i, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the string need not live until the
        // step. The length is passed, so no terminator is needed.
        sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    };

    exec(db.get(), "CREATE TABLE DBInfoTBL (Version REAL)");
    exec(db.get(), "INSERT INTO DBInfoTBL VALUES (" + std::to_string(kVersion) + ")");
    exec(db.get(), "CREATE TABLE FolderTBL (FolderNo INTEGER, FolderName TEXT, CabinetNo INTEGER)");
    {
        const auto insert = prepare("INSERT INTO FolderTBL VALUES (?, ?, 294)");
        const std::vector<std::string> names = folderNames();
        for (std::size_t i = 0; i < names.size(); ++i) {
            sqlite3_bind_int64(insert.get(), 1, static_cast<sqlite3_int64>(i + 1));
            bindText(insert.get(), 2, names[i]);
            step(insert.get());
        }
    }
    exec(db.get(),
         "CREATE TABLE DataTBL (DataNo INTEGER, DataType INTEGER, DataTitle TEXT, UserID TEXT, "
         "UserName TEXT, DataTime REAL, IsRead INTEGER, FolderNo INTEGER)");
    // Prepared only after its table exists, since SQLite checks a statement against the schema
    // when compiling it. The text tables below follow the same order.
    const auto data = prepare("INSERT INTO DataTBL VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    std::vector<std::unique_ptr<sqlite3_stmt, StatementCloser>> inserts;
    for (const std::string_view table : textTables()) {
        exec(db.get(), "CREATE TABLE " + std::string(table) + " (DataNo INTEGER, TextData TEXT)");
        inserts.push_back(prepare("INSERT INTO " + std::string(table) + " VALUES (?, ?)"));
    }
    for (int i = 0; i < set.size(); ++i) {
        const Message m = set.message(i);
        sqlite3_bind_int64(data.get(), 1, m.dataNo);
        sqlite3_bind_int64(data.get(), 2, m.kind);
        bindText(data.get(), 3, m.title);
        bindText(data.get(), 4, m.userId);
        bindText(data.get(), 5, m.userName);
        sqlite3_bind_double(data.get(), 6, m.time.days);
        sqlite3_bind_int64(data.get(), 7, m.read ? 1 : 0);
        sqlite3_bind_int64(data.get(), 8, m.folderNo);
        step(data.get());
        const auto table = textTableOf(m.kind);
        if (!table)
            continue;
        // Positions in inserts match those in textTables(), so the index of the name selects the
        // statement.
        std::size_t t = 0;
        while (textTables()[t] != *table)
            ++t;
        sqlite3_stmt* s = inserts[t].get();
        const std::string text = set.text(i);
        sqlite3_bind_int64(s, 1, m.dataNo);
        bindText(s, 2, text);
        step(s);
    }
    inserts.clear();
    // The indexes a person would make for the viewer's statements.
    exec(db.get(), "CREATE INDEX DataTBL_FolderNo ON DataTBL (FolderNo)");
    // Building the indexes after the rows is cheaper than updating them on each insert.
    exec(db.get(), "CREATE INDEX DataTBL_DataNo ON DataTBL (DataNo)");
    for (const std::string_view table : textTables())
        exec(db.get(), "CREATE INDEX " + std::string(table) + "_DataNo ON " + std::string(table) +
                           " (DataNo)");
    // ANALYZE comes after the indexes so that the query planner gets statistics on them.
    exec(db.get(), "COMMIT; ANALYZE");
    db.reset();
    std::filesystem::rename(temporary, path);
}

void writePrefix(const std::string& prefixDir, const std::string& storeDir) {
    // Wine maps drive Z: to the root of the file system by default, so the path must be absolute:
    // /tmp/store becomes Z:\tmp\store.
    std::string windows = "Z:" + std::filesystem::absolute(storeDir).lexically_normal().string();
    for (char& c : windows)
        if (c == '/')
            c = '\\';
    jet::writeWinePrefix(prefixDir, {windows});
}

// Checks each of the three outputs by itself and writes only what is missing, so deleting one is
// enough to have it rebuilt. Existing files aren't compared with the set or the format; after a
// change to either, pass force or use another directory.
StoreFiles ensureStore(const std::string& dir, const MessageSet& set, jet::Format format,
                       bool force) {
    std::filesystem::create_directories(dir);
    StoreFiles files{std::filesystem::absolute(dir).lexically_normal().string()};
    if (force || !std::filesystem::exists(files.mdb()))
        writeMdb(set, files.mdb(), format);
    if (force || !std::filesystem::exists(files.sqlite()))
        writeSqliteStore(set, files.sqlite());
    // The registry file user.reg stands for the whole prefix in this check.
    if (force || !std::filesystem::exists(files.prefix() + "/user.reg"))
        writePrefix(files.prefix(), files.dir);
    return files;
}

}  // namespace benchstore
