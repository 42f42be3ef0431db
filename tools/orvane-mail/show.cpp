// orvane-mail show DATANO [--headers brief|normal|all] [--raw] [--file PATH | --dsn NAME]
//
// Prints one message as the viewer's display pane shows it: decoded (MIME and Japanese
// charsets), or with --raw the stored text, each with its header lines filtered at a level
// (normal unless told). Without --file or --dsn the store is found as the viewer finds it: the
// Wine prefix's registry value, then the ODBC data source OrvaneCabData.
#include "show.h"

#include <QString>
#include <charconv>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "browse/text_tables.h"
#include "display/header_filter.h"
#include "mail/mime_message.h"
#include "store/connection.h"
#include "store/database.h"
#include "store/query.h"
#include "store/schema.h"
#include "store/wine/registry.h"

namespace orvanemail {
namespace {

constexpr int kNotFound = 1;
constexpr int kUsage = 2;

constexpr const char* kShowUsage =
    "usage: orvane-mail show DATANO [--headers brief|normal|all] [--raw]\n"
    "                        [--file PATH | --dsn NAME]\n"
    "  --headers LEVEL  the header lines shown, as the viewer's View menu (default: normal)\n"
    "  --raw            the stored text, not decoded\n"
    "  --file PATH      read the Access file PATH\n"
    "  --dsn NAME       read the ODBC data source NAME\n"
    "  without --file and --dsn the store is found as the viewer finds it\n";

struct ShowUsageError {
    std::string message;
};

struct ShowCommand {
    std::int64_t dataNo = 0;
    int level = display::Normal;
    bool raw = false;
    std::string file;
    std::string dsn;
};

ShowCommand parse(const std::vector<std::string_view>& args) {
    ShowCommand cmd;
    bool haveNo = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const auto valueOf = [&]() -> std::string {
            if (i + 1 >= args.size() || args[i + 1].empty())
                throw ShowUsageError{std::string(arg) + " needs a value"};
            return std::string(args[++i]);
        };
        if (arg == "--headers") {
            const std::string level = valueOf();
            if (level == "brief")
                cmd.level = display::Brief;
            else if (level == "normal")
                cmd.level = display::Normal;
            else if (level == "all")
                cmd.level = display::All;
            else
                throw ShowUsageError{"--headers takes brief, normal or all, not '" + level + "'"};
        } else if (arg == "--raw") {
            cmd.raw = true;
        } else if (arg == "--file") {
            cmd.file = valueOf();
        } else if (arg == "--dsn") {
            cmd.dsn = valueOf();
        } else if (arg.starts_with("--")) {
            throw ShowUsageError{"unknown option " + std::string(arg)};
        } else if (haveNo) {
            throw ShowUsageError{"give one DATANO"};
        } else {
            const char* end = arg.data() + arg.size();
            const auto [ptr, ec] = std::from_chars(arg.data(), end, cmd.dataNo);
            if (arg.empty() || ec != std::errc() || ptr != end)
                throw ShowUsageError{"DATANO must be an integer, not '" + std::string(arg) + "'"};
            haveNo = true;
        }
    }
    if (!haveNo)
        throw ShowUsageError{"no DATANO given"};
    if (!cmd.file.empty() && !cmd.dsn.empty())
        throw ShowUsageError{"give --file or --dsn, not both"};
    return cmd;
}

// A path typed on this machine's command line is a host path; one with a drive letter or
// backslashes is a Windows path of the Wine prefix.
std::string storePath(const std::string& path) {
    const bool windows =
        path.find('\\') != std::string::npos || (path.size() >= 2 && path[1] == ':');
    if (windows || path.front() == '/')
        return path;
    return std::filesystem::absolute(path).string();
}

// Connects as told, or as the viewer does; the last status line explains a failure.
void connect(store::Database& db, const ShowCommand& cmd) {
    if (!cmd.file.empty()) {
        db.setDriverName("MSACCESS");
        db.addParam("DATABASE NAME=" + storePath(cmd.file));
        db.setConnected(true);
    } else if (!cmd.dsn.empty()) {
        db.setDriverName("Microsoft Access Driver (*.mdb)");
        db.addParam("ODBC DSN=" + cmd.dsn);
        db.setConnected(true);
    } else {
        std::string status;
        const std::string dir = store::GetDatabaseDir();
        store::ConnectDatabase(db, dir, !dir.empty(),
                               [&](const std::string& text) { status = text; });
        if (!db.connected())
            throw std::runtime_error("no mail store found (" + status + "); give --file or --dsn");
    }
}

int show(const ShowCommand& cmd) {
    store::Database db;
    connect(db, cmd);
    store::Query info(db);
    info.setSql({std::string(store::schema::kVersionSql)});
    const double version = store::GetDBVersion(info);

    store::Query message(db);
    message.setSql({"SELECT DataType FROM DataTBL WHERE DataNo=" + std::to_string(cmd.dataNo)});
    message.open();
    if (message.recordCount() == 0) {
        std::cerr << "orvane-mail: no message with DataNo " << cmd.dataNo << "\n";
        return kNotFound;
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
    const QString raw = QString::fromStdString(stored)
                            .replace(QLatin1String("\r\n"), QLatin1String("\n"))
                            .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString source = raw;
    mail::DecodedMail decoded;
    if (!cmd.raw) {
        decoded = mail::decodeMail(raw.toStdString());
        source = QString::fromStdString(decoded.displayText);
    }
    std::string out = display::filterHeaders(source, cmd.level).toStdString();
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
    std::cout.flush();
    return std::cout ? 0 : kNotFound;
}

}  // namespace

int runShow(const std::vector<std::string_view>& args) {
    try {
        return show(parse(args));
    } catch (const ShowUsageError& e) {
        std::cerr << "orvane-mail: " << e.message << "\n" << kShowUsage;
        return kUsage;
    } catch (const std::exception& e) {
        std::cerr << "orvane-mail: " << e.what() << "\n";
        return kNotFound;
    }
}

}  // namespace orvanemail
