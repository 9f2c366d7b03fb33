// List views on procedural forms: columns and rows, selection, notifications to the form, the
// row chosen through the console, scripted and recording interfaces, and the extract-file list.
#include "console_interface.h"
#include "forms.h"
#include "lists.h"
#include "recording_ui.h"
#include "scripted_interface.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <sstream>

using qx::ui::FormField;
using qx::ui::FormRequest;
using qx::ui::FormResult;
using qx::ui::form_field;
using Kind = qx::ui::RecordingInterface::Kind;

namespace {

// The list view's control id. It serves in the dialog, as fp_proc's field and as the wparam of the
// list's notifications.
constexpr int kList = 13135;
// The id under which the status bar appears as the last field of a run.
constexpr int kStatusBar = 0x7F00;
// Shown on the status bar without its first two characters, as the disabled-Select case checks.
constexpr const char *kEnhanced = "^eUnable to replace - extract is using enhanced chart";

int instance_tag;
void *const kInstance = &instance_tag;

// The picker dialog: the list first, then Select as 1 and Close as 2.
const DIALOG_CONTROL kPickerControls[] = {
    {kList, DLG_LIST_VIEW, nullptr, 0}, {1, DLG_BUTTON, "&Select", 0}, {2, DLG_BUTTON, "&Close", 0}};
const DIALOG_RESOURCE kPicker[] = {{3011, "Extract Files", kPickerControls, 3}};
// Each column gives a heading, a width and a flag. From Chart has flag 1 and is right-aligned: in
// kHeadingAndRows, ABCD ends where its heading ends.
const WP_LVCOLUMN kColumns[] = {
    {"Identifier", 130, 0}, {"Business (extract file for)", 250, 0}, {"From Chart", 90, 1}, {"Extract file created", 130, 0}};

// The list as text: the heading, then one line per row. Trailing spaces of the last cell are
// dropped here, though the cells keep them.
const std::vector<std::string> kHeadingAndRows = {
    "Identifier        Business (extract file for)       From Chart  Extract file created",
    "ABC123            Acme Trading Ltd                        ABCD  Mar 05 2026 09:07",
    "SMITH             Smith @ Sons                            ELTD  Apr 11 2025 17:45",
    "XYZ789            Xylophone Makers Partnership            QCHA  Jan 02 2026 08:00",
};

// What the form's notification procedure received.
struct Notice {
    // Copies the NMLISTVIEW fields the tests compare; the defaulted == lets vectors of notices be
    // compared directly.
    UINT message;
    WPARAM wparam;
    HWND from;
    UINT_PTR id;
    int code;
    int row;
    UINT new_state, old_state;
    bool operator==(const Notice &) const = default;
};
// The notification procedure is a plain function with no context, so what it receives and the
// window it updates live in these globals; SetUp resets them for each test.
std::vector<Notice> notices;
HWND picker_window = nullptr;

int record_notice(UINT message, WPARAM wparam, LPARAM lparam) {
    // Reads lparam as an NMLISTVIEW; every notice raised in these tests is a list view
    // notification carrying one.
    const auto *change = reinterpret_cast<const NMLISTVIEW *>(lparam);
    notices.push_back({message, wparam, change->hdr.hwndFrom, change->hdr.idFrom, change->hdr.code, change->iItem,
                       change->uNewState, change->uOldState});
    return 0;
}

// As the replace picker does: a row taken from an enhanced chart ("ELTD") cannot be selected, and
// the status bar says why.
int picker_notice(UINT message, WPARAM wparam, LPARAM lparam) {
    // Records first, so tests using this procedure can still check the notices.
    record_notice(message, wparam, lparam);
    const auto *change = reinterpret_cast<const NMLISTVIEW *>(lparam);
    // Acts only on a row change in which the row now holds the selected state; losses and other
    // notices leave Select as it is.
    if (message != WM_NOTIFY || wparam != kList || change->hdr.code != LVN_ITEMCHANGED) return 0;
    if (!(change->uNewState & LVIS_SELECTED)) return 0;
    // Eight bytes hold a chart code of up to seven characters and its terminator; the row's third
    // column, sub-item 2, is read into it.
    char chart[8] = "";
    LVITEMA item{};
    item.iSubItem = 2;
    item.pszText = chart;
    item.cchTextMax = sizeof chart;
    SendMessageA(change->hdr.hwndFrom, LVM_GETITEMTEXTA, WPARAM(change->iItem), reinterpret_cast<LPARAM>(&item));
    const bool usable = std::strcmp(chart, "ELTD") != 0;
    // Select is disabled for ELTD and enabled for any other chart, and the status bar gets
    // kEnhanced or " " to match.
    EnableWindow(GetDlgItem(picker_window, 1), usable);
    wp_displaytrivial(picker_window, usable ? " " : kEnhanced);
    return 0;
}

// Sets the row's state bits named in mask to those in state; row -1 addresses every row, as the
// notification cases show.
LRESULT set_state(HWND list, int row, UINT state, UINT mask) {
    LVITEMA item{};
    item.state = state;
    item.stateMask = mask;
    return SendMessageA(list, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&item));
}

// Searching from -1 gives the first selected row, or -1 when none is.
int selected_row(HWND list) { return int(SendMessageA(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)); }

class UiListView : public ::testing::Test {
protected:
    // The form is opened by its dialog id written as text. The window and status bar come from it,
    // and the status bar later shows up as a field of each run.
    void SetUp() override {
        fp_register_dialogs(kInstance, kPicker, 1);
        form = open_form("3011");
        ASSERT_NE(form, nullptr);
        window = fp_formwpid(form, 1, 1, 100, 0);
        wp_statusbar(window, 1, 1, 100, 0);
        list = GetDlgItem(window, kList);
        ASSERT_NE(list, nullptr);
        // The notice globals outlive each test, so they are reset here.
        notices.clear();
        picker_window = window;
    }
    void TearDown() override {
        close_form("3011");
        fp_unregister_dialogs(kInstance);
    }
    // Each "@" in the format starts a cell, and wp_lvadditem returns the index the row went in at.
    // The date cells carry trailing spaces that the cells keep.
    void fill() {
        ASSERT_EQ(wp_lvdefinecolumns(list, kColumns, 4), 0);
        EXPECT_EQ(wp_lvadditem(list, 0, "@%s@%s@%s@%s", "ABC123", "Acme Trading Ltd", "ABCD", "Mar 05 2026 09:07   "), 0);
        EXPECT_EQ(wp_lvadditem(list, 1, "@%s@%s@%s@%s", "SMITH", "Smith @ Sons", "ELTD", "Apr 11 2025 17:45   "), 1);
        EXPECT_EQ(wp_lvadditem(list, 2, "@%s@%s@%s@%s", "XYZ789", "Xylophone Makers Partnership", "QCHA",
                               "Jan 02 2026 08:00   "), 2);
    }
    // The list as the last run of the form showed it.
    FormField shown_list() const {
        // The list is the dialog's first control, so it is the first field of each run; with no
        // run, a default field is returned.
        const auto runs = ui.of_kind(Kind::FormRun);
        return runs.empty() ? FormField{} : runs.back().fields.at(0);
    }

    RecordingUi ui;
    FPFORM form = nullptr;
    HWND window = nullptr;
    HWND list = nullptr;
};

TEST_F(UiListView, ColumnsAndRowsShowAsAlignedTextWithTheirCells) {
    fill();
    // With no answer queued, fp_proc runs the form once, enough to record how the list is shown;
    // selected -1 means no row is selected.
    fp_proc(form, kList);
    const FormField shown = shown_list();
    EXPECT_EQ(shown.type, FormField::Type::List);
    EXPECT_EQ(shown.id, kList);
    EXPECT_EQ(shown.text, kHeadingAndRows[0]);
    EXPECT_EQ(shown.rows, std::vector<std::string>(kHeadingAndRows.begin() + 1, kHeadingAndRows.end()));
    ASSERT_EQ(shown.cells.size(), 3u);
    EXPECT_EQ(shown.cells[1], (std::vector<std::string>{"SMITH", "Smith @ Sons", "ELTD", "Apr 11 2025 17:45   "}));
    EXPECT_EQ(shown.selected, -1);
}

TEST_F(UiListView, EveryAtOfTheFormatStartsACell) {
    // Only "@" signs in the format split cells, not those in arguments, so "a@b" stays whole. Text
    // before the first "@" is a cell, "@@" gives an empty one, and a format with no "@" is one
    // cell.
    const struct {
        const char *format;
        const char *argument;
        std::vector<std::string> cells;
    } cases[] = {
        {"@%s@%s", "a@b", {"a@b", "a@b"}},
        {"%s@x", "lead", {"lead", "x"}},
        {"@%s@@%s", "v", {"v", "", "v"}},
        {"@%s", "", {""}},
        {"plain %s", "text", {"plain text"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        // Rows from the previous case are removed so the new row is row 0.
        SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
        ASSERT_EQ(wp_lvadditem(list, 0, c.format, c.argument, c.argument), 0);
        fp_proc(form, kList);
        EXPECT_EQ(shown_list().cells.at(0), c.cells);
    }
}

TEST_F(UiListView, RowsGoInWhereAskedAndTheSelectionStaysWithItsRow) {
    // Inserting at 0 moves the selected and focused row 1 to 2. An index past the end (99) or -1
    // appends, giving 4 and then 5.
    fill();
    set_state(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(wp_lvadditem(list, 0, "@%s", "FIRST"), 0);
    EXPECT_EQ(wp_lvadditem(list, 99, "@%s", "LAST"), 4);
    EXPECT_EQ(wp_lvadditem(list, -1, "@%s", "AFTER LAST"), 5);
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 6);
    EXPECT_EQ(selected_row(list), 2);
    EXPECT_EQ(SendMessageA(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED), 2);
    fp_proc(form, kList);
    const FormField shown = shown_list();
    EXPECT_EQ(shown.cells.front().at(0), "FIRST");
    EXPECT_EQ(shown.cells.back().at(0), "AFTER LAST");
    EXPECT_EQ(shown.selected, 2);
}

TEST_F(UiListView, MessagesCountFindSelectAndReadRows) {
    fill();
    EXPECT_EQ(SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0), 0);
    EXPECT_EQ(selected_row(list), -1);
    EXPECT_EQ(set_state(list, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED), TRUE);
    EXPECT_EQ(set_state(list, 3, LVIS_SELECTED, LVIS_SELECTED), FALSE);   // no such row
    // LVM_GETNEXTITEM searches after the start index, so from 2 no selected row is found, and
    // LVNI_ALL returns the next row or -1 past the last. LVM_GETITEMSTATE masks row 2's state, 3,
    // by lparam, so LVIS_FOCUSED alone gives 1.
    const struct {
        UINT message;
        WPARAM wparam;
        LPARAM lparam;
        LRESULT expected;
    } cases[] = {
        {LVM_GETITEMCOUNT, 0, 0, 3},
        {LVM_GETSELECTEDCOUNT, 0, 0, 1},
        {LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED, 2},
        {LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED, 2},
        {LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED | LVNI_FOCUSED, 2},
        {LVM_GETNEXTITEM, 2, LVNI_SELECTED, -1},
        {LVM_GETNEXTITEM, WPARAM(-1), LVNI_ALL, 0},
        {LVM_GETNEXTITEM, 0, LVNI_ALL, 1},
        {LVM_GETNEXTITEM, 2, LVNI_ALL, -1},
        {LVM_GETITEMSTATE, 2, LVIS_SELECTED | LVIS_FOCUSED, 3},
        {LVM_GETITEMSTATE, 2, LVIS_FOCUSED, 1},
        {LVM_GETITEMSTATE, 1, LVIS_SELECTED | LVIS_FOCUSED, 0},
        {LVM_ENSUREVISIBLE, 2, FALSE, TRUE},
        {LVM_ENSUREVISIBLE, WPARAM(-1), FALSE, FALSE},
        {LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.message << " " << std::dec << intptr_t(c.wparam));
        EXPECT_EQ(SendMessageA(list, c.message, c.wparam, c.lparam), c.expected);
    }

    // An eight-byte buffer takes seven characters and the terminator: "Smith @ Sons" is cut to
    // "Smith @" and 7 is returned. A sub-item past the columns returns 0 and empties the buffer.
    char cell[8];
    LVITEMA item{};
    item.iSubItem = 1;
    item.pszText = cell;
    item.cchTextMax = sizeof cell;
    // Sent through the dialog window and control id, the message reaches the same list.
    EXPECT_EQ(SendDlgItemMessageA(window, kList, LVM_GETITEMTEXTA, 1, reinterpret_cast<LPARAM>(&item)), 7);
    EXPECT_STREQ(cell, "Smith @");
    item.iSubItem = 9;
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMTEXTA, 1, reinterpret_cast<LPARAM>(&item)), 0);
    EXPECT_STREQ(cell, "");

    // Deleting all rows also clears the selection.
    EXPECT_EQ(SendMessageA(list, LVM_DELETEALLITEMS, 0, 0), TRUE);
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0), 0);
    EXPECT_EQ(selected_row(list), -1);
}

// LVM_SETEXTENDEDLISTVIEWSTYLE returns the previous style, and a zero wparam sets the whole style.
// A non-zero wparam masks which bits change. With LVS_EX_HEADERDRAGDROP as mask and 0 as value,
// only that bit clears: 0x4030 to 0x4020. With mask 0x0001 and value 0x0003, only 0x0001 is set,
// giving 0x4021.
TEST_F(UiListView, ExtendedStyleBitsAreAddedAndTakenAway) {
    const DWORD added = LVS_EX_LABELTIP | LVS_EX_HEADERDRAGDROP | LVS_EX_FULLROWSELECT;
    EXPECT_EQ(added, 0x4030u);
    const LRESULT style = SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
    EXPECT_EQ(SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, style | LPARAM(added)), style);
    EXPECT_EQ(SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), 0x4030);
    EXPECT_EQ(SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_HEADERDRAGDROP, 0), 0x4030);
    EXPECT_EQ(SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), 0x4020);
    EXPECT_EQ(SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0x0001, 0x0003), 0x4020);
    EXPECT_EQ(SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), 0x4021);
}

// Each set_state raises one LVN_ITEMCHANGED for each row whose state actually changes. When a
// selection moves, the row losing it is notified before the row gaining it.
TEST_F(UiListView, EveryChangeOfARowsStateIsNotifiedLossesFirst) {
    fill();
    ASSERT_EQ(fp_setnotify(form, record_notice), 0);
    const UINT both = LVIS_SELECTED | LVIS_FOCUSED;
    // Builds the notice expected for one row: WM_NOTIFY to the form, from the list, with the
    // list's id in wparam and in the header.
    const auto changed = [this](int row, UINT now, UINT before) {
        return Notice{WM_NOTIFY, WPARAM(kList), list, UINT_PTR(kList), LVN_ITEMCHANGED, row, now, before};
    };
    const struct {
        int row;
        UINT state, mask;
        std::vector<Notice> expected;
    } cases[] = {
        {0, both, both, {changed(0, both, 0)}},
        {0, both, both, {}},                                       // no change, no notice
        {2, both, both, {changed(0, 0, both), changed(2, both, 0)}},
        {2, 0, LVIS_FOCUSED, {changed(2, LVIS_SELECTED, both)}},
        {1, LVIS_FOCUSED, LVIS_FOCUSED, {changed(1, LVIS_FOCUSED, 0)}},
        {-1, both, both, {}},                                      // one row at most is selected
        {-1, 0, both, {changed(2, 0, LVIS_SELECTED), changed(1, 0, LVIS_FOCUSED)}},
        {5, both, both, {}},                                       // no such row
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " state " << c.state << " mask " << c.mask);
        notices.clear();
        set_state(list, c.row, c.state, c.mask);
        EXPECT_EQ(notices, c.expected);
    }
    // A null procedure stops the notices, and a null form is refused with -1.
    ASSERT_EQ(fp_setnotify(form, nullptr), 0);
    notices.clear();
    set_state(list, 1, both, both);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(fp_setnotify(nullptr, record_notice), -1);
}

// A row chosen in a confirmed run becomes the list's selection. Notices follow for the old row
// losing and the new row gaining both bits, 3. The run itself showed the preselected row 1.
TEST_F(UiListView, TheRowChosenBecomesTheSelectionAndThePreselectedRowIsShown) {
    fill();
    fp_setnotify(form, record_notice);
    set_state(list, 1, 3, 3);
    notices.clear();
    ui.select_row_in_form(2);
    EXPECT_EQ(fp_proc(form, kList), FP_BUTTON_OK);
    EXPECT_EQ(shown_list().selected, 1);
    EXPECT_EQ(selected_row(list), 2);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].row, 1);
    EXPECT_EQ(notices[1].row, 2);
    EXPECT_EQ(notices[1].new_state, 3u);

    notices.clear();
    // OK on the row already selected changes no state, so no notices follow.
    ui.confirm_form();   // OK on the row already selected
    EXPECT_EQ(fp_proc(form, kList), FP_BUTTON_OK);
    EXPECT_EQ(selected_row(list), 2);
    EXPECT_TRUE(notices.empty());

    ui.select_row_in_form(0);
    // The queued answer is made unconfirmed, so the chosen row is not applied and the low word of
    // the result is 0.
    ui.form_results.back().confirmed = false;   // chosen, then the form closed
    EXPECT_EQ(fp_proc(form, kList) & 0xFFFF, 0);
    EXPECT_EQ(selected_row(list), 2);
}

// rows_chosen queues one answer per entry; runs is how many times the form ran.
struct DisabledCase {
    const char *name;
    std::vector<int> rows_chosen;   // -1: the form closed
    int result;
    int selected;
    size_t runs;
};

// Choosing ELTD, row 1, disables Select through picker_notice, so the form runs again. That run
// shows row 1 selected, Select disabled, Close enabled and the status bar last. A usable row then
// ends with OK; closing, choosing row 1 again or giving no answer ends with 0 and leaves row 1
// selected.
TEST_F(UiListView, ASelectionThatDisablesSelectIsShownAgainUntilAUsableRowOrClose) {
    const DisabledCase cases[] = {
        {"enhanced, then a usable row", {1, 2}, FP_BUTTON_OK, 2, 2},
        {"enhanced, then closed", {1, -1}, 0, 1, 2},
        {"enhanced twice: pressing a disabled Select ends the form", {1, 1}, 0, 1, 2},
        {"enhanced, then nobody answers", {1}, 0, 1, 2},
        {"usable at once", {0}, FP_BUTTON_OK, 0, 1},
    };
    for (const DisabledCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the full list with Select enabled, since an earlier case may have
        // left it disabled.
        SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
        EnableWindow(GetDlgItem(window, 1), TRUE);
        fill();
        fp_setnotify(form, picker_notice);
        ui.entries.clear();
        for (int row : c.rows_chosen) {
            if (row < 0) ui.cancel_form();
            else ui.select_row_in_form(row);
        }
        EXPECT_EQ(fp_proc(form, kList) & 0xFFFF, c.result);
        EXPECT_EQ(selected_row(list), c.selected);
        const auto runs = ui.of_kind(Kind::FormRun);
        ASSERT_EQ(runs.size(), c.runs);
        if (c.runs < 2) continue;
        const std::vector<FormField> &again = runs[1].fields;
        EXPECT_EQ(again.at(0).selected, 1);
        EXPECT_EQ(again.at(1).id, 1);
        EXPECT_FALSE(again.at(1).enabled);
        EXPECT_TRUE(again.at(2).enabled);
        EXPECT_EQ(again.back(),
                  form_field(kStatusBar, FormField::Type::StatusBar, "Unable to replace - extract is using enhanced chart"));
        // Clears any queued answer a case left unused so it cannot reach the next case.
        ui.form_results.clear();
    }
}

// The list calls return -1 for null or for a window that is not a list view, and list messages
// sent to a button return 0. Loading and saving a layout on the list return 0. After fp_close the
// list's window is gone and adding fails.
TEST_F(UiListView, ListCallsRefuseOtherWindowsAndLayoutsNeedNoKeeping) {
    HWND button = GetDlgItem(window, 1);
    EXPECT_EQ(wp_lvdefinecolumns(button, kColumns, 4), -1);
    EXPECT_EQ(wp_lvadditem(button, 0, "@%s", "x"), -1);
    EXPECT_EQ(wp_lvadditem(nullptr, 0, "@%s", "x"), -1);
    EXPECT_EQ(wp_loadlistview(button, 0, "Dudazuvu Zaveravere\\Replace File Picker", "ListView Settings"), -1);
    EXPECT_EQ(SendMessageA(button, LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(wp_loadlistview(list, 0, "Dudazuvu Zaveravere\\Replace File Picker", "ListView Settings"), 0);
    EXPECT_EQ(wp_savelistview(list, 0, "Dudazuvu Zaveravere\\Replace File Picker", "ListView Settings"), 0);
    EXPECT_EQ(wp_forcekeypress(0xD0D), 0);
    fp_close(form);
    EXPECT_FALSE(IsWindow(list));
    EXPECT_EQ(wp_lvadditem(list, 0, "@%s", "x"), -1);   // the list died with its window
}

// EnableWindow returns whether the window was disabled before the call. Destroying the host takes
// the child with it: the button then reports not enabled, EnableWindow returns false and it has no
// parent.
TEST(UiWindows, EnableWindowReportsWhetherTheWindowWasDisabled) {
    HWND host = qx_create_window("Host", "host", nullptr, 0, nullptr);
    HWND button = qx_create_window("Button", "&Select", host, 1, nullptr);
    EXPECT_TRUE(IsWindowEnabled(button));
    EXPECT_EQ(GetParent(button), host);
    EXPECT_EQ(GetParent(host), nullptr);
    EXPECT_FALSE(EnableWindow(button, FALSE));
    EXPECT_FALSE(IsWindowEnabled(button));
    EXPECT_TRUE(EnableWindow(button, FALSE));
    EXPECT_TRUE(EnableWindow(button, TRUE));
    EXPECT_TRUE(IsWindowEnabled(button));
    DestroyWindow(host);
    EXPECT_FALSE(IsWindowEnabled(button));
    EXPECT_FALSE(EnableWindow(button, TRUE));
    EXPECT_EQ(GetParent(button), nullptr);
}

// ---- the interfaces ---------------------------------------------------------------------------

FormRequest picker_request(int selected, bool select_enabled, const std::string &status = "") {
    // Builds the request as the picker form presents it: the list with heading, cells, row texts
    // and preselection, then Select enabled or not, Close, and the status bar last.
    FormField list = form_field(kList, FormField::Type::List, "Identifier  Business");
    list.cells = {{"ABC123", "Acme Ltd"}, {"smith", "Smith @ Sons"}, {"XYZ789", "Xylophone"}};
    list.rows = {"ABC123      Acme Ltd", "smith       Smith @ Sons", "XYZ789      Xylophone"};
    list.selected = selected;
    FormField select = form_field(1, FormField::Type::Button, "&Select");
    select.enabled = select_enabled;
    return {3011,
            "Extract Files",
            {list, select, form_field(2, FormField::Type::Button, "&Close"),
             form_field(kStatusBar, FormField::Type::StatusBar, status)}};
}

// The console gives the rows choices 1 to 3 and Close the next number. Select is not a choice,
// since picking a row confirms. An empty status prints no line.
constexpr const char *kConsolePicker = "== Extract Files ==\n"
                                       "Identifier  Business\n"
                                       "1) ABC123      Acme Ltd\n"
                                       "2) smith       Smith @ Sons\n"
                                       "3) XYZ789      Xylophone\n"
                                       "4) Close\n";

// The streams precede ui so they exist when ui is built; the interface is never a terminal here.
struct Console {
    explicit Console(const std::string &input) : in(input), ui(in, out, err, false) {}
    std::istringstream in;
    std::ostringstream out, err;
    qx::ui::ConsoleInterface ui;
};

struct ConsoleCase {
    const char *input;
    int preselected;
    bool confirmed;
    int row;
    std::string output;
};

TEST(UiListViewConsole, RowsAreNumberedAndEnterTakesThePreselectedRow) {
    const std::string picker = kConsolePicker;
    // Enter takes the preselected row, shown as [2]. Choice 4, Close, cancels, and end of input
    // cancels after a newline. With nothing preselected Enter re-asks, and 5 is out of range.
    const ConsoleCase cases[] = {
        {"\n", 1, true, 1, picker + "Choice [2]: "},
        {"3\n", 1, true, 2, picker + "Choice [2]: "},
        {"4\n", 1, false, -1, picker + "Choice [2]: "},
        {"", 1, false, -1, picker + "Choice [2]: \n"},
        {"\n1\n", -1, true, 0, picker + "Choice: Please choose a number from 1 to 4.\nChoice: "},
        {"5\n", -1, false, -1, picker + "Choice: Please choose a number from 1 to 4.\nChoice: \n"},
    };
    for (const ConsoleCase &c : cases) {
        SCOPED_TRACE(c.input);
        Console console(c.input);
        const FormResult result = console.ui.run_form(picker_request(c.preselected, true));
        EXPECT_EQ(result.confirmed, c.confirmed);
        EXPECT_EQ(result.selected_row, c.row);
        EXPECT_EQ(result.pushed, 0);
        EXPECT_EQ(console.out.str(), c.output);
    }
}

TEST(UiListViewConsole, WhileSelectIsDisabledTheSelectedRowCannotBeChosenAgain) {
    // With Select disabled, the status text prints after the heading and Enter has no default, so
    // it re-asks. Choosing the preselected row 2 is refused and the layout printed again; row 3 is
    // accepted.
    Console console("\n2\n3\n");
    const FormResult result =
        console.ui.run_form(picker_request(1, false, "Unable to replace - extract is using enhanced chart"));
    EXPECT_TRUE(result.confirmed);
    EXPECT_EQ(result.selected_row, 2);
    // Puts the status line between the heading and the first row.
    const std::string picker = std::string(kConsolePicker).insert(
        std::strlen(kConsolePicker) - std::strlen("1) ABC123      Acme Ltd\n2) smith       Smith @ Sons\n"
                                                  "3) XYZ789      Xylophone\n4) Close\n"),
        "Unable to replace - extract is using enhanced chart\n");
    EXPECT_EQ(console.out.str(), picker + "Choice: Please choose a number from 1 to 4.\nChoice: "
                                          "This row cannot be selected.\n" +
                                     picker + "Choice: ");
}

struct Scripted {
    // Loads the answer lines, each "title | answer", with "answers" as the source name in any
    // error; err receives each layout and the decision taken.
    Scripted(qx::ui::AnswerMode mode, const std::string &answers) : ui(options(mode), err) {
        std::istringstream in(answers);
        std::string error;
        EXPECT_TRUE(ui.load_answers(in, "answers", &error)) << error;
    }
    static qx::ui::ScriptedOptions options(qx::ui::AnswerMode mode) {
        qx::ui::ScriptedOptions o;
        o.mode = mode;
        return o;
    }
    std::ostringstream err;
    qx::ui::ScriptedInterface ui;
};

struct ScriptedCase {
    const char *answers;
    qx::ui::AnswerMode mode;
    int preselected;
    bool select_enabled;
    bool confirmed;
    int row;
    bool failed;
    std::string written;   // after the form's layout
};

TEST(UiListViewScripted, AnswersChooseRowsByNumberOrFirstCellAndYesTakesThePreselectedRow) {
    using qx::ui::AnswerMode;
    // An explicit answer wins over the mode. "row=" counts from 1, and its keyword is matched
    // without case and echoed in lower case. "select" matches the first cell without case or
    // trailing spaces, and plain "ok" keeps the preselection. With no answer, Yes and YesToAll
    // take the preselected row and No cancels. A row out of range, an unmatched cell or cancel
    // with a row fails with "does not fit". Yes with no usable preselected row, or mode None,
    // fails with "no answer given".
    const ScriptedCase cases[] = {
        {"Extract Files | ok row=3", AnswerMode::None, -1, true, true, 2, false, "  -> ok row=3\n"},
        {"Extract Files | OK ROW=1", AnswerMode::None, 1, true, true, 0, false, "  -> ok row=1\n"},
        {"Extract Files | select SMITH", AnswerMode::None, -1, true, true, 1, false, "  -> select SMITH (row 2)\n"},
        {"Extract Files | select xyz789 ", AnswerMode::No, 0, true, true, 2, false, "  -> select xyz789 (row 3)\n"},
        {"Extract Files | ok", AnswerMode::None, 1, true, true, 1, false, "  -> ok\n"},
        {"Extract Files | ok", AnswerMode::None, -1, true, true, -1, false, "  -> ok\n"},
        {"Extract Files | cancel", AnswerMode::Yes, 1, true, false, -1, false, "  -> cancel\n"},
        {"", AnswerMode::Yes, 1, true, true, 1, false, "  -> ok row=2\n"},
        {"", AnswerMode::YesToAll, 0, true, true, 0, false, "  -> ok row=1\n"},
        {"", AnswerMode::No, 1, true, false, -1, false, "  -> cancel\n"},
        {"Extract Files | select nobody", AnswerMode::Yes, 1, true, false, -1, true,
         "answer \"select nobody\" does not fit for \"Extract Files\": form 3011\n"},
        {"Extract Files | ok row=4", AnswerMode::None, -1, true, false, -1, true,
         "answer \"ok row=4\" does not fit for \"Extract Files\": form 3011\n"},
        {"Extract Files | ok row=0", AnswerMode::None, -1, true, false, -1, true,
         "answer \"ok row=0\" does not fit for \"Extract Files\": form 3011\n"},
        {"Extract Files | cancel row=2", AnswerMode::None, -1, true, false, -1, true,
         "answer \"cancel row=2\" does not fit for \"Extract Files\": form 3011\n"},
        {"", AnswerMode::Yes, -1, true, false, -1, true, "no answer given for \"Extract Files\": form 3011\n"},
        {"", AnswerMode::Yes, 1, false, false, -1, true, "no answer given for \"Extract Files\": form 3011\n"},
        {"", AnswerMode::None, 1, true, false, -1, true, "no answer given for \"Extract Files\": form 3011\n"},
    };
    for (const ScriptedCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.answers << " mode " << int(c.mode) << " preselected " << c.preselected);
        Scripted s(c.mode, c.answers);
        const FormResult result = s.ui.run_form(picker_request(c.preselected, c.select_enabled));
        EXPECT_EQ(result.confirmed, c.confirmed);
        EXPECT_EQ(result.selected_row, c.row);
        EXPECT_EQ(s.ui.failed(), c.failed);
        const std::string written = s.err.str();
        // Only the text after the last row line is compared, which is where the decision is
        // written.
        const size_t layout_end = written.find("3) XYZ789      Xylophone\n");
        ASSERT_NE(layout_end, std::string::npos) << written;
        EXPECT_EQ(written.substr(layout_end + std::strlen("3) XYZ789      Xylophone\n")), c.written);
    }
}

TEST(UiListViewScripted, TheLayoutNumbersRowsAndMarksTheSelectedOne) {
    Scripted s(qx::ui::AnswerMode::Yes, "");
    s.ui.run_form(picker_request(1, true, "Pick one"));
    // The scripted layout names the form id and title and indents the heading. It numbers the rows
    // from 1 and marks the preselected one with ">", then prints the status and the decision.
    EXPECT_EQ(s.err.str(), "[form 3011] Extract Files\n"
                           "  Identifier  Business\n"
                           "    1) ABC123      Acme Ltd\n"
                           "  > 2) smith       Smith @ Sons\n"
                           "    3) XYZ789      Xylophone\n"
                           "  Pick one\n"
                           "  -> ok row=2\n");
}

// Answer lines are picked by form title. With a text-only list, "select eltd" matches the row's
// first word without case. "11=on" sets tick 11, and a form without a list reports selected_row
// -1.
TEST(UiListViewScripted, TextListsMatchTheirFirstWordsAndTicksStillParse) {
    FormField list = form_field(1, FormField::Type::List, "    ");
    list.rows = {"ABCD  Companies", "ELTD  Enhanced companies"};
    Scripted s(qx::ui::AnswerMode::None, "Select Chart | select eltd\nOptions | ok 11=on");
    const FormResult result = s.ui.run_form({9100, "Select Chart", {list}});
    EXPECT_TRUE(result.confirmed);
    EXPECT_EQ(result.selected_row, 1);
    const FormResult options = s.ui.run_form({5000, "Options", {form_field(11, FormField::Type::Tick, "Keep")}});
    EXPECT_TRUE(options.confirmed);
    EXPECT_EQ(options.selected_row, -1);
    EXPECT_TRUE(options.ticks.at(11));
    EXPECT_FALSE(s.ui.failed());
}

// The scripted interface driving the real form: a dialog answered the same way every time it
// runs must not keep a form whose Select that answer disables running for ever.
class UiListViewScriptedForm : public UiListView {};

// The answer is keyed by form id and is given on every run. Row 2 is ELTD, so Select is disabled
// and the form would run again with the same answer; instead it ends with 0, keeping row 1
// selected.
TEST_F(UiListViewScriptedForm, AnAnswerThatDisablesSelectEndsTheFormInsteadOfLooping) {
    fill();
    fp_setnotify(form, picker_notice);
    std::ostringstream err;
    qx::ui::ScriptedOptions options;
    options.forms[3011] = *qx::ui::parse_form_answer("ok row=2");
    qx::ui::ScriptedInterface scripted(options, err);
    // The scripted interface answers the form's runs while this object lives.
    qx::ui::ScopedInstall installed(scripted);
    EXPECT_EQ(fp_proc(form, kList) & 0xFFFF, 0);
    EXPECT_EQ(selected_row(list), 1);
    // With a usable row, the second interface ends with OK and picker_notice has enabled Select
    // again.
    options.forms[3011] = *qx::ui::parse_form_answer("ok row=3");
    qx::ui::ScriptedInterface again(options, err);
    qx::ui::ScopedInstall reinstalled(again);
    EXPECT_EQ(fp_proc(form, kList), FP_BUTTON_OK);
    EXPECT_EQ(selected_row(list), 2);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, 1)));
}

TEST_F(UiListViewScriptedForm, YesTakesTheRowTheModulePreselected) {
    fill();
    fp_setnotify(form, picker_notice);
    // Preselects row 2; with mode Yes the interface takes it, leaves exactly one row selected and
    // marks it in the layout it writes.
    set_state(list, 2, 3, 3);
    std::ostringstream err;
    qx::ui::ScriptedOptions options;
    options.mode = qx::ui::AnswerMode::Yes;
    qx::ui::ScriptedInterface scripted(options, err);
    qx::ui::ScopedInstall installed(scripted);
    EXPECT_EQ(fp_proc(form, kList), FP_BUTTON_OK);
    EXPECT_EQ(SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
    EXPECT_EQ(selected_row(list), 2);
    EXPECT_NE(err.str().find("  > 3) " + kHeadingAndRows[3] + "\n"), std::string::npos) << err.str();
    EXPECT_FALSE(scripted.failed());
}

// ---- extract files ----------------------------------------------------------------------------

void touch(const std::string &path) { std::ofstream(path) << "x"; }

// Collects the names of the first count entries.
std::vector<std::string> names_of(const ExtractFileList &list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.count; ++i) names.emplace_back(list.entries[i].name);
    return names;
}

// Matching ignores case, folders are skipped even when their names match, and only the last
// extension is dropped. So "e.bup.BUP" lists as "e.bup" and "d.BUP.old" is left out. A folder
// given with a trailing "/" or "\" works the same, and "b" before "BUP" shows the order ignores
// case.
TEST(FindExtractFiles, ListsMatchingFilesWithoutExtensionInNameOrder) {
    TempFolder folder;
    for (const char *name : {"b.BUP", "A%2f%C.bup", "zed.Bup", "c.txt", "BUP", "d.BUP.old", "e.bup.BUP"})
        touch(folder.file(name));
    std::filesystem::create_directory(folder.file("dir.BUP"));
    const struct {
        std::string folder;
        const char *pattern;
        std::vector<std::string> names;
    } cases[] = {
        {folder.path(), "*.BUP", {"A%2f%C", "b", "e.bup", "zed"}},
        {folder.path() + "/", "*.bup", {"A%2f%C", "b", "e.bup", "zed"}},
        {folder.path() + "\\", "*.BUP", {"A%2f%C", "b", "e.bup", "zed"}},
        {folder.path(), "*.TXT", {"c"}},
        {folder.path(), "B*", {"b", "BUP"}},
        {folder.path(), "*.none", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder + " " + c.pattern);
        // Starts from a non-null pointer and count 99 so the checks show the call replaces both.
        ExtractFileList list{reinterpret_cast<EXTRACT_FILE_ENTRY *>(1), 99};
        ASSERT_EQ(find_Extract_Files(&list, c.folder.c_str(), c.pattern, "12345678ABC", 0), 0);
        EXPECT_EQ(names_of(list), c.names);
        // entries is null exactly when nothing matched.
        EXPECT_EQ(list.entries == nullptr, c.names.empty());
        // The entries are released with std::free.
        std::free(list.entries);
    }
}

// Each entry is 264 bytes: the name with its terminator, then zeros to the end, so the second name
// starts at byte 264.
TEST(FindExtractFiles, EntriesAre264BytesOfNameThenZeros) {
    TempFolder folder;
    touch(folder.file("ABC123.BUP"));
    touch(folder.file("XYZ.BUP"));
    ExtractFileList list{};
    ASSERT_EQ(find_Extract_Files(&list, folder.path().c_str(), "*.BUP", "12345678ABC", 0), 0);
    ASSERT_EQ(list.count, 2);
    const auto *bytes = reinterpret_cast<const unsigned char *>(list.entries);
    EXPECT_EQ(std::memcmp(bytes, "ABC123", 7), 0);
    EXPECT_EQ(std::memcmp(bytes + 264, "XYZ", 4), 0);
    for (size_t at = 7; at < 264; ++at) EXPECT_EQ(bytes[at], 0) << at;
    std::free(list.entries);
}

// An empty folder succeeds with no entries. A missing path, or one naming a plain file, fails and
// still resets the preloaded list to 0 and null. A null list, folder or pattern also fails.
TEST(FindExtractFiles, AnEmptyFolderGivesNoEntriesAndAMissingOneFails) {
    TempFolder folder;
    ExtractFileList list{};
    EXPECT_EQ(find_Extract_Files(&list, folder.path().c_str(), "*.BUP", "12345678ABC", 0), 0);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.entries, nullptr);
    const std::string missing = folder.file("missing");
    touch(folder.file("plain"));
    for (const std::string &where : {missing, folder.file("plain")}) {
        list = ExtractFileList{reinterpret_cast<EXTRACT_FILE_ENTRY *>(1), 5};
        EXPECT_NE(find_Extract_Files(&list, where.c_str(), "*.BUP", "12345678ABC", 0), 0) << where;
        EXPECT_EQ(list.count, 0);
        EXPECT_EQ(list.entries, nullptr);
    }
    EXPECT_NE(find_Extract_Files(nullptr, folder.path().c_str(), "*.BUP", "", 0), 0);
    EXPECT_NE(find_Extract_Files(&list, nullptr, "*.BUP", "", 0), 0);
    EXPECT_NE(find_Extract_Files(&list, folder.path().c_str(), nullptr, "", 0), 0);
}

}  // namespace
