// The subclassed window procedure and the menu commands it runs.
#include "catalogue.h"
#include "client_files.h"
#include "entry.h"
#include "extract.h"
#include "ui_services.h"

#include <cstring>
#include <exception>

// Starts as the built-in drivers, and resetting the module state restores them.
ModuleDrivers g_drivers = BUILT_IN_DRIVERS;
// Stays -1 until the first extract, replace or bulk command.
int g_last_command_result = -1;

int QXABAKLastCommandResult(void) { return g_last_command_result; }

namespace {

void not_available(const char *title, const char *what) {
    g_last_command_result = 1;
    Anykey_gfor010(title, (std::string(what) + " is not available in this build of the module.").c_str());
}

void bulk_extract_command() {
    if (!g_drivers.show_bulk_extract_options || !g_drivers.bulk_extract) {
        not_available("Bulk Extract", "Bulk Extract");
        return;
    }
    unsigned char forget = 0;
    // Backing out of the options or the folder leaves the result at the 1 that run_command set.
    if (!g_drivers.show_bulk_extract_options(&forget)) return;
    char folder[QX_PATH_BUFFER] = {};
    if (ChooseFolder(folder, "Select folder to extract files to.") != 0) return;
    // Set to complete before the run, so only a client that fails clears it.
    SetLastBulkRunComplete(true);
    g_drivers.bulk_extract(forget != 0, folder);
    // Done only when every client was: the log names those that were not.
    g_last_command_result = LastBulkRunComplete() ? 0 : 1;
}

void bulk_replace_command() {
    if (!g_drivers.show_bulk_replace_options || !g_drivers.scan_extract_folder || !g_drivers.bulk_replace) {
        not_available("Bulk Replace", "Bulk Replace");
        return;
    }
    unsigned char business_tax = 0;
    if (!g_drivers.show_bulk_replace_options(&business_tax)) return;
    char folder[QX_PATH_BUFFER] = {};
    if (ChooseFolder(folder, "Select folder that contains extract files.") != 0) return;
    BulkFileList files;
    SetLastBulkRunComplete(true);
    // A failed scan leaves the result at 1.
    if (!g_drivers.scan_extract_folder(&files, folder)) return;
    g_drivers.bulk_replace(business_tax != 0, folder, &files);
    g_last_command_result = LastBulkRunComplete() ? 0 : 1;
}

// The four commands start at 1; any other command id leaves the previous result unchanged.
void run_command(int command) {
    if (command == CMD_EXTRACT || command == CMD_REPLACE || command == CMD_BULK_EXTRACT || command == CMD_BULK_REPLACE)
        g_last_command_result = 1;   // until the command says it is done
    switch (command) {
    case CMD_EXTRACT: ExtractCommand(); break;
    case CMD_REPLACE: ReplaceCommand(); break;
    case CMD_BULK_EXTRACT: bulk_extract_command(); break;
    case CMD_BULK_REPLACE: bulk_replace_command(); break;
    default: break;
    }
}

}  // namespace

LRESULT ModuleWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // An lparam of 0 marks a menu or accelerator command, not a control notification.
    if (message == WM_COMMAND && lparam == 0) {
        const int command = LOWORD(wparam);
        // Toolbar buttons are disabled before any command runs.
        APRD_TOOLBAR::Instance().disable_buttons();
        try {
            run_command(command);
        } catch (const std::exception &) {
            // A fatal module error was reported already; the command is abandoned.
            CloseAllFiles();
        }
    }
    qxdllctl *block = g_client.control;
    // Every message, including the commands handled above, is passed on to the host's procedure
    // when one is set.
    if (block && block->host_procedure) return CallWindowProcA(block->host_procedure, window, message, wparam, lparam);
    return DefWindowProcA(window, message, wparam, lparam);
}

// Callers treat any non-zero result as the folder choice being cancelled.
int ChooseFolder(char *path, const char *title) {
    return Save_File_With_Help_file010(path, QX_PATH_BUFFER, title, "KELVABAK", "ExportPostFile", QX_HELP_FILE,
                                       QX_HELP_CONTEXT);
}

void PumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void ExtractCommand() {
    // If no client or chart is ready, this returns with the result as it was (1 when started from
    // the menu).
    if (EnsureClientAndChart(false, "") != 0) return;
    if (!g_drivers.run_extract) {
        not_available("Extract", "Extract");
        return;
    }
    Start_Progress_Bar_prog010("Extracting data", "Preparing to extract data...please wait");
    char destination[QX_PATH_BUFFER] = {};
    const ExtractOutcome outcome = g_drivers.run_extract(false, false, destination, QX_PATH_BUFFER);
    End_Progress_Bar_prog010();
    // The host learns whether a file was written: backing out counts as extracted, yet is no file.
    g_last_command_result = outcome == ExtractOutcome::Completed ? 0 : 1;
}

void ReplaceCommand() {
    if (EnsureClientAndChart(false, "") != 0) return;
    if (!g_drivers.replace_client) {
        not_available("Replace", "Replace");
    } else {
        char path[QX_PATH_BUFFER] = {};
        const bool replaced = g_drivers.replace_client(false, true, path, QX_PATH_BUFFER);
        g_last_command_result = replaced ? 0 : 1;
        // Smart accounts are initialised only after a successful replace on a chart of version 2
        // or later whose chart link reads.
        if (replaced && g_client.chart_version >= 2 &&
            ReadChartLink(g_client.chart_code, g_client.business_recno, g_client.post_file_code) == BT_OK)
            ap_smart_account_init(g_client.chart_code, g_client.business_recno, g_client.post_file_code);
    }
    // The client context is published on every path past the check, including when no driver
    // exists.
    PublishClientContext();
}
