// Making sure a client and a chart are selected before a command runs.
#include "catalogue.h"
#include "chart_finder.h"
#include "client_files.h"
#include "entry.h"
#include "ui_services.h"

#include <cctype>
#include <cstring>

namespace {

// Upper-cases in place, stopping at the first NUL or after size bytes, so a field that fills its
// whole buffer is never read past its end; the cast through unsigned char keeps toupper defined
// for bytes above 127.
void upper_case(char *text, size_t size) {
    for (size_t i = 0; i < size && text[i]; ++i) text[i] = char(std::toupper(static_cast<unsigned char>(text[i])));
}

void set_chart_code(const char *code) {
    // Takes at most 4 characters of code, bounded by CHART_CODE_SIZE.
    CopyText(g_client.chart_code, CHART_CODE_SIZE, code, 4);
}

// The host's client selection, and the client it leaves selected.
void select_client_through_host() {
    // Without a control block or a host selection there is nothing to ask, so business_recno stays
    // as it was and the caller reports No Client.
    SelectionRecord *selection = g_client.control ? g_client.control->selection : nullptr;
    if (!selection) return;
    // The host's toolbar runs its client selection first, so the selection record read below holds
    // what was picked.
    GlueTBPerformControl(selection->toolbar, TB_CLIENT_SELECTION);
    upper_case(selection->client_id, sizeof selection->client_id);
    upper_case(selection->chart_code, sizeof selection->chart_code);
    // A fixed CLIENT_ID_SIZE bytes are copied and the last one is forced to NUL, so an id filling
    // the field loses its final character.
    std::memcpy(g_client.client_id, selection->client_id, CLIENT_ID_SIZE);
    g_client.client_id[CLIENT_ID_SIZE - 1] = 0;
    // Both files are open while the client record for the id just copied is read, and they are
    // closed straight after.
    OpenCountedFile(g_client_file);
    OpenCountedFile(g_business_file);
    ReadClientRecord(BT_GET_EQUAL);
    CloseClientFiles();
    set_chart_code(selection->chart_code);
    g_client.posting_entry_number = selection->posting_entry_number;
    PublishClientContext();
}

void reread_business() {
    OpenCountedFile(g_business_file);
    // The business record is read again by its record number, packed into a 4-byte key, before
    // business_type is used below.
    unsigned char key[4];
    put_i32(key, g_client.business_recno);
    ReadDataFile(g_business_file, BT_GET_EQUAL, key, sizeof key);
    CloseCountedFile(g_business_file, 0);
}

}  // namespace

// Gives one flag per business type, always ORed with 0x400. For example, a sole trader gives 0x20
// | 0x400 = 0x420, and an unknown type gives 0x400 alone. Group forms add 0x2 (0xA, 0x102, 0x202,
// 0x802), and the academy test moves a charity from 0x100 to 0x800.
uint32_t ChartListFilter(int business_type, int32_t business_recno) {
    uint32_t filter = 0;
    switch (business_type) {
    case BUSINESS_LIMITED_COMPANY: filter = 0x8; break;
    case BUSINESS_GROUP: filter = 0xA; break;
    case BUSINESS_PARTNERSHIP: filter = 0x10; break;
    case BUSINESS_SOLE_TRADER: filter = 0x20; break;
    case BUSINESS_OTHER: filter = 0x40; break;
    case BUSINESS_LLP: filter = 0x80; break;
    case BUSINESS_INCORPORATED_CHARITY: filter = Is_An_Academy_Client_accp952(business_recno) ? 0x800 : 0x100; break;
    case BUSINESS_UNINCORPORATED_CHARITY: filter = 0x200; break;
    case BUSINESS_INCORPORATED_CHARITY_GROUP: filter = Is_An_Academy_Client_accp952(business_recno) ? 0x802 : 0x102; break;
    case BUSINESS_UNINCORPORATED_CHARITY_GROUP: filter = 0x202; break;
    default: filter = 0; break;
    }
    return filter | 0x400;
}

int EnsureClientAndChart(bool bulk, const char *extract_path) {
    // The host's selection is tried only when no business is loaded; the second test catches a
    // selection that still left none.
    if (g_client.business_recno == 0) select_client_through_host();
    if (g_client.business_recno == 0) {
        Anykey_gfor010("No Client", "Select client");
        return 1;
    }
    reread_business();
    const uint32_t filter = ChartListFilter(g_client.business_type, g_client.business_recno);
    int problems = 0;
    if (g_client.chart_code[0] == 0) {
        char found[8] = {};
        // A result of 0 takes the code FindClientCharts wrote into found.
        if (FindClientCharts(found, g_client.business_recno) == 0) {
            set_chart_code(found);
        } else if (!bulk) {
            if (g_client.business_type == BUSINESS_INCORPORATED_CHARITY_GROUP ||
                g_client.business_type == BUSINESS_UNINCORPORATED_CHARITY_GROUP)
                ap_assign_chart_to_charity_group(g_client.chart_code, g_client.business_recno, g_client.business_type);
            else
                ap_list_charts("    ", g_client.chart_code, filter, 0);
            PublishClientContext();
            // If the chart is still empty after the prompt, it counts as a problem, and the caller
            // stops.
            if (g_client.chart_code[0] == 0) {
                Anykey_gfor010("No Chart", "Select chart");
                ++problems;
            }
        } else if (extract_path && *extract_path && g_drivers.chart_of_extract) {
            set_chart_code(g_drivers.chart_of_extract(extract_path).c_str());
            PublishClientContext();
        }
    }
    return problems;
}
