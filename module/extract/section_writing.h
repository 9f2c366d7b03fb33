// What the section writers share: the true length of a tagged record, writing a record or a
// 32-bit value as one encoded unit, and the period group list.
#pragma once

#include <cstdint>

struct AccountPeriod;

// Item forms of tagged records.
enum class ItemForm {
    LongTags,    // 32-bit tag, signed 16-bit length at item offset 4, data at 6; ends 0xFFFFFFFF
    // As LongTags, for the files whose items other software may end with 0xFFFFFFFE, which the
    // suite reads as an end too: either tag ends the record, and bytes after it are no part of it.
    LongTagsEitherEnd,
    ShortTags,   // 16-bit tag, 8-bit length at item offset 2, data at 3; ends 0xFFFF
};

// The length of a record up to and including its terminator, walking its items from
// `items_offset`. Long-tag lengths are read as signed 16-bit values (as the extract reader reads
// them), so items of 256 bytes or more are measured whole. A record whose items run past
// `data_length` or that has no terminator keeps `data_length` (nothing is cut off).
int TaggedRecordLength(const unsigned char *record, int data_length, int items_offset, ItemForm form);
// Offset of the terminator (as above; -1 when there is none within `data_length`).
int TerminatorOffset(const unsigned char *record, int data_length, int items_offset, ItemForm form);

// How a walk over records ended: the end of the file and a key beyond the records walked (not
// found) end it as they should and give 0. Any other status (an I/O error, a record longer than
// the walk's buffer, a file closed under the walk) means records were left unread: it is
// returned, so that the section fails instead of passing short.
int WalkEndStatus(int read_status);

// The status of steps that all run whatever an earlier one answered: the first failure (the
// first non-zero status) stands; later statuses do not add to it.
inline int FirstFailure(int so_far, int next) { return so_far != 0 ? so_far : next; }

// Writes `length` bytes as one EncodeRecord call (mode 1): 0, or 1 on a short write.
int WriteUnit(int handle, const void *data, int length);
// Writes a 32-bit little-endian value as one unit: 0 or 1.
int WriteValue32(int handle, int32_t value);

// The period group list of the current business: for each account period in key order
// (business record number, end date, number; read with get-greater, announced to `prefill`), its
// end date, then what `write_period` writes, then an end marker; after the last period -1 and
// an end marker. A non-zero status (a failed write, or what write_period returns) ends the list
// at once and is returned. Opens and closes the account periods (reference counted).
using PeriodWriter = int (*)(int handle, const AccountPeriod &period, void *context);
int WritePeriodGroupList(int handle, int prefill, PeriodWriter write_period, void *context);

// The owner kind of records keyed by owner: 2 when the client context's owner flag is set, else 4.
uint8_t OwnerKind();
