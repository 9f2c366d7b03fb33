// The module's entry points, its session with the host, the subclassed window procedure and
// menu dispatch, and the client context's loading and publishing.
#pragma once

#include "bulk.h"
#include "client_context.h"
#include "extract.h"
#include "host.h"
#include "qxabak.h"
#include "replace.h"
#include "win32.h"

#include <map>
#include <string>

extern int g_last_command_result;

// Menu commands of the "&Client" popup.
constexpr int CMD_EXTRACT = 1107;
constexpr int CMD_REPLACE = 1108;
constexpr int CMD_IMPORT_STATIC_DATA = 1133;
constexpr int CMD_BULK_EXTRACT = 1135;
constexpr int CMD_BULK_REPLACE = 1136;

// Module-wide words kept through the window-session store.
extern int32_t g_chart_mode;
extern int32_t g_host_words[4];
extern int32_t g_module_word;
// The menu message that started the module, taken from the queue and posted again later.
extern MSG g_start_message;

HINSTANCE ModuleInstance();
int32_t RunSession(SelectionRecord *selection);
LRESULT ModuleWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
int PublishClientContext();
int EnsureClientAndChart(bool bulk, const char *extract_path);
uint32_t ChartListFilter(int business_type, int32_t business_recno);
void PumpMessages();
int ChooseFolder(char *path, const char *title);
void ExtractCommand();
void ReplaceCommand();
void OpenClientFiles();
int ReadClientRecord(int operation);
void CloseClientFiles();
void CloseAllFiles();
// The accounts-chart update pass, run once after a new installation.
void AccountsChartUpdatePass();

// The drivers the menu commands run; each is set when its part of the module is built in.
// A command whose driver is missing says that it is not available and does nothing.
struct ModuleDrivers {
    ExtractOutcome (*run_extract)(bool bulk, bool forget, char *destination, int size) = nullptr;
    bool (*replace_client)(bool bulk, bool interactive, char *path, int size) = nullptr;
    bool (*show_bulk_extract_options)(unsigned char *forget) = nullptr;
    void (*bulk_extract)(bool forget, const char *folder) = nullptr;
    bool (*show_bulk_replace_options)(unsigned char *business_tax) = nullptr;
    bool (*scan_extract_folder)(BulkFileList *files, const char *folder) = nullptr;
    void (*bulk_replace)(bool business_tax, const char *folder, BulkFileList *files) = nullptr;
    // Chart code of an extract file (up to 4 characters), for bulk replaces.
    std::string (*chart_of_extract)(const char *path) = nullptr;
};
// The drivers this build of the module carries; the commands whose driver is missing say so.
inline constexpr ModuleDrivers BUILT_IN_DRIVERS{.run_extract = RunExtract,
                                                .replace_client = ReplaceClient,
                                                .show_bulk_extract_options = ShowBulkExtractOptions,
                                                .bulk_extract = BulkExtract,
                                                .show_bulk_replace_options = ShowBulkReplaceOptions,
                                                .scan_extract_folder = ScanExtractFolder,
                                                .bulk_replace = BulkReplace,
                                                .chart_of_extract = ChartOfExtract};
extern ModuleDrivers g_drivers;
