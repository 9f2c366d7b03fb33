// What the typed sector reads and writes share with the sectors file: the raw read into the
// library's record, the record last read, and the write of a packed field set.
#pragma once

#include "sectors.h"

#include <cstdint>

namespace qx::sectors {

// Reads with `operation` from `key` into the library's record (see sectors.h for the statuses).
int read_record(int operation, unsigned char *key);
// The record last read (null when there is none) and its length.
const unsigned char *last_record(uint32_t *length);
// Inserts (2) or updates (3) the key with the items of `table`, after the checks of sectors.h.
int write_record(int32_t type, int operation, const unsigned char *key, const FIELD_TABLE *table,
                 int business_type);

}  // namespace qx::sectors
