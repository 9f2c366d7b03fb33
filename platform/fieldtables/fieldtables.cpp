/*
 * Moves tagged field items between a byte stream and a FIELD_TABLE, whose rows give a tag,
 * destination, length and type and end at FTAB_END. Each item is a little-endian tag and length
 * header followed by its data, and an all-ones tag ends the stream. The long form uses a four-byte
 * tag and a two-byte length; the short form uses two and one. The handle functions work on the
 * bytes after a BtHandle's fixed_length. Unpacking clears every field first, and packing writes
 * the fields in table order, skipping empty ones.
 */
#include "fieldtables.h"

#include <cstring>

namespace {

// header_size minus tag_size is the width of the length, and max_length is the largest value that
// width holds.
struct TagForm {
    int tag_size;       // 4 or 2
    int header_size;    // 6 or 3
    uint32_t end_tag;
    uint32_t max_length;
};

// For example, in the long form a five-byte item of tag 7 is written as 07 00 00 00 05 00 followed
// by its five bytes.
constexpr TagForm LONG_FORM{4, 6, 0xFFFFFFFFu, 0xFFFF};
constexpr TagForm SHORT_FORM{2, 3, 0xFFFFu, 0xFF};

// Any tag_form other than FTAB_SHORT_TAGS selects the long form.
const TagForm &form_of(int tag_form) { return tag_form == FTAB_SHORT_TAGS ? SHORT_FORM : LONG_FORM; }

// Little-endian: the bytes 34 12 read with size 2 give 0x1234.
uint32_t read_le(const uint8_t *p, int size) {
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void write_le(uint8_t *p, uint32_t v, int size) {
    for (int i = 0; i < size; ++i) p[i] = uint8_t(v >> (8 * i));
}

void clear_fields(const FIELD_TABLE *table) {
    for (const FIELD_TABLE *row = table; row->tag != FTAB_END; ++row)
        if (row->place && row->length) std::memset(row->place, 0, row->length);
}

// Returns 0 only when the end tag is found within `length`. It returns 1 for a null table or
// items, for a header or data running past `length`, or when no end tag is found. Fields keep
// whatever items were copied before a failure. One tag may fill several rows; data longer than a
// row is cut and shorter data is zero-padded.
int unpack(const TagForm &form, const FIELD_TABLE *table, const uint8_t *items, size_t length) {
    if (!table) return 1;
    clear_fields(table);
    if (!items) return 1;
    size_t at = 0;
    // An end tag needs only tag_size bytes, so the loop goes on while at least a tag still fits.
    while (at + size_t(form.tag_size) <= length) {
        const uint32_t tag = read_le(items + at, form.tag_size);
        if (tag == form.end_tag) return 0;
        if (at + size_t(form.header_size) > length) return 1;
        const uint32_t size = read_le(items + at + form.tag_size, form.header_size - form.tag_size);
        const uint8_t *data = items + at + form.header_size;
        if (at + size_t(form.header_size) + size > length) return 1;
        for (const FIELD_TABLE *row = table; row->tag != FTAB_END; ++row) {
            if (row->tag != tag || !row->place) continue;
            // An item of a tag met before replaces the field's whole value, never only its front.
            std::memset(row->place, 0, row->length);
            std::memcpy(row->place, data, size < row->length ? size : row->length);
        }
        at += size_t(form.header_size) + size;
    }
    return 1;   // ran out of bytes before the terminator
}

// Length of a field's item: text up to its NUL, bytes in full unless all zero.
uint32_t item_length(const FIELD_TABLE &row) {
    const auto *p = static_cast<const uint8_t *>(row.place);
    // A text item carries only its characters without the NUL; unpack restores the NUL through its
    // zero padding.
    if (row.type == FTAB_TEXT) return uint32_t(strnlen(reinterpret_cast<const char *>(p), row.length));
    for (uint32_t i = 0; i < row.length; ++i)
        if (p[i]) return row.length;
    return 0;
}

// Returns the bytes written including the end tag, or -1. It fails when an item is too long for
// the length width, when its tag is at or above the end tag and so could not be read back, or when
// the output would pass `capacity`.
int pack(const TagForm &form, const FIELD_TABLE *table, uint8_t *out, size_t capacity) {
    if (!table || !out) return -1;
    size_t at = 0;
    for (const FIELD_TABLE *row = table; row->tag != FTAB_END; ++row) {
        if (!row->place || row->length == 0) continue;
        const uint32_t size = item_length(*row);
        if (size == 0) continue;
        if (size > form.max_length || row->tag == form.end_tag || row->tag > form.end_tag) return -1;
        if (at + size_t(form.header_size) + size > capacity) return -1;
        write_le(out + at, row->tag, form.tag_size);
        write_le(out + at + form.tag_size, size, form.header_size - form.tag_size);
        std::memcpy(out + at + form.header_size, row->place, size);
        at += size_t(form.header_size) + size;
    }
    // Even an empty table writes the end tag, for example FF FF FF FF in the long form.
    if (at + size_t(form.tag_size) > capacity) return -1;
    write_le(out + at, form.end_tag, form.tag_size);
    return int(at) + form.tag_size;
}

// Reads only up to the smaller of data_length and record_capacity. A record shorter than its fixed
// part counts as having no items, which clears the fields and returns 1.
int unpack_handle(const TagForm &form, const BtHandle *handle, const FIELD_TABLE *table) {
    if (!handle || !handle->record) return 1;
    const uint32_t end = handle->data_length < handle->record_capacity ? handle->data_length : handle->record_capacity;
    if (handle->fixed_length > end) return unpack(form, table, handle->record, 0);
    return unpack(form, table, handle->record + handle->fixed_length, end - handle->fixed_length);
}

// On success data_length becomes the fixed part plus the packed items. On failure it is left as it
// was, though bytes after the fixed part may already have been overwritten.
int pack_handle(const TagForm &form, BtHandle *handle, const FIELD_TABLE *table) {
    if (!handle || !handle->record || handle->fixed_length > handle->record_capacity) return BT_DATA_BUFFER_TOO_SHORT;
    const int written = pack(form, table, handle->record + handle->fixed_length,
                             handle->record_capacity - handle->fixed_length);
    if (written < 0) return BT_DATA_BUFFER_TOO_SHORT;
    handle->data_length = handle->fixed_length + uint32_t(written);
    return 0;
}

}  // namespace

int get_fac(const BtHandle *handle, const FIELD_TABLE *table) { return unpack_handle(LONG_FORM, handle, table); }

int get_fac2(const BtHandle *handle, const FIELD_TABLE *table) { return unpack_handle(SHORT_FORM, handle, table); }

int Set_TLD_Rec_gfac010(BtHandle *handle, const FIELD_TABLE *table) { return pack_handle(LONG_FORM, handle, table); }

int Set_Short_TLD_Rec_gfac010(BtHandle *handle, const FIELD_TABLE *table) {
    return pack_handle(SHORT_FORM, handle, table);
}

// A zero or negative length reads as no bytes, so the call only clears the fields and returns 1.
int Set_Fac_Table_gfac010(int tag_form, const FIELD_TABLE *table, const void *items, int length) {
    return unpack(form_of(tag_form), table, static_cast<const uint8_t *>(items), length > 0 ? size_t(length) : 0);
}

// Returns 1 without unpacking when any row lacks a place or length, or has a type other than bytes
// or text; otherwise it unpacks in the long form.
int Set_Check_Ftab_gfac010(const FIELD_TABLE *table, const void *items, int length) {
    if (!table) return 1;
    for (const FIELD_TABLE *row = table; row->tag != FTAB_END; ++row) {
        if (!row->place || row->length == 0) return 1;
        if (row->type != FTAB_BYTES && row->type != FTAB_TEXT) return 1;
    }
    return Set_Fac_Table_gfac010(FTAB_LONG_TAGS, table, items, length);
}

// Packs without a BtHandle and returns the stream length or -1; a capacity of zero or less always
// fails, since even the end tag does not fit.
int pack_field_items(int tag_form, const FIELD_TABLE *table, void *out, int capacity) {
    return pack(form_of(tag_form), table, static_cast<uint8_t *>(out), capacity > 0 ? size_t(capacity) : 0);
}
