/*
 * Reads and writes the business tax file of a post-file code through a single DataFile. Its five
 * key fields of mixed widths are packed into a key buffer, and as many leading bytes as the
 * requested fields cover are compared. The key reached goes to g_post_tax_key.
 */
#include "post_tax.h"

#include "catalogue.h"
#include "layout_post.h"
#include "post_family.h"

DataFile g_post_tax_file{"xxxxyyyb.qxl", FileFolder::Post, POST_TAX_ITEMS, {}, 0, {}, {}};
PostTaxKey g_post_tax_key;

namespace {

// Bytes of the key buffer taken by the first n key fields.
constexpr int LEADING_BYTES[] = {0, 2, 6, 8, 12, 16};

}  // namespace

int OpenPostTax(const char *chart_code, const char *post_code) {
    // Opens without releasing the post-file lock list.
    return OpenPostFamilyFile(g_post_tax_file, chart_code, post_code, false);
}

int ClosePostTax(int report) { return ClosePostFamilyFile(g_post_tax_file, report); }

int CreatePostTax(const char *chart_code, const char *post_code) {
    return CreateDataFile(g_post_tax_file, chart_code, post_code);
}

void DeletePostTax(const char *chart_code, const char *post_code) {
    DeletePostFamily(POST_FAMILY_TAX, chart_code, post_code);
}

int ReadPostTax(int operation, const PostTaxKey &key, int leading, void *buffer, uint32_t capacity) {
    unsigned char wanted[POST_TAX_KEY_SIZE];
    put_i16(wanted + POST_TAX_RECORD_TYPE, key.record_type);
    put_i32(wanted + POST_TAX_KEY2, key.key2);
    put_i16(wanted + POST_TAX_KEY3, key.key3);
    put_i32(wanted + POST_TAX_KEY4, key.key4);
    put_i32(wanted + POST_TAX_KEY5, key.key5);
    // Fields are 2, 4, 2, 4 and 4 bytes, so leading 3 compares 8 bytes (record type, key2, key3);
    // a negative count compares nothing and one above 5 compares the whole 16 bytes.
    const int compared = LEADING_BYTES[leading < 0 ? 0 : leading > 5 ? 5 : leading];
    const int status = ReadMatching(g_post_tax_file, operation, wanted, sizeof wanted, compared);
    // Also on key-not-found, naming the record the read stopped at.
    if (status == BT_OK || status == BT_KEY_NOT_FOUND) {
        const unsigned char *k = g_post_tax_file.key;
        g_post_tax_key = {get_i16(k + POST_TAX_RECORD_TYPE), get_i32(k + POST_TAX_KEY2), get_i16(k + POST_TAX_KEY3),
                          get_i32(k + POST_TAX_KEY4), get_i32(k + POST_TAX_KEY5)};
    }
    return status == BT_OK ? CopyRecordOut(g_post_tax_file, buffer, capacity) : status;
}

int WritePostTax(int operation, const void *record, uint32_t length) {
    return WriteDataFile(g_post_tax_file, operation, record, length);
}

void PostTaxTitlePath(char *out) { PostFamilyTitlePath(g_post_tax_file, out); }
