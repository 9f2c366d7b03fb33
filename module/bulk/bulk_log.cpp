// The bulk runs' log, the clients' outcomes as each ends, and the unattended part of a run.
#include "bulk.h"

#include "client_context.h"
#include "host.h"
#include "qxabak.h"
#include "ui_services.h"

#include <ctime>
#include <string>
#include <vector>

namespace {

// Set on each BULK_LOG_START and empty before the first one; every later Trace, BulkLogPath and
// QXABAKBulkLogPath use it.
std::string g_log_path;

// The client being worked on between BeginBulkClient and EndBulkClient; its lines gather the
// problem lines logged meanwhile, and only while active is true.
struct ClientInProgress {
    bool active = false;
    std::string client_id;
    std::string file;
    std::vector<std::string> lines;
};
ClientInProgress g_current;
// Stays true until a run calls SetLastBulkRunComplete.
bool g_last_run_complete = true;

QXABAKBulkObserver g_observer = nullptr;
void *g_observer_context = nullptr;

// Puts a newline between lines but none before or after: {"a","b"} gives "a\nb", and an empty list
// gives "".
std::string joined(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

// A message or question nobody is there to see becomes a line of the log; a text of several
// lines becomes one.
void log_unattended(const char *title, const char *text) {
    // The text wins; the title is used only when the text is null or empty. For example "Disk
    // full\r\n" becomes "Disk full", and a text of only line breaks is not logged.
    std::string line = text && *text ? text : (title ? title : "");
    for (char &c : line)
        if (c == '\n' || c == '\r') c = ' ';
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.empty()) return;
    WriteBulkLog(BULK_LOG_PROBLEM, std::string(g_client.client_id) + ":  " + line);
}

// The client handed over points into strings that live only for this call, and nothing happens
// while no observer is set.
void tell_observer(const std::string &client_id, const std::string &file, const char *outcome,
                   const std::string &reason) {
    if (!g_observer) return;
    const QXABAKBulkClient client{client_id.c_str(), file.c_str(), outcome, reason.c_str()};
    g_observer(&client, g_observer_context);
}

}  // namespace

std::string LogTimeStamp() { return LogTimeStamp(std::time(nullptr)); }

// Day, month, four-digit year, an underscore, then hour and minute in local time: 13 characters,
// well inside the 32-byte buffer.
std::string LogTimeStamp(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d%m%Y_%H%M", &local);
    return text;
}

void WriteBulkLog(int kind, const std::string &text, const char *name) {
    // Only the name "ReplaceLog" picks the replace prefix; any other name, or null, gives the
    // extract one. The path is relative, in the Logs folder.
    if (kind == BULK_LOG_START)
        g_log_path = std::string(name && std::string(name) == "ReplaceLog" ? "Logs\\Bulk_Replace_Log_"
                                                                            : "Logs\\Bulk_Extract_Log_") +
                     LogTimeStamp();
    // Problem lines logged while a client is open also become that client's reason for the
    // observer.
    if (kind == BULK_LOG_PROBLEM && g_current.active) g_current.lines.push_back(text);
    // A log that cannot be written does not stop the run: the host still hears every client.
    (void)Trace(kind, 0, g_log_path.c_str(), "%s", text.c_str());
}

const std::string &BulkLogPath() { return g_log_path; }

void BeginUnattendedBulkRun() { Set_Unattended_gfor010(&log_unattended); }

void EndUnattendedBulkRun() { Set_Unattended_gfor010(nullptr); }

void BeginBulkClient(const std::string &client_id, const std::string &file) {
    // A client still open is dropped here without the observer hearing of it.
    g_current = ClientInProgress{true, client_id, file, {}};
}

void EndBulkClient(const char *outcome) {
    if (!g_current.active) return;
    // The client is copied and cleared before the observer is told, so a line logged during that
    // call is not added to the ended client.
    const ClientInProgress ended = g_current;
    g_current = ClientInProgress{};
    tell_observer(ended.client_id, ended.file, outcome, joined(ended.lines));
}

void ReportBulkClient(const std::string &client_id, const std::string &file, const char *outcome,
                      const std::string &reason) {
    tell_observer(client_id, file, outcome, reason);
}

bool LastBulkRunComplete() { return g_last_run_complete; }

void SetLastBulkRunComplete(bool complete) { g_last_run_complete = complete; }

void QXABAKSetBulkObserver(QXABAKBulkObserver observer, void *context) {
    g_observer = observer;
    g_observer_context = context;
}

const char *QXABAKBulkLogPath(void) { return g_log_path.c_str(); }
