// Accounts-production services of the host: title bar, toolbar, menu, client selection, chart
// pickers, installation markers and environment settings, telemetry.
#include "host_api.h"
#include "host_internal.h"
#include "rm_names.h"
#include "ui.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Copies at most capacity - 1 bytes and always ends the text with a zero. For example, "ABCDEFG"
// with capacity 5 gives "ABCD".
void copy_text(char *out, size_t capacity, const std::string &text) {
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

// The catalogue reads below all look in the data folder of the host's options.
const std::string &data_folder() { return qx::host::options().data_folder; }

constexpr int CHART_PICKER_DIALOG = 9100;

}  // namespace

// Returns 0 for a null or empty client id, a null buffer, a size of 0 or less, or a client whose
// business cannot be read. Otherwise it writes the business name cut to size - 1 characters and
// returns 1. For example, size 10 with "Smith Holdings" gives "Smith Hol".
int tb_client_title_bar_text(const char *client_id, char *text, int size) {
    if (!client_id || !*client_id || !text || size <= 0) return 0;
    qx::catalogue::Business business;
    if (!qx::catalogue::read_client_business(data_folder(), client_id, &business)) return 0;
    copy_text(text, size_t(size), business.name);
    return 1;
}

// Only counts the refresh in the host's observed counters, and always returns 0.
int GlueTBNewCurr(void *) {
    ++qx::host::observed().toolbar_refreshes;
    return 0;
}

// Acts only on the client-selection control. It needs both a current selection and a client
// picker, and returns 1 only when the picker reports success.
int GlueTBPerformControl(void *, int control) {
    if (control != TB_CLIENT_SELECTION) return 0;
    SelectionRecord *selection = qx::host::current_selection();
    const auto &picker = qx::host::client_picker();
    if (!selection || !picker) return 0;
    return picker(*selection) ? 1 : 0;
}

int ap_MenuUpdate(qxdllctl *) {
    ++qx::host::observed().menu_updates;
    return 0;
}

// A function-local static, so there is one toolbar per process, made on the first call.
APRD_TOOLBAR &APRD_TOOLBAR::Instance() {
    static APRD_TOOLBAR toolbar;
    return toolbar;
}

bool APRD_TOOLBAR::Init() { return true; }

// Records the business and turns the buttons back on, undoing disable_buttons.
void APRD_TOOLBAR::update_state(int business_type, int32_t business_recno) {
    state_type = business_type;
    state_recno = business_recno;
    buttons_enabled = true;
}

void APRD_TOOLBAR::show() { shown = true; }

// disable_count grows on every call, repeated ones included.
void APRD_TOOLBAR::disable_buttons() {
    buttons_enabled = false;
    ++disable_count;
}

void APRD_TOOLBAR::SetEfileForICHAsVisible(int, int32_t, int32_t) {}

// A chart is kept when its client_types shares any bit with filter, so a filter of 0 leaves an
// empty list that no choice can pass. Each row shows the code, two spaces, then the name, and a
// chosen row indexes the kept charts in the same order.
int ap_list_charts(const char *prompt, char *chart_code, uint32_t filter, int) {
    if (!chart_code) return 0;
    std::vector<qx::catalogue::Chart> charts;
    for (const auto &chart : qx::catalogue::list_charts(data_folder()))
        if (chart.client_types & filter) charts.push_back(chart);
    qx::ui::FormRequest form;
    form.dialog = CHART_PICKER_DIALOG;
    form.title = "Select Chart";
    qx::ui::FormField list;
    list.id = 1;
    list.type = qx::ui::FormField::Type::List;
    list.text = prompt ? prompt : "";
    for (const auto &chart : charts) list.rows.push_back(chart.code + "  " + chart.name);
    form.fields.push_back(list);
    const qx::ui::FormResult result = qx::ui::current().run_form(form);
    // Cancelling or choosing a row outside the list returns 0 and leaves chart_code untouched. A
    // chosen code is cut to four characters plus the terminator.
    if (!result.confirmed || result.selected_row < 0 || size_t(result.selected_row) >= charts.size()) return 0;
    copy_text(chart_code, 5, charts[size_t(result.selected_row)].code);
    return 1;
}

// Business type 10 looks for the chart "ICHA" and type 11 for "UCHA"; any other type returns 0.
// The result is 1 only when that chart is listed in the data folder.
int ap_assign_chart_to_charity_group(char *chart_code, int32_t, int business_type) {
    if (!chart_code) return 0;
    const char *wanted = business_type == 10 ? "ICHA" : business_type == 11 ? "UCHA" : nullptr;
    if (!wanted) return 0;
    for (const auto &chart : qx::catalogue::list_charts(data_folder())) {
        if (chart.code == wanted) {
            copy_text(chart_code, 5, chart.code);
            return 1;
        }
    }
    return 0;
}

// 1 only when the business record reads and its academy flag is set.
int Is_An_Academy_Client_accp952(int32_t business_recno) {
    qx::catalogue::Business business;
    return qx::catalogue::read_business(data_folder(), business_recno, &business) && business.academy ? 1 : 0;
}

// Installation markers: query 1 asks, query 0 clears.
static int marker(const char *key, int query) {
    // A nonzero query reads the setting. Query 0 saves "0" and returns whether the save succeeded.
    if (query) return qx::host::setting_is_on(key) ? 1 : 0;
    return qx::host::save_setting(key, "0") ? 1 : 0;
}

int V2_Issued_file020(const ConfigRecord *, int query) { return marker("v2_issued", query); }
int V2_Installed_file020(const ConfigRecord *, int query) { return marker("v2_installed", query); }
void ap_Version2_issued(void) {}

int ap_Start_Posting_On_Empty_Posting_Entry(const char *, int, int) {
    ++qx::host::observed().posting_starts;
    return 0;
}

int ap_recommend_accounting_std_change(const char *, const char *) { return 0; }

// Always returns 0, with *value cleared when given.
int ap_GetIsFRSPostingEntryForNonGroup(int32_t, const char *, int32_t, int32_t *value) {
    if (value) *value = 0;
    return 0;
}

int ap_smart_account_init(const char *, int32_t, char *) { return 0; }

int CICOREDoTraceSectors(void) { return qx::host::setting_is_on("trace_sectors") ? 1 : 0; }

bool APEnvironmentalSettings::GetIsQXDevelopMode() { return qx::host::setting_is_on("develop_mode"); }

bool cTrack::IsEnabled() { return qx::host::setting_is_on("telemetry"); }

// A null menu or item is written as empty, giving for example " > Print".
void cMainMenu::Selected(const char *menu, const char *item) {
    Trace(6, 0, "Logs\\Telemetry", "%s > %s", menu ? menu : "", item ? item : "");
}
