// Reads, writes, creation and reference counting of the access modules, and the prefill caches of
// the SQL back end.
#include "account_periods.h"
#include "adjustment_shares.h"
#include "adjustments.h"
#include "allocation_basis.h"
#include "asset_records.h"
#include "catalogue.h"
#include "client_data.h"
#include "client_files.h"
#include "datafiles_fixture.h"
#include "fieldtables.h"
#include "fixed_assets.h"
#include "layout_allocation.h"
#include "layout_assets.h"
#include "layout_periods.h"
#include "layout_post.h"
#include "layout_practice.h"
#include "partner_shares.h"
#include "period_links.h"
#include "post_file.h"
#include "post_locks.h"
#include "post_tax.h"
#include "specific_descriptions.h"
#include "support_costs.h"
#include "tax_data.h"
#include "tax_notes.h"

#include <functional>
#include <vector>

namespace {

// ---- reads stay inside the leading key fields asked for ----------------------------------------

// A file under test: how to make it ready, the record form it holds, and its read. Every file's
// first key field is `lead`, its second `second`; the records made carry nothing else but a
// terminator after the fixed part.
struct ReadCase {
    // Shown by SCOPED_TRACE so a failure names the file under test.
    const char *name;
    std::function<int()> open;                      // creates and opens
    uint32_t fixed;                                 // record length before the items
    int terminator;                                 // 4 (long tags), 2 (short tags), 0 (fixed length)
    // Byte offsets and widths (1, 2 or 4) of the first two key fields inside the fixed part, where
    // make_record writes lead and second.
    int lead_offset, lead_width, second_offset, second_width;
    // Inserts one record built by make_record and returns the record-manager status.
    std::function<int(const std::string &)> insert;
    // Reads with an operation from the key (lead, second, zeros), comparing `leading` fields.
    std::function<int(int operation, int32_t lead, int32_t second, int leading, void *buffer, uint32_t capacity)> read;
    std::function<int32_t()> found_lead;            // first key field of the module's key variables
};

// Width 1 and 2 narrow the value; any other width writes four bytes. For example, 300 in a
// one-byte field stores 44.
void put(std::string &record, int offset, int width, int32_t value) {
    auto *p = reinterpret_cast<unsigned char *>(&record[size_t(offset)]);
    if (width == 1) *p = uint8_t(value);
    else if (width == 2) put_i16(p, int16_t(value));
    else put_i32(p, value);
}

std::string make_record(const ReadCase &c, int32_t lead, int32_t second) {
    // The fixed part is all zeros apart from the two key fields. c.terminator bytes of 0xFF
    // follow, so a fixed-length case (terminator 0) has no trailer.
    std::string r(c.fixed, '\0');
    put(r, c.lead_offset, c.lead_width, lead);
    put(r, c.second_offset, c.second_width, second);
    r.append(size_t(c.terminator), '\xff');
    return r;
}

// Adapts a write function taking (operation, data, length) to an insert of a whole record string.
int insert_bytes(const std::function<int(int, const void *, uint32_t)> &write, const std::string &r) {
    return write(BT_INSERT, r.data(), uint32_t(r.size()));
}

std::vector<ReadCase> read_cases() {
    // Lambdas for per-chart files capture chart and code by value; files without a chart use empty
    // captures.
    const char *chart = "ABCD", *code = "0A1";
    std::vector<ReadCase> cases;
    // Post and group post share ReadPostFile and WritePostFile, told apart by PostKind, with a
    // two-field key.
    cases.push_back({"post file", [=] { CreatePostFile(PostKind::Post, chart, code); return OpenPostFile(PostKind::Post, chart, code); },
                     POST_ITEMS, 4, POST_RECORD_TYPE, 4, POST_KEY2, 4,
                     [](const std::string &r) { return insert_bytes([](int o, const void *d, uint32_t n) { return WritePostFile(PostKind::Post, o, d, n); }, r); },
                     [](int op, int32_t a, int32_t b, int n, void *buf, uint32_t cap) { return ReadPostFile(PostKind::Post, op, {a, b}, n, buf, cap); },
                     [] { return g_post_key.record_type; }});
    cases.push_back({"group post file", [=] { CreatePostFile(PostKind::Group, chart, code); return OpenPostFile(PostKind::Group, chart, code); },
                     GROUP_POST_ITEMS, 4, POST_RECORD_TYPE, 4, POST_KEY2, 4,
                     [](const std::string &r) { return insert_bytes([](int o, const void *d, uint32_t n) { return WritePostFile(PostKind::Group, o, d, n); }, r); },
                     [](int op, int32_t a, int32_t b, int n, void *buf, uint32_t cap) { return ReadPostFile(PostKind::Group, op, {a, b}, n, buf, cap); },
                     [] { return g_post_key.record_type; }});
    cases.push_back({"partner shares", [=] { CreatePartnerShares(chart, code); return OpenPartnerShares(chart, code); },
                     SHARES_ITEMS, 4, SHARES_KEY1, 4, SHARES_KEY2, 4,
                     [](const std::string &r) { return insert_bytes(WritePartnerShares, r); },
                     [](int op, int32_t a, int32_t b, int n, void *buf, uint32_t cap) { return ReadPartnerShares(op, {a, b, 0}, n, buf, cap); },
                     [] { return g_shares_key.key1; }});
    cases.push_back({"adjustments", [=] { CreateAdjustments(chart, code); return OpenAdjustments(chart, code); },
                     ADJUST_ITEMS, 4, ADJUST_RECORD_TYPE, 4, ADJUST_KEY2, 4,
                     [](const std::string &r) { return insert_bytes(WriteAdjustments, r); },
                     [](int op, int32_t a, int32_t b, int n, void *buf, uint32_t cap) { return ReadAdjustments(op, {a, b, 0}, n, buf, cap); },
                     [] { return g_adjustment_key.record_type; }});
    cases.push_back({"adjustment shares", [=] { CreateAdjustmentShares(chart, code); return OpenAdjustmentShares(chart, code); },
                     ADJUST_SHARES_ITEMS, 4, ADJUST_SHARES_KEY1, 4, ADJUST_SHARES_KEY2, 4,
                     [](const std::string &r) { return insert_bytes(WriteAdjustmentShares, r); },
                     [](int op, int32_t a, int32_t b, int n, void *buf, uint32_t cap) { return ReadAdjustmentShares(op, {a, b, 0, 0}, n, buf, cap); },
                     [] { return g_adjustment_shares_key.key1; }});
    cases.push_back({"post tax data", [=] { CreatePostTax(chart, code); return OpenPostTax(chart, code); },
                     POST_TAX_ITEMS, 2, POST_TAX_RECORD_TYPE, 2, POST_TAX_KEY2, 4,
                     [](const std::string &r) { return insert_bytes(WritePostTax, r); },
                     [](int op, int32_t a, int32_t b, int n, void *buf, uint32_t cap) {
                         // The first key field is two bytes wide, so lead is narrowed; the values
                         // used, 1 and 2, fit.
                         return ReadPostTax(op, {int16_t(a), b, 0, 0, 0}, n, buf, cap);
                     },
                     [] { return int32_t(g_post_tax_key.record_type); }});
    cases.push_back({"client data", [] { CreateClientData(); return OpenClientData(); },
                     CLIENT_DATA_ITEMS, 4, CLIENT_DATA_RECNO, 4, CLIENT_DATA_KIND, 4,
                     [](const std::string &r) { return insert_bytes(WriteClientData, r); },
                     [](int op, int32_t a, int32_t b, int n, void *buf, uint32_t cap) { return ReadClientData(op, {a, b, 0, 0}, n, buf, cap); },
                     [] { return g_client_data_key.business_recno; }});
    cases.push_back({"tax data", [] { CreateTaxData(); return OpenTaxData(); },
                     TAX_DATA_ITEMS, 2, TAX_DATA_PERIOD, 4, TAX_DATA_FIELD, 2,
                     [](const std::string &r) { return insert_bytes(WriteTaxData, r); },
                     [](int op, int32_t a, int32_t b, int n, void *buf, uint32_t cap) { return ReadTaxData(op, {a, int16_t(b), 0}, n, buf, cap); },
                     [] { return g_tax_data_key.period; }});
    cases.push_back({"tax notes", [] { CreateTaxNotes(); return OpenTaxNotes(); },
                     TAX_NOTE_ITEMS, 4, TAX_NOTE_TYPE, 2, TAX_NOTE_SUBFIELD, 2,
                     [](const std::string &r) { return insert_bytes(WriteTaxNotes, r); },
                     [](int op, int32_t a, int32_t b, int n, void *buf, uint32_t cap) {
                         // Both key fields are two bytes wide here.
                         return ReadTaxNotes(op, {int16_t(a), int16_t(b), 0, 0}, n, buf, cap);
                     },
                     [] { return int32_t(g_tax_note_key.type); }});
    cases.push_back({"asset records by period", [] { CreateAssets(); return OpenAssets(); },
                     ASSET_ITEMS, 2, ASSET_PERIOD, 4, ASSET_GROUP, 4,
                     [](const std::string &r) { return insert_bytes(WriteAssets, r); },
                     [](int op, int32_t a, int32_t b, int n, void *buf, uint32_t cap) {
                         AssetKey key;
                         key.period = a;
                         // The chart lies between period and group in the key and is left empty;
                         // with one leading field only the period is compared.
                         std::strcpy(key.chart, "");
                         key.group = b;
                         // leading 1: the period; 2 would take the chart in too
                         return ReadAssets(op, key, 1, n, buf, cap);
                     },
                     [] { return g_asset_key.period; }});
    cases.push_back({"account periods", [] { CreateAccountPeriods(); return OpenAccountPeriods(); },
                     PERIOD_RECORD_SIZE, 0, PERIOD_BUSINESS_RECNO, 4, PERIOD_END_DATE, 4,
                     [](const std::string &r) {
                         // Account periods are fixed length (terminator 0). The insert unpacks the
                         // record bytes into a struct rather than writing them raw.
                         AccountPeriod period = UnpackAccountPeriod(reinterpret_cast<const unsigned char *>(r.data()));
                         // Gives each test record its own id: (1, 4) becomes 14 and (2, 3) becomes
                         // 23.
                         period.id = period.business_recno * 10 + period.end_date;
                         return WriteAccountPeriod(BT_INSERT, period);
                     },
                     [](int op, int32_t a, int32_t b, int n, void *, uint32_t) { return ReadPeriodByBusiness(op, a, b, 0, n); },
                     [] { return g_period_key.business_recno; }});
    cases.push_back({"period links", [] { CreatePeriodLinks(); return OpenPeriodLinks(); },
                     PERIOD_LINK_RECORD_SIZE, 0, PERIOD_LINK_PERIOD_ID, 4, PERIOD_LINK_BUSINESS_RECNO, 4,
                     [](const std::string &r) {
                         const auto *p = reinterpret_cast<const unsigned char *>(r.data());
                         // The link is rebuilt from the two key fields read out of the record
                         // bytes, with an empty third field.
                         return InsertPeriodLink({get_i32(p + PERIOD_LINK_PERIOD_ID), get_i32(p + PERIOD_LINK_BUSINESS_RECNO), ""});
                     },
                     [](int op, int32_t a, int32_t b, int n, void *, uint32_t) { return ReadPeriodLinks(op, {a, b, ""}, n); },
                     [] { return g_period_link_key.period; }});
    cases.push_back({"specific descriptions", [=] { CreateDescriptions(chart); return OpenDescriptions(chart); },
                     DESCRIPTION_ITEMS, 4, DESCRIPTION_TYPE, 4, DESCRIPTION_RECNO, 4,
                     [](const std::string &r) { return insert_bytes(WriteDescriptions, r); },
                     [](int op, int32_t a, int32_t b, int n, void *buf, uint32_t cap) {
                         DescriptionKey key;
                         key.record_type = uint32_t(a);
                         key.business_recno = b;
                         return ReadDescriptions(op, key, n, buf, cap);
                     },
                     [] { return int32_t(g_description_key.record_type); }});
    cases.push_back({"depreciation policies by business", [=] { CreatePolicies(chart); return OpenPolicies(chart); },
                     POLICY_ITEMS, 2, POLICY_BUSINESS_RECNO, 4, POLICY_FIRST_FIELD, 4,
                     [](const std::string &r) { return insert_bytes(WritePolicies, r); },
                     [](int op, int32_t a, int32_t b, int n, void *buf, uint32_t cap) {
                         PolicyKey key;
                         key.business_recno = a;
                         key.first = b;
                         return ReadPolicies(op, key, 1, n, buf, cap);
                     },
                     [] { return g_policy_key.business_recno; }});
    // Only an open is given: the support-costs test below shows it creates the file in an empty
    // data folder. Inserts go through WriteHandleRecord on the module's file handle.
    cases.push_back({"support costs", [] { return OpenSupportCosts(); },
                     ALLOCATION_ITEMS, 4, ALLOCATION_RECORD_TYPE, 4, ALLOCATION_OWNER_KIND, 1,
                     [](const std::string &r) { return WriteHandleRecord(g_support_costs_file, BT_INSERT, r.data(), uint32_t(r.size())); },
                     [](int op, int32_t a, int32_t b, int n, void *buf, uint32_t cap) {
                         AllocationKey key;
                         key.record_type = a;
                         // The owner kind is the one-byte second key field.
                         key.owner_kind = uint8_t(b);
                         return ReadSupportCosts(op, key, n, buf, cap);
                     },
                     [] { return g_support_cost_key.record_type; }});
    // Same layout and key as support costs, but on the allocation-basis file and read.
    cases.push_back({"basis of allocation", [] { return OpenAllocationBasis(); },
                     ALLOCATION_ITEMS, 4, ALLOCATION_RECORD_TYPE, 4, ALLOCATION_OWNER_KIND, 1,
                     [](const std::string &r) { return WriteHandleRecord(g_allocation_file, BT_INSERT, r.data(), uint32_t(r.size())); },
                     [](int op, int32_t a, int32_t b, int n, void *buf, uint32_t cap) {
                         AllocationKey key;
                         key.record_type = a;
                         key.owner_kind = uint8_t(b);
                         return ReadAllocationBasis(op, key, n, buf, cap);
                     },
                     [] { return g_allocation_key.record_type; }});
    return cases;
}

using AccessModuleTest = DataFilesTest;

TEST_P(AccessModuleTest, ReadMeetingOtherLeadingKeyFieldsGivesKeyNotFound) {
    for (const ReadCase &c : read_cases()) {
        SCOPED_TRACE(c.name);
        // Each case opens its own file, and every case inserts the same two keys, (1, 4) and (2,
        // 3).
        ASSERT_EQ(c.open(), BT_OK);
        ui.messages.clear();   // the reports of the files created
        const std::string first = make_record(c, 1, 4), second = make_record(c, 2, 3);
        ASSERT_EQ(c.insert(first), BT_OK);
        ASSERT_EQ(c.insert(second), BT_OK);
        // Filled with 0xEE so a read that copies nothing leaves it equal to untouched.
        std::string buffer(64, '\xee');
        const std::string untouched = buffer;

        // From (1, 5) the next record is (2, 3): outside a leading field of 1.
        EXPECT_EQ(c.read(BT_GET_GREATER_OR_EQUAL, 1, 5, 1, buffer.data(), uint32_t(buffer.size())), BT_KEY_NOT_FOUND);
        EXPECT_EQ(c.found_lead(), 2);   // the key variables name the record met
        // A read that stops outside the leading fields copies no record, although the key
        // variables moved.
        EXPECT_EQ(buffer, untouched);

        // Without comparing, the same read gives the record.
        EXPECT_EQ(c.read(BT_GET_GREATER_OR_EQUAL, 1, 5, 0, buffer.data(), uint32_t(buffer.size())), BT_OK);
        EXPECT_EQ(c.found_lead(), 2);
        // Only cases with a terminator compare bytes, because the fixed-length reads ignore the
        // buffer.
        if (c.terminator) {
            EXPECT_EQ(buffer.substr(0, second.size()), second);
        }

        // Inside the leading field the read finds its record; a lock bias changes nothing.
        EXPECT_EQ(c.read(BT_GET_GREATER_OR_EQUAL + 100, 1, 0, 1, buffer.data(), uint32_t(buffer.size())), BT_OK);
        EXPECT_EQ(c.found_lead(), 1);
        if (c.terminator) {
            EXPECT_EQ(buffer.substr(0, first.size()), first);
        }
        // From (1, 4) the next record is (2, 3), which differs in the first of the two compared
        // fields.
        EXPECT_EQ(c.read(BT_GET_GREATER, 1, 4, 2, nullptr, 0), BT_KEY_NOT_FOUND);
        // An exact match on both fields is found even with no buffer.
        EXPECT_EQ(c.read(BT_GET_EQUAL, 2, 3, 2, nullptr, 0), BT_OK);
        // Nothing follows (2, 3), so even without comparing, the read reaches end of file.
        EXPECT_EQ(c.read(BT_GET_GREATER, 2, 3, 0, nullptr, 0), BT_END_OF_FILE);
        // No insert or read, including the failing ones, reports a message.
        EXPECT_TRUE(ui.messages.empty());
    }
}

TEST_P(AccessModuleTest, ReadIntoASmallBufferSaysSo) {
    ASSERT_EQ(OpenOrCreateDataFile(g_tax_data_file), BT_OK);
    std::string record(TAX_DATA_ITEMS, '\0');
    // The first four bytes of the fixed part are set to 9, the value the read key below starts
    // with.
    put_i32(reinterpret_cast<unsigned char *>(&record[0]), 9);
    // Eight bytes of item data and a two-byte 0xFF terminator are appended to the fixed part.
    record += std::string("\x01\x00\x03" "abc" "\xff\xff", 8);
    ASSERT_EQ(WriteTaxData(BT_INSERT, record.data(), uint32_t(record.size())), BT_OK);
    std::string buffer(12, '\0');
    // A 12-byte buffer is shorter than the record. The read reports BT_DATA_BUFFER_TOO_SHORT yet
    // still fills the buffer with the record's first 12 bytes.
    EXPECT_EQ(ReadTaxData(BT_GET_EQUAL, {9, 0, 0}, 3, buffer.data(), uint32_t(buffer.size())), BT_DATA_BUFFER_TOO_SHORT);
    EXPECT_EQ(buffer, record.substr(0, 12));
    // The file block keeps the full record length, TAX_DATA_ITEMS + 8, not the 12 bytes copied.
    EXPECT_EQ(g_tax_data_file.block.data_length, record.size());
}

TEST_P(AccessModuleTest, UpdateAndDeleteWorkOnTheRecordLastRead) {
    ASSERT_EQ(OpenOrCreateDataFile(g_client_data_file), BT_OK);
    std::string record(CLIENT_DATA_ITEMS + 4, '\xff');
    // The fixed part is zeroed, leaving the last four 0xFF bytes as the terminator.
    std::memset(&record[0], 0, CLIENT_DATA_ITEMS);
    auto *p = reinterpret_cast<unsigned char *>(&record[0]);
    put_i32(p + CLIENT_DATA_RECNO, TEST_BUSINESS);
    put_i32(p + CLIENT_DATA_KIND, CLIENT_DATA_TAX_SHARES);
    // Three records for one business and kind, told apart by sequence 1, 2 and 3.
    for (int32_t share = 1; share <= 3; ++share) {
        put_i32(p + CLIENT_DATA_SEQUENCE, share);
        ASSERT_EQ(WriteClientData(BT_INSERT, record.data(), uint32_t(record.size())), BT_OK);
    }
    // Walk the business's kind-8 records, deleting the second.
    ClientDataKey key{TEST_BUSINESS, CLIENT_DATA_TAX_SHARES, 0, 0};
    std::vector<int32_t> seen;
    // Two leading fields are compared, so the walk stops once the business or kind changes or the
    // file ends.
    while (ReadClientData(BT_GET_GREATER, key, 2, nullptr, 0) == BT_OK) {
        seen.push_back(g_client_data_key.sequence);
        if (g_client_data_key.sequence == 2) {
            // A delete takes no key: it removes the record the last read found.
            EXPECT_EQ(WriteClientData(BT_DELETE, nullptr, 0), BT_OK);
        }
        // The deleted record's key still leads on to sequence 3, so the first walk sees 1, 2 and
        // 3.
        key = g_client_data_key;
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));
    seen.clear();
    // A fresh walk from the start shows the deletion: only 1 and 3.
    key = {TEST_BUSINESS, CLIENT_DATA_TAX_SHARES, 0, 0};
    while (ReadClientData(BT_GET_GREATER, key, 2, nullptr, 0) == BT_OK) {
        seen.push_back(g_client_data_key.sequence);
        key = g_client_data_key;
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 3}));
}

// ---- the post file ----------------------------------------------------------------------------

std::string post_record(int32_t type, int32_t key2, std::vector<std::pair<uint32_t, int32_t>> items = {}) {
    std::string r(POST_ITEMS, '\0');
    auto *p = reinterpret_cast<unsigned char *>(&r[0]);
    put_i32(p + POST_RECORD_TYPE, type);
    put_i32(p + POST_KEY2, key2);
    for (const auto &[tag, value] : items) {
        // Each item is a long-tag header, with the tag in its first four bytes and byte 4 set to
        // 4, the size of the value that follows.
        std::string item(LONG_ITEM_HEADER + 4, '\0');
        auto *q = reinterpret_cast<unsigned char *>(&item[0]);
        put_i32(q, int32_t(tag));
        q[4] = 4;
        put_i32(q + LONG_ITEM_HEADER, value);
        r += item;
    }
    // Four 0xFF bytes end the item list, as the long-tag terminator.
    return r + std::string(4, '\xff');
}

int insert_post(const std::string &r) { return WritePostFile(PostKind::Post, BT_INSERT, r.data(), uint32_t(r.size())); }

TEST_P(AccessModuleTest, PostingEntryReadsFillTheClientContext) {
    ASSERT_EQ(CreatePostFile(PostKind::Post, "ABCD", "0A1"), BT_OK);
    ASSERT_EQ(OpenPostFile(PostKind::Post, "ABCD", "0A1"), BT_OK);
    ASSERT_EQ(insert_post(post_record(POST_TYPE_CONTROL, 0)), BT_OK);
    ASSERT_EQ(insert_post(post_record(POST_TYPE_ENTRY, 1, {{ENTRY_TAG_FLAGS, 0}})), BT_OK);
    ASSERT_EQ(insert_post(post_record(POST_TYPE_ENTRY, 2, {{ENTRY_TAG_OTHER_PERIOD, 5}, {ENTRY_TAG_PERIOD, 77}})), BT_OK);
    // A line record sorts after both entries, so it ends the run of entry records.
    ASSERT_EQ(insert_post(post_record(POST_LINE_TYPE_BASE + 2, 1)), BT_OK);

    // Entry 1 carries a flags item but no period item, so the context's entry id stays 0.
    ASSERT_EQ(ReadPostingEntry(PostKind::Post, BT_GET_GREATER, 0), BT_OK);
    EXPECT_EQ(g_client.posting_entry_number, 1);
    EXPECT_EQ(g_client.posting_entry_id, 0);
    // Reading on from entry 1's key2 finds entry 2. Its ENTRY_TAG_PERIOD item, 77, becomes the
    // entry id; the ENTRY_TAG_OTHER_PERIOD item, 5, does not.
    ASSERT_EQ(ReadPostingEntry(PostKind::Post, BT_GET_GREATER, g_post_key.key2), BT_OK);
    EXPECT_EQ(g_client.posting_entry_number, 2);
    EXPECT_EQ(g_client.posting_entry_id, 77);
    // The next record is a line: no more entries, the context stays at entry 2.
    EXPECT_EQ(ReadPostingEntry(PostKind::Post, BT_GET_GREATER, g_post_key.key2), BT_KEY_NOT_FOUND);
    // The key variables still move to the line record that ended the walk.
    EXPECT_EQ(g_post_key.record_type, POST_LINE_TYPE_BASE + 2);
    EXPECT_EQ(g_client.posting_entry_number, 2);
    EXPECT_EQ(g_client.posting_entry_id, 77);
}

TEST_P(AccessModuleTest, PostRecordLocksComeAfterTheRead) {
    ASSERT_EQ(CreatePostFile(PostKind::Post, "ABCD", "0A1"), BT_OK);
    ASSERT_EQ(OpenPostFile(PostKind::Post, "ABCD", "0A1"), BT_OK);
    // No control record yet: the read's status, no lock.
    EXPECT_EQ(LockPostRecord(PostKind::Post, POST_TYPE_CONTROL, 0), BT_KEY_NOT_FOUND);
    EXPECT_EQ(HeldPostLockCount(), 0);
    ASSERT_EQ(insert_post(post_record(POST_TYPE_CONTROL, 0)), BT_OK);
    // A successful lock returns 0 and counts one held lock.
    EXPECT_EQ(LockPostRecord(PostKind::Post, POST_TYPE_CONTROL, 0), 0);
    // A lock on a missing record returns the read's status and leaves the count at 1.
    EXPECT_EQ(LockPostRecord(PostKind::Post, POST_TYPE_ENTRY, 1), BT_KEY_NOT_FOUND);
    EXPECT_EQ(HeldPostLockCount(), 1);
    EXPECT_EQ(UnlockPostRecord(PostKind::Post, POST_TYPE_CONTROL, 0), BT_OK);
    EXPECT_EQ(HeldPostLockCount(), 0);
    // Locks still held when the file is opened again are released then.
    EXPECT_EQ(LockPostRecord(PostKind::Post, POST_TYPE_CONTROL, 0), 0);
    EXPECT_EQ(HeldPostLockCount(), 1);
    ASSERT_EQ(OpenPostFile(PostKind::Post, "ABCD", "0A1"), BT_OK);
    EXPECT_EQ(HeldPostLockCount(), 0);
    // An unlock reads the record first, so a missing record gives the read's status.
    EXPECT_EQ(UnlockPostRecord(PostKind::Post, POST_TYPE_ENTRY, 9), BT_KEY_NOT_FOUND);
}

// ---- creating, opening, counting ------------------------------------------------------------------

TEST_P(AccessModuleTest, CreateMakesAMissingFileWithTheOwnerAndLeavesItClosed) {
    // Nothing has been created yet, so the open fails.
    EXPECT_EQ(OpenTaxNotes(), BT_FILE_NOT_FOUND);
    // The access level is set before the create because the create's report depends on it; the
    // next test sets 0x10 instead.
    session_set16(session, SESSION_ACCESS_LEVEL, 0x8);
    ASSERT_EQ(CreateTaxNotes(), BT_OK);
    // The failed open is reported for a session that may change data.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].title, "Record Manager Error");
    // The text gives status 12 and the full path of the tax-notes file in the data folder.
    EXPECT_EQ(ui.messages[0].text, "Record manager status 12 (file not found) on open of " + data.path() + "/QDAT1205.QXL");
    // The create leaves the file closed, so a delete finds no open file.
    EXPECT_EQ(WriteTaxNotes(BT_DELETE, nullptr, 0), BT_FILE_NOT_OPEN);

    // Only the owner name opens it.
    PositionBlock position{};
    char stranger[BT_OWNER_LENGTH] = "someone";
    uint32_t length = sizeof stranger;
    char path[BT_MAX_PATH];
    std::strcpy(path, g_tax_notes_file.block.path);
    // Opening the file directly with an owner name other than the module's is refused with
    // BT_INVALID_OWNER.
    EXPECT_EQ(QXWinBTRV(BT_OPEN, &position, stranger, &length, path, 0), BT_INVALID_OWNER);
    EXPECT_EQ(OpenTaxNotes(), BT_OK);

    // Create on a file that exists only closes it again.
    ui.messages.clear();
    EXPECT_EQ(CreateTaxNotes(), BT_OK);
    EXPECT_TRUE(ui.messages.empty());
}

// At access level 0x10 the create still makes the file, but the failed open is not reported.
TEST_P(AccessModuleTest, CreateWithoutChangeRightsStaysQuietAboutTheMissingFile) {
    session_set16(session, SESSION_ACCESS_LEVEL, 0x10);
    ASSERT_EQ(CreateTaxData(), BT_OK);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(OpenTaxData(), BT_OK);
}

struct CountedCase {
    // The file pointer lets the test check open_count. close takes 0 for one release, a negative
    // value to close at once, and 1 as used when nothing is left open.
    const char *name;
    DataFile *file;
    std::function<int()> open;
    std::function<int(int)> close;
};

TEST_P(AccessModuleTest, CountedFilesOpenOnceAndCloseAtZero) {
    const std::vector<CountedCase> cases = {
        {"account periods", &g_periods_file, OpenAccountPeriods, CloseAccountPeriods},
        {"clients", &g_client_file, [] { return OpenCountedFile(g_client_file); }, [](int a) { return CloseCountedFile(g_client_file, a); }},
        {"businesses", &g_business_file, [] { return OpenCountedFile(g_business_file); }, [](int a) { return CloseCountedFile(g_business_file, a); }},
    };
    for (const CountedCase &c : cases) {
        SCOPED_TRACE(c.name);
        ui.messages.clear();
        // A missing file: reported, not counted, so the next open tries again.
        EXPECT_EQ(c.open(), BT_FILE_NOT_FOUND);
        EXPECT_EQ(c.file->open_count, 0);
        ASSERT_EQ(ui.messages.size(), 1u);
        // rfind at position 0 returning 0 checks that the text starts with this prefix; the rest
        // names the file.
        EXPECT_EQ(ui.messages[0].text.rfind("Record manager status 12 (file not found) on ", 0), 0u);
        ASSERT_EQ(CreateDataFile(*c.file), BT_OK);

        auto is_open = [&] {
            // Any status but BT_FILE_NOT_OPEN counts as open, including the not-found or
            // end-of-file status of an empty file.
            unsigned char key[BT_MAX_KEY_LENGTH] = {};
            return ReadDataFile(*c.file, BT_GET_FIRST, key, 0) != BT_FILE_NOT_OPEN;
        };
        ASSERT_EQ(c.open(), BT_OK);
        ASSERT_EQ(c.open(), BT_OK);
        ASSERT_EQ(c.open(), BT_OK);
        // Three opens count to 3; only the third close below really closes the file.
        EXPECT_EQ(c.file->open_count, 3);
        EXPECT_EQ(c.close(0), BT_OK);
        EXPECT_TRUE(is_open());
        EXPECT_EQ(c.close(0), BT_OK);
        EXPECT_TRUE(is_open());
        EXPECT_EQ(c.close(0), BT_OK);
        EXPECT_FALSE(is_open());
        EXPECT_EQ(c.close(1), BT_OK);   // nothing left to close
        EXPECT_EQ(c.file->open_count, 0);

        // A negative argument closes at once, whatever the count.
        ASSERT_EQ(c.open(), BT_OK);
        ASSERT_EQ(c.open(), BT_OK);
        EXPECT_EQ(c.close(-1), BT_OK);
        EXPECT_EQ(c.file->open_count, 0);
        EXPECT_FALSE(is_open());
    }
}

// ---- account periods -------------------------------------------------------------------------------

TEST_P(AccessModuleTest, AccountPeriodsByBusinessAndEndDateAndByIdentifier) {
    ASSERT_EQ(CreateAccountPeriods(), BT_OK);
    ASSERT_EQ(OpenAccountPeriods(), BT_OK);
    // Identifiers are handed out one after another, starting above zero.
    const int32_t first = NewAccountPeriodId(), second = NewAccountPeriodId();
    ASSERT_GT(first, 0);
    EXPECT_EQ(second, first + 1);
    // The later id is written first, so identifier order and end-date order differ; start dates
    // may be negative, as -370 shows.
    ASSERT_EQ(WriteAccountPeriod(BT_INSERT, {second, TEST_BUSINESS, 40000, 0, 39635}), BT_OK);
    ASSERT_EQ(WriteAccountPeriod(BT_INSERT, {first, TEST_BUSINESS, -5, 0, -370}), BT_OK);
    ASSERT_EQ(WriteAccountPeriod(BT_INSERT, {NewAccountPeriodId(), TEST_BUSINESS + 1, 1, 0, 0}), BT_OK);

    ASSERT_EQ(FindPeriodByEndDate(TEST_BUSINESS, 40000), BT_OK);
    EXPECT_EQ(g_period.id, second);
    EXPECT_EQ(g_period.start_date, 39635);
    // The end date must match exactly; 40001 finds nothing.
    EXPECT_EQ(FindPeriodByEndDate(TEST_BUSINESS, 40001), BT_KEY_NOT_FOUND);
    ASSERT_EQ(ReadPeriodById(first), BT_OK);
    EXPECT_EQ(g_period.end_date, -5);
    EXPECT_EQ(ReadPeriodById(first + 100), BT_KEY_NOT_FOUND);

    // The business's periods in end-date order, negative dates first.
    std::vector<int32_t> ends;
    // Starting the key at INT32_MIN puts the first greater read on the earliest end date. One
    // leading field stops the walk at the next business.
    AccountPeriod at{0, TEST_BUSINESS, INT32_MIN, 0, 0};
    while (ReadPeriodByBusiness(BT_GET_GREATER, at.business_recno, at.end_date, at.number, 1) == BT_OK) {
        ends.push_back(g_period.end_date);
        at = g_period;
    }
    EXPECT_EQ(ends, (std::vector<int32_t>{-5, 40000}));
}

// ---- support costs: items through field tables -----------------------------------------------

TEST_P(AccessModuleTest, SupportCostsAreWrittenFromFieldTablesAndReadBack) {
    ASSERT_EQ(OpenSupportCosts(), BT_OK);   // created in an empty data folder
    char name[41] = "Governance";
    unsigned char amount[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Each entry holds a tag, a size, a kind and the variable it maps; FTAB_END ends the table.
    const FIELD_TABLE table[] = {
        {ALLOCATION_TAG_NAME, sizeof name, FTAB_TEXT, name},
        {ALLOCATION_TAG_AMOUNT, sizeof amount, FTAB_BYTES, amount},
        {FTAB_END, 0, 0, nullptr},
    };
    const AllocationKey key{SUPPORT_COST_GROUP, OWNER_KIND_BUSINESS, TEST_BUSINESS, 7, 0, 0};
    ASSERT_EQ(WriteSupportCost(BT_INSERT, key, table), BT_OK);
    // A null table writes the record with no items.
    ASSERT_EQ(WriteSupportCost(BT_INSERT, {SUPPORT_COST_ACCOUNT, OWNER_KIND_BUSINESS, TEST_BUSINESS, 1, 0, 0}, nullptr), BT_OK);

    unsigned char record[ALLOCATION_MAX_RECORD] = {};
    // A greater read from field1 0, comparing three leading fields, finds the group record with
    // field1 7.
    ASSERT_EQ(ReadSupportCosts(BT_GET_GREATER, {SUPPORT_COST_GROUP, OWNER_KIND_BUSINESS, TEST_BUSINESS, 0, 0, 0}, 3, record, sizeof record),
              BT_OK);
    EXPECT_EQ(g_support_cost_key.field1, 7);
    EXPECT_EQ(get_i32(record + ALLOCATION_BUSINESS_RECNO), TEST_BUSINESS);
    EXPECT_EQ(record[ALLOCATION_OWNER_KIND], OWNER_KIND_BUSINESS);
    // The variables are cleared so the values checked below can only come from the record read
    // back.
    std::memset(name, 0, sizeof name);
    std::memset(amount, 0, sizeof amount);
    // Parses the long-tag items after the fixed part back into the table's variables; 0 means
    // success.
    ASSERT_EQ(Set_Fac_Table_gfac010(FTAB_LONG_TAGS, table, record + ALLOCATION_ITEMS, ALLOCATION_MAX_RECORD - ALLOCATION_ITEMS), 0);
    EXPECT_STREQ(name, "Governance");
    EXPECT_EQ(amount[7], 8);
    // The next record is of the other type: outside three leading fields.
    EXPECT_EQ(ReadSupportCosts(BT_GET_GREATER, g_support_cost_key, 3, record, sizeof record), BT_KEY_NOT_FOUND);
    EXPECT_EQ(g_support_cost_key.record_type, SUPPORT_COST_ACCOUNT);
    // The delete removes the account record the failed read met, not the group record read before
    // it.
    EXPECT_EQ(DeleteSupportCost(), BT_OK);
    // Only the group record with field1 7 remains, so nothing lies beyond its key.
    EXPECT_EQ(ReadSupportCosts(BT_GET_GREATER, {SUPPORT_COST_GROUP, OWNER_KIND_BUSINESS, TEST_BUSINESS, 7, 0, 0}, 0, nullptr, 0),
              BT_END_OF_FILE);
}

// Every access-module test runs on both back ends, named by backend_name.
INSTANTIATE_TEST_SUITE_P(Backends, AccessModuleTest, both_backends(), backend_name);

// ---- prefill caches ------------------------------------------------------------------------------------

TEST(PrefillFilterTest, FilterTexts) {
    char filter[96];
    // The value is written in decimal inside parentheses, with a minus sign for negatives.
    FormatEqualsFilter(filter, sizeof filter, "f_bus_recno", 42);
    EXPECT_STREQ(filter, "(f_bus_recno = 42)");
    FormatEqualsFilter(filter, sizeof filter, "f_bus_recno", -7);
    EXPECT_STREQ(filter, "(f_bus_recno = -7)");
    FormatPositiveFilter(filter, sizeof filter, "f_record_type");
    EXPECT_STREQ(filter, "(f_record_type > 0)");
}

using PrefillTest = DataFilesTest;

TEST_P(PrefillTest, PeriodsOfOneBusinessComeFromTheCacheOnTheSqlBackEnd) {
    ASSERT_EQ(CreateAccountPeriods(), BT_OK);
    ASSERT_EQ(OpenAccountPeriods(), BT_OK);
    for (int32_t business : {TEST_BUSINESS, TEST_BUSINESS + 1})
        for (int32_t end : {100, 200})
            ASSERT_EQ(WriteAccountPeriod(BT_INSERT, {NewAccountPeriodId(), business, end, 0, end - 99}), BT_OK);

    // The handle is nonzero only on the SQL back end; the file back end gets 0.
    const int prefill = StartPeriodsPrefill(TEST_BUSINESS);
    EXPECT_EQ(prefill != 0, sql());
    std::vector<int32_t> ends;
    AccountPeriod at{0, TEST_BUSINESS, 0, 0, 0};
    int status;
    for (;;) {
        // Announcing the cache before each read returns 0 on both back ends, even for a handle of
        // 0.
        EXPECT_EQ(AnnouncePrefill(prefill), 0);
        status = ReadPeriodByBusiness(BT_GET_GREATER, at.business_recno, at.end_date, at.number, 1);
        if (status != BT_OK) break;
        ends.push_back(g_period.end_date);
        at = g_period;
    }
    EXPECT_EQ(ends, (std::vector<int32_t>{100, 200}));
    // The cache holds only the business's rows: its walk ends at the end of the cache; without it
    // the walk meets the next business.
    EXPECT_EQ(status, sql() ? BT_END_OF_FILE : BT_KEY_NOT_FOUND);
    DropPrefill(prefill);
    // After the cache is dropped, reads go to the file again and meet the next business's periods.
    EXPECT_EQ(ReadPeriodByBusiness(BT_GET_GREATER, TEST_BUSINESS, 200, 0, 1), BT_KEY_NOT_FOUND);
}

TEST_P(PrefillTest, PostFileCacheHoldsThePositiveRecordTypes) {
    ASSERT_EQ(CreatePostFile(PostKind::Post, "ABCD", "0A1"), BT_OK);
    ASSERT_EQ(OpenPostFile(PostKind::Post, "ABCD", "0A1"), BT_OK);
    // A record of type 0 sorts before the control record but falls outside the positive-type
    // filter.
    ASSERT_EQ(insert_post(post_record(0, 5)), BT_OK);
    ASSERT_EQ(insert_post(post_record(POST_TYPE_CONTROL, 0)), BT_OK);
    const int prefill = StartPostFilePrefill(PostKind::Post);
    EXPECT_EQ(prefill != 0, sql());
    AnnouncePrefill(prefill);
    // From the lowest key, the file back end finds the type-0 record, while the SQL cache, which
    // lacks it, starts at the control record.
    ASSERT_EQ(ReadPostFile(PostKind::Post, BT_GET_GREATER_OR_EQUAL, {INT32_MIN, 0}, 0, nullptr, 0), BT_OK);
    EXPECT_EQ(g_post_key.record_type, sql() ? POST_TYPE_CONTROL : 0);
    DropPrefill(prefill);
}

TEST_P(PrefillTest, CachesOnTheBusinessFieldOfPoliciesAndDescriptions) {
    ASSERT_EQ(CreatePolicies("ABCD"), BT_OK);
    ASSERT_EQ(OpenPolicies("ABCD"), BT_OK);
    ASSERT_EQ(CreateDescriptions("ABCD"), BT_OK);
    ASSERT_EQ(OpenDescriptions("ABCD"), BT_OK);
    const int policies = StartPoliciesPrefill(TEST_BUSINESS), descriptions = StartDescriptionsPrefill(TEST_BUSINESS);
    // Both caches are made only on the SQL back end.
    EXPECT_EQ(policies != 0, sql());
    EXPECT_EQ(descriptions != 0, sql());
    DropPrefill(policies);
    DropPrefill(descriptions);
    // A file without that fixed field gets no cache.
    ASSERT_EQ(OpenOrCreateDataFile(g_tax_data_file), BT_OK);
    // 0 means no cache, the same value every start call returns on the file back end.
    EXPECT_EQ(StartPrefillEquals(g_tax_data_file, "f_bus_recno", TEST_BUSINESS), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, PrefillTest, both_backends(), backend_name);

}  // namespace
