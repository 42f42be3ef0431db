#pragma once

// Shared test fixtures: temporary directories, environment overrides, Wine prefixes and a small
// mail store with known rows.
#include <optional>
#include <string>
#include <string_view>

#include "jet/jet_writer.h"
#include "jet/wine_prefix_writer.h"

namespace testsupport {

// A file of the repository's test data folder tests/data, e.g. testData("nwind.mdb").
std::string testData(const std::string& name);

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

  private:
    std::string path_;
};

// Sets (or, with nullopt, unsets) an environment variable; the destructor restores it.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

// A temporary Wine prefix written by jet::writeWinePrefix (user.reg, drive_c, dosdevices).
// It does not set WINEPREFIX; pair it with ScopedEnv("WINEPREFIX", prefix.path()).
class WinePrefix {
  public:
    explicit WinePrefix(jet::PrefixOptions options = {"C:\\ORVANE\\Data"});
    const std::string& path() const { return dir_.path(); }
    // The host path of C:\ORVANE\Data\CABDATA.MDB: path() + "/drive_c/ORVANE/Data/CABDATA.MDB".
    std::string storePath() const;
    // Writes the store at storePath(), creating its folders.
    void writeStore(const jet::Database& db) const;

  private:
    TempDir dir_;
};

// The mail store's text table for a message kind, as the viewer must choose it; empty for kinds
// without text. Independent of the viewer's own code, for checking it.
std::string_view expectedTextTable(std::int64_t dataType, double version);

// A small mail store with every table of the schema. Texts use CR LF line ends.
//
// DBInfoTBL (Version Double): one row, `version`.
//
// FolderTBL (FolderNo Long, FolderName Text 50, CabinetNo Long):
//   1 受信箱 294 | 2 送信箱 294 | 3 下書き 294 | 4 ゴミ箱 294 | 5 保存用 294 (no messages)
//   6 受信箱 7 (another cabinet: never listed) | 7 連絡 294
//
// DataTBL (DataNo Long, DataType Long, DataTitle Text 255, UserID Text 50, UserName Text 50,
//          DataTime DateTime, IsRead Boolean, FolderNo Long), in this stored order:
//   DataNo Type Folder DataTime             IsRead Title
//   101    20   1      2024-03-01 09:15:00  no     会議のお知らせ
//   102    21   1      2024-03-02 10:30:00  yes    Re: 見積書の件
//   103    22   1      2024-03-04 12:00:00  no     ご注文の確認      } equal DataTime
//   104    26   1      2024-03-04 12:00:00  yes    送信控え：打ち合わせ } (103 stored first)
//   105    23   1      2024-02-28 08:00:00  yes    配信停止のお知らせ (kind without text)
//   106    25   1      2024-02-27 17:45:00  no     センターからの連絡
//   107    27   1      2024-02-26 11:20:00  yes    ①ｼｮｯﾌﾟ㈱ Ⅲ月のご案内
//   201    20   2      2024-03-05 08:00:00  yes    送信済みメール
//   301    20   7      2024-01-10 10:00:00  no     連絡フォルダのメール
//   601    20   6      2024-03-06 07:00:00  no     他キャビネットのメール
//   The newest message of 受信箱 (FolderNo 1) is 103 (then 104, same time); it holds 7 messages,
//   3 unread (101, 103, 106).
//
// Text tables (DataNo Long, TextData Memo); each text contains the line "X-Stored-In: <table>"
// so a test can tell which table a text came from:
//   EmRcvTextTBL: 101, 201, 301, 601, then a second row for 101 ("X-Duplicate: yes") that a
//                 viewer must not show
//   EmRcvAbTBL: 102         EmSMailTBL: 103, 104        EmRepTBL: 103
//   EmSendTextTBL: 104      EmCenterlTBL: 106           EmShopTBL: 107
// So in a store of version 4.9 kinds 22 and 26 read EmSMailTBL, below it EmRepTBL/EmSendTextTBL.
// Message 101's body holds half-width katakana and the code page 932 extensions ①㈱Ⅲ.
jet::Database mailStore(jet::Format format, double version = 4.9);

// The header of a mail text of the fixture (what mailStore's texts start with), for tests that
// build their own rows.
std::string mailText(std::int64_t dataNo, std::string_view table, std::string_view subject,
                     std::string_view body);

// The table of that name, or nullptr.
jet::Table* findTable(jet::Database& db, std::string_view name);

}  // namespace testsupport
