// Form classes: fp_FORM and its fields, run through the recording user interface.
#include "forms.h"
#include "recording_ui.h"

#include <gtest/gtest.h>

#include <cstring>

using qx::ui::FormField;
using qx::ui::FormResult;
using qx::ui::form_field;
using Kind = qx::ui::RecordingInterface::Kind;

namespace {

int instance_tag;   // stands for the module instance
// Dialogs are registered and removed under this address; any distinct address serves, and each
// test file uses its own.
void *const kInstance = &instance_tag;

// Each control gives an id, a kind, a text and a number; the order of controls is the order of
// fields in a run.
const DIALOG_CONTROL kExtractControls[] = {
    {1201, DLG_TEXT, "This program will extract clients in bulk.", 256},
    {1202, DLG_TICK, "System should forget that an extract has been taken.", 0},
    {1, DLG_BUTTON, "&OK", 0},
    {2, DLG_BUTTON, "&Cancel", 0},
};
// The text control has no text of its own, so a run shows whatever the form's string field holds.
const DIALOG_CONTROL kCompleteControls[] = {
    {1201, DLG_TEXT, nullptr, 256},
    {10, DLG_STATIC, "Click", 0},
    {1204, DLG_LINK, "HERE", 0},
    {11, DLG_STATIC, "to see log report for full details.", 0},
    {1, DLG_BUTTON, "&OK", 0},
};
// Each resource gives a dialog id, its title, its controls and their count.
const DIALOG_RESOURCE kDialogs[] = {
    {2001, "VANT Bulk Extract", kExtractControls, 4},
    {2003, "VANT Bulk Replace", kCompleteControls, 5},
};

// Registering in SetUp and removing in TearDown keeps each test's registrations from reaching the
// next. Form runs land in ui.entries without any install call in these tests.
class UiFormClasses : public ::testing::Test {
protected:
    void SetUp() override { fp_register_dialogs(kInstance, kDialogs, 2); }
    void TearDown() override { fp_unregister_dialogs(kInstance); }
    RecordingUi ui;
};

// A form bound to dialog 2001 whose tick field for control 1202 starts ticked, so the first run
// shows it ticked.
class ExtractOptions : public fp_FORM {
public:
    ExtractOptions() : fp_FORM(2001, kInstance), forget(this, 1202) { forget.set(true); }
    fp_TICK_FIELD forget;
};

class Completion : public fp_FORM {
public:
    // Binds a string field of capacity 256 to control 1201 and a link field to 1204, and sets the
    // text from the summary.
    explicit Completion(const char *summary) : fp_FORM(2003, kInstance), text(this, 1201, 256), here(this, 1204) {
        text.set(summary);
    }
    // Records each pushed field. Returning 0 keeps the form running and a non-zero value ends it,
    // as the push tests show.
    int field_pushed(int field) override {
        pushed.push_back(field);
        return push_result;
    }
    fp_STRING_FIELD text;
    fp_LINK_FIELD here;
    std::vector<int> pushed;
    int push_result = 0;
};

// With no answer queued the run ends unconfirmed, so process returns false. The recorded run
// carries the dialog id, the registered title and the fields in control order, with 1201's text
// taken from the field object.
TEST_F(UiFormClasses, TheFormShowsItsDialogWithTheFieldsValues) {
    Completion form("3 clients were replaced successfully.");
    EXPECT_TRUE(form.open(true));
    EXPECT_FALSE(form.process());
    ASSERT_EQ(ui.entries.size(), 1u);
    const auto &run = ui.entries[0];
    EXPECT_EQ(run.kind, Kind::FormRun);
    EXPECT_EQ(run.dialog, 2003);
    EXPECT_EQ(run.title, "VANT Bulk Replace");
    const std::vector<FormField> expected{
        form_field(1201, FormField::Type::Text, "3 clients were replaced successfully."),
        form_field(10, FormField::Type::Static, "Click"),
        form_field(1204, FormField::Type::Link, "HERE"),
        form_field(11, FormField::Type::Static, "to see log report for full details."),
        form_field(1, FormField::Type::Button, "&OK"),
    };
    EXPECT_EQ(run.fields, expected);
}

// Ticks from a run reach the field only when the run is confirmed. Unknown ids such as 999 are
// ignored, and a confirmed result without an entry for 1202 keeps the field's current value.
TEST_F(UiFormClasses, TicksAreTakenOnOkOnly) {
    ExtractOptions form;
    ASSERT_TRUE(form.open(true));
    // This result is left unconfirmed, so its tick value for 1202 must not be taken.
    FormResult cancelled;
    cancelled.ticks[1202] = false;
    ui.form_results.push_back(cancelled);
    EXPECT_FALSE(form.process());
    EXPECT_TRUE(form.forget.get());

    ui.confirm_form({{1202, false}, {999, true}});
    EXPECT_TRUE(form.process());
    EXPECT_FALSE(form.forget.get());

    ui.confirm_form();   // OK without touching the box
    EXPECT_TRUE(form.process());
    EXPECT_FALSE(form.forget.get());

    ASSERT_EQ(ui.entries.size(), 3u);
    // Each run shows the field's value as it was before that run: ticked, ticked, then unticked
    // after the second run's OK.
    EXPECT_TRUE(ui.entries[0].fields[1].ticked);
    EXPECT_TRUE(ui.entries[1].fields[1].ticked);
    EXPECT_FALSE(ui.entries[2].fields[1].ticked);
    // With no field object for 1201, the run shows the dialog control's own text.
    EXPECT_EQ(ui.entries[0].fields[0].text, "This program will extract clients in bulk.");   // the dialog's own text
}

// Each push calls field_pushed and runs the form again: two pushes and an OK make three runs, and
// process returns true on the OK.
TEST_F(UiFormClasses, APushedLinkCallsFieldPushedAndTheFormStaysUp) {
    Completion form("1 client was extracted successfully.");
    ui.push_in_form(1204);
    ui.push_in_form(1204);
    ui.confirm_form();
    EXPECT_TRUE(form.process());
    EXPECT_EQ(form.pushed, (std::vector<int>{1204, 1204}));
    EXPECT_EQ(ui.of_kind(Kind::FormRun).size(), 3u);

    ui.entries.clear();
    ui.push_in_form(1204);
    // After the push, the second run finds no answer, which counts as Cancel.
    EXPECT_FALSE(form.process());   // pushed, then nobody answered: cancelled
    EXPECT_EQ(form.pushed.size(), 3u);
    EXPECT_EQ(ui.entries.size(), 2u);
}

// A non-zero return from field_pushed ends process with true after the single run.
TEST_F(UiFormClasses, FieldPushedEndsTheFormWhenItReturnsNonZero) {
    Completion form("done");
    form.push_result = 1;
    ui.push_in_form(1204);
    EXPECT_TRUE(form.process());
    EXPECT_EQ(form.pushed, std::vector<int>{1204});
    EXPECT_EQ(ui.entries.size(), 1u);
}

// The link id 77 is not among the dialog's controls, so it is appended after them with empty text.
// The pushed result's tick value shows in the second run, yet the form ends cancelled and the
// field keeps true.
TEST_F(UiFormClasses, TicksChangedBeforeAPushShowAgainButAreNotKeptOnCancel) {
    class WithLink : public fp_FORM {
    public:
        WithLink() : fp_FORM(2001, kInstance), forget(this, 1202), more(this, 77) { forget.set(true); }
        fp_TICK_FIELD forget;
        fp_LINK_FIELD more;
    } form;
    FormResult pushed;
    pushed.pushed = 77;
    pushed.ticks[1202] = false;
    ui.form_results.push_back(pushed);
    EXPECT_FALSE(form.process());
    ASSERT_EQ(ui.entries.size(), 2u);
    EXPECT_TRUE(ui.entries[0].fields[1].ticked);
    EXPECT_FALSE(ui.entries[1].fields[1].ticked);
    EXPECT_EQ(ui.entries[1].fields.back(), form_field(77, FormField::Type::Link, ""));   // not in the dialog
    EXPECT_TRUE(form.forget.get());
}

// Capacity 5 keeps the first five characters of "abcdefgh". A field never set reports is_set
// false. Setting a null string gives "", and once set, that empty text replaces the control's own
// text in the run.
TEST_F(UiFormClasses, StringFieldsAreCutToTheirCapacity) {
    class Small : public fp_FORM {
    public:
        Small() : fp_FORM(2001, kInstance), text(this, 1201, 5) {}
        fp_STRING_FIELD text;
    } form;
    EXPECT_FALSE(form.text.is_set());
    form.text.set("abcdefgh");
    EXPECT_STREQ(form.text.get().c_str(), "abcde");
    EXPECT_EQ(form.text.capacity(), 5);
    form.text.set(cLBW_STRING(nullptr));
    EXPECT_STREQ(form.text.get().c_str(), "");
    form.process();
    EXPECT_EQ(ui.entries[0].fields[0].text, "");
}

// With no registered dialog, open returns false, yet process still runs with an empty title and
// only the class's own fields.
TEST_F(UiFormClasses, UnregisteredDialogsRunUntitledWithTheirFields) {
    class Unknown : public fp_FORM {
    public:
        Unknown() : fp_FORM(4242, kInstance), tick(this, 5) {}
        fp_TICK_FIELD tick;
    } form;
    EXPECT_FALSE(form.open(true));
    ui.confirm_form({{5, true}});
    EXPECT_TRUE(form.process());
    EXPECT_TRUE(form.tick.get());
    EXPECT_EQ(ui.entries[0].title, "");
    EXPECT_EQ(ui.entries[0].fields, std::vector<FormField>{form_field(5, FormField::Type::Tick, "")});
}

// Fields remove themselves from the form when destroyed. The first run has the dialog's four
// controls plus the extra link 88, the second only the four.
TEST_F(UiFormClasses, FieldsLeaveTheFormWhenDestroyed) {
    ExtractOptions form;
    {
        fp_LINK_FIELD extra(&form, 88);
        form.process();
    }
    form.process();
    ASSERT_EQ(ui.entries.size(), 2u);
    EXPECT_EQ(ui.entries[0].fields.size(), 5u);
    EXPECT_EQ(ui.entries[1].fields.size(), 4u);
    EXPECT_EQ(form.forget.id(), 1202);
    EXPECT_EQ(form.forget.kind(), fp_FIELD::Kind::Tick);
}

// Registering dialog 2001 under another instance replaces its title. Removing kInstance's dialogs
// then leaves 2001 registered, since it now belongs to the other instance; removing that
// instance's dialogs makes open fail.
TEST_F(UiFormClasses, DialogsAreReplacedAndForgottenByInstance) {
    const DIALOG_RESOURCE renamed{2001, "Renamed", nullptr, 0};
    int other_tag;
    fp_register_dialogs(&other_tag, &renamed, 1);
    ExtractOptions form;
    form.process();
    EXPECT_EQ(ui.entries.back().title, "Renamed");
    fp_unregister_dialogs(kInstance);   // 2001 now belongs to the other instance
    EXPECT_TRUE(form.open(true));
    fp_unregister_dialogs(&other_tag);
    EXPECT_FALSE(form.open(true));
}

// The base handlers return 0, true or null without touching the interface, and dialog and instance
// report what the constructor was given.
TEST_F(UiFormClasses, DefaultHandlersDoNothing) {
    ExtractOptions form;
    fp_FORM &base = form;
    EXPECT_EQ(base.common_field_entered(1), 0);
    EXPECT_EQ(base.common_field_exited(1), 0);
    EXPECT_EQ(base.field_entry(1), 0);
    EXPECT_EQ(base.field_exit(1), 0);
    EXPECT_EQ(base.field_pushed(1), 0);
    EXPECT_EQ(base.field_browser(1), 0);
    EXPECT_TRUE(base.field_validate(1));
    EXPECT_TRUE(base.form_exit(true));
    EXPECT_EQ(base.key_pressed(13), 0);
    EXPECT_EQ(base.dialog_procedure(WM_COMMAND, 1, 0), 0);
    EXPECT_EQ(base.registry_key(), nullptr);
    EXPECT_EQ(base.notify(0x4E, 0, 0), 0);
    EXPECT_EQ(base.dialog(), 2001);
    EXPECT_EQ(base.instance(), kInstance);
    EXPECT_TRUE(ui.entries.empty());
}

#if defined(__x86_64__) || defined(__i386__)
// A pointer to a virtual member holds 1 + the function's offset in the vtable (Itanium ABI).
template <class F> size_t slot(F member) {
    // Holds the two words of an Itanium pointer to member function. The first is the function
    // pointer, or for a virtual, 1 plus the vtable offset; the second is the this adjustment.
    struct {
        uintptr_t pointer;
        ptrdiff_t adjustment;
    } raw;
    // Fails to compile unless the pointer to member is exactly these two words.
    static_assert(sizeof raw == sizeof member);
    std::memcpy(&raw, &member, sizeof raw);
    // On 64-bit, a function at vtable offset 16 gives 17, and (17 - 1) / 8 = 2.
    return (raw.pointer - 1) / sizeof(void *);
}

// The slot numbers pin the declaration order of fp_FORM's virtual functions; adding, removing or
// reordering one fails here.
TEST(UiFormVtable, VirtualFunctionsKeepTheirSlots) {
    // Slots 0 and 1 are the two destructor entries.
    EXPECT_EQ(slot(&fp_FORM::process), 2u);
    EXPECT_EQ(slot(&fp_FORM::common_field_entered), 3u);
    EXPECT_EQ(slot(&fp_FORM::common_field_exited), 4u);
    EXPECT_EQ(slot(&fp_FORM::field_entry), 5u);
    EXPECT_EQ(slot(&fp_FORM::field_exit), 6u);
    EXPECT_EQ(slot(&fp_FORM::field_pushed), 7u);
    EXPECT_EQ(slot(&fp_FORM::field_browser), 8u);
    EXPECT_EQ(slot(&fp_FORM::field_validate), 9u);
    EXPECT_EQ(slot(&fp_FORM::form_exit), 10u);
    EXPECT_EQ(slot(&fp_FORM::key_pressed), 11u);
    EXPECT_EQ(slot(&fp_FORM::dialog_procedure), 12u);
    EXPECT_EQ(slot(&fp_FORM::registry_key), 13u);
    EXPECT_EQ(slot(&fp_FORM::notify), 14u);
}
#endif

}  // namespace
