// The restore of the fixed-asset data, the sectors, the basis of allocation and the support costs:
// sections written by the extract writers for one business are restored onto another whose
// business and account-period record numbers differ, on both back ends. Assets land in the
// target's period with the same end date (added when missing), the target's own old data is gone,
// other businesses keep theirs; the questions and messages are the system's own, a bulk replace
// asks nothing; records ended by 0xFFFFFFFE come back whole; a target file that cannot be opened
// still has its section read to its end and fails the replace.
#include "account_periods.h"
#include "catalogue.h"
#include "client_data.h"
#include "crt.h"
#include "datafiles_fixture.h"
#include "extract_sections.h"
#include "extract_test_records.h"
#include "extractfile.h"
#include "host.h"
#include "host_state.h"
#include "layout_allocation.h"
#include "layout_assets.h"
#include "period_links.h"
#include "sectors.h"
#include "practice.h"
#include "record_file.h"
#include "section_writing.h"
#include "replace_steps.h"
#include "ui_services.h"
#include "win32.h"

#include "replace_section_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using Kind = qx::ui::RecordingInterface::Kind;
using qx::ui::Answer;

namespace {

using namespace extract_test;
using Records = std::vector<std::string>;

constexpr int32_t SOURCE = TEST_BUSINESS;
constexpr int32_t TARGET = 77;
constexpr int32_t OTHER = 43;
// Three end dates shared out so that the source has END1 and END2, the target END2 and END3, and
// OTHER END1. A restore must therefore add a target period for END1 and map END2 onto the target's
// 8002, while the target's own END3 period 8003 only loses its assets.
constexpr int32_t END1 = 44926, END2 = 45291, END3 = 45657;
constexpr const char *NEXT_TITLE = "next-section";
// The exact question texts of the step. The question tests compare them together with the default
// answer of each.
constexpr const char *REPLACE_QUESTION = "Replace fixed asset data with extract file data?";
constexpr const char *DELETE_QUESTION = "Existing fixed asset data will be deleted first. O.K.?";
constexpr const char *CONTINUE_QUESTION = "Continue with replace action?";

// A policy: first, business and group as 32-bit fields, eight zero bytes, the number, four zero
// bytes, the items and the short end. The expectations find and rewrite the business through
// POLICY_BUSINESS_RECNO.
std::string policy(int32_t first, int32_t business, int32_t group, int32_t number, const std::string &items = "") {
    return le(first, 4) + le(business, 4) + le(group, 4) + le(0, 8) + le(number, 4) + le(0, 4) + items + SHORT_END;
}
// An asset: the four bytes ABCD, a zero byte, then period, group and number. The period read at
// ASSET_PERIOD is what a restore maps to the target's period of the same end date.
std::string asset(int32_t period, int32_t group, int32_t number, const std::string &items = "") {
    return std::string("ABCD", 4) + '\0' + le(period, 4) + le(group, 4) + le(number, 4) + items + SHORT_END;
}
// A client-data record keyed by business and kind. The tests use kind 7 for the fixed-asset
// defaults and kind 4 for the target's business-tax record, which must survive.
std::string client_data(int32_t business, int32_t kind, const std::string &items) {
    return le(business, 4) + le(kind, 4) + le(0, 8) + items + LONG_END;
}
// The other end tag a record may carry. A restore writes such records back with LONG_END, which
// moved() reproduces for the expectations.
const std::string FE_END = std::string("\xFE\xFF\xFF\xFF", 4);
// A sector as the sectors library packs it: code and name.
std::string sector(int32_t type, int32_t business, int32_t number, const std::string &end = LONG_END) {
    // The code item text differs per type and number, e.g. "S6-2" for type 6 number 2, so two
    // sectors of one type and business stay distinct records.
    return le(type, 4) + char(OWNER_KIND_BUSINESS) + le(business, 4) + le(number, 4) +
           long_item(SECTOR_TAG_CODE, "S" + std::to_string(type) + "-" + std::to_string(number)) +
           long_item(SECTOR_TAG_NAME, "Sector of " + std::to_string(business)) + end;
}
// Type, business owner-kind byte, business, then field, field + 1 and a zero, a name and an
// eight-byte amount. For example, allocation(2, SOURCE, 1) is named "ratio 1" with amount 1.
std::string allocation(int32_t type, int32_t business, int32_t field, const std::string &end = LONG_END) {
    return le(type, 4) + char(OWNER_KIND_BUSINESS) + le(business, 4) + le(field, 4) + le(field + 1, 4) + le(0, 4) +
           long_item(ALLOCATION_TAG_NAME, "ratio " + std::to_string(field)) + long_item(ALLOCATION_TAG_AMOUNT, le(field, 8)) +
           end;
}
// The record as it must come back under the target: business at `at`, end tag the suite's own.
std::string moved(std::string record, int at, int32_t business) {
    // Overwrites the four bytes at `at` with the little-endian value. `at` must leave four bytes
    // inside the record.
    std::memcpy(&record[size_t(at)], le(business, 4).data(), 4);
    // Only a trailing FE_END is swapped; a record already ending in another tag keeps its end and
    // only has its field changed.
    if (record.compare(record.size() - 4, 4, FE_END) == 0) record.replace(record.size() - 4, 4, LONG_END);
    return record;
}
// The little-endian 32-bit field at byte offset `at`. The expectations use it to pick records by
// business, period or type.
int32_t i32_at(const std::string &r, int at) { return get_i32(reinterpret_cast<const unsigned char *>(r.data()) + at); }

// The record files return no set order, so both sides of every comparison are sorted before they
// are compared.
Records sorted(Records r) {
    std::sort(r.begin(), r.end());
    return r;
}

class ReplaceAssetsSectorsTest : public DataFilesTest {
protected:
    void SetUp() override {
        DataFilesTest::SetUp();
        // The client id leads every bulk-log line, as the "ASSETS1:  " prefix of the expected logs
        // shows.
        std::strcpy(g_client.client_id, "ASSETS1");
        ResetReplaceState();
        qx::host::Options options;
        options.data_folder = data.path();   // where the sectors library finds its file
        qx::host::set_options(options);
        // Both files are created empty so add_period can insert and the restore can look up and
        // add periods by end date.
        ASSERT_EQ(BT_OK, CreateAccountPeriods());
        ASSERT_EQ(BT_OK, CreatePeriodLinks());
        // Setting up the files can leave entries in the recording interface. Clearing them limits
        // each test's message and question checks to what the replace itself shows.
        ui.messages.clear();
        ui.entries.clear();
    }
    void TearDown() override {
        // A test that stops between open_replace and close_replace leaves the extract open; it is
        // closed here before the host and replace state are reset.
        if (in.handle >= 0) CloseExtractFile(0, in.handle);
        qx::host::reset();
        ResetReplaceState();
        DataFilesTest::TearDown();
    }

    // A fresh start on an empty data folder.
    void restart() {
        // SetUp is virtual, so in a derived fixture this also rebuilds that fixture's records and
        // extract on the emptied folder; each case starts from the same data.
        TearDown();
        for (const auto &entry : std::filesystem::directory_iterator(data.path())) std::filesystem::remove_all(entry.path());
        SetUp();
        // Cleared after SetUp so a case queues its own answers from empty.
        ui.answers.clear();
    }
    // Inserts through the practice helper on whichever back end runs; a failed insert ends the
    // test.
    void put(const std::string &file, const std::string &record) { ASSERT_EQ(BT_OK, practice::insert(data.path(), file, record)); }
    static void add_period(int32_t id, int32_t business, int32_t end_date) {
        ASSERT_EQ(BT_OK, OpenAccountPeriods());
        AccountPeriod period;
        period.id = id;
        period.business_recno = business;
        period.end_date = end_date;
        EXPECT_EQ(BT_OK, WriteAccountPeriod(BT_INSERT, period));
        CloseAccountPeriods(0);
    }
    // The id of the business's period ending on end_date, read from g_period after the lookup. It
    // is 0 when there is none, so a test can tell an added period from an absent one.
    static int32_t period_of(int32_t business, int32_t end_date) {
        EXPECT_EQ(BT_OK, OpenAccountPeriods());
        const int32_t id = FindPeriodByEndDate(business, end_date) == BT_OK ? g_period.id : 0;
        CloseAccountPeriods(0);
        return id;
    }
    // Every record of a record file, in no particular order.
    Records records(const std::string &file) {
        Records all;
        RecordFile f;
        // Tries the module owner first and reopens without an owner when the file answers
        // BT_INVALID_OWNER, so files of either kind can be read.
        int status = f.open(data.file(file), BT_MODULE_OWNER);
        if (status == BT_INVALID_OWNER) status = f.open(data.file(file));
        EXPECT_EQ(BT_OK, status) << file;
        // Reads first then next until a get stops returning BT_OK. The file's end and any error
        // both end the walk.
        for (status = f.get(BT_GET_FIRST, 0, "", BT_MAX_RECORD_LENGTH); status == BT_OK;
             status = f.get(BT_GET_NEXT, 0, "", BT_MAX_RECORD_LENGTH))
            all.push_back(f.record);
        return sorted(all);
    }
    // A chart whose control record carries an analysis level.
    void add_chart(const std::string &code, int level) {
        // A zero-filled chart control record holding version 2 and the analysis level as 16-bit
        // values. The sector cases vary the level between 1 and 2.
        std::string r(CHART_RECORD_SIZE, '\0');
        put_i16(reinterpret_cast<unsigned char *>(&r[CHART_VERSION]), 2);
        put_i16(reinterpret_cast<unsigned char *>(&r[CHART_ANALYSIS_LEVEL]), int16_t(level));
        // The file name is QCHA plus the chart code, e.g. QCHAICHA.QXL for ICHA.
        put("QCHA" + code + ".QXL", r);
    }

    // A new extract file of the sections `writer` gives for `business`, then a section titled
    // NEXT_TITLE; its path.
    std::string extract(int32_t business, const std::function<int(int)> &writer) {
        // The writers take the business from g_client, so it is set to `business` for the write
        // and restored afterwards.
        const int32_t current = g_client.business_recno;
        g_client.business_recno = business;
        // Each call takes a new number from `files`, so a test that extracts a second time gets a
        // new file.
        const std::string path = WriteSectionFile(
            out.path(), "REPLACE", ++files, [&](int handle) { EXPECT_EQ(0, writer(handle)); }, NEXT_TITLE);
        CloseClientData(0);   // the writer leaves it open for the session's end
        g_client.business_recno = current;
        return path;
    }
    // The restore takes the target from g_client, so the business is set before the extract is
    // opened.
    void open_replace(const std::string &path, int32_t business) {
        g_client.business_recno = business;
        OpenForReplace(in, path);
    }
    void expect_title(const std::string &name) {
        ExpectSectionTitle(in, name);
    }
    void close_replace() {
        CloseExtractFile(0, in.handle);
        in.handle = -1;
    }
    // The texts of the status entries, where the replace reports each delete, add and skip line.
    std::vector<std::string> statuses() const {
        std::vector<std::string> lines;
        for (const auto &e : ui.of_kind(Kind::Status)) lines.push_back(e.text);
        return lines;
    }
    bool shown(const std::string &line) const {
        const auto lines = statuses();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    TempFolder out;
    int files = 0;
    ReplaceInput in;
};

// ---- fixed assets -------------------------------------------------------------------------------

struct AssetData {
    // The source's records as inserted before the extract, kept to build the expected files.
    Records source_policies, source_assets, target_old, others;
    std::string source_defaults;
};

class ReplaceFixedAssetsTest : public ReplaceAssetsSectorsTest {
protected:
    // The source's fixed-asset data in two periods, the target's old data, another business's.
    void SetUp() override {
        ReplaceAssetsSectorsTest::SetUp();
        // The source's periods end on END1 and END2, the target's on END2 and END3, and OTHER's on
        // END1.
        add_period(7001, SOURCE, END1);
        add_period(7002, SOURCE, END2);
        add_period(8002, TARGET, END2);
        add_period(8003, TARGET, END3);
        add_period(9001, OTHER, END1);
        d.source_policies = {policy(0, SOURCE, 10, 1, short_item(1, "straight line")),
                             policy(1, SOURCE, 5, 2, short_item(167, le(0, 4)) + short_item(2, pattern(200, 1)))};
        d.source_assets = {asset(7001, 10, 1, short_item(1, "van")), asset(7001, 10, 2, short_item(1, pattern(250, 2))),
                           asset(7002, 5, 1)};
        d.source_defaults = client_data(SOURCE, 7, long_item(1, pattern(300, 3)) + long_item(2, "y"));
        for (const std::string &r : d.source_policies) put("QCHFABCD.QXL", r);
        for (const std::string &r : d.source_assets) put("qdat3101.qxl", r);
        put("QDAT1203.qxl", d.source_defaults);
        // The target's old data: a policy, an asset in its END3 period, an asset in its END2
        // period with the same group and number as a source asset, and its kind-7 defaults. A
        // replace must remove all of it.
        put("QCHFABCD.QXL", policy(0, TARGET, 99, 9, short_item(1, "old")));
        put("qdat3101.qxl", asset(8003, 99, 9, short_item(1, "old")));
        put("qdat3101.qxl", asset(8002, 10, 1, short_item(1, "old")));
        put("QDAT1203.qxl", client_data(TARGET, 7, long_item(1, "old")));
        // Records of OTHER and the target's kind-4 record, which a replace must leave as they are.
        put("QCHFABCD.QXL", policy(0, OTHER, 10, 1));
        put("qdat3101.qxl", asset(9001, 10, 1));
        put("QDAT1203.qxl", client_data(OTHER, 7, long_item(1, "other")));
        put("QDAT1203.qxl", client_data(TARGET, 4, long_item(1, "business tax")));
        // The extract is written before the snapshots, so the before_ sets hold the source, target
        // and other records exactly as the replace finds them.
        path = extract(SOURCE, [](int handle) { return WriteFixedAssets(handle, 0); });
        before_policies = records("QCHFABCD.QXL");
        before_assets = records("qdat3101.qxl");
        before_data = records("QDAT1203.qxl");
    }
    // Opens the extract as the target and checks that the policies section comes first. The step
    // then reads on through the asset and defaults sections, as the later NEXT_TITLE checks show.
    int replace(int32_t *answer, bool bulk) {
        open_replace(path, TARGET);
        expect_title("qchfxxxx.qxl");
        return Replace_Fixed_Assets(answer, in, bulk);
    }
    // The files hold the source's data under the target, the target's old data gone.
    void expect_replaced() {
        Records policies, assets, data_records;
        // Expected policies: every policy not of the target kept as it was, plus each source
        // policy moved to the target.
        for (const std::string &r : before_policies)
            if (i32_at(r, POLICY_BUSINESS_RECNO) != TARGET) policies.push_back(r);
        for (const std::string &r : d.source_policies) policies.push_back(moved(r, POLICY_BUSINESS_RECNO, TARGET));
        EXPECT_EQ(sorted(policies), records("QCHFABCD.QXL"));
        // The target had no period ending END1, so the restore must have added one. Its id becomes
        // the expected period of the source assets from 7001.
        const int32_t added = period_of(TARGET, END1);
        EXPECT_NE(0, added) << "the period of the first end date is added";
        // Assets in the target's periods 8002 and 8003 are dropped; OTHER's asset in 9001 and the
        // source's own assets stay.
        for (const std::string &r : before_assets)
            if (i32_at(r, ASSET_PERIOD) != 8002 && i32_at(r, ASSET_PERIOD) != 8003) assets.push_back(r);
        // Source period 7001 (END1) maps to the added period, and 7002 (END2) maps to the target's
        // 8002.
        for (const std::string &r : d.source_assets)
            assets.push_back(moved(r, ASSET_PERIOD, i32_at(r, ASSET_PERIOD) == 7001 ? added : 8002));
        EXPECT_EQ(sorted(assets), records("qdat3101.qxl"));
        // Only the target's kind-7 record is dropped; its kind-4 record and every other business's
        // records stay.
        for (const std::string &r : before_data)
            if (i32_at(r, 0) != TARGET || i32_at(r, 4) != 7) data_records.push_back(r);
        data_records.push_back(moved(d.source_defaults, 0, TARGET));
        EXPECT_EQ(sorted(data_records), records("QDAT1203.qxl"));
    }
    void expect_unchanged() {
        EXPECT_EQ(before_policies, records("QCHFABCD.QXL"));
        EXPECT_EQ(before_assets, records("qdat3101.qxl"));
        EXPECT_EQ(before_data, records("QDAT1203.qxl"));
    }
    // Each QuestionWithAll entry with its default answer, in the order asked.
    std::vector<std::pair<std::string, char>> questions() const {
        std::vector<std::pair<std::string, char>> asked;
        for (const auto &e : ui.of_kind(Kind::QuestionWithAll)) asked.emplace_back(e.text, e.default_answer);
        return asked;
    }
    // Each message box as "title: text", in the order shown.
    std::vector<std::string> boxes() const {
        std::vector<std::string> shown;
        for (const auto &e : ui.of_kind(Kind::Message)) shown.push_back(e.title + ": " + e.text);
        return shown;
    }

    AssetData d;
    std::string path;
    Records before_policies, before_assets, before_data;
};

TEST_P(ReplaceFixedAssetsTest, TheSourcesDataComesBackPerPeriodByEndDate) {
    int32_t answer = -1;   // the business-tax data is being replaced: nothing is asked
    EXPECT_EQ(0, replace(&answer, false));
    expect_title(NEXT_TITLE);
    expect_replaced();
    EXPECT_EQ(0, g_replace.lost);
    EXPECT_TRUE(questions().empty());
    // Three boxes in this order: policies advice, the account-period notice, assets advice.
    EXPECT_EQ((std::vector<std::string>{"Replace Advice: When replace completed, Check Chart Group/Policies",
                                        "Account Periods: Account period end dates not found will be added to "
                                        "file.\nWhen replace process completes, check period end dates are correct.",
                                        "Replace Advice: When replace completed, Check Assets"}),
              boxes());
    // End dates as the status lines format them, with "/" between the parts.
    const std::string end1 = Date_to_Char_genr010(END1, nullptr, "/"), end3 = Date_to_Char_genr010(END3, nullptr, "/");
    // In these lines the asset number follows the date directly, and an added asset's line starts
    // with its period's end date.
    const std::vector<std::string> lines = {"Deleting group 99 Policy 9", "Deleting period " + end3 + "9",
                                            "Deleting data", "Add group 10 Policy 1", "Add group 5 Policy 2",
                                            end1 + " Add group 10 asset 2", "Add defaults"};
    // Checks only that each line appears, not their order or the absence of others.
    for (const std::string &line : lines) EXPECT_TRUE(shown(line)) << line;
}

struct QuestionCase {
    const char *name;
    // The answers fed to the questions in order, the questions expected with their defaults, the
    // step's result and the answer it leaves.
    std::vector<Answer> answers;
    std::vector<std::pair<std::string, char>> asked;
    int result;
    int32_t answer;
};

TEST_P(ReplaceFixedAssetsTest, TheQuestionsDecideWhetherTheDataIsReplaced) {
    // A No to the delete question asks the replace question again with default N. A No to the
    // replace question asks whether to continue: Yes gives result 0 with answer 1, No gives result
    // 1.
    const QuestionCase cases[] = {
        {"yes, yes", {Answer::Yes, Answer::Yes}, {{REPLACE_QUESTION, 'Y'}, {DELETE_QUESTION, 'Y'}}, 0, 0},
        {"yes, no, yes, yes",
         {Answer::Yes, Answer::No, Answer::Yes, Answer::Yes},
         {{REPLACE_QUESTION, 'Y'}, {DELETE_QUESTION, 'Y'}, {REPLACE_QUESTION, 'N'}, {DELETE_QUESTION, 'Y'}},
         0,
         0},
        {"yes to all", {Answer::YesToAll}, {{REPLACE_QUESTION, 'Y'}}, 0, 0},
        {"no, then continue", {Answer::No, Answer::Yes}, {{REPLACE_QUESTION, 'Y'}, {CONTINUE_QUESTION, 0}}, 0, 1},
        {"no, then stop", {Answer::No, Answer::No}, {{REPLACE_QUESTION, 'Y'}, {CONTINUE_QUESTION, 0}}, 1, 1},
    };
    for (const QuestionCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a restart, so every case has the target's old data, a new extract
        // and no END1 period for the target.
        restart();   // each case starts from the target's old data
        ui.answers.assign(c.answers.begin(), c.answers.end());
        // 0 makes the step ask. Afterwards 0 means the data was replaced and 1 that it was
        // declined.
        int32_t answer = 0;
        EXPECT_EQ(c.result, replace(&answer, false));
        EXPECT_EQ(c.answer, answer);
        EXPECT_EQ(c.asked, questions());
        if (c.answer == 0) {
            expect_title(NEXT_TITLE);
            expect_replaced();
        } else {
            // A declined replace leaves all three files equal to the snapshots.
            expect_unchanged();
            EXPECT_TRUE(boxes().empty()) << "no advice when nothing is replaced";
            // With result 0 the declined sections are read past, and each record is reported as
            // skipped. With result 1 the section position is not checked.
            if (c.result == 0) {
                expect_title(NEXT_TITLE);
                EXPECT_TRUE(shown("Skip group 10 Policy 1"));
                EXPECT_TRUE(shown("Skip group 10 asset 2"));
                EXPECT_TRUE(shown("Skip defaults"));
                EXPECT_EQ(0, period_of(TARGET, END1)) << "no period is added for data that is skipped";
            }
        }
        EXPECT_EQ(0, g_replace.lost);
        // Closed before the next case's restart; TearDown would close it too.
        close_replace();
    }
}

TEST_P(ReplaceFixedAssetsTest, BulkAsksNothingAndShowsNoAdvice) {
    // Bulk with yes_to_all set stands for a bulk replace that asks nothing.
    g_replace.bulk = true;
    g_replace.yes_to_all = 1;
    int32_t answer = 0;
    EXPECT_EQ(0, replace(&answer, true));
    expect_title(NEXT_TITLE);
    expect_replaced();
    // No boxes and no log lines: the advice and the period notice are not shown in this bulk run.
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(g_replace.log.empty());
    EXPECT_EQ(0, g_replace.lost);
}

TEST_P(ReplaceFixedAssetsTest, AFailedWriteIsCountedAndTheSectionReadOn) {
    // The same policy twice: the second cannot be inserted.
    const std::string twice = policy(0, SOURCE, 10, 1, short_item(1, "twice"));
    // A hand-made extract: the policy section holds the same record twice, the asset section only
    // a four-byte -1, and the defaults section is empty.
    path = extract(SOURCE, [&](int handle) {
        int status = WriteSectionTitle(handle, "qchfxxxx.qxl");
        // The statuses are OR-ed, so the writer returns nonzero if any write fails, which
        // extract() checks against 0.
        for (int i = 0; i < 2; ++i) status |= WriteUnit(handle, twice.data(), int(twice.size()));
        status |= EndSection(handle) | WriteSectionTitle(handle, "qdat3101.qxl");
        const std::string last = le(-1, 4);
        status |= WriteUnit(handle, last.data(), 4) | EndSection(handle);
        return status | WriteSectionTitle(handle, "QDAT1203.qxl") | EndSection(handle);
    });
    g_replace.bulk = true;
    g_replace.yes_to_all = 1;
    int32_t answer = 0;
    EXPECT_EQ(0, replace(&answer, true));
    expect_title(NEXT_TITLE);
    // The failed insert is counted once in lost and logged with the client id. The step still
    // returns 0 and leaves the extract at the next section.
    EXPECT_EQ(1, g_replace.lost);
    EXPECT_EQ(std::vector<std::string>{"ASSETS1:  Fixed assets: 1 records could not be written"}, g_replace.log);
    Records policies;
    for (const std::string &r : before_policies)
        if (i32_at(r, POLICY_BUSINESS_RECNO) != TARGET) policies.push_back(r);
    // One copy of the policy lands under the target, and the target's old policy is still gone.
    policies.push_back(moved(twice, POLICY_BUSINESS_RECNO, TARGET));
    EXPECT_EQ(sorted(policies), records("QCHFABCD.QXL"));
    EXPECT_TRUE(ui.messages.empty());
}

TEST_P(ReplaceFixedAssetsTest, AnAssetFileThatCannotBeOpenedStillConsumesTheSection) {
    if (sql()) GTEST_SKIP() << "the file back end only: a folder in the place of the file";
    // The asset file is deleted and a folder put under its name, so only its open fails.
    // Delete_File_file010 reports 1 for the deletion here.
    ASSERT_EQ(1, Delete_File_file010(data.path().c_str(), "QDAT3101.QXL"));
    std::filesystem::create_directory(data.file("QDAT3101.QXL"));
    int32_t answer = -1;
    EXPECT_EQ(0, replace(&answer, false));
    expect_title(NEXT_TITLE);
    // The failed open counts as one in lost, whatever the number of asset records in the section.
    EXPECT_EQ(1, g_replace.lost);
    ASSERT_EQ(1u, g_replace.log.size());
    EXPECT_EQ("ASSETS1:  Fixed assets: qdat3101.qxl could not be opened; none were restored", g_replace.log[0]);
    EXPECT_EQ(before_policies, records("QCHFABCD.QXL")) << "nothing is removed when it cannot be restored";
}

// ---- sectors, basis of allocation, support costs ----------------------------------------------------

struct SectorCase {
    // `restored` lists which SOURCE_TYPES come back for this chart. `allocation` says whether both
    // allocation files come back.
    const char *name;
    const char *chart;
    int level;
    bool academy;
    std::vector<int32_t> restored;   // sector types that come back
    bool allocation;                 // basis of allocation and support costs come back
};

// One source sector of each of these types; a second type-6 record and a type-2 record are added
// separately.
constexpr int32_t SOURCE_TYPES[] = {1, 3, 4, 5, 6, 8, 9};

TEST_P(ReplaceAssetsSectorsTest, SectorsAllocationAndSupportCostsFollowTheTargetsChart) {
    // The chart and level decide what comes back. ACAD with the academy flag takes 4, 5, 6, 8 and
    // 9, ICHA without the flag drops 9, level 1 takes no sectors and no allocation, and ELTD takes
    // only type 1.
    const SectorCase cases[] = {
        {"academy trust", "ACAD", 2, true, {4, 5, 6, 8, 9}, true},
        {"charity, not an academy", "ICHA", 2, false, {4, 5, 6, 8}, true},
        {"charity chart of analysis level 1", "ICHA", 1, true, {}, false},
        {"company sector chart", "ELTD", 2, false, {1}, false},
    };
    for (const SectorCase &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        // Bulk, so what the chart does not take goes to g_replace.log and nothing is asked.
        g_replace.bulk = true;
        std::strcpy(g_client.chart_code, c.chart);
        add_chart(c.chart, c.level);
        // The target's practice record carries this case's academy flag.
        ASSERT_EQ(BT_OK, practice::add_business(data.path(), {TARGET, "Target", 8, c.academy}));
        Records source_sectors;
        for (int32_t type : SOURCE_TYPES) source_sectors.push_back(sector(type, SOURCE, 1));
        source_sectors.push_back(sector(6, SOURCE, 2, FE_END));   // ended as other software ends it
        for (const std::string &r : source_sectors) put("QDAT3009.QXL", r);
        put("QDAT3009.QXL", sector(2, SOURCE, 1));   // a type another part of the suite keeps
        // The target's type-2 sector must survive. Its type-1 and type-4 sectors are removed, and
        // OTHER's type-4 sector is untouched.
        const std::string target_kept = sector(2, TARGET, 1);
        for (const std::string &r : {sector(1, TARGET, 3), sector(4, TARGET, 7), target_kept, sector(4, OTHER, 1)})
            put("QDAT3009.QXL", r);
        // One allocation of each end tag. The target's type-3 allocation (allocation_kept) must
        // survive, while its type-2 one is removed.
        const Records source_allocation = {allocation(2, SOURCE, 1), allocation(7, SOURCE, 2, FE_END)};
        const Records source_support = {allocation(1, SOURCE, 3), allocation(2, SOURCE, 4)};
        for (const std::string &r : source_allocation) put("QDAT3014.QXL", r);
        for (const std::string &r : source_support) put("QDAT3013.QXL", r);
        const std::string allocation_kept = allocation(3, TARGET, 5);
        for (const std::string &r : {allocation(2, TARGET, 9), allocation_kept, allocation(2, OTHER, 1)})
            put("QDAT3014.QXL", r);
        put("QDAT3013.QXL", allocation(1, TARGET, 9));
        put("QDAT3013.QXL", allocation(1, OTHER, 9));
        // The three sections are written back to back, in the order the restore steps read them.
        const std::string path = extract(SOURCE, [](int handle) {
            return WriteSectors(handle) | WriteBasisOfAllocation(handle) | WriteSupportCosts(handle);
        });
        const Records sectors_before = records("QDAT3009.QXL"), allocation_before = records("QDAT3014.QXL"),
                      support_before = records("QDAT3013.QXL");

        open_replace(path, TARGET);
        expect_title("QDAT3009.qxl");
        // The three steps return -1, -1 and 0 in every case, whatever the chart takes.
        EXPECT_EQ(-1, Restore_Sectors_zoze035(in));
        expect_title("QDAT3014.qxl");
        EXPECT_EQ(-1, Restore_Basis_Of_Allocation(in));
        expect_title("QDAT3013.qxl");
        EXPECT_EQ(0, Restore_Support_Costs(in));
        expect_title(NEXT_TITLE);
        close_replace();

        Records sectors, allocations, supports;
        // Kept: every record not of the target, and the target's type-2 sector.
        for (const std::string &r : sectors_before)
            if (i32_at(r, SECTOR_BUSINESS_RECNO) != TARGET || i32_at(r, SECTOR_TYPE) == 2) sectors.push_back(r);
        int64_t skipped = 0;
        // A source sector of a type the chart takes comes back moved; the others are counted. With
        // 8 source records, for example, ELTD skips 7, ACAD skips 2 and ICHA without the flag
        // skips 3.
        for (const std::string &r : source_sectors) {
            if (std::count(c.restored.begin(), c.restored.end(), i32_at(r, SECTOR_TYPE)))
                sectors.push_back(moved(r, SECTOR_BUSINESS_RECNO, TARGET));
            else
                ++skipped;
        }
        EXPECT_EQ(sorted(sectors), records("QDAT3009.QXL"));
        // Of the target's allocation records only type 3 stays; the support-cost file loses every
        // target record.
        for (const std::string &r : allocation_before)
            if (i32_at(r, ALLOCATION_BUSINESS_RECNO) != TARGET || i32_at(r, ALLOCATION_RECORD_TYPE) == 3)
                allocations.push_back(r);
        for (const std::string &r : support_before)
            if (i32_at(r, ALLOCATION_BUSINESS_RECNO) != TARGET) supports.push_back(r);
        // Without allocation the target's old records are still removed, but no source record is
        // added.
        if (c.allocation) {
            for (const std::string &r : source_allocation) allocations.push_back(moved(r, ALLOCATION_BUSINESS_RECNO, TARGET));
            for (const std::string &r : source_support) supports.push_back(moved(r, ALLOCATION_BUSINESS_RECNO, TARGET));
        }
        EXPECT_EQ(sorted(allocations), records("QDAT3014.QXL"));
        EXPECT_EQ(sorted(supports), records("QDAT3013.QXL"));

        // What the chart does not take is named in the bulk log, and nothing is asked.
        const int removed = (std::count(c.restored.begin(), c.restored.end(), 1) ? 0 : 1) +
                            (std::count(c.restored.begin(), c.restored.end(), 4) ? 0 : 1);
        // `removed` counts the target's type-1 and type-4 sectors that do not come back: 1 for
        // ACAD, ICHA and ELTD, and 2 for level 1.
        std::vector<std::string> expected;
        const std::string lead = "ASSETS1:  ";
        const std::string not_taken = " records of the extract file were not restored: the client's chart or "
                                      "analysis level does not take them";
        const std::string removed_text = " existing records were removed that the client's chart or analysis level "
                                         "does not take back";
        // A sectors line appears only for a nonzero count. Without allocation each file reports
        // its 2 source records not restored and its 1 removed target record.
        if (skipped > 0) expected.push_back(lead + "Sectors: " + std::to_string(skipped) + not_taken);
        if (removed > 0) expected.push_back(lead + "Sectors: " + std::to_string(removed) + removed_text);
        if (!c.allocation) {
            expected.push_back(lead + "Basis of allocation: 2" + not_taken);
            expected.push_back(lead + "Basis of allocation: 1" + removed_text);
            expected.push_back(lead + "Support costs: 2" + not_taken);
            expected.push_back(lead + "Support costs: 1" + removed_text);
        }
        EXPECT_EQ(expected, g_replace.log);
        EXPECT_EQ(0, g_replace.lost);
        EXPECT_TRUE(ui.messages.empty());
    }
}

struct UnopenableCase {
    // The file made unopenable, the name the log line gives it and the step to run.
    const char *file;
    const char *log;
    std::function<int(ReplaceInput &)> restore;
};

TEST_P(ReplaceAssetsSectorsTest, AFileThatCannotBeOpenedStillConsumesItsSectionAndFails) {
    if (sql()) GTEST_SKIP() << "the file back end only: a folder in the place of the file";
    std::strcpy(g_client.chart_code, "ICHA");
    add_chart("ICHA", 2);
    put("QDAT3009.QXL", sector(4, SOURCE, 1));
    put("QDAT3014.QXL", allocation(2, SOURCE, 1));
    put("QDAT3013.QXL", allocation(1, SOURCE, 1));
    const std::string path = extract(SOURCE, [](int handle) {
        return WriteSectors(handle) | WriteBasisOfAllocation(handle) | WriteSupportCosts(handle);
    });
    const UnopenableCase cases[] = {
        {"QDAT3009.QXL", "Sectors: QDAT3009.QXL", Restore_Sectors_zoze035},
        {"QDAT3014.QXL", "Basis of allocation: QDAT3014.qxl", Restore_Basis_Of_Allocation},
        {"QDAT3013.QXL", "Support costs: QDAT3013.qxl", Restore_Support_Costs},
    };
    // The section titles in the order the extract holds them.
    const char *titles[] = {"QDAT3009.qxl", "QDAT3014.qxl", "QDAT3013.qxl"};
    for (size_t i = 0; i < 3; ++i) {
        const UnopenableCase &c = cases[i];
        SCOPED_TRACE(c.file);
        // Each case counts lost and log lines from zero.
        ResetReplaceState();
        // The real file is moved aside and a folder put under its name, so only this case's file
        // fails to open.
        std::filesystem::path moved_away = data.file(std::string(c.file) + ".kept");
        std::filesystem::rename(data.file(c.file), moved_away);
        std::filesystem::create_directory(data.file(c.file));
        open_replace(path, TARGET);
        // The sections before the one under test are read into a sink that keeps nothing, so the
        // step starts at its own title.
        for (size_t j = 0; j <= i; ++j) {
            expect_title(titles[j]);
            if (j < i) {
                SectionSink nothing;
                // STEP_SECTORS + j is taken as the step of the j-th section.
                ASSERT_TRUE(ReadSection(in, STEP_SECTORS + int(j), false, nothing));
            }
        }
        // The step must not return a positive value. Its section is still read to the end, as the
        // next title check shows.
        EXPECT_LE(c.restore(in), 0);
        expect_title(i == 2 ? NEXT_TITLE : titles[i + 1]);
        close_replace();
        EXPECT_EQ(1, g_replace.lost);
        EXPECT_EQ(std::vector<std::string>{"ASSETS1:  " + std::string(c.log) + " could not be opened; none were restored"},
                  g_replace.log);
        // The folder is removed and the file put back, so the next case reads the earlier sections
        // from the real files.
        std::filesystem::remove(data.file(c.file));
        std::filesystem::rename(moved_away, data.file(c.file));
    }
}

// Each fixture runs on the file and the SQL back end; tests that put a folder in place of a file
// skip on SQL.
INSTANTIATE_TEST_SUITE_P(Backends, ReplaceAssetsSectorsTest, ::testing::Values(qx::rm::Backend::File, qx::rm::Backend::Sql),
                         backend_name);
INSTANTIATE_TEST_SUITE_P(Backends, ReplaceFixedAssetsTest, ::testing::Values(qx::rm::Backend::File, qx::rm::Backend::Sql),
                         backend_name);

}  // namespace
