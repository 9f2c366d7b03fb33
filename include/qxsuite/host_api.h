// What a host program or a tool may ask of the suite besides the calls a module makes: choose
// and close the record back end, give the host's options, session, window and client picker,
// install the user interface that answers the module's questions, and list the practice's
// clients and charts. Everything here is exported by libqxsuite.so; nothing else of the
// suite's internals is.
#pragma once

#include "suite_api.h"

#include "host.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <map>
#include <string>
#include <vector>

// ---- record back end ---------------------------------------------------------------------------
namespace qx::rm {

enum class Backend {
    File,   // every record file an SQLite database of its own, named as the file
    Sql,    // every record file a table of one database
};

struct Environment {
    Backend backend = Backend::File;
    std::string data_folder = ".";    // where record-number counters live on the file back end
    std::string sql_database;         // the database of the SQL back end
    // False for bulk loads (sample data): nothing is synced to disk until close_all, which
    // then syncs once. A crash during such a load may lose it; it is simply made again.
    bool durable = true;
};

// A commit that failed: its writes since the previous commit are lost. From then on every
// operation on a file that was open on the same store (the file itself on the file back end,
// every file on the SQL back end) answers with the status, the close too, until the file's last
// position is closed.
struct CommitFailure {
    int status = BT_OK;     // BT_DISK_FULL or BT_IO_ERROR; BT_OK: nothing failed
    std::string file;       // the record files whose writes were lost (", " between several)
};

// Selects the back end. Files still open are committed and closed first; a failure of that
// commit stays in first_commit_failure.
QX_SUITE_API void configure(const Environment &environment);
QX_SUITE_API const Environment &environment();

// Commits every pending write of this process. Call before waiting for anything (a question, a
// long pause); also run at exit, where a failure is written to standard error and the process
// exits with 1. BT_OK, or the first failure: of a commit made now, or of one that failed
// earlier on a file still open (`failure`, when given, says which).
[[nodiscard]] QX_SUITE_API int flush_all(CommitFailure *failure = nullptr);
// Commits and closes every file; positions still open answer "file not open" from then on.
// The status is flush_all's.
[[nodiscard]] QX_SUITE_API int close_all(CommitFailure *failure = nullptr);
// The first commit of this process that failed (status BT_OK when none has), for the exit.
[[nodiscard]] QX_SUITE_API CommitFailure first_commit_failure();
// "Record manager status 18 (disk full) on commit of /data/QDAT1202.QXL"; on a database server,
// the server's reason follows on a line of its own.
QX_SUITE_API std::string commit_failure_text(const CommitFailure &failure);
// "Record manager status 2 (I/O error)", and the server's reason as above.
QX_SUITE_API std::string status_message(int status);

// Names of the record files matching `pattern` ('?', '*'; without case): in `folder` on the
// file back end, in the database on the SQL back end. Sorted.
QX_SUITE_API std::vector<std::string> record_files(const std::string &folder, const std::string &pattern);

}  // namespace qx::rm

// ---- the host's side -----------------------------------------------------------------------------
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

QX_SUITE_API void set_options(const Options &options);
QX_SUITE_API const Options &options();

// The host's session record (407 bytes) that GetSessionBlock reads; null: no session.
QX_SUITE_API void set_session(unsigned char *session_record);
QX_SUITE_API void set_main_window(HWND window);

// The host's client selection (toolbar control 1900): fills the selection, false when the
// user chose nothing.
using ClientPicker = std::function<bool(SelectionRecord &selection)>;
QX_SUITE_API void set_client_picker(ClientPicker picker);
QX_SUITE_API SelectionRecord *current_selection();
QX_SUITE_API void set_current_selection(SelectionRecord *selection);

}  // namespace qx::host

// ---- the user interface the module's questions go to ----------------------------------------------
namespace qx::ui {

enum class AnswerMode {
    None,       // only the answers file and the options below answer
    Yes,        // every question Yes; prompts their "Yes" button or default; forms OK as shown
                // (a list: its selected row; a list with none, or whose OK is disabled: unanswered)
    YesToAll,   // as Yes, and "Yes to all" where it is offered
    No,         // every question No; prompts their "No" button or default; forms and choosers cancelled
};

// A run without a person: texts go to standard error, answers come from here.
struct ScriptedSetup {
    AnswerMode mode = AnswerMode::None;
    std::optional<std::string> folder;   // what every folder chooser returns
    std::string answers_file;            // empty: none
    // Status lines (which change with every record of a long run) at most one per interval;
    // 0 writes every change.
    int status_interval_ms = 0;
};

// A person at the terminal answers.
QX_SUITE_API void install_console();
// The scripted interface answers; false with `error` when the answers file cannot be read.
QX_SUITE_API bool install_scripted(const ScriptedSetup &setup, std::string *error);
// True once the scripted interface met a dialog it had no answer for (the run has failed).
QX_SUITE_API bool scripted_run_failed();
// Puts back the interface in force before install_console or install_scripted.
QX_SUITE_API void uninstall();
// The host answers a form of the module itself (options it took from its own command line): the
// form of `dialog` is shown with the given tick states and confirmed, without waiting for anyone.
// Ticks of ids the form does not have are ignored. clear_form_answers forgets every such answer.
QX_SUITE_API void answer_form(int dialog, const std::map<int, bool> &ticks);
QX_SUITE_API void clear_form_answers();

// Shows a list to choose one row from, through the interface in force: the row chosen, or -1
// when the user cancelled.
QX_SUITE_API int choose_row(int dialog, const std::string &title, const std::vector<std::string> &rows);

}  // namespace qx::ui

// ---- the practice's clients and charts -----------------------------------------------------------
namespace qx::catalogue {

struct Business {
    int32_t recno = 0;
    std::string name;
    int type = 0;
    bool academy = false;
};

struct Chart {
    std::string code;
    std::string name;
    int version = 0;
    std::string base_code;
    uint32_t client_types = 0;
};

struct Client {
    std::string id;
    int32_t business_recno = 0;
    uint32_t flags = 0;
};

// Every client of the client file, in identifier order. `status`, when given, says whether the
// list is whole: BT_OK (a practice without a client file has no clients), else the record
// manager's status of the open or of the read that failed, the clients read before it listed.
QX_SUITE_API std::vector<Client> list_clients(const std::string &data_folder, int *status = nullptr);
// The business of a client (by identifier, without case); false when either is missing.
QX_SUITE_API bool read_client_business(const std::string &data_folder, const std::string &client_id,
                                       Business *business);
QX_SUITE_API bool read_business(const std::string &data_folder, int32_t recno, Business *business);
// Every chart of the data folder with its control record, in code order.
QX_SUITE_API std::vector<Chart> list_charts(const std::string &data_folder);

}  // namespace qx::catalogue
