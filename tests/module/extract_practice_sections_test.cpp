// Section 6 of an extract, the practice data per account period: the tax data, the tax notes and
// the business-tax record with the tax shares, written as the extract driver calls the writer and
// read back as the replace reads them, on both record-manager back ends.
#include "extract_sections.h"

#include "account_periods.h"
#include "catalogue.h"
#include "client_data.h"
#include "crt.h"
#include "datafiles_fixture.h"
#include "extractfile.h"
#include "layout_periods.h"
#include "practice.h"
#include "ui_services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using qx::rm::Backend;

namespace {

constexpr int32_t OTHER_BUSINESS = 43;
constexpr int32_t BUSINESS_WITHOUT_PERIODS = 44;
constexpr int32_t EARLY_PERIOD = 502;   // the lower identifier ends later: periods go by end date
constexpr int32_t LATE_PERIOD = 501;
constexpr int32_t OTHER_PERIOD = 601;
constexpr int32_t EARLY_END = 45135;
constexpr int32_t LATE_END = 45500;

// ---- records ------------------------------------------------------------------------------------

std::string le(int64_t value, int width) {
    std::string out;
    for (int i = 0; i < width; ++i) out += char(uint64_t(value) >> (8 * i));
    return out;
}

// Bytes of every value, zeros and 0xFF among them.
std::string pattern(size_t size, int seed) {
    std::string out;
    for (size_t i = 0; i < size; ++i) out += char((seed * 31 + int(i) * 7) & 0xFF);
    return out;
}

// Bytes that do not compress.
std::string noise(size_t size, uint32_t seed) {
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out += char(seed >> 23);
    }
    return out;
}

std::string short_item(uint16_t tag, const std::string &data) { return le(tag, 2) + char(data.size()) + data; }
std::string long_item(uint32_t tag, const std::string &data) { return le(tag, 4) + le(int64_t(data.size()), 2) + data; }
const std::string SHORT_END(2, '\xFF');
const std::string LONG_END(4, '\xFF');
const std::string AFTER_END = "left over";   // bytes a record may carry past its terminator

std::string tax_data(int32_t period, int16_t field, int32_t trade, const std::string &items) {
    return le(period, 4) + le(field, 2) + le(trade, 4) + items + SHORT_END;
}

std::string tax_note(int16_t kind, int16_t subfield, int32_t period, int16_t number, const std::string &items) {
    return le(kind, 2) + le(subfield, 2) + le(period, 4) + le(number, 2) + items + (kind == 3 ? SHORT_END : LONG_END);
}

std::string client_data(int32_t business, int32_t kind, int32_t period, int32_t sequence, const std::string &items) {
    return le(business, 4) + le(kind, 4) + le(period, 4) + le(sequence, 4) + items + LONG_END;
}

std::string period_record(int32_t id, int32_t business, int32_t end_date) {
    std::string r(PERIOD_RECORD_SIZE, '\0');
    auto *p = reinterpret_cast<unsigned char *>(r.data());
    put_i32(p + PERIOD_ID, id);
    put_i32(p + PERIOD_BUSINESS_RECNO, business);
    put_i32(p + PERIOD_END_DATE, end_date);
    put_i32(p + PERIOD_START_DATE, end_date - 364);
    return r;
}

// ---- reading the extract back -------------------------------------------------------------------

struct Shape {
    const RecordFilterEntry *filter;
    int key_offset, key_flags, fixed_length;
};

constexpr RecordFilterEntry NOTE_FILTER[] = {
    {0, 2, FILTER_LONG_ITEMS}, {3, 3, FILTER_SHORT_ITEMS}, {4, FILTER_KEY_MAX, FILTER_LONG_ITEMS}, {0, 0, FILTER_END}};
constexpr Shape TAX_DATA_SHAPE{RECORD_FILTER_SHORT_ITEMS, 4, 1, 10};
constexpr Shape TAX_NOTE_SHAPE{NOTE_FILTER, 0, 1, 10};
constexpr Shape CLIENT_DATA_SHAPE{RECORD_FILTER_LONG_ITEMS, 4, 0, 16};

using Records = std::vector<std::string>;
using Groups = std::vector<std::pair<int32_t, Records>>;

struct Reader {
    int handle = -1;

    std::string title() {
        const char *t = ReadSectionTitle(handle);
        return t ? t : "<no title>";
    }
    // One record; empty at an end marker.
    std::string record(const Shape &s) {
        std::string buffer(20000, '\0');
        const int n = ReadRecord(handle, s.filter, s.key_offset, s.key_flags, s.fixed_length, buffer.data(), 0,
                                 int(buffer.size()));
        return buffer.substr(0, size_t(n));
    }
    Records list(const Shape &s) {
        Records out;
        for (std::string r = record(s); !r.empty(); r = record(s)) out.push_back(r);
        return out;
    }
    // A period group list; its closing -1 must be followed by an end marker.
    Groups groups(const Shape &s) {
        Groups out;
        for (;;) {
            unsigned char date[8];
            const int n = ReadField(handle, date, 4, sizeof date);
            EXPECT_EQ(4, n);
            if (n != 4) return out;
            const int32_t end_date = get_i32(date);
            if (end_date < 0) {
                EXPECT_EQ(-1, end_date);
                EXPECT_EQ("", record(s)) << "no end marker after the list";
                return out;
            }
            out.emplace_back(end_date, list(s));
        }
    }
};

// ---- the fixture ----------------------------------------------------------------------------------

// Raw writes reach the file until one of `g_fail_from` bytes or more is asked for; that one and
// every later one fail.
unsigned int g_fail_from = 0;
int g_writes_after_failure = -1;
int FailingWrite(int fd, const void *data, unsigned int count) {
    if (g_writes_after_failure >= 0) {
        ++g_writes_after_failure;
        return -1;
    }
    if (count >= g_fail_from) {
        g_writes_after_failure = 0;
        return -1;
    }
    return _write(fd, data, count);
}

class ExtractPracticeSectionsTest : public DataFilesTest {
protected:
    void SetUp() override {
        DataFilesTest::SetUp();
        env.durable = false;   // many small files written record by record: no syncing
        qx::rm::configure(env);
        g_writes_after_failure = -1;
        insert("qdat1202.qxl", period_record(LATE_PERIOD, TEST_BUSINESS, LATE_END));
        insert("qdat1202.qxl", period_record(EARLY_PERIOD, TEST_BUSINESS, EARLY_END));
        insert("qdat1202.qxl", period_record(OTHER_PERIOD, OTHER_BUSINESS, 45200));
    }
    void TearDown() override {
        g_extract_write = _write;
        if (reader.handle >= 0) CloseExtractFile(0, reader.handle);
        DataFilesTest::TearDown();
    }

    void insert(const std::string &file, const std::string &record) {
        ASSERT_EQ(BT_OK, practice::insert(data.path(), file, record)) << file;
    }

    // Runs the writer as the extract driver does (account periods held, on the SQL back end with
    // the business's prefill cache), then opens the file for reading past its header.
    int Extract() {
        char path[QX_PATH_BUFFER];
        std::snprintf(path, sizeof path, "%s/CLIENT", data.path().c_str());
        EXPECT_EQ(0, CreateExtractFile(EXTRACT_FLAG_WRITTEN_HERE, path, sizeof path, 1));
        const int handle = OpenExtractFile(1, path);
        EXPECT_GE(handle, 0);
        EXPECT_EQ(BT_OK, OpenAccountPeriods());
        const int prefill = StartPeriodsPrefill(g_client.business_recno);
        EXPECT_EQ(sql(), prefill != 0);
        const int status = WritePeriodPracticeData(handle, prefill);
        fill_after_writer = g_extract.fill;
        DropPrefill(prefill);
        CloseAccountPeriods(0);
        CloseExtractFile(0, handle);
        g_extract_write = _write;
        reader.handle = OpenExtractFile(0, path);
        EXPECT_EQ(0, ReadExtractHeader(reader.handle, 1));
        return status;
    }

    std::string title(const std::string &name) const { return data.path() + "/" + name; }

    Reader reader;
    int fill_after_writer = 0;
};

// ---- the sections -------------------------------------------------------------------------------

TEST_P(ExtractPracticeSectionsTest, WritesThePeriodDataOfTheBusinessInPeriodOrder) {
    const std::string tax1 = tax_data(EARLY_PERIOD, 1, 0, short_item(1, "A") + short_item(2, pattern(40, 1)));
    const std::string tax2 = tax_data(EARLY_PERIOD, 2, 0, short_item(3, pattern(255, 2)));
    const std::string tax3 = tax_data(EARLY_PERIOD, 2, 7, short_item(3, "trade"));
    const std::string tax4 = tax_data(LATE_PERIOD, 3, 0, "");
    for (const std::string &r : {tax4, tax3, tax1 + AFTER_END, tax2}) insert("qdat1204.qxl", r);
    insert("qdat1204.qxl", tax_data(OTHER_PERIOD, 1, 0, short_item(1, "other")));

    const std::string note1 = tax_note(2, 1, EARLY_PERIOD, 1, long_item(10, "first note"));
    const std::string note2 = tax_note(2, 1, EARLY_PERIOD, 2, long_item(11, pattern(300, 3)) + long_item(12, "x"));
    const std::string short1 = tax_note(3, 1, EARLY_PERIOD, 1, short_item(5, pattern(200, 4)));
    const std::string short2 = tax_note(3, 1, EARLY_PERIOD, 2, short_item(6, "s"));
    const std::string late_note = tax_note(2, 1, LATE_PERIOD, 1, long_item(10, pattern(1000, 5)));
    for (const std::string &r : {short2, note2 + AFTER_END, late_note, short1, note1}) insert("qdat1205.qxl", r);
    insert("qdat1205.qxl", tax_note(2, 0, EARLY_PERIOD, 1, long_item(1, "another sub-field")));
    insert("qdat1205.qxl", tax_note(4, 1, EARLY_PERIOD, 1, long_item(1, "another kind")));
    insert("qdat1205.qxl", tax_note(2, 1, OTHER_PERIOD, 1, long_item(1, "other business")));
    insert("qdat1205.qxl", tax_note(3, 1, OTHER_PERIOD, 1, short_item(1, "other business")));

    const std::string business_tax = client_data(TEST_BUSINESS, 4, 0, 0, long_item(1, pattern(300, 6)) + long_item(2, "y"));
    const std::string share1 = client_data(TEST_BUSINESS, 8, EARLY_PERIOD, 1, long_item(1, "share 1"));
    const std::string share2 = client_data(TEST_BUSINESS, 8, EARLY_PERIOD, 2, long_item(1, "share 2"));
    const std::string share3 = client_data(TEST_BUSINESS, 8, LATE_PERIOD, 1, long_item(1, "share 3"));
    for (const std::string &r : {share3, business_tax + AFTER_END, share2, share1}) insert("QDAT1203.qxl", r);
    insert("QDAT1203.qxl", client_data(TEST_BUSINESS, 6, 0, 0, long_item(405, le(45000, 4))));
    insert("QDAT1203.qxl", client_data(TEST_BUSINESS, 7, 0, 0, long_item(1, "defaults")));
    insert("QDAT1203.qxl", client_data(OTHER_BUSINESS, 4, 0, 0, long_item(1, "other")));
    insert("QDAT1203.qxl", client_data(OTHER_BUSINESS, 8, OTHER_PERIOD, 1, long_item(1, "other")));

    ASSERT_EQ(0, Extract());
    EXPECT_NE(nullptr, g_client_data_file.block.position.position) << "QDAT1203 is left open for the session's end";
    EXPECT_TRUE(ui.messages.empty());

    EXPECT_EQ(title("qdat1204.qxl"), reader.title());
    EXPECT_EQ((Groups{{EARLY_END, {tax1, tax2, tax3}}, {LATE_END, {tax4}}}), reader.groups(TAX_DATA_SHAPE));
    EXPECT_EQ(title("qdat1205.qxl"), reader.title());
    EXPECT_EQ((Groups{{EARLY_END, {note1, note2, short1, short2}}, {LATE_END, {late_note}}}),
              reader.groups(TAX_NOTE_SHAPE));
    EXPECT_EQ(title("QDAT1203.qxl"), reader.title());
    EXPECT_EQ(Records{business_tax}, reader.list(CLIENT_DATA_SHAPE));
    EXPECT_EQ((Groups{{EARLY_END, {share1, share2}}, {LATE_END, {share3}}}), reader.groups(CLIENT_DATA_SHAPE));
    EXPECT_EQ("<no title>", reader.title());
}

TEST_P(ExtractPracticeSectionsTest, ABusinessWithoutAccountPeriodsGetsEmptyLists) {
    insert("qdat1204.qxl", tax_data(EARLY_PERIOD, 1, 0, ""));
    insert("qdat1205.qxl", tax_note(2, 1, EARLY_PERIOD, 1, ""));
    insert("QDAT1203.qxl", client_data(TEST_BUSINESS, 4, 0, 0, ""));
    g_client.business_recno = BUSINESS_WITHOUT_PERIODS;

    ASSERT_EQ(0, Extract());

    EXPECT_EQ(title("qdat1204.qxl"), reader.title());
    EXPECT_EQ(Groups{}, reader.groups(TAX_DATA_SHAPE));
    EXPECT_EQ(title("qdat1205.qxl"), reader.title());
    EXPECT_EQ(Groups{}, reader.groups(TAX_NOTE_SHAPE));
    EXPECT_EQ(title("QDAT1203.qxl"), reader.title());
    EXPECT_EQ(Records{}, reader.list(CLIENT_DATA_SHAPE));
    EXPECT_EQ(Groups{}, reader.groups(CLIENT_DATA_SHAPE));
    EXPECT_EQ("<no title>", reader.title());
}

TEST_P(ExtractPracticeSectionsTest, FilesNotMadeYetGiveEveryPeriodWithoutRecords) {
    ASSERT_EQ(0, Extract());
    EXPECT_TRUE(ui.messages.empty());

    const Groups empty_periods{{EARLY_END, {}}, {LATE_END, {}}};
    EXPECT_EQ(title("qdat1204.qxl"), reader.title());
    EXPECT_EQ(empty_periods, reader.groups(TAX_DATA_SHAPE));
    EXPECT_EQ(title("qdat1205.qxl"), reader.title());
    EXPECT_EQ(empty_periods, reader.groups(TAX_NOTE_SHAPE));
    EXPECT_EQ(title("QDAT1203.qxl"), reader.title());
    EXPECT_EQ(Records{}, reader.list(CLIENT_DATA_SHAPE));
    EXPECT_EQ(empty_periods, reader.groups(CLIENT_DATA_SHAPE));
    EXPECT_EQ("<no title>", reader.title());
}

TEST_P(ExtractPracticeSectionsTest, AWriteFailureAmongTheKindTwoNotesEndsTheSectionThere) {
    // Five notes of 15000 bytes that do not compress fill the extract buffer during the walk.
    for (int16_t number = 1; number <= 5; ++number)
        insert("qdat1205.qxl", tax_note(2, 1, EARLY_PERIOD, number,
                                        long_item(1, noise(7500, uint32_t(number))) + long_item(2, noise(7500, 99))));
    insert("qdat1205.qxl", tax_note(3, 1, EARLY_PERIOD, 1, short_item(1, "short")));
    g_fail_from = EXTRACT_BUFFER_SIZE / 2;
    g_extract_write = FailingWrite;

    EXPECT_NE(0, Extract());

    // Nothing was encoded after the failed write (no kind-3 note, no end marker), and nothing
    // more was written.
    EXPECT_EQ(0, fill_after_writer);
    EXPECT_EQ(0, g_writes_after_failure);
    ASSERT_EQ(1u, ui.messages.size());
    EXPECT_EQ("Extract Failed", ui.messages[0].title);
    EXPECT_EQ("Write to extract file failed - Disk full?", ui.messages[0].text);
    EXPECT_EQ(title("qdat1204.qxl"), reader.title());
    EXPECT_EQ((Groups{{EARLY_END, {}}, {LATE_END, {}}}), reader.groups(TAX_DATA_SHAPE));
    EXPECT_EQ(title("qdat1205.qxl"), reader.title());
}

INSTANTIATE_TEST_SUITE_P(Backends, ExtractPracticeSectionsTest, ::testing::Values(Backend::File, Backend::Sql),
                         backend_name);

}  // namespace
