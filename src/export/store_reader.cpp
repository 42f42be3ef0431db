// Reading folders, message lists and texts; see store_reader.h.
#include "export/store_reader.h"

#include <charconv>

#include "browse/text_tables.h"
#include "store/connection.h"
#include "store/database.h"
#include "store/schema.h"
#include "store/value_text.h"

namespace exporting {

namespace schema = store::schema;

namespace {

std::vector<std::string> lines(const auto& statement) {
    return {std::begin(statement), std::end(statement)};
}

// Tests for nonzero rather than 1 because Jet's True is -1 as a number. Null and other kinds count
// as false.
bool isTrue(const store::Value& v) {
    if (v.isBool())
        return v.toBool();
    if (v.isInteger())
        return v.toInteger() != 0;
    if (v.isDouble())
        return v.toDouble() != 0;
    return false;
}

// A double loses its fraction (3.7 gives 3), and a value that is neither number nor bool gives 0.
std::int64_t asInteger(const store::Value& v) {
    if (v.isInteger())
        return v.toInteger();
    if (v.isDouble())
        return static_cast<std::int64_t>(v.toDouble());
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    return 0;
}

std::string asText(const store::Value& v) {
    return v.isText() ? v.toText() : store::valueToText(v);
}

// Columns are read by position, so the select lists of kMailSql and kUnreadSql must both keep this
// order: number, kind, title, user id, user name, time, read flag. dataTime stays empty when the
// column holds no date.
MessageEntry entryOf(const store::Row& row) {
    MessageEntry m;
    m.dataNo = asInteger(row.at(0));
    m.dataType = asInteger(row.at(1));
    m.subject = asText(row.at(2));
    m.userId = asText(row.at(3));
    m.userName = asText(row.at(4));
    if (row.at(5).isDateTime())
        m.dataTime = row.at(5).toDateTime();
    m.isRead = isTrue(row.at(6));
    return m;
}

}  // namespace

// All methods run their statements through the one query_, so starting one replaces the result of
// the one before.
StoreReader::StoreReader(store::Database& db) : db_(db), query_(db) {
    version_ = store::GetDBVersion(query_);
}

std::vector<FolderEntry> StoreReader::folders() {
    query_.setSql(lines(schema::kFolderSql));
    query_.open();
    std::vector<FolderEntry> out;
    for (const auto& row : query_.result().rows)
        out.push_back({asInteger(row.at(0)), asText(row.at(1))});
    query_.close();
    return out;
}

std::optional<FolderEntry> StoreReader::findFolder(const std::string& nameOrNumber) {
    const std::vector<FolderEntry> all = folders();
    for (const FolderEntry& f : all) {
        // Names are tried over the whole list before numbers, so a folder named "12" wins over
        // folder number 12.
        if (f.name == nameOrNumber)
            return f;
    }
    std::int64_t number = 0;
    const char* end = nameOrNumber.data() + nameOrNumber.size();
    auto [ptr, ec] = std::from_chars(nameOrNumber.data(), end, number);
    // The whole string must be a number: for "12a" ptr stops before end, and the result is nullopt
    // instead of folder 12.
    if (nameOrNumber.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    for (const FolderEntry& f : all) {
        if (f.folderNo == number)
            return f;
    }
    return std::nullopt;
}

// Leaves query_ open with the rows in it for the caller to walk; the folder number goes in as a
// parameter once the statement is set.
void StoreReader::openMessages(std::int64_t folderNo, bool unreadOnly) {
    query_.setSql(unreadOnly ? lines(schema::kUnreadSql) : lines(schema::kMailSql));
    query_.setParamInteger(std::string(schema::kFolderNoParam), folderNo);
    query_.open();
}

std::vector<MessageEntry> StoreReader::messages(std::int64_t folderNo, bool unreadOnly) {
    openMessages(folderNo, unreadOnly);
    std::vector<MessageEntry> out;
    out.reserve(query_.result().rows.size());
    // Each row is copied into an entry, so the list stays usable after the query is closed.
    for (const auto& row : query_.result().rows)
        out.push_back(entryOf(row));
    query_.close();
    return out;
}

void StoreReader::visitMessages(std::int64_t folderNo, bool unreadOnly,
                                const std::function<void(const MessageEntry&)>& visit) {
    openMessages(folderNo, unreadOnly);
    // visit must not call folders, messages or text on this reader: they would put another
    // statement into query_ while the loop is still walking its rows. Callers that need the text
    // for each message should take the list from messages first.
    for (const auto& row : query_.result().rows)
        visit(entryOf(row));
}

std::optional<std::string> StoreReader::text(const MessageEntry& message) {
    // The same kind can map to another table in another store version, so version_ goes into the
    // choice. No statement is run for a kind without a table.
    const auto table = browse::textTableFor(message.dataType, version_);
    if (!table)
        return std::nullopt;
    query_.setSql({browse::textStatement(*table, message.dataNo)});
    query_.open();
    std::optional<std::string> out;
    // No row leaves out as nullopt, which callers can tell from a row whose text is empty.
    if (!query_.isEmpty())
        out = query_.fieldAsText(std::string(schema::kTextData));
    query_.close();
    return out;
}

}  // namespace exporting
