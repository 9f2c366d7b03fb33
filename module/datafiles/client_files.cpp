/*
 * Gives access to the client, business, chart and chart-link files. OpenChartFile uses the shared
 * chart file object and hands the chart version from its control record to the client context.
 * Base code and analysis level are read through static file objects of their own, so an open
 * shared chart file keeps its position. Chart-link lookups open, read and close on every call.
 * RebuildEnhancedChart deletes an enhanced chart's files, copies every base-chart record into a
 * new file, then writes the version and base code into the copy's control record.
 */
#include "client_files.h"

#include "catalogue.h"
#include "client_context.h"

#include <algorithm>
#include <cstring>

DataFile g_client_file{"QDAT1005.QXL", FileFolder::Data, CLIENT_RECORD_SIZE, {}, 0, {}, {}};
DataFile g_business_file{"qdat1201.qxl", FileFolder::Data, BUSINESS_RECORD_SIZE, {}, 0, {}, {}};
DataFile g_chart_file{"qchaxxxx.qxl", FileFolder::Data, CHART_RECORD_SIZE, {}, 0, {}, {}};
DataFile g_chart_link_file{"qchpxxxx.qxl", FileFolder::Data, CHART_LINK_RECORD_SIZE, {}, 0, {}, {}};

int ReadChartControl() {
    const unsigned char key[CHART_KEY_SIZE] = {};   // record type 0, code 0
    return ReadDataFile(g_chart_file, BT_GET_EQUAL, key, sizeof key);
}

int OpenChartFile(const char *chart_code) {
    if (!chart_code || !*chart_code) return BT_FILE_NOT_FOUND;
    const int status = OpenDataFile(g_chart_file, chart_code);
    if (status != BT_OK) return status;
    // Set to 1 rather than incremented, so a single CloseChartFile, a counted close, brings it to
    // 0 and closes the file.
    g_chart_file.open_count = 1;
    // A control record that cannot be read leaves the version 0, yet the file stays open and BT_OK
    // is returned.
    g_client.chart_version = ReadChartControl() == BT_OK ? get_i16(g_chart_file.record + CHART_VERSION) : 0;
    return BT_OK;
}

void CloseChartFile() { CloseCountedFile(g_chart_file, 0); }

int ReadChartBaseCode(const char *chart_code, char *base_code) {
    static DataFile chart{"qchaxxxx.qxl", FileFolder::Data, CHART_RECORD_SIZE, {}, 0, {}, {}};
    // Cleared first so that every failure path leaves an empty code.
    std::memset(base_code, 0, 5);
    if (!chart_code || !*chart_code) return BT_FILE_NOT_FOUND;
    int status = OpenDataFile(chart, chart_code);
    if (status != BT_OK) return status;
    const unsigned char key[CHART_KEY_SIZE] = {};   // the control record: type 0, code 0
    status = ReadDataFile(chart, BT_GET_EQUAL, key, sizeof key);
    if (status == BT_OK) {
        const char *base = reinterpret_cast<const char *>(chart.record + CHART_BASE_CODE);
        // strnlen stops at 4, so a code filling all four bytes without a NUL copies just 4; the
        // fifth byte stays 0.
        std::memcpy(base_code, base, strnlen(base, 4));
    }
    // Read only: nothing of its own to lose at this close.
    (void)BOP(BT_CLOSE, &chart.block, 0);
    return status;
}

int ReadChartAnalysisLevel(const char *chart_code, int *level) {
    static DataFile chart{"qchaxxxx.qxl", FileFolder::Data, CHART_RECORD_SIZE, {}, 0, {}, {}};
    *level = 0;
    if (!chart_code || !*chart_code) return BT_FILE_NOT_FOUND;
    int status = OpenDataFile(chart, chart_code);
    if (status != BT_OK) return status;
    const unsigned char key[CHART_KEY_SIZE] = {};   // the control record: type 0, code 0
    status = ReadDataFile(chart, BT_GET_EQUAL, key, sizeof key);
    // Any failure leaves the 0 set above.
    if (status == BT_OK) *level = get_i16(chart.record + CHART_ANALYSIS_LEVEL);
    (void)BOP(BT_CLOSE, &chart.block, 0);
    return status;
}

int ReadChartLink(const char *chart_code, int32_t business_recno, char *post_code) {
    // Opened on every call and closed before returning, so the shared link object is never left
    // open; an open failure is returned as it is.
    int status = OpenDataFile(g_chart_link_file, chart_code);
    if (status != BT_OK) return status;
    unsigned char key[4];
    put_i32(key, business_recno);
    status = ReadDataFile(g_chart_link_file, BT_GET_EQUAL, key, sizeof key);
    // Three bytes with no NUL added; a null post_code makes this a pure existence test.
    if (status == BT_OK && post_code) std::memcpy(post_code, g_chart_link_file.record + CHART_LINK_POST_CODE, 3);
    // Read only: a commit failure this close meets belongs to the files that wrote, which answer with it.
    (void)BOP(BT_CLOSE, &g_chart_link_file.block, 0);
    return status;
}

namespace {

// Copies every record of the open `from` position into the open `to` position.
int copy_records(FileBlock &from, FileBlock &to) {
    void *own_buffer = to.data;
    int status = BOP(BT_GET_FIRST, &from, 0);
    while (status == BT_OK) {
        // The insert writes straight from the source buffer, with no copy between the two.
        // Restoring the copy's own pointer right after each insert keeps it in place on failure as
        // well.
        to.data = from.data;
        to.data_length = from.data_length;
        const int written = BOP(BT_INSERT, &to, 0);
        to.data = own_buffer;
        if (written != BT_OK) return written;
        status = BOP(BT_GET_NEXT, &from, 0);
    }
    // Reaching end of file is success; any other read status, or the first failed insert, is
    // returned.
    return status == BT_END_OF_FILE ? BT_OK : status;
}

}  // namespace

int RebuildEnhancedChart(const char *chart_code, int version, const char *base_code) {
    char name[BT_MAX_NAME];
    // The template "qchaxxxx.*" takes in every file of the chart, whatever its extension.
    BuildFileName("qchaxxxx.*", chart_code, "", name);
    // How many there were does not matter: the copy is made afresh either way.
    (void)Delete_File_file010(g_config.paths.data_folder, name);
    static DataFile base{"qchaxxxx.qxl", FileFolder::Data, CHART_RECORD_SIZE, {}, 0, {}, {}};
    static DataFile copy{"qchaxxxx.qxl", FileFolder::Data, CHART_RECORD_SIZE, {}, 0, {}, {}};
    int status = OpenDataFile(base, base_code);
    if (status != BT_OK) return status;
    status = OpenOrCreateDataFile(copy, chart_code);
    if (status == BT_OK) status = copy_records(base.block, copy.block);
    if (status == BT_OK) {
        const unsigned char key[CHART_KEY_SIZE] = {};
        // The copy's control record is read and then changed in copy.record, and BT_UPDATE
        // rewrites the record just read.
        status = ReadDataFile(copy, BT_GET_EQUAL, key, sizeof key);
        if (status == BT_OK) {
            put_i16(copy.record + CHART_VERSION, int16_t(version));
            std::memset(copy.record + CHART_BASE_CODE, 0, 5);
            std::memcpy(copy.record + CHART_BASE_CODE, base_code, std::min<size_t>(4, std::strlen(base_code)));
            status = BOP(BT_UPDATE, &copy.block, 0);
        }
    }
    const int copy_closed = BOP(BT_CLOSE, &copy.block, 0);   // the copy is committed here
    // Both closes always run, even after a failure.
    const int base_closed = BOP(BT_CLOSE, &base.block, 0);
    // The first failure wins: an earlier step, then the copy's close, then the base's close.
    if (status == BT_OK) status = copy_closed != BT_OK ? copy_closed : base_closed;
    return status;
}
