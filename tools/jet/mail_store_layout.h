#pragma once

// The host application's mail store tables as the writer makes them: the demo store, the test
// fixtures and the benchmark stores all use this one layout.
// Table and column names come from store/schema.h.
#include <vector>

#include "jet/jet_writer.h"

namespace jet::mailstore {

// DBInfoTBL: Version (Double).
std::vector<Column> infoColumns();
// FolderTBL: FolderNo (Long), FolderName (Text 50), CabinetNo (Long).
std::vector<Column> folderColumns();
// DataTBL: DataNo, DataType (Long), DataTitle (Text 255), UserID, UserName (Text 50),
// DataTime (DateTime), IsRead (Yes/No), FolderNo (Long).
std::vector<Column> dataColumns();
// Each text table: DataNo (Long), TextData (Memo).
std::vector<Column> textColumns();

}  // namespace jet::mailstore
