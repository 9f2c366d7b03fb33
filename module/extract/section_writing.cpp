// Helpers every section writer uses: record lengths, single-unit writes, the period group list.
#include "section_writing.h"

#include "account_periods.h"
#include "catalogue.h"
#include "client_context.h"
#include "extractfile.h"
#include "recordmanager.h"

// Walks the items from `items_offset`, reading each tag before its length, so a terminator in the
// record's last bytes is still found. A long item spans 6 plus its signed 16-bit length: items at
// 10 with length 4 put the next item at 20. A short item spans 3 plus its length byte. A negative
// long length would move the walk backwards, so the record then counts as having no terminator
// (-1).
int TerminatorOffset(const unsigned char *record, int data_length, int items_offset, ItemForm form) {
    if (!record || items_offset < 0) return -1;
    int at = items_offset;
    if (form != ItemForm::ShortTags) {
        while (at + 4 <= data_length) {
            const uint32_t tag = static_cast<uint32_t>(get_i32(record + at));
            if (tag == 0xFFFFFFFFu || (form == ItemForm::LongTagsEitherEnd && tag == 0xFFFFFFFEu)) return at;
            if (at + 6 > data_length) return -1;
            const int size = 6 + get_i16(record + at + 4);
            if (size < 6) return -1;
            at += size;
        }
    } else {
        while (at + 2 <= data_length) {
            if (static_cast<uint16_t>(get_i16(record + at)) == 0xFFFFu) return at;
            if (at + 3 > data_length) return -1;
            at += 3 + record[at + 2];
        }
    }
    return -1;
}

// Adds the terminator's own width to its offset: a long-tag terminator at 40 gives 44, a short one
// at 40 gives 42. With no terminator found, the whole `data_length` stands.
int TaggedRecordLength(const unsigned char *record, int data_length, int items_offset, ItemForm form) {
    const int end = TerminatorOffset(record, data_length, items_offset, form);
    if (end < 0) return data_length;
    return end + (form == ItemForm::ShortTags ? 2 : 4);
}

int WalkEndStatus(int read_status) {
    return read_status == BT_END_OF_FILE || read_status == BT_KEY_NOT_FOUND ? 0 : read_status;
}

int WriteUnit(int handle, const void *data, int length) {
    return EncodeRecord(1, handle, data, length) == length ? 0 : 1;
}

int WriteValue32(int handle, int32_t value) {
    unsigned char bytes[4];
    put_i32(bytes, value);
    return WriteUnit(handle, bytes, 4);
}

// The key starts at the lowest end date and number, so get-greater-or-equal reads the lowest key
// for the business; each later read is get-greater from the key just read. The period and its key
// are copied before `write_period` runs, so reads the callback makes do not move the walk.
int WritePeriodGroupList(int handle, int prefill, PeriodWriter write_period, void *context) {
    int status = OpenAccountPeriods();
    if (status != BT_OK) return status;
    const int32_t business = g_client.business_recno;
    int32_t end_date = 0;
    int16_t number = 0;
    int operation = BT_GET_GREATER_OR_EQUAL;
    end_date = INT32_MIN;
    number = INT16_MIN;
    for (;;) {
        AnnouncePrefill(prefill);
        const int read = ReadPeriodByBusiness(operation, business, end_date, number, 1);
        if (read != BT_OK) {
            status = WalkEndStatus(read);
            break;
        }
        operation = BT_GET_GREATER;
        const AccountPeriod period = g_period;
        end_date = g_period_key.end_date;
        number = g_period_key.number;
        status = WriteValue32(handle, period.end_date);
        if (status == 0 && write_period) status = write_period(handle, period, context);
        if (status == 0 && EndSection(handle) != 0) status = 1;
        if (status != 0) break;
    }
    // The closing -1 and end marker go out only after a list with no failure. Once opened, the
    // periods are closed in every case.
    if (status == 0) status = WriteValue32(handle, -1);
    if (status == 0 && EndSection(handle) != 0) status = 1;
    CloseAccountPeriods(0);
    return status;
}

uint8_t OwnerKind() { return g_client.owner_flag != 0 ? 2 : 4; }
