/*
 * Gives access to the adjustment shares post-family file of one chart and post code. Open, close,
 * create and delete go through the post-family helpers. A read builds a key of four 32-bit fields,
 * compares the requested leading fields, keeps the key it met in g_adjustment_shares_key, and
 * copies a found record into the caller's buffer.
 */
#include "adjustment_shares.h"

#include "catalogue.h"
#include "layout_post.h"
#include "post_family.h"

DataFile g_adjustment_shares_file{"xxxxyyyN.qxl", FileFolder::Post, ADJUST_SHARES_ITEMS, {}, 0, {}, {}};
AdjustmentSharesKey g_adjustment_shares_key;

int OpenAdjustmentShares(const char *chart_code, const char *post_code) {
    return OpenPostFamilyFile(g_adjustment_shares_file, chart_code, post_code, false);
}

int CloseAdjustmentShares(int report) { return ClosePostFamilyFile(g_adjustment_shares_file, report); }

int CreateAdjustmentShares(const char *chart_code, const char *post_code) {
    return CreateDataFile(g_adjustment_shares_file, chart_code, post_code);
}

void DeleteAdjustmentShares(const char *chart_code, const char *post_code) {
    DeletePostFamily(POST_FAMILY_ADJUSTMENT_SHARES, chart_code, post_code);
}

int ReadAdjustmentShares(int operation, const AdjustmentSharesKey &key, int leading, void *buffer, uint32_t capacity) {
    unsigned char wanted[ADJUST_SHARES_KEY_SIZE];
    put_i32(wanted + ADJUST_SHARES_KEY1, key.key1);
    put_i32(wanted + ADJUST_SHARES_KEY2, key.key2);
    put_i32(wanted + ADJUST_SHARES_KEY3, key.key3);
    put_i32(wanted + ADJUST_SHARES_KEY4, key.key4);
    // Each key field is four bytes: leading 2 compares 8 bytes, key1 and key2.
    const int status = ReadMatching(g_adjustment_shares_file, operation, wanted, sizeof wanted, leading * 4);
    if (status == BT_OK || status == BT_KEY_NOT_FOUND) {
        const unsigned char *k = g_adjustment_shares_file.key;
        g_adjustment_shares_key = {get_i32(k + ADJUST_SHARES_KEY1), get_i32(k + ADJUST_SHARES_KEY2),
                                   get_i32(k + ADJUST_SHARES_KEY3), get_i32(k + ADJUST_SHARES_KEY4)};
    }
    // The buffer is filled only on BT_OK; every other status comes back as it is, with the buffer
    // untouched.
    return status == BT_OK ? CopyRecordOut(g_adjustment_shares_file, buffer, capacity) : status;
}

int WriteAdjustmentShares(int operation, const void *record, uint32_t length) {
    return WriteDataFile(g_adjustment_shares_file, operation, record, length);
}

void AdjustmentSharesTitlePath(char *out) { PostFamilyTitlePath(g_adjustment_shares_file, out); }
