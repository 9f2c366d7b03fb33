// The host's structures and the host-library services the module calls: working block,
// configuration, session, window-session values, the host's processing loop, title bar,
// toolbar, menu, chart pickers, accounts-production settings, telemetry, trace and errors.
#pragma once

#include "suite_api.h"

#include "recordmanager.h"
#include "win32.h"

#include <cstdint>

// ---- host structures ---------------------------------------------------------------------------

// The current selection, kept by the host.
struct SelectionRecord {
    char client_id[11];          // up to 10 characters, NUL-terminated
    char chart_code[9];          // up to 4 characters, NUL-terminated
    int32_t posting_entry_id;
    void *toolbar;               // the host's toolbar control
    int32_t posting_entry_number;
    int32_t business_type;       // written by the module on a client change
    int32_t business_recno;      // written by the module on a client change
};

struct qxdllctl;
using SelectionChanged = void (*)(qxdllctl *block);

// The host's control structure (and the working block the host library makes from it).
struct qxdllctl {
    uint32_t size;
    uint32_t version;
    HINSTANCE instance;                  // the module instance
    unsigned char *session;              // the SessionRecord in force
    SelectionRecord *selection;
    WNDPROC host_procedure;              // the host window's own procedure
    void *reserved[3];
    SelectionChanged selection_changed;  // called after the module has written a new selection
    void *reserved2[2];
    int32_t started;                     // set to 1 by the module once it has the block
};

// SessionRecord: 407 bytes, host-defined. Fields, at byte offsets:
constexpr int SESSION_RECORD_SIZE = 407;
constexpr int SESSION_USER_WORD = 0;        // 16-bit: the user's first identifying word
constexpr int SESSION_TITLE = 82;           // NUL-terminated title of the main window
constexpr int SESSION_USER_WORD2 = 130;     // 16-bit: the user's second identifying word
constexpr int SESSION_STD_ENV = 132;        // 16-bit standard-environment code
constexpr int SESSION_FLAGS_BYTE = 134;
constexpr int SESSION_ACCESS_LEVEL = 333;   // 16-bit (the record manager's access check reads it)
constexpr int SESSION_EXTRA_WORD = 399;     // 32-bit
constexpr int SESSION_STAFF_ID = 403;       // 32-bit
constexpr int SESSION_TITLE_SIZE = 48;     // the title text, NUL included

// The packed session block of GetSessionBlock: 16-bit at 0 (to 0), 16-bit at 4 (to 130), 32-bit
// at 6 (to 403), 16-bit at 10 (to 132), byte at 14 (to 134), 16-bit at 15 (to 333), 32-bit at
// 17 (to 399), text at 25 (to 82).
constexpr int SESSION_BLOCK_SIZE = 25 + 48;

QX_SUITE_API uint16_t session_get16(const unsigned char *record, int offset);
QX_SUITE_API uint32_t session_get32(const unsigned char *record, int offset);
QX_SUITE_API void session_set16(unsigned char *record, int offset, uint16_t value);
QX_SUITE_API void session_set32(unsigned char *record, int offset, uint32_t value);

// The configuration the module reads.
struct ConfigRecord {
    RmConfiguration paths;   // data folder, post-file folder
    int backend_sql;         // 1: the SQL back end
    char sql_database[BT_MAX_PATH];
};

// ---- working block, instance, configuration, session ------------------------------------------
QX_SUITE_API qxdllctl *_qxbc_init_struct(qxdllctl *host, int size, int flags, const char *source, int line);
QX_SUITE_API void _qxbc_free_struct(qxdllctl *host, qxdllctl *block, const char *source, int line);
QX_SUITE_API void qx_setinstance(HINSTANCE instance);
QX_SUITE_API HINSTANCE qx_getinstance(void);
// 1 when the configuration was read into `config`, 0 when it could not be.
QX_SUITE_API int config_read_conf010(ConfigRecord *config);
// 1 when the session block was filled.
QX_SUITE_API int GetSessionBlock(unsigned char *block);
// The staff member's name (empty when unknown) into `name` (at least 41 bytes).
QX_SUITE_API int GetStaffIdent(int32_t staff_id, char *name);

// Window-session values: a table of addresses and sizes, ended by a null address. Values are
// kept per staff member; the first two items name the client and chart, and the saved values
// are restored only while those two are the ones in force.
struct WinsessionItem {
    void *address;
    int size;
};
QX_SUITE_API int Get_AP_Winsession_sint999(const unsigned char *session, const char *data_path, WinsessionItem *table);
QX_SUITE_API int Save_AP_Winsession_sint999(const unsigned char *session, WinsessionItem *table);

// ---- processing loop and windows ---------------------------------------------------------------
QX_SUITE_API void fp_init(int mode);
QX_SUITE_API void MpInit(int a, int b);
QX_SUITE_API void wp_init(int mode);
QX_SUITE_API void fp_qxstdenv(int code);
// Runs the host's loop until something needs the caller: 0xFF02 a key to pass on, 0xFF03
// nothing, 0xFF04/0xFF05 the end of the session, 0xFF06 a stop reason to fetch.
QX_SUITE_API int wp_proc(void *handle);
// Non-zero with a reason and its parameter when the loop stopped for one.
QX_SUITE_API int wp_stopprocreason(void *handle, int *reason, int32_t *parameter);
QX_SUITE_API int wp_lastkeypressed(void);
QX_SUITE_API void wp_pass2os(int key);
QX_SUITE_API HWND wp_getparentwindow(void);

constexpr int WP_KEY_TO_PASS = 0xFF02;
constexpr int WP_NOTHING = 0xFF03;
constexpr int WP_END = 0xFF04;
constexpr int WP_END_ALT = 0xFF05;
constexpr int WP_STOP_REASON = 0xFF06;

// ---- title bar, toolbar, menu ------------------------------------------------------------------
// 1 with the host's title-bar text for the client in `text` (capacity `size`).
QX_SUITE_API int tb_client_title_bar_text(const char *client_id, char *text, int size);
QX_SUITE_API int GlueTBNewCurr(void *toolbar);
// Performs a toolbar control; 1900 is the host's client selection.
QX_SUITE_API int GlueTBPerformControl(void *toolbar, int control);
constexpr int TB_CLIENT_SELECTION = 1900;
QX_SUITE_API int ap_MenuUpdate(qxdllctl *block);

class QX_SUITE_API APRD_TOOLBAR {
public:
    static APRD_TOOLBAR &Instance();
    bool Init();
    void update_state(int business_type, int32_t business_recno);
    void show();
    void disable_buttons();
    void SetEfileForICHAsVisible(int frs_result, int32_t business_recno, int32_t value);

    // What the host's toolbar shows, for the host and tests.
    bool buttons_enabled = true;
    bool shown = false;
    int state_type = 0;
    int32_t state_recno = 0;
    int disable_count = 0;
};

// ---- accounts-production services -------------------------------------------------------------
// Lets the user pick a chart whose client types match `filter`; the code goes to `chart_code`.
QX_SUITE_API int ap_list_charts(const char *prompt, char *chart_code, uint32_t filter, int flags);
QX_SUITE_API int ap_assign_chart_to_charity_group(char *chart_code, int32_t business_recno, int business_type);
QX_SUITE_API int Is_An_Academy_Client_accp952(int32_t business_recno);
QX_SUITE_API int V2_Issued_file020(const ConfigRecord *config, int query);
QX_SUITE_API int V2_Installed_file020(const ConfigRecord *config, int query);
QX_SUITE_API void ap_Version2_issued(void);
QX_SUITE_API int ap_Start_Posting_On_Empty_Posting_Entry(const char *client_id, int a, int b);
QX_SUITE_API int ap_recommend_accounting_std_change(const char *client_id, const char *chart_code);
QX_SUITE_API int ap_GetIsFRSPostingEntryForNonGroup(int32_t business_recno, const char *chart_code, int32_t entry, int32_t *value);
QX_SUITE_API int ap_smart_account_init(const char *chart_code, int32_t business_recno, char *post_file_code);
QX_SUITE_API int CICOREDoTraceSectors(void);

class QX_SUITE_API APEnvironmentalSettings {
public:
    static bool GetIsQXDevelopMode();
};

// ---- telemetry ---------------------------------------------------------------------------------
class QX_SUITE_API cTrack {
public:
    static bool IsEnabled();
};
class QX_SUITE_API cMainMenu {
public:
    static void Selected(const char *menu, const char *item);
};

// ---- trace and errors --------------------------------------------------------------------------
// Writes one line to the trace file `name` + ".trc" (relative names under the current folder,
// '\' read as '/'). 0 when written.
QX_SUITE_API int Trace(int kind, int flags, const char *name, const char *format, ...);
// Reports an error of the module; a non-zero severity makes it fatal (the command is abandoned).
QX_SUITE_API void _exgen_error(int severity, const char *text, int code, const char *source, int line);
// Removes trailing `blank` characters in place.
QX_SUITE_API char *strip_trail(char *text, char blank);

// ---- dates -------------------------------------------------------------------------------------
// The suite's day numbers: 1 is 1 January 1900, counting every day since (Gregorian calendar).
// 0 means no date. date_to_int gives 0 for an impossible date.
QX_SUITE_API int32_t date_to_int(int day, int month, int year);
// The calendar date of a day number; false for 0 or a negative number.
QX_SUITE_API bool int_to_date(int32_t date, int *day, int *month, int *year);
// "DD/MM/YYYY" with the given separator, into `text` (at least 11 bytes) or, when `text` is
// null, into a buffer of the caller's thread kept until the next call; an empty text for 0.
QX_SUITE_API char *Date_to_Char_genr010(int32_t date, char *text, const char *separator);
