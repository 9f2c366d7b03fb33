// The support costs "QDAT3013.qxl" (charity and academy charts): record types 1 (group details)
// and 2 (account details), 21-byte key, items from offset 21 (layout_allocation.h).
#pragma once

#include "handle_file.h"
#include "layout_allocation.h"

// Key of the support-cost and basis-of-allocation files.
struct AllocationKey {
    int32_t record_type = 0;
    uint8_t owner_kind = 0;
    int32_t business_recno = 0;
    int32_t field1 = 0;
    int32_t field2 = 0;
    int32_t field3 = 0;
};
void PackAllocationKey(const AllocationKey &key, unsigned char *out);
AllocationKey UnpackAllocationKey(const unsigned char *in);
// Bytes of the key taken by its first n fields (0 to 6).
int AllocationLeadingBytes(int fields);

extern HandleFile g_support_costs_file;
extern AllocationKey g_support_cost_key;   // key fields of the last record read

int OpenSupportCosts();
void CloseSupportCosts();
// Reads with an operation from a key; copies at most `capacity` bytes of the record. Up to 6
// leading key fields compared (3: record type, owner kind and business).
int ReadSupportCosts(int operation, const AllocationKey &key, int leading, void *buffer, uint32_t capacity);
// Insert or update of a key and the items of a field table; delete of the record last read.
int WriteSupportCost(int operation, const AllocationKey &key, const FIELD_TABLE *table);
int DeleteSupportCost();
void SupportCostsTitlePath(char *out);
