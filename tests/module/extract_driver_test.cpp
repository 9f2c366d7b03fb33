// The extract of one client: the file it makes, its sections by business type, the stamp of the
// post file, the messages, and what happens when the user backs out or a write fails.
#include "extract_fixture.h"

#include "account_periods.h"
#include "apperiod.h"
#include "extract.h"
#include "layout_post.h"
#include "post_family.h"
#include "post_file.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The completion message is this prefix followed by the full path of the written file, which is
// how the first test builds its expected text.
const char COMPLETED_TEXT[] = "Post file and associated data extracted successfully to:\n\n";

// The control record of the current client's post file, as stored.
std::vector<unsigned char> control_record() {
    // Reads the control record (key type POST_TYPE_CONTROL, number 0) of the selected client's
    // post file; an empty vector means the file could not be opened or holds no control record,
    // which the tests use as "no record".
    const PostKind kind = PostKindFor(g_client.business_type);
    std::vector<unsigned char> record;
    // Nothing was opened here, so the early return skips ClosePostFile.
    if (OpenPostFile(kind, g_client.chart_code, g_client.post_file_code) != BT_OK) return record;
    unsigned char buffer[POST_READ_BUFFER] = {};
    // Only the block's data_length bytes are kept, not the whole buffer, so before/after
    // comparisons see just the stored record.
    if (ReadPostFile(kind, BT_GET_EQUAL, {POST_TYPE_CONTROL, 0}, 2, buffer, sizeof buffer) == BT_OK)
        record.assign(buffer, buffer + PostFile(kind).block.data_length);
    // The file is closed whether or not the read succeeded, so later opens by the extract start
    // fresh.
    ClosePostFile(kind, 0);
    return record;
}

// Number of writes failing_write still lets through; a test sets it just before installing
// failing_write as g_extract_write.
int g_writes_left = 0;
int failing_write(int fd, const void *data, unsigned int count) {
    // The post-decrement lets exactly g_writes_left calls reach _write. With 3, calls one to three
    // write and the fourth and every later call return -1; with 0, the very first call fails.
    if (g_writes_left-- <= 0) return -1;
    return _write(fd, data, count);
}

// Whole file as raw bytes; a file that cannot be opened yields an empty vector.
std::vector<unsigned char> file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// Sorted so a folder's contents can be compared with an expected list regardless of directory
// order; any stray file left beside the extract makes the comparison fail.
std::vector<std::string> names_in(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Deletes the control record of the current client's post file.
int delete_control_record() {
    // Returns the first status that is not BT_OK: the open's, the read's, then the delete's. The
    // delete is issued on the file's block only after the read has positioned it on the control
    // record.
    const PostKind kind = PostKindFor(g_client.business_type);
    int status = OpenPostFile(kind, g_client.chart_code, g_client.post_file_code);
    if (status != BT_OK) return status;
    unsigned char buffer[POST_READ_BUFFER] = {};
    status = ReadPostFile(kind, BT_GET_EQUAL, {POST_TYPE_CONTROL, 0}, 2, buffer, sizeof buffer);
    if (status == BT_OK) status = BOP(BT_DELETE, &PostFile(kind).block, 0);
    ClosePostFile(kind, 0);
    return status;
}

}  // namespace

// Adds two ways of starting an extract on the fixture's selected client and recording UI.
class ExtractDriverTest : public ExtractPracticeTest {
protected:
    // Queues the folder answer on the recording UI and passes an empty destination, so RunExtract
    // must take the folder from the prompt.
    ExtractOutcome extract_interactive(const std::string &folder) {
        ui.answer_folder(folder);
        char destination[QX_PATH_BUFFER] = {};
        return RunExtract(false, false, destination, QX_PATH_BUFFER);
    }
    // Fills the destination with the output folder and passes true first, so no folder prompt is
    // recorded; forget goes through as the second argument.
    ExtractOutcome extract_bulk(bool forget) {
        char destination[QX_PATH_BUFFER] = {};
        std::strcpy(destination, out.path().c_str());
        return RunExtract(true, forget, destination, QX_PATH_BUFFER);
    }
};

TEST_P(ExtractDriverTest, WritesTheEncodedFileNameAndReportsWhereItWent) {
    // select() fails on '/' nowhere, so this client id exercises the file-name encoding: "AB/C" is
    // expected as "AB%2f%C.BUP".
    select("AB/C");
    // The stamp is a 32-bit time, so it is bracketed by two casts of the clock taken around the
    // run.
    const int32_t before = static_cast<int32_t>(std::time(nullptr));
    ASSERT_EQ(extract_interactive(out.path()), ExtractOutcome::Completed);
    const int32_t after = static_cast<int32_t>(std::time(nullptr));
    const std::string file = out.path() + "/AB%2f%C.BUP";
    EXPECT_TRUE(fs::exists(file));

    const auto folders = ui.of_kind(qx::ui::RecordingInterface::Kind::Folder);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].title, "Extract file to directory.");
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().title, "Extract Completed");
    EXPECT_EQ(ui.messages.back().text, COMPLETED_TEXT + file);

    // Progress in the order of the sections, then the stamp.
    const std::vector<int> expected_steps = {5, 10, 15, 25, 30, 35, 40, 45, 55, 60, 65, 70, 75, 80, 90};
    // Repeated consecutive percentages are collapsed, then each expected step must occur somewhere
    // and the whole sequence must never go backwards. Other percentages may also appear; exact
    // progress is checked by a later test.
    std::vector<int> steps = ui.percentages;
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    for (int step : expected_steps) EXPECT_NE(std::find(steps.begin(), steps.end(), step), steps.end()) << step;
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));

    // The post file's control record is stamped as extracted, by this staff member, now.
    const std::vector<unsigned char> control = control_record();
    // Guards the 4-byte read at the staff offset, the furthest field read here.
    ASSERT_GE(control.size(), size_t(POST_CONTROL_STAFF + 4));
    // Only bit 0 of the flags is checked here; when the record is freshly inserted a later test
    // expects the flags to be exactly 1.
    EXPECT_EQ(get_i32(control.data() + POST_CONTROL_FLAGS) & 1, 1);
    EXPECT_EQ(get_i32(control.data() + POST_CONTROL_STAFF), TEST_STAFF_ID);
    const int32_t stamped = get_i32(control.data() + POST_CONTROL_EXTRACT_TIME);
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);
}

TEST_P(ExtractDriverTest, AFolderWithOrWithoutItsFinalSeparatorGivesTheSamePath) {
    // The second run answers Yes to the overwrite question, so the completion text can only match
    // if the trailing separator is dropped from the path. A folder holding one entry shows the
    // same file was replaced.
    select(clients().front().id);
    ASSERT_EQ(extract_interactive(out.path()), ExtractOutcome::Completed);
    const std::string first = ui.messages.back().text;
    ui.answer(qx::ui::Answer::Yes);   // overwrite the file of the first run
    ASSERT_EQ(extract_interactive(out.path() + "/"), ExtractOutcome::Completed);
    EXPECT_EQ(ui.messages.back().title, "Extract Completed");
    EXPECT_EQ(ui.messages.back().text, first);
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1);
}

TEST_P(ExtractDriverTest, GroupTypesGetTheGroupPostFileAndNoPerBusinessSections) {
    // Types 5, 10 and 11 are treated as group businesses; g_written is cleared on each pass
    // because the trace log accumulates across runs.
    for (int type : {5, 10, 11}) {
        SCOPED_TRACE(type);
        const std::string id = client_of_type(type);
        ASSERT_FALSE(id.empty());
        select(id);
        g_written.clear();
        ASSERT_EQ(extract_bulk(false), ExtractOutcome::Completed);
        // A group extract starts with the G family instead of P.
        ASSERT_EQ(section_names().front(), family_name('G'));
        const std::vector<std::string> expected = expected_sections();
        // Guards the fixture's own expectation: none of the per-business sections may appear in a
        // group's expected list.
        for (const char *absent : {"qdat1204.qxl", "qdat3101.qxl", "qchfxxxx.qxl"})
            EXPECT_EQ(std::find(expected.begin(), expected.end(), absent), expected.end()) << absent;
        EXPECT_EQ(section_names(), expected);
    }
}

TEST_P(ExtractDriverTest, OrdinaryBusinessesGetEverySectionInOrder) {
    select(client_of_type(1));
    ASSERT_EQ(extract_bulk(false), ExtractOutcome::Completed);
    // The expected list depends on which family files exist, so the count ties this client to
    // having every optional file the table allows.
    const std::vector<std::string> expected = expected_sections();
    EXPECT_EQ(expected.size(), 20u);   // every section of the table but the partners' Q and N
    EXPECT_EQ(section_names(), expected);
}

TEST_P(ExtractDriverTest, AMissingAdjustmentsFileDropsItsSharesButKeepsTheTaxSection) {
    select(client_of_type(2));
    // select() leaves post_file_code unset, and family_name needs it, so the chart link is read
    // first.
    ASSERT_EQ(ReadChartLink(g_client.chart_code, g_client.business_recno, g_client.post_file_code), BT_OK);
    ASSERT_TRUE(record_file_exists(data.path(), family_name('B')));
    // With the M family gone, N is dropped too because N is only extracted alongside M, while B
    // still comes out on its own.
    DeletePostFamily('M', g_client.chart_code, g_client.post_file_code);
    ASSERT_EQ(extract_bulk(false), ExtractOutcome::Completed);
    const auto names = section_names();
    auto has = [&](char letter) { return std::find(names.begin(), names.end(), family_name(letter)) != names.end(); };
    EXPECT_FALSE(has('M'));
    EXPECT_FALSE(has('N'));
    EXPECT_TRUE(has('B'));
}

TEST_P(ExtractDriverTest, ForgetLeavesTheControlRecordAsItWasAndBulkShowsNothing) {
    // With forget true, the control record must match byte for byte, and the bulk run records no
    // message and no progress.
    select(client_of_type(3));
    ASSERT_EQ(ReadChartLink(g_client.chart_code, g_client.business_recno, g_client.post_file_code), BT_OK);
    const std::vector<unsigned char> before = control_record();
    ASSERT_EQ(extract_bulk(true), ExtractOutcome::Completed);
    EXPECT_EQ(control_record(), before);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(ui.percentages.empty());
}

TEST_P(ExtractDriverTest, CancellingTheFolderPromptWritesNothingAndSaysNothing) {
    // A cancelled folder prompt gives BackedOut before anything is written: no message, no file
    // and not even a title in the trace log.
    select(clients().front().id);
    ui.cancel_folder();
    char destination[QX_PATH_BUFFER] = {};
    EXPECT_EQ(RunExtract(false, false, destination, QX_PATH_BUFFER), ExtractOutcome::BackedOut);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(fs::is_empty(out.path()));
    EXPECT_TRUE(g_written.empty());
}

TEST_P(ExtractDriverTest, AFailedWriteFailsTheExtractDropsThePrefillAndLeavesThePostFileUnstamped) {
    // Three writes are let through and the fourth fails. Holding the account periods open keeps
    // their cache alive, so a prefill count of zero shows the extract released its own prefill on
    // failure.
    select(client_of_type(1));
    ASSERT_EQ(ReadChartLink(g_client.chart_code, g_client.business_recno, g_client.post_file_code), BT_OK);
    const std::vector<unsigned char> before = control_record();
    // Held open here, the account periods outlive the extract: only an explicit drop ends its cache.
    ASSERT_EQ(OpenAccountPeriods(), BT_OK);
    g_writes_left = 3;
    g_extract_write = failing_write;
    EXPECT_EQ(extract_interactive(out.path()), ExtractOutcome::Failed);
    EXPECT_EQ(qx::rm::prefill_live_count(), 0);
    CloseAccountPeriods(0);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().title, "Extract Failed");
    EXPECT_EQ(ui.messages.back().text, "Extract file (if any) CANNOT be trusted - DO NOT USE");
    // An unchanged control record means the failed extract never stamped the post file.
    EXPECT_EQ(control_record(), before);
}

TEST_P(ExtractDriverTest, NoPostFileIsReportedUnlessTheChartItselfIsMissingOrUnreadable) {
    select(client_of_type(1));
    ASSERT_EQ(ReadChartLink(g_client.chart_code, g_client.business_recno, g_client.post_file_code), BT_OK);
    // Without the P family the extract stops before any folder prompt, with exactly one "Extract
    // Ignored" message.
    DeletePostFamily('P', g_client.chart_code, g_client.post_file_code);
    EXPECT_EQ(extract_interactive(out.path()), ExtractOutcome::NothingToExtract);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].title, "Extract Ignored");
    EXPECT_EQ(ui.messages[0].text, "No post file found for this business on this chart");
    EXPECT_TRUE(ui.of_kind(qx::ui::RecordingInterface::Kind::Folder).empty());

    // A chart that is missing, or whose file holds no control record, ends the extract silently.
    ASSERT_EQ(CreateDataFile(g_chart_file, "ZZZY"), BT_OK);
    ui.messages.clear();
    for (const char *chart : {"ZZZZ", "ZZZY"}) {
        SCOPED_TRACE(chart);
        std::strcpy(g_client.chart_code, chart);
        EXPECT_EQ(extract_interactive(out.path()), ExtractOutcome::NothingToExtract);
        EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().title << ": " << ui.messages.front().text;
        EXPECT_TRUE(fs::is_empty(out.path()));
    }
}

TEST_P(ExtractDriverTest, TheAccountsPeriodServiceMayAskAndARefusalWritesNothing) {
    // A first run, cancelled at the folder prompt, fills posting_entry_id in the context, which
    // the confirmation call needs.
    select(clients().front().id);
    ui.cancel_folder();
    char destination[QX_PATH_BUFFER] = {};
    ASSERT_EQ(RunExtract(false, false, destination, QX_PATH_BUFFER), ExtractOutcome::BackedOut);
    ASSERT_NE(g_client.posting_entry_id, 0);
    // With confirmation set for that entry and No queued as the answer, the run backs out without
    // writing, and at least one question must have been asked.
    ASSERT_EQ(ap_set_BAP_confirmation(g_client.posting_entry_id, 1), 0);
    ui.answer(qx::ui::Answer::No);
    EXPECT_EQ(extract_interactive(out.path()), ExtractOutcome::BackedOut);
    EXPECT_TRUE(fs::is_empty(out.path()));
    EXPECT_TRUE(ui.of_kind(qx::ui::RecordingInterface::Kind::Question).size() >= 1u);
}

TEST_P(ExtractDriverTest, TheHeaderFlagsSayWhetherTheChartIsEnhanced) {
    // Every client is extracted, and both kinds must be seen so the flag check is not vacuous.
    bool enhanced_seen = false, standard_seen = false;
    for (const auto &client : clients()) {
        SCOPED_TRACE(client.id);
        select(client.id);
        ASSERT_EQ(extract_bulk(true), ExtractOutcome::Completed);
        // A chart version of 2 or more counts as enhanced.
        const bool enhanced = g_client.chart_version >= 2;
        (enhanced ? enhanced_seen : standard_seen) = true;
        const auto file = file_bytes(out.path() + "/" + EncodeFileName(client.id) + ".BUP");
        ASSERT_GE(file.size(), size_t(EXTRACT_HEADER_SIZE));
        // Little-endian 32-bit flags at bytes 8 to 11. The top byte is widened to uint32_t before
        // its shift by 24. Enhanced is 10, which is the standard 2 plus bit 3 (8).
        const uint32_t flags = file[8] | file[9] << 8 | file[10] << 16 | uint32_t(file[11]) << 24;
        EXPECT_EQ(flags, enhanced ? 10u : 2u);
    }
    EXPECT_TRUE(enhanced_seen);
    EXPECT_TRUE(standard_seen);
}

TEST_P(ExtractDriverTest, ProgressShowsEachSectionsPercentageAndText) {
    select(client_of_type(2));
    ASSERT_EQ(ReadChartLink(g_client.chart_code, g_client.business_recno, g_client.post_file_code), BT_OK);
    auto has = [&](char letter) { return record_file_exists(data.path(), family_name(letter)); };
    struct Step {
        int percent;
        const char *text;
        bool shown;
    };
    // Each step's shown condition follows the family files present. For example, step 20 appears
    // only when both M and N exist.
    const std::vector<Step> table = {
        {5, "Posting Entries", true},
        {10, "Partner shares", has('Q')},
        {15, "Posting Entry Adjustments", has('M')},
        {20, "Partner shares", has('M') && has('N')},
        {25, "Business tax data", has('B')},
        {30, "Data screens", true},
        {35, "iXBRL", true},
        {40, "Specific Descriptions", true},
        {45, "Fixed Assets", true},
        {50, "Sectors", true},
        {55, "Extracting basis of allocation", true},
        {60, "Extracting support costs", true},
        {65, "Extracting trade specific buildings", true},
        {70, "Extracting leased expensive cars", true},
        {75, "Extracting records", true},
        {80, "Multiple Trades", true},
        {90, "Updating posting file...", true},
    };
    std::vector<std::pair<int, std::string>> expected;
    for (const Step &step : table)
        if (step.shown) expected.emplace_back(step.percent, step.text);
    // Unlike the first test, the progress updates must equal this list exactly, in order and with
    // their texts.
    ASSERT_EQ(extract_interactive(out.path()), ExtractOutcome::Completed);
    std::vector<std::pair<int, std::string>> shown;
    for (const auto &entry : ui.of_kind(qx::ui::RecordingInterface::Kind::ProgressUpdate))
        shown.emplace_back(entry.percent, entry.text);
    EXPECT_EQ(shown, expected);
}

TEST_P(ExtractDriverTest, AControlRecordIsInsertedWhenThePostFileHasNone) {
    select(client_of_type(1));
    ASSERT_EQ(ReadChartLink(g_client.chart_code, g_client.business_recno, g_client.post_file_code), BT_OK);
    // The control record is removed and confirmed absent before the run, so the one read
    // afterwards was inserted by the extract. Its flags are exactly 1 with the test staff id and a
    // non-zero time.
    ASSERT_EQ(delete_control_record(), BT_OK);
    ASSERT_TRUE(control_record().empty());
    ASSERT_EQ(extract_bulk(false), ExtractOutcome::Completed);
    const std::vector<unsigned char> control = control_record();
    ASSERT_GE(control.size(), size_t(POST_CONTROL_STAFF + 4));
    EXPECT_EQ(get_i32(control.data() + POST_CONTROL_FLAGS), 1);
    EXPECT_EQ(get_i32(control.data() + POST_CONTROL_STAFF), TEST_STAFF_ID);
    EXPECT_NE(get_i32(control.data() + POST_CONTROL_EXTRACT_TIME), 0);
}

TEST_P(ExtractDriverTest, NoPostFileIsSilentInBulk) {
    select(client_of_type(1));
    ASSERT_EQ(ReadChartLink(g_client.chart_code, g_client.business_recno, g_client.post_file_code), BT_OK);
    DeletePostFamily('P', g_client.chart_code, g_client.post_file_code);
    // In bulk a missing post file records no UI entry at all, unlike the interactive "Extract
    // Ignored" message.
    EXPECT_EQ(extract_bulk(false), ExtractOutcome::NothingToExtract);
    EXPECT_TRUE(ui.entries.empty());
    EXPECT_TRUE(fs::is_empty(out.path()));
}

TEST_P(ExtractDriverTest, APostFileWithoutPeriodsHandsThePeriodServiceZeroNotTheLastClientsEntry) {
    select(client_of_type(1));
    ASSERT_EQ(ReadChartLink(g_client.chart_code, g_client.business_recno, g_client.post_file_code), BT_OK);
    // A post file that holds its control record alone.
    const PostKind kind = PostKindFor(g_client.business_type);
    // The post file is rebuilt holding only its saved control record: the family is deleted,
    // created, opened, the record inserted, then closed.
    std::vector<unsigned char> control = control_record();
    ASSERT_FALSE(control.empty());
    DeletePostFamily('P', g_client.chart_code, g_client.post_file_code);
    ASSERT_EQ(CreatePostFile(kind, g_client.chart_code, g_client.post_file_code), BT_OK);
    ASSERT_EQ(OpenPostFile(kind, g_client.chart_code, g_client.post_file_code), BT_OK);
    ASSERT_EQ(WritePostFile(kind, BT_INSERT, control.data(), uint32_t(control.size())), BT_OK);
    ClosePostFile(kind, 0);
    // The entry of another client, confirmed by the accounts-period service, still in the context.
    const int32_t stale = 424242;
    ASSERT_EQ(ap_set_BAP_confirmation(stale, 1), 0);
    g_client.posting_entry_id = stale;
    ASSERT_EQ(extract_interactive(out.path()), ExtractOutcome::Completed);
    EXPECT_TRUE(ui.of_kind(qx::ui::RecordingInterface::Kind::Question).empty())
        << "the service was asked about the stale entry";
}

TEST_P(ExtractDriverTest, AFailedExtractLeavesThePreviousFileAsItWasAndNothingElse) {
    select(client_of_type(1));
    // A good file is made first, then runs failing at the first, fourth and forty-first write each
    // try to overwrite it after a Yes to the overwrite question.
    ASSERT_EQ(extract_bulk(true), ExtractOutcome::Completed);
    const std::string file = out.path() + "/" + EncodeFileName(g_client.client_id) + ".BUP";
    const std::vector<unsigned char> good = file_bytes(file);
    ASSERT_GT(good.size(), size_t(EXTRACT_HEADER_SIZE));
    for (int writes : {0, 3, 40}) {
        SCOPED_TRACE(writes);
        g_writes_left = writes;
        g_extract_write = failing_write;
        ui.answer(qx::ui::Answer::Yes);
        EXPECT_EQ(extract_interactive(out.path()), ExtractOutcome::Failed);
        // The real write is put back right after each failed run.
        g_extract_write = _write;
        EXPECT_EQ(ui.messages.back().title, "Extract Failed");
        // The earlier file must be byte-identical and the only entry in the folder, so a failed
        // run leaves no partial or extra file.
        EXPECT_EQ(file_bytes(file), good);
        EXPECT_EQ(names_in(out.path()), std::vector<std::string>{EncodeFileName(g_client.client_id) + ".BUP"});
    }
}

TEST_P(ExtractDriverTest, AStampRefusedForAnotherUsersLockFailsTheExtractAndKeepsThePreviousFile) {
    select(client_of_type(3));
    ASSERT_EQ(extract_bulk(true), ExtractOutcome::Completed);
    const std::string file = out.path() + "/" + EncodeFileName(g_client.client_id) + ".BUP";
    const std::vector<unsigned char> good = file_bytes(file);
    ASSERT_FALSE(good.empty());
    const std::vector<unsigned char> control_before = control_record();
    // Another user (other session words) takes the control record's lock in a process of its own.
    CloseAllFiles();
    const qx::rm::Environment environment = qx::rm::environment();
    qx::rm::configure(environment);
    const pid_t pid = fork();
    // The child uses _exit so it runs none of the parent's exit handlers. Its exit code tells
    // which step failed: 10 for the open, 11 for the lock.
    if (pid == 0) {
        qx::rm::configure(environment);
        // A different session user word makes the lock another user's.
        put_i16(session + SESSION_USER_WORD, 99);
        const PostKind kind = PostKindFor(g_client.business_type);
        int rc = OpenPostFile(kind, g_client.chart_code, g_client.post_file_code) == BT_OK ? 0 : 10;
        if (rc == 0 && LockPostRecord(kind, POST_TYPE_CONTROL, 0) != 0) rc = 11;
        _exit(rc);
    }
    int child = 0;
    ASSERT_EQ(waitpid(pid, &child, 0), pid);
    ASSERT_TRUE(WIFEXITED(child));
    ASSERT_EQ(WEXITSTATUS(child), 0);

    // The parent expects the child's lock on the control record to refuse the stamp, so the
    // extract fails. It must still keep the earlier file, the single folder entry and the control
    // record unchanged.
    ui.answer(qx::ui::Answer::Yes);
    EXPECT_EQ(extract_interactive(out.path()), ExtractOutcome::Failed);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().title, "Extract Failed");
    EXPECT_EQ(ui.messages.back().text, "Extract file (if any) CANNOT be trusted - DO NOT USE");
    EXPECT_EQ(file_bytes(file), good);
    EXPECT_EQ(names_in(out.path()), std::vector<std::string>{EncodeFileName(g_client.client_id) + ".BUP"});
    EXPECT_EQ(control_record(), control_before);
}

// Each test runs once per back end returned by both_backends().
INSTANTIATE_TEST_SUITE_P(Backends, ExtractDriverTest, both_backends(), backend_name);
