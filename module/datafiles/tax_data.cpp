/*
 * Gives keyed access to the tax data file in the data folder. ReadTaxData packs period, the 16-bit
 * field and trade id into key bytes, and compares only the leading fields asked for. It keeps the
 * positioned key in g_tax_data_key on success or not-found, and copies the record out only on
 * success. Writes pass straight through.
 */
#include "tax_data.h"

#include "catalogue.h"
#include "layout_practice.h"

DataFile g_tax_data_file{"qdat1204.qxl", FileFolder::Data, TAX_DATA_ITEMS, {}, 0, {}, {}};
TaxDataKey g_tax_data_key;

namespace {

// The period ends at byte 4 and the 16-bit field at 6, then the trade id completes the key. For
// example, leading 2 compares 6 bytes.
constexpr int LEADING_BYTES[] = {0, 4, 6, TAX_DATA_KEY_SIZE};

}  // namespace

int OpenTaxData() { return OpenDataFile(g_tax_data_file); }

int CloseTaxData(int report) { return CloseDataFile(g_tax_data_file, report); }

int CreateTaxData() { return CreateDataFile(g_tax_data_file); }

int ReadTaxData(int operation, const TaxDataKey &key, int leading, void *buffer, uint32_t capacity) {
    unsigned char wanted[TAX_DATA_KEY_SIZE];
    put_i32(wanted + TAX_DATA_PERIOD, key.period);
    put_i16(wanted + TAX_DATA_FIELD, key.field);
    put_i32(wanted + TAX_DATA_TRADE_ID, key.trade_id);
    // A negative count compares nothing, and counts above 3 compare the whole key.
    const int compared = LEADING_BYTES[leading < 0 ? 0 : leading > 3 ? 3 : leading];
    const int status = ReadMatching(g_tax_data_file, operation, wanted, sizeof wanted, compared);
    if (status == BT_OK || status == BT_KEY_NOT_FOUND) {
        const unsigned char *k = g_tax_data_file.key;
        // The braces follow TaxDataKey's member order: period, field, trade id.
        g_tax_data_key = {get_i32(k + TAX_DATA_PERIOD), get_i16(k + TAX_DATA_FIELD), get_i32(k + TAX_DATA_TRADE_ID)};
    }
    return status == BT_OK ? CopyRecordOut(g_tax_data_file, buffer, capacity) : status;
}

int WriteTaxData(int operation, const void *record, uint32_t length) {
    return WriteDataFile(g_tax_data_file, operation, record, length);
}

void TaxDataTitlePath(char *out) { DataFileTitlePath(g_tax_data_file, out); }
