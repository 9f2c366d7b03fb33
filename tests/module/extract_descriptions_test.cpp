// Section 9 of an extract, the specific descriptions: the choice of a business's description
// sets from the chart's settings, and the section's lists as the replace reads them, on both
// record-manager back ends.
#include "extract_sections.h"

#include "catalogue.h"
#include "client_files.h"
#include "crt.h"
#include "datafiles_fixture.h"
#include "extract_test_records.h"
#include "extractfile.h"
#include "host_state.h"
#include "practice.h"
#include "ui_services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using qx::rm::Backend;

namespace {

using namespace extract_test;

// A business number used only for records that must stay out of the section.
constexpr int32_t OTHER_BUSINESS = 43;
// Registered in SetUp as the second business. The choice tests expect it to get other sets than
// TEST_BUSINESS: type 8 with mask 0 gives 'x' for it but 'r' for TEST_BUSINESS.
constexpr int32_t ACADEMY = 70;
// Chart description-set code under which the sets follow the options mask and business type. Set
// 1, by contrast, gives record type 2 whatever the mask.
constexpr int16_t BY_OPTIONS = 9999;

// ---- records ------------------------------------------------------------------------------------

// A descriptions record: type, business, 8-byte key value (two 32-bit numbers), items.
std::string description(uint32_t type, int32_t business, int32_t first, int32_t second = 0,
                        const std::string &items = "") {
    // Four 4-byte values make the 16-byte key DESCRIPTION_SHAPE reads: type, business, then the
    // two numbers. The expected lists follow this key, so account 100 with second 0 comes before
    // account 100 with second 2.
    return le(type, 4) + le(business, 4) + le(first, 4) + le(second, 4) + items + LONG_END;
}

std::string alias(int32_t business, const std::string &code) {
    std::string key = code;
    key.resize(8, '\0');
    // An alias is a type-3 record whose key, after the business, is the code padded with NULs to 8
    // bytes, so "AB" and "XYZ" get keys of equal length. Items 201 and 202 carry the code and its
    // label.
    return le(3, 4) + le(business, 4) + key + long_item(201, code) + long_item(202, "alias " + code) + LONG_END;
}

// A chart control record that is all zero except version 2, the options word and the
// description-set code, each at its fixed offset.
std::string chart_control(int16_t description_set, uint32_t options) {
    std::string r(CHART_RECORD_SIZE, '\0');
    auto *p = reinterpret_cast<unsigned char *>(r.data());
    put_i16(p + CHART_VERSION, 2);
    put_i32(p + CHART_OPTIONS, int32_t(options));
    put_i16(p + CHART_DESCRIPTION_SET, description_set);
    return r;
}

// ---- reading the extract back -------------------------------------------------------------------

// The descriptions section's records: long items after a 16-byte key.
constexpr Shape DESCRIPTION_SHAPE{RECORD_FILTER_LONG_ITEMS, 0, 0, 16};

// Reads each record and list with DESCRIPTION_SHAPE, so the tests need not pass the shape.
struct DescriptionsReader : Reader {
    std::string record() { return Reader::record(DESCRIPTION_SHAPE); }
    Records list() { return Reader::list(DESCRIPTION_SHAPE); }
};


// ---- the fixture ----------------------------------------------------------------------------------

class ExtractDescriptionsTest : public DataFilesTest {
protected:
    void SetUp() override {
        DataFilesTest::SetUp();
        env.durable = false;   // many small files written record by record: no syncing
        reconfigure();
        // Starts at -1. The failure test expects it to read 0 after its run.
        g_writes_after_failure = -1;
        qx::host::Options options;
        // Points the host options at the test's data folder before the businesses are added there.
        options.data_folder = data.path();
        qx::host::set_options(options);
        // Registers the two businesses that the choice and section tests use.
        ASSERT_EQ(BT_OK, practice::add_business(data.path(), {TEST_BUSINESS, "Company", 1}));
        ASSERT_EQ(BT_OK, practice::add_business(data.path(), {ACADEMY, "Academy", 8, true}));
    }
    void TearDown() override {
        // The reader may still hold the last extract. The chart file is closed here in case a test
        // left it open.
        if (reader.handle >= 0) CloseExtractFile(0, reader.handle);
        CloseDataFile(g_chart_file, 0);
        qx::host::reset();
        DataFilesTest::TearDown();
    }

    void insert(const std::string &record) {
        // The descriptions file is named from the current chart code, so set_chart must run before
        // any insert.
        ASSERT_EQ(BT_OK, practice::insert(data.path(), std::string("QCHS") + g_client.chart_code + ".QXL", record));
    }
    void set_chart(const std::string &code, int16_t description_set, uint32_t options) {
        std::strcpy(g_client.chart_code, code.c_str());
        // Stores the chart control record in the QCHA file of that code. Its description set and
        // options decide which groups the section carries.
        ASSERT_EQ(BT_OK, practice::insert(data.path(), "QCHA" + code + ".QXL", chart_control(description_set, options)));
    }

    // Writes an extract holding only the descriptions section, then reopens it for reading.
    // Returns the writer's status, not that of the create or open.
    int Extract(int options, const std::string &name = "CLIENT") {
        if (reader.handle >= 0) CloseExtractFile(0, reader.handle);
        char path[QX_PATH_BUFFER];
        std::snprintf(path, sizeof path, "%s/%s", data.path().c_str(), name.c_str());
        EXPECT_EQ(0, CreateExtractFile(EXTRACT_FLAG_WRITTEN_HERE, path, sizeof path, 1));
        const int handle = OpenExtractFile(1, path);
        EXPECT_GE(handle, 0);
        const int status = WriteSpecificDescriptions(options, handle);
        // Read before the close, so it shows what the writer left encoded. The failure test
        // expects 0.
        fill_after_writer = g_extract.fill;
        CloseExtractFile(0, handle);
        CommitExtractFile();
        // Restores the normal write function, so a FailingWrite set by a test affects only this
        // writer's run.
        g_extract_write = _write;
        reader.handle = OpenExtractFile(0, path);
        // The header must read back cleanly before any test reads the section.
        EXPECT_EQ(0, ReadExtractHeader(reader.handle, 1));
        return status;
    }

    // The section title stands for any chart's descriptions file, with xxxx in place of the code.
    std::string title() const { return data.path() + "/qchsxxxx.qxl"; }

    DescriptionsReader reader;
    int fill_after_writer = 0;
};

// ---- the choice of description sets -------------------------------------------------------------------

TEST_P(ExtractDescriptionsTest, ChoosesTheDescriptionSetOfABusiness) {
    // Each row is a type, an options mask, a business and the expected set letter, where 0 means
    // no set. For type 1, bit 0x1 wins over 0x2: 0x2 alone gives 'k', but 0x3 gives 'd'.
    const struct {
        int type;
        uint32_t mask;
        int32_t business;
        char letter;
    } cases[] = {
        {1, 0, TEST_BUSINESS, 0},          {1, 0x1, TEST_BUSINESS, 'd'},      {1, 0x2, TEST_BUSINESS, 'k'},
        {1, 0x3, TEST_BUSINESS, 'd'},      {1, 0x300, TEST_BUSINESS, 'l'},    {5, 0x200, TEST_BUSINESS, 'm'},
        {2, 0x18, TEST_BUSINESS, 'g'},     {3, 0x10, TEST_BUSINESS, 'i'},     {3, 0x1400, TEST_BUSINESS, 'n'},
        {2, 0x1000, TEST_BUSINESS, 'o'},   {2, 0x4, TEST_BUSINESS, 'e'},      {4, 0xFFFFFFFF, TEST_BUSINESS, 0},
        {6, 0xFFFFFFFF, TEST_BUSINESS, 0}, {7, 0x60, TEST_BUSINESS, 'f'},     {7, 0x4000, TEST_BUSINESS, 'q'},
        {7, 0x2000, TEST_BUSINESS, 'p'},   {7, 0x1, TEST_BUSINESS, 0},        {8, 0, TEST_BUSINESS, 'r'},
        {8, 0x100000, TEST_BUSINESS, 'r'}, {8, 0x140000, ACADEMY, 'y'},       {8, 0, ACADEMY, 'x'},
        {10, 0x100000, ACADEMY, '{'},      {10, 0x40000, TEST_BUSINESS, 'y'}, {9, 0x100000, ACADEMY, 'r'},
        {11, 0x80000, TEST_BUSINESS, 'z'}, {12, 0x1, TEST_BUSINESS, 0},       {0, 0x1, TEST_BUSINESS, 0},
    };
    // std::dec resets the stream after the hex mask so that the business prints in decimal.
    for (const auto &c : cases)
        EXPECT_EQ(c.letter, ChooseDescriptionSet(c.type, c.mask, c.business))
            << "type " << c.type << " mask " << std::hex << c.mask << " business " << std::dec << c.business;
}

// Rows add a variant. For type 1 with mask 0x3, variant 0 yields 'k', the set the single choice
// passes over for 'd', while variant 1 yields none.
TEST_P(ExtractDescriptionsTest, ChoosesTheLastMatchingSetOfAVariant) {
    const struct {
        int type;
        uint32_t mask;
        int32_t business;
        int variant;
        char letter;
    } cases[] = {
        {1, 0x3, TEST_BUSINESS, 0, 'k'},        {1, 0x3, TEST_BUSINESS, 1, 0},
        {1, 0x301, TEST_BUSINESS, 1, 'm'},      {5, 0x101, TEST_BUSINESS, 0, 'd'},
        {5, 0x101, TEST_BUSINESS, 1, 'l'},      {2, 0x8, TEST_BUSINESS, 0, 'g'},
        {2, 0x8, TEST_BUSINESS, 1, 'g'},        {3, 0x1C, TEST_BUSINESS, 0, 'i'},
        {3, 0x1C, TEST_BUSINESS, 1, 'g'},       {2, 0x1408, TEST_BUSINESS, 1, 'o'},
        {7, 0x60, TEST_BUSINESS, 0, 'j'},       {7, 0x6060, TEST_BUSINESS, 1, 'q'},
        {8, 0x28000, TEST_BUSINESS, 0, 'x'},    {8, 0x140000, TEST_BUSINESS, 1, '{'},
        {8, 0x40000, TEST_BUSINESS, 1, 'y'},    {8, 0x40000, TEST_BUSINESS, 0, 0},
        {9, 0x10000, TEST_BUSINESS, 0, 'r'},    {9, 0x90000, TEST_BUSINESS, 1, 'z'},
        {4, 0xFFFFFFFF, TEST_BUSINESS, 0, 0},   {6, 0xFFFFFFFF, TEST_BUSINESS, 1, 0},
        // Types outside 1 to 9 make the single choice, whatever the variant.
        {10, 0x40000, TEST_BUSINESS, 1, 'y'},   {10, 0x1, ACADEMY, 0, 'x'},
        {11, 0x80000, TEST_BUSINESS, 0, 'z'},   {11, 0x1, TEST_BUSINESS, 1, 'r'},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.letter, ChooseDescriptionSetVariant(c.type, c.mask, c.business, c.variant))
            << "type " << c.type << " mask " << std::hex << c.mask << " variant " << c.variant;
}

// Letters without a row of their own, such as 'a', and 0 fall back to record type 2, as 'r' does.
TEST_P(ExtractDescriptionsTest, MapsEachSetToTheRecordTypeOfItsDescriptions) {
    const struct {
        char letter;
        int record_type;
    } cases[] = {
        {'d', 13}, {'k', 13}, {'e', 14}, {'g', 14}, {'i', 14}, {'f', 16}, {'j', 16}, {'l', 28}, {'m', 28}, {'n', 29},
        {'o', 29}, {'p', 31}, {'q', 31}, {'x', 47}, {'y', 48}, {'z', 49}, {'{', 50}, {'r', 2},  {0, 2},    {'a', 2},
    };
    // Prints the letter as a number, so 0 and '{' read plainly on failure.
    for (const auto &c : cases) EXPECT_EQ(c.record_type, MapDescriptionSet(c.letter)) << int(c.letter);
}

// ---- the section ------------------------------------------------------------------------------------

TEST_P(ExtractDescriptionsTest, WritesEveryListOfTheBusinessWithTheBtGroups) {
    // The chart uses set 1 with options 0x1. Records go in scrambled order, and two of them carry
    // bytes after their end that the lists must drop.
    set_chart("ABCD", 1, 0x1);
    const std::string account0 = description(1, TEST_BUSINESS, 0, 0, long_item(1, le(TEST_BUSINESS, 4)));
    const std::string account100 = description(1, TEST_BUSINESS, 100, 0, long_item(1, pattern(300, 1)));
    const std::string account100_2 = description(1, TEST_BUSINESS, 100, 2, long_item(1, "sub"));
    const std::string group10 = description(2, TEST_BUSINESS, 10, 0, long_item(100, pattern(600, 2)));
    const std::string group20 = description(2, TEST_BUSINESS, 20, 0, long_item(101, le(20, 4)));
    const std::string alias_ab = alias(TEST_BUSINESS, "AB");
    const std::string alias_xyz = alias(TEST_BUSINESS, "XYZ");
    // Rounding records of types 8, 35, 18 and 45. The fourth list holds them in this order, not in
    // type order.
    const std::string rounding8 = description(8, TEST_BUSINESS, 0, 0, long_item(799, le(TEST_BUSINESS, 4)));
    const std::string rounding35 = description(35, TEST_BUSINESS, 0, 0, long_item(799, le(TEST_BUSINESS, 4)));
    const std::string rounding18 = description(18, TEST_BUSINESS, 0);
    const std::string rounding45 = description(45, TEST_BUSINESS, 0);
    // The BT groups are types 4 and 46, read back in that order as the fifth list.
    const std::string bt1 = description(4, TEST_BUSINESS, 1, 0, long_item(1, "BT one"));
    const std::string bt2 = description(4, TEST_BUSINESS, 2);
    const std::string more_bt5 = description(46, TEST_BUSINESS, 5);
    for (const std::string &r : {more_bt5, rounding45, bt2, alias_xyz, group20, account100_2 + AFTER_END, rounding18,
                                 account0, rounding35, group10 + AFTER_END, bt1, rounding8, account100, alias_ab})
        insert(r);
    // Another business's records, a set the chart does not use and a type never extracted.
    for (const uint32_t type : {1u, 2u, 8u, 4u, 46u}) insert(description(type, OTHER_BUSINESS, 1));
    insert(alias(OTHER_BUSINESS, "ZZ"));
    insert(description(13, TEST_BUSINESS, 30));
    insert(description(5, TEST_BUSINESS, 1));

    // Option 1 is the one whose absence drops the BT groups in the next test.
    ASSERT_EQ(0, Extract(1));
    EXPECT_TRUE(ui.messages.empty());

    EXPECT_EQ(title(), reader.title());
    // Accounts follow their key: first number, then second, so 100/0 comes before 100/2.
    EXPECT_EQ((Records{account0, account100, account100_2}), reader.list());
    EXPECT_EQ((Records{group10, group20}), reader.list());
    EXPECT_EQ((Records{alias_ab, alias_xyz}), reader.list());
    EXPECT_EQ((Records{rounding8, rounding35, rounding18, rounding45}), reader.list());
    EXPECT_EQ((Records{bt1, bt2, more_bt5}), reader.list());
    EXPECT_EQ(std::vector<int>{0}, reader.rest()) << "the section's own end marker, then the end of the file";
}

// Without the option, the BT records of types 4 and 46 are not written. Four lists are read, and
// rest then holds two zeros where the run with the option leaves one.
TEST_P(ExtractDescriptionsTest, WithoutTheOptionTheBtGroupsAreLeftOut) {
    set_chart("ABCD", 1, 0);
    const std::string account = description(1, TEST_BUSINESS, 7);
    insert(account);
    insert(description(4, TEST_BUSINESS, 1));
    insert(description(46, TEST_BUSINESS, 1));

    ASSERT_EQ(0, Extract(0));

    EXPECT_EQ(title(), reader.title());
    EXPECT_EQ(Records{account}, reader.list());
    for (int list = 2; list <= 4; ++list) EXPECT_EQ(Records{}, reader.list()) << list;
    EXPECT_EQ((std::vector<int>{0, 0}), reader.rest());
}

// BY_OPTIONS with bit 0x1 and no stored records. Only the title is written, and rest reads six
// zeros, the count of the full run's five lists plus its trailing zero.
TEST_P(ExtractDescriptionsTest, AChartWithoutDescriptionsGivesEmptyLists) {
    set_chart("ABCD", BY_OPTIONS, 0x1);

    ASSERT_EQ(0, Extract(1));
    EXPECT_TRUE(ui.messages.empty());

    EXPECT_EQ(title(), reader.title());
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 0}), reader.rest());
}

// Each row is a chart set, a mask, a business type, a business and the record types expected in
// the group list, in their order there. For example, {13, 2} puts type 13 before type 2.
TEST_P(ExtractDescriptionsTest, TheChartsSettingsChooseTheGroupDescriptions) {
    const struct {
        int16_t description_set;
        uint32_t mask;
        int business_type;
        int32_t business;
        std::vector<uint32_t> record_types;
    } cases[] = {
        {1, 0x1, 1, TEST_BUSINESS, {2}},
        {BY_OPTIONS, 0, 1, TEST_BUSINESS, {2}},
        {BY_OPTIONS, 0x100, 1, TEST_BUSINESS, {28}},
        {BY_OPTIONS, 0x300, 5, TEST_BUSINESS, {28}},
        {BY_OPTIONS, 0x1, 1, TEST_BUSINESS, {13, 2}},
        {BY_OPTIONS, 0x203, 1, TEST_BUSINESS, {13, 28}},
        {BY_OPTIONS, 0x8, 2, TEST_BUSINESS, {14}},   // both variants name the same set: once
        {BY_OPTIONS, 0x40, 4, TEST_BUSINESS, {2}},
        {BY_OPTIONS, 0x4020, 7, TEST_BUSINESS, {16, 31}},
        {BY_OPTIONS, 0x1404, 3, TEST_BUSINESS, {14, 29}},
        {BY_OPTIONS, 0x40000, 8, TEST_BUSINESS, {48}},
        {BY_OPTIONS, 0x100000, 8, ACADEMY, {50}},
        {BY_OPTIONS, 0, 10, ACADEMY, {47}},
        {BY_OPTIONS, 0x80000, 9, TEST_BUSINESS, {49}},
        {BY_OPTIONS, 0x8001, 8, TEST_BUSINESS, {2}},
        {BY_OPTIONS, 0x80010, 11, TEST_BUSINESS, {49}},
    };
    // Records of every set's type are stored in each case, so the expected list also proves that
    // the other types are left out.
    const uint32_t set_types[] = {2, 13, 14, 16, 28, 29, 31, 47, 48, 49, 50};
    int number = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(number);
        char code[8];
        // A fresh chart code per case, C000 upward, gives each case its own chart and descriptions
        // file, so earlier cases' records never mix in.
        std::snprintf(code, sizeof code, "C%03d", number);
        set_chart(code, c.description_set, c.mask);
        g_client.business_type = c.business_type;
        g_client.business_recno = c.business;
        std::map<uint32_t, Records> by_type;
        for (const uint32_t type : set_types) {
            // Two groups per type, the type itself and type + 100, each with item 101 holding its
            // group number.
            for (const int32_t group : {int32_t(type), int32_t(type) + 100}) {
                by_type[type].push_back(description(type, c.business, group, 0, long_item(101, le(group, 4))));
                insert(by_type[type].back());
            }
        }
        // Every other case runs with the chart held open, as the extract driver holds it.
        const bool held = number % 2 == 0;
        if (held) {
            ASSERT_EQ(BT_OK, OpenChartFile(code));
        }

        // The chart code doubles as the extract's file name.
        ASSERT_EQ(0, Extract(1, code));

        if (held) {
            EXPECT_EQ(c.description_set, get_i16(g_chart_file.record + CHART_DESCRIPTION_SET))
                << "the code the walk changed is put back";
            // Closes the chart opened above, so the next held case opens its own.
            CloseChartFile();
        }
        Records expected;
        for (const uint32_t type : c.record_types) expected.insert(expected.end(), by_type[type].begin(), by_type[type].end());
        EXPECT_EQ(title(), reader.title());
        // The first list, accounts, is empty because no type-1 records were stored.
        EXPECT_EQ(Records{}, reader.list());
        EXPECT_EQ(expected, reader.list());
        ++number;
    }
}

// Sixty incompressible 1000-byte accounts push the writes past half the buffer size, where
// FailingWrite takes over. Unlike the allocation writers, this writer is expected to stop there:
// nothing stays encoded and no later write is tried.
TEST_P(ExtractDescriptionsTest, AWriteFailureEndsTheSectionWithoutItsEndMarkers) {
    set_chart("ABCD", 1, 0);
    for (int32_t account = 1; account <= 60; ++account)
        insert(description(1, TEST_BUSINESS, account, 0, long_item(1, noise(1000, uint32_t(account)))));
    insert(alias(TEST_BUSINESS, "AB"));
    g_fail_from = EXTRACT_BUFFER_SIZE / 2;
    g_extract_write = FailingWrite;

    // Only a nonzero status is required, not a particular value.
    EXPECT_NE(0, Extract(1));

    EXPECT_EQ(0, fill_after_writer) << "nothing encoded after the failed write";
    EXPECT_EQ(0, g_writes_after_failure) << "no write after the one that failed";
    ASSERT_EQ(1u, ui.messages.size());
    EXPECT_EQ("Write to extract file failed - Disk full?", ui.messages[0].text);
}

// Runs every test of the fixture once per record-manager back end, named by backend_name.
INSTANTIATE_TEST_SUITE_P(Backends, ExtractDescriptionsTest, both_backends(), backend_name);

}  // namespace
