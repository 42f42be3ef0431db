// orvane-mail show DATANO [--headers brief|normal|all] [--raw] [--json] [--file PATH |
//                  --dsn NAME | --prefix DIR]
//
// Prints one message as the viewer's display pane shows it: decoded (MIME and Japanese
// charsets), or with --raw the stored text, each with its header lines filtered at a level
// (normal unless told). The store is found as every command finds it (cli::openStore): without
// --file or --dsn as the viewer does, the Wine prefix's registry value, then the ODBC data source
// OrvaneCabData.
#include <charconv>
#include <cstdint>
#include <exception>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "browse/text_tables.h"
#include "commands.h"
#include "display/header_filter_utf8.h"
#include "mail/charsets.h"
#include "mail/mime_message.h"
#include "store/connection.h"
#include "store/database.h"
#include "store/driver.h"
#include "store/query.h"
#include "store/schema.h"
#include "store/wine/registry.h"

namespace orvanemail {
namespace {

constexpr const char* kShowUsage =
    "usage: orvane-mail show DATANO [--headers brief|normal|all] [--raw] [--json]\n"
    "                        [--file PATH | --dsn NAME | --prefix DIR]\n"
    "  --headers LEVEL  the header lines shown, as the viewer's View menu (default: normal)\n"
    "  --raw            the stored text, not decoded\n"
    "  --json           one JSON document: {\"dataNo\", \"dataType\", \"text\", \"attachments\":\n"
    "                   [{\"name\", \"contentType\", \"size\"}]}\n";

struct ShowCommand {
    std::int64_t dataNo = 0;
    int level = display::Normal;
    bool raw = false;
    bool json = false;
    cli::StoreOptions store;
};

// What the viewer's text panes make of UTF-8 text (QString::fromStdString), without loading Qt:
// a byte order mark at the start dropped, each byte that begins no valid sequence U+FFFD.
std::string asTheWindowReads(std::string_view utf8) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (utf8.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        utf8.remove_prefix(kByteOrderMark.size());
    return mail::validUtf8(utf8);
}

// Line breaks as the raw pane has them: "\r\n" and a lone "\r" each become "\n".
std::string unixLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
            continue;
        }
        out += '\n';
        if (i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
    }
    return out;
}

ShowCommand parse(const std::vector<std::string_view>& args) {
    cli::ArgReader reader(args);
    ShowCommand cmd;
    bool haveNo = false;
    while (!reader.done()) {
        if (cmd.store.take(reader))
            continue;
        if (const std::optional<std::string> level = reader.value("--headers")) {
            if (*level == "brief")
                cmd.level = display::Brief;
            else if (*level == "normal")
                cmd.level = display::Normal;
            else if (*level == "all")
                cmd.level = display::All;
            else
                throw cli::UsageError{"--headers takes brief, normal or all, not '" + *level + "'"};
            continue;
        }
        if (reader.flag("--raw")) {
            cmd.raw = true;
            continue;
        }
        if (reader.flag("--json")) {
            cmd.json = true;
            continue;
        }
        const std::string arg = reader.positional();
        if (haveNo)
            throw cli::UsageError{"give one DATANO"};
        const char* end = arg.data() + arg.size();
        const auto [ptr, ec] = std::from_chars(arg.data(), end, cmd.dataNo);
        if (arg.empty() || ec != std::errc() || ptr != end)
            throw cli::UsageError{"DATANO must be an integer, not '" + arg + "'"};
        haveNo = true;
    }
    if (!haveNo)
        throw cli::UsageError{"no DATANO given"};
    cmd.store.check();
    return cmd;
}

// The decoding step of a mail that does not show as stored; nullptr in orvane-mail itself,
// which hands such a mail over to its helper program (orvane-mail-show), the one that links
// GMime.
using Decoder = mail::DecodedMail (*)(std::string_view storedText);

int show(const ShowCommand& cmd, Decoder decode) {
    // Two statements and the process ends: no threads reading ahead for later ones.
    store::setBackgroundWork(false);
    store::Database db;
    cli::openStore(db, cmd.store);
    store::Query info(db);
    info.setSql({std::string(store::schema::kVersionSql)});
    const double version = store::GetDBVersion(info);

    store::Query message(db);
    message.setSql({"SELECT DataType FROM DataTBL WHERE DataNo=" + std::to_string(cmd.dataNo)});
    message.open();
    if (message.recordCount() == 0) {
        std::cerr << "orvane-mail: no message with DataNo " << cmd.dataNo << "\n";
        return cli::kError;
    }
    const std::int64_t dataType = message.fieldAsInteger(std::string(store::schema::kDataType));
    std::string stored;
    // A kind without a text table (23, 24) has no text: nothing is printed, as the viewer shows.
    if (const std::optional<std::string_view> table = browse::textTableFor(dataType, version)) {
        store::Query text(db);
        text.setSql({browse::textStatement(*table, cmd.dataNo)});
        text.open();
        if (text.recordCount() > 0)
            stored = text.fieldAsText(std::string(store::schema::kTextData));
    }
    // The same steps as the viewer: line breaks as the raw pane has them, decoded unless --raw,
    // then the header filter.
    // The text as the window reads it (without Qt, which would be most of this program's start).
    const std::string raw = unixLineBreaks(asTheWindowReads(stored));
    mail::DecodedMail decoded;
    std::string source = raw;
    // A plain mail is shown as it stands, as decodeMail would show it, without GMime.
    if (!cmd.raw && !mail::showsAsStored(raw)) {
        if (!decode)
            return cli::kHandOver;
        decoded = decode(raw);
        source = asTheWindowReads(decoded.displayText);
    } else if (!cmd.raw) {
        source = asTheWindowReads(raw);
    }
    std::string out = display::filterHeadersUtf8(source, cmd.level);
    if (cmd.json) {
        nlohmann::json attachments = nlohmann::json::array();
        for (const mail::Attachment& a : decoded.attachments)
            attachments.push_back(
                {{"name", a.name}, {"contentType", a.contentType}, {"size", a.size}});
        cli::printJson({{"dataNo", cmd.dataNo},
                        {"dataType", dataType},
                        {"text", out},
                        {"attachments", attachments}});
        return cli::outputStatus();
    }
    if (!decoded.attachments.empty()) {
        if (!out.empty() && out.back() != '\n')
            out += '\n';
        out += '\n';
        for (std::size_t i = 0; i < decoded.attachments.size(); ++i) {
            const mail::Attachment& a = decoded.attachments[i];
            out += "[attachment " + std::to_string(i + 1) + ": " +
                   (a.name.empty() ? std::string("(no name)") : a.name) + ", " + a.contentType +
                   ", " + std::to_string(a.size) + " bytes]\n";
        }
    }
    std::cout << out;
    return cli::outputStatus();
}

// What `show --help` prints.
const char* const kShowHelp =
    "usage: orvane-mail show DATANO [--headers brief|normal|all] [--raw] [--json]\n"
    "                        [--file PATH | --dsn NAME | --prefix DIR]\n"
    "Prints one message as the viewer's display pane shows it: decoded, or with --raw as "
    "stored.\n";

// show parses its own arguments and reports its own errors (its usage on a wrong command line).
int runShow(cli::ArgReader& reader, Decoder decode) {
    const std::vector<std::string_view> args = reader.rest();
    try {
        return show(parse(args), decode);
    } catch (const cli::UsageError& e) {
        std::cerr << "orvane-mail: " << e.message << "\n" << kShowUsage << cli::kStoreOptionsHelp;
        return cli::kUsage;
    } catch (const std::exception& e) {
        std::cerr << "orvane-mail: " << e.what() << "\n";
        return cli::kError;
    }
}

}  // namespace
}  // namespace orvanemail

namespace cli {

const Command kShowCommand{"show", orvanemail::kShowHelp,
                           [](ArgReader& reader) { return orvanemail::runShow(reader, nullptr); }};

#ifdef ORVANE_MAIL_SHOW_DECODES
const Command kShowDecodingCommand{"show", orvanemail::kShowHelp, [](ArgReader& reader) {
                                       return orvanemail::runShow(reader, &mail::decodeMail);
                                   }};
#endif

}  // namespace cli
