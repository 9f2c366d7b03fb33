// Field tables: the mapping between a record's tagged items and a fixed field set.
//
// Long-tag items: 32-bit tag, 16-bit length at offset 4, data at offset 6; the list ends with the
// tag 0xFFFFFFFF (4 bytes). Short-tag items: 16-bit tag, 8-bit length at offset 2, data at
// offset 3; the list ends with 0xFFFF (2 bytes). All numbers little-endian.
#pragma once

#include "suite_api.h"

#include "recordmanager.h"

#include <cstdint>

// One row per item; a tag of FTAB_END ends the table. `place` is where the field lives in the
// caller's field set (or variable).
struct FIELD_TABLE {
    uint32_t tag;
    uint32_t length;
    uint16_t type;      // FTAB_BYTES or FTAB_TEXT
    void *place;
};

constexpr uint32_t FTAB_END = 0xFFFFFFFFu;
constexpr uint16_t FTAB_BYTES = 0;
constexpr uint16_t FTAB_TEXT = 4;

// Tag forms for Set_Fac_Table_gfac010.
constexpr int FTAB_LONG_TAGS = 0;
constexpr int FTAB_SHORT_TAGS = 1;

// Unpacking clears every field of the table, then copies each item whose tag the table names
// into its field (at most the field's length; a shorter item leaves the rest zero). Items the
// table does not name are skipped. Result 0, or 1 when the items are damaged (an item runs past
// the end, or the list has no terminator); the fields read before the damage are kept.
// Packing writes one item per field that is not empty (text up to its NUL, bytes unless all
// zero), then the terminator. Result 0, or BT_DATA_BUFFER_TOO_SHORT when the items do not fit.

// On a handle: the items follow the handle's fixed part in its record buffer.
QX_SUITE_API int get_fac(const BtHandle *handle, const FIELD_TABLE *table);                 // long tags
QX_SUITE_API int get_fac2(const BtHandle *handle, const FIELD_TABLE *table);                // short tags
QX_SUITE_API int Set_TLD_Rec_gfac010(BtHandle *handle, const FIELD_TABLE *table);          // sets data_length
QX_SUITE_API int Set_Short_TLD_Rec_gfac010(BtHandle *handle, const FIELD_TABLE *table);    // sets data_length

// On an item list of `length` bytes.
QX_SUITE_API int Set_Fac_Table_gfac010(int tag_form, const FIELD_TABLE *table, const void *items, int length);
// Checks the table (every row with a place and a length) before unpacking long-tag items.
QX_SUITE_API int Set_Check_Ftab_gfac010(const FIELD_TABLE *table, const void *items, int length);

// Packs into a buffer; the number of bytes written (terminator included), or -1 when they do not
// fit in `capacity`.
QX_SUITE_API int pack_field_items(int tag_form, const FIELD_TABLE *table, void *out, int capacity);
