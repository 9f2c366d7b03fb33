// The partners' share records file "qdat3001.qxl" (layout in layout_people.h): dated profit
// shares of the partners of each business.
#pragma once

#include "datafile.h"
#include "layout_people.h"

#include <cstdint>

extern DataFile g_share_file;

// A share record, decoded.
struct ShareRecord {
    int32_t kind = 0;               // SHARE_KIND_PERSON, SHARE_KIND_BUSINESS, SHARE_KIND_ORGANISATION
    int32_t business_recno = 0;
    int32_t partner_id = 0;
    int32_t date = 0;               // the share applies from this date on
    uint16_t flags = 0;             // SHARE_NOT_SPECIFIED
    double share = 0.0;
    int32_t joint_partner = 0;      // 0 = none
    char text[SHARE_TEXT_SIZE] = {};
    double split_first = 0.0;
    double split_second = 0.0;
};

// Reference-counted open and close of the share records file (in the data folder).
int OpenShareFile();
// The close's argument as for CloseCountedFile: -1 closes whatever the count, 1 reports a failure.
int CloseShareFile(int argument = 0);

// Reads a share record with a get operation (5, 8, 9, 10, ...; a lock bias may be added) on key
// 0 or key 1 from the key values given in that key's order:
//   key 0: kind, business record number, date, partner id;
//   key 1: kind, partner id, date, business record number.
// The record lands in g_share_file.record (and, decoded, in `record` when given). A record of
// another kind, or (key 0) of another business, or (key 1) of another partner than asked for
// gives status 4 (`record` is then left as it was); other statuses are the record manager's.
int ReadShareRecord(int operation, int key_number, int32_t kind, int32_t second, int32_t date, int32_t fourth,
                    ShareRecord *record = nullptr);

// Decodes a stored record of `length` bytes. 0, or 1 when its items are damaged (the fields read
// before the damage are kept, the rest are zero).
int UnpackShareRecord(const unsigned char *stored, uint32_t length, ShareRecord *record);
// Encodes a record: the fixed part, then the items (tags 1 to 3 repeat the fixed part). The length
// written, or -1 when it does not fit in `capacity` (at most SHARE_RECORD_CAPACITY is needed).
int PackShareRecord(const ShareRecord &record, unsigned char *stored, int capacity);
