/*
 * Puts SQL text together at compile time. Text carries its length in its type, so joining two of
 * them yields a constant of exactly the right size, and digits() does the same for a number. The
 * names are combined into single lines in detail, and the arrays at the end list those lines in
 * statement order. They hold views into namespace-scope constants, whose static storage keeps them
 * valid for the whole run; a view of a temporary Text would dangle.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The mail store's tables, columns, fixed values and the statements the program runs. The
// names stand here once: the statements below are put together from them, and so is the Jet
// writer's layout of the mail store (tools/jet/mail_store_layout).
namespace store::schema {

// A text fixed at compile time, so that statements can be joined from the names while
// staying constants. Reads as a std::string_view.
template <std::size_t N>
struct Text {
    // N leaves out the terminating zero; the extra element holds it, so data() can also be read as
    // a C string.
    char chars[N + 1] = {};

    constexpr Text() = default;
    constexpr Text(const char (&s)[N + 1]) { std::copy_n(s, N + 1, chars); }
    constexpr const char* data() const { return chars; }
    constexpr std::size_t size() const { return N; }
    constexpr operator std::string_view() const { return {chars, N}; }
};
// A literal's array type counts its zero: "DataNo" has 7 elements and deduces Text<6>.
template <std::size_t N>
Text(const char (&)[N]) -> Text<N - 1>;

template <std::size_t N, std::size_t M>
constexpr Text<N + M> operator+(const Text<N>& a, const Text<M>& b) {
    // Starts out zeroed, which supplies the terminator after the N + M copied characters.
    Text<N + M> out;
    std::copy_n(a.chars, N, out.chars);
    std::copy_n(b.chars, M, out.chars + N);
    return out;
}
// Template deduction does not look through the conversion from a literal to Text, so literals need
// these two overloads. One operand of each + must already be a Text, since two bare literals
// cannot be added.
template <std::size_t N, std::size_t M>
constexpr auto operator+(const Text<N>& a, const char (&b)[M]) {
    return a + Text<M - 1>(b);
}
template <std::size_t N, std::size_t M>
constexpr auto operator+(const char (&a)[M], const Text<N>& b) {
    return Text<M - 1>(a) + b;
}

// The decimal digits of a non-negative constant.
template <std::int64_t V>
constexpr auto digits() {
    // The loops below handle no sign, so a negative constant stops the build.
    static_assert(V >= 0);
    constexpr std::size_t n = [] {
        // Starting at 1 gives zero its single digit. For 294 the loop passes 294 and 29 and stops
        // at 2, leaving 3.
        std::size_t count = 1;
        for (std::int64_t v = V; v >= 10; v /= 10)
            ++count;
        return count;
    }();
    Text<n> out;
    std::int64_t v = V;
    // Fills from the last place backwards: 294 writes 4, then 9, then 2.
    for (std::size_t i = n; i-- > 0; v /= 10)
        out.chars[i] = static_cast<char>('0' + v % 10);
    return out;
}

inline constexpr std::int64_t kCabinetNo = 294;
inline constexpr std::string_view kInboxName = "受信箱";
inline constexpr std::string_view kStoreFileName = "CABDATA.MDB";
inline constexpr std::string_view kOdbcDsn = "OrvaneCabData";

inline constexpr Text kDataTable = "DataTBL";
inline constexpr Text kFolderTable = "FolderTBL";
inline constexpr Text kInfoTable = "DBInfoTBL";

inline constexpr Text kDataNo = "DataNo";
inline constexpr Text kDataType = "DataType";
inline constexpr Text kDataTitle = "DataTitle";
inline constexpr Text kUserId = "UserID";
inline constexpr Text kUserName = "UserName";
inline constexpr Text kDataTime = "DataTime";
inline constexpr Text kIsRead = "IsRead";
inline constexpr Text kFolderNo = "FolderNo";
inline constexpr Text kFolderName = "FolderName";
inline constexpr Text kCabinetNoColumn = "CabinetNo";
inline constexpr Text kVersion = "Version";
inline constexpr Text kTextData = "TextData";

// Text tables.
inline constexpr Text kRcvTextTable = "EmRcvTextTBL";
inline constexpr Text kRcvAbTable = "EmRcvAbTBL";
inline constexpr Text kRepTable = "EmRepTBL";
inline constexpr Text kSMailTable = "EmSMailTBL";
inline constexpr Text kCenterTable = "EmCenterlTBL";
inline constexpr Text kSendTextTable = "EmSendTextTBL";
inline constexpr Text kShopTable = "EmShopTBL";
inline constexpr std::array<std::string_view, 7> kTextTables = {
    kRcvTextTable, kRcvAbTable, kRepTable, kSMailTable, kCenterTable, kSendTextTable, kShopTable};

// Kept in lower case because namedParameters() reports names lower-cased; a capital here would no
// longer equal the name found in the statement.
inline constexpr Text kFolderNoParam = "folderno";

namespace detail {
// The order here is the order of the values in a result row: DataNo comes first, IsRead seventh.
// Code that reads a row by position depends on it.
inline constexpr auto kMailColumns = "SELECT " + kDataNo + "," + kDataType + "," + kDataTitle +
                                     "," + kUserId + "," + kUserName + "," + kDataTime + "," +
                                     kIsRead;
inline constexpr auto kFolderSelect =
    "SELECT " + kFolderNo + "," + kFolderName + " FROM " + kFolderTable;
// Becomes "WHERE CabinetNo=294": the number is part of the text, not a parameter.
inline constexpr auto kCabinetWhere = "WHERE " + kCabinetNoColumn + "=" + digits<kCabinetNo>();
inline constexpr auto kFolderOrder = "ORDER BY " + kFolderName;
inline constexpr auto kFromData = "FROM " + kDataTable + " ";
// Becomes "WHERE FolderNo=:folderno ". The colon must touch the name for it to be read as a
// parameter.
inline constexpr auto kFolderWhere = "WHERE " + kFolderNo + "=:" + kFolderNoParam + " ";
inline constexpr auto kUnreadOnly = "AND " + kIsRead + "=0";
inline constexpr auto kNewestFirst = "ORDER BY " + kDataTime + " DESC";
inline constexpr auto kInitialText = "select " + kTextData + " from " + kRcvTextTable;
inline constexpr auto kVersionSelect = "select " + kVersion + " from " + kInfoTable;
}  // namespace detail

// Statements, as their lines (the engine receives them joined by line breaks).
inline constexpr std::string_view kFolderSql[] = {
    detail::kFolderSelect,
    detail::kCabinetWhere,
    detail::kFolderOrder,
};
inline constexpr std::string_view kMailSql[] = {
    detail::kMailColumns,
    detail::kFromData,
    detail::kFolderWhere,
    detail::kNewestFirst,
};
// Differs from kMailSql by the unread condition, which begins with AND and so has to stay directly
// after the WHERE line and before ORDER BY.
inline constexpr std::string_view kUnreadSql[] = {
    detail::kMailColumns, detail::kFromData,    detail::kFolderWhere,
    detail::kUnreadOnly,  detail::kNewestFirst,
};
inline constexpr std::string_view kInitialTextSql = detail::kInitialText;
inline constexpr std::string_view kVersionSql = detail::kVersionSelect;

}  // namespace store::schema
