// The restore steps of the post-file family, on both back ends. Sections are written by the
// extract's own writers from one business, then replaced onto another business whose account
// periods and traders carry other numbers; the records that land are checked byte by byte.
#include "datafiles_fixture.h"

#include "account_periods.h"
#include "adjustment_shares.h"
#include "adjustments.h"
#include "catalogue.h"
#include "crt.h"
#include "extract_sections.h"
#include "extractfile.h"
#include "involvement_browse.h"
#include "layout_people.h"
#include "layout_post.h"
#include "partner_shares.h"
#include "period_links.h"
#include "post_file.h"
#include "post_sections.h"
#include "post_tax.h"
#include "practice.h"
#include "practice_people.h"
#include "replace_steps.h"
#include "replace_stream.h"
#include "ui_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

// ---- records, built field by field ----------------------------------------------------------------

std::string le32(int32_t value) {
    // Builds the four bytes of a 32-bit value, low byte first; the cast to uint32_t keeps the
    // shift logical for negative values, and char() keeps the low byte of each shift. For example,
    // 0x01020304 gives 04 03 02 01, and -1 gives FF FF FF FF, the long-item end marker.
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char(uint32_t(value) >> (8 * i));
    return s;
}

// A record as the test expects it on disk: a zero-filled fixed area followed by one of two tagged
// item lists. Long items are a four-byte tag, a two-byte length and the data, closed by tag -1.
// Short items are a two-byte tag, a one-byte length and the data, closed by FF FF. Every builder
// returns *this, so a record is written as one chain.
class Rec {
public:
    // Zero-filling the fixed area makes any key field the test never sets read back as zero, so
    // expected and restored records can be compared byte by byte.
    explicit Rec(int fixed) : bytes(size_t(fixed), '\0') {}
    // Overwrites the four bytes at offset inside the fixed area, so the offset plus four must stay
    // within the size given to the constructor.
    Rec &i32(int offset, int32_t value) {
        bytes.replace(size_t(offset), 4, le32(value));
        return *this;
    }
    // Stores the value low byte first, matching le32, at offset and offset + 1.
    Rec &i16(int offset, int16_t value) {
        bytes[size_t(offset)] = char(value & 0xFF);
        bytes[size_t(offset) + 1] = char(uint16_t(value) >> 8);
        return *this;
    }
    // The length goes into two bytes, low byte first, so the data must be shorter than 65536 bytes
    // for the length to read back whole.
    Rec &long_item(uint32_t tag, const std::string &data) {
        bytes += le32(int32_t(tag));
        bytes += char(data.size() & 0xFF);
        bytes += char(data.size() >> 8);
        bytes += data;
        return *this;
    }
    // A long item carrying one le32 value, so its length field is always 4.
    Rec &long_i32(uint32_t tag, int32_t value) { return long_item(tag, le32(value)); }
    // The long-list end marker is tag -1, the four bytes FF FF FF FF.
    Rec &end_long() {
        bytes += le32(-1);
        return *this;
    }
    // Each short item takes seven bytes: a two-byte tag, a length byte that is always 4, and the
    // le32 value.
    Rec &short_i32(uint16_t tag, int32_t value) {
        bytes += char(tag & 0xFF);
        bytes += char(tag >> 8);
        bytes += char(4);
        bytes += le32(value);
        return *this;
    }
    // Two 0xFF bytes close the short-item list.
    Rec &end_short() {
        bytes += std::string(2, '\xFF');
        return *this;
    }
    // The whole record. It is inserted as is and later compared with what the target's files
    // return.
    std::string bytes;
};

// A posting entry: its period (tag 101, left out when `period` is absent), other period (tag
// 110) and flags (tag 111).
constexpr int32_t NO_ITEM = INT32_MIN;
// Puts the entry type and its number into the fixed area, then the long items in a fixed order:
// the period (unless it is NO_ITEM), the other period and the flags. For example,
// entry(POST_ITEMS, 3, SOURCE_C, -5) gives 503, -5 and 0 under the three tags. Passing NO_ITEM
// builds an entry with no period item at all, which is not the same as a period of 0.
Rec entry(int fixed, int32_t number, int32_t period, int32_t other, int32_t flags = 0) {
    Rec r = Rec(fixed).i32(POST_RECORD_TYPE, POST_TYPE_ENTRY).i32(POST_KEY2, number);
    if (period != NO_ITEM) r.long_i32(ENTRY_TAG_PERIOD, period);
    return r.long_i32(ENTRY_TAG_OTHER_PERIOD, other).long_i32(ENTRY_TAG_FLAGS, flags).end_long();
}

// One short item of a posting line: its tag and its 32-bit value.
struct Item {
    uint16_t tag;
    int32_t value;
};
// A posting line or an adjustment: its date (tag 1005: 45000 minus its second word), flags and items.
Rec posting(int fixed, int32_t type, int32_t key2, uint32_t flags, const std::vector<Item> &items, int32_t key3 = 0) {
    // Type, key2 and key3 go at offsets 0, 4 and 8. The date item always comes first, then the
    // flags, then the items in the order given, because the comparison is byte by byte. For
    // example, key2 = 25 gives a date of 44975.
    Rec r = Rec(fixed).i32(0, type).i32(4, key2).i32(8, key3).short_i32(LINE_TAG_DATE, 45000 - key2);
    r.short_i32(LINE_TAG_FLAGS, int32_t(flags));
    for (const Item &i : items) r.short_i32(i.tag, i.value);
    return r.end_short();
}

// A partner-shares record: three keys, a fixed long item of tag 1 holding 77, then the period. A
// restore is expected to change only the period item.
Rec share(int32_t key1, int32_t key2, int32_t key3, int32_t period) {
    return Rec(SHARES_ITEMS).i32(SHARES_KEY1, key1).i32(SHARES_KEY2, key2).i32(SHARES_KEY3, key3)
        .long_i32(1, 77).long_i32(SHARES_TAG_PERIOD, period).end_long();
}

// An entry record of the adjustments file, holding its number and its period as a long item.
Rec adjustment_entry(int32_t number, int32_t period) {
    return Rec(ADJUST_ITEMS).i32(ADJUST_RECORD_TYPE, ADJUST_TYPE_ENTRY).i32(ADJUST_KEY2, number)
        .long_i32(ADJUST_TAG_PERIOD, period).end_long();
}

// ---- the two businesses ------------------------------------------------------------------------------

constexpr int32_t SOURCE = TEST_BUSINESS;
// Record numbers of the businesses added in SetUp. NO_TRADERS gets no involvements, so every
// trader look-up on it finds nothing.
constexpr int32_t TARGET = 43;
constexpr int32_t NO_TRADERS = 44;
// Post-file codes. Exactly three characters are copied into g_client.post_file_code with memcpy,
// so no terminator comes with them.
constexpr const char *SOURCE_CODE = "0A1";
constexpr const char *TARGET_CODE = "0B2";

// Account periods: the source's and the target's carry other record numbers; END_B and END_C
// are missing from the target.
constexpr int32_t END_A = 45000, END_B = 44600, END_C = 44200;
// The source's three periods carry record numbers 501 to 503. 999 and 998 are period numbers with
// no account period record behind them, so entries naming them have no end date to match.
constexpr int32_t SOURCE_A = 501, SOURCE_B = 502, SOURCE_C = 503, SOURCE_MISSING = 999, SOURCE_MISSING2 = 998;
// The target starts with only the END_A period, so the restore must add any other period that an
// entry's end date calls for.
constexpr int32_t TARGET_A = 801;

// Traders by account order: 2 a person, 3 a type-2 party, 4 a type-5 party; the source also has
// a person of order 5 and a type-2 party of order 6 that the target lacks.
struct Trader {
    // The business the involvement belongs to. Look-ups match traders across the two businesses by
    // account_order, never by id.
    int32_t business;
    uint8_t party_type;
    int32_t id;
    int32_t account_order;
};
// Involved ids on the source side. SOURCE_COMPANY and SOURCE_ONLY_COMPANY are also added as
// businesses in SetUp.
constexpr int32_t SOURCE_PERSON = 7, SOURCE_COMPANY = 77, SOURCE_ORGANISATION = 600, SOURCE_ONLY_PERSON = 8,
                  SOURCE_ONLY_COMPANY = 78;
// The target's traders of orders 2, 3 and 4. The restored records must carry these ids in place of
// the source's.
constexpr int32_t TARGET_PERSON = 17, TARGET_COMPANY = 87, TARGET_ORGANISATION = 610;
// The order of this table fixes the involvement numbers 1 to 8 and the start dates that SetUp
// gives them.
const Trader TRADERS[] = {
    {SOURCE, PARTY_PERSON, SOURCE_PERSON, 2},         {SOURCE, PARTY_BUSINESS, SOURCE_COMPANY, 3},
    {SOURCE, PARTY_ORGANISATION, SOURCE_ORGANISATION, 4}, {SOURCE, PARTY_PERSON, SOURCE_ONLY_PERSON, 5},
    {SOURCE, PARTY_BUSINESS, SOURCE_ONLY_COMPANY, 6},
    {TARGET, PARTY_PERSON, TARGET_PERSON, 2},         {TARGET, PARTY_BUSINESS, TARGET_COMPANY, 3},
    {TARGET, PARTY_ORGANISATION, TARGET_ORGANISATION, 4},
};

// Exact box texts. boxes() is compared with them character for character.
constexpr const char *ACCOUNT_PERIODS_ADDED =
    "Account period end dates not found will be added to file.\n"
    "When replace process completes, check period end dates are correct.";
// Shown when an entry's period has no end date. The entry then gets the period ending 31/12/90,
// which the restore finds or adds.
constexpr const char *DATE_MISSING = "Account period end date missing - 31/12/90 assumed";
// Trader warning for a limited company when some account order has no director; the trader look-up
// test shows other wordings for other business types.
constexpr const char *DIRECTOR_MISSING =
    "Client has at least one director missing or with a different account order to that of the extracted "
    "client.\n\nPostings and adjustments that cannot be attributed to any director will be attributed to "
    "'Unknown' (account order 0).";

using Message = std::pair<std::string, std::string>;   // title, text

using Writer = int (*)(int, const char *);
// One section of the extract: the writer that produces it and the title handed to that writer.
// next_section later expects the kind letter at index 7 of the title's file name, such as P in
// ABCD0A1P.
struct Section {
    Writer writer;
    const char *title;
};

// Each test first acts as the source business to fill its files and write an extract, then
// switches to the target and runs the restore steps on the extract's sections in order. in_
// carries the open extract between the steps. The suite runs once for each back end.
class ReplacePostingTest : public DataFilesTest {
protected:
    // The base SetUp runs first, so the data folder exists before any business, involvement or
    // period is added.
    void SetUp() override {
        DataFilesTest::SetUp();
        // The corporate directors are added as businesses of type 1 next to the three test
        // businesses.
        for (const practice::Business &b :
             {practice::Business{SOURCE, "Source Ltd", BUSINESS_LIMITED_COMPANY},
              practice::Business{TARGET, "Target Ltd", BUSINESS_LIMITED_COMPANY},
              practice::Business{NO_TRADERS, "Alone Ltd", BUSINESS_LIMITED_COMPANY},
              practice::Business{SOURCE_COMPANY, "Corporate Director Ltd", 1},
              practice::Business{SOURCE_ONLY_COMPANY, "Other Director Ltd", 1},
              practice::Business{TARGET_COMPANY, "Target Director Ltd", 1}})
            ASSERT_EQ(practice::add_business(data.path(), b), BT_OK);
        // number is increased before date_started is set, so involvement n starts on 40000 + n +
        // 1. The first starts on 40002 and the eighth on 40009, all after the date 40000 that the
        // look-up test uses.
        int32_t number = 1;
        for (const Trader &t : TRADERS) {
            practice::Involvement v;
            v.business_id = t.business;
            v.involved_type = t.party_type;
            v.involved_id = t.id;
            v.number = number++;
            v.date_started = 40000 + number;
            v.account_order = t.account_order;
            ASSERT_EQ(practice::add_involvement(v), BT_OK);
        }
        // Clears the involvement globals so nothing from an earlier test is left in them.
        g_involvement = CurrentInvolvement{};
        g_involvement_browse = InvolvementBrowseState{};
        // Each period starts 364 days before its end date. Only TARGET_A belongs to the target.
        ASSERT_EQ(CreateAccountPeriods(), BT_OK);
        ASSERT_EQ(OpenAccountPeriods(), BT_OK);
        for (const AccountPeriod &p : {AccountPeriod{SOURCE_A, SOURCE, END_A, 0, END_A - 364},
                                       AccountPeriod{SOURCE_B, SOURCE, END_B, 0, END_B - 364},
                                       AccountPeriod{SOURCE_C, SOURCE, END_C, 0, END_C - 364},
                                       AccountPeriod{TARGET_A, TARGET, END_A, 0, END_A - 364}})
            ASSERT_EQ(WriteAccountPeriod(BT_INSERT, p), BT_OK);
        CloseAccountPeriods(0);
        // The period links file is created here, and linked() then looks the links up by equal
        // key.
        ASSERT_EQ(CreatePeriodLinks(), BT_OK);
        // Starts as "SOURCE". as_target changes it to "TARGET", the name that leads the bulk log
        // lines ("TARGET:  ...").
        std::strcpy(g_client.client_id, "SOURCE");
        // Clears g_replace: period list, record map, counters and warning flags start empty in
        // each test.
        ResetReplaceState();
        forget_messages();
    }
    // Tests that close the extract themselves set in_.handle to -1, so it is never closed twice.
    void TearDown() override {
        if (in_.handle >= 0) CloseExtractFile(0, in_.handle);
        FreeInvolvementTable();
        ResetReplaceState();
        DataFilesTest::TearDown();
    }

    // Drops the boxes and entries gathered so far, so later checks see only what the next step
    // shows.
    void forget_messages() {
        ui.entries.clear();
        ui.messages.clear();
    }
    // The boxes shown, without the record manager's report of each file created afresh.
    std::vector<Message> boxes() const {
        // Record-manager error boxes are left out; every other box is kept in the order it was
        // shown.
        std::vector<Message> shown;
        for (const auto &m : ui.messages)
            if (m.title != "Record Manager Error") shown.push_back({m.title, m.text});
        return shown;
    }

    // ---- the source business's files, and its sections written as the extract writes them --------
    void as_source(int business_type = BUSINESS_LIMITED_COMPANY) {
        // Writing the source files and the extract uses the source's business number, type and
        // post-file code.
        g_client.business_recno = SOURCE;
        g_client.business_type = business_type;
        std::memcpy(g_client.post_file_code, SOURCE_CODE, 3);
    }
    // The target: another business, post-file code and client identifier on the same chart.
    void as_target(int business_type = BUSINESS_LIMITED_COMPANY, const char *post_code = TARGET_CODE) {
        // Every restore step then runs with the target's number, type, code and client identifier.
        // The chart stays the same, so the target's files sit under the same chart code.
        g_client.business_recno = TARGET;
        g_client.business_type = business_type;
        std::memcpy(g_client.post_file_code, post_code, 3);
        std::strcpy(g_client.client_id, "TARGET");
    }

    using Create = int (*)(const char *, const char *);
    using Open = int (*)(const char *, const char *);
    using Write = int (*)(int, const void *, uint32_t);
    using Close = int (*)(int);
    // Creates and opens the source's file under SOURCE_CODE, then inserts each record. Two records
    // with the same key would fail the insert and stop the test. The file is closed before the
    // extract is written.
    void fill(Create create, Open open, Write write, Close close, const std::vector<Rec> &records) {
        ASSERT_EQ(create(g_client.chart_code, SOURCE_CODE), BT_OK);
        ASSERT_EQ(open(g_client.chart_code, SOURCE_CODE), BT_OK);
        for (const Rec &r : records) ASSERT_EQ(write(BT_INSERT, r.bytes.data(), uint32_t(r.bytes.size())), BT_OK);
        close(0);
    }
    // Works like fill, but for a post file of the given kind.
    void post_file(PostKind kind, const std::vector<Rec> &records) {
        ASSERT_EQ(CreatePostFile(kind, g_client.chart_code, SOURCE_CODE), BT_OK);
        ASSERT_EQ(OpenPostFile(kind, g_client.chart_code, SOURCE_CODE), BT_OK);
        for (const Rec &r : records)
            ASSERT_EQ(WritePostFile(kind, BT_INSERT, r.bytes.data(), uint32_t(r.bytes.size())), BT_OK);
        ClosePostFile(kind, 0);
    }

    // Writes the sections from the source business into an extract file and opens it for the
    // replace, at its first title.
    void extract(const std::vector<Section> &sections) {
        // The involvement table is built before the writers run and freed after them.
        ASSERT_EQ(BuildInvolvementTable(1), 0);
        // The extract goes to OUT in a folder of its own. path_ keeps the name so that
        // open_extract can reopen it.
        std::snprintf(path_, sizeof path_, "%s/OUT", out_.path().c_str());
        // The extract is written, closed and committed before it is opened again for reading, as
        // the replace reads it.
        ASSERT_EQ(CreateExtractFile(EXTRACT_FLAG_WRITTEN_HERE, path_, sizeof path_, 1), 0);
        const int handle = OpenExtractFile(1, path_);
        ASSERT_GE(handle, 0);
        for (const Section &s : sections) ASSERT_EQ(s.writer(handle, s.title), 0) << s.title;
        ASSERT_EQ(CloseExtractFile(1, handle), 0);
        ASSERT_EQ(CommitExtractFile(), 0);
        FreeInvolvementTable();
        // Boxes raised while writing are forgotten, so boxes() reports only what the restore steps
        // show.
        open_extract();
        forget_messages();
    }
    // A fresh ReplaceInput holds the handle, file length and header version that the restore steps
    // read from. The header is read here, so the next read is the first section title.
    void open_extract() {
        in_ = ReplaceInput{};
        in_.handle = OpenExtractFile(0, path_);
        ASSERT_GE(in_.handle, 0);
        in_.file_length = _filelength(in_.handle);
        ASSERT_EQ(ReadExtractHeader(in_.handle, EXTRACT_FIRST_VOLUME), 0);
        in_.version = g_extract.header.version;
    }
    // Reads the next section's title, as the driver does before it hands the section to a step.
    void next_section(char kind) {
        // Reads the next title as the driver does; a null title means the file ran out of
        // sections.
        const char *title = ReadSectionTitle(in_.handle);
        ASSERT_NE(title, nullptr) << kind;
        in_.section = TitleFileName(title);
        // Checks the kind letter against the name that TitleFileName gives, so a step that read
        // too few or too many records shows up here as a wrong letter.
        ASSERT_GE(in_.section.size(), 8u);
        ASSERT_EQ(in_.section[7], kind) << in_.section;
    }
    // The file has nothing but its closing end marker left: every section was read to its end.
    void expect_file_read_through() {
        // A refused input fails here with its reason. Otherwise, only the end marker may be left
        // after the last section.
        EXPECT_FALSE(in_.refused) << in_.reason;
        EXPECT_EQ(PeekListEndChecked(in_.handle), ListEnd::EndedAtEof);
    }

    // ---- what landed in the target's files ----------------------------------------------------------
    template <class Read>
    static std::vector<std::string> all_records(const DataFile &file, Read read_next) {
        // The first read asks for the lowest key (GREATER_OR_EQUAL) and each later read asks for
        // the next key above the last one, until a read fails. Each string is cut to the block's
        // data_length, so it has the stored record's length and not the buffer's capacity.
        std::vector<std::string> records;
        std::vector<unsigned char> buffer(DATAFILE_RECORD_CAPACITY);
        for (bool first = true; read_next(first, buffer.data(), uint32_t(buffer.size())) == BT_OK; first = false)
            records.emplace_back(buffer.begin(), buffer.begin() + long(file.block.data_length));
        return records;
    }
    std::vector<std::string> post_records(PostKind kind, const char *post_code = TARGET_CODE) {
        // A file that cannot be opened gives no records, so an expectation of records fails
        // instead of the read going on.
        if (OpenPostFile(kind, g_client.chart_code, post_code) != BT_OK) return {};
        // From the second read on, g_post_key is the key passed in to step past.
        const auto records = all_records(PostFile(kind), [kind](bool first, unsigned char *buffer, uint32_t capacity) {
            return ReadPostFile(kind, first ? BT_GET_GREATER_OR_EQUAL : BT_GET_GREATER, first ? PostKey{INT32_MIN, INT32_MIN} : g_post_key,
                                0, buffer, capacity);
        });
        ClosePostFile(kind, 0);
        return records;
    }
    // Reads the partner shares under post_code, so the tests can also read a source's file.
    std::vector<std::string> share_records(const char *post_code = TARGET_CODE) {
        if (OpenPartnerShares(g_client.chart_code, post_code) != BT_OK) return {};
        const auto records = all_records(g_shares_file, [](bool first, unsigned char *buffer, uint32_t capacity) {
            return ReadPartnerShares(first ? BT_GET_GREATER_OR_EQUAL : BT_GET_GREATER,
                                     first ? SharesKey{INT32_MIN, INT32_MIN, INT32_MIN} : g_shares_key, 0, buffer, capacity);
        });
        ClosePartnerShares(0);
        return records;
    }
    // Reads the target's adjustments, stepping on g_adjustment_key the way post_records steps on
    // g_post_key.
    std::vector<std::string> adjustment_records() {
        if (OpenAdjustments(g_client.chart_code, TARGET_CODE) != BT_OK) return {};
        const auto records = all_records(g_adjustments_file, [](bool first, unsigned char *buffer, uint32_t capacity) {
            return ReadAdjustments(first ? BT_GET_GREATER_OR_EQUAL : BT_GET_GREATER,
                                   first ? AdjustmentKey{INT32_MIN, INT32_MIN, INT32_MIN} : g_adjustment_key, 0, buffer,
                                   capacity);
        });
        CloseAdjustments(0);
        return records;
    }
    // Reads the target's management-accounts partner shares with a four-part key, starting from
    // the lowest.
    std::vector<std::string> adjustment_share_records() {
        if (OpenAdjustmentShares(g_client.chart_code, TARGET_CODE) != BT_OK) return {};
        const auto records = all_records(g_adjustment_shares_file, [](bool first, unsigned char *buffer, uint32_t capacity) {
            return ReadAdjustmentShares(first ? BT_GET_GREATER_OR_EQUAL : BT_GET_GREATER,
                                        first ? AdjustmentSharesKey{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}
                                              : g_adjustment_shares_key,
                                        0, buffer, capacity);
        });
        CloseAdjustmentShares(0);
        return records;
    }
    // Reads the target's business tax records. The key mixes 16-bit and 32-bit parts, each
    // starting from its type's lowest value.
    std::vector<std::string> post_tax_records() {
        if (OpenPostTax(g_client.chart_code, TARGET_CODE) != BT_OK) return {};
        const auto records = all_records(g_post_tax_file, [](bool first, unsigned char *buffer, uint32_t capacity) {
            return ReadPostTax(first ? BT_GET_GREATER_OR_EQUAL : BT_GET_GREATER,
                               first ? PostTaxKey{INT16_MIN, INT32_MIN, INT16_MIN, INT32_MIN, INT32_MIN} : g_post_tax_key,
                               0, buffer, capacity);
        });
        ClosePostTax(0);
        return records;
    }
    // Turns the expected records into the same form that the read helpers return.
    static std::vector<std::string> bytes_of(const std::vector<Rec> &records) {
        std::vector<std::string> out;
        for (const Rec &r : records) out.push_back(r.bytes);
        return out;
    }

    // The target's period with an end date (0 when it has none).
    static int32_t target_period(int32_t end_date) {
        // Gives 0 when the periods file cannot be opened or the target has no period with that end
        // date.
        if (OpenAccountPeriods() != BT_OK) return 0;
        const int32_t id = FindPeriodByEndDate(TARGET, end_date) == BT_OK ? g_period.id : 0;
        CloseAccountPeriods(0);
        return id;
    }
    // Whether a period is linked to the target business on the chart.
    static bool linked(int32_t period) {
        // A period counts as linked only if an equal-key read finds the link for this period, the
        // target business and the current chart.
        if (OpenPeriodLinks() != BT_OK) return false;
        PeriodLinkKey link;
        link.period = period;
        link.business_recno = TARGET;
        std::strcpy(link.chart, g_client.chart_code);
        const bool found = ReadPeriodLinks(BT_GET_EQUAL, link, 3) == BT_OK;
        ClosePeriodLinks(0);
        return found;
    }

    // out_ is the folder the extract is written in. path_ is its full name, and in_ is the reading
    // state the restore steps share.
    TempFolder out_;
    char path_[QX_PATH_BUFFER] = {};
    ReplaceInput in_;
};

// ---- a whole family, onto a business with other numbers ------------------------------------------

TEST_P(ReplacePostingTest, FamilyRoundTripTranslatesPeriodsAndTradersIntoTheTargetsNumbers) {
    // The source writes every file of the family; the target then restores them section by
    // section.
    as_source();
    g_client.chart_version = 2;
    // A control record carrying flags 0x11. It comes back unchanged.
    const Rec control = Rec(POST_ITEMS).i32(POST_RECORD_TYPE, POST_TYPE_CONTROL).i32(POST_CONTROL_FLAGS, 0x11).end_long();
    // All three trader-slot flags set together.
    constexpr uint32_t PARTIES = LINE_FLAG_TRADER1 | LINE_FLAG_TRADER2 | LINE_FLAG_TRADER3;
    // Entry 1: a period the target has, another it lacks, the data-mining flag; its lines carry
    // every kind of trader, traders the target lacks, the "Unknown" trader and family tags.
    // Entries 2 and 5 name periods the source lacks (no date follows them); entry 3 a period
    // the target lacks.
    post_file(PostKind::Post,
              {control, entry(POST_ITEMS, 1, SOURCE_A, SOURCE_B, ENTRY_FLAG_DATA_MINING), entry(POST_ITEMS, 2, SOURCE_MISSING, 0),
               entry(POST_ITEMS, 3, SOURCE_C, -5), entry(POST_ITEMS, 5, SOURCE_MISSING2, 0),
               posting(POST_ITEMS, 10000, 1, 0, {{LINE_TAG_TRADER1, SOURCE_PERSON}, {LINE_TAG_TRADER2, SOURCE_ONLY_PERSON}}),
               posting(POST_ITEMS, 10000, 2, PARTIES,
                       {{LINE_TAG_TRADER1, SOURCE_ORGANISATION}, {LINE_TAG_TRADER2, SOURCE_ONLY_COMPANY},
                        {LINE_TAG_TRADER3, SOURCE_COMPANY}}),
               posting(POST_ITEMS, 10000, 3, 0,
                       {{LINE_TAG_TRADER1, 0}, {1303, 11}, {1304, 12}, {1305, 13}, {1307, 14}, {1310, 15}, {1400, 16}}),
               posting(POST_ITEMS, 10001, 1, 0, {{LINE_TAG_TRADER1, SOURCE_PERSON}})});
    // Two shares of key 1 (periods 501 and 777) and one of key 2 (period 501). Only the first has
    // its period translated: 777 names no entry's period, and key 2 keeps its period.
    fill(CreatePartnerShares, OpenPartnerShares, WritePartnerShares, ClosePartnerShares,
         {share(1, 1, 1, SOURCE_A), share(1, 1, 2, 777), share(2, 5, 5, SOURCE_A)});
    // An adjustments period record with an index and an end date. It comes back unchanged.
    const Rec period_record = Rec(ADJUST_ITEMS).i32(ADJUST_RECORD_TYPE, ADJUST_TYPE_PERIOD).i32(ADJUST_KEY2, 1)
                                  .long_i32(ADJUST_TAG_PERIOD_INDEX, 1).long_i32(ADJUST_TAG_PERIOD_DATE, END_A).end_long();
    // Two adjustment entries (one naming a period with no end date) and two adjustment lines with
    // key3 of 1 and 2, whose traders must be translated.
    fill(CreateAdjustments, OpenAdjustments, WriteAdjustments, CloseAdjustments,
         {adjustment_entry(1, SOURCE_A), adjustment_entry(2, SOURCE_MISSING), period_record,
          posting(ADJUST_ITEMS, 10000, 1, LINE_FLAG_TRADER1, {{LINE_TAG_TRADER1, SOURCE_COMPANY}, {LINE_TAG_TRADER2, SOURCE_PERSON}}, 1),
          posting(ADJUST_ITEMS, 10000, 25, 0, {{LINE_TAG_TRADER2, SOURCE_PERSON}}, 2)});
    // The second record has keys only in its first two words. Both records come back unchanged.
    const std::vector<Rec> management_shares = {
        Rec(ADJUST_SHARES_ITEMS).i32(0, 10001).i32(4, 1).i32(8, 1).i32(12, 1).long_i32(1, 5).end_long(),
        Rec(ADJUST_SHARES_ITEMS).i32(0, 15000).i32(4, 2).end_long()};
    fill(CreateAdjustmentShares, OpenAdjustmentShares, WriteAdjustmentShares, CloseAdjustmentShares, management_shares);
    // Tax records keyed by a 16-bit record type. Both come back byte for byte.
    const std::vector<Rec> tax = {
        Rec(POST_TAX_ITEMS).i16(POST_TAX_RECORD_TYPE, 1).i32(POST_TAX_KEY2, 1).short_i32(POST_TAX_TAG_TRADE_ID, 3).end_short(),
        Rec(POST_TAX_ITEMS).i16(POST_TAX_RECORD_TYPE, 2).i32(POST_TAX_KEY2, 7).end_short()};
    fill(CreatePostTax, OpenPostTax, WritePostTax, ClosePostTax, tax);
    // Five sections in this order. The restore below must read them in the same order, or
    // next_section stops on the wrong letter.
    extract({{WritePostingSection, "/p/ABCD0A1P.QXL"}, {WritePartnerSharesSection, "/p/ABCD0A1Q.QXL"},
             {WriteAdjustmentsSection, "/p/ABCD0A1M.QXL"}, {WriteAdjustmentSharesSection, "/p/ABCD0A1N.QXL"},
             {WritePostTaxSection, "/p/ABCD0A1B.QXL"}});

    // Each step is handed the section that next_section has just opened, and it must read that
    // section to its end.
    as_target();
    next_section('P');
    EXPECT_EQ(RestorePostFile(in_, false), 0);
    next_section('Q');
    EXPECT_EQ(RestorePartnerShares(in_), 0);
    next_section('M');
    EXPECT_EQ(RestoreEntriesPeriodsAdjustments(in_), 0);
    next_section('N');
    EXPECT_EQ(RestoreManagementPartnerShares(in_), 0);
    next_section('B');
    EXPECT_EQ(RestoreBusinessTaxFile(in_), 0);
    expect_file_read_through();

    // target_b and target_c exist only because the restore added them. target_1990 is the period
    // added for the two entries whose period has no end date.
    const int32_t target_b = target_period(END_B), target_c = target_period(END_C);
    const int32_t target_1990 = target_period(date_to_int(31, 12, 1990));
    ASSERT_NE(target_b, 0);
    ASSERT_NE(target_c, 0);
    ASSERT_NE(target_1990, 0);
    EXPECT_EQ(post_records(PostKind::Post),
              bytes_of({control, entry(POST_ITEMS, 1, TARGET_A, target_b, ENTRY_FLAG_DATA_MINING),
                        entry(POST_ITEMS, 2, target_1990, 0), entry(POST_ITEMS, 3, target_c, -5),
                        entry(POST_ITEMS, 5, target_1990, 0),
                        posting(POST_ITEMS, 10000, 1, 0, {{LINE_TAG_TRADER1, TARGET_PERSON}, {LINE_TAG_TRADER2, 0}}),
                        // The type-5 party's kind-4 bit is gone; the party the target lacks is
                        // "Unknown", its slot flag cleared.
                        posting(POST_ITEMS, 10000, 2, LINE_FLAG_TRADER1 | LINE_FLAG_TRADER3,
                                {{LINE_TAG_TRADER1, TARGET_ORGANISATION}, {LINE_TAG_TRADER2, 0},
                                 {LINE_TAG_TRADER3, TARGET_COMPANY}}),
                        // Chart ABCD belongs to no chart family: the family tags are cleared.
                        posting(POST_ITEMS, 10000, 3, 0,
                                {{LINE_TAG_TRADER1, 0}, {1303, 0}, {1304, 0}, {1305, 0}, {1307, 0}, {1310, 0}, {1400, 16}}),
                        posting(POST_ITEMS, 10001, 1, 0, {{LINE_TAG_TRADER1, TARGET_PERSON}})}));
    // Shares of key 1 follow the periods the entries translated; others keep theirs.
    EXPECT_EQ(share_records(), bytes_of({share(1, 1, 1, TARGET_A), share(1, 1, 2, 777), share(2, 5, 5, SOURCE_A)}));
    // Entry records take their posting entry's period; entry 2 came without a date.
    EXPECT_EQ(adjustment_records(),
              bytes_of({adjustment_entry(1, TARGET_A), adjustment_entry(2, target_1990), period_record,
                        posting(ADJUST_ITEMS, 10000, 1, LINE_FLAG_TRADER1,
                                {{LINE_TAG_TRADER1, TARGET_COMPANY}, {LINE_TAG_TRADER2, TARGET_PERSON}}, 1),
                        posting(ADJUST_ITEMS, 10000, 25, 0, {{LINE_TAG_TRADER2, TARGET_PERSON}}, 2)}));
    // Management-accounts shares and tax records pass through untranslated.
    EXPECT_EQ(adjustment_share_records(), bytes_of(management_shares));
    EXPECT_EQ(post_tax_records(), bytes_of(tax));

    // The pairs are kept in the order the entries were read: one pair per entry's own period, so
    // entry 1's other period is not listed. Both missing periods map to the same 1990 period.
    const std::vector<std::pair<int32_t, int32_t>> pairs = {
        {SOURCE_A, TARGET_A}, {SOURCE_MISSING, target_1990}, {SOURCE_C, target_c}, {SOURCE_MISSING2, target_1990}};
    EXPECT_EQ(g_replace.period_list, pairs);
    // The record map holds the same pairs, keyed by source period.
    EXPECT_EQ(g_replace.record_map, RecordNumberMap(pairs.begin(), pairs.end()));
    EXPECT_EQ(g_replace.recorded_entry_id, TARGET_A) << "the entry whose period ends latest";
    EXPECT_EQ(g_replace.recorded_entry_number, 1);
    // Set by entry 1's data-mining flag.
    EXPECT_EQ(g_replace.data_mining, 1);
    EXPECT_EQ(g_replace.lost, 0) << (g_replace.log.empty() ? "" : g_replace.log.front());
    // Every period the restore used or added is linked to the target on the chart, including
    // TARGET_A, which existed before.
    for (int32_t period : {TARGET_A, target_b, target_c, target_1990}) EXPECT_TRUE(linked(period)) << period;
    // One account-period message, one trader warning, one missing-date message.
    EXPECT_EQ(boxes(), (std::vector<Message>{{"Account Periods", ACCOUNT_PERIODS_ADDED},
                                             {"Replace Warning", DIRECTOR_MISSING},
                                             {"Replace Post File", DATE_MISSING}}));
}

// ---- entries without a date or without a period -------------------------------------------------

TEST_P(ReplacePostingTest, EntriesWithoutADateGetThe31December1990PeriodWithOneMessagePerStep) {
    // Trader ids 7 and 8 are the source's person of order 2 and the source-only person of order 5.
    const Rec line1 = posting(POST_ITEMS, 10000, 1, 0, {{LINE_TAG_TRADER1, 7}});
    const Rec line2 = posting(POST_ITEMS, 10001, 3, 0, {{LINE_TAG_TRADER1, 8}});
    // Interactive runs show boxes, in the order the step raises them. Bulk runs show none and
    // instead log the missing-date text once, after the client identifier.
    const struct {
        bool bulk;
        std::vector<Message> boxes;
        std::vector<std::string> log;
    } cases[] = {
        {false, {{"Replace Post File", DATE_MISSING}, {"Account Periods", ACCOUNT_PERIODS_ADDED}}, {}},
        {true, {}, {std::string("TARGET:  ") + DATE_MISSING}},
    };
    // Both cases use the same source code, so the post file is deleted and written again before
    // each extract.
    for (const auto &c : cases) {
        as_source();
        DeletePostFile(PostKind::Post, "ABCD", SOURCE_CODE);
        // Entry 1 has lines, entry 2 none: neither has a date after it.
        post_file(PostKind::Post, {entry(POST_ITEMS, 1, SOURCE_MISSING, 0), entry(POST_ITEMS, 2, SOURCE_MISSING2, 0), line1, line2});
        extract({{WritePostingSection, "/p/ABCD0A1P.QXL"}});
        as_target();
        // Without this reset, the first case's period list and counters would carry into the
        // second case and change its messages.
        ResetReplaceState();
        g_replace.bulk = c.bulk;
        next_section('P');
        EXPECT_EQ(RestorePostFile(in_, false), 0);
        expect_file_read_through();
        const int32_t target_1990 = target_period(date_to_int(31, 12, 1990));
        // Both dateless entries get the same 1990 period, which is added once.
        EXPECT_EQ(post_records(PostKind::Post),
                  bytes_of({entry(POST_ITEMS, 1, target_1990, 0), entry(POST_ITEMS, 2, target_1990, 0), line1, line2}))
            << "bulk " << c.bulk;
        EXPECT_EQ(boxes(), c.boxes) << "bulk " << c.bulk;
        EXPECT_EQ(g_replace.log, c.log) << "bulk " << c.bulk;
        EXPECT_EQ(g_replace.lost, 0);
        // Closed here and set to -1, so TearDown does not close it a second time and the next
        // case's extract opens a fresh handle.
        CloseExtractFile(0, in_.handle);
        in_.handle = -1;
    }
}

TEST_P(ReplacePostingTest, AnEntryWithoutAPeriodIsRestoredAsItWasWithItsLines) {
    // Bulk mode, so entries without a period are reported in the log rather than in a box.
    as_source();
    // A period item of 0, unlike no_item below, which has no period item at all. Both come back as
    // they were.
    const Rec no_period = entry(POST_ITEMS, 1, 0, 0);
    const Rec no_item = entry(POST_ITEMS, 2, NO_ITEM, 0);
    const Rec dated = entry(POST_ITEMS, 3, SOURCE_A, 0);
    const Rec line1 = posting(POST_ITEMS, 10000, 1, 0, {{LINE_TAG_TRADER1, 7}});
    const Rec line2 = posting(POST_ITEMS, 10001, 2, 0, {{LINE_TAG_TRADER1, 7}});
    // A line with no items besides its date and flags.
    const Rec line3 = posting(POST_ITEMS, 10002, 1, 0, {});
    post_file(PostKind::Post, {no_period, no_item, dated, line1, line2, line3});
    extract({{WritePostingSection, "/p/ABCD0A1P.QXL"}});
    as_target();
    g_replace.bulk = true;
    next_section('P');
    EXPECT_EQ(RestorePostFile(in_, false), 0);
    expect_file_read_through();
    // Only the dated entry is translated. The two entries without a period and all three lines
    // come back byte for byte.
    EXPECT_EQ(post_records(PostKind::Post), bytes_of({no_period, no_item, entry(POST_ITEMS, 3, TARGET_A, 0), line1, line2, line3}));
    // Entries without a period add nothing to the period list or the record map.
    EXPECT_EQ(g_replace.period_list, (std::vector<std::pair<int32_t, int32_t>>{{SOURCE_A, TARGET_A}}));
    EXPECT_EQ(g_replace.record_map.size(), 1u);
    EXPECT_EQ(g_replace.lost, 0);
    // One log line counts both entries, under the target's file name.
    EXPECT_EQ(g_replace.log, (std::vector<std::string>{
                                 "TARGET:  ABCD0B2P.QXL: 2 posting entries without an account period restored as they were"}));
}

// ---- traders -------------------------------------------------------------------------------------

TEST_P(ReplacePostingTest, LookUpTraderFindsTheTraderOfAnAccountOrderOrGivesUnknownWithOneWarning) {
    // Exact warning texts for other business types. The case table below picks one for each type.
    const std::string no_partners =
        "Client has NO partners registered (or one or more are missing).\n\nALL postings and adjustments for partners "
        "will be attributed to 'Unknown' (account order 0).";
    const std::string no_directors =
        "Client has NO directors registered (or one or more are missing).\n\nALL postings and adjustments for "
        "directors will be attributed to 'Unknown' (account order 0).";
    const std::string trustee_missing =
        "Client has at least one trustee missing or with a different account order to that of the extracted "
        "client.\n\nPostings and adjustments that cannot be attributed to any trustee will be attributed to "
        "'Unknown' (account order 0).";
    const std::string sole_trader =
        "Trader not found. Postings and adjustments for trader will have 'Unknown' account order 0 (zero).";
    // MASK is the slot flag the look-up may clear. OTHER is a bit that must survive every call.
    constexpr uint32_t MASK = LINE_FLAG_TRADER2;
    constexpr uint32_t OTHER = 0x10;
    // kind 0 is a person, 1 a type-2 party and 4 a type-5 party, as the case names show.
    const struct {
        const char *name;
        int business_type;
        int32_t business;
        int kind;
        int32_t account_order;
        int32_t date;
        int32_t expected;
        uint32_t flags_after;   // from MASK | OTHER
        std::string warning;
    } cases[] = {
        {"person", 1, TARGET, 0, 2, END_A, TARGET_PERSON, MASK | OTHER, ""},
        {"type-2 party", 1, TARGET, 1, 3, END_A, TARGET_COMPANY, MASK | OTHER, ""},
        {"type-5 party", 1, TARGET, 4, 4, END_A, TARGET_ORGANISATION, MASK | OTHER, ""},
        {"a person is not a party", 1, TARGET, 1, 2, END_A, 0, OTHER, DIRECTOR_MISSING},
        {"started after the date", 1, TARGET, 0, 2, 40000, 0, OTHER, no_directors},
        {"unknown order", 1, TARGET, 0, 9, END_A, 0, OTHER, DIRECTOR_MISSING},
        {"an order the extract could not name", 1, TARGET, 0, -1, END_A, 0, OTHER, DIRECTOR_MISSING},
        {"order 0 is Unknown", 1, TARGET, 0, 0, END_A, 0, MASK | OTHER, ""},
        {"order 0, no traders at all", 2, NO_TRADERS, 0, 0, END_A, 0, MASK | OTHER, ""},
        {"no partners", 2, NO_TRADERS, 0, 2, END_A, 0, OTHER, no_partners},
        {"sole trader", 3, TARGET, 0, 9, END_A, 0, OTHER, sole_trader},
        {"trustees", 9, TARGET, 0, 9, END_A, 0, OTHER, trustee_missing},
        {"a type without traders", 6, TARGET, 0, 9, END_A, 0, OTHER, ""},
    };
    // Business type and business are set before the calls, because the kind of warning depends on
    // the type.
    for (const auto &c : cases) {
        g_client.business_type = c.business_type;
        g_client.business_recno = c.business;
        // Each case is asked twice. The result and the flags must repeat, and a warning may be
        // shown only on the first call.
        for (int call = 0; call < 2; ++call) {
            // When no trader is found for a non-zero order, MASK is cleared and OTHER is kept.
            // Order 0 is "Unknown" and keeps both.
            uint32_t flags = MASK | OTHER;
            EXPECT_EQ(LookUpTrader(c.kind, c.account_order, c.date, c.business, MASK, &flags, false), c.expected) << c.name;
            EXPECT_EQ(flags, c.flags_after) << c.name;
        }
        const std::vector<Message> once = {{"Replace Warning", c.warning}};
        // A case without warning text must show no box at all; for example, type 6 finds nobody
        // and still shows nothing.
        EXPECT_EQ(boxes(), c.warning.empty() ? std::vector<Message>{} : once) << c.name << ": one warning per replace";
        // Set whenever a non-zero order finds no trader, even when no box is shown: the type-6
        // case sets it too.
        EXPECT_EQ(g_replace.trader_warning, c.expected == 0 && c.account_order != 0 ? 1 : 0) << c.name;
        // Cleared so that the next case can show its own warning.
        g_replace.trader_warning = 0;
        forget_messages();
    }
}

// Two persons share order 8 on the target; numbers 101 to 103 stay clear of SetUp's involvement
// numbers 1 to 8.
TEST_P(ReplacePostingTest, LookUpTraderTakesTheNewestTraderOfTheOrderThatStartedByTheDate) {
    constexpr int32_t ORDER = 8, FIRST = 21, SECOND = 22, THIRD = 23;
    const auto add = [](int32_t person, int32_t number, int32_t started) {
        practice::Involvement v;
        v.business_id = TARGET;
        v.involved_type = PARTY_PERSON;
        v.involved_id = person;
        v.number = number;
        v.date_started = started;
        v.account_order = ORDER;
        return practice::add_involvement(v);
    };
    // FIRST starts on 42000 and SECOND on 43000.
    ASSERT_EQ(add(FIRST, 101, 42000), BT_OK);
    ASSERT_EQ(add(SECOND, 102, 43000), BT_OK);
    g_client.business_recno = TARGET;
    // Asked in no particular order within one run, as the entries of a post file come.
    const struct {
        int32_t date;
        int32_t expected;
    } cases[] = {{43000, SECOND}, {42999, FIRST}, {50000, SECOND}, {41999, 0}, {42000, FIRST}, {43001, SECOND}};
    for (const auto &c : cases) {
        uint32_t flags = 0;
        // Passing true as the last argument keeps look-ups from earlier calls; the test forgets
        // them before asking again after the data changes.
        EXPECT_EQ(LookUpTrader(0, ORDER, c.date, TARGET, 0, &flags, true), c.expected) << c.date;
    }
    // A trader added after the run looked the business up is found once the look-ups are forgotten.
    ASSERT_EQ(add(THIRD, 103, 44000), BT_OK);
    // THIRD starts on 44000, so after forgetting the earlier look-ups, 45000 gives THIRD and 43500
    // still gives SECOND.
    ForgetRepeatedLookUps();
    uint32_t flags = 0;
    EXPECT_EQ(LookUpTrader(0, ORDER, 45000, TARGET, 0, &flags, true), THIRD);
    EXPECT_EQ(LookUpTrader(0, ORDER, 43500, TARGET, 0, &flags, true), SECOND);
}

TEST_P(ReplacePostingTest, TheChartFamilyKeepsItsOwnPostingTags) {
    // The eight family tags. The case table says which of them each chart keeps.
    const std::vector<uint16_t> tags = {1303, 1304, 1305, 1306, 1307, 1308, 1309, 1310};
    const struct {
        const char *chart;
        const char *base;
        std::vector<uint16_t> kept;
    } cases[] = {
        {"ELTD", "", {1303, 1304}},
        {"XLTD", "EPST", {1303, 1304}},
        {"ELTF", "", {1305, 1306}},
        {"XLTF", "EPSF", {1305, 1306}},
        {"ACAD", "", {1307, 1308, 1309, 1310}},
        {"XCHA", "UCHA", {1307, 1308, 1309, 1310}},
        {"ABCE", "", {}},
    };
    // Each case uses its own chart code, so the source post file written under it is new and no
    // delete is needed.
    for (const auto &c : cases) {
        as_source();
        // The chart code is set before add_chart and before the post file is written, so both use
        // this case's chart.
        std::strcpy(g_client.chart_code, c.chart);
        ASSERT_EQ(practice::add_chart(data.path(), c.chart, 2, 0xFF, "Chart", c.base), BT_OK);
        g_client.chart_version = 2;
        std::vector<Item> items;
        // Each tag carries ten times its own number; for example, 1303 carries 13030.
        for (uint16_t tag : tags) items.push_back({tag, tag * 10});
        post_file(PostKind::Post, {entry(POST_ITEMS, 1, SOURCE_A, 0), posting(POST_ITEMS, 10000, 1, 0, items)});
        extract({{WritePostingSection, "/p/ABCD0A1P.QXL"}});
        as_target();
        next_section('P');
        EXPECT_EQ(RestorePostFile(in_, false), 0) << c.chart;
        std::vector<Item> expected;
        // A kept tag keeps its value and every other tag becomes 0. ABCE keeps none of the eight.
        for (uint16_t tag : tags)
            expected.push_back({tag, std::count(c.kept.begin(), c.kept.end(), tag) ? tag * 10 : 0});
        EXPECT_EQ(post_records(PostKind::Post),
                  bytes_of({entry(POST_ITEMS, 1, TARGET_A, 0), posting(POST_ITEMS, 10000, 1, 0, expected)}))
            << c.chart << " on " << c.base;
        CloseExtractFile(0, in_.handle);
        in_.handle = -1;
    }
}

TEST_P(ReplacePostingTest, GroupPostFileTranslatesAllThreeTraderSlotsAndKind4Bits) {
    // A group business, whose post file is the group kind, written under section letter G.
    as_source(BUSINESS_GROUP);
    g_client.chart_version = 2;
    constexpr uint32_t PARTIES = LINE_FLAG_TRADER1 | LINE_FLAG_TRADER2 | LINE_FLAG_TRADER3;
    const Rec control = Rec(GROUP_POST_ITEMS).i32(POST_RECORD_TYPE, POST_TYPE_CONTROL).end_long();
    post_file(PostKind::Group,
              {control, entry(GROUP_POST_ITEMS, 1, SOURCE_A, SOURCE_C),
               posting(GROUP_POST_ITEMS, 10000, 1, PARTIES,
                       {{LINE_TAG_TRADER1, SOURCE_COMPANY}, {LINE_TAG_TRADER2, SOURCE_ORGANISATION},
                        {LINE_TAG_TRADER3, SOURCE_COMPANY}, {1303, 5}}),
               posting(GROUP_POST_ITEMS, 10000, 2, 0, {{LINE_TAG_TRADER3, SOURCE_PERSON}})});
    extract({{WritePostingSection, "/p/ABCD0A1G.QXL"}});
    as_target(BUSINESS_GROUP);
    next_section('G');
    // true selects the group post file for the restore.
    EXPECT_EQ(RestorePostFile(in_, true), 0);
    expect_file_read_through();
    const int32_t target_c = target_period(END_C);
    // All three slots are translated, every slot flag stays because every order is found, and tag
    // 1303 keeps its 5.
    EXPECT_EQ(post_records(PostKind::Group),
              bytes_of({control, entry(GROUP_POST_ITEMS, 1, TARGET_A, target_c),
                        posting(GROUP_POST_ITEMS, 10000, 1, PARTIES,
                                {{LINE_TAG_TRADER1, TARGET_COMPANY}, {LINE_TAG_TRADER2, TARGET_ORGANISATION},
                                 {LINE_TAG_TRADER3, TARGET_COMPANY}, {1303, 5}}),
                        posting(GROUP_POST_ITEMS, 10000, 2, 0, {{LINE_TAG_TRADER3, TARGET_PERSON}})}));
    // The only box is the periods-added message, for END_C. No trader warning appears, and no date
    // message, because the entry's periods have end dates.
    EXPECT_EQ(boxes(), (std::vector<Message>{{"Account Periods", ACCOUNT_PERIODS_ADDED}}));
    EXPECT_EQ(g_replace.lost, 0);
}

// ---- account periods ------------------------------------------------------------------------------

TEST_P(ReplacePostingTest, EnsureAccountPeriodFindsOrAddsThePeriodAndAlwaysLinksItToTheChart) {
    // The cases run in order and build on each other: END_B is added by one case and found by a
    // later one.
    as_target();
    const struct {
        const char *name;
        int32_t known;
        int32_t end_date;
        bool silent;
        int32_t expected;   // TARGET_A, or 0 for another period
        bool message;
    } cases[] = {
        {"the known period", TARGET_A, END_A, false, TARGET_A, false},
        {"another business's period: by its end date", SOURCE_A, END_A, false, TARGET_A, false},
        {"missing: added, with the step's one message", 0, END_B, false, 0, true},
        {"missing again: added without a second message", 0, END_C, false, 0, false},
        {"added before: found by its end date", 0, END_B, false, 0, false},
        {"a known period of another end date: by the end date", TARGET_A, END_C + 1, true, 0, false},
        {"missing, silent: no message", 0, END_C + 2, true, 0, false},
    };
    // Two counters: one for loud calls and one for silent calls. Each counts every period its
    // calls added, whether or not a message was shown.
    int shown = 0, silent_shown = 0;
    for (const auto &c : cases) {
        int &counter = c.silent ? silent_shown : shown;
        // The found or added period is left in g_period.
        ASSERT_EQ(EnsureAccountPeriod(&counter, c.known, c.end_date, c.silent), BT_OK) << c.name;
        const int32_t id = g_period.id;
        EXPECT_EQ(id == TARGET_A, c.expected == TARGET_A) << c.name;
        EXPECT_EQ(g_period.business_recno, TARGET) << c.name;
        EXPECT_EQ(g_period.end_date, c.end_date) << c.name;
        // The period in g_period belongs to the target, has the asked end date, and is the one a
        // fresh look-up by end date finds.
        EXPECT_EQ(target_period(c.end_date), id) << c.name;
        // Linked in every case, including when the period was found rather than added.
        EXPECT_TRUE(linked(id)) << c.name;
        const std::vector<Message> one = {{"Account Periods", ACCOUNT_PERIODS_ADDED}};
        EXPECT_EQ(boxes(), c.message ? one : std::vector<Message>{}) << c.name;
        forget_messages();
    }
    // END_B and END_C are the added periods that count here, but only the first of them shows the
    // message.
    EXPECT_EQ(shown, 2) << "every period added counts";
    // Silent additions count too: END_C + 1 and END_C + 2 are added without any box.
    EXPECT_EQ(silent_shown, 2);
}

// ---- "Q", "N", "B" ----------------------------------------------------------------------------------

TEST_P(ReplacePostingTest, PartnerSharesOfPeriodsNoEntryNamedKeepTheirNumberCountedInBulk) {
    // Interactive runs log nothing. Bulk runs log one line counting the shares kept as extracted.
    const struct {
        bool bulk;
        std::vector<std::string> log;
    } cases[] = {
        {false, {}},
        {true, {"TARGET:  ABCD0B2Q.QXL: 2 partner shares name an account period no posting entry named; kept as extracted"}},
    };
    for (const auto &c : cases) {
        as_source();
        // Deleted first, so each case writes its own four shares into a fresh file.
        DeletePartnerShares("ABCD", SOURCE_CODE);
        fill(CreatePartnerShares, OpenPartnerShares, WritePartnerShares, ClosePartnerShares,
             {share(1, 1, 1, SOURCE_A), share(1, 1, 2, 777), share(1, 1, 3, SOURCE_B), share(1, 1, 4, 778)});
        extract({{WritePartnerSharesSection, "/p/ABCD0A1Q.QXL"}});
        as_target();
        ResetReplaceState();
        g_replace.bulk = c.bulk;
        // The first matching pair counts.
        g_replace.period_list = {{SOURCE_A, TARGET_A}, {SOURCE_B, 802}, {SOURCE_A, 999}};
        next_section('Q');
        EXPECT_EQ(RestorePartnerShares(in_), 0);
        expect_file_read_through();
        // 777 and 778 match no pair and keep their numbers; they are the two shares counted in the
        // bulk log.
        EXPECT_EQ(share_records(), bytes_of({share(1, 1, 1, TARGET_A), share(1, 1, 2, 777), share(1, 1, 3, 802),
                                             share(1, 1, 4, 778)}));
        EXPECT_EQ(g_replace.log, c.log);
        EXPECT_EQ(g_replace.lost, 0);
        EXPECT_TRUE(boxes().empty());
        CloseExtractFile(0, in_.handle);
        in_.handle = -1;
    }
}

TEST_P(ReplacePostingTest, BusinessTaxDataTheUserKeepsIsReadPastAndLeftAsItWas) {
    // The extracted tax record and the management shares are written into the source's files and
    // then extracted together.
    as_source();
    const Rec extracted = Rec(POST_TAX_ITEMS).i16(POST_TAX_RECORD_TYPE, 1).i32(POST_TAX_KEY2, 1).end_short();
    fill(CreatePostTax, OpenPostTax, WritePostTax, ClosePostTax, {extracted});
    const std::vector<Rec> shares = {Rec(ADJUST_SHARES_ITEMS).i32(0, 25000).end_long()};
    fill(CreateAdjustmentShares, OpenAdjustmentShares, WriteAdjustmentShares, CloseAdjustmentShares, shares);
    extract({{WritePostTaxSection, "/p/ABCD0A1B.QXL"}, {WriteAdjustmentSharesSection, "/p/ABCD0A1N.QXL"}});
    as_target();
    // The target already holds a tax record of its own before the restore.
    const Rec kept = Rec(POST_TAX_ITEMS).i16(POST_TAX_RECORD_TYPE, 9).i32(POST_TAX_KEY2, 9).end_short();
    ASSERT_EQ(CreatePostTax("ABCD", TARGET_CODE), BT_OK);
    ASSERT_EQ(OpenPostTax("ABCD", TARGET_CODE), BT_OK);
    ASSERT_EQ(WritePostTax(BT_INSERT, kept.bytes.data(), uint32_t(kept.bytes.size())), BT_OK);
    ClosePostTax(0);
    // This answer makes the step leave the target's tax file alone. The step must still read past
    // the extracted record, or the next title would be out of place.
    g_replace.business_tax_answer = 1;
    next_section('B');
    EXPECT_EQ(RestoreBusinessTaxFile(in_), 0);
    // Only the target's own record is there; the extracted one was not written.
    EXPECT_EQ(post_tax_records(), bytes_of({kept}));
    // The next section is where it should be.
    next_section('N');
    // The following section restores normally after the skipped one.
    EXPECT_EQ(RestoreManagementPartnerShares(in_), 0);
    expect_file_read_through();
    EXPECT_EQ(adjustment_share_records(), bytes_of(shares));
    EXPECT_EQ(g_replace.lost, 0);
}

// ---- what cannot be written -------------------------------------------------------------------------

TEST_P(ReplacePostingTest, AFailedInsertIsCountedAndTheSectionIsStillReadToItsEnd) {
    // A section with a record twice (the second insert fails on its key), then another section.
    const Rec first = share(1, 1, 1, 5), second = share(1, 1, 2, 6), last = share(1, 1, 3, 7);
    // The sections are written by hand, so the first section can hold the same two keys twice.
    const Rec management = Rec(ADJUST_SHARES_ITEMS).i32(0, 1).end_long();
    std::snprintf(path_, sizeof path_, "%s/OUT", out_.path().c_str());
    ASSERT_EQ(CreateExtractFile(EXTRACT_FLAG_WRITTEN_HERE, path_, sizeof path_, 1), 0);
    const int handle = OpenExtractFile(1, path_);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(WriteSectionTitle(handle, "/p/ABCD0A1Q.QXL"), 0);
    // first and second are each encoded twice, so the third and fourth inserts fail on their keys.
    // last comes after them and must still be written.
    for (const Rec *r : {&first, &second, &first, &second, &last})
        ASSERT_EQ(EncodeRecord(1, handle, r->bytes.data(), int(r->bytes.size())), int(r->bytes.size()));
    // Each section here is closed with two EndSection calls, the second section the same way as
    // the first.
    ASSERT_EQ(EndSection(handle), 0);
    ASSERT_EQ(EndSection(handle), 0);
    ASSERT_EQ(WriteSectionTitle(handle, "/p/ABCD0A1N.QXL"), 0);
    ASSERT_EQ(EncodeRecord(1, handle, management.bytes.data(), int(management.bytes.size())), int(management.bytes.size()));
    ASSERT_EQ(EndSection(handle), 0);
    ASSERT_EQ(EndSection(handle), 0);
    ASSERT_EQ(CloseExtractFile(1, handle), 0);
    ASSERT_EQ(CommitExtractFile(), 0);
    open_extract();

    as_target();
    next_section('Q');
    EXPECT_EQ(RestorePartnerShares(in_), 0);
    // The failed duplicates leave the first copies as they were, and the record after them still
    // lands.
    EXPECT_EQ(share_records(), bytes_of({first, second, last}));
    // Both failed inserts are counted and reported together in one log line.
    EXPECT_EQ(g_replace.lost, 2);
    EXPECT_EQ(g_replace.log,
              (std::vector<std::string>{"ABCD0B2Q.QXL: 2 records could not be written (record manager status 5)"}));
    next_section('N');
    EXPECT_EQ(RestoreManagementPartnerShares(in_), 0);
    // The step read its section to the end despite the failures, so the N section is next and
    // restores whole.
    expect_file_read_through();
    EXPECT_EQ(adjustment_share_records(), bytes_of({management}));
}

TEST_P(ReplacePostingTest, ACodeThatCouldMatchOtherClientsFilesLeavesThemAloneAndReadsTheSectionThrough) {
    as_source();
    // The source's shares go under "0A1", the code that the target's pattern would also name.
    const std::vector<Rec> shares = {share(1, 1, 1, SOURCE_A), share(1, 1, 2, SOURCE_B)};
    fill(CreatePartnerShares, OpenPartnerShares, WritePartnerShares, ClosePartnerShares, shares);
    const std::vector<Rec> management = {Rec(ADJUST_SHARES_ITEMS).i32(0, 1).end_long()};
    fill(CreateAdjustmentShares, OpenAdjustmentShares, WriteAdjustmentShares, CloseAdjustmentShares, management);
    extract({{WritePartnerSharesSection, "/p/ABCD0A1Q.QXL"}, {WriteAdjustmentSharesSection, "/p/ABCD0A1N.QXL"}});
    // "0?1" read as a pattern would name the source's "0A1" files.
    as_target(BUSINESS_LIMITED_COMPANY, "0?1");
    next_section('Q');
    EXPECT_EQ(RestorePartnerShares(in_), 0);
    next_section('N');
    EXPECT_EQ(RestoreManagementPartnerShares(in_), 0);
    expect_file_read_through();
    // Read back under the source's code: the two shares are still there, unchanged.
    EXPECT_EQ(share_records(SOURCE_CODE), bytes_of(shares)) << "another client's file is left whole";
    // Nothing is written for either section: 2 partner shares plus 1 management share are lost,
    // and each section gets one log line.
    EXPECT_EQ(g_replace.lost, 3);
    EXPECT_EQ(g_replace.log,
              (std::vector<std::string>{
                  "ABCD0?1Q.QXL was not replaced: its name could match other clients' files; partner shares not "
                  "restored (2 records)",
                  "ABCD0?1N.QXL was not replaced: its name could match other clients' files; management-accounts "
                  "partner shares not restored (1 record)"}));
}

// Every test runs once with the file back end and once with the SQL back end; backend_name names
// each instance.
INSTANTIATE_TEST_SUITE_P(Backends, ReplacePostingTest, ::testing::Values(qx::rm::Backend::File, qx::rm::Backend::Sql),
                         backend_name);

}  // namespace
