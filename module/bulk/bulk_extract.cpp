// Bulk Extract: one extract file for every client marked for it, each from the chart that holds
// its data, into one folder.
#include "bulk.h"

#include "catalogue.h"
#include "chart_finder.h"
#include "client_files.h"
#include "entry.h"
#include "extract.h"
#include "ui_services.h"

#include <cstring>
#include <string>

namespace {

// The next client record in business-record-number order after `after`, into the client context.
int read_client_after(int32_t after) {
    unsigned char key[4];
    put_i32(key, after);
    // Starting with `after` at 0 gives the client with the lowest business record number above 0.
    // Each later call starts after the number just read.
    const int status = ReadDataFile(g_client_file, BT_GET_GREATER, key, sizeof key, 1);
    if (status != BT_OK) return status;
    const unsigned char *record = g_client_file.record;
    // The client identifier is cut to CLIENT_ID_SIZE - 1 characters.
    CopyText(g_client.client_id, CLIENT_ID_SIZE, reinterpret_cast<const char *>(record + CLIENT_ID), CLIENT_ID_SIZE - 1);
    g_client.business_recno = get_i32(record + CLIENT_BUSINESS_RECNO);
    g_client.client_flags = uint32_t(get_i32(record + CLIENT_FLAGS));
    return BT_OK;
}

std::string extract_path(const std::string &folder, const std::string &client_id) {
    std::string path = folder;
    // A separator is added only when the folder is non-empty and does not already end in one. For
    // example, "out" and "A1" give "out/" plus the encoded name plus ".BUP". An empty folder gives
    // a bare file name.
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    return path + EncodeFileName(client_id) + ".BUP";
}

}  // namespace

void UpdateBulkProgress(unsigned percentage, const char *client_id) {
    Update_Progress_Bar_prog010(int(percentage), (std::string("Client: ") + (client_id ? client_id : "")).c_str());
}

void ListBulkClients(BulkClientList *list) {
    OpenCountedFile(g_client_file);
    // The walk ends at the first status that is not BT_OK, whether that is end of file or a read
    // failure.
    for (int32_t after = 0; read_client_after(after) == BT_OK; after = g_client.business_recno) {
        if ((g_client.client_flags & 1) == 0) continue;
        char chart[CHART_CODE_SIZE] = {};
        const int found = FindClientCharts(chart, g_client.business_recno);
        // A negative result means no chart was found for the client, so it is left out of the
        // list.
        if (found < 0) continue;
        (*list)[g_client.client_id] = chart;
        // One file per client: a client with data on several charts gets the first chart's.
        if (found > 0)
            WriteBulkLog(BULK_LOG_PROBLEM, std::string(g_client.client_id) + ":  Client has data on more than one chart: only chart " +
                                               chart + " was extracted.");
    }
    // The client file is closed only after the walk ends, because every read_client_after call
    // reads from it.
    CloseCountedFile(g_client_file, 0);
}

void BulkExtract(bool forget, const char *folder) {
    const std::string destination = folder ? folder : "";
    WriteBulkLog(BULK_LOG_START, "", "ExtractLog");
    BeginUnattendedBulkRun();
    BulkClientList clients;
    ListBulkClients(&clients);
    unsigned done = 0;
    int succeeded = 0;
    Start_Progress_Bar_prog010("Extracting data", "Preparing to extract data...please wait");
    // Clients are handled in identifier order, since the list is a map keyed by client identifier.
    for (const auto &[client_id, chart] : clients) {
        PumpMessages();
        CopyText(g_client.client_id, CLIENT_ID_SIZE, client_id.c_str(), CLIENT_ID_SIZE - 1);
        CopyText(g_client.chart_code, CHART_CODE_SIZE, chart.c_str(), 4);
        ++done;
        // For example, the 3rd of 8 clients gives 300 / 8 = 37. The loop body never runs with an
        // empty list, so there is no division by zero.
        UpdateBulkProgress(done * 100u / unsigned(clients.size()), client_id.c_str());
        const std::string path = extract_path(destination, client_id);
        BeginBulkClient(client_id, path);
        bool extracted = false;
        char folder_buffer[QX_PATH_BUFFER] = {};
        if (!LoadBulkClient(client_id)) {
            WriteBulkLog(BULK_LOG_PROBLEM, client_id + ":  Client record could not be read.");
        } else if (destination.size() >= sizeof folder_buffer) {
            // A folder cut to fit would put the file somewhere else.
            WriteBulkLog(BULK_LOG_PROBLEM, client_id + ":  Extract folder path is too long.");
        } else {
            (void)EnsureClientAndChart(true, "");
            // The size check above ensures that the path and its NUL fit in the buffer.
            std::memcpy(folder_buffer, destination.c_str(), destination.size() + 1);
            // Only a file written counts: a client whose extract ended without one is reported.
            extracted = RunExtract(true, forget, folder_buffer, int(sizeof folder_buffer)) == ExtractOutcome::Completed;
        }
        if (extracted) {
            ++succeeded;
        } else {
            WriteBulkLog(BULK_LOG_PROBLEM, client_id + ":  was not extracted.");
        }
        EndBulkClient(extracted ? "extracted" : "failed");
    }
    End_Progress_Bar_prog010();
    EndUnattendedBulkRun();
    WriteBulkLog(BULK_LOG_END, "");
    // A run counts as complete only when every listed client produced a file. A run with no
    // clients counts as complete.
    SetLastBulkRunComplete(size_t(succeeded) == clients.size());
    ShowBulkSummary(succeeded, "extracted");
}
