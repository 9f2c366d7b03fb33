// The specific descriptions and aliases of a chart "qchsxxxx.qxl" (QCHS + chart code): key record
// type, business record number, 8-byte key value; long-tag items from offset 16 (catalogue.h).
#pragma once

#include "datafile.h"

struct DescriptionKey {
    uint32_t record_type = 0;
    int32_t business_recno = 0;
    unsigned char value[8] = {};   // account code, group number, alias code or 0, by record type
};

extern DataFile g_descriptions_file;
extern DescriptionKey g_description_key;   // key fields of the last record read

int OpenDescriptions(const char *chart_code);
int CloseDescriptions(int report);
int CreateDescriptions(const char *chart_code);
// As ReadPostFile (post_file.h), with up to 3 leading key fields compared.
int ReadDescriptions(int operation, const DescriptionKey &key, int leading, void *buffer, uint32_t capacity);
int WriteDescriptions(int operation, const void *record, uint32_t length);
// Data folder and "qchsxxxx.qxl".
void DescriptionsTitlePath(char *out);
// SQL back end: a prefill cache over a business's records, "(<f_bus_recno> = <business>)".
int StartDescriptionsPrefill(int32_t business_recno);
