// orvane-mail folders: the cabinet's folders in the folder box's order, with their counts.
#include "commands.h"
#include "export/store_reader.h"
#include "store/database.h"

namespace cli {

namespace {

// Prints one row or JSON object per folder, in the order StoreReader::folders() gives them.
// runFolders reads the whole command line before it opens the store, so a wrong argument is
// reported without touching the database. Both output forms share one loop and differ only in when
// they print.
const char* const kFoldersUsage =
    "usage: orvane-mail folders [--json] [--file PATH | --dsn NAME | --prefix DIR]\n"
    "Lists the folders of the mail cabinet in the viewer's folder box order: folder number,\n"
    "name, total and unread messages, tab-separated under a line of column names.\n"
    "  --json         one JSON document: {\"folders\": [{\"folderNo\", \"name\", \"total\", "
    "\"unread\"}]}\n";

int runFolders(ArgReader& args) {
    StoreOptions where;
    bool json = false;
    while (!args.done()) {
        if (where.take(args))
            continue;
        if (args.flag("--json")) {
            json = true;
            continue;
        }
        throw UsageError{"unexpected argument '" + args.positional() + "'"};
    }
    where.check();

    store::Database db;
    openStore(db, where);
    exporting::StoreReader reader(db);
    // Filled only with --json, where the objects must wait for the enclosing document; table rows
    // are printed as the loop reaches them.
    nlohmann::json list = nlohmann::json::array();
    if (!json)
        printRow({"FolderNo", "FolderName", "Total", "Unread"});
    for (const exporting::FolderEntry& f : reader.folders()) {
        // Both counts are sizes of message listings, so each folder is listed twice, the second
        // time with unread messages only.
        const auto total = reader.messages(f.folderNo).size();
        const auto unread = reader.messages(f.folderNo, true).size();
        if (json)
            list.push_back(
                {{"folderNo", f.folderNo}, {"name", f.name}, {"total", total}, {"unread", unread}});
        else
            printRow({std::to_string(f.folderNo), f.name, std::to_string(total),
                      std::to_string(unread)});
    }
    if (json)
        printJson({{"folders", list}});
    return outputStatus();
}

}  // namespace

const Command kFoldersCommand{"folders", kFoldersUsage, runFolders};

}  // namespace cli
