// Sections 8, 17 and 18 of an extract: the iXBRL mappings and the multiple trades (blobs of the
// interop library) and the client's three accounts-production dates (the practice database's
// kind-6 record of the business).
#include "extract_sections.h"

#include "catalogue.h"
#include "datafile.h"
#include "extractfile.h"
#include "fieldtables.h"
#include "interop_read.h"
#include "practicedb.h"
#include "section_writing.h"

#include <cstring>

namespace {

// Title, size, blob, end marker; 1 when the library gave nothing or a write failed.
int extract_interop_section(int handle, int32_t business_recno, int kind, const char *export_name,
                            const std::string &title) {
    InteropSection section(handle, business_recno, kind, title.c_str());
    auto extract = reinterpret_cast<InteropExtractFn>(FindInteropExport(export_name));
    if (extract) section.size = extract(business_recno, kind, section.blob);
    if (section.size == 0 || !section.blob || section.size > INTEROP_MAX_BLOB) return 1;
    if (WriteSectionTitle(handle, section.title.c_str()) != 0) return 1;
    if (WriteValue32(handle, int32_t(section.size)) != 0) return 1;
    if (WriteUnit(handle, section.blob, int(section.size)) != 0) return 1;
    return EndSection(handle) != 0 ? 1 : 0;
}

std::string trades_title() {
    char folder[BT_MAX_PATH];
    Set_Path_btrv020(folder, g_config.paths.data_folder, "");
    return std::string(folder) + TRADES_SECTION_NAME;
}

// The client dates, written in the order of these tags.
constexpr uint32_t CLIENT_DATE_TAGS[] = {CLIENT_DATES_TAG_FIRST, CLIENT_DATES_TAG_THIRD, CLIENT_DATES_TAG_SECOND};
constexpr int CLIENT_DATE_SIZE = 4;

// The client-dates section of one business: the kind-6 record of "QDAT1203.qxl" through the
// practice database, its fields 405, 413 and 412 as 4-byte values.
class ClientDatesSection {
public:
    ClientDatesSection(int handle, int32_t business_recno)
        : handle_(handle), business_recno_(business_recno), database_(PM_CLIENT_DATA_FILE, record_, key_, fields_) {}

    void Write() {
        if (WriteSectionTitle(handle_, CLIENT_DATES_SECTION_TITLE) != 0) success_ = 0;
        if (success_) LookUp();
        for (uint32_t tag : CLIENT_DATE_TAGS) {
            if (!success_) break;
            if (WriteUnit(handle_, Date(tag), CLIENT_DATE_SIZE) != 0) success_ = 0;
        }
        if (success_ && EndSection(handle_) != 0) success_ = 0;
    }
    bool Written() const { return success_ != 0; }

private:
    // The kind-6 record: found, missing (the dates stay 0), or a failed read, which fails the
    // section rather than passing zeros off as the client's dates.
    void LookUp() {
        std::memset(key_, 0, sizeof key_);
        put_i32(key_ + CLIENT_DATA_RECNO, business_recno_);
        put_i32(key_ + CLIENT_DATA_KIND, CLIENT_DATA_DATES);
        const int status = database_.access_pointer()->fa_geteq(0, 0, 0, faba001_constants::FA_NO_REPORT);
        found_ = status == BT_OK;
        if (status != BT_OK && status != BT_KEY_NOT_FOUND) success_ = 0;
    }
    const void *Date(uint32_t tag) {
        static const unsigned char zero[CLIENT_DATE_SIZE] = {};
        const void *field = found_ ? database_.access_pointer()->TLD_address(tag) : nullptr;
        return field ? field : zero;
    }

    int handle_;
    int32_t business_recno_;
    uint8_t success_ = 1;
    uint8_t found_ = 0;
    unsigned char dates_[3][CLIENT_DATE_SIZE] = {};
    FIELD_TABLE fields_[4] = {{CLIENT_DATES_TAG_FIRST, CLIENT_DATE_SIZE, FTAB_BYTES, dates_[0]},
                              {CLIENT_DATES_TAG_THIRD, CLIENT_DATE_SIZE, FTAB_BYTES, dates_[1]},
                              {CLIENT_DATES_TAG_SECOND, CLIENT_DATE_SIZE, FTAB_BYTES, dates_[2]},
                              {FTAB_END, 0, FTAB_BYTES, nullptr}};
    unsigned char record_[PM_RECORD_AREA_SIZE] = {};
    unsigned char key_[CLIENT_DATA_KEY_SIZE] = {};
    PM_DBASE database_;
};

}  // namespace

int ExtractIXBRL(int handle, int32_t business_recno, int kind) {
    return extract_interop_section(handle, business_recno, kind, INTEROP_EXTRACT_IXBRL, IXBRL_SECTION_TITLE);
}

int ExtractMultipleTrades(int handle, int32_t business_recno, int kind) {
    return extract_interop_section(handle, business_recno, kind, INTEROP_EXTRACT_TRADES, trades_title());
}

int WriteClientDates(int handle, int32_t business_recno) {
    ClientDatesSection section(handle, business_recno);
    section.Write();
    return section.Written() ? 0 : 1;
}
