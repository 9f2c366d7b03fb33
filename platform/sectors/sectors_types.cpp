// The sector types: the field table of each type's field set, and the typed reads and writes
// that unpack and pack it.
#include "sectors_internal.h"

#include "fieldtables.h"

#include <cstring>

namespace {

// Builds a table row by row; the end row follows the last.
class TableBuilder {
public:
    // Writes the end row at once, so the table is ended even before the first row is added.
    explicit TableBuilder(SectorFieldTable &table) : table_(table) { end(); }
    // Text rows are the ones write_typed ends within their field; bytes rows are packed as they
    // are.
    TableBuilder &text(uint32_t tag, char *field, uint32_t size) { return row({tag, size, FTAB_TEXT, field}); }
    TableBuilder &bytes(uint32_t tag, unsigned char *field, uint32_t size) { return row({tag, size, FTAB_BYTES, field}); }

private:
    // The last slot is kept for the end row: a row that would take it is left out, and the end row
    // is written again after each row.
    TableBuilder &row(const FIELD_TABLE &row) {
        if (count_ + 1 < SECTOR_FIELD_TABLE_ROWS) table_[count_++] = row;
        end();
        return *this;
    }
    void end() { table_[count_] = FIELD_TABLE{FTAB_END, 0, 0, nullptr}; }

    SectorFieldTable &table_;
    // Rows written so far; the end row sits at this index.
    int count_ = 0;
};

// The builder is returned by value and keeps both the table and the count, so a type's own rows
// follow the four common ones: a branch's region lands at index 4 and its end row at 5.
TableBuilder common_rows(SectorCommonFields &common, SectorFieldTable &table) {
    TableBuilder builder(table);
    builder.text(SECTOR_TAG_CODE, common.code, sizeof common.code)
        .text(SECTOR_TAG_NAME, common.name, sizeof common.name)
        .text(SECTOR_TAG_NOTES, common.notes, sizeof common.notes)
        .bytes(SECTOR_TAG_CLOSED, common.closed, sizeof common.closed);
    return builder;
}

// Reads a record and unpacks its items into the field set, when one is given.
template <class Fields>
int read_typed(int operation, unsigned char *key, Fields *fields) {
    // A null field set makes this a plain positioning read that returns the read status.
    const int status = qx::sectors::read_record(operation, key);
    if (status != BT_OK || !fields) return status;
    // The record's length decides how many item bytes are unpacked; a record of SECTOR_ITEMS bytes
    // or fewer unpacks none.
    uint32_t length = 0;
    const unsigned char *record = qx::sectors::last_record(&length);
    SectorFieldTable table;
    // The rows point into *fields, so unpacking writes straight into the caller's field set.
    SectorFieldTableOf(*fields, table);
    // A record with damaged items gives the fields read before the damage.
    Set_Fac_Table_gfac010(FTAB_LONG_TAGS, table, record + SECTOR_ITEMS,
                          length > uint32_t(SECTOR_ITEMS) ? int(length) - SECTOR_ITEMS : 0);
    // The unpack gives no status here, so a good read returns OK whatever its items held.
    return BT_OK;
}

// Packs a copy of the field set, every text ended within its field, and writes it.
template <class Fields>
int write_typed(int32_t type, int operation, const unsigned char *key, const Fields *fields, int business_type) {
    // The caller's field set is copied, so ending every text changes only the copy.
    if (!fields) return BT_INVALID_OPERATION;
    Fields copy;
    std::memcpy(&copy, fields, sizeof copy);
    SectorFieldTable table;
    SectorFieldTableOf(copy, table);
    for (const FIELD_TABLE *row = table; row->tag != FTAB_END; ++row)
        if (row->type == FTAB_TEXT) static_cast<char *>(row->place)[row->length - 1] = 0;
    // The table points into the copy, which lives until write_record returns.
    return qx::sectors::write_record(type, operation, key, table, business_type);
}

}  // namespace

// Each type's table is the four common rows followed by its own rows, all pointing into f, so the
// table is usable only while f lives.
void SectorFieldTableOf(SectorBranchFields &f, SectorFieldTable &table) {
    common_rows(f.common, table).text(SECTOR_TAG_REGION, f.region, sizeof f.region);
}

void SectorFieldTableOf(SectorEnterpriseFields &f, SectorFieldTable &table) {
    common_rows(f.common, table).bytes(SECTOR_TAG_TRADE, f.trade, sizeof f.trade);
}

void SectorFieldTableOf(SectorFundFields &f, SectorFieldTable &table) {
    common_rows(f.common, table).bytes(SECTOR_TAG_FUND_KIND, f.fund_kind, sizeof f.fund_kind);
}

// A grant adds three rows, seven in all before the end row.
void SectorFieldTableOf(SectorGrantFields &f, SectorFieldTable &table) {
    common_rows(f.common, table)
        .text(SECTOR_TAG_GRANTOR, f.grantor, sizeof f.grantor)
        .bytes(SECTOR_TAG_AMOUNT, f.amount, sizeof f.amount)
        .bytes(SECTOR_TAG_CATEGORY, f.category, sizeof f.category);
}

void SectorFieldTableOf(SectorActivityFields &f, SectorFieldTable &table) {
    common_rows(f.common, table).bytes(SECTOR_TAG_ACTIVITY_KIND, f.activity_kind, sizeof f.activity_kind);
}

void SectorFieldTableOf(SectorMaterialFundFields &f, SectorFieldTable &table) {
    common_rows(f.common, table).bytes(SECTOR_TAG_FUND_NUMBER, f.fund_number, sizeof f.fund_number);
}

void SectorFieldTableOf(SectorGrantCategoryFields &f, SectorFieldTable &table) {
    common_rows(f.common, table).text(SECTOR_TAG_FUNDING_BODY, f.funding_body, sizeof f.funding_body);
}

// No sector type is passed on a read; the type of the field-set argument alone picks the table
// used to unpack.
int Read_Sector_Branch_accp952(int operation, unsigned char *key, SectorBranchFields *fields) {
    return read_typed(operation, key, fields);
}
int Read_Sector_Enterprise_accp952(int operation, unsigned char *key, SectorEnterpriseFields *fields) {
    return read_typed(operation, key, fields);
}
int Read_Sector_Fund_accp952(int operation, unsigned char *key, SectorFundFields *fields) {
    return read_typed(operation, key, fields);
}
int Read_Sector_Grant_accp952(int operation, unsigned char *key, SectorGrantFields *fields) {
    return read_typed(operation, key, fields);
}
int Read_Sector_Activity_accp952(int operation, unsigned char *key, SectorActivityFields *fields) {
    return read_typed(operation, key, fields);
}
int Read_Sector_Material_Fund_accp952(int operation, unsigned char *key, SectorMaterialFundFields *fields) {
    return read_typed(operation, key, fields);
}
int Read_Sector_Grant_Category_accp952(int operation, unsigned char *key, SectorGrantCategoryFields *fields) {
    return read_typed(operation, key, fields);
}

// Each write wrapper passes its sector type, which write_record compares with the type held in the
// key.
int Write_Sector_Branch_accp952_ex(int operation, const unsigned char *key, const SectorBranchFields *fields,
                                   int business_type) {
    return write_typed(SECTOR_BRANCH, operation, key, fields, business_type);
}
int Write_Sector_Enterprise_accp952_ex(int operation, const unsigned char *key, const SectorEnterpriseFields *fields,
                                       int business_type) {
    return write_typed(SECTOR_ENTERPRISE, operation, key, fields, business_type);
}
int Write_Sector_Fund_accp952_ex(int operation, const unsigned char *key, const SectorFundFields *fields,
                                 int business_type) {
    return write_typed(SECTOR_FUND, operation, key, fields, business_type);
}
int Write_Sector_Grant_accp952_ex(int operation, const unsigned char *key, const SectorGrantFields *fields,
                                  int business_type) {
    return write_typed(SECTOR_GRANT, operation, key, fields, business_type);
}
int Write_Sector_Activity_accp952_ex(int operation, const unsigned char *key, const SectorActivityFields *fields,
                                     int business_type) {
    return write_typed(SECTOR_ACTIVITY, operation, key, fields, business_type);
}
int Write_Sector_Material_Fund_accp952_ex(int operation, const unsigned char *key,
                                          const SectorMaterialFundFields *fields, int business_type) {
    return write_typed(SECTOR_MATERIAL_FUND, operation, key, fields, business_type);
}
int Write_Sector_Grant_Category_accp952_ex(int operation, const unsigned char *key,
                                           const SectorGrantCategoryFields *fields, int business_type) {
    return write_typed(SECTOR_GRANT_CATEGORY, operation, key, fields, business_type);
}
