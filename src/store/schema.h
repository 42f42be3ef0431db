#pragma once

#include <cstdint>
#include <string_view>

// The mail store's tables, columns, fixed values and the statements the program runs.
namespace store::schema {

inline constexpr std::int64_t kCabinetNo = 294;
inline constexpr std::string_view kInboxName = "受信箱";
inline constexpr std::string_view kStoreFileName = "CABDATA.MDB";
inline constexpr std::string_view kOdbcDsn = "OrvaneCabData";

inline constexpr std::string_view kDataTable = "DataTBL";
inline constexpr std::string_view kFolderTable = "FolderTBL";
inline constexpr std::string_view kInfoTable = "DBInfoTBL";

inline constexpr std::string_view kDataNo = "DataNo";
inline constexpr std::string_view kDataType = "DataType";
inline constexpr std::string_view kDataTitle = "DataTitle";
inline constexpr std::string_view kUserId = "UserID";
inline constexpr std::string_view kUserName = "UserName";
inline constexpr std::string_view kDataTime = "DataTime";
inline constexpr std::string_view kIsRead = "IsRead";
inline constexpr std::string_view kFolderNo = "FolderNo";
inline constexpr std::string_view kFolderName = "FolderName";
inline constexpr std::string_view kCabinetNoColumn = "CabinetNo";
inline constexpr std::string_view kVersion = "Version";
inline constexpr std::string_view kTextData = "TextData";

// Text tables.
inline constexpr std::string_view kRcvTextTable = "EmRcvTextTBL";
inline constexpr std::string_view kRcvAbTable = "EmRcvAbTBL";
inline constexpr std::string_view kRepTable = "EmRepTBL";
inline constexpr std::string_view kSMailTable = "EmSMailTBL";
inline constexpr std::string_view kCenterTable = "EmCenterlTBL";
inline constexpr std::string_view kSendTextTable = "EmSendTextTBL";
inline constexpr std::string_view kShopTable = "EmShopTBL";

// Statements, as their lines (the engine receives them joined by line breaks).
inline constexpr std::string_view kFolderSql[] = {
    "SELECT FolderNo,FolderName FROM FolderTBL",
    "WHERE CabinetNo=294",
    "ORDER BY FolderName",
};
inline constexpr std::string_view kMailSql[] = {
    "SELECT DataNo,DataType,DataTitle,UserID,UserName,DataTime,IsRead",
    "FROM DataTBL ",
    "WHERE FolderNo=:folderno ",
    "ORDER BY DataTime DESC",
};
inline constexpr std::string_view kUnreadSql[] = {
    "SELECT DataNo,DataType,DataTitle,UserID,UserName,DataTime,IsRead",
    "FROM DataTBL ",
    "WHERE FolderNo=:folderno ",
    "AND IsRead=0",
    "ORDER BY DataTime DESC",
};
inline constexpr std::string_view kFolderNoParam = "folderno";
inline constexpr std::string_view kInitialTextSql = "select TextData from EmRcvTextTBL";
inline constexpr std::string_view kVersionSql = "select Version from DBInfoTBL";

}  // namespace store::schema
