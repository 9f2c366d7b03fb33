// The basis of allocation "QDAT3014.qxl" (charity and academy charts): record types 2 (ratios)
// and 7 (details), the key and record form of the support costs (support_costs.h).
#pragma once

#include "support_costs.h"

extern HandleFile g_allocation_file;
extern AllocationKey g_allocation_key;   // key fields of the last record read

int OpenAllocationBasis();
void CloseAllocationBasis();
int ReadAllocationBasis(int operation, const AllocationKey &key, int leading, void *buffer, uint32_t capacity);
int WriteAllocationBasis(int operation, const AllocationKey &key, const FIELD_TABLE *table);
int DeleteAllocationBasis();
void AllocationBasisTitlePath(char *out);
