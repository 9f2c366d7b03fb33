/*
 * Reads and writes asset records of "qdat3101.qxl" on two key orders. Key 0 puts the 5-byte chart
 * code before the period, and key 1 the period before the chart; both end with group at byte 9 and
 * asset at byte 13. pack and unpack handle either order, and ReadAssets picks that order's table
 * of compared bytes.
 */
#include "asset_records.h"

#include "catalogue.h"
#include "layout_assets.h"

#include <cstring>

DataFile g_assets_file{"qdat3101.qxl", FileFolder::Data, ASSET_ITEMS, {}, 0, {}, {}};
AssetKey g_asset_key;

namespace {

// Four code characters and a zero byte.
constexpr int CHART_SIZE = 5;
// Bytes compared for 0 to 4 leading fields. Key 0 compares the chart (5), the period (to 9), the
// group (to 13), then the whole key; key 1 starts with the period (4).
constexpr int KEY0_LEADING[] = {0, 5, 9, 13, ASSET_KEY_SIZE};
constexpr int KEY1_LEADING[] = {0, 4, 9, 13, ASSET_KEY_SIZE};

void pack(const AssetKey &key, int key_number, unsigned char *out) {
    unsigned char *period = key_number == 1 ? out : out + CHART_SIZE;
    unsigned char *chart = key_number == 1 ? out + 4 : out;
    put_i32(period, key.period);
    std::memset(chart, 0, CHART_SIZE);
    // At most four characters are copied, so the fifth byte stays zero; a shorter code is padded
    // with zeros.
    std::memcpy(chart, key.chart, strnlen(key.chart, CHART_SIZE - 1));
    put_i32(out + 9, key.group);
    put_i32(out + 13, key.asset);
}

AssetKey unpack(const unsigned char *in, int key_number) {
    const unsigned char *period = key_number == 1 ? in : in + CHART_SIZE;
    const unsigned char *chart = key_number == 1 ? in + 4 : in;
    AssetKey key;
    key.period = get_i32(period);
    std::memcpy(key.chart, chart, CHART_SIZE - 1);
    key.group = get_i32(in + 9);
    key.asset = get_i32(in + 13);
    return key;
}

}  // namespace

int OpenAssets() { return OpenDataFile(g_assets_file); }

int CloseAssets(int report) { return CloseDataFile(g_assets_file, report); }

int CreateAssets() { return CreateDataFile(g_assets_file); }

int ReadAssets(int operation, const AssetKey &key, int key_number, int leading, void *buffer, uint32_t capacity) {
    unsigned char wanted[ASSET_KEY_SIZE];
    pack(key, key_number, wanted);
    // Clamped to 0..4. For example, 2 on key 1 compares 9 bytes, the period and the chart.
    const int clamped = leading < 0 ? 0 : leading > 4 ? 4 : leading;
    const int compared = key_number == 1 ? KEY1_LEADING[clamped] : KEY0_LEADING[clamped];
    const int status = ReadMatching(g_assets_file, operation, wanted, sizeof wanted, compared, key_number);
    // The key met is read back in the order of the key used, so g_asset_key is right for either
    // key.
    if (status == BT_OK || status == BT_KEY_NOT_FOUND) g_asset_key = unpack(g_assets_file.key, key_number);
    return status == BT_OK ? CopyRecordOut(g_assets_file, buffer, capacity) : status;
}

int WriteAssets(int operation, const void *record, uint32_t length) {
    return WriteDataFile(g_assets_file, operation, record, length);
}

void AssetsTitlePath(char *out) { DataFileTitlePath(g_assets_file, out); }
