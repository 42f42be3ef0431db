/*
 * Runs a statement through the database's driver, keeps the whole result in memory and moves a
 * current row over it. Text and parameter values are gathered first; open prepares if needed,
 * binds and executes, and close drops the rows. A statement that is no longer current is kept as a
 * spare, which the next prepare offers to the driver for reuse. State is updated before the
 * attached data sources are told, because their handlers may call back into the query or even
 * destroy it.
 */
#include "store/query.h"

#include <algorithm>

#include "store/ascii.h"
#include "store/database.h"
#include "store/errors.h"
#include "store/statement_params.h"
#include "store/value_text.h"

namespace store {

namespace {

// Whether locate finds `a` where it looks for `b`. Numbers (integer, double, Yes/No) compare
// by value with each other; dates with dates or numbers by their day count; texts only with
// texts, exactly; null only with null. Locate follows the data set (Yes is 1, a null finds a
// null), not the file driver's WHERE (mdb::valuesEqual: Yes is -1, null equals nothing, as in
// Access SQL), because the two answer different callers and both are relied on.
bool matchesForLocate(const Value& a, const Value& b) {
    const auto number = [](const Value& v, double& out) {
        if (v.isInteger())
            out = static_cast<double>(v.toInteger());
        else if (v.isDouble())
            out = v.toDouble();
        else if (v.isBool())
            out = v.toBool() ? 1 : 0;
        else if (v.isDateTime())
            out = v.toDateTime().days;
        else
            return false;
        return true;
    };
    // Integers are compared as such, since a double cannot tell 9007199254740993 from
    // 9007199254740992.
    if (a.isInteger() && b.isInteger())
        return a.toInteger() == b.toInteger();
    double x, y;
    if (number(a, x) && number(b, y))
        return x == y;
    if (a.isText() && b.isText())
        return a.toText() == b.toText();
    // Reached by pairs of unlike kinds too, such as a text and a number, which do not match.
    return a.isNull() && b.isNull();
}

// field and result return references, so their empty answers need objects that outlive the call.
const Value kNull{};
const ResultSet kEmptyResult{};

}  // namespace

// The database keeps a pointer to this query until the destructor detaches it, so the object must
// stay at its address; copying is disabled.
Query::Query(Database& database) : database_(&database) {
    database_->attach(this);
}

Query::~Query() {
    *alive_ = false;
    // Sources keep no dangling pointer to a destroyed query.
    for (DataSource* s : sources_)
        s->query_ = nullptr;
    sources_.clear();
    if (database_)
        database_->detach(this);
}

void Query::dropStatement() {
    // close comes first because it may move the statement into spare_, which is then released as
    // well.
    close();
    statement_.reset();
    spare_.reset();
    preparedByCall_ = false;
}

void Query::changeStatement() {
    close();
    // close has already set aside a statement that open prepared; this catches one made by
    // prepare(). Without the test, a second addSql in a row would overwrite the spare with null.
    if (statement_)
        spare_ = std::move(statement_);
    preparedByCall_ = false;
}

void Query::clearSql() {
    changeStatement();
    sql_.clear();
}

void Query::addSql(const std::string& line) {
    changeStatement();
    sql_.push_back(line);
}

void Query::setSql(const std::vector<std::string>& lines) {
    changeStatement();
    sql_ = lines;
}

std::string Query::sql() const {
    std::string text;
    for (std::size_t i = 0; i < sql_.size(); ++i) {
        if (i)
            text += '\n';
        text += sql_[i];
    }
    return text;
}

// Names come from the text, so parameters can be bound before preparing. A prepared statement may
// add names of its own, which go at the end unless already listed.
std::vector<std::string> Query::paramNames() const {
    std::vector<std::string> names = parameterNames(sql());
    if (statement_)
        for (auto& name : statement_->parameterNames()) {
            std::string lower = ascii::lower(name);
            if (std::find(names.begin(), names.end(), lower) == names.end())
                names.push_back(std::move(lower));
        }
    return names;
}

void Query::setParamInteger(const std::string& name, std::int64_t value) {
    // Brings the name to the form paramNames uses: ":ID" and "id" both give the key "id".
    std::string key = ascii::lower(name);
    if (!key.empty() && key.front() == ':')
        key.erase(0, 1);
    const auto names = paramNames();
    if (std::find(names.begin(), names.end(), key) == names.end())
        throw EDatabaseError("The query has no parameter '" + name +
                             "'; its statement is: " + sql());
    params_[key] = value;
}

void Query::prepare() {
    if (active_)
        throw EDatabaseError("Cannot prepare the query while it is open; close it first.");
    if (statement_)
        return;
    if (!database_)
        throw EDatabaseError("The query belongs to no database.");
    if (sql_.empty())
        throw EDatabaseError("The query has no statement to prepare.");
    Driver& driver = database_->driver();
    // A single line is used in place, without a copy; joined exists only so that text has
    // something to refer to when there are several lines.
    const std::string joined = sql_.size() == 1 ? std::string() : sql();
    const std::string& text = sql_.size() == 1 ? sql_.front() : joined;
    // The statement before, when the driver can run this one as it with other literals.
    std::unique_ptr<PreparedStatement> spare = std::move(spare_);
    // spare_ is empty from here on, whether or not the driver accepts the new text. A spare it
    // declines is released when this function ends.
    if (spare && spare->becomes(text))
        statement_ = std::move(spare);
    else
        statement_ = driver.prepare(text);
    // Marks the statement as one to keep across close; open clears the mark again when it prepared
    // on its own behalf.
    preparedByCall_ = true;
}

void Query::unprepare() {
    if (active_)
        throw EDatabaseError("Cannot unprepare the query while it is open; close it first.");
    statement_.reset();
    // The spare goes too, so that the next prepare has to ask the driver for a new statement.
    spare_.reset();
    preparedByCall_ = false;
}

void Query::open() {
    if (active_)
        return;
    if (!statement_) {
        prepare();
        // Lets close, or a failed execution, give up this statement, since the caller did not ask
        // for it to be kept.
        preparedByCall_ = false;
    }
    try {
        ParamValues values;
        // The names come from the prepared statement, and one missing value stops the opening
        // before anything runs. Bound values that this statement does not use are left out.
        for (const auto& raw : statement_->parameterNames()) {
            const std::string name = ascii::lower(raw);
            auto it = params_.find(name);
            if (it == params_.end())
                throw EDatabaseError("No value for parameter '" + name +
                                     "': bind it before opening the query.");
            values.emplace(name, it->second);
        }
        // Into the result kept from the last opening, its buffers reused.
        statement_->executeInto(values, result_);
    } catch (...) {
        // Execution may have filled the result partly, so it is discarded. A statement made by
        // prepare() survives, and open can be tried again with other values.
        result_ = ResultSet{};
        if (!preparedByCall_)
            statement_.reset();
        throw;
    }
    active_ = true;
    // With no rows there is no current row, and bof_ and eof_ are both true.
    row_ = result_.rows.empty() ? -1 : 0;
    bof_ = true;
    eof_ = result_.rows.empty();
    notify(DataEvent::Opened);
}

void Query::close() {
    if (!active_)
        return;
    // Cleared before the notification, so that handlers see a closed query and a nested close
    // returns at once.
    active_ = false;
    // The rows go; the columns' room stays for the next opening.
    result_.rows = RowSet{};
    result_.columns.clear();
    row_ = -1;
    bof_ = true;
    eof_ = true;
    // The next open offers this statement to the driver again through spare_, so reopening with
    // the same text can avoid a new preparation.
    if (!preparedByCall_ && statement_)
        spare_ = std::move(statement_);
    notify(DataEvent::Closed);
}

std::int64_t Query::recordCount() const {
    return active_ ? static_cast<std::int64_t>(result_.rows.size()) : 0;
}

std::int64_t Query::recNo() const {
    return active_ ? row_ : -1;
}

bool Query::isEmpty() const {
    return !active_ || result_.rows.empty();
}

void Query::requireActive(const char* operation) const {
    if (!active_)
        throw EDatabaseError(std::string("Cannot ") + operation + ": the query is not open.");
}

void Query::positionChanged() {
    notify(DataEvent::Moved);
}

void Query::first() {
    requireActive("move to the first row");
    row_ = result_.rows.empty() ? -1 : 0;
    bof_ = true;
    eof_ = result_.rows.empty();
    positionChanged();
}

void Query::last() {
    requireActive("move to the last row");
    // Gives -1 for an empty result, the mark for no current row.
    row_ = static_cast<std::int64_t>(result_.rows.size()) - 1;
    eof_ = true;
    bof_ = result_.rows.empty();
    positionChanged();
}

void Query::next() {
    requireActive("move to the next row");
    if (eof_)
        return;
    bof_ = false;
    // On the last row the index stays and only eof_ changes. With 3 rows, the third call from row
    // 0 leaves row 2 current with eof_ set, so a loop testing eof() visits the last row too.
    if (row_ + 1 < static_cast<std::int64_t>(result_.rows.size()))
        ++row_;
    else
        eof_ = true;
    positionChanged();
}

void Query::prior() {
    requireActive("move to the prior row");
    if (bof_)
        return;
    eof_ = false;
    // The mirror of next: on row 0 the index stays and bof_ is set.
    if (row_ > 0)
        --row_;
    else
        bof_ = true;
    positionChanged();
}

void Query::moveTo(std::int64_t row) {
    requireActive("move to a row");
    // Returns before touching bof_ and eof_, and without a notification.
    if (row == row_ || row < 0 || row >= static_cast<std::int64_t>(result_.rows.size()))
        return;
    row_ = row;
    bof_ = false;
    eof_ = false;
    positionChanged();
}

bool Query::locate(const std::string& field, const Value& value) {
    requireActive("locate a row");
    // Looked up before the scan, so an unknown field throws with the position unchanged.
    const int col = columnIndex(field);
    // The search starts at row 0, not at the current row, so repeating it finds the same row
    // again.
    for (std::size_t i = 0; i < result_.rows.size(); ++i) {
        const auto& row = result_.rows[i];
        // A row shorter than the column list has no value here and cannot match, not even a null.
        if (static_cast<std::size_t>(col) < row.size() && matchesForLocate(row[col], value)) {
            row_ = static_cast<std::int64_t>(i);
            bof_ = false;
            eof_ = false;
            positionChanged();
            return true;
        }
    }
    return false;
}

int Query::columnIndex(const std::string& name) const {
    if (const int i = result_.columnIndex(name); i >= 0)
        return i;
    // Closing clears the columns, so a lookup in a closed query ends here; the message names that
    // cause rather than a wrong field name.
    if (!active_)
        throw EDatabaseError("Field '" + name + "' not found: the query is not open.");
    throw EDatabaseError("Field '" + name + "' not found");
}

const Value& Query::field(const std::string& name) const {
    const int col = columnIndex(name);
    // After next has set eof_, row_ still points at the last row, so its values remain readable.
    // The returned reference must not be kept past close, which drops the rows.
    if (row_ < 0 || row_ >= static_cast<std::int64_t>(result_.rows.size()))
        return kNull;
    const auto& row = result_.rows[static_cast<std::size_t>(row_)];
    return static_cast<std::size_t>(col) < row.size() ? row[col] : kNull;
}

std::int64_t Query::fieldAsInteger(const std::string& name) const {
    return valueToInteger(field(name));
}

double Query::fieldAsDouble(const std::string& name) const {
    return valueToDouble(field(name));
}

std::string Query::fieldAsText(const std::string& name) const {
    return valueToText(field(name));
}

FieldType Query::fieldType(const std::string& name) const {
    // Needs an open query but no current row, as the type comes from the column.
    return result_.columns[static_cast<std::size_t>(columnIndex(name))].type;
}

const ResultSet& Query::result() const {
    return active_ ? result_ : kEmptyResult;
}

void Query::attachSource(DataSource* s) {
    // A source is listed once, so that it gets each event once.
    if (std::find(sources_.begin(), sources_.end(), s) == sources_.end())
        sources_.push_back(s);
}

void Query::detachSource(DataSource* s) {
    std::erase(sources_, s);
}

void Query::notify(DataEvent event) {
    // A handler may bind or unbind sources, or open and close this or other queries: walk a
    // snapshot, skip sources detached meanwhile, and stop telling of an open or a move once
    // a handler has closed this query.
    if (sources_.empty())
        return;
    // This copy keeps the flag alive after the query itself is destroyed.
    const std::shared_ptr<bool> alive = alive_;
    const std::vector<DataSource*> snapshot = sources_;
    for (DataSource* s : snapshot) {
        // Must come before the other tests, which read members that no longer exist if a handler
        // destroyed the query.
        if (!*alive)
            return;
        if (std::find(sources_.begin(), sources_.end(), s) == sources_.end())
            continue;
        // Closed is exempt because close clears active_ before sending it.
        if (event != DataEvent::Closed && !active_)
            return;
        s->notify(event);
    }
}

}  // namespace store
