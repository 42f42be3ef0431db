#pragma once

// Memo (long value) contents, read whole through libmdb's mdb_ole_read / mdb_ole_read_next.
#include <glib.h>
#include <mdbtools.h>

#include <string>

namespace store::mdb {

// Jet keeps a memo's length in 30 bits; libmdb reads up to 256 MiB.
inline constexpr std::size_t kMaxLongValue = 256u << 20;

// The bytes of the memo in column col of the row just fetched (its 12-byte header at
// cur_value_start). Reads until the length in the header is reached, so a chain of rows that
// loops ends there. With chainMustEnd, a chain that goes on past that length is damage too (as
// mdb_ole_read_full, which reads the catalog's properties, follows it to its end).
// Throws JetDamage when the header is impossible or the rows hold less than it says.
std::string readLongValue(MdbHandle* mdb, MdbColumn* col, bool chainMustEnd = false);

}  // namespace store::mdb
