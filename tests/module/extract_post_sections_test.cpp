// The post-file family sections of an extract, on both back ends: what goes into the file for each
// record (cut to its true length, periods as end dates, traders as account order numbers on
// enhanced charts), as separate units where the replace reads them separately, and the end markers
// that close groups and sections.
#include "datafiles_fixture.h"

#include "account_periods.h"
#include "adjustment_shares.h"
#include "adjustments.h"
#include "crt.h"
#include "extract_sections.h"
#include "extractfile.h"
#include "involvement_browse.h"
#include "layout_post.h"
#include "partner_shares.h"
#include "post_file.h"
#include "post_sections.h"
#include "post_tax.h"
#include "practice.h"
#include "practice_people.h"
#include "rm_engine.h"
#include "ui_services.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <string>
#include <vector>

namespace {

// ---- records, built field by field ------------------------------------------------------------

class Rec {
public:
    // A record is a zero-filled fixed part of `fixed` bytes, followed by tagged items appended
    // after it.
    explicit Rec(int fixed) : bytes(size_t(fixed), '\0') {}
    Rec &i32(int offset, int32_t value) {
        // Writes little-endian, low byte first, so 0x01020304 becomes 04 03 02 01. The offset must
        // lie within the fixed part.
        for (int i = 0; i < 4; ++i) bytes[size_t(offset + i)] = char(uint32_t(value) >> (8 * i));
        return *this;
    }
    Rec &i16(int offset, int16_t value) {
        for (int i = 0; i < 2; ++i) bytes[size_t(offset + i)] = char(uint16_t(value) >> (8 * i));
        return *this;
    }
    // Long-tag item: 32-bit tag, 16-bit length, data.
    Rec &long_item(uint32_t tag, const std::string &data) {
        append32(tag);
        append16(uint16_t(data.size()));
        bytes += data;
        return *this;
    }
    Rec &long_i32(uint32_t tag, int32_t value) { return long_item(tag, le32(value)); }
    // The long-item list ends with the four bytes FF FF FF FF.
    Rec &end_long() { return append32(0xFFFFFFFFu); }
    // Short-tag item: 16-bit tag, 8-bit length, data.
    Rec &short_i32(uint16_t tag, int32_t value) {
        append16(tag);
        bytes += char(4);
        bytes += le32(value);
        return *this;
    }
    // The length is a single byte, so data must be at most 255 bytes; the tests use 250-byte
    // pieces at most.
    Rec &short_item(uint16_t tag, const std::string &data) {
        append16(tag);
        bytes += char(data.size());
        bytes += data;
        return *this;
    }
    // The short-item list ends with FF FF.
    Rec &end_short() { return append16(0xFFFF); }
    // Bytes after the terminator that the stored record carries and the extract leaves out.
    Rec &junk(int count) {
        // Fills with 0x5A. The tests store records with this tail but expect the extract to carry
        // only the bytes up to the terminator.
        bytes += std::string(size_t(count), '\x5A');
        return *this;
    }
    // Returns a copy with the last `count` bytes removed; the original is unchanged.
    Rec cut(int count) const {
        Rec r(*this);
        r.bytes.resize(r.bytes.size() - size_t(count));
        return r;
    }

    // Little-endian image of a 32-bit value, shared by i32, the item helpers and D().
    static std::string le32(int32_t value) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i) s[size_t(i)] = char(uint32_t(value) >> (8 * i));
        return s;
    }

    std::string bytes;

private:
    Rec &append32(uint32_t value) {
        bytes += le32(int32_t(value));
        return *this;
    }
    Rec &append16(uint16_t value) {
        bytes += char(value & 0xFF);
        bytes += char(value >> 8);
        return *this;
    }
};

// ---- what the writers put into the extract file, as the trace seam sees it ---------------------

struct Event {
    // `kind` is one of the EXTRACT_TRACE_ kinds; `data` is the bytes written, or empty.
    int kind;
    std::string data;
    bool operator==(const Event &) const = default;
};

// Filled by capture() while g_extract_trace points to it, and cleared by run() before each writer.
std::vector<Event> g_events;

// A null pointer or non-positive length is stored as an empty string, so end markers and titles
// compare equal to the helpers below.
void capture(int kind, const void *data, int length) {
    g_events.push_back({kind, data && length > 0 ? std::string(static_cast<const char *>(data), size_t(length)) : ""});
}

// Shorthand for expected events. D() is a date written as its own bare 4-byte record, and E() is
// an end marker.
Event T(const std::string &title) { return {EXTRACT_TRACE_TITLE, title}; }
Event R(const Rec &record) { return {EXTRACT_TRACE_RECORD, record.bytes}; }
Event D(int32_t date) { return {EXTRACT_TRACE_RECORD, Rec::le32(date)}; }
Event E() { return {EXTRACT_TRACE_END, ""}; }

// Lets gtest print events on a mismatch: the kind name, the data size and up to the first 48 bytes
// in hex.
std::ostream &operator<<(std::ostream &out, const Event &e) {
    static const char *names[] = {"?", "title", "record", "end"};
    out << names[e.kind] << "(" << e.data.size() << ":";
    for (unsigned char c : e.data.substr(0, 48)) out << ' ' << std::hex << int(c) << std::dec;
    return out << ")";
}

// Writes that stop after the first `g_writes_allowed` calls.
int g_writes_allowed = 0;
int g_writes_refused = 0;
// Passes the first g_writes_allowed writes on to _write. Every write after that is counted in
// g_writes_refused and reports 0 bytes written.
int LimitedWrite(int fd, const void *data, unsigned int count) {
    if (g_writes_allowed <= 0) {
        ++g_writes_refused;
        return 0;
    }
    --g_writes_allowed;
    return _write(fd, data, count);
}

// The section title handed to each writer; run() expects it as the first traced event.
constexpr const char *TITLE = "/post/ABCD0A1X.QXL";
constexpr int32_t CORPORATE_DIRECTOR = 77;
constexpr int32_t ORGANISATION = 600;
constexpr int32_t DIRECTOR = 7;
constexpr int32_t UNKNOWN_PERSON = 99;
// MISSING_PERIOD and MISSING_OTHER_PERIOD are never stored, unlike PERIOD and OTHER_PERIOD. The
// numbers only need to differ from the stored ones.
constexpr int32_t PERIOD = 501, OTHER_PERIOD = 502, MISSING_PERIOD = 999, MISSING_OTHER_PERIOD = 998;
// Day numbers. Each stored period starts 364 days before its end, so it covers 365 days.
constexpr int32_t PERIOD_END = 45000, OTHER_PERIOD_END = 44600;

class ExtractPostSectionsTest : public DataFilesTest {
protected:
    // Adds the test business and a corporate one, and stores two account periods for the test
    // business. It then creates OUT under a temporary folder as the extract file and opens it for
    // writing. The trace is hooked up and reports are cleared so each test starts with no events
    // or messages.
    void SetUp() override {
        DataFilesTest::SetUp();
        ASSERT_EQ(practice::add_business(data.path(), {TEST_BUSINESS, "Test Business Ltd", 1}), BT_OK);
        ASSERT_EQ(practice::add_business(data.path(), {CORPORATE_DIRECTOR, "Corporate Director Ltd", 1}), BT_OK);
        ASSERT_EQ(CreateAccountPeriods(), BT_OK);
        ASSERT_EQ(OpenAccountPeriods(), BT_OK);
        for (const AccountPeriod &p : {AccountPeriod{PERIOD, TEST_BUSINESS, PERIOD_END, 0, PERIOD_END - 364},
                                       AccountPeriod{OTHER_PERIOD, TEST_BUSINESS, OTHER_PERIOD_END, 0, OTHER_PERIOD_END - 364}})
            ASSERT_EQ(WriteAccountPeriod(BT_INSERT, p), BT_OK);
        CloseAccountPeriods(0);
        std::snprintf(path_, sizeof path_, "%s/OUT", out_.path().c_str());
        ASSERT_EQ(CreateExtractFile(EXTRACT_FLAG_WRITTEN_HERE, path_, sizeof path_, 1), 0);
        handle_ = OpenExtractFile(1, path_);
        ASSERT_GE(handle_, 0);
        g_events.clear();
        g_extract_trace = capture;
        forget_reports();
    }
    // Closes the write handle unless a test has already closed it and set it to -1.
    void TearDown() override {
        if (handle_ >= 0) CloseExtractFile(1, handle_);
        FreeInvolvementTable();
        DataFilesTest::TearDown();
    }

    // The traders of the business: a person, a type-2 party and a type-5 party.
    void traders() {
        // Involvement numbers run 1 to 3 with account orders 2, 3 and 4. The start date is read
        // after number++, so the dates are 40002, 40003 and 40004. The table is built in bulk
        // mode, which records no message.
        int32_t number = 1;
        for (const auto &[type, id, order] : {std::tuple{PARTY_PERSON, DIRECTOR, 2},
                                              std::tuple{PARTY_BUSINESS, CORPORATE_DIRECTOR, 3},
                                              std::tuple{PARTY_ORGANISATION, ORGANISATION, 4}}) {
            practice::Involvement v;
            v.business_id = TEST_BUSINESS;
            v.involved_type = uint8_t(type);
            v.involved_id = id;
            v.number = number++;
            v.date_started = 40000 + number;
            v.account_order = order;
            ASSERT_EQ(practice::add_involvement(v), BT_OK);
        }
        ASSERT_EQ(BuildInvolvementTable(1), 0);
    }

    // Creates a family file of the test client and inserts the records, in the order given.
    using Creator = int (*)(const char *, const char *);
    using Opener = int (*)(const char *, const char *);
    using Closer = int (*)(int);
    using Writer = int (*)(int, const void *, uint32_t);
    // Creates the file for client "ABCD"/"0A1", inserts the records in the order given, closes it
    // and clears the reports the create made. A failed ASSERT here only leaves this helper, not
    // the test.
    void fill(Creator create, Opener open, Writer write, Closer close, const std::vector<Rec> &records) {
        ASSERT_EQ(create("ABCD", "0A1"), BT_OK);
        ASSERT_EQ(open("ABCD", "0A1"), BT_OK);
        for (const Rec &r : records) ASSERT_EQ(write(BT_INSERT, r.bytes.data(), uint32_t(r.bytes.size())), BT_OK);
        close(0);
        forget_reports();
    }
    // Same as fill(), for the post-file kind given.
    void post_file(PostKind kind, const std::vector<Rec> &records) {
        ASSERT_EQ(CreatePostFile(kind, "ABCD", "0A1"), BT_OK);
        ASSERT_EQ(OpenPostFile(kind, "ABCD", "0A1"), BT_OK);
        for (const Rec &r : records)
            ASSERT_EQ(WritePostFile(kind, BT_INSERT, r.bytes.data(), uint32_t(r.bytes.size())), BT_OK);
        ClosePostFile(kind, 0);
        forget_reports();
    }
    // Creating a missing file reports the failed open first.
    void forget_reports() {
        ui.entries.clear();
        ui.messages.clear();
    }

    // Runs a writer on the open extract file: its status, and the events it made.
    int run(const std::function<int(int, const char *)> &writer, std::vector<Event> *events) {
        // Clears the events first, so each call sees only what this writer traced.
        g_events.clear();
        const int status = writer(handle_, TITLE);
        *events = g_events;
        return status;
    }

    TempFolder out_;
    char path_[QX_PATH_BUFFER] = {};
    int handle_ = -1;
};

// ---- "P" ---------------------------------------------------------------------------------------

Rec entry(int fixed, int32_t number, int32_t period, int32_t other) {
    // An entry record: type POST_TYPE_ENTRY, its number at POST_KEY2, then period, other-period
    // and zero flags as long items.
    return Rec(fixed).i32(POST_RECORD_TYPE, POST_TYPE_ENTRY).i32(POST_KEY2, number)
        .long_i32(ENTRY_TAG_PERIOD, period).long_i32(ENTRY_TAG_OTHER_PERIOD, other).long_i32(ENTRY_TAG_FLAGS, 0)
        .end_long();
}

// A trader slot: its short-item tag and the trader id stored in it.
struct Slot {
    uint16_t tag;
    int32_t value;
};
// A posting line or adjustment: its flags item (unless `flags` is negative) and trader slots.
Rec posting(int fixed, int32_t type, int32_t key2, int64_t flags, const std::vector<Slot> &slots) {
    // Type at offset 0 and key at 4. The date item is derived from the key (45000 - key2), so the
    // records differ. A negative `flags` leaves out the flags item, as for line3.
    Rec r = Rec(fixed).i32(0, type).i32(4, key2).short_i32(LINE_TAG_DATE, 45000 - key2);
    if (flags >= 0) r.short_i32(LINE_TAG_FLAGS, int32_t(flags));
    for (const Slot &s : slots) r.short_i32(s.tag, s.value);
    return r.end_short();
}

// The expected output is derived as follows. Junk is dropped. Entry 1's other period becomes
// OTHER_PERIOD_END, and a date record follows it. Entry 2's missing other period becomes 0, with
// no date record. Entry 3's -5 is kept. Lines of type 10000 follow entry 1 and type 10001 follows
// entry 2, each group closing with E(). On chart version 2 and above, trader ids become account
// orders: DIRECTOR 2, CORPORATE_DIRECTOR 3, ORGANISATION 4 with its KIND4 flag, UNKNOWN_PERSON -1.
// Id 0 stays 0.
TEST_P(ExtractPostSectionsTest, PostingEntriesCarryPeriodEndDatesAndLinesTheirTradersOnEnhancedCharts) {
    traders();
    const Rec control = Rec(POST_ITEMS).i32(POST_RECORD_TYPE, POST_TYPE_CONTROL).i32(POST_CONTROL_FLAGS, 0x11).end_long();
    const Rec entry1 = entry(POST_ITEMS, 1, PERIOD, OTHER_PERIOD);
    const Rec entry2 = entry(POST_ITEMS, 2, MISSING_PERIOD, MISSING_OTHER_PERIOD);
    const Rec entry3 = entry(POST_ITEMS, 3, PERIOD, -5);
    constexpr uint32_t SLOTS_1_AND_3_PARTIES = LINE_FLAG_TRADER1 | LINE_FLAG_TRADER3;
    const Rec line1 = posting(POST_ITEMS, 10000, 1, 0, {{LINE_TAG_TRADER1, DIRECTOR}});
    const Rec line2 = posting(POST_ITEMS, 10000, 2, SLOTS_1_AND_3_PARTIES,
                              {{LINE_TAG_TRADER1, ORGANISATION}, {LINE_TAG_TRADER2, UNKNOWN_PERSON},
                               {LINE_TAG_TRADER3, CORPORATE_DIRECTOR}});
    const Rec line3 = posting(POST_ITEMS, 10000, 3, -1, {{LINE_TAG_TRADER1, 0}});
    const Rec line4 = posting(POST_ITEMS, 10001, 1, LINE_FLAG_TRADER2, {{LINE_TAG_TRADER2, ORGANISATION}});
    post_file(PostKind::Post, {Rec(control).junk(6), Rec(entry1).junk(5), Rec(entry2).junk(1), Rec(entry3),
                               Rec(line1).junk(3), line2, line3, Rec(line4).junk(9)});

    const std::vector<Rec> mapped = {
        posting(POST_ITEMS, 10000, 1, 0, {{LINE_TAG_TRADER1, 2}}),
        posting(POST_ITEMS, 10000, 2, SLOTS_1_AND_3_PARTIES | LINE_FLAG_TRADER1_KIND4,
                {{LINE_TAG_TRADER1, 4}, {LINE_TAG_TRADER2, -1}, {LINE_TAG_TRADER3, 3}}),
        posting(POST_ITEMS, 10000, 3, -1, {{LINE_TAG_TRADER1, 0}}),
        posting(POST_ITEMS, 10001, 1, LINE_FLAG_TRADER2 | LINE_FLAG_TRADER2_KIND4, {{LINE_TAG_TRADER2, 4}}),
    };
    const struct {
        int chart_version;
        bool periods_prefill;   // the run's prefill cache over the business's periods (SQL back end)
        std::vector<Rec> lines;
    } cases[] = {
        {1, false, {line1, line2, line3, line4}},
        {2, false, mapped},
        {3, true, mapped},
    };
    for (const auto &c : cases) {
        g_client.chart_version = c.chart_version;
        // The periods are opened for each case and closed after it, with the prefill dropped in
        // between, so no cache outlives a case.
        ASSERT_EQ(OpenAccountPeriods(), BT_OK);
        g_extract_periods_prefill = c.periods_prefill ? StartPeriodsPrefill(TEST_BUSINESS) : 0;
        // Only the SQL back end is expected to return a prefill handle; the other back end is not
        // checked.
        if (c.periods_prefill && sql()) {
            EXPECT_NE(g_extract_periods_prefill, 0);
        }
        std::vector<Event> events;
        ASSERT_EQ(run(WritePostingSection, &events), 0);
        DropPrefill(g_extract_periods_prefill);
        g_extract_periods_prefill = 0;
        CloseAccountPeriods(0);
        const std::vector<Event> expected = {
            T(TITLE), R(control),
            R(entry(POST_ITEMS, 1, PERIOD, OTHER_PERIOD_END)), D(PERIOD_END), R(c.lines[0]), R(c.lines[1]), R(c.lines[2]), E(),
            R(entry(POST_ITEMS, 2, MISSING_PERIOD, 0)), R(c.lines[3]), E(),
            R(entry3), D(PERIOD_END), E(),
            E(),
        };
        EXPECT_EQ(events, expected) << "chart version " << c.chart_version;
    }
    // Every prefill cache must have been dropped by the end of the loop.
    EXPECT_EQ(qx::rm::prefill_live_count(), 0) << "the post file's prefill cache is dropped";
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().title << ": " << ui.messages.front().text;
}

// Every case ends with two end markers after whatever groups it has. The case table shows the
// rules: type-1 control records are copied, records of type 0 are skipped, lines with no matching
// entry are dropped, and entry 0 and type-9999 records each close with their own E().
TEST_P(ExtractPostSectionsTest, PostingSectionEndsWithTwoEndMarkers) {
    const Rec control0 = Rec(POST_ITEMS).i32(POST_RECORD_TYPE, POST_TYPE_CONTROL).end_long();
    const Rec control1 = Rec(POST_ITEMS).i32(POST_RECORD_TYPE, POST_TYPE_CONTROL).i32(POST_KEY2, 1).end_long();
    const Rec other = Rec(POST_ITEMS).i32(POST_RECORD_TYPE, 3).long_i32(7, 7).end_long();
    const Rec lone_entry = entry(POST_ITEMS, 1, MISSING_PERIOD, 0);
    const Rec orphan_line = posting(POST_ITEMS, 10005, 1, 0, {});
    const Rec entry0 = entry(POST_ITEMS, 0, MISSING_PERIOD, 0);
    const Rec type9999 = Rec(POST_ITEMS).i32(POST_RECORD_TYPE, POST_LINE_TYPE_BASE).i32(POST_KEY2, 1).long_i32(5, 5).end_long();
    const Rec key0 = Rec(POST_ITEMS).long_i32(5, 5).end_long();
    const Rec type0 = Rec(POST_ITEMS).i32(POST_KEY2, 5).long_i32(5, 5).end_long();
    const struct {
        const char *name;
        std::vector<Rec> records;
        std::vector<Event> expected;
    } cases[] = {
        {"type-1 records only", {control0, control1}, {T(TITLE), R(control0), R(control1), E(), E()}},
        {"no records", {}, {T(TITLE), E(), E()}},
        {"lines without an entry", {control0, orphan_line}, {T(TITLE), R(control0), E(), E()}},
        {"a record after the last entry", {control0, lone_entry, other},
         {T(TITLE), R(control0), R(lone_entry), E(), R(other), E(), E()}},
        {"an entry without lines", {lone_entry}, {T(TITLE), R(lone_entry), E(), E()}},
        {"an entry numbered 0 and records of type 9999", {entry0, type9999},
         {T(TITLE), R(entry0), E(), R(type9999), E(), E()}},
        {"records of type 0", {key0, type0, control0}, {T(TITLE), R(control0), E(), E()}},
    };
    for (const auto &c : cases) {
        // Deletes the previous case's post file so each case's records are the only ones stored.
        DeletePostFile(PostKind::Post, "ABCD", "0A1");
        post_file(PostKind::Post, c.records);
        std::vector<Event> events;
        ASSERT_EQ(run(WritePostingSection, &events), 0) << c.name;
        EXPECT_EQ(events, c.expected) << c.name;
    }
}

// The group post file uses the GROUP_POST_ITEMS fixed part. The same entry and line rules apply:
// on chart version 2, the flagged slot holding CORPORATE_DIRECTOR becomes its account order 3.
TEST_P(ExtractPostSectionsTest, GroupPostFileHasItsItemsFromOffset37) {
    g_client.business_type = BUSINESS_GROUP;
    g_client.chart_version = 2;
    traders();
    const Rec control = Rec(GROUP_POST_ITEMS).i32(POST_RECORD_TYPE, POST_TYPE_CONTROL).end_long();
    const Rec entry1 = entry(GROUP_POST_ITEMS, 1, PERIOD, OTHER_PERIOD);
    const Rec line = posting(GROUP_POST_ITEMS, 10000, 1, LINE_FLAG_TRADER1, {{LINE_TAG_TRADER1, CORPORATE_DIRECTOR}});
    post_file(PostKind::Group, {Rec(control).junk(3), Rec(entry1).junk(3), Rec(line).junk(3)});
    std::vector<Event> events;
    ASSERT_EQ(run(WritePostingSection, &events), 0);
    const std::vector<Event> expected = {
        T(TITLE), R(control), R(entry(GROUP_POST_ITEMS, 1, PERIOD, OTHER_PERIOD_END)), D(PERIOD_END),
        R(posting(GROUP_POST_ITEMS, 10000, 1, LINE_FLAG_TRADER1, {{LINE_TAG_TRADER1, 3}})), E(), E(),
    };
    EXPECT_EQ(events, expected);
}

// ---- "Q", "M", "N", "B" --------------------------------------------------------------------------

TEST_P(ExtractPostSectionsTest, FamilySectionsCopyEveryRecordCutAndEndWithTwoEndMarkers) {
    // The records are inserted out of key order (share2 before share1, band2 before band1), yet
    // the test expects them written in key order, with the junk cut off.
    const Rec share1 = Rec(SHARES_ITEMS).i32(SHARES_KEY1, 1).i32(SHARES_KEY2, 1).i32(SHARES_KEY3, 1)
                           .long_i32(SHARES_TAG_PERIOD, PERIOD).end_long();
    const Rec share2 = Rec(SHARES_ITEMS).i32(SHARES_KEY1, 1).i32(SHARES_KEY2, 1).i32(SHARES_KEY3, 2).end_long();
    const Rec band1 = Rec(ADJUST_SHARES_ITEMS).i32(0, 10001).i32(4, 1).i32(8, 1).i32(12, 1).long_i32(1, 5).end_long();
    const Rec band2 = Rec(ADJUST_SHARES_ITEMS).i32(0, 20000).end_long();
    const Rec tax1 = Rec(POST_TAX_ITEMS).i16(POST_TAX_RECORD_TYPE, 1).i32(POST_TAX_KEY2, 1)
                         .short_i32(POST_TAX_TAG_TRADE_ID, 0).end_short();
    const Rec tax2 = Rec(POST_TAX_ITEMS).i16(POST_TAX_RECORD_TYPE, 1).i32(POST_TAX_KEY2, 2).end_short();
    const struct {
        const char *name;
        std::function<void()> make;
        int (*writer)(int, const char *);
        std::vector<Rec> written;
    } cases[] = {
        {"Q", [&] { fill(CreatePartnerShares, OpenPartnerShares, WritePartnerShares, ClosePartnerShares,
                         {Rec(share2).junk(4), Rec(share1).junk(7)}); },
         WritePartnerSharesSection, {share1, share2}},
        {"N", [&] { fill(CreateAdjustmentShares, OpenAdjustmentShares, WriteAdjustmentShares, CloseAdjustmentShares,
                         {Rec(band2).junk(2), Rec(band1).junk(2)}); },
         WriteAdjustmentSharesSection, {band1, band2}},
        {"B", [&] { fill(CreatePostTax, OpenPostTax, WritePostTax, ClosePostTax, {Rec(tax1).junk(3), tax2}); },
         WritePostTaxSection, {tax1, tax2}},
    };
    for (const auto &c : cases) {
        c.make();
        std::vector<Event> events;
        ASSERT_EQ(run(c.writer, &events), 0) << c.name;
        std::vector<Event> expected = {T(TITLE)};
        for (const Rec &r : c.written) expected.push_back(R(r));
        expected.push_back(E());
        expected.push_back(E());
        EXPECT_EQ(events, expected) << c.name;
    }
}

// Each adjustment entry is followed by a 4-byte date: PERIOD_END when its period is found, 0 when
// it is not. The period record is copied as stored. On chart version 2, only the first two slots
// are mapped (DIRECTOR to 2, ORGANISATION to 4 with TRADER2_KIND4). The third keeps
// CORPORATE_DIRECTOR's id even though its flag is set.
TEST_P(ExtractPostSectionsTest, AdjustmentsCarryPeriodEndDatesAndTheirFirstTwoTraderSlots) {
    traders();
    const auto adjustment_entry = [](int32_t number, int32_t period) {
        return Rec(ADJUST_ITEMS).i32(ADJUST_RECORD_TYPE, ADJUST_TYPE_ENTRY).i32(ADJUST_KEY2, number)
            .long_i32(ADJUST_TAG_PERIOD, period).end_long();
    };
    const Rec found = adjustment_entry(1, PERIOD);
    const Rec missing = adjustment_entry(2, MISSING_PERIOD);
    const Rec period = Rec(ADJUST_ITEMS).i32(ADJUST_RECORD_TYPE, ADJUST_TYPE_PERIOD).i32(ADJUST_KEY2, 1)
                           .long_i32(ADJUST_TAG_PERIOD_INDEX, 1).long_i32(ADJUST_TAG_PERIOD_DATE, PERIOD_END).end_long();
    const auto adjustment = [](int32_t flags, int32_t first, int32_t second, int32_t third) {
        return posting(ADJUST_ITEMS, 10000, 1, flags,
                       {{LINE_TAG_TRADER1, first}, {LINE_TAG_TRADER2, second}, {LINE_TAG_TRADER3, third}});
    };
    const Rec stored = adjustment(LINE_FLAG_TRADER2 | LINE_FLAG_TRADER3, DIRECTOR, ORGANISATION, CORPORATE_DIRECTOR);
    fill(CreateAdjustments, OpenAdjustments, WriteAdjustments, CloseAdjustments,
         {Rec(found).junk(2), Rec(missing).junk(2), Rec(period).junk(2), Rec(stored).junk(2)});
    const struct {
        int chart_version;
        Rec adjusted;
    } cases[] = {
        {1, stored},
        {2, adjustment(LINE_FLAG_TRADER2 | LINE_FLAG_TRADER3 | LINE_FLAG_TRADER2_KIND4, 2, 4, CORPORATE_DIRECTOR)},
    };
    for (const auto &c : cases) {
        g_client.chart_version = c.chart_version;
        std::vector<Event> events;
        ASSERT_EQ(run(WriteAdjustmentsSection, &events), 0);
        const std::vector<Event> expected = {
            // An entry whose period is not found still carries its four bytes of date, as 0.
            T(TITLE), R(found), D(PERIOD_END), R(missing), D(0), R(period), R(c.adjusted), E(), E(),
        };
        EXPECT_EQ(events, expected) << "chart version " << c.chart_version;
    }
}

TEST_P(ExtractPostSectionsTest, ARecordTooLongForItsWalkFailsTheSectionInsteadOfBeingDropped) {
    // The partner-share walk reads into 1,024 bytes; a longer record cannot be read whole.
    const Rec first = Rec(SHARES_ITEMS).i32(SHARES_KEY1, 1).long_i32(SHARES_TAG_PERIOD, 1).end_long();
    // The 1,100-byte item makes this record longer than the 1,024-byte read.
    const Rec too_long = Rec(SHARES_ITEMS).i32(SHARES_KEY1, 2).long_item(40, std::string(1100, 'x')).end_long();
    const Rec last = Rec(SHARES_ITEMS).i32(SHARES_KEY1, 3).long_i32(SHARES_TAG_PERIOD, 1).end_long();
    fill(CreatePartnerShares, OpenPartnerShares, WritePartnerShares, ClosePartnerShares, {first, too_long, last});
    std::vector<Event> events;
    // The writer returns BT_DATA_BUFFER_TOO_SHORT. Only the title and the first record come out,
    // so the third record is never reached.
    EXPECT_EQ(run(WritePartnerSharesSection, &events), BT_DATA_BUFFER_TOO_SHORT);
    EXPECT_EQ(events, (std::vector<Event>{T(TITLE), R(first)})) << "no end markers: the section is not whole";
}

TEST_P(ExtractPostSectionsTest, ItemsOf256BytesOrMoreTravelWhole) {
    // 300 bytes valued 1 to 250, so no byte is zero and any change in length or content shows in
    // the comparison.
    std::string big(300, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(1 + i % 250);
    const Rec share = Rec(SHARES_ITEMS).i32(SHARES_KEY1, 1).long_item(40, big).long_i32(SHARES_TAG_PERIOD, 1).end_long();
    fill(CreatePartnerShares, OpenPartnerShares, WritePartnerShares, ClosePartnerShares, {Rec(share).junk(4)});
    // A 256-byte item in a posting entry, one more than a single length byte can hold.
    const Rec posting_entry = Rec(POST_ITEMS).i32(POST_RECORD_TYPE, POST_TYPE_ENTRY).i32(POST_KEY2, 1)
                                  .long_item(120, big.substr(0, 256)).long_i32(ENTRY_TAG_PERIOD, PERIOD).end_long();
    post_file(PostKind::Post, {Rec(posting_entry).junk(4)});

    std::vector<Event> events;
    ASSERT_EQ(run(WritePartnerSharesSection, &events), 0);
    EXPECT_EQ(events, (std::vector<Event>{T(TITLE), R(share), E(), E()}));
    ASSERT_EQ(run(WritePostingSection, &events), 0);
    EXPECT_EQ(events, (std::vector<Event>{T(TITLE), R(posting_entry), D(PERIOD_END), E(), E()}));

    // The reader of the replace finds the same records.
    g_extract_trace = nullptr;
    ASSERT_EQ(CloseExtractFile(1, handle_), 0);
    // Set to -1 so TearDown does not close the handle a second time.
    handle_ = -1;
    ASSERT_EQ(CommitExtractFile(), 0);
    const int reading = OpenExtractFile(0, path_);
    ASSERT_GE(reading, 0);
    // Reads the header and the partner-share section title before asking for the record. The
    // 1,024-byte limit is enough for this record.
    ASSERT_EQ(ReadExtractHeader(reading, 1), 0);
    ASSERT_NE(ReadSectionTitle(reading), nullptr);
    std::vector<unsigned char> buffer(4096);
    ASSERT_EQ(ReadRecord(reading, RECORD_FILTER_LONG_ITEMS, 0, 0, SHARES_ITEMS, buffer.data(), 0, 1024),
              int(share.bytes.size()));
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + long(share.bytes.size())), share.bytes);
    // A further read returns less than 1 once the section's records are used up.
    EXPECT_LT(ReadRecord(reading, RECORD_FILTER_LONG_ITEMS, 0, 0, SHARES_ITEMS, buffer.data(), 0, 1024), 1);
    EXPECT_EQ(PeekListEnd(reading), -1);
    ASSERT_NE(ReadSectionTitle(reading), nullptr);
    ASSERT_EQ(ReadRecord(reading, RECORD_FILTER_POST_FILE, 0, 0, POST_ITEMS, buffer.data(), 0, 4096),
              int(posting_entry.bytes.size()));
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + long(posting_entry.bytes.size())), posting_entry.bytes);
    unsigned char date[4];
    // The posting entry's date travels as a separate 4-byte field after it, matching the D() event
    // seen while writing.
    ASSERT_EQ(ReadField(reading, date, 4, 4), 4);
    EXPECT_EQ(get_i32(date), PERIOD_END);
    EXPECT_LT(ReadRecord(reading, RECORD_FILTER_POST_FILE, 0, 0, POST_ITEMS, buffer.data(), 0, 4096), 1);
    EXPECT_EQ(PeekListEnd(reading), 0);
    CloseExtractFile(0, reading);
}

// ---- failures --------------------------------------------------------------------------------------

TEST_P(ExtractPostSectionsTest, AShortWriteStopsTheSectionWithoutEndMarkers) {
    // Pseudo-random filler from a linear congruential step (multiplier 1103515245, increment
    // 12345), taking the top byte of each state.
    std::string noise(1000, '\0');
    uint32_t seed = 12345;
    for (char &c : noise) c = char((seed = seed * 1103515245u + 12345u) >> 24);
    std::vector<Rec> shares, lines = {entry(POST_ITEMS, 1, PERIOD, 0)};
    for (int32_t i = 1; i <= 80; ++i) {
        // The first noise byte is set to the record number, so each of the 80 share records is
        // different.
        noise[0] = char(i);
        shares.push_back(Rec(SHARES_ITEMS).i32(SHARES_KEY1, 1).i32(SHARES_KEY2, i).long_item(40, noise).end_long());
        // Each line carries three 250-byte short items, keeping every item within a one-byte
        // length.
        lines.push_back(Rec(POST_ITEMS).i32(0, 10000).i32(4, i).short_i32(LINE_TAG_DATE, i)
                            .short_item(2000, noise.substr(0, 250)).short_item(2001, noise.substr(250, 250))
                            .short_item(2002, noise.substr(500, 250)).end_short());
    }
    fill(CreatePartnerShares, OpenPartnerShares, WritePartnerShares, ClosePartnerShares, shares);
    post_file(PostKind::Post, lines);
    const struct {
        const char *name;
        int (*writer)(int, const char *);
    } cases[] = {{"Q", WritePartnerSharesSection}, {"P", WritePostingSection}};
    for (const auto &c : cases) {
        ui.entries.clear();
        g_extract_write = LimitedWrite;
        // Only the title write succeeds; the next write is refused.
        g_writes_allowed = 1;   // the title
        g_writes_refused = 0;
        std::vector<Event> events;
        // A refused write makes the writer return 1. The test expects at least one record event
        // after the title, no end marker, fewer than 80 events, and exactly one refused write, so
        // nothing more is attempted after it.
        EXPECT_EQ(run(c.writer, &events), 1) << c.name;
        g_extract_write = _write;
        ASSERT_GE(events.size(), 2u) << c.name;
        EXPECT_EQ(events.front(), T(TITLE));
        EXPECT_LT(events.size(), 80u) << c.name << ": the section stops at the short write";
        EXPECT_EQ(events.back().kind, EXTRACT_TRACE_RECORD) << c.name;
        for (const Event &e : events) EXPECT_NE(e.kind, EXTRACT_TRACE_END) << c.name;
        EXPECT_EQ(g_writes_refused, 1) << c.name << ": nothing is written after the failure";
        const auto boxes = ui.of_kind(qx::ui::RecordingInterface::Kind::Message);
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        // The failure is reported once, in a message box titled "Extract Failed".
        EXPECT_EQ(boxes[0].title, "Extract Failed");
        // Start the next case on a fresh file.
        CloseExtractFile(0, handle_);
        handle_ = OpenExtractFile(1, path_);
        ASSERT_GE(handle_, 0);
    }
}

// SetUp creates no family file, so all five are missing here. Each writer is expected to return a
// nonzero status and trace nothing, not even its title.
TEST_P(ExtractPostSectionsTest, AMissingFamilyFileGivesItsOpenStatusAndNoSection) {
    const struct {
        const char *name;
        int (*writer)(int, const char *);
    } cases[] = {{"P", WritePostingSection},      {"Q", WritePartnerSharesSection}, {"M", WriteAdjustmentsSection},
                 {"N", WriteAdjustmentSharesSection}, {"B", WritePostTaxSection}};
    for (const auto &c : cases) {
        std::vector<Event> events;
        EXPECT_NE(run(c.writer, &events), 0) << c.name;
        EXPECT_TRUE(events.empty()) << c.name;
    }
}

// Runs every test in the suite once per back end, named by backend_name.
INSTANTIATE_TEST_SUITE_P(Backends, ExtractPostSectionsTest, both_backends(), backend_name);

}  // namespace
