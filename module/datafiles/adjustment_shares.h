// The partner shares of the adjustments "xxxxyyyN.qxl" of a business on a chart: four 32-bit key
// fields, long-tag items from offset 16 (layout_post.h).
#pragma once

#include "datafile.h"

struct AdjustmentSharesKey {
    int32_t key1 = 0;
    int32_t key2 = 0;
    int32_t key3 = 0;
    int32_t key4 = 0;
};

extern DataFile g_adjustment_shares_file;
extern AdjustmentSharesKey g_adjustment_shares_key;   // key fields of the last record read

int OpenAdjustmentShares(const char *chart_code, const char *post_code);
int CloseAdjustmentShares(int report);
int CreateAdjustmentShares(const char *chart_code, const char *post_code);
void DeleteAdjustmentShares(const char *chart_code, const char *post_code);
// As ReadPostFile (post_file.h), with up to 4 leading key fields compared.
int ReadAdjustmentShares(int operation, const AdjustmentSharesKey &key, int leading, void *buffer, uint32_t capacity);
int WriteAdjustmentShares(int operation, const void *record, uint32_t length);
void AdjustmentSharesTitlePath(char *out);
