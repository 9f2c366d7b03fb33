// Section 6 of an extract: the business's practice data held per account period. Three titled
// sub-sections follow one another: the tax data "qdat1204.qxl", the tax notes "qdat1205.qxl" and
// the business-wide records "QDAT1203.qxl" (the business-tax record, then the tax shares of each
// period). A file that does not exist yet holds no records: its sub-section is still written, so
// that the replace finds every list in its place.
#include "extract_sections.h"

#include "account_periods.h"
#include "client_context.h"
#include "client_data.h"
#include "extractfile.h"
#include "layout_practice.h"
#include "section_writing.h"
#include "tax_data.h"
#include "tax_notes.h"
#include "ui_services.h"

#include <cstring>
#include <new>

namespace {

constexpr int WORK_BUFFER_SIZE = TAX_NOTE_READ_BUFFER;   // 16010 bytes
constexpr char OUT_OF_MEMORY_CONTEXT[] = "Post File Extract";
constexpr int16_t NOTE_SUBFIELD = 1;
constexpr int16_t NOTE_KIND_LONG_TAGS = 2;

// What the per-period walks share: the work buffer and whether their file is open.
struct PeriodWalk {
    unsigned char *buffer;
    bool file_open;
};

// Opens a file for a sub-section: 0 when open, BT_FILE_NOT_FOUND when it does not exist (no
// records), another status when it cannot be used.
int open_optional(int status, bool *open) {
    *open = status == BT_OK;
    return status == BT_FILE_NOT_FOUND ? BT_OK : status;
}

// The length of the record last read into `buffer`, cut after its terminator.
int cut_length(const DataFile &file, const unsigned char *buffer, int capacity, int items_offset, ItemForm form) {
    const int length = int(file.block.data_length) < capacity ? int(file.block.data_length) : capacity;
    return TaggedRecordLength(buffer, length, items_offset, form);
}

// The tax data of one period: the records whose period identifier is the period's.
int write_tax_data(int handle, const AccountPeriod &period, void *context) {
    const PeriodWalk &walk = *static_cast<const PeriodWalk *>(context);
    if (!walk.file_open) return 0;
    TaxDataKey key{period.id, 0, 0};
    int operation = BT_GET_GREATER_OR_EQUAL;
    for (;;) {
        std::memset(walk.buffer, 0, TAX_DATA_READ_BUFFER);
        const int read = ReadTaxData(operation, key, 1, walk.buffer, WORK_BUFFER_SIZE);
        if (read != BT_OK) return WalkEndStatus(read);
        operation = BT_GET_GREATER;
        key = g_tax_data_key;
        const int length = cut_length(g_tax_data_file, walk.buffer, WORK_BUFFER_SIZE, TAX_DATA_ITEMS, ItemForm::ShortTags);
        if (WriteUnit(handle, walk.buffer, length) != 0) return 1;
    }
}

// The notes of one kind of a period, in note-number order. 0 when the walk ended by a read that
// found no further note, 1 when a write failed, the status of a read that failed otherwise.
int write_notes(int handle, int16_t kind, int32_t period, unsigned char *buffer) {
    const ItemForm form = kind == TAX_NOTE_SHORT_TAG_TYPE ? ItemForm::ShortTags : ItemForm::LongTagsEitherEnd;
    TaxNoteKey key{kind, NOTE_SUBFIELD, period, 0};
    for (;;) {
        const int read = ReadTaxNotes(BT_GET_GREATER, key, 3, buffer, WORK_BUFFER_SIZE);
        if (read != BT_OK) return WalkEndStatus(read);
        key = g_tax_note_key;
        const int length = cut_length(g_tax_notes_file, buffer, WORK_BUFFER_SIZE, TAX_NOTE_ITEMS, form);
        if (WriteUnit(handle, buffer, length) != 0) return 1;
    }
}

// The tax notes of one period: kind 2, then kind 3 once the kind-2 walk has run out of notes.
int write_tax_notes(int handle, const AccountPeriod &period, void *context) {
    const PeriodWalk &walk = *static_cast<const PeriodWalk *>(context);
    if (!walk.file_open) return 0;
    const int status = write_notes(handle, NOTE_KIND_LONG_TAGS, period.id, walk.buffer);
    if (status != 0) return status;
    return write_notes(handle, TAX_NOTE_SHORT_TAG_TYPE, period.id, walk.buffer);
}

// Writes the client-data record last read (from the file's own buffer, which holds the largest
// record of the file).
int write_client_record(int handle) {
    const int length = cut_length(g_client_data_file, g_client_data_file.record, CLIENT_DATA_MAX_RECORD,
                                  CLIENT_DATA_ITEMS, ItemForm::LongTagsEitherEnd);
    return WriteUnit(handle, g_client_data_file.record, length);
}

// The tax shares of one period: the business's kind-8 records of the period.
int write_tax_shares(int handle, const AccountPeriod &period, void *context) {
    const PeriodWalk &walk = *static_cast<const PeriodWalk *>(context);
    if (!walk.file_open) return 0;
    ClientDataKey key{g_client.business_recno, CLIENT_DATA_TAX_SHARES, period.id, 0};
    for (;;) {
        const int read = ReadClientData(BT_GET_GREATER, key, 3, nullptr, 0);
        if (read != BT_OK) return WalkEndStatus(read);
        key = g_client_data_key;
        if (write_client_record(handle) != 0) return 1;
    }
}

int write_tax_data_section(int handle, int prefill, unsigned char *buffer) {
    char title[BT_MAX_PATH];
    TaxDataTitlePath(title);
    if (WriteSectionTitle(handle, title) != 0) return 1;
    PeriodWalk walk{buffer, false};
    int status = open_optional(OpenTaxData(), &walk.file_open);
    if (status == BT_OK) status = WritePeriodGroupList(handle, prefill, write_tax_data, &walk);
    if (walk.file_open) CloseTaxData(0);
    return status;
}

int write_tax_notes_section(int handle, int prefill, unsigned char *buffer) {
    char title[BT_MAX_PATH];
    TaxNotesTitlePath(title);
    if (WriteSectionTitle(handle, title) != 0) return 1;
    PeriodWalk walk{buffer, false};
    int status = open_optional(OpenTaxNotes(), &walk.file_open);
    if (status == BT_OK) status = WritePeriodGroupList(handle, prefill, write_tax_notes, &walk);
    if (walk.file_open) CloseTaxNotes(0);
    return status;
}

// The business-tax record and the tax shares. The file stays open for the end of the session.
int write_client_data_section(int handle, int prefill) {
    char title[BT_MAX_PATH];
    ClientDataTitlePath(title);
    if (WriteSectionTitle(handle, title) != 0) return 1;
    PeriodWalk walk{nullptr, false};
    int status = open_optional(OpenClientData(), &walk.file_open);
    if (status != BT_OK) return status;
    if (walk.file_open) {
        const ClientDataKey key{g_client.business_recno, CLIENT_DATA_BUSINESS_TAX, 0, 0};
        if (ReadClientData(BT_GET_EQUAL, key, 4, nullptr, 0) == BT_OK) status = write_client_record(handle);
    }
    if (status == 0 && EndSection(handle) != 0) status = 1;
    if (status == 0) status = WritePeriodGroupList(handle, prefill, write_tax_shares, &walk);
    return status;
}

}  // namespace

int WritePeriodPracticeData(int handle, int prefill) {
    unsigned char *buffer = new (std::nothrow) unsigned char[WORK_BUFFER_SIZE];
    if (!buffer) {
        No_Memory_gmen020(OUT_OF_MEMORY_CONTEXT);
        return 1;
    }
    int status = write_tax_data_section(handle, prefill, buffer);
    if (status == 0) status = write_tax_notes_section(handle, prefill, buffer);
    if (status == 0) status = write_client_data_section(handle, prefill);
    delete[] buffer;
    return status;
}
