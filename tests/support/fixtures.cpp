/*
 * Builds the state tests run against, on disk, in the environment and in memory, and undoes the
 * outside changes when the owning object dies. The scoped classes acquire in the constructor and
 * release in the destructor, so a failing test cleans up too. WinePrefix sits on a TempDir and
 * turns a jet::Database into a file inside it. mailStore makes such a database purely in memory:
 * folders and messages first, then empty text tables, then text rows that mailText composes and
 * findTable places. Its rows and the choices of expectedTextTable have to be changed together.
 */
#include "support/fixtures.h"

#include "jet/mail_store_layout.h"
#include "store/schema.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testsupport {

std::string testData(const std::string& name) {
    return std::string(ORVANE_SOURCE_DIR) + "/tests/data/" + name;
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the six X characters in place, which is
    // why the pattern is a writable string and holds the real directory name afterwards.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvane-test-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot create a temporary directory from " + pattern);
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing, which a
    // destructor must not do.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const {
    return path_ + "/" + name;
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before the variable changes, because the pointer from getenv may not
    // survive setenv. A variable that was unset leaves saved_ empty, and the destructor then
    // unsets it again; one that was set but empty comes back as empty.
    if (const char* old = std::getenv(name))
        saved_ = old;
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (saved_) {
        setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

WinePrefix::WinePrefix(jet::PrefixOptions options) {
    jet::writeWinePrefix(dir_.path(), options);
}

std::string WinePrefix::storePath() const {
    return dir_.path() + "/drive_c/ORVANE/Data/CABDATA.MDB";
}

void WinePrefix::writeStore(const jet::Database& db) const {
    // The folders must exist before the database file is created in them; folders already there
    // are no error.
    std::filesystem::create_directories(dir_.path() + "/drive_c/ORVANE/Data");
    jet::writeDatabase(db, storePath());
}

std::string_view expectedTextTable(std::int64_t dataType, double version) {
    // Version 4.9 itself is not old. Kind 22 at 4.8 gives EmRepTBL, at 4.9 EmSMailTBL; only kinds
    // 22 and 26 depend on the version.
    const bool old = version < 4.9;
    switch (dataType) {
        case 20:
            return "EmRcvTextTBL";
        case 21:
            return "EmRcvAbTBL";
        case 22:
            return old ? "EmRepTBL" : "EmSMailTBL";
        case 25:
            return "EmCenterlTBL";
        case 26:
            return old ? "EmSendTextTBL" : "EmSMailTBL";
        case 27:
            return "EmShopTBL";
        default:
            return "";
    }
}

std::string mailText(std::int64_t dataNo, std::string_view table, std::string_view subject,
                     std::string_view body) {
    const std::string no = std::to_string(dataNo);
    std::string t;
    t += "Received: from mx.example.co.jp (mx.example.co.jp [192.0.2.25])\r\n";
    t += "\tby mail.orvane.example.jp with ESMTP id A" + no + "\r\n";
    t += "\tfor <user@orvane.example.jp>; Fri, 1 Mar 2024 09:15:02 +0900\r\n";
    t += "Message-ID: <" + no + ".fixture@example.co.jp>\r\n";
    t += "From: sender" + no + "@example.co.jp\r\n";
    t += "To: user@orvane.example.jp\r\n";
    t += "Subject: " + std::string(subject) + "\r\n";
    t += "Date: Fri, 1 Mar 2024 09:15:00 +0900\r\n";
    t += "MIME-Version: 1.0\r\n";
    t += "Content-Type: text/plain;\r\n\tcharset=\"Shift_JIS\"\r\n";
    t += "X-Mailer: Fixture Mailer 1.0\r\n";
    t += "X-Stored-In: " + std::string(table) + "\r\n";
    // The empty line ends the header. addText looks for the first CR LF CR LF, so no header line
    // above may be empty and a subject must not contain that sequence.
    t += "\r\n";
    t += std::string(body);
    return t;
}

jet::Database mailStore(jet::Format format, double version) {
    using jet::Column;
    using jet::Type;
    // Short makers for cells: L wraps a whole number, S a text.
    auto L = [](std::int64_t v) { return jet::Cell{v}; };
    auto S = [](std::string v) { return jet::Cell{std::move(v)}; };

    jet::Database db;
    db.format = format;
    db.tables.push_back(
        {std::string(store::schema::kInfoTable), jet::mailstore::infoColumns(), {{version}}});

    jet::Table folders{
        std::string(store::schema::kFolderTable), jet::mailstore::folderColumns(), {}};
    const std::pair<std::int64_t, const char*> cabinet[] = {
        {1, "受信箱"}, {2, "送信箱"}, {3, "下書き"}, {4, "ゴミ箱"}, {5, "保存用"}};
    // The first five folders share cabinet number 294; the two rows after the loop cover a folder
    // of another cabinet and a later one of the same cabinet.
    for (const auto& [no, name] : cabinet)
        folders.rows.push_back({L(no), S(name), L(294)});
    folders.rows.push_back({L(6), S("受信箱"), L(7)});
    folders.rows.push_back({L(7), S("連絡"), L(294)});
    db.tables.push_back(std::move(folders));

    struct Message {
        std::int64_t no, type, folder;
        const char* time;
        bool read;
        const char* title;
        const char* userId;
        const char* userName;
    };
    const Message messages[] = {
        {101, 20, 1, "2024-03-01 09:15:00", false, "会議のお知らせ", "tanaka", "田中 一郎"},
        {102, 21, 1, "2024-03-02 10:30:00", true, "Re: 見積書の件", "suzuki", "鈴木 花子"},
        {103, 22, 1, "2024-03-04 12:00:00", false, "ご注文の確認", "shop01", "オルバネ商店"},
        {104, 26, 1, "2024-03-04 12:00:00", true, "送信控え：打ち合わせ", "sato", "佐藤 次郎"},
        {105, 23, 1, "2024-02-28 08:00:00", true, "配信停止のお知らせ", "news", "ニュース配信"},
        {106, 25, 1, "2024-02-27 17:45:00", false, "センターからの連絡", "center",
         "サポートセンター"},
        {107, 27, 1, "2024-02-26 11:20:00", true, "①ｼｮｯﾌﾟ㈱ Ⅲ月のご案内", "shop02", "ｼｮｯﾌﾟ㈱"},
        {201, 20, 2, "2024-03-05 08:00:00", true, "送信済みメール", "me", "自分"},
        {301, 20, 7, "2024-01-10 10:00:00", false, "連絡フォルダのメール", "kato", "加藤 三郎"},
        {601, 20, 6, "2024-03-06 07:00:00", false, "他キャビネットのメール", "other",
         "別キャビネット"},
    };
    jet::Table data{std::string(store::schema::kDataTable), jet::mailstore::dataColumns(), {}};
    for (const Message& m : messages) {
        // The cells must follow the column order of dataColumns. The parsed date is dereferenced
        // directly, so each time in the list has to be one that parseDate accepts.
        data.rows.push_back({L(m.no), L(m.type), S(m.title), S(m.userId), S(m.userName),
                             jet::Cell{*jet::parseDate(m.time)}, jet::Cell{m.read}, L(m.folder)});
    }
    db.tables.push_back(std::move(data));

    // The text tables are created empty for both layouts, whatever the version, because addText
    // appends to a table that must already be there.
    for (std::string_view name : store::schema::kTextTables) {
        db.tables.push_back({std::string(name), jet::mailstore::textColumns(), {}});
    }
    // Appends one text row, taking the subject from the message with that number. The number must
    // occur in messages and the table in db, since both lookups are used without a null check.
    // Rows keep the order of the calls.
    auto addText = [&](std::string_view table, std::int64_t no, std::string body,
                       std::string extraHeader = "") {
        const Message* m = nullptr;
        for (const Message& x : messages) {
            if (x.no == no)
                m = &x;
        }
        std::string text = mailText(no, table, m->title, std::move(body));
        // Adding 2 skips the line end of the last header line, so the extra line lands between it
        // and the empty line: "X-Stored-In: ...", "X-Duplicate: yes", empty line, body.
        if (!extraHeader.empty())
            text.insert(text.find("\r\n\r\n") + 2, extraHeader + "\r\n");
        findTable(db, table)->rows.push_back({L(no), S(std::move(text))});
    };
    addText("EmRcvTextTBL", 101,
            "田中です。\r\n来週の会議は３月８日（金）１０時からです。\r\n"
            "①議題 ㈱オルバネ様 第Ⅲ期のご報告\r\nﾊﾝｶｸｶﾀｶﾅもあります。\r\n");
    addText("EmRcvTextTBL", 201, "送信したメールの本文です。\r\n");
    addText("EmRcvTextTBL", 301, "連絡フォルダの本文です。\r\n");
    addText("EmRcvTextTBL", 601, "このメールは一覧に出ません。\r\n");
    // Has to come after the first text of 101, as the duplicate is told by its later position.
    addText("EmRcvTextTBL", 101, "二行目の同じ番号の本文（表示されない）。\r\n",
            "X-Duplicate: yes");
    addText("EmRcvAbTBL", 102, "見積書を添付いたします。\r\nご確認ください。\r\n");
    addText("EmSMailTBL", 103, "ご注文ありがとうございました。\r\n");
    addText("EmSMailTBL", 104, "打ち合わせの件、承知しました。\r\n");
    // Messages 103 and 104 have a text in the older tables as well, with another body, so reading
    // the wrong table for a version shows up in the result.
    addText("EmRepTBL", 103, "（旧形式）ご注文ありがとうございました。\r\n");
    addText("EmSendTextTBL", 104, "（旧形式）打ち合わせの件、承知しました。\r\n");
    addText("EmCenterlTBL", 106, "サポートセンターからのお知らせです。\r\n");
    addText("EmShopTBL", 107, "①ｼｮｯﾌﾟ㈱より Ⅲ月のご案内です。\r\n");
    return db;
}

// The name is compared exactly, including case. The result points into db, so use it only while db
// lives and its list of tables stays unchanged.
jet::Table* findTable(jet::Database& db, std::string_view name) {
    for (jet::Table& t : db.tables) {
        if (t.name == name)
            return &t;
    }
    return nullptr;
}

}  // namespace testsupport
