// The restore of the client's business tax data from the practice-data section: the section the
// extract writer gives for one business is restored onto another whose business and account
// period record numbers differ, on both back ends. The target gets the source's tax data, tax
// notes, business-tax and tax-share records under its own periods of the same end dates (a
// missing one added), its own old records of those kinds are gone and other businesses keep
// theirs; a declined replace only reads the section past; the questions are asked as the user
// sees them; a file that cannot be opened still has its section read to the end.
#include "account_periods.h"
#include "catalogue.h"
#include "client_data.h"
#include "crt.h"
#include "datafiles_fixture.h"
#include "extract_sections.h"
#include "extract_test_records.h"
#include "extractfile.h"
#include "layout_practice.h"
#include "practice.h"
#include "replace.h"
#include "replace_steps.h"
#include "tax_data.h"
#include "tax_notes.h"
#include "ui_services.h"

#include "replace_section_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace extract_test;
using Kind = qx::ui::RecordingInterface::Kind;
using Answer = qx::ui::Answer;
using Records = std::vector<std::string>;

constexpr int32_t SOURCE = TEST_BUSINESS;
constexpr int32_t TARGET = 77;
constexpr int32_t OTHER = 43;
constexpr int32_t END1 = 44926, END2 = 45291, END3 = 45657;
// The source's periods end on END1, END2 and END3. The target's end on END1 and END2, so a replace
// must add one for END3.
constexpr int32_t SOURCE_P1 = 7001, SOURCE_P2 = 7002, SOURCE_P3 = 7003;
constexpr int32_t TARGET_P1 = 8011, TARGET_P2 = 8012;   // the target has no period ending END3
constexpr int32_t OTHER_P1 = 9001;
constexpr const char *NEXT_TITLE = "next-section";
// The other end tag a note may carry. replaced() changes only period and business fields, so the
// expected target note keeps this end.
constexpr const char *FE_END = "\xFE\xFF\xFF\xFF";
constexpr const char *ADDED_TITLE = "Account Periods";
constexpr const char *ADDED_TEXT =
    "Account period end dates not found will be added to file.\n"
    "When replace process completes, check period end dates are correct.";

// Period, a 16-bit field, trade and the items, closed by the short end.
std::string tax_data(int32_t period, int16_t field, int32_t trade, const std::string &items) {
    return le(period, 4) + le(field, 2) + le(trade, 4) + items + SHORT_END;
}
// Keyed by type, sub-field, period and number. Without an explicit end, type 3 notes get the short
// end and all others the long end.
std::string tax_note(int16_t type, int16_t subfield, int32_t period, int16_t number, const std::string &items,
                     const std::string &end = "") {
    return le(type, 2) + le(subfield, 2) + le(period, 4) + le(number, 2) + items +
           (!end.empty() ? end : type == 3 ? SHORT_END : LONG_END);
}
// Business, type, period and sequence. The business-tax record uses period 0 and sequence 0; tax
// shares have one record per period and sequence.
std::string client_data(int32_t business, int32_t type, int32_t period, int32_t sequence, const std::string &items) {
    return le(business, 4) + le(type, 4) + le(period, 4) + le(sequence, 4) + items + LONG_END;
}
// The record with a 32-bit field at `offset` set to `value`.
std::string with32(std::string record, int offset, int32_t value) {
    // Works on the copy taken by value; offset must leave four bytes in the record.
    return record.replace(size_t(offset), 4, le(value, 4));
}

// Every record of a file, sorted.
Records all_of(DataFile &file, int (*open)(), int (*close)(int)) {
    Records found;
    if (open() != BT_OK) return {"<cannot open " + std::string(file.name_template) + ">"};
    for (int op = BT_GET_FIRST; ReadDataFile(file, op, nullptr, 0) == BT_OK; op = BT_GET_NEXT)
        found.emplace_back(reinterpret_cast<const char *>(file.record), file.block.data_length);
    close(0);
    std::sort(found.begin(), found.end());
    return found;
}
Records sorted(Records records) {
    std::sort(records.begin(), records.end());
    return records;
}

// ---- the practice data of three businesses ---------------------------------------------------------------

struct Practice {
    // The source's records, as extracted.
    Records source_tax, source_notes, source_client;
    // What the target and the other business hold before the replace.
    Records target_tax, target_notes, target_client, target_kept_notes, target_kept_client;
    Records other_tax, other_notes, other_client;
};

class ReplaceBusinessTaxTest : public DataFilesTest {
protected:
    void SetUp() override {
        DataFilesTest::SetUp();
        // BTAX1 leads every line of the bulk log.
        std::strcpy(g_client.client_id, "BTAX1");
        ResetReplaceState();
        ASSERT_EQ(BT_OK, CreateAccountPeriods());
        // The source has a period for each of the three end dates, the target for END1 and END2,
        // and OTHER for END1.
        for (const auto &[id, business, end] : {std::tuple{SOURCE_P1, SOURCE, END1}, {SOURCE_P2, SOURCE, END2},
                                                {SOURCE_P3, SOURCE, END3}, {TARGET_P1, TARGET, END1},
                                                {TARGET_P2, TARGET, END2}, {OTHER_P1, OTHER, END1}})
            add_period(id, business, end);
        build_practice();
        ui.messages.clear();   // the creates tell first that the files were not there
        ui.entries.clear();
    }
    void TearDown() override {
        if (in.handle >= 0) CloseExtractFile(0, in.handle);
        // Closed in case a test or step left them open.
        CloseTaxData(0);
        CloseTaxNotes(0);
        CloseClientData(0);
        ResetReplaceState();
        DataFilesTest::TearDown();
    }

    static void add_period(int32_t id, int32_t business, int32_t end_date) {
        ASSERT_EQ(BT_OK, OpenAccountPeriods());
        AccountPeriod period;
        period.id = id;
        period.business_recno = business;
        period.end_date = end_date;
        EXPECT_EQ(BT_OK, WriteAccountPeriod(BT_INSERT, period));
        CloseAccountPeriods(0);
    }

    void insert_all(const char *file, const Records &records) {
        for (const std::string &record : records) ASSERT_EQ(BT_OK, practice::insert(data.path(), file, record));
    }

    void build_practice() {
        Practice &p = practice_;
        // Source tax data in all three periods, including an END3 record with no items.
        p.source_tax = {tax_data(SOURCE_P1, 1, 0, short_item(1, "A") + short_item(2, pattern(200, 1))),
                        tax_data(SOURCE_P1, 2, 5, short_item(3, "trade five")),
                        tax_data(SOURCE_P2, 1, 0, short_item(1, pattern(255, 2))), tax_data(SOURCE_P3, 3, 0, "")};
        // Source notes of types 2 and 3 in sub-field 1, one ended by FE_END and one with a
        // 1000-byte item.
        p.source_notes = {tax_note(2, 1, SOURCE_P1, 1, long_item(10, pattern(300, 3)) + long_item(11, "x")),
                          tax_note(2, 1, SOURCE_P1, 2, long_item(12, "ended by the other tag"), FE_END),
                          tax_note(3, 1, SOURCE_P1, 1, short_item(5, pattern(200, 4))),
                          tax_note(3, 1, SOURCE_P2, 7, short_item(6, "s")),
                          tax_note(2, 1, SOURCE_P3, 3, long_item(10, pattern(1000, 5)))};
        p.source_client = {client_data(SOURCE, CLIENT_DATA_BUSINESS_TAX, 0, 0, long_item(1, pattern(300, 6))),
                           client_data(SOURCE, CLIENT_DATA_TAX_SHARES, SOURCE_P1, 1, long_item(1, "share 1")),
                           client_data(SOURCE, CLIENT_DATA_TAX_SHARES, SOURCE_P1, 2, long_item(1, "share 2")),
                           client_data(SOURCE, CLIENT_DATA_TAX_SHARES, SOURCE_P3, 1, long_item(1, "share 3"))};
        // The target's old tax data and notes in its two periods; a replace removes them all.
        p.target_tax = {tax_data(TARGET_P1, 1, 0, short_item(1, "old")), tax_data(TARGET_P2, 9, 3, short_item(1, "old"))};
        p.target_notes = {tax_note(2, 1, TARGET_P1, 1, long_item(1, "old")),
                          tax_note(3, 1, TARGET_P2, 4, short_item(1, "old"))};
        // Notes of other types and sub-fields are no business tax notes of the section: kept.
        p.target_kept_notes = {tax_note(4, 1, TARGET_P1, 1, long_item(1, "kept")),
                               tax_note(2, 0, TARGET_P1, 1, long_item(1, "kept"))};
        // The target's business-tax and tax-share records, removed by a replace. Its dates and
        // asset-defaults records in target_kept_client stay.
        p.target_client = {client_data(TARGET, CLIENT_DATA_BUSINESS_TAX, 0, 0, long_item(1, "old")),
                           client_data(TARGET, CLIENT_DATA_TAX_SHARES, TARGET_P2, 1, long_item(1, "old"))};
        p.target_kept_client = {client_data(TARGET, CLIENT_DATA_DATES, 0, 0, long_item(405, le(45000, 4))),
                                client_data(TARGET, CLIENT_DATA_ASSET_DEFAULTS, 0, 0, long_item(1, "kept"))};
        p.other_tax = {tax_data(OTHER_P1, 1, 0, short_item(1, "other"))};
        p.other_notes = {tax_note(2, 1, OTHER_P1, 1, long_item(1, "other")), tax_note(3, 1, OTHER_P1, 1, short_item(1, "o"))};
        p.other_client = {client_data(OTHER, CLIENT_DATA_BUSINESS_TAX, 0, 0, long_item(1, "other")),
                          client_data(OTHER, CLIENT_DATA_TAX_SHARES, OTHER_P1, 1, long_item(1, "other"))};
        // Source, target and other records share one file per kind, which is why every expected
        // set includes the source's records unchanged.
        for (const Records *r : {&p.source_tax, &p.target_tax, &p.other_tax}) insert_all("qdat1204.qxl", *r);
        for (const Records *r : {&p.source_notes, &p.target_notes, &p.target_kept_notes, &p.other_notes})
            insert_all("qdat1205.qxl", *r);
        for (const Records *r : {&p.source_client, &p.target_client, &p.target_kept_client, &p.other_client})
            insert_all("QDAT1203.qxl", *r);
    }

    // The practice-data section of the source, extracted by the extract writer, then a section
    // titled NEXT_TITLE; its path.
    std::string extract_source() {
        // The writer takes the business from g_client, so it is set to SOURCE for the write and
        // restored afterwards.
        const int32_t current = g_client.business_recno;
        g_client.business_recno = SOURCE;
        const std::string path = WriteSectionFile(
            out.path(), "REPLACE", ++files, [](int handle) { EXPECT_EQ(0, WritePeriodPracticeData(handle, 0)); },
            NEXT_TITLE);
        g_client.business_recno = current;
        CloseClientData(0);   // the extract leaves it open for the end of its session
        return path;
    }

    void open_replace(const std::string &path) {
        g_client.business_recno = TARGET;
        OpenForReplace(in, path);
    }
    void expect_title(const std::string &name) {
        ExpectSectionTitle(in, name);
    }
    // Restores the section of `path` onto the target with this answer; the step's result.
    int restore(const std::string &path, int32_t answer, bool bulk) {
        open_replace(path);
        expect_title("qdat1204.qxl");
        // Held in g_replace.business_tax_answer and passed by address, so the value the step
        // leaves there stays readable.
        g_replace.business_tax_answer = answer;
        g_replace.bulk = bulk;
        // Cleared so the checks see only what the step itself shows.
        ui.messages.clear();
        ui.entries.clear();
        // As in the replace's section walk: a file it finds missing is made without a message.
        g_files_deleted_on_purpose = true;
        const int result = Replace_Business_Tax(&g_replace.business_tax_answer, in, bulk);
        g_files_deleted_on_purpose = false;
        // Whether the data is replaced or declined, the step must leave the extract at NEXT_TITLE.
        expect_title(NEXT_TITLE);
        CloseExtractFile(0, in.handle);
        in.handle = -1;
        return result;
    }

    static Records tax_file() { return all_of(g_tax_data_file, OpenTaxData, CloseTaxData); }
    static Records notes_file() { return all_of(g_tax_notes_file, OpenTaxNotes, CloseTaxNotes); }
    static Records client_file() { return all_of(g_client_data_file, OpenClientData, CloseClientData); }

    // The target's period ending END3, 0 when it has none.
    static int32_t target_period3() {
        EXPECT_EQ(BT_OK, OpenAccountPeriods());
        const int32_t id = FindPeriodByEndDate(TARGET, END3) == BT_OK ? g_period.id : 0;
        CloseAccountPeriods(0);
        return id;
    }

    // The source's records as the target must hold them once replaced: its periods by end date.
    Records replaced(const Records &records, int offset, int business_offset = -1) const {
        // Read at call time: the period is 0 until the restore has added the target's END3 period,
        // so call this after the restore.
        const int32_t p3 = target_period3();
        Records out;
        for (std::string r : records) {
            if (offset >= 0) {
                const int32_t period = get_i32(reinterpret_cast<const unsigned char *>(r.data()) + offset);
                // Source period ids map by end date: SOURCE_P1 to TARGET_P1, SOURCE_P2 to
                // TARGET_P2, and any other (SOURCE_P3) to the added END3 period.
                const int32_t target = period == SOURCE_P1 ? TARGET_P1 : period == SOURCE_P2 ? TARGET_P2 : p3;
                r = with32(r, offset, target);
            }
            // Rewrites the business field of client data. An offset of -1 leaves the period as it
            // is, as for the business-tax record with period 0.
            if (business_offset >= 0) r = with32(r, business_offset, TARGET);
            out.push_back(r);
        }
        return out;
    }

    std::vector<std::string> status_lines() const {
        std::vector<std::string> lines;
        for (const auto &e : ui.of_kind(Kind::Status)) lines.push_back(e.text);
        return lines;
    }
    bool shown(const std::string &line) const {
        const auto lines = status_lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    static Records join(std::initializer_list<Records> parts) {
        Records all;
        for (const Records &p : parts) all.insert(all.end(), p.begin(), p.end());
        return sorted(all);
    }

    Practice practice_;
    TempFolder out;
    int files = 0;
    ReplaceInput in;
};

std::string date_text(int32_t date) { return Date_to_Char_genr010(date, nullptr, "/"); }

// ---- replaced or read past -----------------------------------------------------------------------------------

struct AnswerCase {
    const char *name;
    int32_t answer;
    bool bulk;
    bool replaced;
};

TEST_P(ReplaceBusinessTaxTest, TheAnswerDecidesBetweenReplacingAndReadingPast) {
    // -1 replaces without asking, and 0 in bulk replaces too. 1 declines and only reads the
    // section past, in bulk or not.
    const AnswerCase cases[] = {
        {"accepted", -1, false, true},
        {"not asked, bulk with the option ticked", 0, true, true},
        {"declined", 1, false, false},
        {"declined in bulk (option unticked)", 1, true, false},
    };
    const std::string path = extract_source();
    const Practice &p = practice_;
    const Records tax_before = tax_file(), notes_before = notes_file(), client_before = client_file();
    for (const AnswerCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the practice as it was built.
        for (const auto &[file, records] : {std::pair{"QDAT1204.QXL", &tax_before}, {"QDAT1205.QXL", &notes_before},
                                            {"QDAT1203.QXL", &client_before}}) {
            // The data file matching the file name, so the file can be emptied and the snapshot
            // put back.
            DataFile &df = std::string(file) == "QDAT1204.QXL" ? g_tax_data_file
                           : std::string(file) == "QDAT1205.QXL" ? g_tax_notes_file
                                                                  : g_client_data_file;
            // Opened directly, then the first record is deleted until none is found, which leaves
            // the file empty for the snapshot.
            ASSERT_EQ(BT_OK, OpenDataFile(df));
            while (ReadDataFile(df, BT_GET_FIRST, nullptr, 0) == BT_OK) ASSERT_EQ(BT_OK, WriteDataFile(df, BT_DELETE, nullptr, 0));
            CloseDataFile(df, 0);
            insert_all(file, *records);
        }
        // A replacing case adds the target's END3 period, so it is deleted here and each case
        // finds it missing.
        if (const int32_t p3 = target_period3(); p3 != 0) {
            ASSERT_EQ(BT_OK, OpenAccountPeriods());
            ASSERT_EQ(BT_OK, FindPeriodByEndDate(TARGET, END3));
            ASSERT_EQ(BT_OK, WriteAccountPeriod(BT_DELETE, g_period));
            CloseAccountPeriods(0);
        }
        // Each case counts lost and log lines from zero.
        ResetReplaceState();

        EXPECT_EQ(0, restore(path, c.answer, c.bulk));
        EXPECT_EQ(0, g_replace.lost);
        EXPECT_EQ(std::vector<std::string>{}, g_replace.log);
        // Declined: every file equals its snapshot, no period is added, no box is shown and every
        // status line starts with "Skip".
        if (!c.replaced) {
            EXPECT_EQ(tax_before, tax_file());
            EXPECT_EQ(notes_before, notes_file());
            EXPECT_EQ(client_before, client_file());
            EXPECT_EQ(0, target_period3()) << "no period is added for data that is kept";
            EXPECT_TRUE(ui.messages.empty());
            // find gives 0 only when the line starts with "Skip".
            for (const std::string &line : status_lines()) EXPECT_EQ(0u, line.find("Skip")) << line;
            EXPECT_TRUE(shown("Skip tax notes 21"));
            EXPECT_TRUE(shown("Skip tax shares 2"));
            continue;
        }
        // ASSERT, since replaced() needs the added period to build the expectations.
        ASSERT_NE(0, target_period3()) << "the missing period is added";
        // The source and other records stay, the target's old tax data is gone and the source's
        // comes back under the target's periods.
        EXPECT_EQ(join({p.source_tax, p.other_tax, replaced(p.source_tax, TAX_DATA_PERIOD)}), tax_file());
        EXPECT_EQ(join({p.source_notes, p.other_notes, p.target_kept_notes, replaced(p.source_notes, TAX_NOTE_PERIOD)}),
                  notes_file());
        // The business-tax record changes only its business; the share records change both period
        // and business.
        const Records business_tax{p.source_client[0]};
        const Records shares(p.source_client.begin() + 1, p.source_client.end());
        EXPECT_EQ(join({p.source_client, p.other_client, p.target_kept_client,
                        replaced(business_tax, -1, CLIENT_DATA_RECNO),
                        replaced(shares, CLIENT_DATA_PERIOD, CLIENT_DATA_RECNO)}),
                  client_file());
        // The account-period message once, and only when a person is there to read it.
        std::vector<std::pair<std::string, std::string>> messages;
        for (const auto &m : ui.messages) messages.emplace_back(m.title, m.text);
        decltype(messages) expected;
        // The account-period notice is shown once, and only outside bulk.
        if (!c.bulk) expected.emplace_back(ADDED_TITLE, ADDED_TEXT);
        EXPECT_EQ(expected, messages);
        EXPECT_TRUE(shown("Deleting data " + date_text(END1)));
        EXPECT_TRUE(shown("Deleting notes " + date_text(END1) + "1"));
        // The added END3 data is reported with the end date of the added period.
        EXPECT_TRUE(shown("Add tax data " + date_text(END3)));
        EXPECT_TRUE(shown("Add tax notes 2" + date_text(END1) + " 2"));
        EXPECT_TRUE(shown("Add tax notes 3" + date_text(END2) + " 7"));
        EXPECT_TRUE(shown("Add tax shares " + date_text(END3) + " 1"));
    }
}

// ---- the questions -----------------------------------------------------------------------------------------------

struct QuestionCase {
    const char *name;
    // The answers fed to the questions in order.
    std::vector<Answer> answers;
    // Each question: its text and its default answer.
    std::vector<std::pair<std::string, char>> asked;
    // The answer the step leaves, its result and the yes_to_all it leaves.
    int32_t answer;
    int result;
    int yes_to_all;
};

TEST_P(ReplaceBusinessTaxTest, TheQuestionsAreAskedAsTheUserSeesThem) {
    const std::string first = "Replace 'Business Tax' data with extract file data?";
    const std::string second = "Existing 'Business Tax' data will be deleted first. O.K.?";
    const std::string go_on = "Continue with replace action?";
    // A No to the delete question asks the first question again with default N. A No to the first
    // question asks whether to go on: Yes gives result 0, No gives result 1, and both leave answer
    // 1. Yes to all sets yes_to_all even when given to the second question.
    const QuestionCase cases[] = {
        {"yes", {Answer::Yes, Answer::Yes}, {{first, 'Y'}, {second, 'Y'}}, -1, 0, 0},
        {"yes, not O.K., then yes",
         {Answer::Yes, Answer::No, Answer::Yes, Answer::Yes},
         {{first, 'Y'}, {second, 'Y'}, {first, 'N'}, {second, 'Y'}},
         -1, 0, 0},
        {"yes, not O.K., then no and continue",
         {Answer::Yes, Answer::No, Answer::No, Answer::Yes},
         {{first, 'Y'}, {second, 'Y'}, {first, 'N'}, {go_on, 0}},
         1, 0, 0},
        {"no, continue", {Answer::No, Answer::Yes}, {{first, 'Y'}, {go_on, 0}}, 1, 0, 0},
        {"no, stop", {Answer::No, Answer::No}, {{first, 'Y'}, {go_on, 0}}, 1, 1, 0},
        {"yes to all", {Answer::YesToAll}, {{first, 'Y'}}, -1, 0, 1},
        {"yes, then yes to all", {Answer::Yes, Answer::YesToAll}, {{first, 'Y'}, {second, 'Y'}}, -1, 0, 1},
    };
    for (const QuestionCase &c : cases) {
        SCOPED_TRACE(c.name);
        ResetReplaceState();
        ui.entries.clear();
        ui.messages.clear();
        // The answers are queued in order before the step asks.
        for (Answer a : c.answers) ui.answer(a);
        int32_t answer = 0;
        EXPECT_EQ(c.result, Confirm_Business_Tax_Replace(&answer));
        EXPECT_EQ(c.answer, answer);
        EXPECT_EQ(c.yes_to_all, g_replace.yes_to_all);
        // Every queued answer must be used, so a question the step did not ask shows up as a
        // leftover.
        EXPECT_TRUE(ui.answers.empty()) << "every answer was taken";
        std::vector<std::pair<std::string, char>> asked;
        for (const auto &e : ui.entries) {
            // Every entry must be a QuestionWithAll titled "Replace Post File".
            EXPECT_EQ(Kind::QuestionWithAll, e.kind);
            EXPECT_EQ("Replace Post File", e.title);
            asked.emplace_back(e.text, e.default_answer);
        }
        EXPECT_EQ(c.asked, asked);
        ui.answers.clear();
    }
}

// ---- a file that cannot be opened ---------------------------------------------------------------------------------

TEST_P(ReplaceBusinessTaxTest, AFileThatCannotBeOpenedStillHasItsSectionRead) {
    if (sql()) GTEST_SKIP() << "the file back end only: a folder in the place of the file";
    const std::string path = extract_source();
    const Practice &p = practice_;
    // The tax-data file is deleted and a folder put under its name, so only its open fails.
    ASSERT_EQ(1, Delete_File_file010(data.path().c_str(), "QDAT1204.QXL"));
    std::filesystem::create_directory(data.file("QDAT1204.QXL"));

    // Answer -1 in bulk: nothing is asked.
    EXPECT_EQ(0, restore(path, -1, true));
    // Each of the four source tax records counts as lost.
    EXPECT_EQ(int64_t(p.source_tax.size()), g_replace.lost);
    ASSERT_EQ(1u, g_replace.log.size());
    // The log line starts with the client id and the file name and carries the record manager
    // status, whose value is not checked.
    EXPECT_EQ(0u, g_replace.log[0].find("BTAX1:  qdat1204.qxl could not be opened (record manager status "))
        << g_replace.log[0];
    // The count matches the four records of source_tax.
    EXPECT_NE(std::string::npos, g_replace.log[0].find("); tax data not restored (4 records)")) << g_replace.log[0];
    // The other kinds are restored all the same.
    EXPECT_EQ(join({p.source_notes, p.other_notes, p.target_kept_notes, replaced(p.source_notes, TAX_NOTE_PERIOD)}),
              notes_file());
}

// Runs every test of the fixture on both back ends; the unopenable-file test skips on SQL.
INSTANTIATE_TEST_SUITE_P(Backends, ReplaceBusinessTaxTest, both_backends(), backend_name);

}  // namespace
