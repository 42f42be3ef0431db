/*
 * Turns a JSON description into an in-memory jet::Database and throws jet::Error at the first
 * fault. Control runs from parseDescription down through tables, columns and rows, and a table's
 * columns are parsed before its rows because parseCell picks the accepted JSON kind from the
 * matching column. The where string gets more precise on the way down, so a message can name the
 * table, row and column. Nothing here tests whether an integer fits a Byte or Integer column, or a
 * text its column's size.
 */
#include "store_description.h"

#include <nlohmann/json.hpp>

namespace cabgen {
namespace {

using nlohmann::json;

const std::pair<const char*, jet::Type> kTypes[] = {
    {"boolean", jet::Type::Boolean}, {"byte", jet::Type::Byte},
    {"integer", jet::Type::Integer}, {"long", jet::Type::Long},
    {"double", jet::Type::Double},   {"datetime", jet::Type::DateTime},
    {"text", jet::Type::Text},       {"memo", jet::Type::Memo},
};

std::string inQuotes(const std::string& s) {
    return "\"" + s + "\"";
}

// The returned reference points into object, so the JSON document must outlive its use. A value
// that is not an object at all is reported the same way as one lacking the key.
const json& member(const json& object, const char* key, json::value_t type,
                   const std::string& where) {
    if (!object.is_object() || !object.contains(key)) {
        throw jet::Error(where + ": \"" + key + "\" is missing");
    }
    const json& v = object.at(key);
    // nlohmann::json stores a parsed non-negative integer such as 50 as number_unsigned, which
    // differs from number_integer. The second test lets it through, since is_number_integer() is
    // true for both kinds.
    if (v.type() != type && !(type == json::value_t::number_integer && v.is_number_integer())) {
        throw jet::Error(where + ": \"" + key + "\" must be " +
                         (type == json::value_t::string  ? "a string"
                          : type == json::value_t::array ? "an array"
                                                         : "an integer"));
    }
    return v;
}

jet::Column parseColumn(const json& c, const std::string& where) {
    // Text only fills the field until the type lookup below. The name is read first so that later
    // messages about this column can quote it.
    jet::Column column{member(c, "name", json::value_t::string, where).get<std::string>(),
                       jet::Type::Text};
    const std::string cwhere = where + ", column " + inQuotes(column.name);
    const std::string type = member(c, "type", json::value_t::string, cwhere).get<std::string>();
    bool known = false;
    for (const auto& [name, t] : kTypes) {
        if (type == name) {
            column.type = t;
            known = true;
        }
    }
    if (!known) {
        throw jet::Error(cwhere + ": unknown type " + inQuotes(type) +
                         " (boolean, byte, integer, long, double, datetime, text or memo)");
    }
    // An absent size keeps Column's default of 255. A given one is checked for every type, though
    // it counts only for Text.
    if (c.contains("size")) {
        const json& size = member(c, "size", json::value_t::number_integer, cwhere);
        // The test is made on 64 bits before narrowing to int, where 4294967346 (2^32 + 50) would
        // pass as 50. Values above INT64_MAX turn negative here and fail the first half.
        if (size.get<std::int64_t>() < 1 || size.get<std::int64_t>() > 255) {
            throw jet::Error(cwhere + ": size must be 1 to 255");
        }
        column.size = size.get<int>();
    }
    return column;
}

jet::Cell parseCell(const json& v, const jet::Column& column, const std::string& where) {
    // This lambda throws on every call, so the lines after a failed check below are not reached;
    // the date case relies on that before it dereferences d.
    auto fail = [&](const std::string& what) {
        throw jet::Error(where + ", column " + inQuotes(column.name) + ": " + what + ", not " +
                         v.dump());
    };
    if (v.is_null())
        return {};
    switch (column.type) {
        case jet::Type::Boolean:
            if (!v.is_boolean())
                fail("expected true or false");
            return v.get<bool>();
        case jet::Type::Byte:
        case jet::Type::Integer:
        case jet::Type::Long:
            // Without this test get<std::int64_t>() would wrap, and 9223372036854775808 would
            // become a negative number.
            if (v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX)
                fail("out of range");
            // A number written as 3.0 is a float to the JSON library and is refused here.
            if (!v.is_number_integer())
                fail("expected an integer");
            return v.get<std::int64_t>();
        case jet::Type::Double:
            // Integers pass too, so 3 becomes 3.0.
            if (!v.is_number())
                fail("expected a number");
            return v.get<double>();
        case jet::Type::DateTime: {
            if (!v.is_string())
                fail("expected a date \"YYYY-MM-DD HH:MM:SS\"");
            const auto d = jet::parseDate(v.get<std::string>());
            if (!d)
                fail("expected a valid date \"YYYY-MM-DD HH:MM:SS\"");
            return *d;
        }
        case jet::Type::Text:
        case jet::Type::Memo:
            if (!v.is_string())
                fail("expected a string");
            return v.get<std::string>();
    }
    return {};
}

}  // namespace

jet::Database parseDescription(const json& d) {
    jet::Database db;
    if (!d.is_object())
        throw jet::Error("the description must be a JSON object");
    if (d.contains("format")) {
        const std::string f =
            member(d, "format", json::value_t::string, "description").get<std::string>();
        if (f == "jet4") {
            db.format = jet::Format::Jet4;
        } else if (f == "jet3") {
            db.format = jet::Format::Jet3;
        } else {
            throw jet::Error("description: format must be \"jet4\" or \"jet3\", not " +
                             inQuotes(f));
        }
    }
    const json& tables = member(d, "tables", json::value_t::array, "description");
    for (std::size_t ti = 0; ti < tables.size(); ++ti) {
        const json& t = tables[ti];
        // Until its name has been read, a table can only be named by its position, counted from 1.
        const std::string twhere = "table " + std::to_string(ti + 1);
        jet::Table table;
        table.name = member(t, "name", json::value_t::string, twhere).get<std::string>();
        const std::string where = "table " + inQuotes(table.name);
        for (const json& c : member(t, "columns", json::value_t::array, where)) {
            table.columns.push_back(parseColumn(c, where));
        }
        if (t.contains("rows")) {
            const json& rows = member(t, "rows", json::value_t::array, where);
            for (std::size_t ri = 0; ri < rows.size(); ++ri) {
                const std::string rwhere = where + ", row " + std::to_string(ri + 1);
                const json& r = rows[ri];
                if (!r.is_array())
                    throw jet::Error(rwhere + ": a row must be an array of values");
                // The cell loop below indexes table.columns by the row's positions, so a longer
                // row would read past its end.
                if (r.size() != table.columns.size()) {
                    throw jet::Error(rwhere + ": " + std::to_string(r.size()) + " values for " +
                                     std::to_string(table.columns.size()) + " columns");
                }
                std::vector<jet::Cell> cells;
                for (std::size_t ci = 0; ci < r.size(); ++ci) {
                    cells.push_back(parseCell(r[ci], table.columns[ci], rwhere));
                }
                table.rows.push_back(std::move(cells));
            }
        }
        db.tables.push_back(std::move(table));
    }
    return db;
}

}  // namespace cabgen
