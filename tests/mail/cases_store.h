#pragma once

// The mail cases as a store written with `cabgen store`: folder 1 受信箱 holds message 1 + i
// for case i, kind 20, its subject and sender name as the mailer wrote them (encoded words
// stay encoded, as a store that keeps mail off the wire has them), its text in EmRcvTextTBL;
// and message 100, a notice without text.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "mail_cases.h"
#include "support/process.h"

namespace mailtest {

// The value of a header field of a stored text, unfolded, as written.
inline std::string storedField(const std::string& text, const std::string& name) {
    std::size_t pos = 0;
    const std::string key = name + ": ";
    while (pos < text.size() && text.compare(pos, 2, "\r\n") != 0) {
        std::size_t end = text.find("\r\n", pos);
        if (text.compare(pos, key.size(), key) == 0) {
            std::string value = text.substr(pos + key.size(), end - pos - key.size());
            while (end + 2 < text.size() && (text[end + 2] == ' ' || text[end + 2] == '\t')) {
                const std::size_t next = text.find("\r\n", end + 2);
                value += text.substr(end + 2, next - end - 2);
                end = next;
            }
            return value;
        }
        pos = end + 2;
    }
    return {};
}

inline nlohmann::json casesStoreDescription(const char* format) {
    using nlohmann::json;
    json data = json::array();
    json texts = json::array();
    const std::vector<Case> all = cases();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::int64_t no = static_cast<std::int64_t>(i) + 1;
        // The host keeps the sender's name in UserName as one encoded word, or the address.
        std::string from = storedField(all[i].stored, "From");
        if (!all[i].sender.empty())
            from = word(all[i].sender, "ISO-2022-JP");
        from = from.substr(0, std::min<std::size_t>(from.find(" <"), 50));
        data.push_back({no, 20, storedField(all[i].stored, "Subject"), "user" + std::to_string(no),
                        from, "2024-03-" + std::to_string(10 + i) + " 09:00:00", false, 1});
        texts.push_back({no, all[i].stored});
    }
    // Message 100: a notice (kind 23), whose kind has no text table; a text under its number
    // must not be shown.
    data.push_back(
        {100, 23, "=?UTF-8?B?6YCa55+l?=", "center", "center", "2024-02-01 09:00:00", true, 1});
    texts.push_back({100, cases()[0].stored});
    return {{"format", format},
            {"tables",
             {{{"name", "DBInfoTBL"},
               {"columns", {{{"name", "Version"}, {"type", "double"}}}},
               {"rows", {{4.9}}}},
              {{"name", "FolderTBL"},
               {"columns",
                {{{"name", "FolderNo"}, {"type", "long"}},
                 {{"name", "FolderName"}, {"type", "text"}, {"size", 50}},
                 {{"name", "CabinetNo"}, {"type", "long"}}}},
               {"rows", {{1, "受信箱", 294}}}},
              {{"name", "DataTBL"},
               {"columns",
                {{{"name", "DataNo"}, {"type", "long"}},
                 {{"name", "DataType"}, {"type", "long"}},
                 {{"name", "DataTitle"}, {"type", "text"}, {"size", 255}},
                 {{"name", "UserID"}, {"type", "text"}, {"size", 50}},
                 {{"name", "UserName"}, {"type", "text"}, {"size", 50}},
                 {{"name", "DataTime"}, {"type", "datetime"}},
                 {{"name", "IsRead"}, {"type", "boolean"}},
                 {{"name", "FolderNo"}, {"type", "long"}}}},
               {"rows", data}},
              {{"name", "EmRcvTextTBL"},
               {"columns",
                {{{"name", "DataNo"}, {"type", "long"}}, {{"name", "TextData"}, {"type", "memo"}}}},
               {"rows", texts}}}}};
}

// Writes the cases store to mdbPath with `cabgen store` (its folders created).
inline void writeCasesStore(const std::string& mdbPath, const char* format = "jet4") {
    std::filesystem::create_directories(std::filesystem::path(mdbPath).parent_path());
    const std::string json = mdbPath + ".json";
    std::ofstream(json, std::ios::binary) << casesStoreDescription(format).dump();
    const testsupport::CommandResult r = testsupport::runCommand(
        testsupport::shellQuote(testsupport::builtProgram("cabgen")) + " store " +
        testsupport::shellQuote(json) + " " + testsupport::shellQuote(mdbPath));
    if (r.status != 0)
        throw std::runtime_error("cabgen store failed: " + r.err);
}

}  // namespace mailtest
