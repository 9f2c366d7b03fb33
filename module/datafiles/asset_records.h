// The asset records per account period and chart "qdat3101.qxl": chart code, period identifier,
// group (or account) and asset number; key 1 leads with the period. Short-tag items from offset 17
// (layout_assets.h).
#pragma once

#include "datafile.h"

struct AssetKey {
    int32_t period = 0;
    char chart[5] = {};        // 4 characters and NUL
    int32_t group = 0;
    int32_t asset = 0;
};

extern DataFile g_assets_file;
extern AssetKey g_asset_key;   // key fields of the last record read

int OpenAssets();
int CloseAssets(int report);
int CreateAssets();
// As ReadPostFile (post_file.h) on key 0 (chart, period, group, asset) or key 1 (period, chart,
// group, asset), with up to 4 leading key fields of that key compared.
int ReadAssets(int operation, const AssetKey &key, int key_number, int leading, void *buffer, uint32_t capacity);
int WriteAssets(int operation, const void *record, uint32_t length);
// Data folder and "qdat3101.qxl".
void AssetsTitlePath(char *out);
