// The sections of the per-trade record files: building allowances, leased expensive cars and the
// per-trade business-tax records of the current business, each record cut to its true length.
// Leased cars and business-tax records carry their account period as its end date, so that the
// replace can find the period in another database; building allowances keep the period record
// number, which the replace translates through the record numbers of the posting restore.
#include "account_periods.h"
#include "catalogue.h"
#include "client_context.h"
#include "extract_sections.h"
#include "extractfile.h"
#include "per_trade_files.h"
#include "section_writing.h"
#include "ui_services.h"

#include <cstring>

namespace {

// Record types of the business-tax section, in the order the replace expects them.
constexpr int16_t BUSINESS_TAX_ORDER[] = {5,   10,  15,  35,  215, 65,  96,  86,  201, 202, 234, 71,
                                          251, 91,  92,  93,  94,  84,  85,  90,  216, 212, 213, 214,
                                          218, 219, 220, 221, 222, 233, 232, 256, 236, 253, 55,  254,
                                          250, 99,  100, 101, 102, 103, 104, 105, 106, 255, 244};

// One record up to and including its terminator: 0, or 1 on a short write. A record without an
// item list (a building allowance of a type that carries no items is its bare key) goes out as
// its key and an empty item list: the reader finds the end of a record only by its terminator.
int write_record(int handle, const unsigned char *record, int buffer_length, int items_offset) {
    if (TerminatorOffset(record, buffer_length, items_offset, ItemForm::LongTags) >= 0)
        return WriteUnit(handle, record, TaggedRecordLength(record, buffer_length, items_offset, ItemForm::LongTags));
    unsigned char bare[BT_MAX_KEY_LENGTH + 4];
    std::memcpy(bare, record, size_t(items_offset));
    put_i32(bare + items_offset, -1);
    return WriteUnit(handle, bare, items_offset + 4);
}

// The end marker of a section that had no failure.
int end_section(int handle, int status) {
    if (status == 0 && EndSection(handle) != 0) status = 1;
    return status;
}

// Each walk starts with get greater or equal, so that a record keyed with zeros after the
// business (and record type) is the business's too, then goes on with get greater.

// Walks the building allowances of the business; 0, 1 when a write fell short, or the status of a
// read that failed (each walk alike).
int write_allowances(int handle, int32_t business) {
    unsigned char key[ALLOWANCE_KEY_SIZE] = {};
    put_i32(key + ALLOWANCE_BUSINESS_RECNO, business);
    unsigned char record[ALLOWANCE_RECORD_BUFFER];
    int operation = BT_GET_GREATER_OR_EQUAL;
    int read;
    while ((read = ReadAllowanceRaw(operation, key, record)) == BT_OK &&
           get_i32(key + ALLOWANCE_BUSINESS_RECNO) == business) {
        operation = BT_GET_GREATER;
        if (write_record(handle, record, ALLOWANCE_RECORD_BUFFER, ALLOWANCE_KEY_SIZE) != 0) return 1;
    }
    return WalkEndStatus(read);
}

// Walks the leased cars of the business; 0, or 1 when a write fell short.
int write_cars(int handle, int32_t business, int convert_periods) {
    unsigned char key[CAR_KEY_SIZE] = {};
    put_i16(key + CAR_RECORD_TYPE, CAR_TYPE_CAR);
    put_i32(key + CAR_BUSINESS_RECNO, business);
    unsigned char record[CAR_RECORD_BUFFER];
    int operation = BT_GET_GREATER_OR_EQUAL;
    int read;
    while ((read = ReadLeasedCarRaw(operation, key, record, convert_periods)) == BT_OK &&
           get_i16(key + CAR_RECORD_TYPE) == CAR_TYPE_CAR && get_i32(key + CAR_BUSINESS_RECNO) == business) {
        operation = BT_GET_GREATER;
        if (write_record(handle, record, CAR_RECORD_BUFFER, CAR_KEY_SIZE) != 0) return 1;
    }
    return WalkEndStatus(read);
}

// One record type of the business-tax section; 0, or 1 when a write fell short.
int write_tax_type(int handle, int16_t type, int32_t business, int convert_periods) {
    unsigned char key[TRADE_TAX_KEY_SIZE] = {};
    put_i16(key + TRADE_TAX_RECORD_TYPE, type);
    put_i32(key + TRADE_TAX_BUSINESS_RECNO, business);
    unsigned char record[TRADE_TAX_RECORD_BUFFER];
    int operation = BT_GET_GREATER_OR_EQUAL;
    int read;
    while ((read = ReadTradeTaxRaw(operation, key, record, convert_periods)) == BT_OK &&
           get_i16(key + TRADE_TAX_RECORD_TYPE) == type && get_i32(key + TRADE_TAX_BUSINESS_RECNO) == business) {
        operation = BT_GET_GREATER;
        if (write_record(handle, record, TRADE_TAX_RECORD_BUFFER, TRADE_TAX_KEY_SIZE) != 0) return 1;
    }
    return WalkEndStatus(read);
}

}  // namespace

int WriteBuildingAllowances(int handle) {
    if (OpenAllowanceFile() != BT_OK) return 0;
    char title[BT_MAX_PATH];
    AllowanceTitlePath(title);
    int status = WriteSectionTitle(handle, title);
    if (status == 0) {
        dsp("backing up building allowances");
        status = end_section(handle, write_allowances(handle, g_client.business_recno));
    }
    CloseAllowanceFile();
    return status;
}

int WriteLeasedCars(int handle) {
    if (OpenLeasedCarFile() != BT_OK) return 0;
    char title[BT_MAX_PATH];
    LeasedCarTitlePath(title);
    int status = WriteSectionTitle(handle, title);
    if (status == 0) {
        dsp("backing up leased expensive cars");
        const bool periods = OpenAccountPeriods() == BT_OK;
        status = end_section(handle, write_cars(handle, g_client.business_recno, periods));
        if (periods) CloseAccountPeriods(0);
    }
    CloseLeasedCarFile();
    return status;
}

int WriteBusinessTax(int handle) {
    if (OpenTradeTaxFile() != BT_OK) return 0;
    char title[BT_MAX_PATH];
    TradeTaxTitlePath(title);
    int status = WriteSectionTitle(handle, title);
    if (status == 0) {
        dsp("Extracting Business Tax information");
        const bool periods = OpenAccountPeriods() == BT_OK;
        for (const int16_t type : BUSINESS_TAX_ORDER)
            status = FirstFailure(status, write_tax_type(handle, type, g_client.business_recno, periods) != 0 ? 1 : 0);
        status = end_section(handle, status);
        if (periods) CloseAccountPeriods(0);
    }
    CloseTradeTaxFile();
    return status;
}
