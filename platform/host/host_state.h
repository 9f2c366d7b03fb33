// The host side of the suite: what the host program sets up before it calls the module (its
// options, session, main window, client selection) and what the host keeps while the module
// runs (stop reasons for its loop, toolbar, menu and title state). The qxabak program and the
// tests drive it.
#pragma once

#include "host.h"

#include <functional>
#include <map>
#include <string>

namespace qx::host {

// Options from the host's command line; they override the configuration file.
struct Options {
    std::string data_folder = ".";
    std::string post_folder;      // empty: the configuration file's, else the data folder
    std::string backend;          // "file" or "sql"; empty: the configuration file's, else file
    std::string sql_database;     // empty: the configuration file's, else DATA/practice.db
};

// Name of the configuration file in the data folder. Lines "key = value"; '#' starts a comment.
// Keys: post_folder, backend, sql_database, v2_installed, v2_issued, develop_mode,
// trace_sectors, telemetry, staff.<id> (the staff member's name).
constexpr const char *CONFIG_FILE = "qxsuite.cfg";

void set_options(const Options &options);
const Options &options();

// Values of the configuration file as last read (empty when absent).
std::string setting(const std::string &key);
// Changes one value in the configuration file, keeping the others.
bool save_setting(const std::string &key, const std::string &value);

// The host's session record (407 bytes) that GetSessionBlock reads; null: no session.
void set_session(unsigned char *session_record);
void set_main_window(HWND window);

// The host's client selection (toolbar control 1900): fills the selection, false when the
// user chose nothing.
using ClientPicker = std::function<bool(SelectionRecord &selection)>;
void set_client_picker(ClientPicker picker);
SelectionRecord *current_selection();
void set_current_selection(SelectionRecord *selection);

// The next call of the host's loop reports a stop reason with its parameter.
void post_stop_reason(int reason, int32_t parameter);

// What the host saw, for tests and the host's own display.
struct Observed {
    int menu_updates = 0;
    int toolbar_refreshes = 0;
    int selection_callbacks = 0;
    int posting_starts = 0;
    std::string last_error;
};
Observed &observed();

// Forgets everything above (between tests, and when the host starts over).
void reset();

}  // namespace qx::host
