/*
 * Counts and prints the client outcomes the module reports during a bulk extract or replace, then
 * prints the run's summary. The module calls report_bulk_client once per client, with the
 * BulkReport as context. It sorts each outcome into done, ignored or failed. It then writes either
 * one JSON object on standard output or a line on standard error, followed by the reason for
 * anything not done. report_bulk_summary runs after the run and reads the same counts, adding the
 * log's file path built from the module's log name and the data folder.
 */
#include "bulk_report.h"

#include "clients.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace qxabak {
namespace {

// Only "extracted" and "replaced" count as done. A null outcome is not done, so the caller counts
// it as failed.
bool is_done(const char *outcome) {
    return outcome && (std::strcmp(outcome, "extracted") == 0 || std::strcmp(outcome, "replaced") == 0);
}

// The reason's lines, each indented under the client's line.
void print_reason(const std::string &reason) {
    // Splits on '\n' and prints each piece indented. For "a\n" the loop stops once start reaches
    // the size, so no blank line follows. An empty reason prints nothing, and "a\n\nb" prints a
    // blank line between a and b.
    size_t start = 0;
    while (start < reason.size()) {
        const size_t end = reason.find('\n', start);
        std::fprintf(stderr, "    %s\n", reason.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str());
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

// The log's file: the module's relative name under the data folder, with '/' and ".trc".
std::string log_file(const std::string &log, const std::string &data_folder) {
    // An empty name means no log, and the summary then leaves the log out.
    if (log.empty()) return "";
    std::string path = log;
    for (char &c : path)
        if (c == '\\') c = '/';
    // A relative name is joined to the folder with exactly one '/': folder /srv/practice and log
    // Logs\run give /srv/practice/Logs/run.trc.
    if (path.front() != '/') path = data_folder + (data_folder.empty() || data_folder.back() == '/' ? "" : "/") + path;
    return path + ".trc";
}

}  // namespace

void report_bulk_client(const QXABAKBulkClient *client, void *context) {
    auto *report = static_cast<BulkReport *>(context);
    const std::string id = client->client_id ? client->client_id : "";
    const std::string file = client->file ? client->file : "";
    const std::string outcome = client->outcome ? client->outcome : "";
    const std::string reason = client->reason ? client->reason : "";
    const bool done = is_done(client->outcome);
    if (done) ++report->done;
    else if (outcome == "ignored") ++report->ignored;
    else ++report->failed;
    // In JSON mode every client, done or not, gets an object and nothing goes to standard error.
    // The flush lets a reader of a pipe see each client as it ends.
    if (report->json) {
        std::printf("{\"message_type\":\"client\",\"client\":%s,\"outcome\":%s,\"file\":%s,\"reason\":%s}\n",
                    json_string(id).c_str(), json_string(outcome).c_str(), json_string(file).c_str(),
                    json_string(reason).c_str());
        std::fflush(stdout);
        return;
    }
    // At a terminal only clients not done get a line.
    if (!report->lines && done) return;
    std::fprintf(stderr, "qxabak: %s: %s %s\n", id.empty() ? "(no client)" : id.c_str(), outcome.c_str(), file.c_str());
    if (!done) print_reason(reason);
}

void report_bulk_summary(const BulkReport &report, const std::string &log, const std::string &data_folder) {
    const std::string path = log_file(log, data_folder);
    if (report.json) {
        std::printf("{\"message_type\":\"summary\",\"%s\":%d,\"failed\":%d,\"ignored\":%d,\"log\":%s}\n", report.verb,
                    report.done, report.failed, report.ignored, path.empty() ? "null" : json_string(path).c_str());
        std::fflush(stdout);
        return;
    }
    std::fprintf(stderr, "qxabak: %d %s %s, %d failed, %d ignored%s%s\n", report.done,
                 report.done == 1 ? "client" : "clients", report.verb, report.failed, report.ignored,
                 path.empty() ? "" : "; log: ", path.c_str());
}

}  // namespace qxabak
