/*
 * Loads the module library and runs one of its menu commands as the host would. run_command first
 * sets up the host state the module reads: the options, a session record, the current selection, a
 * client picker and a main window. It then posts the command to that window as WM_COMMAND, so the
 * command is already queued when the module's QXABAKWinMain starts. For bulk runs the observer is
 * installed only for that call, and the log path is fetched afterwards. The result requires both a
 * zero last command result and a clean close of the record manager.
 */
#include "host_run.h"

#include "host_api.h"
#include "qxabak.h"
#include "win32.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace qxabak {
namespace {

// readlink does not end the text with a null, so the returned length places it, and sizeof - 1
// leaves room for it. /opt/q/bin/qxabak gives /opt/q/bin. On failure the current folder "." is
// used.
std::string program_folder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = 0;
    const std::string text = path;
    return text.substr(0, text.find_last_of('/'));
}

using WinMain = decltype(&QXABAKWinMain);
using LastResult = decltype(&QXABAKLastCommandResult);
using SetBulkObserver = decltype(&QXABAKSetBulkObserver);
using BulkLogPath = decltype(&QXABAKBulkLogPath);

// The host's own window: menu commands the module passes on end here.
LRESULT host_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Commands that reach the host are swallowed; every other message gets default handling.
    if (message == WM_COMMAND) return 0;
    return DefWindowProcA(window, message, wparam, lparam);
}

// This host has no toolbar or title to follow the module's change of client.
void selection_changed(qxdllctl *) {}

constexpr int CLIENT_PICKER_DIALOG = 9101;

// The host's client selection: the clients of the data folder as a list to choose from.
bool pick_client(SelectionRecord &selection) {
    // Returns false with the selection untouched when there are no clients or the list is
    // cancelled (a negative row).
    const std::string &folder = qx::host::options().data_folder;
    const auto clients = qx::catalogue::list_clients(folder);
    if (clients.empty()) return false;
    std::vector<std::string> rows;
    for (const auto &client : clients) {
        qx::catalogue::Business business;
        qx::catalogue::read_business(folder, client.business_recno, &business);
        // The identifier is padded to 10 columns before two spaces and the name, so "AB1" gets 7
        // spaces. A longer identifier gets no padding.
        rows.push_back(client.id + std::string(client.id.size() < 10 ? 10 - client.id.size() : 0, ' ') + "  " +
                       business.name);
    }
    const int row = qx::ui::choose_row(CLIENT_PICKER_DIALOG, "Select Client", rows);
    if (row < 0) return false;
    std::memset(selection.client_id, 0, sizeof selection.client_id);
    // The identifier is zero-filled and then copied with room for a closing null, so a long one is
    // cut short.
    std::strncpy(selection.client_id, clients[size_t(row)].id.c_str(), sizeof selection.client_id - 1);
    return true;
}

void fill_session(unsigned char *session) {
    // The record is zeroed first, so every field not set here reads as zero. The uid and pid are
    // cut to their low 16 bits; the staff id keeps the full uid.
    std::memset(session, 0, SESSION_RECORD_SIZE);
    const uint32_t uid = uint32_t(getuid());
    session_set16(session, SESSION_USER_WORD, uint16_t(uid));
    session_set16(session, SESSION_USER_WORD2, uint16_t(getpid()));
    std::snprintf(reinterpret_cast<char *>(session + SESSION_TITLE), SESSION_TITLE_SIZE, "qxabak");
    session_set16(session, SESSION_ACCESS_LEVEL, 0xFFFF);
    session_set32(session, SESSION_STAFF_ID, uid);
}

void fill_selection(SelectionRecord &selection, const CommandRun &run) {
    std::memset(&selection, 0, sizeof selection);
    // Both codes are uppercased after copying, so --client acme01 selects ACME01. At most 4 chart
    // characters are copied.
    std::strncpy(selection.client_id, run.client.c_str(), sizeof selection.client_id - 1);
    std::strncpy(selection.chart_code, run.chart.c_str(), 4);
    for (char &c : selection.client_id) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (char &c : selection.chart_code) c = char(std::toupper(static_cast<unsigned char>(c)));
}

}  // namespace

void *load_module(std::string *error) {
    // The module's own exports stay its own (RTLD_LOCAL): what another library needs of it, it
    // looks up in it by name.
    std::vector<std::string> candidates;
    // Candidates are tried in order: $QXABAK_MODULE, then the program-relative path, then the bare
    // name, which dlopen looks up on the library search path.
    if (const char *env = std::getenv("QXABAK_MODULE"); env && *env) candidates.push_back(env);
    // The program's run path ($ORIGIN/../lib), named outright: a loader that stands between the
    // program and dlopen (a sanitizer's) would otherwise search its own run path instead.
    candidates.push_back(program_folder() + "/../lib/libqxabak.so");
    candidates.push_back("libqxabak.so");
    std::string reasons;
    for (const std::string &candidate : candidates) {
        // A path that does not exist is skipped without adding a reason. Only a real load failure
        // adds its dlerror text, one line each.
        if (candidate.find('/') != std::string::npos && access(candidate.c_str(), F_OK) != 0) continue;
        if (void *module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
        reasons += std::string("\n  ") + dlerror();
    }
    *error = "cannot load the module libqxabak.so" + (reasons.empty() ? std::string(" (not found)") : reasons);
    return nullptr;
}

int run_command(const CommandRun &run) {
    std::string error;
    void *module = load_module(&error);
    if (!module) {
        std::fprintf(stderr, "qxabak: %s\n", error.c_str());
        return EXIT_FAILED;
    }
    auto win_main = reinterpret_cast<WinMain>(dlsym(module, "QXABAKWinMain"));
    auto last_result = reinterpret_cast<LastResult>(dlsym(module, "QXABAKLastCommandResult"));
    if (!win_main || !last_result) {
        std::fprintf(stderr, "qxabak: the module lacks its entry points\n");
        return EXIT_FAILED;
    }
    qx::host::set_options(run.options);
    // Static storage keeps the session and the selection valid after run_command returns, since
    // their addresses are handed to the host state and to the control block.
    static unsigned char session[SESSION_RECORD_SIZE];
    fill_session(session);
    qx::host::set_session(session);
    static SelectionRecord selection;
    fill_selection(selection, run);
    qx::host::set_current_selection(&selection);
    qx::host::set_client_picker(&pick_client);
    HWND window = qx_create_window("QXABAKHost", "qxabak", nullptr, 0, &host_window_procedure);
    qx::host::set_main_window(window);

    qxdllctl control{};
    control.size = sizeof control;
    control.instance = module;
    control.session = session;
    control.selection = &selection;
    control.host_procedure = &host_window_procedure;
    control.selection_changed = &selection_changed;
    auto set_observer = reinterpret_cast<SetBulkObserver>(dlsym(module, "QXABAKSetBulkObserver"));
    auto bulk_log = reinterpret_cast<BulkLogPath>(dlsym(module, "QXABAKBulkLogPath"));
    // The observer is set just for the module's run and cleared right after, so the module keeps
    // no pointer to the caller's report once it returns.
    if (set_observer) set_observer(run.bulk_observer, run.bulk_context);
    PostMessageA(window, WM_COMMAND, WPARAM(run.command), 0);
    win_main(&control, nullptr);
    if (set_observer) set_observer(nullptr, nullptr);
    // The log path is fetched after the run so that it names the log of this run.
    if (run.bulk_log && bulk_log) *run.bulk_log = bulk_log();
    DestroyWindow(window);
    // A commit that fails here is named by the program's exit (first_commit_failure).
    const int closed = qx::rm::close_all();
    // A zero result from the module with a failed close still gives EXIT_FAILED.
    return last_result() == 0 && closed == BT_OK ? EXIT_DONE : EXIT_FAILED;
}

}  // namespace qxabak
