/*
 * Gives keyed access to a chart's descriptions file, whose name is formed from the chart code
 * passed to open and create. ReadDescriptions packs a DescriptionKey into key bytes and lets
 * ReadMatching compare only the bytes of the leading fields asked for. It then mirrors the
 * positioned key into g_description_key and copies the record out on success. Writes pass straight
 * to the record manager.
 */
#include "specific_descriptions.h"

#include "catalogue.h"

#include <cstring>

DataFile g_descriptions_file{"qchsxxxx.qxl", FileFolder::Data, DESCRIPTION_ITEMS, {}, 0, {}, {}};
DescriptionKey g_description_key;

namespace {

// These are the byte widths covered by the first 0 to 3 key fields: the type ends at 4, the
// business at 8, and three fields cover the whole key.
constexpr int LEADING_BYTES[] = {0, 4, 8, DESCRIPTION_KEY_SIZE};

}  // namespace

int OpenDescriptions(const char *chart_code) { return OpenDataFile(g_descriptions_file, chart_code); }

int CloseDescriptions(int report) { return CloseDataFile(g_descriptions_file, report); }

int CreateDescriptions(const char *chart_code) { return CreateDataFile(g_descriptions_file, chart_code); }

int ReadDescriptions(int operation, const DescriptionKey &key, int leading, void *buffer, uint32_t capacity) {
    unsigned char wanted[DESCRIPTION_KEY_SIZE];
    put_i32(wanted + DESCRIPTION_TYPE, int32_t(key.record_type));
    put_i32(wanted + DESCRIPTION_RECNO, key.business_recno);
    std::memcpy(wanted + DESCRIPTION_KEY_VALUE, key.value, sizeof key.value);
    // Out-of-range counts are clamped. For example, leading 2 compares 8 bytes (type and
    // business), and leading 7 compares the whole key.
    const int compared = LEADING_BYTES[leading < 0 ? 0 : leading > 3 ? 3 : leading];
    const int status = ReadMatching(g_descriptions_file, operation, wanted, sizeof wanted, compared);
    // The key is refreshed on not-found as well as on success, from the file's key buffer. On any
    // other status it keeps the previous value.
    if (status == BT_OK || status == BT_KEY_NOT_FOUND) {
        const unsigned char *k = g_descriptions_file.key;
        g_description_key.record_type = uint32_t(get_i32(k + DESCRIPTION_TYPE));
        g_description_key.business_recno = get_i32(k + DESCRIPTION_RECNO);
        std::memcpy(g_description_key.value, k + DESCRIPTION_KEY_VALUE, sizeof g_description_key.value);
    }
    return status == BT_OK ? CopyRecordOut(g_descriptions_file, buffer, capacity) : status;
}

int WriteDescriptions(int operation, const void *record, uint32_t length) {
    return WriteDataFile(g_descriptions_file, operation, record, length);
}

void DescriptionsTitlePath(char *out) { DataFileTitlePath(g_descriptions_file, out); }

int StartDescriptionsPrefill(int32_t business_recno) {
    return StartPrefillEquals(g_descriptions_file, "f_bus_recno", business_recno, 0);
}
