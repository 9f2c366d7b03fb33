// Sections 10, 12 and 13 of an extract: the fixed-asset data (policies, asset records per period,
// defaults) and the basis-of-allocation and support-cost lists, written as the extract driver
// calls the writers and read back as the replace reads them, on both record-manager back ends.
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
using Kind = qx::ui::RecordingInterface::Kind;

namespace {

using namespace extract_test;

// ---- records ------------------------------------------------------------------------------------

std::string policy(int32_t first, int32_t business, int32_t group, int32_t number, const std::string &items = "") {
    // The 28 bytes ahead of the items are the key POLICY_SHAPE reads: first, business and group (4
    // bytes each), 8 zero bytes, number and 4 zero bytes. SHORT_END closes the record.
    return le(first, 4) + le(business, 4) + le(group, 4) + le(0, 8) + le(number, 4) + le(0, 4) + items + SHORT_END;
}

// Builds an asset record whose 17-byte key is the chart code followed by period, group and number,
// each written by le as 4 bytes.
std::string asset(const std::string &chart, int32_t period, int32_t group, int32_t number, const std::string &items = "") {
    std::string code = chart;
    // The code is cut or padded with NUL bytes to exactly 5, so "ABCD" takes four characters and
    // one NUL. This fixed width keeps the key at the 17 bytes ASSET_SHAPE expects.
    code.resize(5, '\0');
    return code + le(period, 4) + le(group, 4) + le(number, 4) + items + SHORT_END;
}

// Business and kind (4 bytes each) plus 8 zero bytes make the 16-byte key of CLIENT_DATA_SHAPE.
// These records end with LONG_END rather than SHORT_END.
std::string client_data(int32_t business, int32_t kind, const std::string &items) {
    return le(business, 4) + le(kind, 4) + le(0, 8) + items + LONG_END;
}

// The owner kind takes a single byte, so the key is 4 + 1 + 4 + 4 + 8 = 21 bytes, the length in
// ALLOCATION_SHAPE.
std::string allocation(int32_t type, uint8_t owner, int32_t business, int32_t field, const std::string &items = "") {
    return le(type, 4) + char(owner) + le(business, 4) + le(field, 4) + le(0, 8) + items + LONG_END;
}

// ---- reading the extract back -------------------------------------------------------------------

constexpr Shape POLICY_SHAPE{RECORD_FILTER_SHORT_ITEMS, 0, 0, 28};
// The last value of each shape equals the key length its builder writes before the items: 17 for
// an asset, 16 for client data, 21 for an allocation record.
constexpr Shape ASSET_SHAPE{RECORD_FILTER_SHORT_ITEMS, 5, 0, 17};
constexpr Shape CLIENT_DATA_SHAPE{RECORD_FILTER_LONG_ITEMS, 4, 0, 16};
constexpr Shape ALLOCATION_SHAPE{RECORD_FILTER_LONG_ITEMS, 0, 0, 21};

// ---- the fixture ----------------------------------------------------------------------------------

class ExtractAssetsAllocationTest : public SectionWriterTest {
protected:
    // Runs WriteFixedAssets through the fixture's Extract, passing on the handle and prefill that
    // Extract supplies, and returns Extract's result.
    int ExtractFixedAssets() { return Extract([](int handle, int prefill) { return WriteFixedAssets(handle, prefill); }); }

    // Gathers the text of each status entry the recording interface holds, in recorded order. The
    // allocation tests clear ui.entries before a run so that only that run's lines remain.
    std::vector<std::string> status_lines() const {
        std::vector<std::string> out;
        for (const auto &entry : ui.of_kind(Kind::Status)) out.push_back(entry.text);
        return out;
    }

};

// ---- fixed assets -------------------------------------------------------------------------------

TEST_P(ExtractAssetsAllocationTest, WritesThePoliciesAssetsAndDefaultsOfTheBusiness) {
    // Policies are inserted out of key order, and policy2 carries bytes after its end marker. The
    // expected list is policy1, policy2, policy3 without those bytes, so the section keeps key
    // order and cuts each record at its end.
    const std::string policy1 = policy(0, TEST_BUSINESS, 10, 1, short_item(167, le(0, 4)) + short_item(1, pattern(255, 1)));
    const std::string policy2 = policy(0, TEST_BUSINESS, 10, 2, short_item(2, "straight line"));
    const std::string policy3 = policy(1, TEST_BUSINESS, 5, 1);
    for (const std::string &r : {policy3, policy2 + AFTER_END, policy1}) insert("QCHFABCD.QXL", r);
    // Records of another business, and of the business just below TEST_BUSINESS, must not reach
    // the section.
    insert("QCHFABCD.QXL", policy(0, OTHER_BUSINESS, 10, 1));
    insert("QCHFABCD.QXL", policy(0, TEST_BUSINESS - 1, 10, 1));

    // Assets are inserted in reverse order. The records under chart WXYZ and under OTHER_PERIOD
    // are expected to be left out.
    const std::string asset1 = asset("ABCD", EARLY_PERIOD, 10, 1, short_item(1, pattern(250, 2)) + short_item(2, "van"));
    const std::string asset2 = asset("ABCD", EARLY_PERIOD, 10, 2, short_item(1, "desk"));
    const std::string asset3 = asset("ABCD", LATE_PERIOD, 5, 1);
    for (const std::string &r : {asset3, asset2 + AFTER_END, asset1}) insert("qdat3101.qxl", r);
    insert("qdat3101.qxl", asset("WXYZ", EARLY_PERIOD, 10, 1, short_item(1, "another chart")));
    insert("qdat3101.qxl", asset("ABCD", OTHER_PERIOD, 10, 1, short_item(1, "another business")));

    // Only the kind-7 record of TEST_BUSINESS is expected back; neither kind 4 of the same
    // business nor kind 7 of OTHER_BUSINESS is.
    const std::string defaults = client_data(TEST_BUSINESS, 7, long_item(1, pattern(300, 3)) + long_item(2, "y"));
    insert("QDAT1203.qxl", defaults + AFTER_END);
    insert("QDAT1203.qxl", client_data(TEST_BUSINESS, 4, long_item(1, "business tax")));
    insert("QDAT1203.qxl", client_data(OTHER_BUSINESS, 7, long_item(1, "other")));

    ASSERT_EQ(0, ExtractFixedAssets());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_NE(nullptr, g_client_data_file.block.position.position) << "QDAT1203 is left open for the session's end";

    // The title names the policy file qchfxxxx.qxl although the records sit in QCHFABCD.QXL, so
    // the chart code does not appear in the title.
    EXPECT_EQ(title("qchfxxxx.qxl"), reader.title());
    EXPECT_EQ((Records{policy1, policy2, policy3}), reader.list(POLICY_SHAPE));
    EXPECT_EQ(title("qdat3101.qxl"), reader.title());
    // Assets come back grouped by the end of each account period, early before late, and each
    // group is in key order.
    EXPECT_EQ((Groups{{EARLY_END, {asset1, asset2}}, {LATE_END, {asset3}}}), reader.groups(ASSET_SHAPE));
    EXPECT_EQ(title("QDAT1203.qxl"), reader.title());
    EXPECT_EQ(Records{defaults}, reader.list(CLIENT_DATA_SHAPE));
    // Nothing follows the three sub-sections.
    EXPECT_EQ(std::vector<int>{}, reader.rest());
}

// With no records in any of the three files, each sub-section is still written, empty.
TEST_P(ExtractAssetsAllocationTest, FixedAssetFilesNotMadeYetGiveEmptyLists) {
    ASSERT_EQ(0, ExtractFixedAssets());
    EXPECT_TRUE(ui.messages.empty());

    EXPECT_EQ(title("qchfxxxx.qxl"), reader.title());
    EXPECT_EQ(Records{}, reader.list(POLICY_SHAPE));
    EXPECT_EQ(title("qdat3101.qxl"), reader.title());
    // Both period groups appear with no asset records behind them, so the groups follow the
    // business's account periods rather than the stored assets.
    EXPECT_EQ((Groups{{EARLY_END, {}}, {LATE_END, {}}}), reader.groups(ASSET_SHAPE));
    EXPECT_EQ(title("QDAT1203.qxl"), reader.title());
    EXPECT_EQ(Records{}, reader.list(CLIENT_DATA_SHAPE));
    EXPECT_EQ(std::vector<int>{}, reader.rest());
}

// Business 44 gets no asset groups at all, not even empty ones, although an asset record exists in
// the file.
TEST_P(ExtractAssetsAllocationTest, ABusinessWithoutAccountPeriodsGetsAnEmptyAssetList) {
    insert("qdat3101.qxl", asset("ABCD", EARLY_PERIOD, 10, 1));
    g_client.business_recno = 44;

    ASSERT_EQ(0, ExtractFixedAssets());

    EXPECT_EQ(title("qchfxxxx.qxl"), reader.title());
    EXPECT_EQ(Records{}, reader.list(POLICY_SHAPE));
    EXPECT_EQ(title("qdat3101.qxl"), reader.title());
    EXPECT_EQ(Groups{}, reader.groups(ASSET_SHAPE));
}

// ---- basis of allocation and support costs -----------------------------------------------------------

struct AllocationCase {
    // Label given to SCOPED_TRACE, so a failure names its case.
    const char *name;
    const char *file;        // as the section title names it
    const char *disk_name;   // as the file back end keeps it
    // The writer under test, called with the extract handle alone.
    int (*write)(int handle);
    // The two record types the writer takes. The expected lists put first_type records ahead of
    // second_type ones.
    int32_t first_type, second_type;
    // Status texts expected from a run, in this order.
    const char *first_line, *second_line;
};

// Both writers share one record layout and differ only in file, record types and status lines, so
// each allocation test loops over these two cases.
const AllocationCase ALLOCATION_CASES[] = {
    {"basis of allocation", "QDAT3014.qxl", "QDAT3014.QXL", WriteBasisOfAllocation, 2, 7, "backing up basis of allocation ratios",
     "backing up basis of allocation details"},
    {"support costs", "QDAT3013.qxl", "QDAT3013.QXL", WriteSupportCosts, 1, 2, "backing up support cost group detail",
     "backing up support cost account details"},
};

// Runs each writer twice on the same file: first with owner_flag 0, which expects owner kind 4,
// then with owner_flag 1, which expects kind 2.
TEST_P(ExtractAssetsAllocationTest, WritesBothRecordTypesOfTheBusinessAndOwnerKind) {
    for (const AllocationCase &c : ALLOCATION_CASES) {
        SCOPED_TRACE(c.name);
        for (const int32_t owner_flag : {0, 1}) {
            const uint8_t owner = owner_flag ? 2 : 4;
            g_client.owner_flag = owner_flag;
            // Records are inserted on the first run only. The second run reads the same file and
            // must pick the other owner kind out of it.
            if (owner_flag == 0) {
                // Records of both owner kinds, other types and other businesses.
                for (const uint8_t kind : {uint8_t(2), uint8_t(4)}) {
                    // Kind-2 records start their field numbers at 100 so the two kinds never share
                    // a key. For example, kind 2's first-type records use fields 101 and 102.
                    const int32_t base = kind == 2 ? 100 : 0;
                    insert(c.file, allocation(c.first_type, kind, TEST_BUSINESS, base + 2, long_item(2, pattern(8, 1))) + AFTER_END);
                    insert(c.file, allocation(c.first_type, kind, TEST_BUSINESS, base + 1, long_item(1, pattern(300, kind))));
                    insert(c.file, allocation(c.second_type, kind, TEST_BUSINESS, base + 1, long_item(3, le(4010, 4))));
                }
                insert(c.file, allocation(c.first_type, 4, OTHER_BUSINESS, 1));
                insert(c.file, allocation(c.second_type, 4, TEST_BUSINESS - 1, 1));
                insert(c.file, allocation(9, 4, TEST_BUSINESS, 1));
            }
            const int32_t base = owner == 2 ? 100 : 0;
            // Expected in key order, type then field: base + 1 comes before base + 2 of the first
            // type, and the second type follows. The AFTER_END bytes of base + 2 are not carried.
            const Records expected{
                allocation(c.first_type, owner, TEST_BUSINESS, base + 1, long_item(1, pattern(300, owner))),
                allocation(c.first_type, owner, TEST_BUSINESS, base + 2, long_item(2, pattern(8, 1))),
                allocation(c.second_type, owner, TEST_BUSINESS, base + 1, long_item(3, le(4010, 4))),
            };
            // Drops the previous run's status entries so that status_lines holds only this run's
            // two lines.
            ui.entries.clear();

            // Allocation writers take no prefill, so the lambda passes only the handle.
            ASSERT_EQ(0, Extract([&](int handle, int) { return c.write(handle); }));

            EXPECT_EQ((std::vector<std::string>{c.first_line, c.second_line}), status_lines());
            EXPECT_EQ(title(c.file), reader.title());
            EXPECT_EQ(expected, reader.list(ALLOCATION_SHAPE));
            EXPECT_EQ(std::vector<int>{}, reader.rest());
        }
    }
}

// With no records the writer returns 0, writes no section and reports no status line. The file
// back end is also checked for not having created the file; the SQL back end is not checked.
TEST_P(ExtractAssetsAllocationTest, AMissingAllocationFileGivesNoSectionAndIsNotMade) {
    for (const AllocationCase &c : ALLOCATION_CASES) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, Extract([&](int handle, int) { return c.write(handle); }));
        EXPECT_EQ(std::vector<int>{}, reader.rest());
        EXPECT_TRUE(ui.entries.empty());
        if (!sql()) {
            EXPECT_FALSE(on_disk(data, c.disk_name));
        }
    }
}

// Each case fills the first-type pass with 120 incompressible 500-byte records, then adds one
// second-type record.
TEST_P(ExtractAssetsAllocationTest, AWriteFailureInTheFirstPassStillRunsTheSecond) {
    for (const AllocationCase &c : ALLOCATION_CASES) {
        SCOPED_TRACE(c.name);
        // 120 records that do not compress fill the extract buffer during the first pass.
        for (int32_t field = 1; field <= 120; ++field)
            insert(c.file, allocation(c.first_type, 4, TEST_BUSINESS, field, long_item(1, noise(500, uint32_t(field)))));
        insert(c.file, allocation(c.second_type, 4, TEST_BUSINESS, 1, long_item(1, "second pass")));
        // Set to -1 before the run. It is expected to read 0 afterwards here, and 1 in the next
        // test where the second pass also fails.
        g_writes_after_failure = -1;
        // Writes fail once they reach half the extract buffer size, which the noisy first pass is
        // meant to cross.
        g_fail_from = EXTRACT_BUFFER_SIZE / 2;
        g_extract_write = FailingWrite;
        ui.entries.clear();
        ui.messages.clear();

        // A failed pass makes the writer return 1. Even so, both status lines still appear and the
        // second pass still encodes its record.
        EXPECT_EQ(1, Extract([&](int handle, int) { return c.write(handle); }));

        EXPECT_EQ((std::vector<std::string>{c.first_line, c.second_line}), status_lines());
        EXPECT_GT(fill_after_writer, 0) << "the second pass encoded its record";
        EXPECT_EQ(0, g_writes_after_failure) << "no end marker after a failure";
        ASSERT_EQ(1u, ui.messages.size());
        // Only one message appears, because only the first pass meets a failed write.
        EXPECT_EQ("Write to extract file failed - Disk full?", ui.messages[0].text);
    }
}

// Both passes now hold 120 noisy records. The field + 500 seed gives the second pass noise
// different from the first.
TEST_P(ExtractAssetsAllocationTest, WriteFailuresInBothPassesGiveTheFirstFailureNotTheirSum) {
    for (const AllocationCase &c : ALLOCATION_CASES) {
        SCOPED_TRACE(c.name);
        // Each pass has enough records that do not compress to fill the extract buffer.
        for (int32_t field = 1; field <= 120; ++field) {
            insert(c.file, allocation(c.first_type, 4, TEST_BUSINESS, field, long_item(1, noise(500, uint32_t(field)))));
            insert(c.file,
                   allocation(c.second_type, 4, TEST_BUSINESS, field, long_item(1, noise(500, uint32_t(field + 500)))));
        }
        g_writes_after_failure = -1;
        g_fail_from = EXTRACT_BUFFER_SIZE / 2;
        g_extract_write = FailingWrite;
        ui.entries.clear();
        ui.messages.clear();

        // The status stays 1 although both passes failed, while each failure adds its own message,
        // two in all.
        EXPECT_EQ(1, Extract([&](int handle, int) { return c.write(handle); }));

        EXPECT_EQ((std::vector<std::string>{c.first_line, c.second_line}), status_lines());
        EXPECT_EQ(1, g_writes_after_failure) << "the second pass met a failed write of its own";
        EXPECT_EQ(2u, ui.messages.size());
    }
}

// Runs every test of the fixture once per record-manager back end, named by backend_name.
INSTANTIATE_TEST_SUITE_P(Backends, ExtractAssetsAllocationTest, both_backends(), backend_name);

}  // namespace
