// Bulk Replace: every extract file of a folder whose name decodes to a client of the practice is
// replaced onto that client, on the chart it was taken from when the client has data there.
#include "bulk.h"

#include "catalogue.h"
#include "chart_finder.h"
#include "client_files.h"
#include "entry.h"
#include "extract.h"
#include "extractfile.h"
#include "replace_steps.h"
#include "ui_services.h"
#include "win32.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

// 1 while BulkReplace runs and 0 again once its results are logged.
int32_t zoze011_runningBulkReplace = 0;

namespace {

// Why the folder scan left a file out, by file name: the host hears it at the end of the run.
std::map<std::string, std::string> g_scan_reasons;

// A wrong volume is asked about at most this often before the file counts as unreadable.
constexpr int HEADER_READS = 3;

std::string folder_with_separator(const char *folder) {
    // A null folder gives an empty string with no separator, so the search then looks at "*.bup"
    // in the current folder. "C:\\in" becomes "C:\\in/".
    std::string text = folder ? folder : "";
    if (!text.empty() && text.back() != '/' && text.back() != '\\') text += '/';
    return text;
}

std::string upper_case(std::string text) {
    // Each char goes through unsigned char, so bytes above 0x7f never reach toupper as negative
    // values.
    for (char &c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool valid_chart_code(const std::string &code) {
    // Exactly four characters of A to Z or 0 to 9: "ab12" fails, so codes are upper-cased before
    // this check.
    if (code.size() != 4) return false;
    for (char c : code)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

void log_scan_problem(const std::string &file, const std::string &line) {
    WriteBulkLog(BULK_LOG_PROBLEM, line);
    std::string &reason = g_scan_reasons[file];
    // A file with two problems gets both lines, split by a newline, in its reason.
    reason += (reason.empty() ? "" : "\n") + line;
}

// The extract files of the folder, in the order the search gives them; directories left out.
std::vector<std::string> extract_files_in(const std::string &folder) {
    // Bare file names, not paths; an empty list when nothing matches or the search fails.
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    const std::string pattern = folder + "*.bup";
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

// The chart the file is replaced onto: the chart it was taken from when the client holds data
// there; otherwise the chart that holds the client's data; otherwise (a client new to every chart)
// the extract's, through EnsureClientAndChart.
void choose_chart(const std::string &path) {
    // Cleared first so that the chart code of the client before cannot stay behind.
    std::memset(g_client.chart_code, 0, sizeof g_client.chart_code);
    std::string extract_chart, extract_client;
    ReadExtractStart(path.c_str(), &extract_chart, &extract_client);
    // A file renamed after another client moves its data there: said, not refused.
    if (!extract_client.empty() && upper_case(extract_client) != g_client.client_id)
        WriteBulkLog(BULK_LOG_PROBLEM, std::string(g_client.client_id) + ":  Extract file holds the data of client " +
                                           extract_client + "; it is replaced onto this client.");
    char post_code[POST_FILE_CODE_SIZE + 1] = {};
    // The extract's chart is used only when ReadChartLink finds a link between that chart and this
    // business.
    if (!extract_chart.empty() && ReadChartLink(extract_chart.c_str(), g_client.business_recno, post_code) == BT_OK) {
        CopyText(g_client.chart_code, CHART_CODE_SIZE, extract_chart.c_str(), 4);
    } else {
        char found[CHART_CODE_SIZE] = {};
        // FindClientCharts is asked only when the extract's chart has no link. When it finds
        // nothing either, the chart code stays empty, and EnsureClientAndChart is given the path
        // anyway; its status is ignored.
        if (FindClientCharts(found, g_client.business_recno) >= 0) CopyText(g_client.chart_code, CHART_CODE_SIZE, found, 4);
        else if (extract_chart.empty())
            WriteBulkLog(BULK_LOG_PROBLEM, std::string(g_client.client_id) +
                                               ":  Extract file names no usable chart, and the client has no chart to "
                                               "replace onto.");
    }
    (void)EnsureClientAndChart(true, path.c_str());
}

// The replace's own lines for this client go to the log.
void log_replace_lines() {
    // These are problem lines, so they also join the open client's reason. Clearing keeps them
    // from being logged again for the next client.
    for (const std::string &line : g_replace.log) WriteBulkLog(BULK_LOG_PROBLEM, line);
    g_replace.log.clear();
}

// The steps run in this order: the client record sets business_recno, choose_chart uses it, and
// only then does the replace run.
bool replace_one(bool business_tax, const std::string &path, const std::string &client_id) {
    if (!LoadBulkClient(client_id)) {
        WriteBulkLog(BULK_LOG_PROBLEM, client_id + ":  Client record could not be read.");
        return false;
    }
    choose_chart(path);
    char path_buffer[QX_PATH_BUFFER] = {};
    // The path and its terminating zero must fit: a path of QX_PATH_BUFFER - 1 characters fits,
    // but one of QX_PATH_BUFFER does not.
    if (path.size() >= sizeof path_buffer) {
        WriteBulkLog(BULK_LOG_PROBLEM, client_id + ":  Extract file path is too long.");
        return false;
    }
    std::memcpy(path_buffer, path.c_str(), path.size() + 1);
    const bool replaced = ReplaceClient(true, business_tax, path_buffer, int(path.size()));
    PumpMessages();
    log_replace_lines();
    // After a good replace on a chart of version 2 or above, the chart link fills post_file_code
    // for ap_smart_account_init.
    if (replaced && g_client.chart_version >= 2 &&
        ReadChartLink(g_client.chart_code, g_client.business_recno, g_client.post_file_code) == BT_OK)
        ap_smart_account_init(g_client.chart_code, g_client.business_recno, g_client.post_file_code);
    return replaced;
}

}  // namespace

bool LoadBulkClient(const std::string &client_id) {
    // The client files are opened for this one read only; an id longer than CLIENT_ID_SIZE - 1 is
    // cut short.
    CopyText(g_client.client_id, CLIENT_ID_SIZE, client_id.c_str(), CLIENT_ID_SIZE - 1);
    OpenClientFiles();
    const int status = ReadClientRecord(BT_GET_EQUAL);
    CloseClientFiles();
    if (status == BT_OK) return true;
    // On failure business_recno is zeroed, so the client before's record number is not used for
    // this one.
    g_client.business_recno = 0;
    return false;
}

bool UsableClientId(const std::string &id) {
    // From 1 to BULK_CLIENT_ID_LIMIT characters with no control bytes (below 0x20 or 0x7f); bytes
    // above 0x7f pass.
    if (id.empty() || id.size() > BULK_CLIENT_ID_LIMIT) return false;
    for (char c : id)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

// The chart code alone, or "" when the file could not be read or its code is not valid.
std::string ChartOfExtract(const char *path) {
    std::string chart, client_id;
    ReadExtractStart(path, &chart, &client_id);
    return chart;
}

bool ReadExtractStart(const char *path, std::string *chart, std::string *client_id) {
    // The caller's quiet setting is kept and put back after the read, whatever the outcome.
    const bool quiet = g_extract.quiet;
    g_extract.quiet = true;   // a wrong volume fails without a question
    std::string code;
    bool read = false;
    const int handle = path ? OpenExtractFile(0, path) : -1;
    if (handle >= 0) {
        int header = -1;
        // Tried up to HEADER_READS times while the result is negative; a positive result ends the
        // loop but counts as unread, as only 0 is taken.
        for (int tries = 0; header < 0 && tries < HEADER_READS; ++tries) header = ReadExtractHeader(handle, 1);
        if (header == 0) *client_id = g_extract.header.client_id;
        const char *title = header == 0 ? ReadSectionTitle(handle) : nullptr;
        if (title) {
            char folder[QX_PATH_BUFFER] = {}, name[QX_PATH_BUFFER] = {};
            SplitPath(title, folder, name);
            // The first four characters at most of the title's file name, upper-cased: a name
            // "ab12xyz" gives "AB12".
            code = upper_case(std::string(name, strnlen(name, 4)));
            read = true;
        }
        (void)CloseExtractFile(0, handle);
    }
    g_extract.quiet = quiet;
    *chart = valid_chart_code(code) ? code : std::string();
    // True once a title was read, even when its code is not valid.
    return read;
}

// Two passes. The first drops names that do not decode to a usable id. The second looks up each
// remaining id and keeps files with no client, but with an empty id for BulkReplace to drop. An
// empty folder starts no log and marks the run incomplete; otherwise true is returned even when no
// file is usable.
bool ScanExtractFolder(BulkFileList *files, const char *folder) {
    const std::string base = folder_with_separator(folder);
    const std::vector<std::string> names = extract_files_in(base);
    g_scan_reasons.clear();
    if (names.empty()) {
        Warning_Anykey_gfor010("Bulk Replace Failed", "No extract files found in the selected folder.");
        SetLastBulkRunComplete(false);
        return false;
    }
    WriteBulkLog(BULK_LOG_START, "", "ReplaceLog");
    for (const std::string &name : names) {
        const std::string id = DecodeFileName(name);
        // Checked before UsableClientId, which would reject an over-long id too, so that over-long
        // ids get their own line.
        if (id.size() > BULK_CLIENT_ID_LIMIT)
            log_scan_problem(name, name + " (clientId = " + id + ")" +
                                       ":  Extract file has been ignored due to the decoded client id exceeding the maximum "
                                       "(10) allowed number of characters.");
        else if (!UsableClientId(id))
            log_scan_problem(name, name + ":  Extract file has been ignored because its name does not decode to a usable client id.");
        else
            (*files)[name] = "";
    }
    // The map is in name order, so the first file of a client is the one with the smallest name.
    std::map<std::string, std::string> first_file_of;   // client identifier -> first file found for it
    OpenClientFiles();
    for (auto &[name, client_id] : *files) {
        const std::string id = upper_case(DecodeFileName(name));
        CopyText(g_client.client_id, CLIENT_ID_SIZE, id.c_str(), CLIENT_ID_SIZE - 1);
        if (ReadClientRecord(BT_GET_EQUAL) != BT_OK) {
            log_scan_problem(name, name + " (clientId = " + id +
                                       "):  Extract file did not have matching client in the database to replace onto.");
            continue;
        }
        client_id = id;
        // emplace gives back the entry already there when the id was seen, so fresh is false for
        // the second and later files.
        if (auto [earlier, fresh] = first_file_of.emplace(id, name); !fresh)
            WriteBulkLog(BULK_LOG_PROBLEM, name + " (clientId = " + id + "):  Extract file is for the same client as " +
                                               earlier->second + ": both are replaced, in name order.");
    }
    CloseClientFiles();
    // The last lookup loaded some client's record number; it is zeroed so that nothing later uses
    // it.
    g_client.business_recno = 0;
    return true;
}

// Every scanned file ends up in results. Files with an empty id (no client found) are erased from
// *files before the loop, and the rest are replaced in name order.
void BulkReplace(bool business_tax, const char *folder, BulkFileList *files) {
    const std::string base = folder_with_separator(folder);
    zoze011_runningBulkReplace = 1;
    // Every file of the folder is reported at the end: those the scan left out count as not replaced.
    std::map<std::string, bool> results;
    for (const auto &[name, reason] : g_scan_reasons) results[name] = false;
    for (auto it = files->begin(); it != files->end();) {
        results[it->first] = false;
        // erase gives the next entry, so erasing inside the loop skips nothing.
        it = it->second.empty() ? files->erase(it) : std::next(it);
    }
    unsigned done = 0;
    Start_Progress_Bar_prog010("Replacing data", "Preparing to replace data...please wait");
    BeginUnattendedBulkRun();
    ResetReplaceState();
    for (const auto &[name, client_id] : *files) {
        CopyText(g_client.client_id, CLIENT_ID_SIZE, client_id.c_str(), CLIENT_ID_SIZE - 1);
        ++done;
        // Progress after each file: with 3 files it goes 33, 66, 100. The loop does not run when
        // files is empty, so there is no division by zero.
        UpdateBulkProgress(done * 100u / unsigned(files->size()), client_id.c_str());
        BeginBulkClient(client_id, base + name);
        results[name] = replace_one(business_tax, base + name, client_id);
        EndBulkClient(results[name] ? "replaced" : "failed");
    }
    EndUnattendedBulkRun();
    int count = 0;
    for (const auto &[name, replaced] : results) {
        if (replaced) {
            ++count;
            continue;
        }
        WriteBulkLog(BULK_LOG_PROBLEM, name + ":  Extract file was not replaced.");
        // Files the replace loop never saw are told to the observer as ignored, with their scan
        // reason. Failed replaces were told already by EndBulkClient.
        if (!files->count(name)) ReportBulkClient(upper_case(DecodeFileName(name)), base + name, "ignored", g_scan_reasons[name]);
    }
    End_Progress_Bar_prog010();
    WriteBulkLog(BULK_LOG_END, "");
    zoze011_runningBulkReplace = 0;
    // Complete only when every file in results was replaced: with 4 of 5 files replaced, it is
    // false.
    SetLastBulkRunComplete(size_t(count) == results.size());
    ShowBulkSummary(count, "replaced");
}
