/*
 * Turns the cells of an ODBC result into the program's own values. describeColumns settles a plan
 * per column before any row is read, and readValue then follows that plan for each cell, so the
 * choice of type is made once and not per row. Cells are fetched with SQLGetData, which keeps its
 * place within a value in the statement itself; read a column once per fetched row, since a second
 * read would go on from where the first ended. Null comes back as an empty Value, and failed calls
 * go to check with the column's name or number.
 */
#include "store/odbc/column_reader.h"

#include <algorithm>
#include <optional>

#include "store/ascii.h"
#include "store/errors.h"
#include "store/odbc/timestamps.h"
#include "store/unicode.h"

namespace store::odbc {

namespace {

// Exact decimals become Double, so digits beyond about 15 are rounded. A type not listed ends as
// Unknown, which readValue fetches as text.
FieldType fieldTypeOf(SQLSMALLINT sqlType) {
    switch (sqlType) {
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
            return FieldType::Integer;
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_NUMERIC:
        case SQL_DECIMAL:
            return FieldType::Double;
        case SQL_BIT:
            return FieldType::Boolean;
        case SQL_DATE:
        case SQL_TIMESTAMP:
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIME:
        case SQL_TYPE_TIME:
            return FieldType::DateTime;
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_WCHAR:
        case SQL_WVARCHAR:
            return FieldType::Text;
        case SQL_LONGVARCHAR:
        case SQL_WLONGVARCHAR:
            return FieldType::Memo;
        default:
            return FieldType::Unknown;
    }
}

bool isTextType(FieldType t) {
    return t == FieldType::Text || t == FieldType::Memo;
}

// Whether a declared type name ("DATETIME", "timestamp", "DATE") names a date type.
bool namesDateType(const std::string& declared) {
    const std::string name = ascii::lower(declared);
    return name.find("date") != std::string::npos || name.find("timestamp") != std::string::npos;
}

std::string declaredTypeName(SQLHSTMT stmt, SQLUSMALLINT number) {
    SQLWCHAR buffer[128] = {};
    SQLSMALLINT length = 0;
    if (!succeeded(SQLColAttributeW(stmt, number, SQL_DESC_TYPE_NAME, buffer, sizeof buffer,
                                    &length, nullptr)))
        return {};
    // SQLColAttributeW gives the length in bytes, and of the whole name even when it was cut. A
    // name of 300 bytes counts as 150 units and is held to the 127 that fit before the terminator.
    const auto units = std::min<std::size_t>(
        static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)) / sizeof(SQLWCHAR),
        std::size(buffer) - 1);
    return utf16ToUtf8(std::u16string(buffer, buffer + units));
}

void failRead(SQLRETURN rc, SQLHSTMT stmt, const ColumnPlan& plan) {
    check(rc, SQL_HANDLE_STMT, stmt, "Cannot read the column '" + plan.column.name + "'");
}

// Reads a text column whole; nothing for null. The SQLite driver converts the whole rest of
// the value for every call, so each call asks for all that is left (its length comes with the
// first piece), or, where the driver gives no length, for twice as much as the call before: a
// few calls whatever the size, not one per 64 KB.
std::optional<std::string> readText(SQLHSTMT stmt, SQLUSMALLINT number, const ColumnPlan& plan) {
    std::vector<SQLWCHAR> buffer(32768);
    std::u16string text;
    for (;;) {
        const auto bufferBytes = static_cast<SQLLEN>(buffer.size() * sizeof(SQLWCHAR));
        SQLLEN indicator = 0;
        const SQLRETURN rc =
            SQLGetData(stmt, number, SQL_C_WCHAR, buffer.data(), bufferBytes, &indicator);
        // An earlier call already returned the last of the value. This ends the loop normally, so
        // it is tested ahead of failRead.
        if (rc == SQL_NO_DATA)
            break;
        failRead(rc, stmt, plan);
        if (indicator == SQL_NULL_DATA)
            return std::nullopt;
        // The indicator is the byte length left before this call, without the terminator. A length
        // equal to the buffer is therefore already cut, as the terminator takes the last unit.
        const bool truncated =
            rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator >= bufferBytes);
        const std::size_t units =
            truncated ? buffer.size() - 1 : static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR);
        text.insert(text.end(), buffer.begin(),
                    buffer.begin() + static_cast<std::ptrdiff_t>(units));
        if (!truncated)
            break;
        // One more unit for the terminator. For 100000 units the first call yields 32767 and the
        // indicator says 200000 bytes, so the next buffer has 100000 - 32767 + 1 = 67234 units and
        // the second call finishes.
        const std::size_t left =
            indicator == SQL_NO_TOTAL
                ? buffer.size() * 2
                : static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR) - units + 1;
        buffer.assign(std::max(left, buffer.size()), 0);
    }
    // Converted only once the pieces are joined: a surrogate pair may be split between two calls.
    return utf16ToUtf8(text);
}

Value readTimestamp(SQLHSTMT stmt, SQLUSMALLINT number, const ColumnPlan& plan) {
    if (plan.sqlType == SQL_TIME || plan.sqlType == SQL_TYPE_TIME) {
        // A time of day alone: Jet keeps it on day 0.
        SQL_TIME_STRUCT t{};
        SQLLEN indicator = 0;
        failRead(SQLGetData(stmt, number, SQL_C_TYPE_TIME, &t, sizeof t, &indicator), stmt, plan);
        if (indicator == SQL_NULL_DATA)
            return {};
        return toDateTime(Timestamp{1899, 12, 30, t.hour, t.minute, t.second, 0});
    }
    SQL_TIMESTAMP_STRUCT ts{};
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(stmt, number, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &indicator);
    failRead(rc, stmt, plan);
    if (indicator == SQL_NULL_DATA)
        return {};
    // ODBC counts the fraction in billionths of a second; it is passed on unscaled.
    return toDateTime(Timestamp{ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second,
                                static_cast<long>(ts.fraction)});
}

// T must be the very C type that cType names: for fixed-length types SQLGetData ignores the buffer
// size it is given and writes by cType alone. A null is known only from the indicator, as value
// then stays zero.
template <typename T>
std::optional<T> readFixed(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT cType,
                           const ColumnPlan& plan) {
    T value{};
    SQLLEN indicator = 0;
    failRead(SQLGetData(stmt, number, cType, &value, sizeof value, &indicator), stmt, plan);
    if (indicator == SQL_NULL_DATA)
        return std::nullopt;
    return value;
}

}  // namespace

std::vector<ColumnPlan> describeColumns(SQLHSTMT stmt) {
    SQLSMALLINT count = 0;
    check(SQLNumResultCols(stmt, &count), SQL_HANDLE_STMT, stmt, "Cannot describe the result");
    std::vector<ColumnPlan> plans;
    for (SQLUSMALLINT number = 1; number <= count; ++number) {
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLength = 0;
        ColumnPlan plan;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        check(SQLDescribeColW(stmt, number, name, static_cast<SQLSMALLINT>(std::size(name)),
                              &nameLength, &plan.sqlType, &size, &digits, &nullable),
              SQL_HANDLE_STMT, stmt, "Cannot describe result column " + std::to_string(number));
        // Unlike the type name's length above, this one is in characters, so it is not divided.
        const auto units = std::min<std::size_t>(
            static_cast<std::size_t>(std::max<SQLSMALLINT>(nameLength, 0)), std::size(name) - 1);
        plan.column.name = utf16ToUtf8(std::u16string(name, name + units));
        plan.column.type = fieldTypeOf(plan.sqlType);
        if (plan.column.type == FieldType::Text)
            plan.column.size = static_cast<std::size_t>(size);
        // Only text columns are asked for their declared name. The type changes to DateTime here,
        // but the size set above and sqlType stay those of the text column.
        if (isTextType(plan.column.type) && namesDateType(declaredTypeName(stmt, number))) {
            plan.column.type = FieldType::DateTime;
            plan.dateAsText = true;
        }
        plans.push_back(std::move(plan));
    }
    return plans;
}

Value readValue(SQLHSTMT stmt, SQLUSMALLINT number, const ColumnPlan& plan) {
    // Tested before the type, which says DateTime for these columns too and would send them to
    // readTimestamp.
    if (plan.dateAsText) {
        auto text = readText(stmt, number, plan);
        if (!text)
            return {};
        if (const auto ts = parseTimestamp(*text))
            return toDateTime(*ts);
        // Text that is no date is kept as it stands, so a DateTime column can yield a text value.
        return Value(std::move(*text));
    }
    switch (plan.column.type) {
        case FieldType::Integer: {
            const auto v = readFixed<SQLBIGINT>(stmt, number, SQL_C_SBIGINT, plan);
            return v ? Value(static_cast<std::int64_t>(*v)) : Value();
        }
        case FieldType::Double: {
            const auto v = readFixed<SQLDOUBLE>(stmt, number, SQL_C_DOUBLE, plan);
            return v ? Value(static_cast<double>(*v)) : Value();
        }
        case FieldType::Boolean: {
            const auto v = readFixed<SQLCHAR>(stmt, number, SQL_C_BIT, plan);
            return v ? Value(*v != 0) : Value();
        }
        case FieldType::DateTime:
            return readTimestamp(stmt, number, plan);
        default: {
            auto text = readText(stmt, number, plan);
            return text ? Value(std::move(*text)) : Value();
        }
    }
}

}  // namespace store::odbc
