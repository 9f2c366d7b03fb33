// Section 6 of an extract, the practice data per account period: the tax data, the tax notes and
// the business-tax record with the tax shares, written as the extract driver calls the writer and
// read back as the replace reads them, on both record-manager back ends.
#include "extract_sections.h"

#include "account_periods.h"
#include "catalogue.h"
#include "client_data.h"
#include "crt.h"
#include "datafiles_fixture.h"
#include "extract_test_records.h"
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

using namespace extract_test;

// Record number given to the client's business in the second test; with it, every section holds
// its title but no period group, although records are stored for the business.
constexpr int32_t BUSINESS_WITHOUT_PERIODS = 44;

// ---- records ------------------------------------------------------------------------------------

std::string tax_data(int32_t period, int16_t field, int32_t trade, const std::string &items) {
    // The fixed part before the items is 4 + 2 + 4 = 10 bytes (period, field, trade), matching the
    // last value in TAX_DATA_SHAPE; tax data always closes with SHORT_END.
    return le(period, 4) + le(field, 2) + le(trade, 4) + items + SHORT_END;
}

std::string tax_note(int16_t kind, int16_t subfield, int32_t period, int16_t number, const std::string &items) {
    // Kind 3 notes close with SHORT_END and every other kind with LONG_END, so the fixed part is 2
    // + 2 + 4 + 2 = 10 bytes. This pairs with NOTE_FILTER's ranges 0–2 long, 3 short and 4 upward
    // long.
    return le(kind, 2) + le(subfield, 2) + le(period, 4) + le(number, 2) + items + (kind == 3 ? SHORT_END : LONG_END);
}

std::string client_data(int32_t business, int32_t kind, int32_t period, int32_t sequence, const std::string &items) {
    // Four 4-byte fields give a 16-byte fixed part, matching the last value in CLIENT_DATA_SHAPE;
    // records always close with LONG_END.
    return le(business, 4) + le(kind, 4) + le(period, 4) + le(sequence, 4) + items + LONG_END;
}

// ---- reading the extract back -------------------------------------------------------------------

constexpr RecordFilterEntry NOTE_FILTER[] = {
    {0, 2, FILTER_LONG_ITEMS}, {3, 3, FILTER_SHORT_ITEMS}, {4, FILTER_KEY_MAX, FILTER_LONG_ITEMS}, {0, 0, FILTER_END}};
// The three shapes tell the reader how to cut records back out of each section. Tax data uses
// short items and client data long items, while notes choose per range through NOTE_FILTER.
constexpr Shape TAX_DATA_SHAPE{RECORD_FILTER_SHORT_ITEMS, 4, 1, 10};
constexpr Shape TAX_NOTE_SHAPE{NOTE_FILTER, 0, 1, 10};
constexpr Shape CLIENT_DATA_SHAPE{RECORD_FILTER_LONG_ITEMS, 4, 0, 16};

// ---- the fixture ----------------------------------------------------------------------------------

class ExtractPracticeSectionsTest : public SectionWriterTest {
protected:
    // The period practice data written as the extract driver writes it, then read back.
    int Extract() {
        // Only the writer call differs between suites. The base fixture makes the extract, calls
        // the lambda with the handle and prefill, and opens `reader` on the result.
        return SectionWriterTest::Extract([](int handle, int prefill) { return WritePeriodPracticeData(handle, prefill); });
    }
};

// ---- the sections -------------------------------------------------------------------------------

TEST_P(ExtractPracticeSectionsTest, WritesThePeriodDataOfTheBusinessInPeriodOrder) {
    const std::string tax1 = tax_data(EARLY_PERIOD, 1, 0, short_item(1, "A") + short_item(2, pattern(40, 1)));
    const std::string tax2 = tax_data(EARLY_PERIOD, 2, 0, short_item(3, pattern(255, 2)));
    const std::string tax3 = tax_data(EARLY_PERIOD, 2, 7, short_item(3, "trade"));
    const std::string tax4 = tax_data(LATE_PERIOD, 3, 0, "");
    // Inserted out of order, with bytes after tax1's end. The read-back expects tax1, tax2 (field
    // 2, trade 0), then tax3 (field 2, trade 7), with AFTER_END cut off.
    for (const std::string &r : {tax4, tax3, tax1 + AFTER_END, tax2}) insert("qdat1204.qxl", r);
    // A record under OTHER_PERIOD must stay out of both period groups.
    insert("qdat1204.qxl", tax_data(OTHER_PERIOD, 1, 0, short_item(1, "other")));

    const std::string note1 = tax_note(2, 1, EARLY_PERIOD, 1, long_item(10, "first note"));
    const std::string note2 = tax_note(2, 1, EARLY_PERIOD, 2, long_item(11, pattern(300, 3)) + long_item(12, "x"));
    const std::string short1 = tax_note(3, 1, EARLY_PERIOD, 1, short_item(5, pattern(200, 4)));
    const std::string short2 = tax_note(3, 1, EARLY_PERIOD, 2, short_item(6, "s"));
    const std::string late_note = tax_note(2, 1, LATE_PERIOD, 1, long_item(10, pattern(1000, 5)));
    // Within a period, the kind 2 notes come out before the kind 3 notes, whatever the insert
    // order.
    for (const std::string &r : {short2, note2 + AFTER_END, late_note, short1, note1}) insert("qdat1205.qxl", r);
    // The next four notes must all stay out: sub-field 0, kind 4, and both kinds under
    // OTHER_PERIOD.
    insert("qdat1205.qxl", tax_note(2, 0, EARLY_PERIOD, 1, long_item(1, "another sub-field")));
    insert("qdat1205.qxl", tax_note(4, 1, EARLY_PERIOD, 1, long_item(1, "another kind")));
    insert("qdat1205.qxl", tax_note(2, 1, OTHER_PERIOD, 1, long_item(1, "other business")));
    insert("qdat1205.qxl", tax_note(3, 1, OTHER_PERIOD, 1, short_item(1, "other business")));

    const std::string business_tax = client_data(TEST_BUSINESS, 4, 0, 0, long_item(1, pattern(300, 6)) + long_item(2, "y"));
    const std::string share1 = client_data(TEST_BUSINESS, 8, EARLY_PERIOD, 1, long_item(1, "share 1"));
    const std::string share2 = client_data(TEST_BUSINESS, 8, EARLY_PERIOD, 2, long_item(1, "share 2"));
    const std::string share3 = client_data(TEST_BUSINESS, 8, LATE_PERIOD, 1, long_item(1, "share 3"));
    // The kind 4 record with period 0 is read as a single list. The kind 8 shares are grouped by
    // period and ordered by sequence.
    for (const std::string &r : {share3, business_tax + AFTER_END, share2, share1}) insert("QDAT1203.qxl", r);
    // Kinds 6 and 7 of the same business, and both records of OTHER_BUSINESS, must not reach the
    // extract.
    insert("QDAT1203.qxl", client_data(TEST_BUSINESS, 6, 0, 0, long_item(405, le(45000, 4))));
    insert("QDAT1203.qxl", client_data(TEST_BUSINESS, 7, 0, 0, long_item(1, "defaults")));
    insert("QDAT1203.qxl", client_data(OTHER_BUSINESS, 4, 0, 0, long_item(1, "other")));
    insert("QDAT1203.qxl", client_data(OTHER_BUSINESS, 8, OTHER_PERIOD, 1, long_item(1, "other")));

    ASSERT_EQ(0, Extract());
    // Unlike the other two files, the client data file stays open after the writer returns.
    EXPECT_NE(nullptr, g_client_data_file.block.position.position) << "QDAT1203 is left open for the session's end";
    EXPECT_TRUE(ui.messages.empty());

    // The sections are read in the order written: qdat1204, qdat1205, then QDAT1203. The final
    // "<no title>" shows that nothing follows them.
    EXPECT_EQ(title("qdat1204.qxl"), reader.title());
    EXPECT_EQ((Groups{{EARLY_END, {tax1, tax2, tax3}}, {LATE_END, {tax4}}}), reader.groups(TAX_DATA_SHAPE));
    EXPECT_EQ(title("qdat1205.qxl"), reader.title());
    EXPECT_EQ((Groups{{EARLY_END, {note1, note2, short1, short2}}, {LATE_END, {late_note}}}),
              reader.groups(TAX_NOTE_SHAPE));
    EXPECT_EQ(title("QDAT1203.qxl"), reader.title());
    // The business-tax list precedes the share groups in the same section.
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

// Nothing is inserted, so no data file exists yet. Each section still carries its title and one
// empty group per account period.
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

// Each note carries two 7500-byte noise items, which the test's own comment says the encoder
// cannot shorten.
TEST_P(ExtractPracticeSectionsTest, AWriteFailureAmongTheKindTwoNotesEndsTheSectionThere) {
    // Five notes of 15000 bytes that do not compress fill the extract buffer during the walk.
    for (int16_t number = 1; number <= 5; ++number)
        insert("qdat1205.qxl", tax_note(2, 1, EARLY_PERIOD, number,
                                        long_item(1, noise(7500, uint32_t(number))) + long_item(2, noise(7500, 99))));
    // The kind 3 note sorts after every kind 2 note, so it must never be encoded once a kind 2
    // write fails.
    insert("qdat1205.qxl", tax_note(3, 1, EARLY_PERIOD, 1, short_item(1, "short")));
    // FailingWrite is installed as the write seam, with g_fail_from set to half of
    // EXTRACT_BUFFER_SIZE.
    g_fail_from = EXTRACT_BUFFER_SIZE / 2;
    g_extract_write = FailingWrite;

    // The failure yields a nonzero status and exactly one "Disk full?" message.
    EXPECT_NE(0, Extract());

    // Nothing was encoded after the failed write (no kind-3 note, no end marker), and nothing
    // more was written.
    EXPECT_EQ(0, fill_after_writer);
    EXPECT_EQ(0, g_writes_after_failure);
    ASSERT_EQ(1u, ui.messages.size());
    EXPECT_EQ("Extract Failed", ui.messages[0].title);
    EXPECT_EQ("Write to extract file failed - Disk full?", ui.messages[0].text);
    // The tax data section was written before the failure and still reads back whole, with both
    // empty period groups and the notes' title after it.
    EXPECT_EQ(title("qdat1204.qxl"), reader.title());
    EXPECT_EQ((Groups{{EARLY_END, {}}, {LATE_END, {}}}), reader.groups(TAX_DATA_SHAPE));
    EXPECT_EQ(title("qdat1205.qxl"), reader.title());
}

// Every test runs once per record-manager back end, named by backend_name.
INSTANTIATE_TEST_SUITE_P(Backends, ExtractPracticeSectionsTest, both_backends(), backend_name);

}  // namespace
