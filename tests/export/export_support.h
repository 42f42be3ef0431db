#pragma once

// What the export tests share: the test store (the fixture mail store with the mail cases and
// folders whose names are no safe file names), running orvane-mail, and the expectation that
// readback.py checks an export against: what the viewer shows of each message, decoded.
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "export/store_reader.h"
#include "mail/mail_cases.h"
#include "mail/mime_message.h"
#include "store/database.h"
#include "store/value_text.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace exporttest {

struct FolderNames {
    std::string file;     // the name an mbox file or .eml folder gets
    std::string maildir;  // the Maildir++ folder name (before modified UTF-7)
};

namespace {

inline jet::Cell L(std::int64_t v) {
    return jet::Cell{v};
}
inline jet::Cell S(std::string v) {
    return jet::Cell{std::move(v)};
}

struct ExtraFolder {
    std::int64_t no;
    const char* name;
    FolderNames expected;
};

inline const ExtraFolder kExtraFolders[] = {
    {20, "a/b", {"a_b", "a_b"}},
    {21, "v1.2", {"v1.2", "v1_2"}},
    {22, "..", {"_..", "__"}},
    {23, "Work", {"Work", "Work"}},
    {24, "work", {"work (2)", "work (2)"}},
    {25, "メール&その他", {"メール&その他", "メール&その他"}},
};

}  // namespace

inline std::map<std::string, FolderNames> testStoreNames() {
    std::map<std::string, FolderNames> out;
    for (const ExtraFolder& f : kExtraFolders)
        out[f.name] = f.expected;
    return out;
}

// The fixture mail store, the mail layer's cases as kind-20 messages, bodies with "From " lines
// and a long line, kinds 23 and 24, and folders whose names are no safe file names.
inline void writeTestStore(const std::string& path) {
    jet::Database db = testsupport::mailStore(jet::Format::Jet4, 4.9);
    jet::Table* folders = testsupport::findTable(db, "FolderTBL");
    jet::Table* data = testsupport::findTable(db, "DataTBL");
    jet::Table* texts = testsupport::findTable(db, "EmRcvTextTBL");
    for (const ExtraFolder& f : kExtraFolders)
        folders->rows.push_back({L(f.no), S(f.name), L(294)});

    std::int64_t no = 1000;
    int minute = 0;
    auto add = [&](std::int64_t folder, std::int64_t kind, const std::string& title, bool read,
                   const std::string* text) {
        ++no;
        char when[32];
        std::snprintf(when, sizeof when, "2024-05-%02d %02d:%02d:00", 1 + minute / 60 % 28,
                      minute / 60 % 24, minute % 60);
        minute += 37;
        data->rows.push_back({L(no), L(kind), S(title), S("user" + std::to_string(no)),
                              S("差出人 " + std::to_string(no)), jet::Cell{*jet::parseDate(when)},
                              jet::Cell{read}, L(folder)});
        if (text)
            texts->rows.push_back({L(no), S(*text)});
    };
    // The mail layer's cases, raw MIME and already decoded, spread over the odd folders.
    int i = 0;
    for (const mailtest::Case& c : mailtest::cases()) {
        add(kExtraFolders[i % 6].no, 20, c.name, i % 2 == 0, &c.stored);
        ++i;
    }
    const std::string fromLines =
        "From: 送信者 <from@example.jp>\r\nSubject: From 行の引用\r\n"
        "Date: Tue, 7 May 2024 10:00:00 +0900\r\n\r\n"
        "From here on, a line that mbox must quote.\r\n>From a line quoted once.\r\n"
        ">>From twice.\r\nFrom\r\n本文の最後。\r\n";
    add(20, 20, "From 行の引用", false, &fromLines);
    const std::string longLine = "From: 長文 <long@example.jp>\r\nSubject: 長い行\r\n\r\n" +
                                 std::string(300, 'x') + std::string(400, 'y') + "あ" +
                                 std::string(500, 'z') + "\r\n二行目。\r\n";
    add(21, 20, "長い行", true, &longLine);
    add(23, 24, "（受信確認）", true, nullptr);
    add(24, 23, "（不在通知）", false, nullptr);
    jet::writeDatabase(db, path);
}

// A store of `messages` kind-20 texts of about 2 KB (decoded Japanese, as the store keeps
// them) in ten folders, for runs long enough to stop half-way.
inline void writeLargeStore(const std::string& path, int messages) {
    jet::Database db = testsupport::mailStore(jet::Format::Jet4, 4.9);
    jet::Table* folders = testsupport::findTable(db, "FolderTBL");
    jet::Table* data = testsupport::findTable(db, "DataTBL");
    jet::Table* texts = testsupport::findTable(db, "EmRcvTextTBL");
    for (int f = 0; f < 10; ++f)
        folders->rows.push_back({L(100 + f), S("大量" + std::to_string(f)), L(294)});
    std::string body;
    while (body.size() < 2000)
        body += "大量のメールの本文です。Line of text, ｶﾀｶﾅ and ①㈱.\r\n";
    for (int i = 0; i < messages; ++i) {
        const std::int64_t no = 10000 + i;
        char when[32];
        std::snprintf(when, sizeof when, "2023-%02d-%02d %02d:%02d:00", 1 + i % 12, 1 + i % 28,
                      i % 24, i % 60);
        const std::string subject = "件名 " + std::to_string(no);
        data->rows.push_back({L(no), L(20), S(subject), S("bulk"), S("大量 送信者"),
                              jet::Cell{*jet::parseDate(when)}, jet::Cell{i % 3 != 0},
                              L(100 + i % 10)});
        texts->rows.push_back({L(no), S(testsupport::mailText(no, "EmRcvTextTBL", subject, body))});
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    jet::writeDatabase(db, path);
}

inline testsupport::CommandResult orvaneMail(const std::vector<std::string>& args) {
    std::string cmd = testsupport::shellQuote(testsupport::builtProgram("orvane-mail"));
    for (const auto& a : args)
        cmd += " " + testsupport::shellQuote(a);
    return testsupport::runCommand(cmd + " </dev/null");
}

// What readback.py checks an export of the store against: each message as the viewer shows it.
inline nlohmann::json expectation(const std::vector<std::string>& storeArgs,
                                  const std::map<std::string, FolderNames>& names,
                                  const std::string& notmuchTerm) {
    store::Database db;
    if (storeArgs.at(0) == "--file") {
        db.setDriverName("MSACCESS");
        db.addParam("DATABASE NAME=" + storeArgs.at(1));
    } else {
        db.setDriverName("MSACCESS");
        db.addParam("DATABASE NAME=" + storeArgs.at(1) + "/drive_c/ORVANE/Data/CABDATA.MDB");
    }
    db.setConnected(true);
    exporting::StoreReader reader(db);
    nlohmann::json folders = nlohmann::json::array();
    std::int64_t total = 0, unread = 0, termCount = 0;
    for (const exporting::FolderEntry& f : reader.folders()) {
        nlohmann::json folder;
        folder["store"] = f.name;
        const auto named = names.find(f.name);
        folder["mbox"] = named == names.end() ? f.name : named->second.file;
        folder["maildir"] = named == names.end() ? f.name : named->second.maildir;
        nlohmann::json messages = nlohmann::json::array();
        for (const exporting::MessageEntry& m : reader.messages(f.folderNo)) {
            nlohmann::json e;
            e["dataNo"] = m.dataNo;
            e["read"] = m.isRead;
            e["date"] = store::formatDateTime(*m.dataTime);
            const auto text = reader.text(m);
            if (text) {
                // What the viewer shows of it, decoded.
                const mail::DecodedMail shown = mail::decodeMail(*text);
                const std::string* subject = shown.header("Subject");
                const std::string* sender = shown.header("From");
                e["subject"] = subject ? *subject : "";
                e["sender"] = sender ? *sender : "";
                e["body"] = shown.text;
                const bool simple = text->find("multipart/") == std::string::npos &&
                                    text->find("text/html") == std::string::npos;
                e["bodyMatch"] = simple ? "equal" : "contains";
            } else {
                // A kind without text: the subject and sender of the list.
                e["subject"] = m.subject;
                e["sender"] = m.userName + " <" + m.userId + "@localhost>";
                e["body"] = "";
            }
            const std::string subject = e["subject"];
            const auto at = subject.find(notmuchTerm);
            if (at != std::string::npos && (at == 0 || subject[at - 1] == ' ') &&
                (at + notmuchTerm.size() == subject.size() ||
                 subject[at + notmuchTerm.size()] == ' '))
                ++termCount;
            ++total;
            unread += m.isRead ? 0 : 1;
            messages.push_back(std::move(e));
        }
        folder["messages"] = std::move(messages);
        folders.push_back(std::move(folder));
    }
    return {{"folders", folders},
            {"total", total},
            {"unread", unread},
            {"notmuchSubject", {notmuchTerm, termCount}}};
}

// Runs tests/export/readback.py FORMAT OUT EXPECT [extra].
inline testsupport::CommandResult readBack(const std::string& format, const std::string& out,
                                           const nlohmann::json& expect,
                                           const std::string& extra = "") {
    testsupport::TempDir dir;
    const std::string file = dir.file("expect.json");
    std::ofstream(file) << expect.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
    return testsupport::runCommand(
        "python3 " +
        testsupport::shellQuote(std::string(ORVANE_SOURCE_DIR) + "/tests/export/readback.py") +
        " " + format + " " + testsupport::shellQuote(out) + " " + testsupport::shellQuote(file) +
        " " + extra);
}

}  // namespace exporttest
