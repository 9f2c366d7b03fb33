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

namespace fs = std::filesystem;

namespace {

const char COMPLETED_TEXT[] = "Post file and associated data extracted successfully to:\n\n";

// The control record of the current client's post file, as stored.
std::vector<unsigned char> control_record() {
    const PostKind kind = PostKindFor(g_client.business_type);
    std::vector<unsigned char> record;
    if (OpenPostFile(kind, g_client.chart_code, g_client.post_file_code) != BT_OK) return record;
    unsigned char buffer[POST_READ_BUFFER] = {};
    if (ReadPostFile(kind, BT_GET_EQUAL, {POST_TYPE_CONTROL, 0}, 2, buffer, sizeof buffer) == BT_OK)
        record.assign(buffer, buffer + PostFile(kind).block.data_length);
    ClosePostFile(kind, 0);
    return record;
}

int g_writes_left = 0;
int failing_write(int fd, const void *data, unsigned int count) {
    if (g_writes_left-- <= 0) return -1;
    return _write(fd, data, count);
}

}  // namespace

class ExtractDriverTest : public ExtractPracticeTest {
protected:
    bool extract_interactive(const std::string &folder) {
        ui.answer_folder(folder);
        char destination[QX_PATH_BUFFER] = {};
        return RunExtract(false, false, destination, QX_PATH_BUFFER);
    }
    bool extract_bulk(bool forget) {
        char destination[QX_PATH_BUFFER] = {};
        std::strcpy(destination, out.path().c_str());
        return RunExtract(true, forget, destination, QX_PATH_BUFFER);
    }
};

TEST_P(ExtractDriverTest, WritesTheEncodedFileNameAndReportsWhereItWent) {
    select("AB/C");
    const int32_t before = static_cast<int32_t>(std::time(nullptr));
    ASSERT_TRUE(extract_interactive(out.path()));
    const int32_t after = static_cast<int32_t>(std::time(nullptr));
    EXPECT_EQ(LastExtractOutcome(), ExtractOutcome::Completed);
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
    std::vector<int> steps = ui.percentages;
    steps.erase(std::unique(steps.begin(), steps.end()), steps.end());
    for (int step : expected_steps) EXPECT_NE(std::find(steps.begin(), steps.end(), step), steps.end()) << step;
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));

    // The post file's control record is stamped as extracted, by this staff member, now.
    const std::vector<unsigned char> control = control_record();
    ASSERT_GE(control.size(), size_t(POST_CONTROL_STAFF + 4));
    EXPECT_EQ(get_i32(control.data() + POST_CONTROL_FLAGS) & 1, 1);
    EXPECT_EQ(get_i32(control.data() + POST_CONTROL_STAFF), TEST_STAFF_ID);
    const int32_t stamped = get_i32(control.data() + POST_CONTROL_EXTRACT_TIME);
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);
}

TEST_P(ExtractDriverTest, AFolderWithOrWithoutItsFinalSeparatorGivesTheSamePath) {
    select(clients().front().id);
    ASSERT_TRUE(extract_interactive(out.path()));
    const std::string first = ui.messages.back().text;
    ui.answer(qx::ui::Answer::Yes);   // overwrite the file of the first run
    ASSERT_TRUE(extract_interactive(out.path() + "/"));
    EXPECT_EQ(ui.messages.back().title, "Extract Completed");
    EXPECT_EQ(ui.messages.back().text, first);
    EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1);
}

TEST_P(ExtractDriverTest, GroupTypesGetTheGroupPostFileAndNoPerBusinessSections) {
    for (int type : {5, 10, 11}) {
        SCOPED_TRACE(type);
        const std::string id = client_of_type(type);
        ASSERT_FALSE(id.empty());
        select(id);
        g_written.clear();
        ASSERT_TRUE(extract_bulk(false));
        ASSERT_EQ(section_names().front(), family_name('G'));
        const std::vector<std::string> expected = expected_sections();
        for (const char *absent : {"qdat1204.qxl", "qdat3101.qxl", "qchfxxxx.qxl"})
            EXPECT_EQ(std::find(expected.begin(), expected.end(), absent), expected.end()) << absent;
        EXPECT_EQ(section_names(), expected);
    }
}

TEST_P(ExtractDriverTest, OrdinaryBusinessesGetEverySectionInOrder) {
    select(client_of_type(1));
    ASSERT_TRUE(extract_bulk(false));
    const std::vector<std::string> expected = expected_sections();
    EXPECT_EQ(expected.size(), 20u);   // every section of the table but the partners' Q and N
    EXPECT_EQ(section_names(), expected);
}

TEST_P(ExtractDriverTest, AMissingAdjustmentsFileDropsItsSharesButKeepsTheTaxSection) {
    select(client_of_type(2));
    ASSERT_EQ(ReadChartLink(g_client.chart_code, g_client.business_recno, g_client.post_file_code), BT_OK);
    ASSERT_TRUE(record_file_exists(data.path(), family_name('B')));
    DeletePostFamily('M', g_client.chart_code, g_client.post_file_code);
    ASSERT_TRUE(extract_bulk(false));
    const auto names = section_names();
    auto has = [&](char letter) { return std::find(names.begin(), names.end(), family_name(letter)) != names.end(); };
    EXPECT_FALSE(has('M'));
    EXPECT_FALSE(has('N'));
    EXPECT_TRUE(has('B'));
}

TEST_P(ExtractDriverTest, ForgetLeavesTheControlRecordAsItWasAndBulkShowsNothing) {
    select(client_of_type(3));
    ASSERT_EQ(ReadChartLink(g_client.chart_code, g_client.business_recno, g_client.post_file_code), BT_OK);
    const std::vector<unsigned char> before = control_record();
    ASSERT_TRUE(extract_bulk(true));
    EXPECT_EQ(LastExtractOutcome(), ExtractOutcome::Completed);
    EXPECT_EQ(control_record(), before);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(ui.percentages.empty());
}

TEST_P(ExtractDriverTest, CancellingTheFolderPromptWritesNothingAndSaysNothing) {
    select(clients().front().id);
    ui.cancel_folder();
    char destination[QX_PATH_BUFFER] = {};
    EXPECT_TRUE(RunExtract(false, false, destination, QX_PATH_BUFFER));
    EXPECT_EQ(LastExtractOutcome(), ExtractOutcome::BackedOut);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(fs::is_empty(out.path()));
    EXPECT_TRUE(g_written.empty());
}

TEST_P(ExtractDriverTest, AFailedWriteFailsTheExtractDropsThePrefillAndLeavesThePostFileUnstamped) {
    select(client_of_type(1));
    ASSERT_EQ(ReadChartLink(g_client.chart_code, g_client.business_recno, g_client.post_file_code), BT_OK);
    const std::vector<unsigned char> before = control_record();
    // Held open here, the account periods outlive the extract: only an explicit drop ends its cache.
    ASSERT_EQ(OpenAccountPeriods(), BT_OK);
    g_writes_left = 3;
    g_extract_write = failing_write;
    EXPECT_FALSE(extract_interactive(out.path()));
    g_extract_write = _write;
    EXPECT_EQ(LastExtractOutcome(), ExtractOutcome::Failed);
    EXPECT_EQ(qx::rm::prefill_live_count(), 0);
    CloseAccountPeriods(0);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().title, "Extract Failed");
    EXPECT_EQ(ui.messages.back().text, "Extract file (if any) CANNOT be trusted - DO NOT USE");
    EXPECT_EQ(control_record(), before);
}

TEST_P(ExtractDriverTest, NoPostFileIsReportedUnlessTheChartItselfIsMissingOrUnreadable) {
    select(client_of_type(1));
    ASSERT_EQ(ReadChartLink(g_client.chart_code, g_client.business_recno, g_client.post_file_code), BT_OK);
    DeletePostFamily('P', g_client.chart_code, g_client.post_file_code);
    EXPECT_FALSE(extract_interactive(out.path()));
    EXPECT_EQ(LastExtractOutcome(), ExtractOutcome::NothingToExtract);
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
        EXPECT_FALSE(extract_interactive(out.path()));
        EXPECT_EQ(LastExtractOutcome(), ExtractOutcome::NothingToExtract);
        EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().title << ": " << ui.messages.front().text;
        EXPECT_TRUE(fs::is_empty(out.path()));
    }
}

TEST_P(ExtractDriverTest, TheAccountsPeriodServiceMayAskAndARefusalWritesNothing) {
    select(clients().front().id);
    ui.cancel_folder();
    char destination[QX_PATH_BUFFER] = {};
    ASSERT_TRUE(RunExtract(false, false, destination, QX_PATH_BUFFER));
    ASSERT_NE(g_client.posting_entry_id, 0);
    ASSERT_EQ(ap_set_BAP_confirmation(g_client.posting_entry_id, 1), 0);
    ui.answer(qx::ui::Answer::No);
    EXPECT_TRUE(extract_interactive(out.path()));
    EXPECT_EQ(LastExtractOutcome(), ExtractOutcome::BackedOut);
    EXPECT_TRUE(fs::is_empty(out.path()));
    EXPECT_TRUE(ui.of_kind(qx::ui::RecordingInterface::Kind::Question).size() >= 1u);
}

INSTANTIATE_TEST_SUITE_P(Backends, ExtractDriverTest,
                         ::testing::Values(qx::rm::Backend::File, qx::rm::Backend::Sql), backend_label);
