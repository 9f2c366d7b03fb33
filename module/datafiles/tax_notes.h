// The tax notes per account period "qdat1205.qxl": key note type, sub-field, period identifier,
// note number; items from offset 10 (layout_practice.h).
#pragma once

#include "datafile.h"

struct TaxNoteKey {
    int16_t type = 0;
    int16_t subfield = 0;
    int32_t period = 0;
    int16_t number = 0;
};

extern DataFile g_tax_notes_file;
extern TaxNoteKey g_tax_note_key;   // key fields of the last record read

int OpenTaxNotes();
int CloseTaxNotes(int report);
int CreateTaxNotes();
// As ReadPostFile (post_file.h), with up to 4 leading key fields compared.
int ReadTaxNotes(int operation, const TaxNoteKey &key, int leading, void *buffer, uint32_t capacity);
int WriteTaxNotes(int operation, const void *record, uint32_t length);
// Data folder and "qdat1205.qxl".
void TaxNotesTitlePath(char *out);
