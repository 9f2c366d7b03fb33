// The tax data per account period "qdat1204.qxl": key period identifier, a 16-bit field, trade id;
// short-tag items from offset 10 (layout_practice.h).
#pragma once

#include "datafile.h"

struct TaxDataKey {
    int32_t period = 0;
    int16_t field = 0;
    int32_t trade_id = 0;
};

extern DataFile g_tax_data_file;
extern TaxDataKey g_tax_data_key;   // key fields of the last record read

int OpenTaxData();
int CloseTaxData(int report);
int CreateTaxData();
// As ReadPostFile (post_file.h), with up to 3 leading key fields compared.
int ReadTaxData(int operation, const TaxDataKey &key, int leading, void *buffer, uint32_t capacity);
int WriteTaxData(int operation, const void *record, uint32_t length);
// Data folder and "qdat1204.qxl".
void TaxDataTitlePath(char *out);
