/*
 * Keeps the partner shares file of a chart and post code, and the key of its last read in
 * g_shares_key. Opening and closing go through the post family calls. A read packs the three key
 * fields at their layout offsets and lets ReadMatching compare the leading ones. Deletion removes
 * this file's member of the post family.
 */
#include "partner_shares.h"

#include "catalogue.h"
#include "layout_post.h"
#include "post_family.h"

DataFile g_shares_file{"xxxxyyyQ.qxl", FileFolder::Post, SHARES_ITEMS, {}, 0, {}, {}};
SharesKey g_shares_key;

int OpenPartnerShares(const char *chart_code, const char *post_code) {
    return OpenPostFamilyFile(g_shares_file, chart_code, post_code, false);
}

int ClosePartnerShares(int report) { return ClosePostFamilyFile(g_shares_file, report); }

int CreatePartnerShares(const char *chart_code, const char *post_code) {
    return CreateDataFile(g_shares_file, chart_code, post_code);
}

void DeletePartnerShares(const char *chart_code, const char *post_code) {
    DeletePostFamily(POST_FAMILY_SHARES, chart_code, post_code);
}

int ReadPartnerShares(int operation, const SharesKey &key, int leading, void *buffer, uint32_t capacity) {
    unsigned char wanted[SHARES_KEY_SIZE];
    put_i32(wanted + SHARES_KEY1, key.key1);
    put_i32(wanted + SHARES_KEY2, key.key2);
    put_i32(wanted + SHARES_KEY3, key.key3);
    // leading counts 4-byte fields: 3 compares the whole key and 0 compares none.
    const int status = ReadMatching(g_shares_file, operation, wanted, sizeof wanted, leading * 4);
    // g_shares_key is refreshed on a find or a key-not-found. Other statuses keep the previous
    // key.
    if (status == BT_OK || status == BT_KEY_NOT_FOUND) {
        const unsigned char *k = g_shares_file.key;
        g_shares_key = {get_i32(k + SHARES_KEY1), get_i32(k + SHARES_KEY2), get_i32(k + SHARES_KEY3)};
    }
    return status == BT_OK ? CopyRecordOut(g_shares_file, buffer, capacity) : status;
}

int WritePartnerShares(int operation, const void *record, uint32_t length) {
    return WriteDataFile(g_shares_file, operation, record, length);
}

void PartnerSharesTitlePath(char *out) { PostFamilyTitlePath(g_shares_file, out); }
