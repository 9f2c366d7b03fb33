// Bulk Extract and Bulk Replace: their options forms, the log and its name, the summary and its
// link, the folder scan, the chart a file is replaced onto, and runs over the sample practice in
// which nothing is shown or asked and every problem is a line of the log.
#include "replace_practice_fixture.h"

#include "bulk_log_file.h"
#include "extract_file_bytes.h"
#include "extract_contents.h"

#include "bulk.h"
#include "catalogue.h"
#include "dialogs.h"
#include "entry.h"
#include "layout_post.h"
#include "layout_trade.h"
#include "per_trade_files.h"
#include "post_file.h"
#include "post_locks.h"
#include "practice.h"
#include "replace_steps.h"
#include "ui_services.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Kind = qx::ui::RecordingInterface::Kind;
namespace fs = std::filesystem;

// The field of a recorded form by its id.
const qx::ui::FormField *field_of(const qx::ui::RecordingInterface::Entry &form, int id) {
    // Returns the first field whose id matches, or nullptr when none does; every caller checks the
    // result with ASSERT_TRUE before it dereferences it.
    for (const auto &f : form.fields)
        if (f.id == id) return &f;
    return nullptr;
}

// Every observer report of a run, as "client outcome file" lines and the reasons by client.
struct Observed {
    // Reports are appended in the order the run makes them, so tests can compare the order of
    // clients and files as well as their set.
    std::vector<std::string> lines;
    // Keyed by client id, so a later report for the same id replaces the earlier reason: two files
    // replaced for one client leave only the last file's reason.
    std::map<std::string, std::string> reasons;
};

// Callback handed to QXABAKSetBulkObserver in SetUp, with the fixture's Observed as context. Only
// the file's name goes into the line, not its folder, so expected lines do not depend on where the
// temporary folder is.
void observe(const QXABAKBulkClient *client, void *context) {
    auto *observed = static_cast<Observed *>(context);
    observed->lines.push_back(std::string(client->client_id) + " " + client->outcome + " " +
                              fs::path(client->file).filename().string());
    observed->reasons[client->client_id] = client->reason;
}

// A value of the environment for the life of the object.
class Variable {
public:
    // Saves any earlier value and whether there was one, then sets the new value. tzset makes a
    // change to TZ take effect for later local-time conversions.
    Variable(const char *name, const std::string &value) : name_(name) {
        if (const char *old = std::getenv(name)) previous_ = old, had_ = true;
        setenv(name, value.c_str(), 1);
        tzset();
    }
    // Restores the saved value, or removes the variable if it was not set before. Objects are
    // destroyed in reverse order, so two Variables on one name unwind correctly: behind restores
    // "UTC", then tz restores whatever the machine had.
    ~Variable() {
        if (had_) setenv(name_, previous_.c_str(), 1);
        else unsetenv(name_);
        tzset();
    }

private:
    // Only the pointer is kept, so the name must outlive the object; every use passes a string
    // literal.
    const char *name_;
    std::string previous_;
    bool had_ = false;
};

}  // namespace

// ---- forms, log names and the summary ---------------------------------------------------------------

class BulkFormsTest : public ::testing::Test {
protected:
    // Records every box, question and form the code shows. Answers such as confirm_form and
    // push_in_form are queued before the call that runs the form.
    RecordingUi ui;
};

// Each of the two options forms is shown once per row of answers, which makes six runs in all.
TEST_F(BulkFormsTest, OptionsFormsShowTheirTextAndTickedOptionAndAnOptionIsSetOnlyWhenConfirmed) {
    const struct {
        bool (*show)(unsigned char *);
        int dialog, tick;
        const char *title, *text, *label;
    } forms[] = {
        {ShowBulkExtractOptions, DLG_BULK_EXTRACT, BULK_FORGET, "VANT Dudazuvu Zaveravere Bulk Extract",
         "This program will extract clients in bulk from VANT Dudazuvu Zaveravere. Please choose appropriate options "
         "and then click on 'OK'.\n\nNote: Options selected apply to all clients included in the bulk extract routine.",
         "System should forget that an extract has been taken."},
        {ShowBulkReplaceOptions, DLG_BULK_REPLACE, BULK_BUSINESS_TAX, "VANT Dudazuvu Zaveravere Bulk Replace",
         "This program will replace clients in bulk onto VANT Dudazuvu Zaveravere. Please choose appropriate options "
         "and then click on 'OK'.\n\nNote: Options selected apply to all clients included in the bulk replace routine.",
         "Replace Business Tax Data."},
    };
    // (confirmed, tick answered) -> (result, option after)
    const struct {
        // Confirmed with the tick set gives option 1; confirmed with it cleared gives 0; cancelled
        // returns false and leaves option at 7, the value it is given before each show.
        bool confirm, ticked, result;
        unsigned char option;
    } answers[] = {{true, true, true, 1}, {true, false, true, 0}, {false, false, false, 7}};
    for (const auto &form : forms) {
        for (const auto &a : answers) {
            SCOPED_TRACE(std::string(form.title) + (a.confirm ? " confirmed" : " cancelled"));
            // Clearing the entries means of_kind sees only this show's form run.
            ui.entries.clear();
            // The cancelled row queues no answer, and the expectations treat a form left
            // unanswered as not confirmed.
            if (a.confirm) ui.confirm_form({{form.tick, a.ticked}});
            // 7 is neither 0 nor 1, so any write to the option on cancel would show up in the
            // comparison.
            unsigned char option = 7;
            EXPECT_EQ(form.show(&option), a.result);
            EXPECT_EQ(option, a.option) << "a cancelled form leaves the option as it was";
            const auto runs = ui.of_kind(Kind::FormRun);
            ASSERT_EQ(runs.size(), 1u);
            EXPECT_EQ(runs[0].dialog, form.dialog);
            EXPECT_EQ(runs[0].title, form.title);
            ASSERT_TRUE(field_of(runs[0], BULK_TEXT));
            EXPECT_EQ(field_of(runs[0], BULK_TEXT)->text, form.text);
            ASSERT_TRUE(field_of(runs[0], form.tick));
            EXPECT_EQ(field_of(runs[0], form.tick)->text, form.label);
            // The tick is recorded as it was when the form opened, so it is ticked whatever answer
            // was queued.
            EXPECT_TRUE(field_of(runs[0], form.tick)->ticked) << "ticked when the form opens";
        }
    }
}

TEST_F(BulkFormsTest, LogTimeStampIsDayMonthYearHourMinuteInLocalTime) {
    // With TZ set to UTC, the expected stamps do not depend on the machine's zone.
    const Variable tz("TZ", "UTC");
    const struct {
        std::time_t when;
        const char *stamp;
    } cases[] = {{1772701620, "05032026_0907"}, {1798844700, "01012027_2305"}, {0, "01011970_0000"}};
    // The format is day, month, year, an underscore, then hour and minute. Time 0 gives
    // "01011970_0000", the start of the epoch.
    for (const auto &c : cases) EXPECT_EQ(LogTimeStamp(c.when), c.stamp) << c.when;
    // EST5 is five hours behind UTC and has no daylight rule, so 23:05 UTC on 1 January 2027
    // becomes 18:05 on the same day.
    const Variable behind("TZ", "EST5");
    EXPECT_EQ(LogTimeStamp(1798844700), "01012027_1805") << "local time, not UTC";
}

TEST_F(BulkFormsTest, ANewLogIsNamedAfterItsKindAndTheTimeAndEveryLineGoesToIt) {
    // Log paths are relative to the current folder, so CurrentFolder makes the log land inside the
    // temporary folder.
    TempFolder folder;
    const CurrentFolder in(folder.path());
    // An empty name takes the extract prefix, the same as "ExtractLog".
    for (const auto &[name, prefix] : std::vector<std::pair<const char *, std::string>>{
             {"ReplaceLog", "Logs\\Bulk_Replace_Log_"}, {"ExtractLog", "Logs\\Bulk_Extract_Log_"}, {"", "Logs\\Bulk_Extract_Log_"}}) {
        // Stamps taken before and after the start bracket it, because the minute can turn between
        // them.
        const std::string before = LogTimeStamp();
        WriteBulkLog(BULK_LOG_START, "", name);
        const std::string after = LogTimeStamp();
        EXPECT_TRUE(BulkLogPath() == prefix + before || BulkLogPath() == prefix + after) << BulkLogPath();
        // A problem line that names "ReplaceLog" goes to the log that is already open and does not
        // rename it.
        WriteBulkLog(BULK_LOG_PROBLEM, "ACME01:  was not extracted.", "ReplaceLog");
        EXPECT_EQ(BulkLogPath().substr(0, prefix.size()), prefix) << "only a new log takes the name";
        WriteBulkLog(BULK_LOG_END, "");
        const std::vector<std::string> texts = LogTexts(folder.file(BulkLogFile()));
        // Two rounds with the extract prefix in the same minute may share one file, so only its
        // last three lines are compared.
        ASSERT_GE(texts.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(texts.end() - 3, texts.end()),
                  (std::vector<std::string>{"Log started", "ACME01:  was not extracted.", "Log ended"}));
    }
}

TEST_F(BulkFormsTest, SummaryCountsTheClientsAndItsLinkStartsTheEditorOnTheLogEachTimeItIsPushed) {
    // "client was" is used only for 1; both 0 and 2 take the plural.
    EXPECT_EQ(BulkSummaryText(0, "extracted"), "0 clients were extracted successfully.");
    EXPECT_EQ(BulkSummaryText(1, "replaced"), "1 client was replaced successfully.");
    EXPECT_EQ(BulkSummaryText(2, "replaced"), "2 clients were replaced successfully.");

    TempFolder folder;
    const CurrentFolder in(folder.path());
    WriteBulkLog(BULK_LOG_START, "", "ReplaceLog");
    // The editor: a script that notes the file it was asked to open.
    const std::string editor = folder.file("editor.sh"), opened = folder.file("opened");
    // The script appends its first argument to the file "opened". fs::permissions then makes the
    // script executable.
    std::ofstream(editor) << "#!/bin/sh\necho \"$1\" >> '" << opened << "'\n";
    fs::permissions(editor, fs::perms::owner_all);
    // VISUAL points the summary's link at the script.
    const Variable visual("VISUAL", editor);
    // Two pushes and then a confirm are queued in order, so the summary form runs three times:
    // once per push and once to close.
    ui.push_in_form(BULK_LOG_LINK);
    ui.push_in_form(BULK_LOG_LINK);
    ui.confirm_form({});
    ShowBulkSummary(3, "replaced");
    const auto runs = ui.of_kind(Kind::FormRun);
    ASSERT_EQ(runs.size(), 3u) << "the form stays up after each push";
    EXPECT_EQ(runs[0].dialog, DLG_BULK_COMPLETE);
    EXPECT_EQ(runs[0].title, "VANT Dudazuvu Zaveravere Bulk Replace");
    ASSERT_TRUE(field_of(runs[0], BULK_TEXT) && field_of(runs[0], BULK_LOG_LINK));
    EXPECT_EQ(field_of(runs[0], BULK_TEXT)->text, "3 clients were replaced successfully.");
    EXPECT_EQ(field_of(runs[0], BULK_LOG_LINK)->text, "HERE");
    // The editor runs on its own: wait for both to have written.
    std::vector<std::string> lines;
    // Polls for up to 200 × 10 ms, two seconds in all, until both lines from the detached editor
    // have arrived.
    for (int i = 0; i < 200 && lines.size() < 2; ++i) {
        usleep(10000);
        lines = LogTexts(opened);
    }
    std::string expected = BulkLogFile();
    // Each push hands the editor the log's file name, so that name is written once per push.
    EXPECT_EQ(ReadFileText(opened), expected + "\n" + expected + "\n") << "the log, once per push";
    EXPECT_TRUE(ui.messages.empty());

    // VISUAL and EDITOR both name a program that does not exist, so no editor can start. The
    // single push must then raise the one "Log File Not Opened" box.
    const Variable broken("VISUAL", folder.file("no-such-editor"));
    const Variable no_editor("EDITOR", folder.file("no-such-editor"));
    ui.push_in_form(BULK_LOG_LINK);
    ShowBulkSummary(1, "extracted");
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].title, "Log File Not Opened");
    EXPECT_EQ(ui.messages[0].text, "Log file not found or editor failed to open. Check the 'Logs' folder for the log file.");
}

// Ten characters pass and eleven fail. An empty id fails, and so do an embedded NUL (a string of
// length 3), control byte 0x01, DEL 0x7f and a leading tab. A slash and a space are accepted.
TEST(BulkNames, AClientIdFromAFileNameIsUsableOnlyWithOneToTenPrintableCharacters) {
    const struct {
        std::string id;
        bool usable;
    } cases[] = {{"ACME01", true},  {"ABCDEFGHIJ", true},           {"ABCDEFGHIJK", false}, {"", false},
                 {"A/B", true},     {std::string("A\0B", 3), false}, {"A\x01" "B", false},  {"A\x7f", false},
                 {"a b", true},     {"\tA", false}};
    for (const auto &c : cases) EXPECT_EQ(UsableClientId(c.id), c.usable) << c.id;
}

// ---- runs over the sample practice ---------------------------------------------------------------------

class BulkRunTest : public ReplacePracticeTest {
protected:
    // The base fixture builds the sample practice. On a fatal failure there is nothing to work in,
    // so SetUp stops. Otherwise the current folder becomes the data folder, so logs land there,
    // and reports go to observed.
    void SetUp() override {
        ReplacePracticeTest::SetUp();
        if (HasFatalFailure()) return;
        in_data_ = std::make_unique<CurrentFolder>(data.path());
        QXABAKSetBulkObserver(&observe, &observed);
    }
    // Steps run in reverse of SetUp: the observer is cleared and the folder restored before the
    // base fixture tears the practice down.
    void TearDown() override {
        QXABAKSetBulkObserver(nullptr, nullptr);
        in_data_.reset();
        ReplacePracticeTest::TearDown();
    }
    // The clients bulk extract takes: marked for it, with data on a chart.
    std::set<std::string> marked_clients() const {
        // Bit 1 of flags marks a client for bulk extract. FindClientCharts returning 0 or more
        // means the client has data on a chart; the chart buffer only serves that call.
        std::set<std::string> ids;
        for (const auto &c : clients()) {
            char chart[8] = {};
            if ((c.flags & 1) && FindClientCharts(chart, c.business_recno) >= 0) ids.insert(c.id);
        }
        return ids;
    }
    static std::set<std::string> files_in(const std::string &folder) {
        // Collects plain names of every entry, folders included, so a folder created by a run
        // would show up too.
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
        return names;
    }
    // Reads the log from the data folder, where SetUp made the run write it.
    std::vector<std::string> log() const { return LogTexts(data.file(BulkLogFile())); }
    // Boxes, questions, prompts, choosers and forms the run showed, the summary form left out.
    std::vector<std::string> shown() const {
        // Only kinds that wait for a person are collected; progress updates are not. The summary
        // form is left out because every run ends with it.
        std::vector<std::string> texts;
        for (const auto &e : ui.entries) {
            const bool waits = e.kind == Kind::Message || e.kind == Kind::Warning || e.kind == Kind::Question ||
                               e.kind == Kind::QuestionWithAll || e.kind == Kind::Prompt || e.kind == Kind::Folder ||
                               (e.kind == Kind::FormRun && e.dialog != DLG_BULK_COMPLETE);
            if (waits) texts.push_back(e.title + ": " + e.text);
        }
        return texts;
    }
    std::string summary() const {
        // Gives the summary only when the last form run was the summary; otherwise it returns "",
        // which fails any comparison with a real summary.
        const auto runs = ui.of_kind(Kind::FormRun);
        if (runs.empty() || runs.back().dialog != DLG_BULK_COMPLETE || !field_of(runs.back(), BULK_TEXT)) return "";
        return field_of(runs.back(), BULK_TEXT)->text;
    }
    // Scans the folder and replaces what it found, as the menu command does.
    void bulk_replace(const std::string &folder, bool business_tax = true) {
        // Replace runs only when the scan returns true. For a folder without extracts the scan
        // returns false and shows its own warning.
        BulkFileList files;
        if (ScanExtractFolder(&files, folder.c_str())) BulkReplace(business_tax, folder.c_str(), &files);
    }

    // SetUp hands the observer a pointer to this member, and TearDown clears that before the
    // member goes away.
    Observed observed;
    // Held by pointer so it can be made after the base SetUp has built the data folder and dropped
    // before the base TearDown removes it.
    std::unique_ptr<CurrentFolder> in_data_;
};

TEST_P(BulkRunTest, BulkExtractWritesOneFilePerMarkedClientAndShowsOnlyTheSummary) {
    const std::set<std::string> ids = marked_clients();
    // More than three marked clients, but not all of them, so the test checks that unmarked
    // clients are skipped.
    ASSERT_GT(ids.size(), 3u);
    ASSERT_LT(ids.size(), clients().size()) << "the sample marks some clients only";
    BulkExtract(true, out.path().c_str());
    std::set<std::string> expected;
    std::vector<std::string> reports;
    for (const std::string &id : ids) {
        // Each file is the encoded client id plus ".BUP".
        expected.insert(EncodeFileName(id) + ".BUP");
        reports.push_back(id + " extracted " + EncodeFileName(id) + ".BUP");
    }
    EXPECT_EQ(files_in(out.path()), expected);
    // A std::set iterates in ascending order, so the expected reports follow identifier order.
    EXPECT_EQ(observed.lines, reports) << "every client, in identifier order";
    EXPECT_TRUE(LastBulkRunComplete());
    EXPECT_EQ(shown(), std::vector<std::string>{});
    EXPECT_EQ(summary(), std::to_string(ids.size()) + " clients were extracted successfully.");
    // A run with no problem logs only its start and end lines.
    EXPECT_EQ(log(), (std::vector<std::string>{"Log started", "Log ended"}));
    EXPECT_EQ(BulkLogPath().rfind("Logs\\Bulk_Extract_Log_", 0), 0u) << BulkLogPath();
    const auto progress = ui.of_kind(Kind::ProgressUpdate);
    // There is one progress update per client. The last reaches 100, and the first names the first
    // client in identifier order.
    ASSERT_EQ(progress.size(), ids.size());
    EXPECT_EQ(progress.back().percent, 100);
    EXPECT_EQ(progress.front().text, "Client: " + *ids.begin());
    for (const std::string &id : ids) {
        SCOPED_TRACE(id);
        VerifyResult result;
        // Each file must verify against a default ReplaceTarget, and its header must carry the
        // client's own id.
        EXPECT_TRUE(VerifyExtractFile(out.file(EncodeFileName(id) + ".BUP").c_str(), ReplaceTarget{}, &result))
            << result.reason;
        EXPECT_STREQ(result.header.client_id, id.c_str());
    }
}

// A folder too long for the extract's path is refused for each client, never cut to fit.
TEST_P(BulkRunTest, AnExtractFolderTooLongForThePathIsRefusedClientByClient) {
    // The name is 800 'f' characters, placed under the output folder.
    const std::string folder = out.path() + "/" + std::string(800, 'f');
    BulkExtract(true, folder.c_str());
    EXPECT_FALSE(LastBulkRunComplete());
    // Nothing, not even the long folder, appears in the output folder.
    EXPECT_EQ(files_in(out.path()), std::set<std::string>{});
    // The first marked client is the first one tried, so its lines follow "Log started".
    const std::string id = *marked_clients().begin();
    const std::vector<std::string> lines = log();
    ASSERT_GE(lines.size(), 3u);
    // Each refused client gets two lines: the reason, then "was not extracted".
    EXPECT_EQ(lines[1], id + ":  Extract folder path is too long.");
    EXPECT_EQ(lines[2], id + ":  was not extracted.");
    EXPECT_EQ(summary(), "0 clients were extracted successfully.");
}

// The scan's table of names: what each file becomes, and the lines the log gets for it.
TEST_P(BulkRunTest, TheFolderScanMatchesFileNamesToClientsAndLogsEveryFileItLeavesOut) {
    const std::set<std::string> marked = marked_clients();
    const std::vector<std::string> ids(marked.begin(), marked.end());
    // a and b are the first two marked ids. b is extracted first, then a.
    const std::string a = ids.at(0), b = ids.at(1);
    select(b);
    const std::string file_b = extract_to(out.path());
    select(a);
    const std::string file_a = extract_to(out.path());
    std::string lower_b = b;
    // The lower-case name must still match b, as the expected file list shows.
    for (char &c : lower_b) c = char(std::tolower(static_cast<unsigned char>(c)));
    // Names the scan must refuse or match; a folder named like a file is no file.
    for (const std::string &name : {std::string("ABCDEFGHIJK.BUP"), std::string("NOBODY.BUP"), std::string("A%01%B.bup")})
        fs::copy_file(file_a, out.file(name));
    // The lower-case copy gives b a second file, so one client has two extracts.
    fs::copy_file(file_b, out.file(lower_b + ".bup"));
    // A folder with an extract's name is neither listed nor logged.
    fs::create_directory(out.file("FOLDER.BUP"));
    // A file without the .BUP ending is skipped silently, even though its contents are an extract.
    fs::copy_file(file_a, out.file("NOTANEXTRACT.TXT"));

    BulkFileList files;
    ASSERT_TRUE(ScanExtractFolder(&files, out.path().c_str()));
    const std::string a_file = EncodeFileName(a) + ".BUP", b_file = EncodeFileName(b) + ".BUP";
    // Each kept file is paired with its client id. NOBODY.BUP stays in the list with an empty id
    // because no client matches it, so it is reported at replace time. The two refused names are
    // absent.
    EXPECT_EQ(files, (BulkFileList{{a_file, a}, {b_file, b}, {lower_b + ".bup", b}, {"NOBODY.BUP", ""}}));
    const std::vector<std::string> scanned = log();
    // The scan logs one line per refused file, one for the unmatched file, and a note for b's
    // second file.
    EXPECT_EQ(scanned, (std::vector<std::string>{
                           "Log started",
                           "A%01%B.bup:  Extract file has been ignored because its name does not decode to a usable "
                           "client id.",
                           "ABCDEFGHIJK.BUP (clientId = ABCDEFGHIJK):  Extract file has been ignored due to the decoded "
                           "client id exceeding the maximum (10) allowed number of characters.",
                           "NOBODY.BUP (clientId = NOBODY):  Extract file did not have matching client in the database "
                           "to replace onto.",
                           lower_b + ".bup (clientId = " + b + "):  Extract file is for the same client as " + b_file +
                               ": both are replaced, in name order.",
                       }));
    // The list from the scan is replaced as it stands.
    BulkReplace(true, out.path().c_str(), &files);
    // Both files of B are replaced, in name order; the files the scan left out are reported as
    // not replaced too.
    // After the scan's lines: the replaces' own lines, each naming its client, then the files
    // that were not replaced.
    const std::vector<std::string> lines = log();
    // The scan's lines stay first in the log; the replace only appends.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(scanned.size())), scanned);
    std::vector<std::string> rest;
    // Drops the lines that begin with a's or b's id, leaving only the not-replaced lines and the
    // end.
    for (auto line = lines.begin() + long(scanned.size()); line != lines.end(); ++line)
        if (line->rfind(a + ":  ", 0) != 0 && line->rfind(b + ":  ", 0) != 0) rest.push_back(*line);
    EXPECT_EQ(rest, (std::vector<std::string>{"A%01%B.bup:  Extract file was not replaced.",
                                        "ABCDEFGHIJK.BUP:  Extract file was not replaced.",
                                        "NOBODY.BUP:  Extract file was not replaced.", "Log ended"}));
    // Files that were not replaced make the run incomplete.
    EXPECT_FALSE(LastBulkRunComplete());
    // Three files were replaced, and the count is three even though two of them belong to b.
    EXPECT_EQ(summary(), "3 clients were replaced successfully.");
    EXPECT_EQ(shown(), std::vector<std::string>{});
    // Replaced files are reported in list order, then the left-out files as ignored. A%01%B.bup is
    // reported under an id containing control byte 0x01, which UsableClientId refuses.
    EXPECT_EQ(observed.lines, (std::vector<std::string>{a + " replaced " + a_file, b + " replaced " + b_file,
                                                         b + " replaced " + lower_b + ".bup",
                                                         std::string("A\x01" "B ignored A%01%B.bup"),
                                                         "ABCDEFGHIJK ignored ABCDEFGHIJK.BUP",
                                                         "NOBODY ignored NOBODY.BUP"}));
    // The reason reported for NOBODY is the same text as its scan log line.
    EXPECT_EQ(observed.reasons.at("NOBODY"),
              "NOBODY.BUP (clientId = NOBODY):  Extract file did not have matching client in the database to replace onto.");
}

// A file renamed after another client takes its data there: the log says so.
TEST_P(BulkRunTest, AFileNamedAfterAnotherClientIsReplacedOntoThatClientAndTheLogSaysWhose) {
    const std::set<std::string> marked = marked_clients();
    const std::vector<std::string> ids(marked.begin(), marked.end());
    select(ids.at(0));
    const std::string file = extract_to(out.path());
    // a's extract now carries b's file name, so the name and the data disagree.
    fs::rename(file, out.file(EncodeFileName(ids.at(1)) + ".BUP"));
    bulk_replace(out.path());
    const std::vector<std::string> lines = log();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        ids.at(1) + ":  Extract file holds the data of client " + ids.at(0) +
                            "; it is replaced onto this client."),
              lines.end())
        << ReadFileText(data.file(BulkLogFile()));
    EXPECT_EQ(observed.lines.size(), 1u);
    // The single report is under b: the file name, not the data inside, picks the client.
    EXPECT_EQ(observed.lines.at(0).rfind(ids.at(1) + " ", 0), 0u) << "the file's own name decides the client";
}

// The chart code a file offers is its first title's file name's first four characters, taken only
// as four letters or digits: it becomes part of record-file names and delete patterns.
TEST_P(BulkRunTest, TheChartOfAnExtractIsFourLettersOrDigitsOrNothing) {
    select(*marked_clients().begin());
    const std::string chart = g_client.chart_code;
    const std::string file = extract_to(out.path());
    std::vector<unsigned char> bytes = ReadFileBytes(file);
    // The first title names the post file: the chart code followed by the first three characters
    // of post_file_code.
    const std::string first_name = chart + std::string(g_client.post_file_code, 3);
    // Finds the first occurrence in the raw bytes; its offset is where the chart code's four bytes
    // sit.
    const auto at = std::search(bytes.begin(), bytes.end(), first_name.begin(), first_name.end());
    ASSERT_NE(at, bytes.end()) << "the first title names the post file";
    const size_t offset = size_t(at - bytes.begin());
    // The untouched file gives back the client's own chart.
    EXPECT_EQ(ChartOfExtract(file.c_str()), chart);
    const struct {
        const char *code, *chart;
    } cases[] = {{"ab1c", "AB1C"}, {"AB*?", ""}, {"A.B1", ""}, {"A B1", ""}, {"\x01" "BCD", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        // All four bytes are overwritten in each case, so no case depends on the one before.
        std::copy(c.code, c.code + 4, bytes.begin() + long(offset));
        const std::string damaged = out.file("damaged.bup");
        std::ofstream(damaged, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
        EXPECT_EQ(ChartOfExtract(damaged.c_str()), c.chart);
    }
    // A missing file also gives "".
    EXPECT_EQ(ChartOfExtract(out.file("missing.bup").c_str()), "");
    EXPECT_EQ(shown(), std::vector<std::string>{});
}

TEST_P(BulkRunTest, AFolderWithoutExtractFilesIsAWarningAndNoLog) {
    // Saved so the test can show that a failed scan does not start a new log.
    const std::string log_before = BulkLogPath();
    std::ofstream(out.file("notes.txt")) << "not an extract";
    BulkFileList files;
    // The only file lacks the .BUP ending, so the scan finds nothing and returns false.
    EXPECT_FALSE(ScanExtractFolder(&files, out.path().c_str()));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].title, "Bulk Replace Failed");
    EXPECT_EQ(ui.messages[0].text, "No extract files found in the selected folder.");
    EXPECT_EQ(BulkLogPath(), log_before) << "no log is started";
    EXPECT_FALSE(LastBulkRunComplete());
}

// A client whose data is on two charts is replaced onto the chart its extract was taken from,
// not onto whichever chart is found first.
TEST_P(BulkRunTest, AFileIsReplacedOntoTheChartItWasTakenFromWhenTheClientHasDataThere) {
    // At least two charts are needed for a client to have data on a chart other than its own.
    const std::vector<qx::catalogue::Chart> charts = qx::catalogue::list_charts(data.path());
    ASSERT_GE(charts.size(), 2u);
    std::string id;
    // Picks the first marked client whose chart is not the first listed chart.
    for (const std::string &candidate : marked_clients()) {
        select(candidate);
        if (g_client.chart_code != charts.front().code) {
            id = candidate;
            break;
        }
    }
    ASSERT_FALSE(id.empty()) << "a client whose chart is not the first";
    const std::string own_chart = g_client.chart_code, first_chart = charts.front().code;
    extract_to(out.path());
    // Links the client's business to the first chart as well, so the client now has data on two
    // charts, and the first chart would be found first.
    ASSERT_EQ(practice::add_chart_link(data.path(), first_chart, g_client.business_recno, "ZZ9"), BT_OK);
    bulk_replace(out.path());
    EXPECT_TRUE(LastBulkRunComplete()) << ReadFileText(data.file(BulkLogFile()));
    // After the run the client is on the chart its extract came from.
    EXPECT_STREQ(g_client.chart_code, own_chart.c_str());
    for (const std::string &line : log()) EXPECT_EQ(line.find("taken from chart"), std::string::npos) << line;
    // No record file matching the first chart plus "ZZ9" was created.
    EXPECT_EQ(qx::rm::record_files(data.path(), first_chart + "ZZ9?.QXL"), std::vector<std::string>{})
        << "nothing is written under the other chart";
}

// One run that meets a post file another user holds, a file of the wrong volume and a client
// whose record cannot be read: nothing waits for a person, and each is a line of the log.
TEST_P(BulkRunTest, NothingIsShownOrAskedInABulkRunAndEveryProblemIsALogLine) {
    const std::set<std::string> marked = marked_clients();
    const std::vector<std::string> ids(marked.begin(), marked.end());
    // Four clients in identifier order, each set up to meet a different problem; only the last
    // should be replaced.
    const std::string locked = ids.at(0), wrong_volume = ids.at(1), gone = ids.at(2), fine = ids.at(3);
    std::map<std::string, ClientContext> contexts;
    for (const std::string &id : {locked, wrong_volume, gone, fine}) {
        select(id);
        // Each client's context is kept so the child process can take on the locked client.
        extract_to(out.path());
        contexts[id] = g_client;
    }
    // Volume 2 in the header (bytes 2 and 3).
    {
        // Opened for reading and writing so that writing byte 2 leaves the rest of the file as it
        // was.
        std::fstream file(out.file(EncodeFileName(wrong_volume) + ".BUP"), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(2);
        file.put(2);
    }
    // Another user holds a posting entry of the first client's post file, in a process of its own.
    CloseAllFiles();
    // Captured so the child can configure the record manager the same way.
    const qx::rm::Environment environment = qx::rm::environment();
    // The child plays another user: user word 99 in the session, then it opens the client's post
    // file, reads the first entry after (entry, INT32_MIN) and locks it. Exit codes 10 to 13 name
    // the step that failed. _exit skips the test framework's exit handlers.
    const pid_t pid = fork();
    if (pid == 0) {
        qx::rm::configure(environment);
        g_client = contexts.at(locked);
        put_i16(session + SESSION_USER_WORD, 99);
        g_client.session = session;
        const PostKind kind = PostKindFor(g_client.business_type);
        unsigned char record[POST_READ_BUFFER];
        int rc = OpenPostFile(kind, g_client.chart_code, g_client.post_file_code) == BT_OK ? 0 : 10;
        if (rc == 0 && ReadPostFile(kind, BT_GET_GREATER, {POST_TYPE_ENTRY, INT32_MIN}, 1, record, sizeof record) != BT_OK)
            rc = 11;
        if (rc == 0 && LockPostRecord(kind, POST_TYPE_ENTRY, g_post_key.key2) != 0) rc = 12;
        if (rc == 0 && ClosePostFile(kind, 0) != BT_OK) rc = 13;
        _exit(rc);
    }
    int child = 0;
    // The child must exit normally with 0, meaning every step up to the lock succeeded.
    ASSERT_EQ(waitpid(pid, &child, 0), pid);
    ASSERT_TRUE(WIFEXITED(child));
    ASSERT_EQ(WEXITSTATUS(child), 0);

    BulkFileList files;
    ASSERT_TRUE(ScanExtractFolder(&files, out.path().c_str()));
    // All four extracts are listed before the client record is deleted.
    ASSERT_EQ(files.size(), 4u);
    // The client goes between the scan and its replace.
    ASSERT_EQ(OpenDataFile(g_client_file), BT_OK);
    // The key length includes the terminating NUL, so it is the id's length plus one.
    ASSERT_EQ(ReadDataFile(g_client_file, BT_GET_EQUAL, gone.c_str(), int(gone.size()) + 1), BT_OK);
    ASSERT_EQ(WriteDataFile(g_client_file, BT_DELETE, nullptr, 0), BT_OK);
    ASSERT_EQ(CloseDataFile(g_client_file, 0), BT_OK);
    g_client = contexts.at(fine);   // the client before must not lend its business to the one that went

    BulkReplace(true, out.path().c_str(), &files);
    EXPECT_EQ(shown(), std::vector<std::string>{});
    const std::vector<std::string> lines = log();
    // Exact-line lookup in the finished log.
    const auto has = [&](const std::string &line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has(locked + ":  Post file entries are in use. Request ignored"));
    // Only the start of the line is fixed, so it is matched by prefix.
    const std::string refused = wrong_volume + ":  Extract file cannot be read properly (possible data corruption). (";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string &l) { return l.rfind(refused, 0) == 0; }))
        << refused;
    EXPECT_TRUE(has(gone + ":  Client record could not be read."));
    // Each of the three problem files also gets a not-replaced line under its file name.
    for (const std::string &id : {locked, wrong_volume, gone})
        EXPECT_TRUE(has(EncodeFileName(id) + ".BUP:  Extract file was not replaced.")) << id;
    EXPECT_FALSE(has(EncodeFileName(fine) + ".BUP:  Extract file was not replaced."));
    // Only "fine" is replaced, and the singular "client was" confirms it.
    EXPECT_EQ(summary(), "1 client was replaced successfully.");
    EXPECT_FALSE(LastBulkRunComplete());
    // The observer's reason is the same text as the log line.
    EXPECT_EQ(observed.reasons.at(gone), gone + ":  Client record could not be read.");
}

// Every BulkRunTest runs once per back end that both_backends yields.
INSTANTIATE_TEST_SUITE_P(Backends, BulkRunTest, both_backends(), backend_name);

// A question in an unattended run takes its default answer without being shown: a duplicate
// business-tax record is overwritten, and the question is a line of the log.
TEST_P(BulkRunTest, AQuestionInAnUnattendedRunTakesItsDefaultAndBecomesALogLine) {
    // The log is started directly, since no bulk command opens one here.
    WriteBulkLog(BULK_LOG_START, "", "ReplaceLog");
    // Logged lines are prefixed with this id.
    std::strcpy(g_client.client_id, "ACME01");
    BeginUnattendedBulkRun();
    // The prompt returns its default 'O' without being shown. Its "^e" prefix is dropped, %d
    // becomes 65, and each newline becomes a space, so the line reads "file.  Record Type = 65".
    const char answer = wp_promptbox("", "^eDuplicate record detected in extract file.\n\nRecord Type = %d", "Skip|Overwrite",
                                     'O', 65);
    // Only the question's text is logged, not its title.
    const int yes = Yesno_gfor010("Extract File", "Replace?", "");
    Anykey_gfor010("Record Manager Error", "Record manager status 5 (duplicate key) on X");
    EndUnattendedBulkRun();
    EXPECT_EQ(answer, 'O');
    EXPECT_NE(yes, 0) << "no default: No";
    EXPECT_TRUE(ui.entries.empty()) << ui.entries.front().title;
    EXPECT_EQ(log(), (std::vector<std::string>{"Log started",
                                               "ACME01:  Duplicate record detected in extract file.  Record Type = 65",
                                               "ACME01:  Replace?",
                                               "ACME01:  Record manager status 5 (duplicate key) on X"}));
    // After EndUnattendedBulkRun, boxes are recorded again.
    Anykey_gfor010("After", "the run");
    EXPECT_EQ(ui.messages.size(), 1u) << "boxes show again once the run has ended";
}

// The per-trade business-tax file meets a record it holds already: in an unattended run the
// stored record is overwritten, as the question's default says, and the question is a log line.
TEST_P(BulkRunTest, ADuplicateBusinessTaxRecordInAnUnattendedRunIsOverwrittenAndLogged) {
    WriteBulkLog(BULK_LOG_START, "", "ReplaceLog");
    int found_type = 0;
    // The key buffer is reused: ReadTradeTaxRecord fills it with the key of the record found,
    // which the later insert writes back.
    std::vector<unsigned char> key(TRADE_TAX_KEY_SIZE), fields(TRADE_TAX_RECORD_BUFFER);
    for (const std::string &id : marked_clients()) {
        select(id);
        ASSERT_EQ(OpenTradeTaxFile(), BT_OK);
        // Greater-or-equal can land on another type or business, so a record counts only when both
        // fields match the searched key.
        for (const TradeTaxType &type : TRADE_TAX_TYPES) {
            std::fill(key.begin(), key.end(), 0);
            put_i16(key.data() + TRADE_TAX_RECORD_TYPE, type.type);
            put_i32(key.data() + TRADE_TAX_BUSINESS_RECNO, g_client.business_recno);
            if (ReadTradeTaxRecord(BT_GET_GREATER_OR_EQUAL, key.data(), fields.data()) == BT_OK &&
                get_i16(key.data() + TRADE_TAX_RECORD_TYPE) == type.type &&
                get_i32(key.data() + TRADE_TAX_BUSINESS_RECNO) == g_client.business_recno) {
                found_type = type.type;
                break;
            }
        }
        // The search stops with the trade-tax file still open for the client found; the file is
        // closed for every client passed over.
        if (found_type) break;
        CloseTradeTaxFile();
    }
    ASSERT_NE(found_type, 0) << "a client of the sample has per-trade business-tax records";
    BeginUnattendedBulkRun();
    // Inserting the stored key a second time meets the duplicate, which raises the question.
    const int status = WriteTradeTaxRecord(BT_INSERT, key.data(), fields.data());
    EndUnattendedBulkRun();
    CloseTradeTaxFile();
    EXPECT_EQ(status, BT_OK) << "overwritten";
    EXPECT_EQ(shown(), std::vector<std::string>{});
    const std::vector<std::string> lines = log();
    // Only "Log started" and the duplicate question are in the log.
    ASSERT_EQ(lines.size(), 2u);
    // The line starts with the client id and record type, followed by the account period id, which
    // differs between records and is not compared.
    EXPECT_EQ(lines[1].rfind(std::string(g_client.client_id) + ":  Duplicate record detected in extract file.  Record Type = " +
                                 std::to_string(found_type) + " Account Period Id = ",
                             0),
              0u)
        << lines[1];
}

// ---- the whole practice there and back ---------------------------------------------------------------------

// Every marked client of a practice extracted in one Bulk Extract, replaced in one Bulk Replace
// into a copy of the practice, and extracted again from the copy: each client's data comes back.
class BulkRoundTripTest : public BulkRunTest {
protected:
    qxabak::sample::Sizes practice_sizes() const override {
        // A 60-client practice with 2 entries and 2 lines each, built on the extract fixture's
        // sizes.
        qxabak::sample::Sizes sizes = ExtractPracticeTest::practice_sizes();
        sizes.clients = 60;
        sizes.entries = 2;
        sizes.lines = 2;
        return sizes;
    }
    // copy receives the replaced practice; again receives the second extract.
    TempFolder copy, again;
};

TEST_P(BulkRoundTripTest, EveryClientExtractedInBulkIsReplacedInBulkIntoACopyAndComesBackAsItWas) {
    const std::set<std::string> ids = marked_clients();
    BulkExtract(true, out.path().c_str());
    ASSERT_TRUE(LastBulkRunComplete()) << ReadFileText(data.file(BulkLogFile()));
    // Every file is closed and the record manager reset, so nothing holds the practice's files
    // while they are copied.
    CloseAllFiles();
    Close_File_mast010(0);
    qx::rm::configure(qx::rm::Environment{});
    // The practice's folder, and on the SQL back end its database (a file there, or a schema).
    const std::string copy_database = test_sql_database(copy.path());
    // Copies only the regular files of the data folder, leaving out the practice's own database
    // file.
    for (const auto &entry : fs::directory_iterator(data.path()))
        if (entry.is_regular_file() && entry.path() != database)
            fs::copy_file(entry.path(), copy.file(entry.path().filename().string()));
    if (sql()) {
        std::string error;
        ASSERT_TRUE(copy_sql_practice(database, copy_database, &error)) << error;
    }
    // The host options, record manager, configured paths and current folder all move to the copy,
    // so the replace reads and writes only there.
    qx::host::Options options = qx::host::options();
    options.data_folder = copy.path();
    options.sql_database = copy_database;
    qx::host::set_options(options);
    qx::rm::configure(backend_environment(GetParam(), copy.path(), copy_database));
    std::strcpy(g_config.paths.data_folder, copy.path().c_str());
    std::strcpy(g_config.paths.post_folder, copy.path().c_str());
    const CurrentFolder in_copy(copy.path());

    // Clearing the entries makes summary and shown refer to the replace alone.
    ui.entries.clear();
    bulk_replace(out.path());
    EXPECT_TRUE(LastBulkRunComplete()) << ReadFileText(copy.file(BulkLogFile()));
    EXPECT_EQ(summary(), std::to_string(ids.size()) + " clients were replaced successfully.");
    EXPECT_EQ(shown(), std::vector<std::string>{});
    EXPECT_EQ(BulkLogPath().rfind("Logs\\Bulk_Replace_Log_", 0), 0u) << BulkLogPath();
    // The log is under the copy, the folder the run now works in.
    EXPECT_TRUE(fs::exists(copy.file(BulkLogFile()))) << "the log is under the folder the run works in";
    const std::string replace_log_file = copy.file(BulkLogFile());

    BulkExtract(true, again.path().c_str());
    ASSERT_TRUE(LastBulkRunComplete());
    // The second extract must produce exactly the same file names as the first.
    ASSERT_EQ(files_in(again.path()), files_in(out.path()));
    const std::vector<std::string> replace_log = LogTexts(replace_log_file);
    for (const std::string &id : ids) {
        SCOPED_TRACE(id);
        const std::string name = EncodeFileName(id) + ".BUP";
        // Sectors the client's chart does not take are not restored; the log says so.
        const bool sectors_not_taken = std::any_of(replace_log.begin(), replace_log.end(), [&](const std::string &line) {
            return line.rfind(id + ":  Sectors: ", 0) == 0 &&
                   line.find("not restored: the client's chart or analysis level does not take them") != std::string::npos;
        });
        // The second extract names the copy's folder, so with_folder_as swaps in the original
        // folder's name before the two are compared.
        ExpectSameClientData(contents_of(out.file(name)),
                             with_folder_as(contents_of(again.file(name)), fs::path(copy.path()).filename().string(),
                                            fs::path(data.path()).filename().string()), sectors_not_taken);
    }
}

// The round trip runs once per back end.
INSTANTIATE_TEST_SUITE_P(Backends, BulkRoundTripTest, both_backends(), backend_name);
