#pragma once

// Memo contents read by our own code straight from the long-value pages, as libmdb's
// mdb_ole_read and mdb_ole_read_next find them, but without libmdb's page buffer swaps (three
// page copies per piece): each page is read once into a buffer of ours and its piece appended.
// The checks are readLongValue's: an impossible header, a chain that loops, rows that hold less
// than the header says, each a JetDamage.
#include <glib.h>
#include <mdbtools.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace store::mdb {

// Takes a long value a row at a time: the bytes (valid during the call), and the length of the
// whole value.
using LongValuePiece = std::function<void(const unsigned char*, std::size_t, std::size_t)>;

// A memo's header, the 12 bytes its row holds (len bytes from header on, within the page): the
// value's length and flags (word) and its first long-value row, or the value itself when the
// row holds it. Throws JetDamage for a header no memo has.
struct MemoHeader {
    std::uint32_t word = 0;
    std::uint32_t pgRow = 0;
    bool held = false;       // in the row: bytes
    std::string_view bytes;  // where they lie after the header
};
MemoHeader memoHeader(const unsigned char* header, int len);

// Whether readLongValueFromPages can read this file's long values (pages not encrypted).
bool canReadLongValuesFromPages(const MdbHandle* mdb);

// The bytes of the memo in column col of the row just fetched (its header at cur_value_start of
// the current page); fileSize is the size libmdb takes the file to have. They lie in libmdb's
// page buffer or in this thread's own (a value in one piece, where it lies on its page; a value
// in several, gathered), valid until the next read of a page or of a value on this thread.
std::string_view readLongValueFromPages(MdbHandle* mdb, const MdbColumn* col,
                                        std::uint64_t fileSize);
// The same bytes handed to piece a row at a time as each is read (valid during the call).
void readLongValueFromPages(MdbHandle* mdb, const MdbColumn* col, std::uint64_t fileSize,
                            const LongValuePiece& piece);

// The same for a value not held in its row, by its header word (length and flags) and its
// first long-value row, as the row's header gives them.
std::string_view readStoredLongValue(MdbHandle* mdb, std::uint32_t word, std::uint32_t pgRow,
                                     std::uint64_t fileSize);
// The same value handed to piece a row at a time as each is read (the bytes valid during the
// call), with the same checks; a damaged value throws after the pieces read before the damage.
void readStoredLongValue(MdbHandle* mdb, std::uint32_t word, std::uint32_t pgRow,
                         std::uint64_t fileSize, const LongValuePiece& piece);

}  // namespace store::mdb
