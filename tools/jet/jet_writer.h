#pragma once

// Writes Microsoft Access (Jet) database files: Jet4 (Access 2000, text as UCS-2) and Jet3
// (Access 97, text in code page 932). Tables hold Yes/No, Byte, Integer, Long Integer, Double,
// Date/Time, Text and Memo columns; every type may be null. No indexes are written.
//
// Values are checked against their column before anything reaches the file: an integer out of
// its type's range, a text longer than its column, a memo of 16 MiB or more, a text that does
// not convert to the file's encoding, or a value of the wrong kind raise jet::Error naming the
// table, the row (counted from 1) and the column.
//
// Size: a Jet4 file holds at most 2 GB (2^31 bytes), a Jet3 file 1 GB (2^30 bytes), the most
// Access 2000 and Access 97 open; the writer refuses, with jet::Error, the row or the finish()
// that would take the file past that (or past a lower limit given to the Writer).
//
// Text lengths: a Jet4 Text column of size N holds N UTF-16 code units (a character outside the
// BMP takes two); a Jet3 Text column of size N holds N bytes of code page 932 (a double-byte
// character takes two), as in Access 97.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace jet {

enum class Format { Jet3, Jet4 };
enum class Type { Boolean, Byte, Integer, Long, Double, DateTime, Text, Memo };

// size counts only for Text: 1 to 255.
struct Column {
    std::string name;
    Type type;
    int size = 255;
};

// A Jet date: days since 1899-12-30, the fraction being the time of day.
struct Date {
    double days = 0;
};

// The Jet date of a calendar date and time (proleptic Gregorian). Dates before 1899-12-30 follow
// Jet's rule: the whole days count backwards, the time of day still counts forwards.
Date makeDate(int y, int mo, int d, int h = 0, int mi = 0, int s = 0);

// "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DD"; nullopt when malformed or out of range.
std::optional<Date> parseDate(std::string_view text);

// A cell: null, bool (Yes/No), an integer (Byte, Integer, Long; also accepted by Double), a
// double, a Date, or UTF-8 text (Text and Memo). A null Yes/No is stored as No, as Jet has no
// null for that type.
using Cell = std::variant<std::monostate, bool, std::int64_t, double, Date, std::string>;

struct Table {
    std::string name;
    std::vector<Column> columns;
    std::vector<std::vector<Cell>> rows;
    // The bytes of the table's catalog property data (MSysObjects.LvProp), stored as a long
    // binary value as given (in the row, in one long-value row or in a chain, by its size);
    // none when empty.
    std::string properties = {};
};

struct Database {
    Format format = Format::Jet4;
    std::vector<Table> tables;
};

class Error : public std::runtime_error {
  public:
    using runtime_error::runtime_error;
};

// The largest file of the format, in bytes: 2^31 for Jet4, 2^30 for Jet3.
std::uint64_t fileLimit(Format format);

// Writes the whole database to path. On any error no file is left at path (the data goes to a
// temporary file beside it that is renamed into place only when complete).
void writeDatabase(const Database& db, const std::string& path);

// Streaming writer for big stores: tables are declared, then rows are added one at a time, to
// any table in any order; memory use stays small whatever the file size. finish() completes the
// file. A Writer destroyed without a successful finish() removes its partial file.
class Writer {
  public:
    // maxBytes: a limit below the format's own for the file (0: the format's, fileLimit).
    Writer(const std::string& path, Format format, std::uint64_t maxBytes = 0);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Declares a table and returns its handle for addRow. Tables may be added at any time
    // before finish().
    int addTable(const std::string& name, const std::vector<Column>& columns);
    // The table's catalog property data (see Table::properties).
    void setProperties(int table, const std::string& bytes);
    // Adds one row: one cell per column, in column order.
    void addRow(int table, const std::vector<Cell>& row);
    void finish();

    // Bytes of the file so far (whole pages).
    std::uint64_t bytesWritten() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace jet
