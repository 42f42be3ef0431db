#include "jet/mail_store_layout.h"

namespace jet::mailstore {

std::vector<Column> infoColumns() {
    return {{"Version", Type::Double}};
}

std::vector<Column> folderColumns() {
    return {{"FolderNo", Type::Long}, {"FolderName", Type::Text, 50}, {"CabinetNo", Type::Long}};
}

std::vector<Column> dataColumns() {
    return {{"DataNo", Type::Long},         {"DataType", Type::Long},
            {"DataTitle", Type::Text, 255}, {"UserID", Type::Text, 50},
            {"UserName", Type::Text, 50},   {"DataTime", Type::DateTime},
            {"IsRead", Type::Boolean},      {"FolderNo", Type::Long}};
}

std::vector<Column> textColumns() {
    return {{"DataNo", Type::Long}, {"TextData", Type::Memo}};
}

}  // namespace jet::mailstore
