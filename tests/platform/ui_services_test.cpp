// The suite's user-interface calls over the interface in force.
#include "backend_fixture.h"
#include "box_format.h"
#include "forms.h"
#include "record_file.h"
#include "recording_ui.h"
#include "ui_services.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

using qx::ui::Answer;
using Kind = qx::ui::RecordingInterface::Kind;

namespace {

// These calls return 0 for yes and nonzero otherwise. The default comes as a string whose first
// letter, uppercased, is recorded ('n' gives 'N'). An empty or null default records 0, which
// answers No.
TEST(UiServices, YesNoCallsReturnZeroForYes) {
    RecordingUi ui;
    ui.answer(Answer::Yes);
    ui.answer(Answer::No);
    // The first two calls use the queued Yes and No. The rest fall back to their defaults.
    EXPECT_EQ(Yesno_gfor010("Extract File", "OK?", "N"), 0);
    EXPECT_NE(Warning_Yesno_gfor010("Extract File", "Sure?", "Y"), 0);
    EXPECT_EQ(Yesno_gfor010("T", "default yes", "Y"), 0);
    EXPECT_NE(Yesno_gfor010("T", "default no", "n"), 0);
    EXPECT_NE(Yesno_gfor010("T", "no default", ""), 0);
    EXPECT_NE(Yesno_gfor010("T", "null default", nullptr), 0);
    ASSERT_EQ(ui.entries.size(), 6u);
    EXPECT_EQ(ui.entries[0].default_answer, 'N');
    EXPECT_FALSE(ui.entries[0].warning);
    EXPECT_EQ(ui.entries[1].default_answer, 'Y');
    EXPECT_TRUE(ui.entries[1].warning);
    EXPECT_EQ(ui.entries[3].default_answer, 'N');
    EXPECT_EQ(ui.entries[4].default_answer, 0);
    EXPECT_EQ(ui.entries[5].default_answer, 0);
}

// A YesToAll answer returns 0 and sets the flag to 1. While the flag is nonzero, later calls
// return 0 without showing the question, so only one entry is recorded.
TEST(UiServices, YesToAllIsRememberedAndSkipsTheQuestion) {
    RecordingUi ui;
    ui.answer(Answer::YesToAll);
    int yes_to_all = 0;
    EXPECT_EQ(YesNoYesall_With_Help_gfor010(QX_HELP_FILE, QX_HELP_CONTEXT, "Replace Post File", "Go on?", "N", &yes_to_all), 0);
    EXPECT_EQ(yes_to_all, 1);
    EXPECT_EQ(YesNoYesall_With_Help_gfor010(QX_HELP_FILE, QX_HELP_CONTEXT, "Replace Post File", "Again?", "N", &yes_to_all), 0);
    ASSERT_EQ(ui.entries.size(), 1u);
    EXPECT_EQ(ui.entries[0].kind, Kind::QuestionWithAll);
    EXPECT_EQ(ui.entries[0].text, "Go on?");

    int flag = 0;
    ui.answer(Answer::Yes);
    // A plain Yes returns 0 but leaves the flag at 0. The next call finds the queue empty and its
    // default 'N' gives nonzero.
    EXPECT_EQ(YesNoYesall_With_Help_gfor010(QX_HELP_FILE, QX_HELP_CONTEXT, "T", "q", "N", &flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_NE(YesNoYesall_With_Help_gfor010(QX_HELP_FILE, QX_HELP_CONTEXT, "T", "q", "N", &flag), 0);
    EXPECT_EQ(flag, 0);
}

TEST(UiServices, PromptBoxesFormatTheirTextAndSplitTheirButtons) {
    RecordingUi ui;
    ui.answer_prompt('N');
    const char *question = "Information contained in the displayed extract file will";
    // The trailing arguments feed the format: "^W" takes the 0 and "%s" the question. Buttons are
    // split on '|' with '&' kept. The queued 'N' answers this box, and the second box falls back
    // to its default 'S'.
    EXPECT_EQ(wp_promptbox_with_help(QX_HELP_FILE, QX_HELP_CONTEXT, "Extract File", "^e^W%s", "Yes|No", 'Y', 0, question), 'N');
    EXPECT_EQ(wp_promptbox("Copy", "File %s exists (%d bytes)", "&Skip|&Overwrite|Cancel", 'S', "A.BUP", 12), 'S');
    ASSERT_EQ(ui.entries.size(), 2u);
    EXPECT_EQ(ui.entries[0].title, "Extract File");
    EXPECT_EQ(ui.entries[0].text, question);
    EXPECT_EQ(ui.entries[0].buttons, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(ui.entries[0].default_answer, 'Y');
    EXPECT_EQ(ui.entries[1].text, "File A.BUP exists (12 bytes)");
    EXPECT_EQ(ui.entries[1].buttons, (std::vector<std::string>{"&Skip", "&Overwrite", "Cancel"}));
}

// Wraps the va_list form so the tests can pass arguments directly.
std::string format(const char *f, ...) {
    va_list args;
    va_start(args, f);
    std::string text = qx::ui::format_box_text(f, args);
    va_end(args);
    return text;
}

// Display codes start with '^': "^^" gives one caret, "^e" is dropped, "^W" consumes one argument
// and writes nothing, and a trailing caret stays. Conversions follow printf: 1.005 is stored
// slightly under itself, so "%.2f" gives 1.00. "%*d" with 4, 3 pads to "   3", and "%.*s" with 2
// cuts "xyz" to "xy". A lone trailing '%' and an unknown conversion are copied as they are.
TEST(UiServices, BoxFormatsTakeDisplayCodesAndConversions) {
    EXPECT_EQ(format("^e^W%s", 7, "text"), "text");
    EXPECT_EQ(format("a^^b^ec"), "a^bc");
    EXPECT_EQ(format("%5d|%-4s|%03u|%x|%c|%%", 42, "ab", 7u, 255u, 'z'), "   42|ab  |007|ff|z|%");
    EXPECT_EQ(format("%ld %lld %lu", -5L, 1LL << 40, 9UL), "-5 1099511627776 9");
    EXPECT_EQ(format("%.2f %*d %.*s", 1.005, 4, 3, 2, "xyz"), "1.00    3 xy");
    EXPECT_EQ(format("%s", static_cast<const char *>(nullptr)), "(null)");
    EXPECT_EQ(format("cut %"), "cut %");
    EXPECT_EQ(format("odd %y"), "odd %y");
    EXPECT_EQ(qx::ui::without_display_codes("^eUnable to replace"), "Unable to replace");
    EXPECT_EQ(qx::ui::without_display_codes("end^"), "end^");
}

// A chosen folder returns 0 and fills the buffer, appending '/' when it is missing. A cancel
// returns nonzero and leaves the buffer. The recorded text is the buffer's starting content.
TEST(UiServices, FolderChooserFillsTheBufferEndingWithASeparator) {
    RecordingUi ui;
    ui.answer_folder("/data/extracts");
    ui.answer_folder("/data/other/");
    ui.cancel_folder();
    ui.answer_folder(std::string(40, 'x'));
    char path[QX_PATH_BUFFER] = "/start";
    EXPECT_EQ(Save_File_With_Help_file010(path, QX_PATH_BUFFER, "Select folder", "KELVABAK", "ExportPostFile", QX_HELP_FILE,
                                          QX_HELP_CONTEXT), 0);
    EXPECT_STREQ(path, "/data/extracts/");
    EXPECT_EQ(Save_File_With_Help_file010(path, QX_PATH_BUFFER, "T", "", "", "", 0), 0);
    EXPECT_STREQ(path, "/data/other/");
    EXPECT_NE(Save_File_With_Help_file010(path, QX_PATH_BUFFER, "T", "", "", "", 0), 0);
    EXPECT_STREQ(path, "/data/other/");
    char small[41] = "";
    // 40 characters plus the added '/' make 41, which need 42 bytes with the terminator. That is
    // more than the 41 available, so the folder is refused and the buffer is left untouched.
    EXPECT_NE(Save_File_With_Help_file010(small, sizeof small, "T", "", "", "", 0), 0);   // 41 with the '/'
    EXPECT_STREQ(small, "");
    ASSERT_EQ(ui.entries.size(), 4u);
    EXPECT_EQ(ui.entries[0].title, "Select folder");
    EXPECT_EQ(ui.entries[0].text, "/start");
    EXPECT_EQ(ui.entries[0].topic, "ExportPostFile");
}

// The standard wrappers show fixed texts under the given title. messages also collects warnings,
// so it holds four entries. clrdsp records an empty status line, and beep adds no entry at all,
// which keeps the total at nine.
TEST(UiServices, StandardMessagesStatusAndProgress) {
    RecordingUi ui;
    No_Memory_gmen020("Post File List");
    Nothing_to_List_gmen020("Extract files");
    Anykey_gfor010("Log File Not Opened", "Log file not found");
    Warning_Anykey_gfor010("Bulk Replace Failed", "No extract files found in the selected folder.");
    dsp("Entry 1");
    clrdsp();
    Start_Progress_Bar_prog010("Extracting data", "Preparing to extract data...please wait");
    Update_Progress_Bar_prog010(50, "Client: ABC");
    End_Progress_Bar_prog010();
    beep();
    ASSERT_EQ(ui.messages.size(), 4u);
    EXPECT_EQ(ui.messages[0].title, "Post File List");
    EXPECT_EQ(ui.messages[0].text, "There is not enough memory to complete this operation.");
    EXPECT_EQ(ui.messages[1].title, "Extract files");
    EXPECT_EQ(ui.messages[1].text, "There is nothing to list.");
    EXPECT_EQ(ui.entries[3].kind, Kind::Warning);
    const std::vector<Kind> rest{Kind::Status, Kind::Status, Kind::ProgressStart, Kind::ProgressUpdate, Kind::ProgressEnd};
    ASSERT_EQ(ui.entries.size(), 4 + rest.size());
    for (size_t i = 0; i < rest.size(); ++i) EXPECT_EQ(ui.entries[4 + i].kind, rest[i]);
    EXPECT_EQ(ui.entries[4].text, "Entry 1");
    EXPECT_EQ(ui.entries[5].text, "");
    EXPECT_EQ(ui.entries[6].title, "Extracting data");
    EXPECT_EQ(ui.entries[6].text, "Preparing to extract data...please wait");
    EXPECT_EQ(ui.percentages, std::vector<int>{50});
}

// Counts, at every call that waits for a person, the records another connection can see.
class CommitCheckingUi final : public qx::ui::RecordingInterface {
public:
    // Installs itself on construction and keeps the interface it replaced, which the destructor
    // puts back. Without this it would record nothing, because a RecordingInterface does not
    // install itself.
    explicit CommitCheckingUi(std::string path) : path_(std::move(path)), previous_(qx::ui::install(this)) {}
    ~CommitCheckingUi() override { qx::ui::install(previous_); }
    // Each waiting call samples the count before delegating, so the sample reflects what was
    // committed when the interface took over.
    void message(const std::string &t, const std::string &x) override { see(), RecordingInterface::message(t, x); }
    void warning(const std::string &t, const std::string &x) override { see(), RecordingInterface::warning(t, x); }
    Answer ask(const std::string &t, const std::string &x, char d, bool w, bool a) override {
        see();
        return RecordingInterface::ask(t, x, d, w, a);
    }
    char prompt(const std::string &t, const std::string &x, const std::vector<std::string> &b, char d) override {
        see();
        return RecordingInterface::prompt(t, x, b, d);
    }
    bool choose_folder(const std::string &t, const std::string &x, std::string *f) override {
        see();
        return RecordingInterface::choose_folder(t, x, f);
    }
    qx::ui::FormResult run_form(const qx::ui::FormRequest &f) override {
        see();
        return RecordingInterface::run_form(f);
    }
    std::vector<int> visible;
    // Records the count at the moment of the call. A test can also call it directly to sample
    // before a wait.
    void see() { visible.push_back(count()); }

private:
    // Opens a separate read-only connection on each call, so only committed rows are counted. It
    // returns -1 when the open or the query fails. The handle is closed even after a failed open,
    // because sqlite3_open_v2 can still hand one back.
    int count() const {
        sqlite3 *db = nullptr;
        int count = -1;
        if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT count(*) FROM records", -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                count = sqlite3_column_int(st, 0);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return count;
    }
    std::string path_;
    qx::ui::UserInterface *previous_;
};

// For each waiting call, one record is inserted and left pending. The sample taken before the call
// must miss it and the one taken inside must see it, proving that every such call commits pending
// writes before waiting. For example, the first pass expects {0, 1}.
TEST(UiServices, PendingWritesAreCommittedBeforeEveryWait) {
    TempFolder folder;
    const BackendScope backend(qx::rm::Backend::File, folder.path());
    const std::string path = folder.file("QDAT9001.QXL");
    ASSERT_EQ(RecordFile::create(path, sample_spec()), BT_OK);
    const DIALOG_RESOURCE dialog{7001, "Wait", nullptr, 0};
    // Dialog 7001 is registered so that the fp_FORM and fp_proc entries have a form to open.
    fp_register_dialogs(&folder, &dialog, 1);
    char buffer[QX_PATH_BUFFER] = "";
    int flag = 0;
    const std::vector<std::pair<const char *, std::function<void()>>> waits{
        {"Anykey", [] { Anykey_gfor010("T", "x"); }},
        {"Warning_Anykey", [] { Warning_Anykey_gfor010("T", "x"); }},
        {"Yesno", [] { Yesno_gfor010("T", "x", "Y"); }},
        {"Warning_Yesno", [] { Warning_Yesno_gfor010("T", "x", "Y"); }},
        {"YesNoYesall", [&] { YesNoYesall_With_Help_gfor010("", 0, "T", "x", "N", &flag); }},
        {"wp_promptbox", [] { wp_promptbox("T", "x", "Yes|No", 'Y'); }},
        {"wp_promptbox_with_help", [] { wp_promptbox_with_help("", 0, "T", "x", "Yes|No", 'Y'); }},
        {"Save_File", [&] { Save_File_With_Help_file010(buffer, sizeof buffer, "T", "", "", "", 0); }},
        {"No_Memory", [] { No_Memory_gmen020("T"); }},
        {"Nothing_to_List", [] { Nothing_to_List_gmen020("T"); }},
        {"fp_FORM::process", [&] { fp_FORM(7001, &folder).process(); }},
        {"fp_proc", [] { fp_proc(open_form("7001"), 0); }},
    };
    int records = 0;
    for (const auto &[name, wait] : waits) {
        RecordFile file;
        ASSERT_EQ(file.open(path), BT_OK);
        ASSERT_EQ(file.insert(SampleRecord{++records, 0, "N"}.bytes()), BT_OK);
        // Built after the insert and destroyed at the end of each pass, which puts the previous
        // interface back. The file is also reopened on each pass.
        CommitCheckingUi ui(path);
        ui.see();   // the insert is still pending here
        wait();
        EXPECT_EQ(ui.visible, (std::vector<int>{records - 1, records})) << name;
    }
    // Undoes the form, dialog and file setup made above.
    close_form("7001");
    fp_unregister_dialogs(&folder);
    Close_File_mast010(0);
}

}  // namespace
