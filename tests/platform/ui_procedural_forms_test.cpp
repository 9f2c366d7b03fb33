// Procedural forms: windows with control windows, shown and run through the recording interface.
#include "forms.h"
#include "recording_ui.h"

#include <gtest/gtest.h>

#include <cstring>

using qx::ui::FormField;
using qx::ui::FormResult;
using qx::ui::form_field;
using Kind = qx::ui::RecordingInterface::Kind;

namespace {

// Message numbers sent to control windows through SendDlgItemMessageA; the tests check the replies
// and the later recorded field state, not how the controls store them.
constexpr UINT kSetPos = 0x0402, kGetPos = 0x0408, kSetRange = 0x0401, kGetCheck = 0x00F0, kOpenClip = 0x0464,
               kPlay = 0x0465;
// Field id under which a recorded form lists its status bar, always after the dialog's own
// controls.
constexpr int kStatusBar = 0x7F00;

int instance_tag;
// The tag's address serves only as a distinct non-null instance handle; registering and
// unregistering must pass the same pointer.
void *const kInstance = &instance_tag;

// Control table for dialog 8001, in the order the recorded fields come out; only the text entries
// carry a nonzero last number.
const DIALOG_CONTROL kDetails[] = {
    {401, DLG_STATIC, "Extract:", 0},  {301, DLG_TEXT, nullptr, 10}, {402, DLG_STATIC, "File for:", 0},
    {302, DLG_TEXT, nullptr, 40},      {303, DLG_TEXT, nullptr, 40}, {403, DLG_STATIC, "Created:", 0},
    {304, DLG_TEXT, nullptr, 20},
};
const DIALOG_CONTROL kProgress[] = {{202, DLG_TEXT, nullptr, 70}, {203, DLG_PROGRESS_BAR, nullptr, 0}};
const DIALOG_CONTROL kOptions[] = {
    {11, DLG_TICK, "Keep", 0}, {12, DLG_LINK, "More", 0}, {1, DLG_BUTTON, "&Select", 0}, {2, DLG_BUTTON, "&Close", 0}};
const DIALOG_CONTROL kSearch[] = {{101, DLG_TEXT, "", 80}, {102, DLG_ANIMATION, "first.avi", 0}};
// Each resource gives the dialog id, its title, its control table and that table's length, which
// is passed as a plain count and must match the array.
const DIALOG_RESOURCE kDialogs[] = {
    {8001, "Extract Post File and Associated Data", kDetails, 7},
    {8002, "Replacing Client", kProgress, 2},
    {5000, "Options", kOptions, 4},
    {9001, "Accounts Chart Update After New Installation", kSearch, 2},
};

// Each test starts with all four dialogs registered and a fresh RecordingUi whose entries list
// every show, run and close in order.
class UiProceduralForms : public ::testing::Test {
protected:
    void SetUp() override { fp_register_dialogs(kInstance, kDialogs, 4); }
    void TearDown() override {
        // Closing before unregistering keeps a form left open by one test from reaching the next;
        // close_form returns -1 for names that are not open, and that is ignored here.
        for (const char *name : {"8001", "8002", "5000", "9001"}) close_form(name);
        fp_unregister_dialogs(kInstance);
    }
    RecordingUi ui;
};

TEST_F(UiProceduralForms, FormsAreFoundByTheirDialogIdAsText) {
    FPFORM form = open_form("8001");
    ASSERT_NE(form, nullptr);
    // Opening an open dialog again hands back the same form rather than a second one.
    EXPECT_EQ(open_form("8001"), form);
    // Given a form handle, fpg_pfm2form returns it unchanged.
    EXPECT_EQ(fpg_pfm2form(form), form);
    // Only the exact decimal text of a registered id matches: 8003 is not registered, "80a1" is
    // not a number, and empty or null names find nothing.
    EXPECT_EQ(open_form("8003"), nullptr);
    EXPECT_EQ(open_form("80a1"), nullptr);
    EXPECT_EQ(open_form(""), nullptr);
    EXPECT_EQ(open_form(nullptr), nullptr);
    EXPECT_EQ(close_form("8003"), -1);
    EXPECT_EQ(close_form("8001"), 0);
    // A form closes once; the second close finds nothing and reports -1.
    EXPECT_EQ(close_form("8001"), -1);
    EXPECT_TRUE(ui.entries.empty());   // never shown, so never taken down
}

TEST_F(UiProceduralForms, DetailsFormShowsBoundTextsAndItsStatusBar) {
    char identifier[11] = "ABC123", business[41] = "Acme Trading Ltd", type[41] = "Limited Company",
         created[21] = "Mar 05 2026 09:07   ";
    FPFORM form = fpg_pfm2form(open_form("8001"));
    ASSERT_NE(form, nullptr);
    fp_bindfield(form, 301, identifier, sizeof identifier);
    fp_bindfield(form, 302, business, sizeof business);
    fp_bindfield(form, 303, type, sizeof type);
    // The length is 20, not sizeof created (21): the text is 17 characters plus three spaces, and
    // the recorded field keeps all 20, trailing spaces included.
    fp_bindfield(form, 304, created, 20);
    HWND window = fp_formwpid(form, 1, 1, 100, 0);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(wp_statusbar(window, 1, 1, 100, 0), 0);
    EXPECT_EQ(Disp_Form_gfor010(form, 1, 4), 0);
    close_form("8001");

    // Binding, getting the window and adding the bar record nothing; only the show from
    // Disp_Form_gfor010 and the close from close_form appear.
    ASSERT_EQ(ui.entries.size(), 2u);
    const auto &shown = ui.entries[0];
    EXPECT_EQ(shown.kind, Kind::FormShow);
    EXPECT_EQ(shown.dialog, 8001);
    EXPECT_EQ(shown.title, "Extract Post File and Associated Data");
    // Fields follow the control table, with bound buffers supplying the text entries and the
    // status bar appended last.
    const std::vector<FormField> expected{
        form_field(401, FormField::Type::Static, "Extract:"),
        form_field(301, FormField::Type::Text, "ABC123"),
        form_field(402, FormField::Type::Static, "File for:"),
        form_field(302, FormField::Type::Text, "Acme Trading Ltd"),
        form_field(303, FormField::Type::Text, "Limited Company"),
        form_field(403, FormField::Type::Static, "Created:"),
        form_field(304, FormField::Type::Text, "Mar 05 2026 09:07   "),
        form_field(kStatusBar, FormField::Type::StatusBar, ""),
    };
    EXPECT_EQ(shown.fields, expected);
    EXPECT_EQ(ui.entries[1].kind, Kind::FormClose);
    EXPECT_EQ(ui.entries[1].dialog, 8001);
    // close_form also destroys the window the form handed out.
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(fp_dispfield(form, 301), -1);   // the handle died with close_form
}

TEST_F(UiProceduralForms, ProgressBarTakesPositionsAndTheFormRedrawsOnlyOnChange) {
    char progress_text[70] = "Replace In Progress - Please Wait";
    FPFORM form = open_form("8002");
    ASSERT_EQ(fp_bindfield(form, 202, progress_text, sizeof progress_text), 0);
    // fp_openVV makes the first show, with the bar still at 0, and leaves the window visible.
    ASSERT_EQ(fp_openVV(1, 0, form), 0);
    HWND window = fp_formwpid(form, 1, 1, 100, 0);
    EXPECT_TRUE(IsWindowVisible(window));
    // Setting the position returns the previous one: 0 at first, then 40.
    EXPECT_EQ(SendDlgItemMessageA(window, 203, kSetPos, 40, 0), 0);
    EXPECT_EQ(SendDlgItemMessageA(window, 203, kSetPos, 60, 0), 40);
    EXPECT_EQ(SendDlgItemMessageA(window, 203, kGetPos, 0, 0), 60);
    // fp_dispfield records a second show, now with the bar at 60.
    EXPECT_EQ(fp_dispfield(form, 202), 0);
    // No recorded show results from this call, so the next one, after the buffer changes, makes
    // the third and last.
    Update_Fields_gfor010();   // nothing changed since
    std::strcpy(progress_text, "Restoring postings");
    Update_Fields_gfor010();
    fp_close(form);

    const auto shows = ui.of_kind(Kind::FormShow);
    ASSERT_EQ(shows.size(), 3u);
    EXPECT_EQ(shows[0].fields[0].text, "Replace In Progress - Please Wait");
    EXPECT_EQ(shows[0].fields[1].position, 0);
    EXPECT_EQ(shows[1].fields[0].text, "Replace In Progress - Please Wait");
    EXPECT_EQ(shows[1].fields[1].position, 60);
    EXPECT_EQ(shows[2].fields[0].text, "Restoring postings");
    EXPECT_EQ(ui.entries.back().kind, Kind::FormClose);
    EXPECT_EQ(ui.of_kind(Kind::FormClose).size(), 1u);
    EXPECT_FALSE(IsWindow(window));

    // Shown again: a new window, the bar back at 0.
    ASSERT_EQ(fp_openVV(1, 0, form), 0);
    window = fp_formwpid(form, 1, 1, 100, 0);
    EXPECT_EQ(SendDlgItemMessageA(window, 203, kGetPos, 0, 0), 0);
    // 150 exceeds the default top of 100, so the position is clamped and a read returns 100.
    EXPECT_EQ(SendDlgItemMessageA(window, 203, kSetPos, 150, 0), 0);
    EXPECT_EQ(SendDlgItemMessageA(window, 203, kGetPos, 0, 0), 100);
    SendDlgItemMessageA(window, 203, kSetRange, 0, LPARAM(MAKEWPARAM(0, 200)));
    SendDlgItemMessageA(window, 203, kSetPos, 50, 0);
    fp_dispfield(form, 202);
    // The recorded position is a percentage of the range: 50 of 0..200 gives 50 * 100 / 200 = 25.
    EXPECT_EQ(ui.entries.back().fields[1].position, 25);
}

// Each fp_proc takes the next queued answer: the cancelled result, a confirm ticking 11, a push on
// control 12, a confirm unticking 11, then nothing.
TEST_F(UiProceduralForms, RunningAFormReportsHowItEnded) {
    FPFORM form = open_form("5000");
    HWND window = fp_formwpid(form, 1, 1, 100, 0);
    FormResult cancelled;
    cancelled.ticks[11] = true;
    ui.form_results.push_back(cancelled);
    ui.confirm_form({{11, true}});
    ui.push_in_form(12);
    ui.confirm_form({{11, false}});

    // A cancelled run leaves the tick it carried unapplied, so the control stays unchecked; only
    // the low 16 bits are compared.
    EXPECT_EQ(fp_proc(form, 11) & 0xFFFF, 0);
    EXPECT_EQ(SendDlgItemMessageA(window, 11, kGetCheck, 0, 0), 0);
    EXPECT_EQ(fp_proc(form, 11), FP_BUTTON_OK);
    EXPECT_EQ(SendDlgItemMessageA(window, 11, kGetCheck, 0, 0), 1);
    // A pushed control ends the run with that control's id as the result.
    EXPECT_EQ(fp_proc(form, 11), 12);
    EXPECT_EQ(fp_proc(form, 11), FP_BUTTON_OK);
    EXPECT_EQ(SendDlgItemMessageA(window, 11, kGetCheck, 0, 0), 0);
    EXPECT_EQ(fp_proc(form, 11) & 0xFFFF, 0);   // nobody answered

    const auto runs = ui.of_kind(Kind::FormRun);
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[0].dialog, 5000);
    EXPECT_EQ(runs[0].title, "Options");
    EXPECT_EQ(runs[0].fields[0], form_field(11, FormField::Type::Tick, "Keep"));
    // The third run sees the box ticked because the confirmed second run wrote its tick back to
    // the control.
    EXPECT_TRUE(runs[2].fields[0].ticked);
    EXPECT_EQ(runs[1].fields[3], form_field(2, FormField::Type::Button, "&Close"));
    EXPECT_TRUE(ui.of_kind(Kind::FormShow).empty());   // run, never shown without waiting
}

TEST_F(UiProceduralForms, StatusBarTextLeavesOutDisplayCodes) {
    FPFORM form = open_form("5000");
    HWND window = fp_formwpid(form, 1, 1, 100, 0);
    // Text has nowhere to go until a bar exists, so this reports -1.
    EXPECT_EQ(wp_displaytrivial(window, "no bar yet"), -1);
    EXPECT_EQ(wp_statusbar(nullptr, 1, 1, 100, 0), -1);
    ASSERT_EQ(wp_statusbar(window, 1, 1, 100, 0), 0);
    // A second wp_statusbar on the same window keeps a single bar; the show below has 4 controls
    // plus 1 bar = 5 fields.
    ASSERT_EQ(wp_statusbar(window, 1, 1, 100, 0), 0);   // still one bar
    fp_openVV(1, 195, form);
    EXPECT_EQ(wp_displaytrivial(window, "^eUnable to replace - extract is using enhanced chart"), 0);
    // Repeating the same text records nothing, which is why only three shows exist: the open, the
    // first message and the blank.
    EXPECT_EQ(wp_displaytrivial(window, "^eUnable to replace - extract is using enhanced chart"), 0);
    EXPECT_EQ(wp_displaytrivial(window, " "), 0);
    const auto shows = ui.of_kind(Kind::FormShow);
    ASSERT_EQ(shows.size(), 3u);
    EXPECT_EQ(shows[0].fields.back(), form_field(kStatusBar, FormField::Type::StatusBar, ""));
    EXPECT_EQ(shows[1].fields.back(),
              form_field(kStatusBar, FormField::Type::StatusBar, "Unable to replace - extract is using enhanced chart"));
    // A single space is recorded as it stands, not treated as clearing the bar.
    EXPECT_EQ(shows[2].fields.back().text, " ");
    EXPECT_EQ(shows[0].fields.size(), 5u);
}

TEST_F(UiProceduralForms, AsyncDrawHandlesOnlyTheFormsMessages) {
    FPFORM form = open_form("9001");
    HWND window = fp_formwpid(form, 1, 1, 100, 0);
    wp_statusbar(window, 1, 1, 100, 0);
    Disp_Form_gfor010(form, 1, 4);
    ASSERT_EQ(ui.entries.size(), 1u);
    // Before any messages, the animation field reports the clip named in its control table.
    EXPECT_EQ(ui.entries[0].fields[1], form_field(102, FormField::Type::Animation, "first.avi"));
    EXPECT_EQ(SendDlgItemMessageA(window, 102, kOpenClip, 0, LPARAM("search.avi")), TRUE);
    EXPECT_EQ(SendDlgItemMessageA(window, 102, kPlay, WPARAM(-1), 0), TRUE);
    // Static storage keeps the text alive after the post, since the message carries only the
    // pointer until it is handled.
    static const char searching[] = "Searching database for accounts charts";
    PostMessageA(GetDlgItem(window, 101), WM_SETTEXT, 0, LPARAM(searching));
    HWND host = qx_create_window("Host", "host", nullptr, 0, nullptr);
    PostMessageA(host, WM_USER + 5, 1, 2);
    // Handling the queue applies the posted text and the new clip to the form and records one more
    // show.
    EXPECT_EQ(wp_proceasynowait(), 0);

    const auto &shown = ui.entries.back();
    EXPECT_EQ(shown.kind, Kind::FormShow);
    EXPECT_EQ(shown.fields[0], form_field(101, FormField::Type::Text, searching));
    EXPECT_EQ(shown.fields[1], form_field(102, FormField::Type::Animation, "search.avi"));
    MSG left{};
    // The host window's message is still queued, so the form's handling took only its own window's
    // messages.
    EXPECT_EQ(PeekMessageA(&left, host, 0, 0, PM_REMOVE), TRUE);
    EXPECT_EQ(left.message, WM_USER + 5);
    DestroyWindow(host);
}

TEST_F(UiProceduralForms, LayoutCallsAndDeadHandles) {
    FPFORM form = open_form("5000");
    // On a live form each layout call reports 0.
    EXPECT_EQ(fp_resizable(form), 0);
    EXPECT_EQ(fp_resizable_ralign(form, 1), 0);
    EXPECT_EQ(fp_resizable_stretch(form, 13135, 1, 1), 0);
    FPFORM dead = nullptr;
    // Every call given a null form fails with -1 or null instead of touching a window.
    EXPECT_EQ(fp_resizable(dead), -1);
    EXPECT_EQ(fp_resizable_ralign(dead, 1), -1);
    EXPECT_EQ(fp_resizable_stretch(dead, 1, 1, 1), -1);
    EXPECT_EQ(fp_openVV(1, 0, dead), -1);
    EXPECT_EQ(Disp_Form_gfor010(dead, 1, 3), -1);
    EXPECT_EQ(fp_proc(dead, 0), -1);
    EXPECT_EQ(fp_close(dead), -1);
    EXPECT_EQ(fp_bindfield(dead, 1, "x", 1), -1);
    EXPECT_EQ(fp_dispfield(dead, 1), -1);
    EXPECT_EQ(fp_formwpid(dead, 1, 1, 100, 0), nullptr);
    EXPECT_EQ(fpg_pfm2form(dead), nullptr);
    // Neither the layout calls nor the failed calls add any entry to the recording.
    EXPECT_TRUE(ui.entries.empty());
}

}  // namespace
