// Bulk Extract and Bulk Replace: every client of the practice into one folder of extract files,
// and every extract file of a folder back onto its client, without a question, with one progress
// bar for the run, a log of what went wrong client by client and a summary at the end.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <string>

using BulkClientList = std::map<std::string, std::string>;   // client identifier -> chart code
using BulkFileList = std::map<std::string, std::string>;     // extract file name -> client identifier

// 1 while a Bulk Replace runs, 0 otherwise. (What the suite needs to know of a bulk run, that
// nobody is there to answer, it learns from Set_Unattended_gfor010.)
extern int32_t zoze011_runningBulkReplace;

// The options forms. True when confirmed; the option then holds the tick box's state.
bool ShowBulkExtractOptions(unsigned char *forget);
bool ShowBulkReplaceOptions(unsigned char *business_tax);

// One extract file for every client marked for bulk extract that holds data on a chart.
void BulkExtract(bool forget, const char *folder);
// The extract files of `folder` ("*.bup"), each with the client its name decodes to (empty when
// none matches). False, after a warning, when the folder holds none.
bool ScanExtractFolder(BulkFileList *files, const char *folder);
// Replaces every file of `files` that has a client.
void BulkReplace(bool business_tax, const char *folder, BulkFileList *files);

// The clients marked for bulk extract (client flags bit 0) with the chart that holds their data.
void ListBulkClients(BulkClientList *list);
// Chart code of an extract file: the first four characters of its first section's file name,
// upper case; empty when the file cannot be read or the code is not four letters or digits.
std::string ChartOfExtract(const char *path);
// The chart code as ChartOfExtract gives it and the client identifier of the header; false when
// the header or the first title cannot be read.
bool ReadExtractStart(const char *path, std::string *chart, std::string *client_id);
void UpdateBulkProgress(unsigned percentage, const char *client_id);
// Reads the client of `client_id` into the client context; false, with the business cleared,
// when it cannot be read, so that nothing runs on the business of the client before.
bool LoadBulkClient(const std::string &client_id);

// A client identifier read from a file name is used only when it is 1 to 10 characters, none of
// them a control character.
constexpr size_t BULK_CLIENT_ID_LIMIT = 10;
bool UsableClientId(const std::string &id);

// ---- the log and the summary ---------------------------------------------------------------------
constexpr int BULK_LOG_START = 1;
constexpr int BULK_LOG_PROBLEM = 6;
constexpr int BULK_LOG_END = 3;
// Kind 1 starts a new log named after `name` ("ReplaceLog" or "ExtractLog") and the time; every
// kind writes `text` as a line of the current log.
void WriteBulkLog(int kind, const std::string &text, const char *name = "");
// Local time as DDMMYYYY_HHMM: now, or at `when`.
std::string LogTimeStamp();
std::string LogTimeStamp(std::time_t when);
// The current log's path without extension ("Logs\Bulk_Replace_Log_05032026_0907"); kept after
// the run for the summary.
const std::string &BulkLogPath();
// "<count> client(s) were/was <verb> successfully." with a link that opens the log.
void ShowBulkSummary(int count, const char *verb);
std::string BulkSummaryText(int count, const char *verb);

// ---- one run's clients, as they end --------------------------------------------------------------
// Starts the unattended part of a run: nothing is shown or asked from here on; every message
// becomes the log line "<client id>:  <text>".
void BeginUnattendedBulkRun();
void EndUnattendedBulkRun();
// The client being worked on: the lines logged for it until EndBulkClient are its reasons.
void BeginBulkClient(const std::string &client_id, const std::string &file);
// The client ended; tells the host's observer. `outcome`: "extracted", "replaced", "failed",
// "ignored".
void EndBulkClient(const char *outcome);
// A file or client that ended without being worked on (refused by the folder scan).
void ReportBulkClient(const std::string &client_id, const std::string &file, const char *outcome,
                      const std::string &reason);
// Whether every client of the last run was done (the menu command's result).
bool LastBulkRunComplete();
void SetLastBulkRunComplete(bool complete);
