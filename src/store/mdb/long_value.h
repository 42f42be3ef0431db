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
// loops ends there. Throws JetDamage when the header is impossible or the rows hold less than
// it says.
std::string readLongValue(MdbHandle* mdb, MdbColumn* col);

// The bytes mdb_ole_read_full would return for the value whose 12-byte header is given (as it
// takes it from the column's binding): mdb_ole_read, then mdb_ole_read_next until it returns 0,
// whatever length the header states. Ours only in its limits: a chain that comes back to a row
// it has read (libmdb would loop for ever), more than kMaxLongValue bytes, or flags with which
// libmdb would go on from a row of an earlier value are damage. Throws JetDamage.
std::string readLongValueAsLibmdb(MdbHandle* mdb, MdbColumn* col,
                                  const unsigned char (&header)[MDB_MEMO_OVERHEAD]);

}  // namespace store::mdb
