// After a new installation every enhanced chart is rebuilt from its base chart, so that it
// carries the base chart's new accounts while keeping its own identity.
#include "chart_update.h"

#include "catalogue.h"
#include "client_files.h"
#include "dialogs.h"
#include "entry.h"
#include "forms.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Each character is cast to unsigned char so that bytes above 127 are valid arguments to toupper.
std::string upper(std::string text) {
    for (char &c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// This is the common-controls animation open message (ANSI form). It takes the clip's file name as
// lParam.
constexpr UINT ACM_OPEN = WM_USER + 100;

// The form that shows the pass at work, with the text of what it is doing.
struct UpdateForm {
    // This is null when the form could not be opened, and every later use checks it.
    FPFORM form = nullptr;
    char text[CHART_UPDATE_TEXT_SIZE] = {};
} g_update_form;

// Binding the text buffer to the field is what lets show_update_text redisplay new text. The form
// stays open until close_update_form.
void open_update_form() {
    g_update_form.form = fpg_pfm2form(open_form("9001"));
    if (!g_update_form.form) return;
    HWND window = fp_formwpid(g_update_form.form, 1, 1, 100, 0);
    wp_statusbar(window, 1, 1, 100, 0);
    fp_bindfield(g_update_form.form, CHART_UPDATE_TEXT, g_update_form.text, sizeof g_update_form.text);
    fp_openVV(1, 0, g_update_form.form);
    SendDlgItemMessageA(window, CHART_UPDATE_ANIMATION, ACM_OPEN, 0, reinterpret_cast<LPARAM>("search.avi"));
    wp_proceasynowait();
}

// The text is stored even without a form. Only the redisplay needs the form.
void show_update_text(const std::string &text) {
    CopyText(g_update_form.text, sizeof g_update_form.text, text.c_str(), text.size());
    if (g_update_form.form) fp_dispfield(g_update_form.form, CHART_UPDATE_TEXT);
}

// Nulling the form after closing makes a second call do nothing.
void close_update_form() {
    if (!g_update_form.form) return;
    fp_close(g_update_form.form);
    close_form("9001");
    g_update_form.form = nullptr;
}

struct ChartControl {
    int version = 0;
    std::string base_code;
};

// The chart is closed whatever the read gave. The result is false when either the open or the
// control read fails. The base code is taken up to 5 bytes and stops at a NUL.
bool read_control(const std::string &code, ChartControl *control) {
    if (OpenChartFile(code.c_str()) != BT_OK) return false;
    const bool read = ReadChartControl() == BT_OK;
    if (read) {
        control->version = get_i16(g_chart_file.record + CHART_VERSION);
        const char *base = reinterpret_cast<const char *>(g_chart_file.record + CHART_BASE_CODE);
        control->base_code.assign(base, strnlen(base, 5));
    }
    CloseChartFile();
    return read;
}

void update_chart(const std::string &code) {
    show_update_text("Checking account chart " + code);
    ChartControl enhanced;
    if (!read_control(code, &enhanced)) return;
    // Only enhanced charts (version 2 or more) with a 4-character base code are rebuilt. Every
    // other chart is left as it is.
    if (enhanced.version < 2 || enhanced.base_code.size() != 4) return;
    show_update_text("Updating 'enhanced' account chart " + code);
    ChartControl base;
    // The base chart must itself open, read and be version 2 or more.
    if (!read_control(enhanced.base_code, &base) || base.version < 2) return;
    RebuildEnhancedChart(code.c_str(), enhanced.version, enhanced.base_code.c_str());
}

}  // namespace

// Both branches take characters 4 to 7 of the upper-cased file name. For example, "qchaabcd.qxl"
// gives "ABCD".
std::vector<std::string> ListChartCodes() {
    std::vector<std::string> codes;
    char pattern[BT_MAX_PATH];
    Set_Path_btrv020(pattern, g_config.paths.data_folder, "QCHA*.QXL");
    if (CICOREIsUsingSQL()) {
        char **names = nullptr;
        const int count = CICOREGetMatchingFiles(pattern, &names);
        for (int i = 0; i < count; ++i) codes.push_back(upper(names[i]).substr(4, 4));
        // This frees the name array that CICOREGetMatchingFiles allocated.
        CICOREFreeStringArray(names, count);
    } else {
        ffblk found{};
        for (int rc = findfirst(pattern, &found, 0); rc == 0; rc = findnext(&found))
            codes.push_back(upper(found.ff_name).substr(4, 4));
    }
    return codes;
}

void AccountsChartUpdatePass() {
    // The pass runs only when this call returns 1. The same call with 0 follows only after every
    // chart has been checked.
    if (V2_Installed_file020(&g_config, 1) != 1) return;
    open_update_form();
    show_update_text("Searching database for accounts charts");
    for (const std::string &code : ListChartCodes()) update_chart(code);
    close_update_form();
    V2_Installed_file020(&g_config, 0);
}

void ResetChartUpdateForm() {
    close_update_form();
    // Value-initialising also clears the text buffer.
    g_update_form = UpdateForm{};
}
