/*
 * Gives access to the support costs through a HandleFile, with a six-field key packed into bytes
 * and back. ReadSupportCosts packs the key, and the handle read compares only the bytes of the
 * leading fields asked for. After the read, the key buffer is unpacked into g_support_cost_key.
 * Writes take their items from a field table. Delete acts on the record last read, so a read must
 * come first.
 */
#include "support_costs.h"

#include "catalogue.h"

HandleFile g_support_costs_file{"QDAT3013.qxl", "accp960", ALLOCATION_KEY_SIZE, ALLOCATION_MAX_RECORD, nullptr};
AllocationKey g_support_cost_key;

namespace {

// These are the cumulative byte ends of the key fields: type 4, the one-byte owner kind 5,
// business 9, field1 13, field2 17, then the whole key. For example, 3 fields compare 9 bytes.
constexpr int LEADING_BYTES[] = {0, 4, 5, 9, 13, 17, ALLOCATION_KEY_SIZE};

}  // namespace

// The owner kind takes a single byte, and every other field takes four, at the ALLOCATION_*
// offsets.
void PackAllocationKey(const AllocationKey &key, unsigned char *out) {
    put_i32(out + ALLOCATION_RECORD_TYPE, key.record_type);
    out[ALLOCATION_OWNER_KIND] = key.owner_kind;
    put_i32(out + ALLOCATION_BUSINESS_RECNO, key.business_recno);
    put_i32(out + ALLOCATION_FIELD1, key.field1);
    put_i32(out + ALLOCATION_FIELD2, key.field2);
    put_i32(out + ALLOCATION_FIELD3, key.field3);
}

AllocationKey UnpackAllocationKey(const unsigned char *in) {
    return {get_i32(in + ALLOCATION_RECORD_TYPE), in[ALLOCATION_OWNER_KIND], get_i32(in + ALLOCATION_BUSINESS_RECNO),
            get_i32(in + ALLOCATION_FIELD1),      get_i32(in + ALLOCATION_FIELD2), get_i32(in + ALLOCATION_FIELD3)};
}

// Counts below 0 read as 0, and counts above 6 read as 6.
int AllocationLeadingBytes(int fields) { return LEADING_BYTES[fields < 0 ? 0 : fields > 6 ? 6 : fields]; }

int OpenSupportCosts() { return OpenHandleFile(g_support_costs_file); }

void CloseSupportCosts() { CloseHandleFile(g_support_costs_file); }

int ReadSupportCosts(int operation, const AllocationKey &key, int leading, void *buffer, uint32_t capacity) {
    unsigned char k[ALLOCATION_KEY_SIZE];
    PackAllocationKey(key, k);
    const int status = ReadHandleFile(g_support_costs_file, operation, k, AllocationLeadingBytes(leading), buffer, capacity);
    // On any other status g_support_cost_key keeps the key of the earlier read.
    if (status == BT_OK || status == BT_KEY_NOT_FOUND) g_support_cost_key = UnpackAllocationKey(k);
    return status;
}

int WriteSupportCost(int operation, const AllocationKey &key, const FIELD_TABLE *table) {
    unsigned char k[ALLOCATION_KEY_SIZE];
    PackAllocationKey(key, k);
    return WriteHandleFile(g_support_costs_file, operation, k, table);
}

int DeleteSupportCost() { return DeleteHandleRecord(g_support_costs_file); }

void SupportCostsTitlePath(char *out) { HandleFileTitlePath(g_support_costs_file, out); }
