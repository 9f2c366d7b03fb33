// The posting entry adjustments file "xxxxyyyM" of a business on a chart: record type, second and
// third word as key, items from offset 36 (layout_post.h).
#pragma once

#include "datafile.h"

struct AdjustmentKey {
    int32_t record_type = 0;
    int32_t key2 = 0;
    int32_t key3 = 0;
};

extern DataFile g_adjustments_file;
extern AdjustmentKey g_adjustment_key;   // key fields of the last record read

// Open releases the module's post-file locks first (post_locks.h).
int OpenAdjustments(const char *chart_code, const char *post_code);
int CloseAdjustments(int report);
int CreateAdjustments(const char *chart_code, const char *post_code);
void DeleteAdjustments(const char *chart_code, const char *post_code);
// As ReadPostFile (post_file.h), with up to 3 leading key fields compared.
int ReadAdjustments(int operation, const AdjustmentKey &key, int leading, void *buffer, uint32_t capacity);
int WriteAdjustments(int operation, const void *record, uint32_t length);
void AdjustmentsTitlePath(char *out);
