/*
 * Wraps the allocation basis handle file "QDAT3014.qxl". Reads and writes pack an AllocationKey
 * into bytes and hand them to the handle-file helpers. A read that finds or meets a record unpacks
 * those key bytes, after the call, into g_allocation_key.
 */
#include "allocation_basis.h"

HandleFile g_allocation_file{"QDAT3014.qxl", "accp961", ALLOCATION_KEY_SIZE, ALLOCATION_MAX_RECORD, nullptr};
AllocationKey g_allocation_key;

int OpenAllocationBasis() { return OpenHandleFile(g_allocation_file); }

void CloseAllocationBasis() { CloseHandleFile(g_allocation_file); }

int ReadAllocationBasis(int operation, const AllocationKey &key, int leading, void *buffer, uint32_t capacity) {
    unsigned char k[ALLOCATION_KEY_SIZE];
    PackAllocationKey(key, k);
    // AllocationLeadingBytes turns the count of leading key fields into the number of key bytes
    // compared.
    const int status = ReadHandleFile(g_allocation_file, operation, k, AllocationLeadingBytes(leading), buffer, capacity);
    if (status == BT_OK || status == BT_KEY_NOT_FOUND) g_allocation_key = UnpackAllocationKey(k);
    return status;
}

int WriteAllocationBasis(int operation, const AllocationKey &key, const FIELD_TABLE *table) {
    unsigned char k[ALLOCATION_KEY_SIZE];
    PackAllocationKey(key, k);
    return WriteHandleFile(g_allocation_file, operation, k, table);
}

int DeleteAllocationBasis() { return DeleteHandleRecord(g_allocation_file); }

void AllocationBasisTitlePath(char *out) { HandleFileTitlePath(g_allocation_file, out); }
