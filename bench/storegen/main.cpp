// storegen: writes a benchmark mail store (the Jet file, a SQLite copy of its texts and a Wine
// prefix that leads to it) into a directory. The same arguments always give the same store.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "bench_store.h"

namespace {

// Returns the exit status as well as printing, so that main can leave with "return usage()"
// wherever the arguments are wrong; 2 stands for bad arguments, 1 for a store that could not be
// written.
int usage() {
    std::fprintf(
        stderr,
        "usage: storegen --messages N --dir DIR [--format jet4|jet3] [--mix standard|short]\n"
        "                [--force]\n"
        "  writes DIR/CABDATA.MDB, DIR/store.sqlite and DIR/prefix/; files already there\n"
        "  are kept unless --force\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int messages = 0;
    std::string dir;
    jet::Format format = jet::Format::Jet4;
    benchstore::Mix mix = benchstore::Mix::Standard;
    bool force = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option that needs a value but comes last matches no branch below and ends in usage().
        const bool hasValue = i + 1 < argc;
        // The ++i takes the value too, so the loop goes on after it: with "--messages 500 --dir
        // d", i moves from 1 to 2 here and to 3 for "--dir".
        if (arg == "--messages" && hasValue)
            messages = std::atoi(argv[++i]);
        else if (arg == "--dir" && hasValue)
            dir = argv[++i];
        else if (arg == "--format" && hasValue) {
            // Only the exact lower-case names match; "Jet4" gives the usage text.
            const std::string_view f = argv[++i];
            if (f == "jet4")
                format = jet::Format::Jet4;
            else if (f == "jet3")
                format = jet::Format::Jet3;
            else
                return usage();
        } else if (arg == "--mix" && hasValue) {
            const std::string_view m = argv[++i];
            if (m == "standard")
                mix = benchstore::Mix::Standard;
            else if (m == "short")
                mix = benchstore::Mix::Short;
            else
                return usage();
        } else if (arg == "--force")
            force = true;
        else
            return usage();
    }
    // Also catches a count that is not a number, since atoi gives 0 for text such as "abc".
    if (messages < 1 || dir.empty())
        return usage();
    try {
        const benchstore::MessageSet set(messages, mix);
        const benchstore::StoreFiles files = benchstore::ensureStore(dir, set, format, force);
        // Standard output carries the path alone, as messages go to stderr, so a script can
        // capture it.
        std::printf("%s\n", files.mdb().c_str());
        return 0;
    } catch (const jet::Error& e) {
        std::fprintf(stderr, "storegen: %s; write fewer messages or shorter texts (--mix short)\n",
                     e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "storegen: %s\n", e.what());
        return 1;
    }
}
