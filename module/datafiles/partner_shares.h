// The partner shares file "xxxxyyyQ.qxl" of a business on a chart: three 32-bit key fields,
// long-tag items from offset 12 (layout_post.h).
#pragma once

#include "datafile.h"

struct SharesKey {
    int32_t key1 = 0;
    int32_t key2 = 0;
    int32_t key3 = 0;
};

extern DataFile g_shares_file;
extern SharesKey g_shares_key;   // key fields of the last record read

int OpenPartnerShares(const char *chart_code, const char *post_code);
int ClosePartnerShares(int report);
int CreatePartnerShares(const char *chart_code, const char *post_code);
void DeletePartnerShares(const char *chart_code, const char *post_code);
// As ReadPostFile (post_file.h), with up to 3 leading key fields compared.
int ReadPartnerShares(int operation, const SharesKey &key, int leading, void *buffer, uint32_t capacity);
int WritePartnerShares(int operation, const void *record, uint32_t length);
void PartnerSharesTitlePath(char *out);
