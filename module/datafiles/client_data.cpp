/*
 * Wraps the practice-database record file in open, close, create, read and write calls. Each call
 * goes through the shared DataFile routines on one global file object, and reads keep the key of
 * the record reached in g_client_data_key.
 */
#include "client_data.h"

#include "catalogue.h"
#include "layout_practice.h"

DataFile g_client_data_file{"QDAT1203.qxl", FileFolder::Data, CLIENT_DATA_ITEMS, {}, 0, {}, {}};
ClientDataKey g_client_data_key;

int OpenClientData() { return OpenDataFile(g_client_data_file); }

int CloseClientData(int report) { return CloseDataFile(g_client_data_file, report); }

int CreateClientData() { return CreateDataFile(g_client_data_file); }

int ReadClientData(int operation, const ClientDataKey &key, int leading, void *buffer, uint32_t capacity) {
    unsigned char wanted[CLIENT_DATA_KEY_SIZE];
    // The key is four 4-byte fields in order, which is why `leading * 4` turns a field count into
    // bytes: leading 2 compares business and kind, 8 bytes.
    put_i32(wanted + CLIENT_DATA_RECNO, key.business_recno);
    put_i32(wanted + CLIENT_DATA_KIND, key.kind);
    put_i32(wanted + CLIENT_DATA_PERIOD, key.period);
    put_i32(wanted + CLIENT_DATA_SEQUENCE, key.sequence);
    const int status = ReadMatching(g_client_data_file, operation, wanted, sizeof wanted, leading * 4);
    // A BT_KEY_NOT_FOUND status still refreshes g_client_data_key from file.key, so the caller
    // sees where the read landed; only BT_OK copies the record out.
    if (status == BT_OK || status == BT_KEY_NOT_FOUND) {
        const unsigned char *k = g_client_data_file.key;
        g_client_data_key = {get_i32(k + CLIENT_DATA_RECNO), get_i32(k + CLIENT_DATA_KIND),
                             get_i32(k + CLIENT_DATA_PERIOD), get_i32(k + CLIENT_DATA_SEQUENCE)};
    }
    return status == BT_OK ? CopyRecordOut(g_client_data_file, buffer, capacity) : status;
}

int WriteClientData(int operation, const void *record, uint32_t length) {
    return WriteDataFile(g_client_data_file, operation, record, length);
}

void ClientDataTitlePath(char *out) { DataFileTitlePath(g_client_data_file, out); }
