// Fuzzes the file driver's statement reader. Only EDBEngineError, with a message, may escape.
// A statement it reads is written back in a plain form (bracketed names, quoted strings) and
// must read back to the same parts; its parameter names are distinct and lower-cased.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "store/errors.h"
#include "store/mdb/statement.h"

namespace {

using store::mdb::Statement;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "statement invariant broken: %s\n", what);
    std::abort();
}

// The name goes between the brackets unchanged, with no escaping.
std::string name(const std::string& n) {
    return "[" + n + "]";
}

// The literal as the reader takes it back; false when it has no written form.
bool literal(const store::Value& v, std::string& out) {
    // One branch for each kind of value. A value of a kind without a branch ends in the last else
    // and has no written form.
    if (v.isBool()) {
        out += v.toBool() ? "True" : "False";
    } else if (v.isInteger()) {
        out += std::to_string(v.toInteger());
    } else if (v.isDouble()) {
        // Infinities and NaN have no digits to write.
        if (!std::isfinite(v.toDouble()))
            return false;
        // Fixed notation can be long: 1e308 takes 309 digits and -5e-324 takes 327 characters, so
        // 400 holds every finite double.
        char buf[400];
        // Called without a precision, to_chars gives the shortest digits that read back to exactly
        // this double, which same() relies on.
        const auto [end, ec] =
            std::to_chars(buf, buf + sizeof buf, v.toDouble(), std::chars_format::fixed);
        if (ec != std::errc())
            return false;
        std::string text(buf, end);
        // 3.0 comes out of to_chars as "3", which looks like an integer, so it is written as
        // "3.0".
        if (text.find('.') == std::string::npos)
            text += ".0";  // stays a double
        out += text;
    } else if (v.isText()) {
        out += '\'';
        // A quote inside the text is doubled so that it does not end the string: O'Neil becomes
        // 'O''Neil'.
        for (char c : v.toText())
            out += c == '\'' ? std::string("''") : std::string(1, c);
        out += '\'';
    } else {
        return false;
    }
    return true;
}

// On false, `out` holds an unfinished statement that must not be parsed. checkParts() has to come
// first, since it makes sure that either the * or the column list is written, not both or neither.
bool write(const Statement& st, std::string& out) {
    out = "SELECT ";
    if (st.allColumns)
        out += "*";
    for (std::size_t i = 0; i < st.columns.size(); ++i)
        out += (i ? "," : "") + name(st.columns[i]);
    out += " FROM " + name(st.table);
    for (std::size_t i = 0; i < st.where.size(); ++i) {
        // Two conditions give WHERE [a]=1 AND [b]=:p.
        out += (i ? " AND " : " WHERE ") + name(st.where[i].column) + "=";
        if (st.where[i].operand.isParameter())
            out += ":" + st.where[i].operand.parameter;
        else if (!literal(st.where[i].operand.literal, out))
            return false;
    }
    if (st.orderBy)
        out += " ORDER BY " + name(st.orderBy->column) + (st.orderBy->descending ? " DESC" : "");
    return true;
}

bool same(const Statement& a, const Statement& b) {
    if (a.allColumns != b.allColumns || a.columns != b.columns || a.table != b.table)
        return false;
    // The loop below uses positions of a.where to index b.where, so the sizes must agree first.
    if (a.where.size() != b.where.size() || a.orderBy.has_value() != b.orderBy.has_value())
        return false;
    for (std::size_t i = 0; i < a.where.size(); ++i) {
        const auto& x = a.where[i];
        const auto& y = b.where[i];
        // Parameter and literal are both compared, whichever of them the operand uses.
        if (x.column != y.column || x.operand.parameter != y.operand.parameter ||
            !(x.operand.literal == y.operand.literal))
            return false;
    }
    // has_value() was found equal above, so testing one side is enough before both are
    // dereferenced.
    return !a.orderBy || (a.orderBy->column == b.orderBy->column &&
                          a.orderBy->descending == b.orderBy->descending);
}

void checkParts(const Statement& st) {
    // The two sides are equal in both bad cases: * together with columns, and neither of them.
    if (st.allColumns == !st.columns.empty())
        fail("either * or a column list");
    if (st.table.empty())
        fail("empty table name");
    for (const auto& c : st.columns)
        if (c.empty())
            fail("empty column name");
    const auto names = st.parameterNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty())
            fail("empty parameter name");
        for (char c : names[i])
            if (c >= 'A' && c <= 'Z')
                fail("parameter name not lower-cased");
        // Comparing with the earlier names only is enough to meet each pair once.
        for (std::size_t k = 0; k < i; ++k)
            if (names[k] == names[i])
                fail("parameter name listed twice");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view sql(reinterpret_cast<const char*>(data), size);
    Statement st;
    // Any other exception leaves this function uncaught, and the fuzzer reports it as a crash.
    try {
        st = store::mdb::parseStatement(sql);
    } catch (const store::EDBEngineError& e) {
        if (std::string_view(e.what()).empty())
            fail("refusal without a message");
        return 0;
    }
    checkParts(st);
    std::string written;
    // A statement holding a value without a written form has passed checkParts() and ends here,
    // without the round trip.
    if (!write(st, written))
        return 0;
    Statement again;
    try {
        // A refusal is a failure this time, because the text was built from parts the reader had
        // accepted.
        again = store::mdb::parseStatement(written);
    } catch (const store::EDBEngineError& e) {
        std::fprintf(stderr, "written form: %s\nrefused: %s\n", written.c_str(), e.what());
        fail("the written form of a statement it read is refused");
    }
    if (!same(st, again)) {
        std::fprintf(stderr, "written form: %s\n", written.c_str());
        fail("the written form reads back differently");
    }
    return 0;
}
