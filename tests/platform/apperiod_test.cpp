// The accounts-period service on both back ends: no confirmation by default, the per-period
// setting that makes it ask, refusals, bulk runs, and the record of the extracts taken.
#include "apperiod.h"
#include "backend_fixture.h"
#include "catalogue.h"
#include "host_state.h"
#include "recording_ui.h"
#include "recordmanager.h"
#include "rm_engine.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <string>

using qx::rm::Backend;
using qx::ui::Answer;
using Kind = qx::ui::RecordingInterface::Kind;

namespace {

// PERIOD is the one period the tests configure and extract; OTHER_PERIOD is never configured, so
// its flags stay 0 and it has no extract record, which shows that settings and records are kept
// per period.
constexpr int32_t PERIOD = 7001;
constexpr int32_t OTHER_PERIOD = 7002;

// Runs on both back ends. SetUp points the host options at the fixture's data folder before any
// service call, and TearDown resets the host state before the back end goes, so each test starts
// with no settings and no extract records.
class AccountsPeriodServiceTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        qx::host::Options options;
        options.data_folder = data.path();
        qx::host::set_options(options);
    }
    void TearDown() override {
        qx::host::reset();
        BackendTest::TearDown();
    }

    // The fields start at sentinel values (result -1, flags 0xDEAD), so a call that leaves one
    // unwritten fails the comparison instead of passing on a zero.
    struct Status {
        int result = -1;
        uint32_t flags = 0xDEAD;
        unsigned char block[BAP_RESULT_SIZE] = {};
    };
    // Asks for a period's status on chart ICHA. The block's first 4 bytes come back as the period
    // and the next 4 as the extract time, which is 0 until an extract is recorded.
    static Status check(int32_t period) {
        Status s;
        s.result = ap_check_BAP_status(period, "ICHA", &s.flags, 0, 0, s.block, 0);
        return s;
    }
    // The question expected when a chart is given; with an empty chart the " on chart" part is
    // dropped, as a later test checks.
    static std::string question(int32_t period, const char *chart) {
        return "Accounts period " + std::to_string(period) + " on chart " + chart +
               " must be confirmed before it is extracted.\n\nExtract it now?";
    }

    // Records every message and question shown, and plays back the answers queued with answer().
    RecordingUi ui;
};

TEST_P(AccountsPeriodServiceTest, NoConfirmationIsNeededByDefault) {
    const Status before = check(PERIOD);
    EXPECT_EQ(before.result, 1);
    EXPECT_EQ(before.flags, 0u);
    EXPECT_EQ(get_i32(before.block), PERIOD);
    EXPECT_EQ(get_i32(before.block + 4), 0);

    unsigned char block[BAP_RESULT_SIZE] = {};
    // The recorded extract time must fall between these two clock readings, taken just before and
    // just after the call.
    const uint32_t started = uint32_t(std::time(nullptr));
    // The fifth argument is the bulk flag (0 here) and the last is the forget flag (0 here), which
    // ap_get_BAP_extract later returns.
    EXPECT_EQ(ap_inform_BAP_extracted_extended(PERIOD, 0, block, "ICHA", 0, 0), 1);
    const uint32_t ended = uint32_t(std::time(nullptr));
    EXPECT_TRUE(ui.entries.empty()) << "nothing is asked";

    uint32_t extracted = 0;
    int forget = -1;
    ASSERT_EQ(ap_get_BAP_extract(PERIOD, &extracted, &forget), 1);
    EXPECT_GE(extracted, started);
    EXPECT_LE(extracted, ended);
    EXPECT_EQ(forget, 0);
    // The call also writes the extract time into bytes 4 to 7 of the block passed to it.
    EXPECT_EQ(uint32_t(get_i32(block + 4)), extracted);

    const Status after = check(PERIOD);
    EXPECT_EQ(after.result, 1);
    EXPECT_EQ(after.flags, BAP_FLAG_EXTRACTED) << "recorded, still no confirmation";
    EXPECT_EQ(uint32_t(get_i32(after.block + 4)), extracted);
    // OTHER_PERIOD was never extracted, so there is no record and the call returns 0.
    EXPECT_EQ(ap_get_BAP_extract(OTHER_PERIOD, &extracted, &forget), 0);
}

TEST_P(AccountsPeriodServiceTest, TheSettingMakesThatPeriodAsk) {
    ASSERT_EQ(ap_set_BAP_confirmation(PERIOD, 1), BT_OK);
    EXPECT_EQ(check(PERIOD).flags, BAP_FLAG_CONFIRM);
    EXPECT_EQ(check(OTHER_PERIOD).flags, 0u);

    // Queued before the call, so the one question asked is answered Yes.
    ui.answer(Answer::Yes);
    unsigned char block[BAP_RESULT_SIZE] = {};
    EXPECT_EQ(ap_inform_BAP_extracted_extended(PERIOD, 0, block, "ICHA", 0, 1), 1);
    const auto asked = ui.of_kind(Kind::Question);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Extract Accounts Period");
    EXPECT_EQ(asked[0].text, question(PERIOD, "ICHA"));
    EXPECT_EQ(asked[0].default_answer, 'N');
    uint32_t extracted = 0;
    int forget = 0;
    ASSERT_EQ(ap_get_BAP_extract(PERIOD, &extracted, &forget), 1);
    EXPECT_EQ(forget, 1) << "the forget flag is recorded";
    EXPECT_EQ(check(PERIOD).flags, BAP_FLAG_CONFIRM | BAP_FLAG_EXTRACTED);

    ASSERT_EQ(ap_set_BAP_confirmation(PERIOD, 0), BT_OK);
    EXPECT_EQ(check(PERIOD).flags, BAP_FLAG_EXTRACTED) << "clearing keeps the extract record";
}

TEST_P(AccountsPeriodServiceTest, ARefusalReturnsZeroAndRecordsNothing) {
    ASSERT_EQ(ap_set_BAP_confirmation(PERIOD, 1), BT_OK);
    // Runs twice, once with an explicit No and once with no queued answer; both must refuse, since
    // the question's default is No.
    for (bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered No" : "no answer: the default No");
        // Clears the last pass's entries, so each pass counts only its own question.
        ui.entries.clear();
        if (answered) ui.answer(Answer::No);
        unsigned char block[BAP_RESULT_SIZE] = {};
        EXPECT_EQ(ap_inform_BAP_extracted_extended(PERIOD, 0, block, "ACAD", 0, 0), 0);
        ASSERT_EQ(ui.of_kind(Kind::Question).size(), 1u);
        EXPECT_EQ(ui.of_kind(Kind::Question)[0].text, question(PERIOD, "ACAD"));
        // Null out-pointers are accepted when only the return value is wanted.
        EXPECT_EQ(ap_get_BAP_extract(PERIOD, nullptr, nullptr), 0);
        EXPECT_EQ(check(PERIOD).flags, BAP_FLAG_CONFIRM);
    }
}

TEST_P(AccountsPeriodServiceTest, BulkRunsNeverAsk) {
    ASSERT_EQ(ap_set_BAP_confirmation(PERIOD, 1), BT_OK);
    // This No is never used: a bulk run (fifth argument 1) skips the question even though the
    // period needs confirmation.
    ui.answer(Answer::No);
    unsigned char block[BAP_RESULT_SIZE] = {};
    EXPECT_EQ(ap_inform_BAP_extracted_extended(PERIOD, 0, block, "ICHA", 1, 1), 1);
    EXPECT_TRUE(ui.entries.empty());
    int forget = 0;
    EXPECT_EQ(ap_get_BAP_extract(PERIOD, nullptr, &forget), 1);
    EXPECT_EQ(forget, 1);
}

TEST_P(AccountsPeriodServiceTest, TheQuestionNamesThePeriodAloneWithoutAChart) {
    ASSERT_EQ(ap_set_BAP_confirmation(PERIOD, 1), BT_OK);
    ui.answer(Answer::Yes);
    unsigned char block[BAP_RESULT_SIZE] = {};
    EXPECT_EQ(ap_inform_BAP_extracted_extended(PERIOD, 0, block, "", 0, 0), 1);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Accounts period 7001 must be confirmed before it is extracted.\n\nExtract it now?");
}

TEST_P(AccountsPeriodServiceTest, CheckNeedsItsFlagsWord) {
    unsigned char block[BAP_RESULT_SIZE] = {};
    // Without a flags word the check returns 0, even though a result block is given.
    EXPECT_EQ(ap_check_BAP_status(PERIOD, "ICHA", nullptr, 0, 0, block, 0), 0);
    uint32_t flags = 99;
    EXPECT_EQ(ap_check_BAP_status(PERIOD, "ICHA", &flags, 0, 0, nullptr, 0), 1) << "the result block is optional";
    EXPECT_EQ(flags, 0u);
}

INSTANTIATE_TEST_SUITE_P(Backends, AccountsPeriodServiceTest, both_backends(), backend_name);

// A settings file that cannot be read: the check cannot answer, and an extract is neither
// stopped nor silently unrecorded.
TEST(AccountsPeriodServiceFailures, AnUnreadableSettingsFileIsReported) {
    TempFolder data;
    RecordingUi ui;
    const BackendScope backend(Backend::File, data.path());
    qx::host::Options options;
    options.data_folder = data.path();
    qx::host::set_options(options);
    // Plain text where the settings file is expected makes its open fail with record manager
    // status 30.
    std::ofstream(data.file("QDAT1210.QXL")) << "not a record file";

    uint32_t flags = 0;
    unsigned char block[BAP_RESULT_SIZE] = {};
    EXPECT_EQ(ap_check_BAP_status(PERIOD, "ICHA", &flags, 0, 0, block, 0), 0);
    // A bulk extract still returns 1 and shows nothing.
    EXPECT_EQ(ap_inform_BAP_extracted_extended(PERIOD, 0, block, "ICHA", 1, 0), 1);
    EXPECT_TRUE(ui.messages.empty()) << "bulk runs show nothing";
    // An interactive extract also returns 1 but reports the open failure once.
    EXPECT_EQ(ap_inform_BAP_extracted_extended(PERIOD, 0, block, "ICHA", 0, 0), 1);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].title, "Record Manager Error");
    EXPECT_EQ(ui.messages[0].text, "Record manager status 30 (not a record file) on open of " + data.file("QDAT1210.QXL"));
    // Undoes the host options set above, since this test has no fixture TearDown to do it.
    qx::host::reset();
}

}  // namespace
