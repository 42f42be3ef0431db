/*
 * Builds a small Wine-style prefix on disk: two directories, two drive links and a registry text
 * file. writeWinePrefix() does the disk work and takes the file's text from userRegistry(), which
 * joins fixed keys and, as the options ask, one configurable value made by wineRegistryValue().
 * Key paths and string values go through escape(), which converts UTF-8 to UTF-16 units first, so
 * malformed UTF-8 there surfaces as std::invalid_argument; writeWinePrefix() turns that into
 * Error.
 */
#include "jet/wine_prefix_writer.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "jet/jet_writer.h"
#include "jet/text_encoding.h"

namespace jet {
namespace {

constexpr std::int64_t kModified = 1700000000;  // key time stamps: 2023-11-14 22:13:20 UTC

// Wine's string escapes: backslash and quote, everything outside printable ASCII as \xHHHH
// (UTF-16 code units, so that a reader never takes a following hex digit as part of the escape).
std::string escape(const std::string& utf8) {
    std::string out;
    // Works on UTF-16 units, so a character above U+FFFF yields two escapes: U+1F600 becomes
    // \xd83d\xde00, while U+00E9 becomes \x00e9.
    for (char16_t u : utf8ToUtf16(utf8)) {
        if (u == '\\' || u == '"') {
            out += '\\';
            out += static_cast<char>(u);
        } else if (u >= 0x20 && u < 0x7F) {
            out += static_cast<char>(u);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%04x", static_cast<unsigned>(u));
            out += buf;
        }
    }
    return out;
}

std::string keyLine(const std::string& path) {
    std::ostringstream s;
    // Wine stores the FILETIME of the change, in hex, beside the seconds since 1970.
    const auto filetime = static_cast<unsigned long long>(kModified + 11644473600LL) * 10000000ULL;
    // FILETIME counts 100 ns steps from 1601, 11644473600 s before 1970, so 1700000000 gives
    // 133444736000000000. std::hex stays in force on the stream, so the decimal seconds have to
    // come first.
    s << '[' << escape(path) << "] " << kModified << "\n#time=" << std::hex << filetime << '\n';
    return s.str();
}

// hex:/hex(7): data, wrapped like Wine's writer: a line ends in "\" once it passes 76 columns.
std::string hexData(const std::string& prefix, const std::vector<std::uint8_t>& bytes,
                    std::size_t column) {
    std::string out = prefix;
    column += prefix.size();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
        out += buf;
        column += 2;
        if (i + 1 < bytes.size()) {
            out += ',';
            ++column;
            // For "DatabaseDir"= (14 columns) and hex(7): (7), column is 21 + 3 per byte: 75 after
            // 18 bytes, 78 after 19, so the first break follows byte 19. Continuation lines start
            // at 2 and take 25 bytes.
            if (column > 76) {
                out += "\\\n  ";
                column = 2;
            }
        }
    }
    return out;
}

}  // namespace

std::string wineRegistryValue(const std::string& name, RegType type, const std::string& data) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + string.
    std::string lhs = "\"";
    lhs += escape(name);
    lhs += "\"=";
    switch (type) {
        case RegType::Sz:
            return lhs + "\"" + escape(data) + "\"";
        case RegType::ExpandSz:
            return lhs + "str(2):\"" + escape(data) + "\"";
        case RegType::Dword: {
            unsigned long value = 42;
            // The whole text must be a decimal number of at most 32 bits: "255" gives 000000ff.
            // "0x10" stops after the 0, and empty or overflowing text throws; both keep 42.
            try {
                std::size_t used = 0;
                const unsigned long v = std::stoul(data, &used);
                if (used == data.size() && v <= 0xFFFFFFFFul)
                    value = v;
            } catch (const std::exception&) {
            }
            char buf[16];
            std::snprintf(buf, sizeof buf, "dword:%08lx", value);
            return lhs + buf;
        }
        case RegType::Binary:
            return lhs + hexData("hex:", {data.begin(), data.end()}, lhs.size());
        case RegType::MultiSz: {
            std::vector<std::uint8_t> bytes;
            // Each unit is stored low byte first, so "AB" gives 41,00,42,00 and then four zero
            // bytes for the two terminators.
            std::u16string units = utf8ToUtf16(data);
            units.push_back(0);  // end of the one string
            units.push_back(0);  // end of the list
            for (char16_t u : units) {
                bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
                bytes.push_back(static_cast<std::uint8_t>(u >> 8));
            }
            return lhs + hexData("hex(7):", bytes, lhs.size());
        }
    }
    return lhs;
}

void writeWinePrefix(const std::string& dir, const PrefixOptions& options) {
    namespace fs = std::filesystem;
    const fs::path root(dir);
    std::error_code ec;
    fs::create_directories(root / "drive_c", ec);
    if (!ec)
        fs::create_directories(root / "dosdevices", ec);
    if (ec)
        throw Error("cannot create the Wine prefix " + dir + ": " + ec.message());
    for (const auto& [name, target] : {std::pair{"c:", "../drive_c"}, std::pair{"z:", "/"}}) {
        const fs::path link = root / "dosdevices" / name;
        // Symlink creation fails on an existing name, so an old link goes first; a name that does
        // not exist is no error here. The next call overwrites ec, so a failed removal shows up as
        // a failed creation.
        fs::remove(link, ec);
        fs::create_directory_symlink(target, link, ec);
        if (ec)
            throw Error("cannot create the link " + link.string() + ": " + ec.message());
    }

    std::string text;
    // The text is complete before user.reg is opened with trunc, so a value that cannot be encoded
    // leaves an existing file as it was.
    try {
        text = userRegistry(options);
    } catch (const std::invalid_argument& e) {
        throw Error(std::string("cannot write the registry value DatabaseDir: ") + e.what());
    }

    const fs::path reg = root / "user.reg";
    std::ofstream out(reg, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the test flushes the buffer, so a failure at that last write is also seen in
    // the stream state.
    out.close();
    if (!out)
        throw Error("cannot write " + reg.string());
}

std::string userRegistry(const PrefixOptions& options) {
    std::string text =
        "WINE REGISTRY Version 2\n"
        ";; All keys relative to \\\\User\\\\S-1-5-21-1004336348-1177238915-682003330-1000\n"
        "\n#arch=win32\n\n";
    text += keyLine("Control Panel\\International") + "\"Locale\"=\"00000411\"\n" +
            "\"sLanguage\"=\"JPN\"\n\n";
    text += keyLine("Software\\ORVANE\\ORVANE MANAGER") + "\"Version\"=\"4.9\"\n\n";
    if (options.writeKey) {
        text += keyLine("Software\\ORVANE\\ORVANE MANAGER\\Directory");
        // Literal lines bypass escape() and carry the file's doubled backslashes themselves,
        // whereas keyLine() is given plain paths and doubles them.
        text += "\"BackupDir\"=\"C:\\\\ORVANE\\\\Backup\"\n";
        if (options.writeValue) {
            text += wineRegistryValue("DatabaseDir", options.type, options.databaseDir) + "\n";
        }
        text += "\n";
    }
    text += keyLine("Software\\Wine\\Fonts") + "\"LogPixels\"=dword:00000060\n\n";
    return text;
}

}  // namespace jet
