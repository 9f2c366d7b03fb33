// The practice-database records of a business "QDAT1203.qxl": key business record number, kind,
// period identifier, sequence; long-tag items from offset 16 (layout_practice.h). The extract
// leaves it open for CloseAllFiles.
#pragma once

#include "datafile.h"

struct ClientDataKey {
    int32_t business_recno = 0;
    int32_t kind = 0;
    int32_t period = 0;
    int32_t sequence = 0;
};

extern DataFile g_client_data_file;
extern ClientDataKey g_client_data_key;   // key fields of the last record read

int OpenClientData();
int CloseClientData(int report);
int CreateClientData();
// As ReadPostFile (post_file.h), with up to 4 leading key fields compared.
int ReadClientData(int operation, const ClientDataKey &key, int leading, void *buffer, uint32_t capacity);
int WriteClientData(int operation, const void *record, uint32_t length);
// Data folder and "QDAT1203.qxl".
void ClientDataTitlePath(char *out);
