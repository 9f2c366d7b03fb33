/*
 * Gives access to the posting adjustments post-family file of one chart and post code through the
 * post-family helpers. A read packs a record type and two more 32-bit words as the key, compares
 * the requested leading fields, keeps the key it met in g_adjustment_key, and copies only a found
 * record into the caller's buffer.
 */
#include "adjustments.h"

#include "catalogue.h"
#include "layout_post.h"
#include "post_family.h"

DataFile g_adjustments_file{"xxxxyyyM", FileFolder::Post, ADJUST_ITEMS, {}, 0, {}, {}};
AdjustmentKey g_adjustment_key;

int OpenAdjustments(const char *chart_code, const char *post_code) {
    return OpenPostFamilyFile(g_adjustments_file, chart_code, post_code, true);
}

int CloseAdjustments(int report) { return ClosePostFamilyFile(g_adjustments_file, report); }

int CreateAdjustments(const char *chart_code, const char *post_code) {
    return CreateDataFile(g_adjustments_file, chart_code, post_code);
}

void DeleteAdjustments(const char *chart_code, const char *post_code) {
    DeletePostFamily(POST_FAMILY_ADJUSTMENTS, chart_code, post_code);
}

int ReadAdjustments(int operation, const AdjustmentKey &key, int leading, void *buffer, uint32_t capacity) {
    unsigned char wanted[ADJUST_KEY_SIZE];
    put_i32(wanted + ADJUST_RECORD_TYPE, key.record_type);
    put_i32(wanted + ADJUST_KEY2, key.key2);
    put_i32(wanted + ADJUST_KEY3, key.key3);
    // Four bytes a field: leading 1 compares the record type alone, and 3 compares the whole
    // 12-byte key.
    const int status = ReadMatching(g_adjustments_file, operation, wanted, sizeof wanted, leading * 4);
    if (status == BT_OK || status == BT_KEY_NOT_FOUND) {
        const unsigned char *k = g_adjustments_file.key;
        g_adjustment_key = {get_i32(k + ADJUST_RECORD_TYPE), get_i32(k + ADJUST_KEY2), get_i32(k + ADJUST_KEY3)};
    }
    // Any status other than BT_OK is returned as it is, with nothing copied.
    return status == BT_OK ? CopyRecordOut(g_adjustments_file, buffer, capacity) : status;
}

int WriteAdjustments(int operation, const void *record, uint32_t length) {
    return WriteDataFile(g_adjustments_file, operation, record, length);
}

void AdjustmentsTitlePath(char *out) { PostFamilyTitlePath(g_adjustments_file, out); }
