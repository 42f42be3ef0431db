// cabgen: writes mail store files (from a JSON description), Wine prefixes and the demo store.
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "demo_store.h"
#include "jet/jet_writer.h"
#include "jet/wine_prefix_writer.h"
#include "orvane/version.h"
#include "store_description.h"

namespace {

// Shared by every failure, including a call without arguments, so scripts can't tell a usage
// mistake from a failed write by the exit code.
constexpr int kFailure = 2;

const char kUsage[] =
    "usage:\n"
    "  cabgen store DESCRIPTION.json OUT.mdb\n"
    "      Writes an Access file from {\"format\": \"jet4\"|\"jet3\", \"tables\": [{\"name\": "
    "...,\n"
    "      \"columns\": [{\"name\": ..., \"type\": \"boolean|byte|integer|long|double|datetime|\n"
    "      text|memo\", \"size\": 50}], \"rows\": [[...], ...]}]}. Dates are\n"
    "      \"YYYY-MM-DD HH:MM:SS\", null is a null value; rows are counted from 1 in messages.\n"
    "  cabgen prefix DIR --database-dir TEXT [--value-type sz|expand_sz|dword|binary|multi_sz]\n"
    "               [--no-value] [--no-key]\n"
    "      Writes a Wine-style prefix: DIR/user.reg, DIR/drive_c, DIR/dosdevices.\n"
    "  cabgen demo DIR [--format jet3|jet4]\n"
    "      Writes the demo prefix with DIR/drive_c/ORVANE/Data/CABDATA.MDB.\n";

// A separate type lets main() print the usage text after a mistake on the command line, but not
// after a failure while reading or writing.
struct UsageError : std::runtime_error {
    using runtime_error::runtime_error;
};

// The description is parsed completely before writeDatabase is called, so a malformed one never
// gets as far as writing the output.
int store(const std::vector<std::string>& args) {
    if (args.size() != 2)
        throw UsageError("store takes DESCRIPTION.json and OUT.mdb");
    std::ifstream in(args[0], std::ios::binary);
    if (!in)
        throw jet::Error("cannot read " + args[0] + ": " + std::strerror(errno));
    nlohmann::json description;
    // Only syntax errors are rewrapped, to add the file name. Other JSON exceptions derive from
    // std::exception and reach the general handler in main().
    try {
        description = nlohmann::json::parse(in);
    } catch (const nlohmann::json::parse_error& e) {
        throw jet::Error(args[0] + " is not valid JSON: " + e.what());
    }
    jet::writeDatabase(cabgen::parseDescription(description), args[1]);
    return 0;
}

// args[0] is always taken as DIR, so options have to follow it. When an option is repeated, the
// last one wins.
int prefix(const std::vector<std::string>& args) {
    if (args.empty())
        throw UsageError("prefix needs DIR");
    jet::PrefixOptions options;
    bool haveDir = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Captures i by reference and moves it onto the value, so the loop's own ++i then skips
        // it: with the option at 1, the value is read at 2 and parsing goes on at 3. The next word
        // is taken as it stands, even if it looks like an option.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "--database-dir") {
            options.databaseDir = value();
            haveDir = true;
        } else if (a == "--value-type") {
            const std::string& t = value();
            if (t == "sz") {
                options.type = jet::RegType::Sz;
            } else if (t == "expand_sz") {
                options.type = jet::RegType::ExpandSz;
            } else if (t == "dword") {
                options.type = jet::RegType::Dword;
            } else if (t == "binary") {
                options.type = jet::RegType::Binary;
            } else if (t == "multi_sz") {
                options.type = jet::RegType::MultiSz;
            } else {
                throw UsageError("unknown value type " + t);
            }
        } else if (a == "--no-value") {
            options.writeValue = false;
        } else if (a == "--no-key") {
            options.writeKey = false;
        } else {
            throw UsageError("unknown option " + a);
        }
    }
    // The directory text matters only if both the key and the value get written, so either
    // --no-key or --no-value makes it optional.
    if (!haveDir && options.writeKey && options.writeValue) {
        throw UsageError("prefix needs --database-dir TEXT");
    }
    jet::writeWinePrefix(args[0], options);
    return 0;
}

int demo(const std::vector<std::string>& args) {
    if (args.empty())
        throw UsageError("demo needs DIR");
    // Also covers an explicit "jet4", which is accepted below without an assignment.
    jet::Format format = jet::Format::Jet4;
    for (std::size_t i = 1; i < args.size(); ++i) {
        // The bounds test comes before ++i, so a final --format without a value is reported as an
        // unknown option.
        if (args[i] == "--format" && i + 1 < args.size()) {
            const std::string& f = args[++i];
            if (f == "jet3") {
                format = jet::Format::Jet3;
            } else if (f != "jet4") {
                throw UsageError("unknown format " + f);
            }
        } else {
            throw UsageError("unknown option " + args[i]);
        }
    }
    cabgen::writeDemo(args[0], format);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help that was asked for goes to standard output with code 0; a bare call prints the same
    // text to standard error and fails. Only the first word is checked for these flags.
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        (args.empty() ? std::cerr : std::cout) << kUsage;
        return args.empty() ? kFailure : 0;
    }
    if (args[0] == "--version") {
        // The pieces are joined at compile time, so ORVANE_VERSION has to be a macro for a string
        // literal.
        std::cout << "cabgen " ORVANE_VERSION "\n";
        return 0;
    }
    // Must be a copy: the erase below shifts the arguments down, and a reference would then name
    // the wrong one. Afterwards args[0] is the command's own first argument.
    const std::string command = args[0];
    args.erase(args.begin());
    try {
        if (command == "store")
            return store(args);
        if (command == "prefix")
            return prefix(args);
        if (command == "demo")
            return demo(args);
        throw UsageError("unknown command " + command);
    } catch (const UsageError& e) {
        std::cerr << "cabgen: " << e.what() << "\n" << kUsage;
    } catch (const std::exception& e) {
        std::cerr << "cabgen " << command << ": " << e.what() << "\n";
    }
    // Reached only after one of the handlers has printed its message; successful commands return
    // from inside the try block.
    return kFailure;
}
