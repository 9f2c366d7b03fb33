// The restore of a client's specific descriptions and aliases: the section the extract writer
// gives for one business is restored onto another on the same chart, on both back ends. The
// target's own records of every kind go first and the extract's come under the target's business
// record number; other businesses' records stay. The group descriptions deleted follow the chart's
// group structure setting, the BT groups the replace's business-tax decision; a file that cannot
// be opened and records that cannot be written fail the replace, with the section still read to
// its end.
#include "catalogue.h"
#include "client_files.h"
#include "crt.h"
#include "datafiles_fixture.h"
#include "extract.h"
#include "extract_fixture.h"
#include "extract_sections.h"
#include "extract_test_records.h"
#include "extractfile.h"
#include "host_state.h"
#include "practice.h"
#include "record_file.h"
#include "replace.h"
#include "replace_steps.h"
#include "specific_descriptions.h"
#include "ui_services.h"

#include "replace_section_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace extract_test;
using Kind = qx::ui::RecordingInterface::Kind;
using Answer = qx::ui::Answer;
using Records = std::vector<std::string>;

constexpr int32_t SOURCE = TEST_BUSINESS;
constexpr int32_t TARGET = 77;
constexpr int32_t OTHER = 43;
constexpr int32_t ACADEMY = 70;
constexpr int16_t BY_OPTIONS = 9999;
constexpr const char *NEXT_TITLE = "next-section";
constexpr const char *TITLE = "Replace Post File";
constexpr const char *FIRST_QUESTION = "Replace specific descriptions/aliases with extract file data?";
constexpr const char *SECOND_QUESTION = "Existing descriptions/aliases will be deleted first. O.K.?";
constexpr const char *CONTINUE_QUESTION = "Continue with replace action?";
const std::string FE_END = le(int64_t(0xFFFFFFFEu), 4);

// ---- records ----------------------------------------------------------------------------------------

// A descriptions record: type, business, 8-byte key value (two 32-bit numbers), items, end tag.
std::string description(uint32_t type, int32_t business, int32_t first, int32_t second = 0,
                        const std::string &items = "", const std::string &end = LONG_END) {
    return le(type, 4) + le(business, 4) + le(first, 4) + le(second, 4) + items + end;
}

std::string account(int32_t business, int32_t main, int32_t sub, const std::string &text) {
    return description(1, business, main, sub, long_item(7, text) + long_item(1, le(business, 4)));
}

std::string group(uint32_t type, int32_t business, int32_t number, const std::string &text = "group") {
    return description(type, business, number, 0,
                       long_item(100, le(business, 4) + text) + long_item(101, le(number, 4)));
}

std::string alias(int32_t business, const std::string &code, const std::string &text) {
    std::string key = code;
    key.resize(8, '\0');
    return le(3, 4) + le(business, 4) + key + long_item(201, code) + long_item(202, text) +
           long_item(200, le(business, 4)) + LONG_END;
}

std::string rounding(uint32_t type, int32_t business) {
    return description(type, business, 0, 0, long_item(799, le(business, 4) + le(type, 4)));
}

// A BT group keeps no business record number in its items: `in_item` is not rewritten.
std::string bt_group(uint32_t type, int32_t business, int32_t number, int32_t in_item = 0) {
    return description(type, business, number, 0, long_item(1, le(in_item ? in_item : business, 4)));
}

std::string chart_control(int16_t description_set, uint32_t options) {
    std::string r(CHART_RECORD_SIZE, '\0');
    auto *p = reinterpret_cast<unsigned char *>(r.data());
    put_i16(p + CHART_VERSION, 2);
    put_i32(p + CHART_OPTIONS, int32_t(options));
    put_i16(p + CHART_DESCRIPTION_SET, description_set);
    return r;
}

// The records of every kind a business may have, written with its own number: each kind, long
// items, an item whose length has the high bit of its low byte set, records without the item that
// holds the business, and one whose items end with 0xFFFFFFFE followed by bytes of no record.
struct Kinds {
    Records accounts, groups, aliases, roundings, bt_groups;
    Records all() const {
        Records r;
        for (const Records *kind : {&accounts, &groups, &aliases, &roundings, &bt_groups})
            r.insert(r.end(), kind->begin(), kind->end());
        return r;
    }
};

Kinds source_kinds(int32_t business, bool fe_with_tail) {
    Kinds k;
    k.accounts = {account(business, 0, 0, "zero"), account(business, 100, 0, pattern(200, 1)),
                  account(business, 100, 2, "sub"), description(1, business, 205, 0, long_item(7, "no business item"))};
    // Ended by the other end tag: written (by other software) with bytes after it.
    k.accounts.push_back(description(1, business, 300, 1, long_item(1, le(business, 4)) + long_item(7, "FE"),
                                     FE_END + (fe_with_tail ? std::string("not of the record") : "")));
    k.groups = {group(2, business, 10, pattern(600, 2)), group(2, business, 20)};
    k.aliases = {alias(business, "AB", "ALIAS AB"), alias(business, "XYZ", "X")};
    k.roundings = {rounding(8, business), rounding(35, business), rounding(18, business), rounding(45, business)};
    k.bt_groups = {bt_group(4, business, 1), bt_group(4, business, 2), bt_group(46, business, 5)};
    return k;
}

// The target's own records: some with the keys of the source's, some with others.
Kinds target_kinds(int32_t business) {
    Kinds k;
    k.accounts = {account(business, 100, 0, "old"), account(business, 555, 1, "old only")};
    k.groups = {group(2, business, 10, "old"), group(2, business, 99, "old only")};
    k.aliases = {alias(business, "AB", "OLD"), alias(business, "Q", "OLD")};
    k.roundings = {rounding(8, business), rounding(9, business)};
    k.bt_groups = {bt_group(4, business, 1), bt_group(46, business, 9)};
    return k;
}

// ---- the fixture ---------------------------------------------------------------------------------------

class ReplaceDescriptionsTest : public DataFilesTest {
protected:
    void SetUp() override {
        DataFilesTest::SetUp();
        env.durable = false;
        reconfigure();
        std::strcpy(g_client.client_id, "DESCS1");
        ResetReplaceState();
        qx::host::Options options;
        options.data_folder = data.path();
        qx::host::set_options(options);
        ASSERT_EQ(BT_OK, practice::add_business(data.path(), {SOURCE, "Company", 1}));
        ASSERT_EQ(BT_OK, practice::add_business(data.path(), {ACADEMY, "Academy", 8, true}));
        set_chart("ABCD", 1, 0);
    }
    void TearDown() override {
        if (in.handle >= 0) CloseExtractFile(0, in.handle);
        CloseDescriptions(0);
        CloseChartFile();
        CloseDataFile(g_chart_file, 0);
        ResetReplaceState();
        qx::host::reset();
        DataFilesTest::TearDown();
    }

    void set_chart(const std::string &code, int16_t description_set, uint32_t options) {
        std::strcpy(g_client.chart_code, code.c_str());
        ASSERT_EQ(BT_OK, practice::insert(data.path(), "QCHA" + code + ".QXL", chart_control(description_set, options)));
    }
    void insert(const std::string &record) {
        ASSERT_EQ(BT_OK, practice::insert(data.path(), std::string("QCHS") + g_client.chart_code + ".QXL", record));
    }
    void insert(const Records &records) {
        for (const std::string &r : records) insert(r);
    }

    // Every record of the chart's descriptions file of one business, in key order.
    Records records_of(int32_t business) {
        Records found;
        RecordFile file;
        EXPECT_EQ(BT_OK, file.open(data.path() + "/QCHS" + g_client.chart_code + ".QXL", BT_MODULE_OWNER));
        for (int status = file.get(BT_GET_FIRST, 0); status == BT_OK; status = file.get(BT_GET_NEXT, 0))
            if (get_i32(reinterpret_cast<const unsigned char *>(file.record.data()) + 4) == business)
                found.push_back(file.record);
        return found;
    }
    static Records sorted(Records records) {
        std::sort(records.begin(), records.end(), [](const std::string &a, const std::string &b) {
            return a.substr(0, 16) < b.substr(0, 16);
        });
        return records;
    }
    Records sorted_records_of(int32_t business) { return sorted(records_of(business)); }

    // A new extract file with what `body` writes, then a section titled NEXT_TITLE; its path.
    std::string write_file(const std::function<void(int)> &body) {
        return WriteSectionFile(out.path(), "REPLACE", ++files, body, NEXT_TITLE);
    }
    // The descriptions section the extract writer gives for a business (BT groups included).
    std::string extract(int32_t business) {
        const int32_t current = g_client.business_recno;
        g_client.business_recno = business;
        const std::string path = write_file([&](int handle) { EXPECT_EQ(0, WriteSpecificDescriptions(1, handle)); });
        g_client.business_recno = current;
        return path;
    }
    // Opens an extract file as the replace reads it, past its header and the section's title;
    // the replace is onto `business`.
    void open_replace(const std::string &path, int32_t business) {
        if (in.handle >= 0) CloseExtractFile(0, in.handle);
        g_client.business_recno = business;
        OpenForReplace(in, path);
        ExpectSectionTitle(in, "qchsxxxx.qxl");
    }
    // The replace of the file onto `business`; afterwards the driver's next title must follow.
    int replace(const std::string &path, int32_t business, int restore_options) {
        open_replace(path, business);
        ui.entries.clear();
        ui.messages.clear();
        const int result = Replace_Descriptions_Aliases(restore_options, in);
        if (result == 0) {
            const char *title = ReadSectionTitle(in.handle);
            EXPECT_NE(nullptr, title);
            if (title) {
                EXPECT_EQ(NEXT_TITLE, TitleFileName(title)) << "the section was read to its end";
            }
        }
        return result;
    }

    std::vector<std::string> status_lines() const {
        std::vector<std::string> lines;
        for (const auto &e : ui.of_kind(Kind::Status)) lines.push_back(e.text);
        return lines;
    }
    std::vector<std::string> questions() const {
        std::vector<std::string> asked;
        for (const auto &e : ui.entries)
            if (e.kind == Kind::Question || e.kind == Kind::QuestionWithAll)
                asked.push_back(e.title + " | " + e.text + " | " + (e.default_answer ? std::string(1, e.default_answer) : ""));
        return asked;
    }

    TempFolder out;
    int files = 0;
    ReplaceInput in;
};

// The source's records as the target must hold them: the target's number at offset 4 and in the
// item that holds the business (none for BT groups); a record ended by 0xFFFFFFFE ends there.
Kinds as_target() {
    Kinds k = source_kinds(TARGET, false);
    k.bt_groups = {bt_group(4, TARGET, 1, SOURCE), bt_group(4, TARGET, 2, SOURCE), bt_group(46, TARGET, 5, SOURCE)};
    return k;
}

// ---- the whole section ---------------------------------------------------------------------------------

TEST_P(ReplaceDescriptionsTest, TheTargetGetsTheSourcesRecordsAndLosesItsOwn) {
    const Kinds source = source_kinds(SOURCE, true);
    insert(source.all());
    insert(target_kinds(TARGET).all());
    const Kinds other = target_kinds(OTHER);
    insert(other.all());
    const Records source_before = sorted_records_of(SOURCE), other_before = sorted_records_of(OTHER);
    const std::string path = extract(SOURCE);

    ui.answer(Answer::Yes);
    ui.answer(Answer::Yes);
    EXPECT_EQ(0, replace(path, TARGET, 1));

    EXPECT_EQ(sorted(as_target().all()), sorted_records_of(TARGET));
    EXPECT_EQ(source_before, sorted_records_of(SOURCE));
    EXPECT_EQ(other_before, sorted_records_of(OTHER));
    EXPECT_EQ(0, g_replace.lost);
    EXPECT_TRUE(g_replace.log.empty());
    EXPECT_EQ((std::vector<std::string>{std::string(TITLE) + " | " + FIRST_QUESTION + " | Y",
                                        std::string(TITLE) + " | " + SECOND_QUESTION + " | Y"}),
              questions());
    // Nothing but the questions: no box.
    EXPECT_EQ(2u, ui.messages.size());
}

TEST_P(ReplaceDescriptionsTest, TheExtractWriterEndsARecordAtEitherEndTag) {
    insert(source_kinds(SOURCE, true).accounts);
    const std::string path = extract(SOURCE);
    open_replace(path, SOURCE);
    // Read back as the replace reads it: the record ended by 0xFFFFFFFE comes without the bytes
    // that followed its end tag, and the list goes on with the next record.
    struct Keep : SectionSink {
        void Record(int list, unsigned char *record, int length) override {
            if (list == LIST_ACCOUNTS) accounts.emplace_back(reinterpret_cast<const char *>(record), size_t(length));
        }
        Records accounts;
    } keep;
    ASSERT_TRUE(ReadSection(in, STEP_DESCRIPTIONS, false, keep)) << in.reason;
    EXPECT_EQ(sorted(source_kinds(SOURCE, false).accounts), sorted(keep.accounts));

    // In the file each record's unit ends with its end tag: nothing follows it in the unit.
    open_replace(path, SOURCE);
    std::vector<unsigned char> buffer(DESCRIPTION_RECORD_SIZE + EXTRACT_CARRY_SIZE);
    int records = 0;
    for (;;) {
        const RecordRead read = ReadRecordChecked(in.handle, RECORD_FILTER_ALL_LONG_ITEMS_FE, 0, 0, DESCRIPTION_ITEMS,
                                                  buffer.data(), 0, DESCRIPTION_RECORD_SIZE);
        if (read.outcome != RecordOutcome::Record) break;
        EXPECT_EQ(read.length, read.decoded) << "record " << records;
        ++records;
    }
    EXPECT_EQ(int(keep.accounts.size()), records);
}

// ---- messages ------------------------------------------------------------------------------------------

// One record of each kind on each side, so that every status line is known.
void small_practice(const std::function<void(const std::string &)> &put) {
    put(account(TARGET, 100, 2, "old"));
    put(group(2, TARGET, 10));
    put(alias(TARGET, "AB", "ALIAS"));
    put(rounding(8, TARGET));
    put(bt_group(4, TARGET, 3));
    put(account(SOURCE, 7, 0, "new"));
    put(group(2, SOURCE, 20));
    put(alias(SOURCE, "XY", "NEW"));
    put(rounding(35, SOURCE));
    put(bt_group(46, SOURCE, 5));
}

TEST_P(ReplaceDescriptionsTest, StatusLinesSayWhatIsDeletedAndAdded) {
    small_practice([&](const std::string &r) { insert(r); });
    const std::string path = extract(SOURCE);
    g_replace.yes_to_all = 1;

    EXPECT_EQ(0, replace(path, TARGET, 1));

    std::vector<std::string> expected =
        sql() ? std::vector<std::string>{"Deleting descriptions for accounts", "", "Deleting descriptions for groups", "",
                                         "Deleting alias'", "", "Deleting rounding accounts", "", "Deleting BT accounts", ""}
              : std::vector<std::string>{"Deleting description for account 100/2", "Deleting description for group 10",
                                         "Deleting alias AB = ALIA", "Deleting rounding accounts", "Deleting BT group 3"};
    for (const char *line : {"Add description  account 7", "Add description  group 20", "Add alias  for FDF XY",
                             "Add rounding accounts", "Add BT  type 5"})
        expected.push_back(line);
    EXPECT_EQ(expected, status_lines());
    EXPECT_STREQ("Add BT  type 5", g_replace.progress_text) << "each status line is the progress text too";
    EXPECT_TRUE(questions().empty()) << "yes to all asks nothing";
}

struct QuestionRow {
    const char *name;
    std::vector<Answer> answers;
    std::vector<std::string> asked;   // text and default answer
    int result;
    bool replaced;                    // the account, group, alias and rounding kinds
    const char *first_status;         // of the adding
};

TEST_P(ReplaceDescriptionsTest, TheQuestionsAndWhatEachAnswerDoes) {
    const QuestionRow rows[] = {
        {"yes, yes", {Answer::Yes, Answer::Yes}, {std::string(FIRST_QUESTION) + " Y", std::string(SECOND_QUESTION) + " Y"}, 0, true, "Add description  account 7"},
        {"yes, no, then yes, yes",
         {Answer::Yes, Answer::No, Answer::Yes, Answer::Yes},
         {std::string(FIRST_QUESTION) + " Y", std::string(SECOND_QUESTION) + " Y", std::string(FIRST_QUESTION) + " N",
          std::string(SECOND_QUESTION) + " Y"},
         0, true, "Add description  account 7"},
        {"yes to all", {Answer::YesToAll}, {std::string(FIRST_QUESTION) + " Y"}, 0, true, "Add description  account 7"},
        {"no, then continue", {Answer::No, Answer::Yes}, {std::string(FIRST_QUESTION) + " Y", std::string(CONTINUE_QUESTION) + " "}, 0, false, "Skip description  account 7"},
        {"no, then stop", {Answer::No, Answer::No}, {std::string(FIRST_QUESTION) + " Y", std::string(CONTINUE_QUESTION) + " "}, 1, false, nullptr},
    };
    int number = 0;
    for (const QuestionRow &row : rows) {
        SCOPED_TRACE(row.name);
        char code[8];
        std::snprintf(code, sizeof code, "Q%03d", number++);
        set_chart(code, 1, 0);
        small_practice([&](const std::string &r) { insert(r); });
        const Records target_before = records_of(TARGET);
        const std::string path = extract(SOURCE);
        g_replace.yes_to_all = 0;
        for (const Answer a : row.answers) ui.answer(a);

        EXPECT_EQ(row.result, replace(path, TARGET, 0));

        std::vector<std::string> asked;
        for (const auto &e : ui.entries)
            if (e.kind == Kind::Question || e.kind == Kind::QuestionWithAll) {
                EXPECT_EQ(TITLE, e.title);
                asked.push_back(e.text + " " + (e.default_answer ? std::string(1, e.default_answer) : ""));
            }
        EXPECT_EQ(row.asked, asked);
        EXPECT_TRUE(ui.answers.empty());
        const Records target = records_of(TARGET);
        // Without the business tax data the target's BT group stays and the source's is not added.
        Records expected = row.replaced ? Records{account(TARGET, 7, 0, "new"), group(2, TARGET, 20),
                                                  alias(TARGET, "XY", "NEW"), bt_group(4, TARGET, 3), rounding(35, TARGET)}
                                        : target_before;
        EXPECT_EQ(sorted(expected), sorted(target));
        const auto lines = status_lines();
        if (row.first_status) {
            EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), row.first_status));
            EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "Skip BT  type 5"));
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

// ---- the business-tax decision ------------------------------------------------------------------------

struct BusinessTaxRow {
    const char *name;
    int restore_options;
    bool declined;
    bool others_replaced;
    bool bt_replaced;
};

TEST_P(ReplaceDescriptionsTest, BtGroupsFollowTheBusinessTaxDecisionNotTheQuestion) {
    const BusinessTaxRow rows[] = {
        {"business tax replaced, agreed", 1, false, true, true},
        {"business tax kept, agreed", 0, false, true, false},
        {"business tax replaced, declined", 1, true, false, true},
        {"business tax kept, declined", 0, true, false, false},
        {"other option bits only", 6, false, true, false},
    };
    int number = 0;
    for (const BusinessTaxRow &row : rows) {
        SCOPED_TRACE(row.name);
        char code[8];
        std::snprintf(code, sizeof code, "T%03d", number++);
        set_chart(code, 1, 0);
        const Kinds source = source_kinds(SOURCE, false), target = target_kinds(TARGET);
        insert(source.all());
        insert(target.all());
        const std::string path = extract(SOURCE);
        g_replace.yes_to_all = 0;
        if (row.declined) {
            ui.answer(Answer::No);
            ui.answer(Answer::Yes);
        } else {
            ui.answer(Answer::Yes);
            ui.answer(Answer::Yes);
        }

        EXPECT_EQ(0, replace(path, TARGET, row.restore_options));

        const Kinds restored = as_target();
        Records expected;
        for (const Records *kind : {&restored.accounts, &restored.groups, &restored.aliases, &restored.roundings})
            expected.insert(expected.end(), kind->begin(), kind->end());
        if (!row.others_replaced) {
            expected.clear();
            for (const Records *kind : {&target.accounts, &target.groups, &target.aliases, &target.roundings})
                expected.insert(expected.end(), kind->begin(), kind->end());
        }
        const Records &bt = row.bt_replaced ? restored.bt_groups : target.bt_groups;
        expected.insert(expected.end(), bt.begin(), bt.end());
        EXPECT_EQ(sorted(expected), sorted_records_of(TARGET));
        const auto lines = status_lines();
        const std::string bt_line = std::string(row.bt_replaced ? "Add" : "Skip") + " BT  type 5";
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), bt_line));
        EXPECT_EQ(0, g_replace.lost);
    }
}

TEST_P(ReplaceDescriptionsTest, BulkAsksNothingAndLogsTheBtGroupsItKept) {
    small_practice([&](const std::string &r) { insert(r); });
    const std::string path = extract(SOURCE);
    g_replace.bulk = true;
    g_replace.yes_to_all = 1;

    EXPECT_EQ(0, replace(path, TARGET, 0));

    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ((std::vector<std::string>{
                  "DESCS1:  Descriptions and aliases: 1 BT groups were not replaced, as the business tax data is not replaced"}),
              g_replace.log);
    EXPECT_EQ(0, g_replace.lost);
}

// ---- group structures ---------------------------------------------------------------------------------

struct StructureRow {
    int16_t setting;
    int business_type;
    uint32_t options;
    int32_t business;
    std::vector<uint32_t> record_types;
};

TEST_P(ReplaceDescriptionsTest, TheGroupStructureRulesChooseTheGroupDescriptionTypes) {
    const StructureRow rows[] = {
        // Any setting but 9999: type 2.
        {0, 1, 0x1, SOURCE, {2}},
        {114, 7, 0x2000, SOURCE, {2}},
        // One structure (no option of 0x7F): the single rule.
        {BY_OPTIONS, 1, 0, SOURCE, {2}},
        {BY_OPTIONS, 1, 0x100, SOURCE, {28}},
        {BY_OPTIONS, 5, 0x200, SOURCE, {28}},
        {BY_OPTIONS, 2, 0x400, SOURCE, {29}},
        {BY_OPTIONS, 3, 0x1000, SOURCE, {29}},
        {BY_OPTIONS, 7, 0x2000, SOURCE, {31}},
        {BY_OPTIONS, 7, 0x4000, SOURCE, {31}},
        {BY_OPTIONS, 4, 0xFF80, SOURCE, {2}},
        {BY_OPTIONS, 6, 0xFF80, SOURCE, {2}},
        {BY_OPTIONS, 8, 0x40000, SOURCE, {48}},
        {BY_OPTIONS, 8, 0x100000, ACADEMY, {50}},
        {BY_OPTIONS, 10, 0, ACADEMY, {47}},
        {BY_OPTIONS, 10, 0x100000, SOURCE, {2}},   // not an academy: 114
        {BY_OPTIONS, 9, 0x80000, SOURCE, {49}},
        {BY_OPTIONS, 11, 0, SOURCE, {2}},
        {BY_OPTIONS, 12, 0x100, SOURCE, {2}},
        // Two structures: the paired rule, primary then secondary; the last condition that holds decides.
        {BY_OPTIONS, 1, 0x1, SOURCE, {13, 2}},
        {BY_OPTIONS, 1, 0x203, SOURCE, {13, 28}},
        {BY_OPTIONS, 5, 0x101, SOURCE, {13, 28}},
        {BY_OPTIONS, 2, 0x8, SOURCE, {14}},        // both name type 14: once
        {BY_OPTIONS, 3, 0x1C, SOURCE, {14}},
        {BY_OPTIONS, 2, 0x1404, SOURCE, {14, 29}},
        {BY_OPTIONS, 7, 0x4060, SOURCE, {16, 31}},
        {BY_OPTIONS, 8, 0x28001, SOURCE, {47, 2}},
        {BY_OPTIONS, 8, 0x140001, SOURCE, {2, 50}},
        {BY_OPTIONS, 9, 0x90001, SOURCE, {2, 49}},
        {BY_OPTIONS, 4, 0x7F, SOURCE, {2}},
        {BY_OPTIONS, 10, 0x40001, SOURCE, {48}},   // outside 1 to 9: the single rule
        {BY_OPTIONS, 11, 0x80001, SOURCE, {49}},
    };
    for (const StructureRow &row : rows)
        EXPECT_EQ(row.record_types, GroupDescriptionTypes(row.setting, row.business_type, row.options, row.business))
            << "setting " << row.setting << " type " << row.business_type << " options " << std::hex << row.options;
}

// A chart that lets the options choose: the target loses the group descriptions of both its
// structures and keeps the others; the setting is back to 9999 afterwards.
TEST_P(ReplaceDescriptionsTest, ADescriptionSetChartDeletesTheTypesOfTheClientsStructures) {
    set_chart("NINE", BY_OPTIONS, 0x203);
    const Records kept = {group(2, TARGET, 1), group(14, TARGET, 1)};
    insert(kept);
    insert({group(13, TARGET, 1), group(13, TARGET, 2), group(28, TARGET, 3)});
    const std::string source13 = group(13, SOURCE, 2, "source");
    insert(source13);
    const std::string path = extract(SOURCE);
    ASSERT_EQ(BT_OK, OpenChartFile("NINE"));   // held open, as the replace driver holds it
    g_replace.yes_to_all = 1;

    EXPECT_EQ(0, replace(path, TARGET, 1));

    EXPECT_EQ(BY_OPTIONS, get_i16(g_chart_file.record + CHART_DESCRIPTION_SET)) << "the setting is put back";
    EXPECT_EQ(sorted(Records{kept[0], kept[1], group(13, TARGET, 2, "source")}), sorted_records_of(TARGET));
    EXPECT_EQ(0, g_replace.lost);
}

// The extract holds group descriptions of a type the target's chart does not choose (the source's
// chart chose it): the target's records of that type go before they are added, so none collides.
TEST_P(ReplaceDescriptionsTest, GroupTypesOnlyTheExtractHoldsAreReplacedWhole) {
    set_chart("SETS", BY_OPTIONS, 0x1);
    insert({group(13, SOURCE, 5, "source"), group(2, SOURCE, 6, "source")});
    const std::string path = extract(SOURCE);
    // Not any more: only type 2 is the client's own.
    {
        RecordFile chart;
        ASSERT_EQ(BT_OK, chart.open(data.path() + "/QCHASETS.QXL", BT_MODULE_OWNER));
        ASSERT_EQ(BT_OK, chart.get(BT_GET_FIRST, 0));
        ASSERT_EQ(BT_OK, chart.update(chart_control(1, 0)));
    }
    insert({group(13, TARGET, 5, "old"), group(13, TARGET, 8, "old"), group(2, TARGET, 6, "old")});
    g_replace.yes_to_all = 1;

    EXPECT_EQ(0, replace(path, TARGET, 1));

    EXPECT_EQ(sorted(Records{group(13, TARGET, 5, "source"), group(2, TARGET, 6, "source")}), sorted_records_of(TARGET));
    EXPECT_EQ(0, g_replace.lost);
}

// ---- failures --------------------------------------------------------------------------------------------

TEST_P(ReplaceDescriptionsTest, AFileThatCannotBeOpenedIsReadThroughAndFailsTheReplace) {
    small_practice([&](const std::string &r) { insert(r); });
    const Records target_before = records_of(TARGET);
    const std::string path = extract(SOURCE);
    {
        RecordFile file;
        ASSERT_EQ(BT_OK, file.open(data.path() + "/QCHSABCD.QXL", BT_MODULE_OWNER));
        ASSERT_EQ(BT_OK, file.set_owner("stranger"));
    }
    g_replace.yes_to_all = 1;

    EXPECT_EQ(0, replace(path, TARGET, 1));   // replace() checks that the next title follows

    EXPECT_EQ(1, g_replace.lost);
    EXPECT_EQ((std::vector<std::string>{"DESCS1:  Descriptions and aliases: QCHSABCD.QXL could not be opened; none were restored"}),
              g_replace.log);
    RecordFile file;
    ASSERT_EQ(BT_OK, file.open(data.path() + "/QCHSABCD.QXL", "stranger"));
    int count = 0;
    for (int status = file.get(BT_GET_FIRST, 0); status == BT_OK; status = file.get(BT_GET_NEXT, 0))
        count += get_i32(reinterpret_cast<const unsigned char *>(file.record.data()) + 4) == TARGET ? 1 : 0;
    EXPECT_EQ(int(target_before.size()), count) << "nothing of the target's was touched";
}

// Two records with one key: the second cannot be written. It is counted and logged, the record
// manager's report is shown once, and the rest of the section is still restored.
TEST_P(ReplaceDescriptionsTest, ARecordThatCannotBeWrittenIsCountedAndTheRestRestored) {
    const std::string twice = account(SOURCE, 1, 0, "one");
    insert(account(OTHER, 1, 0, "other"));   // the file is there: its create says nothing
    const std::string path = write_file([&](int handle) {
        EXPECT_EQ(0, WriteSectionTitle(handle, (data.path() + "/qchsxxxx.qxl").c_str()));
        for (const std::string &r : {twice, twice, account(SOURCE, 2, 0, "two")})
            EXPECT_EQ(int(r.size()), EncodeRecord(1, handle, r.data(), int(r.size())));
        for (int end = 0; end < 6; ++end) EXPECT_EQ(0, EndSection(handle));   // five lists and the section
    });
    g_replace.yes_to_all = 1;

    EXPECT_EQ(0, replace(path, TARGET, 1));

    EXPECT_EQ(sorted(Records{account(TARGET, 1, 0, "one"), account(TARGET, 2, 0, "two")}), sorted_records_of(TARGET));
    EXPECT_EQ(1, g_replace.lost);
    EXPECT_EQ((std::vector<std::string>{"DESCS1:  Descriptions and aliases: 1 records could not be written"}), g_replace.log);
    ASSERT_EQ(1u, ui.messages.size());
    EXPECT_EQ("Record Manager Error", ui.messages[0].title);
}

// ---- the record manager's call -------------------------------------------------------------------------

TEST_P(ReplaceDescriptionsTest, DeleteClientChartOverridesRemovesOneTypeOfOneBusiness) {
    const Records target = {account(TARGET, 1, 0, "a"), account(TARGET, -5, 3, "b"), group(2, TARGET, 1)};
    const Records other = {account(OTHER, 1, 0, "a"), group(2, OTHER, 1)};
    insert(target);
    insert(other);
    int deleted = -1;

    EXPECT_EQ(BT_OK, CICOREDeleteClientChartOverrides("ABCD", TARGET, 1, &deleted));

    EXPECT_EQ(2, deleted);
    EXPECT_EQ(Records{group(2, TARGET, 1)}, records_of(TARGET));
    EXPECT_EQ(sorted(other), sorted_records_of(OTHER));
    EXPECT_EQ(BT_OK, CICOREDeleteClientChartOverrides("abcd", TARGET, 1, &deleted));
    EXPECT_EQ(0, deleted);
    EXPECT_EQ(BT_INVALID_FILE_NAME, CICOREDeleteClientChartOverrides("AB*D", TARGET, 2, &deleted));
    EXPECT_EQ(BT_INVALID_FILE_NAME, CICOREDeleteClientChartOverrides("ABCDE", TARGET, 2, nullptr));
    EXPECT_NE(BT_OK, CICOREDeleteClientChartOverrides("NONE", TARGET, 2, &deleted));
    EXPECT_EQ(Records{group(2, TARGET, 1)}, records_of(TARGET));
}

INSTANTIATE_TEST_SUITE_P(Backends, ReplaceDescriptionsTest, both_backends(), backend_name);

// ---- through the replace driver -----------------------------------------------------------------------

class ReplaceDescriptionsDriverTest : public ExtractPracticeTest {
protected:
    std::string extract_to(const std::string &folder) {
        char destination[QX_PATH_BUFFER] = {};
        std::strcpy(destination, folder.c_str());
        EXPECT_EQ(RunExtract(true, true, destination, QX_PATH_BUFFER), ExtractOutcome::Completed);
        return folder + "/" + EncodeFileName(g_client.client_id) + ".BUP";
    }
    std::string descriptions_file() const { return std::string("QCHS") + g_client.chart_code + ".QXL"; }
    // The numbers of the business's BT groups of type 4.
    std::vector<int32_t> bt_groups_of(int32_t business) {
        std::vector<int32_t> numbers;
        RecordFile file;
        EXPECT_EQ(BT_OK, file.open(data.path() + "/" + descriptions_file(), BT_MODULE_OWNER));
        for (int status = file.get(BT_GET_FIRST, 0); status == BT_OK; status = file.get(BT_GET_NEXT, 0)) {
            const auto *r = reinterpret_cast<const unsigned char *>(file.record.data());
            if (get_i32(r) == 4 && get_i32(r + 4) == business) numbers.push_back(get_i32(r + 8));
        }
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }
};

// A bulk replace replaces the BT groups with the option to replace business tax data ticked, and
// keeps the client's own (with a log line) when it is not.
TEST_P(ReplaceDescriptionsDriverTest, BulkReplacesBtGroupsOnlyWithTheBusinessTaxOption) {
    std::string client;
    for (const auto &c : clients()) {
        qx::catalogue::Business business;
        if (qx::catalogue::read_business(data.path(), c.business_recno, &business) && !IsGroupBusinessType(business.type)) {
            client = c.id;
            break;
        }
    }
    ASSERT_FALSE(client.empty());
    select(client);
    const int32_t business = g_client.business_recno;
    ASSERT_EQ(BT_OK, practice::insert(data.path(), descriptions_file(), bt_group(4, business, 7001)));
    const std::vector<int32_t> extracted = bt_groups_of(business);
    const std::string path = extract_to(out.path());
    ASSERT_EQ(BT_OK, practice::insert(data.path(), descriptions_file(), bt_group(4, business, 7002)));
    std::vector<int32_t> kept = extracted;
    kept.push_back(7002);
    std::sort(kept.begin(), kept.end());

    for (const bool ticked : {false, true}) {
        SCOPED_TRACE(ticked);
        select(client);
        g_replace.log.clear();
        char buffer[QX_PATH_BUFFER] = {};
        std::strcpy(buffer, path.c_str());
        ASSERT_TRUE(ReplaceClient(true, ticked, buffer, QX_PATH_BUFFER)) << (g_replace.log.empty() ? "" : g_replace.log.back());
        select(client);
        EXPECT_EQ(ticked ? extracted : kept, bt_groups_of(business));
        const bool logged = std::any_of(g_replace.log.begin(), g_replace.log.end(), [](const std::string &line) {
            return line.find("BT groups were not replaced") != std::string::npos;
        });
        EXPECT_EQ(!ticked, logged);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ReplaceDescriptionsDriverTest, both_backends(), backend_name);

}  // namespace
