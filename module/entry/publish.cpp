// Publishing the client context back to the host: selection, toolbar, callback and title.
#include "entry.h"

#include <cstring>
#include <string>

namespace {

// Matches when the client id (full field), the first 4 chart characters, the posting entry id and
// the posting entry number all agree; the host is then left untouched.
bool selection_matches(const SelectionRecord &s) {
    return std::strncmp(s.client_id, g_client.client_id, sizeof s.client_id) == 0 &&
           std::strncmp(s.chart_code, g_client.chart_code, 4) == 0 && s.posting_entry_id == g_client.posting_entry_id &&
           s.posting_entry_number == g_client.posting_entry_number;
}

void write_selection(SelectionRecord &s) {
    // Fields are cleared first, so with no business (recno at or below 0) the host gets an empty
    // id and chart and posting entry id 0, while its posting_entry_number stays as it was.
    std::memset(s.client_id, 0, sizeof s.client_id);
    std::memset(s.chart_code, 0, sizeof s.chart_code);
    s.posting_entry_id = 0;
    if (g_client.business_recno > 0) {
        // One byte less than the field is copied, then trailing spaces are stripped.
        std::memcpy(s.client_id, g_client.client_id, sizeof s.client_id - 1);
        strip_trail(s.client_id, ' ');
        CopyText(s.chart_code, sizeof s.chart_code, g_client.chart_code, 4);
        s.posting_entry_number = g_client.posting_entry_number;
        if (g_client.posting_entry_number != 0) s.posting_entry_id = g_client.posting_entry_id;
    }
}

void set_window_title() {
    std::string title;
    // The title is the session title, then " - Username: " and the staff ident, then " - " and the
    // client text, each added only when present.
    if (g_client.session) {
        const char *text = reinterpret_cast<const char *>(g_client.session + SESSION_TITLE);
        title.assign(text, strnlen(text, SESSION_TITLE_SIZE));
    }
    char staff[41] = {};
    // Without a session, staff id 0 is looked up.
    GetStaffIdent(g_client.session ? int32_t(session_get32(g_client.session, SESSION_STAFF_ID)) : 0, staff);
    if (staff[0]) title += std::string(" - Username: ") + staff;
    char client_text[61] = {};
    if (tb_client_title_bar_text(g_client.client_id, client_text, sizeof client_text) == 1)
        title += std::string(" - ") + client_text;
    SetWindowTextA(wp_getparentwindow(), title.c_str());
}

}  // namespace

int PublishClientContext() {
    qxdllctl *block = g_client.control;
    // The menu is updated only while a business is loaded.
    if (g_client.business_recno != 0) ap_MenuUpdate(block);
    SelectionRecord *selection = block ? block->selection : nullptr;
    // The host hears of the selection only when it changed: the toolbar first, then the block's
    // callback if one is set.
    if (selection && !selection_matches(*selection)) {
        write_selection(*selection);
        GlueTBNewCurr(selection->toolbar);
        if (block->selection_changed) block->selection_changed(block);
    }
    set_window_title();
    return 0;
}
