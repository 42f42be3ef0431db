// Text table selection; see text_tables.h.
#include "browse/text_tables.h"

#include "store/schema.h"

namespace browse {

namespace schema = store::schema;

// Only kinds 22 and 26 look at the version: kind 22 gives kRepTable at 4.8 and kSMailTable at 4.9.
std::optional<std::string_view> textTableFor(std::int64_t dataType, double dbVersion) {
    const bool belowSharedTable = dbVersion < 4.9;
    switch (dataType) {
        case 20:
            return schema::kRcvTextTable;
        case 21:
            return schema::kRcvAbTable;
        case 22:
            return belowSharedTable ? std::string_view(schema::kRepTable) : schema::kSMailTable;
        case 25:
            return schema::kCenterTable;
        case 26:
            return belowSharedTable ? std::string_view(schema::kSendTextTable)
                                    : schema::kSMailTable;
        case 27:
            return schema::kShopTable;
        default:
            return std::nullopt;
    }
}

// The table name goes in unquoted, so it must be a plain identifier, such as textTableFor returns.
std::string textStatement(std::string_view table, std::int64_t dataNo) {
    std::string statement;
    // The fixed words take 21 characters, TextData and DataNo 14, the longest number 20: 55 in
    // all, so 64 avoids regrowth.
    statement.reserve(64 + table.size());
    statement += "select ";
    statement += schema::kTextData;
    statement += " from ";
    statement += table;
    statement += " where ";
    statement += schema::kDataNo;
    statement += '=';
    statement += std::to_string(dataNo);
    return statement;
}

}  // namespace browse
