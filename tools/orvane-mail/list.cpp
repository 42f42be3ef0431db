// orvane-mail list: a folder's messages newest first, as the viewer's grid shows them.
#include "commands.h"
#include "export/store_reader.h"
#include "store/database.h"
#include "store/driver.h"
#include "store/errors.h"
#include "store/value_text.h"

namespace cli {

namespace {

// Prints one folder's messages, either as a single JSON document or as tab-separated rows. runList
// settles the arguments first, then opens the store and resolves the folder argument through
// StoreReader::findFolder; the number found there selects the messages. The two forms then part:
// JSON collects the messages into an array before printing, while the table writes each one from a
// visitMessages callback.
const char* const kListUsage =
    "usage: orvane-mail list FOLDER [--unread] [--json] [--file PATH | --dsn NAME | --prefix "
    "DIR]\n"
    "Lists the messages of FOLDER (a folder name, or its number) newest first, as the viewer's\n"
    "grid: DataNo, DataType, DataTitle, UserID, UserName, DataTime, IsRead, tab-separated under\n"
    "a line of column names.\n"
    "  --unread       only the unread messages\n"
    "  --json         one JSON document: {\"folder\": {\"folderNo\", \"name\"}, \"messages\":\n"
    "                 [{\"dataNo\", \"dataType\", \"subject\", \"userId\", \"userName\", \"date\", "
    "\"read\"}]}\n";

int runList(ArgReader& args) {
    StoreOptions where;
    bool json = false;
    bool unread = false;
    // Optional, so that a folder not given can be told from one given as an empty string.
    std::optional<std::string> folder;
    while (!args.done()) {
        if (where.take(args))
            continue;
        if (args.flag("--json")) {
            json = true;
            continue;
        }
        if (args.flag("--unread")) {
            unread = true;
            continue;
        }
        std::string arg = args.positional();
        // A second positional argument is refused, so a folder name with spaces has to be quoted
        // in the shell.
        if (folder)
            throw UsageError{"give one folder"};
        folder = std::move(arg);
    }
    where.check();
    if (!folder)
        throw UsageError{"no folder given"};

    // One statement or three and the process ends: no threads reading ahead for later ones.
    store::setBackgroundWork(false);
    store::Database db;
    openStore(db, where);
    exporting::StoreReader reader(db);
    const auto found = reader.findFolder(*folder);
    // An unknown folder is a store error and not a UsageError, because it shows only once the
    // store has been read.
    if (!found)
        throw store::EDBEngineError("no folder named '" + *folder + "' in the store");

    if (json) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& m : reader.messages(found->folderNo, unread)) {
            // A message without a time gets a null date here; the table below leaves that column
            // empty.
            list.push_back({{"dataNo", m.dataNo},
                            {"dataType", m.dataType},
                            {"subject", m.subject},
                            {"userId", m.userId},
                            {"userName", m.userName},
                            {"date", m.dataTime ? nlohmann::json(store::formatDateTime(*m.dataTime))
                                                : nlohmann::json()},
                            {"read", m.isRead}});
        }
        printJson({{"folder", {{"folderNo", found->folderNo}, {"name", found->name}}},
                   {"messages", list}});
        return outputStatus();
    }
    TabularWriter out;
    // These names must stay in the order in which the callback below writes its fields, since
    // nothing else ties a value to its column.
    for (const char* name :
         {"DataNo", "DataType", "DataTitle", "UserID", "UserName", "DataTime", "IsRead"})
        out.text(name);
    out.endRow();
    reader.visitMessages(found->folderNo, unread, [&](const exporting::MessageEntry& m) {
        out.number(m.dataNo);
        out.number(m.dataType);
        out.text(m.subject);
        out.text(m.userId);
        out.text(m.userName);
        out.text(m.dataTime ? store::formatDateTime(*m.dataTime) : std::string());
        out.text(m.isRead ? "True" : "False");
        out.endRow();
    });
    // The rows have to leave the writer before the exit call below; this branch has no return
    // statement and relies on that call not coming back.
    out.flush();
    exitWithOutputStatus();
}

}  // namespace

const Command kListCommand{"list", kListUsage, runList};

}  // namespace cli
