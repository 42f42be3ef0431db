#pragma once

#include <string>
#include <vector>

#include "store/driver.h"
#include "store/odbc/odbc_handles.h"

namespace store::odbc {

// How one result column is read: its reported type and the C type it is fetched as.
struct ColumnPlan {
    ResultColumn column;
    SQLSMALLINT sqlType = SQL_UNKNOWN_TYPE;
    // A text column that holds dates ("YYYY-MM-DD HH:MM:SS"), as the SQLite driver reports
    // some date columns: read as text, converted where the text is a date.
    bool dateAsText = false;
};

// Describes the result columns of an executed statement.
std::vector<ColumnPlan> describeColumns(SQLHSTMT stmt);

// Reads column `number` (from 1) of the current row whole.
Value readValue(SQLHSTMT stmt, SQLUSMALLINT number, const ColumnPlan& plan);

}  // namespace store::odbc
