/*
 * Gives keyed access to the tax notes file in the data folder. ReadTaxNotes packs type, sub-field,
 * period and note number into key bytes, and compares only the leading fields asked for. It keeps
 * the positioned key in g_tax_note_key on success or not-found, and copies the record out only on
 * success. Writes pass straight through.
 */
#include "tax_notes.h"

#include "catalogue.h"
#include "layout_practice.h"

DataFile g_tax_notes_file{"qdat1205.qxl", FileFolder::Data, TAX_NOTE_ITEMS, {}, 0, {}, {}};
TaxNoteKey g_tax_note_key;

namespace {

// The type ends at byte 2, the sub-field at 4 and the period at 8, then the number completes the
// key.
constexpr int LEADING_BYTES[] = {0, 2, 4, 8, TAX_NOTE_KEY_SIZE};

}  // namespace

int OpenTaxNotes() { return OpenDataFile(g_tax_notes_file); }

int CloseTaxNotes(int report) { return CloseDataFile(g_tax_notes_file, report); }

int CreateTaxNotes() { return CreateDataFile(g_tax_notes_file); }

int ReadTaxNotes(int operation, const TaxNoteKey &key, int leading, void *buffer, uint32_t capacity) {
    unsigned char wanted[TAX_NOTE_KEY_SIZE];
    put_i16(wanted + TAX_NOTE_TYPE, key.type);
    put_i16(wanted + TAX_NOTE_SUBFIELD, key.subfield);
    put_i32(wanted + TAX_NOTE_PERIOD, key.period);
    put_i16(wanted + TAX_NOTE_NUMBER, key.number);
    // For example, leading 3 compares 8 bytes (type, sub-field, period). A negative count compares
    // none, and above 4 compares the whole key.
    const int compared = LEADING_BYTES[leading < 0 ? 0 : leading > 4 ? 4 : leading];
    const int status = ReadMatching(g_tax_notes_file, operation, wanted, sizeof wanted, compared);
    if (status == BT_OK || status == BT_KEY_NOT_FOUND) {
        const unsigned char *k = g_tax_notes_file.key;
        // The braces follow TaxNoteKey's member order: type, subfield, period, number.
        g_tax_note_key = {get_i16(k + TAX_NOTE_TYPE), get_i16(k + TAX_NOTE_SUBFIELD), get_i32(k + TAX_NOTE_PERIOD),
                          get_i16(k + TAX_NOTE_NUMBER)};
    }
    return status == BT_OK ? CopyRecordOut(g_tax_notes_file, buffer, capacity) : status;
}

int WriteTaxNotes(int operation, const void *record, uint32_t length) {
    return WriteDataFile(g_tax_notes_file, operation, record, length);
}

void TaxNotesTitlePath(char *out) { DataFileTitlePath(g_tax_notes_file, out); }
