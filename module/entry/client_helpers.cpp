// Loading the current client: the client and business files, and closing every file at the end.
#include "catalogue.h"
#include "chart_finder.h"
#include "client_files.h"
#include "close_files.h"
#include "crt.h"
#include "entry.h"
#include "verify.h"

#include <cstdlib>
#include <cstring>

namespace {

// These are the defaults used when the client record cannot be read: no business, limited company,
// empty name, no flags.
void default_business_details() {
    g_client.business_recno = 0;
    g_client.business_type = BUSINESS_LIMITED_COMPANY;
    std::memset(g_client.business_name, 0, sizeof g_client.business_name);
    g_client.client_flags = 0;
}

}  // namespace

// Each call adds one open to each file's count, so it pairs with CloseClientFiles.
void OpenClientFiles() {
    OpenCountedFile(g_client_file);
    OpenCountedFile(g_business_file);
}

int ReadClientRecord(int operation) {
    // The id is converted within g_client.client_id itself, so it keeps the converted form after
    // the call.
    wp_ANSItoDOS(g_client.client_id);
    // The key is the whole CLIENT_ID_SIZE buffer, terminator included.
    int status = ReadDataFile(g_client_file, operation, g_client.client_id, CLIENT_ID_SIZE);
    if (status != BT_OK) {
        default_business_details();
        return status;
    }
    const unsigned char *client = g_client_file.record;
    g_client.business_recno = get_i32(client + CLIENT_BUSINESS_RECNO);
    g_client.client_flags = uint32_t(get_i32(client + CLIENT_FLAGS));
    // The business file is keyed by the 32-bit business record number and read with the same
    // operation.
    unsigned char key[4];
    put_i32(key, g_client.business_recno);
    status = ReadDataFile(g_business_file, operation, key, sizeof key);
    // Only the type and name are reset here. The business record number and flags taken from the
    // client record stay.
    if (status != BT_OK) {
        g_client.business_type = BUSINESS_LIMITED_COMPANY;
        std::memset(g_client.business_name, 0, sizeof g_client.business_name);
        return status;
    }
    const unsigned char *business = g_business_file.record;
    g_client.business_type = get_i16(business + BUSINESS_TYPE);
    // 40 bytes are copied and then terminated, since the stored name may fill its whole field.
    std::memcpy(g_client.business_name, business + BUSINESS_NAME, BUSINESS_NAME_SIZE - 1);
    g_client.business_name[BUSINESS_NAME_SIZE - 1] = 0;
    return BT_OK;
}

void CloseClientFiles() {
    CloseCountedFile(g_client_file, 0);
    CloseCountedFile(g_business_file, 0);
}

// The normal closes drop one count each. The second client close with -1 then closes that file
// whatever count remains, before the record files and the master file are closed.
void CloseAllFiles() {
    CloseCountedFile(g_chart_file, 0);
    CloseCountedFile(g_client_file, 0);
    CloseCountedFile(g_business_file, 0);
    CloseCountedFile(g_chart_link_file, 0);
    CloseCountedFile(g_client_file, -1);
    CloseRecordFiles();
    Close_File_mast010(0);
}

int QXABAKFindClientCharts(char *chart_code, int32_t business_recno) {
    // The result is -2 when the configuration read does not return 1. Otherwise it is
    // FindClientCharts's own result.
    if (config_read_conf010(&g_config) != 1) return -2;
    return FindClientCharts(chart_code, business_recno);
}

const char *QXABAKBusinessTypeName(int business_type) { return BusinessTypeName(business_type); }

// The file is verified with an empty replace target. The report is allocated with strdup and must
// be released with QXABAKFreeReport. The return is 0 when accepted and 1 when not.
int QXABAKInspectExtractFile(const char *path, int json, char **report) {
    VerifyResult result;
    const bool accepted = VerifyExtractFile(path, ReplaceTarget{}, &result);
    if (report) *report = strdup(ExtractFileReport(path, result, json != 0).c_str());
    return accepted ? 0 : 1;
}

// This matches the strdup allocation made by QXABAKInspectExtractFile.
void QXABAKFreeReport(char *report) { std::free(report); }
