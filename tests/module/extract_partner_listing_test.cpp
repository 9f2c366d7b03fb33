// The partner share listing of a partnership, on both back ends: the entries made from dated share
// records and the involvements behind them, the period arithmetic, joint and unspecified shares,
// and the messages and questions (none in quiet and bulk runs).
#include "datafiles_fixture.h"

#include "extract_sections.h"
#include "involvement_browse.h"
#include "partner_listing.h"
#include "practice.h"
#include "practice_people.h"
#include "share_file.h"
#include "trader_listing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using Kind = qx::ui::RecordingInterface::Kind;

namespace {

// Builds a date from day, month and year through date_to_int, so the tests can write dates as they
// read.
int32_t day(int d, int m, int y) { return date_to_int(d, m, y); }

// The period is all of 2023, which is 365 days inclusive; the first test expects every entry's
// period_days to be 365.
const int32_t PERIOD_START = day(1, 1, 2023);
const int32_t PERIOD_END = day(31, 12, 2023);
// Shares and involvements refer to these ids. SPOUSE is only ever given an involvement, never
// added as a person.
constexpr int32_t PARTNER = 1;
constexpr int32_t SPOUSE = 9;
constexpr int32_t CORPORATE_PARTNER = 77;
constexpr int32_t ORGANISATION = 600;

class ExtractPartnerListingTest : public DataFilesTest {
protected:
    // Makes the client a partnership and adds the test business to the data files, failing the
    // test if the add does not return BT_OK.
    void SetUp() override {
        DataFilesTest::SetUp();
        g_client.business_type = BUSINESS_PARTNERSHIP;
        ASSERT_EQ(practice::add_business(data.path(), {TEST_BUSINESS, "Test Partners", BUSINESS_PARTNERSHIP}), BT_OK);
    }
    void TearDown() override {
        // Releases the involvement table and the share file before the base fixture removes the
        // data files.
        FreeInvolvementTable();
        CloseShareFile(-1);
        DataFilesTest::TearDown();
    }

    // Adds a person whose surname is built from the number, so 1 gives "Partner 1". The flag is
    // stored as trader_flag and comes back as the entry's flag (0x21 in the first test). `ceased`
    // becomes date_ceased.
    void person(int32_t number, uint8_t flag = 0, int32_t ceased = 0) {
        practice::Person p;
        p.number = number;
        p.surname = "Partner " + std::to_string(number);
        p.trader_flag = flag;
        p.date_ceased = ceased;
        ASSERT_EQ(practice::add_person(data.path(), p), BT_OK);
    }
    // Adds an involvement of the current business_recno, numbered from next_number_ so each one is
    // distinct. An `ended` of 0 leaves it open; the tests expect such an involvement to carry a
    // share to PERIOD_END.
    void involve(uint8_t party_type, int32_t id, int32_t order, int32_t started, int32_t ended = 0) {
        practice::Involvement v;
        v.business_id = g_client.business_recno;
        v.involved_type = party_type;
        v.involved_id = id;
        v.number = next_number_++;
        v.date_started = started;
        v.date_ended = ended;
        v.account_order = order;
        ASSERT_EQ(practice::add_involvement(v), BT_OK);
    }
    // Only builds the share. Callers can set the joint partner, split or flags on it before
    // passing it to add().
    practice::Share share(int32_t partner, int32_t date, double value, int32_t kind = SHARE_KIND_PERSON) {
        practice::Share s;
        s.kind = kind;
        s.business_recno = g_client.business_recno;
        s.partner_id = partner;
        s.date = date;
        s.share = value;
        return s;
    }
    void add(const practice::Share &s) { ASSERT_EQ(practice::add_share(data.path(), s), BT_OK); }

    // The listing's result and entries.
    int list(std::vector<PartnerShareEntry> *entries, int32_t start = PERIOD_START, int32_t end = PERIOD_END,
             int quiet = 0, int bulk = 0) {
        // ListPartnerShares hands back a table and a count. Each entry is copied out with
        // GetPartnerShareEntry before FreeAccountTable releases the table, so the returned vector
        // stays valid afterwards.
        unsigned char *list = nullptr;
        int count = 0;
        const int result = ListPartnerShares(&list, &count, start, end, quiet, bulk);
        entries->clear();
        for (int i = 0; i < count; ++i) entries->push_back(GetPartnerShareEntry(list, i));
        FreeAccountTable(&list);
        return result;
    }

    // Starts at 1 and increments with every involve() call for the life of the fixture.
    int32_t next_number_ = 1;
};

// The shares are added out of date order, yet the test expects them listed by start date. The
// earlier share runs to the day before the later one: 1 Jan to 30 Jun is 31+28+31+30+31+30 = 181
// days, and 1 Jul to 31 Dec is 184 days, so the two add up to 365.
TEST_P(ExtractPartnerListingTest, TwoSharesInOnePeriodSplitTheDayBeforeTheSecond) {
    person(PARTNER, 0x21);
    involve(PARTY_PERSON, PARTNER, 3, day(1, 1, 2020));
    add(share(PARTNER, day(1, 7, 2023), 40.0));
    add(share(PARTNER, day(1, 1, 2023), 60.0));
    std::vector<PartnerShareEntry> entries;
    ASSERT_EQ(list(&entries), 0);
    ASSERT_EQ(entries.size(), 2u);
    const struct {
        int32_t start, end;
        double share;
        int32_t days;
    } expected[] = {{day(1, 1, 2023), day(30, 6, 2023), 60.0, 181}, {day(1, 7, 2023), PERIOD_END, 40.0, 184}};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(entries[i].kind, 0);
        EXPECT_EQ(entries[i].trader, PARTNER);
        EXPECT_EQ(entries[i].account_order, 3);
        EXPECT_EQ(entries[i].start, expected[i].start) << i;
        EXPECT_EQ(entries[i].end, expected[i].end) << i;
        EXPECT_EQ(entries[i].share, expected[i].share) << i;
        EXPECT_EQ(entries[i].days, expected[i].days) << i;
        EXPECT_EQ(entries[i].period_days, 365);
        EXPECT_EQ(entries[i].share_flags, 0);
        EXPECT_EQ(entries[i].flag, 0x21);
    }
    // A successful listing records no message or question.
    EXPECT_TRUE(ui.entries.empty());
}

// Only the share dated on the period's first day survives. Its entry ends when the involvement
// ends, and 1 Jan to 31 Aug is 31+28+31+30+31+30+31+31 = 243 days.
TEST_P(ExtractPartnerListingTest, SharesBeforeThePeriodStartAtItOrAreSupersededBeforeIt) {
    person(PARTNER);
    involve(PARTY_PERSON, PARTNER, 1, day(1, 1, 2018), day(31, 8, 2023));
    add(share(PARTNER, day(1, 1, 2021), 10.0));   // superseded by the next before the period
    add(share(PARTNER, day(1, 1, 2022), 20.0));   // superseded on the period's first day
    add(share(PARTNER, PERIOD_START, 30.0));
    std::vector<PartnerShareEntry> entries;
    ASSERT_EQ(list(&entries), 0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].start, PERIOD_START);
    EXPECT_EQ(entries[0].end, day(31, 8, 2023)) << "the involvement ended within the period";
    EXPECT_EQ(entries[0].share, 30.0);
    EXPECT_EQ(entries[0].days, 243);
}

// Neither share date falls within 2023, and neither involvement covers it. The test expects one
// entry with zero dates and a zero share, flagged PARTNER_SHARE_UNDATED, that keeps the account
// order. The result is 1 when the answer is No or nobody answers, and 0 on Yes. Quiet and bulk
// runs return 0 and ask nothing.
TEST_P(ExtractPartnerListingTest, ShareOutsideThePeriodIsListedOnceWithoutDatesAndAsked) {
    // Backed by an involvement that ended before the period, then by one that starts after it.
    person(PARTNER);
    involve(PARTY_PERSON, PARTNER, 1, day(1, 1, 2020), day(30, 6, 2022));
    involve(PARTY_PERSON, PARTNER, 1, day(1, 1, 2024));
    add(share(PARTNER, day(1, 1, 2022), 50.0));
    add(share(PARTNER, day(1, 1, 2024), 50.0));
    const std::string question = "No shares for period 01/01/2023 to 31/12/2023 - Continue?";
    const struct {
        const char *name;
        int quiet, bulk;
        std::optional<qx::ui::Answer> answer;
        int result;
        bool asked;
    } cases[] = {
        {"No", 0, 0, qx::ui::Answer::No, 1, true},
        {"Yes", 0, 0, qx::ui::Answer::Yes, 0, true},
        {"nobody answers", 0, 0, std::nullopt, 1, true},
        {"quiet", PARTNER_LISTING_QUIET, 0, std::nullopt, 0, false},
        {"bulk", 0, 1, std::nullopt, 0, false},
    };
    for (const auto &c : cases) {
        // Clears the recorded interface so each case counts only its own question and answer.
        ui.entries.clear();
        ui.answers.clear();
        if (c.answer) ui.answer(*c.answer);
        std::vector<PartnerShareEntry> entries;
        EXPECT_EQ(list(&entries, PERIOD_START, PERIOD_END, c.quiet, c.bulk), c.result) << c.name;
        ASSERT_EQ(entries.size(), 1u) << c.name;
        EXPECT_EQ(entries[0].start, 0);
        EXPECT_EQ(entries[0].end, 0);
        EXPECT_EQ(entries[0].share, 0.0);
        EXPECT_EQ(entries[0].share_flags, PARTNER_SHARE_UNDATED);
        EXPECT_EQ(entries[0].account_order, 1);
        const auto questions = ui.of_kind(Kind::Question);
        if (!c.asked) {
            EXPECT_TRUE(ui.entries.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(questions.size(), 1u) << c.name;
        EXPECT_EQ(questions[0].title, "Share Allocation Error");
        EXPECT_EQ(questions[0].text, question);
        // The question defaults to No, which matches the result of 1 when nobody answers.
        EXPECT_EQ(questions[0].default_answer, 'N');
        EXPECT_TRUE(questions[0].warning);
    }
}

// The splits are derived from the stored values. 0/0 becomes 50/50. Any given split is kept,
// including 0/100, because only both being zero counts as "no split".
TEST_P(ExtractPartnerListingTest, JointSharesSplitEvenlyWhenNoSplitIsGiven) {
    const struct {
        double first, second, expected_first, expected_second;
    } cases[] = {{0.0, 0.0, 50.0, 50.0}, {60.0, 40.0, 60.0, 40.0}, {0.0, 100.0, 0.0, 100.0}};
    for (const auto &c : cases) {
        // Each case moves to a new business number, so its person, involvements and share are
        // separate from the previous case's. The partner's number equals that business number.
        g_client.business_recno += 1;
        person(g_client.business_recno);
        involve(PARTY_PERSON, g_client.business_recno, 1, day(1, 1, 2020));
        involve(PARTY_PERSON, SPOUSE, 0, day(1, 1, 2020));
        practice::Share s = share(g_client.business_recno, PERIOD_START, 100.0);
        s.joint_partner = SPOUSE;
        s.split_first = c.first;
        s.split_second = c.second;
        add(s);
        std::vector<PartnerShareEntry> entries;
        ASSERT_EQ(list(&entries), 0);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].joint_partner, SPOUSE);
        EXPECT_EQ(entries[0].split_first, c.expected_first);
        EXPECT_EQ(entries[0].split_second, c.expected_second);
    }
}

// The listed share is derived per case. SHARE_NOT_SPECIFIED lists -1 whatever is stored (25 here).
// A negative stored share (-3) is listed as stored but flagged. A positive share with no flags
// lists unchanged and unflagged.
TEST_P(ExtractPartnerListingTest, SharesNotSpecifiedOrNegativeAreFlagged) {
    const struct {
        uint16_t flags;
        double stored, listed;
        int32_t share_flags;
    } cases[] = {
        {SHARE_NOT_SPECIFIED, 25.0, -1.0, PARTNER_SHARE_NOT_SPECIFIED},
        {0, -3.0, -3.0, PARTNER_SHARE_NOT_SPECIFIED},
        {0, 25.0, 25.0, 0},
    };
    for (const auto &c : cases) {
        g_client.business_recno += 1;
        involve(PARTY_PERSON, PARTNER, 1, day(1, 1, 2020));
        practice::Share s = share(PARTNER, PERIOD_START, c.stored);
        s.flags = c.flags;
        add(s);
        std::vector<PartnerShareEntry> entries;
        ASSERT_EQ(list(&entries), 0);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].share, c.listed);
        EXPECT_EQ(entries[0].share_flags, c.share_flags);
    }
}

// The person who ceased on 30 Sep gets kind TRADER_KIND_CEASED, and the entry ends on that date
// rather than at the period end. The business and organisation parties get their own kinds and
// start on their share dates.
TEST_P(ExtractPartnerListingTest, PartiesAndPersonsWhoCeasedAreMarkedInTheKind) {
    person(PARTNER, 0, day(30, 9, 2023));
    involve(PARTY_PERSON, PARTNER, 1, day(1, 1, 2020));
    involve(PARTY_BUSINESS, CORPORATE_PARTNER, 2, day(1, 1, 2020));
    involve(PARTY_ORGANISATION, ORGANISATION, 3, day(1, 1, 2020));
    add(share(PARTNER, PERIOD_START, 50.0));
    add(share(CORPORATE_PARTNER, day(1, 2, 2023), 30.0, SHARE_KIND_BUSINESS));
    add(share(ORGANISATION, day(1, 3, 2023), 20.0, SHARE_KIND_ORGANISATION));
    std::vector<PartnerShareEntry> entries;
    ASSERT_EQ(list(&entries), 0);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].kind, TRADER_KIND_CEASED);
    EXPECT_EQ(entries[0].end, day(30, 9, 2023));
    EXPECT_EQ(entries[1].kind, TRADER_KIND_TYPE2_PARTY);
    EXPECT_EQ(entries[1].trader, CORPORATE_PARTNER);
    EXPECT_EQ(entries[1].account_order, 2);
    EXPECT_EQ(entries[1].start, day(1, 2, 2023));
    EXPECT_EQ(entries[2].kind, TRADER_KIND_TYPE5_PARTY);
    EXPECT_EQ(entries[2].trader, ORGANISATION);
    EXPECT_EQ(entries[2].start, day(1, 3, 2023));
}

// Every case returns 1 in all three modes. Only the interactive mode shows one "Share Allocation
// Error" warning. A start of 0 drops the start date from the text. With both start and end at 0,
// the "no partners" text appears even though a share exists. A missing involvement for either the
// partner or the joint partner gives the conflict text.
TEST_P(ExtractPartnerListingTest, FailuresAndTheirMessages) {
    const std::string conflict = "Partnership/share date conflict OR account order error";
    const struct {
        const char *name;
        bool share, involvement, joint_involvement;
        int32_t start, end;
        std::string text;
    } cases[] = {
        {"no shares", false, true, true, PERIOD_START, PERIOD_END, "No shares for period 01/01/2023 to 31/12/2023"},
        {"no shares, period from 0", false, true, true, 0, PERIOD_END, "No shares for period 31/12/2023"},
        {"no period", true, true, true, 0, 0,
         "No partners or partner shares set up; account period possibly unspecified/invalid"},
        {"no involvement", true, false, true, PERIOD_START, PERIOD_END, conflict},
        {"no involvement of the joint partner", true, true, false, PERIOD_START, PERIOD_END, conflict},
    };
    for (const auto &c : cases) {
        g_client.business_recno += 1;
        if (c.involvement) involve(PARTY_PERSON, PARTNER, 1, day(1, 1, 2020));
        if (c.joint_involvement) involve(PARTY_PERSON, SPOUSE, 0, day(1, 1, 2020));
        practice::Share s = share(PARTNER, PERIOD_START, 100.0);
        s.joint_partner = SPOUSE;
        if (c.share) add(s);
        // Interactive, quiet and bulk runs of the same data, in that order.
        for (const auto &[quiet, bulk] : {std::pair{0, 0}, std::pair{PARTNER_LISTING_QUIET, 0}, std::pair{0, 1}}) {
            ui.entries.clear();
            std::vector<PartnerShareEntry> entries;
            EXPECT_EQ(list(&entries, c.start, c.end, quiet, bulk), 1) << c.name;
            // Quiet and bulk failures still return 1, but record nothing.
            if (quiet || bulk) {
                EXPECT_TRUE(ui.entries.empty()) << c.name;
                continue;
            }
            const auto warnings = ui.of_kind(Kind::Warning);
            ASSERT_EQ(warnings.size(), 1u) << c.name;
            EXPECT_EQ(warnings[0].title, "Share Allocation Error");
            EXPECT_EQ(warnings[0].text, c.text) << c.name;
        }
    }
}

// LookUpInvolvement returns the account order as unsigned and sets the kind. An id of 0 gives 0
// with kind 0. 0xFFFFFFFF is what comes back when nothing matches, as for PARTNER with a first
// argument of 0, while ORGANISATION is found with 0.
TEST_P(ExtractPartnerListingTest, InvolvementTableOfAPartnershipComesFromTheListing) {
    person(PARTNER, 0, day(30, 9, 2023));
    involve(PARTY_PERSON, PARTNER, 4, day(1, 1, 2020));
    involve(PARTY_ORGANISATION, ORGANISATION, 5, day(1, 1, 2020));
    add(share(PARTNER, PERIOD_START, 50.0));
    add(share(ORGANISATION, PERIOD_START, 50.0, SHARE_KIND_ORGANISATION));
    ASSERT_EQ(BuildInvolvementTable(0), 0);
    // With shares present, building the table records no message.
    EXPECT_TRUE(ui.entries.empty());
    int32_t kind = 99;
    EXPECT_EQ(LookUpInvolvement(1, 0, &kind), 0u);
    EXPECT_EQ(kind, 0);
    // The partner who ceased is a person still (kind 2), found for a line whose slot flag is clear.
    EXPECT_EQ(LookUpInvolvement(1, PARTNER, &kind), 4u);
    EXPECT_EQ(kind, TRADER_KIND_CEASED);
    EXPECT_EQ(LookUpInvolvement(0, PARTNER, &kind), 0xFFFFFFFFu);
    EXPECT_EQ(LookUpInvolvement(0, ORGANISATION, &kind), 5u);
    EXPECT_EQ(kind, TRADER_KIND_TYPE5_PARTY);
}

// With no shares, only the entry for id 0 exists, so the involved partner (order 4) is not found.
// The bulk build runs first and records nothing; the interactive build records exactly one entry.
// Both return 0.
TEST_P(ExtractPartnerListingTest, PartnershipWithoutSharesGetsEntryZeroAloneAndBulkSaysNothing) {
    involve(PARTY_PERSON, PARTNER, 4, day(1, 1, 2020));
    for (const int bulk : {1, 0}) {
        ui.entries.clear();
        ASSERT_EQ(BuildInvolvementTable(bulk), 0);
        int32_t kind = 99;
        EXPECT_EQ(LookUpInvolvement(1, 0, &kind), 0u);
        EXPECT_EQ(LookUpInvolvement(1, PARTNER, &kind), 0xFFFFFFFFu);
        EXPECT_EQ(ui.entries.size(), bulk ? 0u : 1u);
    }
}

// Runs every test in the suite once per back end, named by backend_name.
INSTANTIATE_TEST_SUITE_P(Backends, ExtractPartnerListingTest, both_backends(), backend_name);

}  // namespace
