/*
 * Builds the column lists of the mail store's tables from the shared schema names, returning a new
 * vector on each call.
 */
#include "jet/mail_store_layout.h"

#include <string>

#include "store/schema.h"

namespace jet::mailstore {

namespace {

namespace schema = store::schema;

// The row encoder compares size with Text values only, so the 255 that other types get by default
// does not limit them. A Text column that needs less passes its own size, such as 50 for a folder
// name.
Column column(std::string_view name, Type type, int size = 255) {
    return {std::string(name), type, size};
}

}  // namespace

std::vector<Column> infoColumns() {
    return {column(schema::kVersion, Type::Double)};
}

std::vector<Column> folderColumns() {
    return {column(schema::kFolderNo, Type::Long), column(schema::kFolderName, Type::Text, 50),
            column(schema::kCabinetNoColumn, Type::Long)};
}

std::vector<Column> dataColumns() {
    return {column(schema::kDataNo, Type::Long),         column(schema::kDataType, Type::Long),
            column(schema::kDataTitle, Type::Text, 255), column(schema::kUserId, Type::Text, 50),
            column(schema::kUserName, Type::Text, 50),   column(schema::kDataTime, Type::DateTime),
            column(schema::kIsRead, Type::Boolean),      column(schema::kFolderNo, Type::Long)};
}

std::vector<Column> textColumns() {
    return {column(schema::kDataNo, Type::Long), column(schema::kTextData, Type::Memo)};
}

}  // namespace jet::mailstore
