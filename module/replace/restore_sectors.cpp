// The client's sectors (branches, enterprises, funds, grants, activities, material funds and
// grant categories), basis of allocation and support costs. Each step removes the client's
// records of the kinds it handles, then reads its section whole and writes, under the current
// client, the records its chart takes: sectors through the suite's sector functions, the other
// two through their own record files. Nothing is asked.
//
// A step reads its whole section whatever happens, so that the next title is where the driver
// looks for it. A file that cannot be opened, a record left in place or one that cannot be
// written is counted with a line for the log, and the replace then fails. Records the client's
// chart or analysis level does not take are skipped; a bulk replace says so in its log.
#include "replace_steps.h"

#include "allocation_basis.h"
#include "catalogue.h"
#include "client_context.h"
#include "client_files.h"
#include "fieldtables.h"
#include "host.h"
#include "layout_allocation.h"
#include "sectors.h"
#include "support_costs.h"

#include <cstring>
#include <initializer_list>
#include <string>

namespace {

constexpr int32_t OWNER_KIND_WITHOUT_BRANCHES = 4;

std::string LogLine(const std::string &text) { return std::string(g_client.client_id) + ":  " + text; }

uint8_t CurrentOwnerByte() { return g_client.owner_flag == 0 ? OWNER_KIND_BUSINESS : OWNER_KIND_OTHER; }

// The client's chart as the steps judge it: its analysis level, and its code and base code.
struct ChartView {
    int analysis_level = 0;
    std::string code, base;

    ChartView() {
        (void)ReadChartAnalysisLevel(g_client.chart_code, &analysis_level);
        char base_code[5] = {};
        (void)ReadChartBaseCode(g_client.chart_code, base_code);
        code = g_client.chart_code;
        base = base_code;
    }
    bool Is(std::initializer_list<const char *> charts) const {
        for (const char *chart : charts)
            if (code == chart || base == chart) return true;
        return false;
    }
    bool Charity() const { return analysis_level >= 2 && Is({"ICHA", "UCHA", "ACAD"}); }
};

// Lines for the bulk log: records the chart does not take back, and old ones removed all the same.
void ReportNotTaken(const char *what, int64_t skipped, int64_t removed_for_good) {
    if (!g_replace.bulk) return;
    if (skipped > 0)
        g_replace.log.push_back(LogLine(std::string(what) + ": " + std::to_string(skipped) +
                                        " records of the extract file were not restored: the client's chart or "
                                        "analysis level does not take them"));
    if (removed_for_good > 0)
        g_replace.log.push_back(LogLine(std::string(what) + ": " + std::to_string(removed_for_good) +
                                        " existing records were removed that the client's chart or analysis level "
                                        "does not take back"));
}

void ReportLeftInPlace(const char *what, int64_t left) {
    if (left > 0)
        ReplaceLost(left, LogLine(std::string(what) + ": " + std::to_string(left) +
                                  " existing records could not be removed"));
}

void ReportFailedWrites(const char *what, int64_t failed) {
    if (failed > 0)
        ReplaceLost(failed, LogLine(std::string(what) + ": " + std::to_string(failed) + " records could not be written"));
}

// Reads a section through when its file cannot be opened: counted, 0 or 1 as the read went.
int ReadThroughUnopened(ReplaceInput &in, int step, const char *what, const char *file) {
    ReplaceLost(1, LogLine(std::string(what) + ": " + file + " could not be opened; none were restored"));
    SectionSink nothing;
    return ReadSection(in, step, false, nothing) ? 0 : 1;
}

// ---- sectors ------------------------------------------------------------------------------------

constexpr const char *SECTORS = "Sectors";

// Unpacks a record's items into a type's field set (each item within its field, unknown tags
// passed over) and inserts the sector: the write's status, or 1 when the items are damaged.
template <class Fields, int (*Write)(int, const unsigned char *, const Fields *, int)>
int WriteSector(const unsigned char *key, const unsigned char *items, int length) {
    Fields fields{};
    SectorFieldTable table;
    SectorFieldTableOf(fields, table);
    if (Set_Fac_Table_gfac010(FTAB_LONG_TAGS, table, items, length) != 0) return 1;
    return Write(BT_INSERT, key, &fields, g_client.business_type);
}

struct SectorKind {
    int32_t type;
    int (*read)(int operation, unsigned char *key);   // the read the deletion walks with
    int (*write)(const unsigned char *key, const unsigned char *items, int length);
    bool (*taken)(const ChartView &chart);
};

bool CompanyBranches(const ChartView &c) {
    return c.analysis_level >= 2 && g_client.owner_flag != OWNER_KIND_WITHOUT_BRANCHES && c.Is({"ELTD", "EPST"});
}
bool Enterprises(const ChartView &c) { return c.analysis_level >= 2 && c.Is({"ELTF", "EPSF"}); }
bool CharitySectors(const ChartView &c) { return c.Charity(); }
bool GrantCategories(const ChartView &c) {
    return c.Charity() && Is_An_Academy_Client_accp952(g_client.business_recno) != 0;
}

int ReadGrantKey(int operation, unsigned char *key) { return Read_Sector_Grant_accp952(operation, key, nullptr); }

// In the order the client's old sectors are removed.
const SectorKind SECTOR_KINDS[] = {
    {SECTOR_BRANCH, [](int op, unsigned char *key) { return Read_Sector_Branch_accp952(op, key, nullptr); },
     WriteSector<SectorBranchFields, Write_Sector_Branch_accp952_ex>, CompanyBranches},
    {SECTOR_ENTERPRISE, [](int op, unsigned char *key) { return Read_Sector_Enterprise_accp952(op, key, nullptr); },
     WriteSector<SectorEnterpriseFields, Write_Sector_Enterprise_accp952_ex>, Enterprises},
    {SECTOR_FUND, [](int op, unsigned char *key) { return Read_Sector_Fund_accp952(op, key, nullptr); },
     WriteSector<SectorFundFields, Write_Sector_Fund_accp952_ex>, CharitySectors},
    {SECTOR_ACTIVITY, [](int op, unsigned char *key) { return Read_Sector_Activity_accp952(op, key, nullptr); },
     WriteSector<SectorActivityFields, Write_Sector_Activity_accp952_ex>, CharitySectors},
    {SECTOR_GRANT, ReadGrantKey, WriteSector<SectorGrantFields, Write_Sector_Grant_accp952_ex>, CharitySectors},
    {SECTOR_MATERIAL_FUND, ReadGrantKey, WriteSector<SectorMaterialFundFields, Write_Sector_Material_Fund_accp952_ex>,
     CharitySectors},
    {SECTOR_GRANT_CATEGORY, ReadGrantKey,
     WriteSector<SectorGrantCategoryFields, Write_Sector_Grant_Category_accp952_ex>, GrantCategories},
};

const SectorKind *FindSectorKind(int32_t type) {
    for (const SectorKind &kind : SECTOR_KINDS)
        if (kind.type == type) return &kind;
    return nullptr;
}

bool SameSectorOwner(const unsigned char *key, int32_t type, uint8_t owner) {
    return get_i32(key + SECTOR_TYPE) == type && key[SECTOR_OWNER_KIND] == owner &&
           get_i32(key + SECTOR_BUSINESS_RECNO) == g_client.business_recno;
}

// Removes the client's sectors of one type. Every read goes on from the key just read, so a
// sector that cannot be deleted is passed over. Adds the records left in place to *left; the
// number removed.
int64_t RemoveSectors(const SectorKind &kind, uint8_t owner, int64_t *left) {
    unsigned char key[SECTOR_KEY_SIZE] = {};
    put_i32(key + SECTOR_TYPE, kind.type);
    key[SECTOR_OWNER_KIND] = owner;
    put_i32(key + SECTOR_BUSINESS_RECNO, g_client.business_recno);
    int64_t removed = 0;
    int status;
    while ((status = kind.read(BT_GET_GREATER, key)) == BT_OK && SameSectorOwner(key, kind.type, owner)) {
        if (g_client.sector_tracing == 1)
            Trace(1, 0, "SECTOR_TRACE", "Delete sector in Restore_Sectors_zoze035 where Type: %i", kind.type);
        (void)CICOREIsCorrectSectorDelete();
        if (Delete_Sector_accp952_ex(g_client.business_type) == BT_OK)
            ++removed;
        else
            ++*left;
    }
    // A record too long to be read whole is still the client's: it cannot be removed.
    if (status == BT_DATA_BUFFER_TOO_SHORT && SameSectorOwner(key, kind.type, owner)) ++*left;
    else if (status != BT_OK && status != BT_END_OF_FILE && status != BT_DATA_BUFFER_TOO_SHORT) ++*left;
    return removed;
}

class SectorSink : public SectionSink {
public:
    explicit SectorSink(const ChartView &chart) : chart_(chart), owner_(CurrentOwnerByte()) {}

    void Record(int, unsigned char *record, int length) override {
        const SectorKind *kind = FindSectorKind(get_i32(record + SECTOR_TYPE));
        if (!kind) return;   // types 2 and 7 belong to other parts of the suite
        if (!kind->taken(chart_)) {
            ++skipped;
            return;
        }
        unsigned char key[SECTOR_KEY_SIZE] = {};
        put_i32(key + SECTOR_TYPE, kind->type);
        key[SECTOR_OWNER_KIND] = owner_;
        put_i32(key + SECTOR_BUSINESS_RECNO, g_client.business_recno);
        put_i32(key + SECTOR_NUMBER, get_i32(record + SECTOR_NUMBER));
        const int kept = TerminateItems(record, length, SECTOR_ITEMS, true);
        if (kept < 0 || kind->write(key, record + SECTOR_ITEMS, kept - SECTOR_ITEMS) != BT_OK) ++failed;
    }

    int64_t skipped = 0;
    int64_t failed = 0;

private:
    const ChartView &chart_;
    uint8_t owner_;
};

// ---- basis of allocation and support costs --------------------------------------------------------

struct AllocationFile {
    HandleFile &file;
    int step;
    const char *what;
    const char *name;
    int32_t types[2];
};

bool IsTypeOf(const AllocationFile &f, int32_t type) { return type == f.types[0] || type == f.types[1]; }

// Removes the client's records of the file's two types; the number removed, and the records left
// in place added to *left.
int64_t RemoveAllocationRecords(const AllocationFile &f, uint8_t owner, int64_t *left) {
    int64_t removed = 0;
    for (int32_t type : f.types) {
        unsigned char key[ALLOCATION_KEY_SIZE] = {};
        put_i32(key + ALLOCATION_RECORD_TYPE, type);
        key[ALLOCATION_OWNER_KIND] = owner;
        put_i32(key + ALLOCATION_BUSINESS_RECNO, g_client.business_recno);
        // From the key itself first: a record keyed with zeros after the client is the client's.
        int operation = BT_GET_GREATER_OR_EQUAL;
        int status;
        while ((status = ReadHandleFile(f.file, operation, key, AllocationLeadingBytes(3), nullptr, 0)) == BT_OK) {
            operation = BT_GET_GREATER;
            if (DeleteHandleRecord(f.file) == BT_OK)
                ++removed;
            else
                ++*left;
        }
        if (status != BT_KEY_NOT_FOUND && status != BT_END_OF_FILE) ++*left;
    }
    return removed;
}

class AllocationSink : public SectionSink {
public:
    AllocationSink(const AllocationFile &f, bool taken) : f_(f), taken_(taken), owner_(CurrentOwnerByte()) {}

    void Record(int, unsigned char *record, int length) override {
        if (!IsTypeOf(f_, get_i32(record + ALLOCATION_RECORD_TYPE))) return;
        if (!taken_) {
            ++skipped;
            return;
        }
        // The key under the current client, its three further fields as they were; the items
        // follow unchanged up to their end tag.
        record[ALLOCATION_OWNER_KIND] = owner_;
        put_i32(record + ALLOCATION_BUSINESS_RECNO, g_client.business_recno);
        const int kept = TerminateItems(record, length, ALLOCATION_ITEMS, true);
        if (kept < 0 || WriteHandleRecord(f_.file, BT_INSERT, record, uint32_t(kept)) != BT_OK) ++failed;
    }

    int64_t skipped = 0;
    int64_t failed = 0;

private:
    const AllocationFile &f_;
    bool taken_;
    uint8_t owner_;
};

int RestoreAllocationFile(ReplaceInput &in, const AllocationFile &f) {
    if (OpenHandleFile(f.file) != BT_OK) return ReadThroughUnopened(in, f.step, f.what, f.name);
    const ChartView chart;
    int64_t left = 0;
    const int64_t removed = RemoveAllocationRecords(f, CurrentOwnerByte(), &left);
    AllocationSink sink(f, chart.Charity());
    const bool read = ReadSection(in, f.step, false, sink);
    CloseHandleFile(f.file);
    ReportLeftInPlace(f.what, left);
    ReportFailedWrites(f.what, sink.failed);
    ReportNotTaken(f.what, sink.skipped, chart.Charity() ? 0 : removed);
    return read ? 0 : 1;
}

}  // namespace

int TerminateItems(unsigned char *record, int length, int items, bool long_tags) {
    const int tag_size = long_tags ? 4 : 2, header_size = long_tags ? 6 : 3;
    int at = items;
    for (;;) {
        if (at < 0 || at + tag_size > length) return -1;
        if (long_tags) {
            const uint32_t tag = uint32_t(get_i32(record + at));
            if (tag == 0xFFFFFFFFu || tag == 0xFFFFFFFEu) {
                put_i32(record + at, -1);
                return at + tag_size;
            }
        } else if (record[at] == 0xFF && record[at + 1] == 0xFF) {
            return at + tag_size;
        }
        if (at + header_size > length) return -1;
        const int size = long_tags ? int(get_i16(record + at + 4)) : int(record[at + 2]);
        if (size < 0) return -1;
        at += header_size + size;
    }
}

int Restore_Sectors_zoze035(ReplaceInput &in) {
    int status = Open_Sectors_File_accp952_ex(g_client.sector_tracing);
    if (status == BT_FILE_NOT_FOUND && Create_Sectors_File_accp952() == BT_OK)
        status = Open_Sectors_File_accp952_ex(g_client.sector_tracing);
    if (status != BT_OK) return ReadThroughUnopened(in, STEP_SECTORS, SECTORS, SECTORS_FILE_NAME);
    const ChartView chart;
    const uint8_t owner = CurrentOwnerByte();
    int64_t left = 0, removed_for_good = 0;
    for (const SectorKind &kind : SECTOR_KINDS) {
        const int64_t removed = RemoveSectors(kind, owner, &left);
        if (!kind.taken(chart)) removed_for_good += removed;
    }
    SectorSink sink(chart);
    const bool read = ReadSection(in, STEP_SECTORS, false, sink);
    Close_Sectors_File_accp952();
    ReportLeftInPlace(SECTORS, left);
    ReportFailedWrites(SECTORS, sink.failed);
    ReportNotTaken(SECTORS, sink.skipped, removed_for_good);
    return read ? -1 : 1;
}

int Restore_Basis_Of_Allocation(ReplaceInput &in) {
    const AllocationFile f{g_allocation_file, STEP_ALLOCATION_BASIS, "Basis of allocation", "QDAT3014.qxl",
                           {ALLOCATION_RATIO, ALLOCATION_DETAIL}};
    const int result = RestoreAllocationFile(in, f);
    return result == 0 ? -1 : result;
}

int Restore_Support_Costs(ReplaceInput &in) {
    const AllocationFile f{g_support_costs_file, STEP_SUPPORT_COSTS, "Support costs", "QDAT3013.qxl",
                           {SUPPORT_COST_GROUP, SUPPORT_COST_ACCOUNT}};
    return RestoreAllocationFile(in, f);
}
