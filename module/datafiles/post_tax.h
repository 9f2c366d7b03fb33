// The business tax data of a post file "xxxxyyyb.qxl" (the name is made upper case: "...B.QXL"):
// key 16-bit, 32-bit, 16-bit, 32-bit, 32-bit; short-tag items from offset 16 (layout_post.h).
#pragma once

#include "datafile.h"

struct PostTaxKey {
    int16_t record_type = 0;
    int32_t key2 = 0;
    int16_t key3 = 0;
    int32_t key4 = 0;
    int32_t key5 = 0;
};

extern DataFile g_post_tax_file;
extern PostTaxKey g_post_tax_key;   // key fields of the last record read

int OpenPostTax(const char *chart_code, const char *post_code);
int ClosePostTax(int report);
int CreatePostTax(const char *chart_code, const char *post_code);
void DeletePostTax(const char *chart_code, const char *post_code);
// As ReadPostFile (post_file.h), with up to 5 leading key fields compared.
int ReadPostTax(int operation, const PostTaxKey &key, int leading, void *buffer, uint32_t capacity);
int WritePostTax(int operation, const void *record, uint32_t length);
void PostTaxTitlePath(char *out);
