// The depreciation policies of a chart "qchfxxxx.qxl" (QCHF + chart code): six 32-bit key fields,
// key 1 led by the business record number; short-tag items from offset 28 (layout_assets.h).
#pragma once

#include "datafile.h"

struct PolicyKey {
    int32_t first = 0;
    int32_t business_recno = 0;
    int32_t group = 0;
    int32_t further1 = 0;
    int32_t further2 = 0;
    int32_t policy = 0;
};

extern DataFile g_policies_file;
extern PolicyKey g_policy_key;   // key fields of the last record read

int OpenPolicies(const char *chart_code);
int ClosePolicies(int report);
int CreatePolicies(const char *chart_code);
// As ReadPostFile (post_file.h) on key 1 (business, first, group, further fields, policy) or key 0
// (first, business, ...), with up to 6 leading key fields of that key compared.
int ReadPolicies(int operation, const PolicyKey &key, int key_number, int leading, void *buffer, uint32_t capacity);
int WritePolicies(int operation, const void *record, uint32_t length);
// Data folder and "qchfxxxx.qxl".
void PoliciesTitlePath(char *out);
// SQL back end: a prefill cache over a business's policies on key 1, "(<f_bus_recno> = <business>)".
int StartPoliciesPrefill(int32_t business_recno);
