// The module's session with the host: start-up, the host's loop, a change of client within
// the session, and tear-down.
#include "catalogue.h"
#include "chart_update.h"
#include "client_files.h"
#include "entry.h"

#include <cctype>
#include <cstring>

// These module words are listed in the window-session table, so they are restored at session start
// and saved at its end.
int32_t g_chart_mode = 0;
int32_t g_host_words[4] = {};
int32_t g_module_word = 0;
MSG g_start_message;

namespace {

void upper_case(char *text, size_t size) {
    for (size_t i = 0; i < size && text[i]; ++i) text[i] = char(std::toupper(static_cast<unsigned char>(text[i])));
}

void load_client(const char *client_id) {
    // At most CLIENT_ID_SIZE - 1 characters are copied; the record is then read with the client
    // files open.
    CopyText(g_client.client_id, CLIENT_ID_SIZE, client_id, CLIENT_ID_SIZE - 1);
    OpenClientFiles();
    ReadClientRecord(BT_GET_EQUAL);
    CloseClientFiles();
}

// The chart stays selected only when its file opens.
void load_chart(const char *chart_code) {
    // An unknown chart code is cleared rather than published.
    CopyText(g_client.chart_code, CHART_CODE_SIZE, chart_code, 4);
    if (OpenChartFile(g_client.chart_code) == BT_OK)
        CloseChartFile();
    else
        std::memset(g_client.chart_code, 0, CHART_CODE_SIZE);
}

void client_change_within_run(SelectionRecord *selection) {
    upper_case(selection->client_id, sizeof selection->client_id);
    upper_case(selection->chart_code, sizeof selection->chart_code);
    // Compared before loading, so later steps know whether the host picked a different client.
    const bool other_client = std::strncmp(selection->client_id, g_client.client_id, CLIENT_ID_SIZE) != 0;
    load_client(selection->client_id);
    load_chart(selection->chart_code);
    g_client.posting_entry_number = selection->posting_entry_number;
    PublishClientContext();
    // Business type and record number go back into the host's selection after publishing.
    selection->business_type = g_client.business_type;
    selection->business_recno = g_client.business_recno;
    // Posting start and the accounting-standard check run only on a change to a different,
    // non-empty client.
    if (other_client && g_client.client_id[0]) {
        ap_Start_Posting_On_Empty_Posting_Entry(g_client.client_id, 0, 1);
        ap_recommend_accounting_std_change(g_client.client_id, g_client.chart_code);
    }
    APRD_TOOLBAR &toolbar = APRD_TOOLBAR::Instance();
    if (!toolbar.Init()) return;
    // With no client, the toolbar shows state 0, 0; if Init fails, the toolbar is left alone.
    if (!g_client.client_id[0]) {
        toolbar.update_state(0, 0);
        toolbar.show();
        return;
    }
    // Only incorporated charities set e-file visibility, from the FRS posting-entry check.
    if (g_client.business_type == BUSINESS_INCORPORATED_CHARITY) {
        int32_t value = 0;
        const int frs = ap_GetIsFRSPostingEntryForNonGroup(g_client.business_recno, g_client.chart_code,
                                                           g_client.posting_entry_number, &value);
        toolbar.SetEfileForICHAsVisible(frs, g_client.business_recno, value);
    }
    toolbar.update_state(g_client.business_type, g_client.business_recno);
    toolbar.show();
}

// Runs the host's loop until the session ends; the session's result.
int32_t run_loop(SelectionRecord *selection) {
    int32_t result = 0;
    for (;;) {
        int handle = 0;
        // Only the low 16 bits of wp_proc's result select the case.
        const int code = wp_proc(&handle) & 0xFFFF;
        if (code == WP_KEY_TO_PASS) {
            wp_pass2os(wp_lastkeypressed());
        } else if (code == WP_END || code == WP_END_ALT) {
            return result;
        } else if (code == WP_STOP_REASON) {
            int reason = 0;
            int32_t parameter = 0;
            // If the reason cannot be read, the loop simply continues.
            if (!wp_stopprocreason(&handle, &reason, &parameter)) continue;
            const int low = LOWORD(uint32_t(parameter));
            if (reason == 3 && (low == 3000 || low == 3010) && selection) {
                client_change_within_run(selection);
            } else if (reason == 4 && low == 1) {
                // For example, parameter 0x00050001 with reason 4 has low word 1 and returns 5.
                return int32_t(HIWORD(uint32_t(parameter)));
            }
        }
    }
}

}  // namespace

int32_t RunSession(SelectionRecord *selection) {
    fp_init(1);
    MpInit(1, 1);
    wp_init(2);
    fp_qxstdenv(g_client.session ? session_get16(g_client.session, SESSION_STD_ENV) : 0);
    // A static, empty selection stands in when the host gives none, so later steps never see null.
    static SelectionRecord none{};
    if (!selection) selection = &none;
    upper_case(selection->client_id, sizeof selection->client_id);
    upper_case(selection->chart_code, sizeof selection->chart_code);
    g_chart_mode = 0;
    g_client.development_mode = APEnvironmentalSettings::GetIsQXDevelopMode() ? 1 : 0;
    g_client.sector_tracing = CICOREDoTraceSectors();
    if (V2_Issued_file020(&g_config, 1) == 1) ap_Version2_issued();
    // The chart update pass runs before any client is loaded.
    AccountsChartUpdatePass();
    load_client(selection->client_id);
    load_chart(selection->chart_code);

    // Each entry pairs a field with its size and the list ends with a null entry; the same table
    // is handed to the restore below and to the save at the end.
    WinsessionItem table[] = {
        {g_client.client_id, CLIENT_ID_SIZE},
        {g_client.chart_code, CHART_CODE_SIZE},
        {&g_client.posting_entry_number, 4},
        {&g_host_words[0], 4},
        {&g_host_words[1], 4},
        {&g_host_words[2], 4},
        {&g_host_words[3], 4},
        {&g_module_word, 4},
        {nullptr, 0},
    };
    Get_AP_Winsession_sint999(g_client.session, g_config.paths.data_folder, table);
    // The host's posting entry number overrides any value the table restored.
    g_client.posting_entry_number = selection->posting_entry_number;
    // Client and chart are recorded after restoring, so a change made during the loop can be seen.
    char started_client[CLIENT_ID_SIZE], started_chart[CHART_CODE_SIZE];
    std::memcpy(started_client, g_client.client_id, sizeof started_client);
    std::memcpy(started_chart, g_client.chart_code, sizeof started_chart);
    PublishClientContext();
    // The command that started the module is reposted now that the client is loaded, so it runs
    // inside the loop.
    if (g_start_message.message == WM_COMMAND)
        PostMessageA(g_start_message.hwnd, g_start_message.message, g_start_message.wParam, g_start_message.lParam);

    const int32_t result = run_loop(selection);

    // If the client or chart changed, the posting entry number is zeroed so it is not saved
    // against another client.
    if (std::memcmp(started_client, g_client.client_id, sizeof started_client) != 0 ||
        std::memcmp(started_chart, g_client.chart_code, sizeof started_chart) != 0)
        g_client.posting_entry_number = 0;
    Save_AP_Winsession_sint999(g_client.session, table);
    CloseAllFiles();
    return result;
}
