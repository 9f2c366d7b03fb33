// The traders of a business for the extract's involvement table, on both back ends: which
// involvements become entries and with what, the account-order check and its messages, the sorts,
// and the look-up the posting sections make.
#include "datafiles_fixture.h"

#include "extract_sections.h"
#include "involvement_browse.h"
#include "practice.h"
#include "practice_people.h"
#include "trader_listing.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

using Kind = qx::ui::RecordingInterface::Kind;

namespace {

constexpr int32_t CORPORATE_DIRECTOR = 77;     // a business of the practice
constexpr int32_t ORGANISATION = 600;          // a party of record type 5

// Each test runs once per back end, on data files that hold two businesses: the one whose
// involvements are listed and a second that takes part as an involved party.
class ExtractTraderListingTest : public DataFilesTest {
protected:
    void SetUp() override {
        DataFilesTest::SetUp();
        ASSERT_EQ(practice::add_business(data.path(), {TEST_BUSINESS, "Test Business Ltd", 1}), BT_OK);
        // This business is there so that an involvement of party type PARTY_BUSINESS with this id
        // can be shown by its business name in a clash prompt.
        ASSERT_EQ(practice::add_business(data.path(), {CORPORATE_DIRECTOR, "Corporate Director Ltd", 1}), BT_OK);
    }
    void TearDown() override {
        // The table is freed before the base tear-down, so a table left by BuildInvolvementTable
        // does not carry into the next test, even when a test stopped at a failed assertion.
        FreeInvolvementTable();
        DataFilesTest::TearDown();
    }

    // The flag byte given here is what a listing copies into an entry's flag. A non-zero ceased
    // date caps the entry's end date, as the period tests below expect.
    void person(int32_t number, const std::string &title, const std::string &forenames, const std::string &surname,
                uint8_t flag = 0, int32_t ceased = 0) {
        practice::Person p;
        p.number = number;
        p.title = title;
        p.forenames = forenames;
        p.surname = surname;
        p.trader_flag = flag;
        p.date_ceased = ceased;
        // ASSERT_EQ in a helper returns only from the helper. The calling test carries on, and the
        // failure is still recorded.
        ASSERT_EQ(practice::add_person(data.path(), p), BT_OK);
    }
    // A trading involvement (type 2) of a party in the test business, unless another type is given.
    void involve(uint8_t party_type, int32_t id, int32_t order, int32_t started, int32_t ended = 0, int16_t type = 2) {
        practice::Involvement v;
        v.business_id = TEST_BUSINESS;
        v.involved_type = party_type;
        v.involved_id = id;
        v.type = type;
        // Numbers come from a fixture counter, so no two involvements in one test share a number,
        // even across businesses.
        v.number = next_number_++;
        v.date_started = started;
        v.date_ended = ended;
        v.account_order = order;
        ASSERT_EQ(practice::add_involvement(v), BT_OK);
    }

    // What the extract builds: entry 0, the listing, then (when asked) the check.
    std::vector<AccountEntry> listed(int32_t start = 0, int32_t end = 0, int include = 0, int *check = nullptr,
                                     int quiet = 0) {
        unsigned char *table = nullptr;
        int count = 0;
        // Growing from a count of 0 allocates the table. The count is then set to 1 so the listing
        // appends after entry 0, which OneDirectorOnlyGivesEntryZeroAndTheDirector expects to stay
        // all zero.
        EXPECT_EQ(GrowAccountTable(&table, count), 0);
        count = 1;
        // start and end give the period; 0 and 0 leave it open. include is the switch that, in
        // WhoIsListedAndWithWhat, brings in a person with no account order for a limited company.
        EXPECT_EQ(ListTraderInvolvements(&table, &count, start, end, include), 0);
        // The check runs on the filled table before it is copied, because it re-sorts the entries
        // by account order and the copy must see that order. A non-zero quiet keeps it from
        // showing anything.
        if (check) *check = CheckAccountOrders(table, count, quiet);
        std::vector<AccountEntry> entries;
        for (int i = 0; i < count; ++i) entries.push_back(GetAccountEntry(table, i));
        // Entries are copied out first, so the table can be freed here and no test has to free it.
        FreeAccountTable(&table);
        return entries;
    }

    static std::vector<int32_t> orders(const std::vector<AccountEntry> &entries) {
        std::vector<int32_t> out;
        for (const AccountEntry &e : entries) out.push_back(e.account_order);
        return out;
    }
    static std::vector<int32_t> traders(const std::vector<AccountEntry> &entries) {
        std::vector<int32_t> out;
        for (const AccountEntry &e : entries) out.push_back(e.trader);
        return out;
    }

    int32_t next_number_ = 1;
};

// date_to_int takes day, month and year in that order. The relation rows print day(2, 1, 2012) as
// 02/01/2012.
int32_t day(int d, int m, int y) { return date_to_int(d, m, y); }

// For a sole trader, any clash gives one message box and no prompts, whether two, three or four
// people share order 1. Each round uses a fresh business (802, 803, 804), so involvements from
// earlier rounds are not listed.
TEST_P(ExtractTraderListingTest, SoleTraderClashIsToldOnceWhateverTheNumberOfClashes) {
    g_client.business_type = BUSINESS_SOLE_TRADER;
    int32_t number = 1;
    for (const int persons : {2, 3, 4}) {
        ui.entries.clear();
        g_client.business_recno = 800 + persons;
        ASSERT_EQ(practice::add_business(data.path(), {g_client.business_recno, "Sole", BUSINESS_SOLE_TRADER}), BT_OK);
        for (int p = 0; p < persons; ++p, ++number) {
            person(number, "Mr", "Sole", "Trader " + std::to_string(number));
            practice::Involvement v;
            v.business_id = g_client.business_recno;
            v.involved_id = number;
            v.number = next_number_++;
            // Start dates differ by person, so the start-date order of the listing is definite.
            v.date_started = day(1, 1, 2000) + number;
            v.account_order = 1;
            ASSERT_EQ(practice::add_involvement(v), BT_OK);
        }
        // The result is preset to -1, so a check that never ran cannot pass as 0 or 1.
        int check = -1;
        listed(0, 0, 0, &check);
        EXPECT_EQ(check, 1) << persons;
        const auto boxes = ui.of_kind(Kind::Message);
        ASSERT_EQ(boxes.size(), 1u) << persons;
        EXPECT_EQ(boxes[0].title, "Account Order Number");
        EXPECT_EQ(boxes[0].text, "More than one person nominated as trader");
        EXPECT_TRUE(ui.of_kind(Kind::Prompt).empty());
    }
}

// There are two clashes: order 1 is held by John Smith (2010) and Ann Jones (2012), and order 2 by
// the corporate director (2014) and organisation 600 (2016). Each clash gives one prompt naming
// the party that started later. The role word is Director for a limited company or an incorporated
// charity and Officer for other business types. The organisation has no record, so it is named by
// its id.
TEST_P(ExtractTraderListingTest, ClashPromptNamesTheLaterTraderInTheRoleOfTheBusinessType) {
    person(1, "Mr", "John", "Smith");
    person(2, "Mrs", "Ann", "Jones");
    involve(PARTY_PERSON, 1, 1, day(1, 1, 2010));
    involve(PARTY_PERSON, 2, 1, day(1, 1, 2012));
    involve(PARTY_BUSINESS, CORPORATE_DIRECTOR, 2, day(1, 1, 2014));
    involve(PARTY_ORGANISATION, ORGANISATION, 2, day(1, 1, 2016));
    const struct {
        int business_type;
        std::vector<std::string> texts;
    } cases[] = {
        {BUSINESS_LIMITED_COMPANY,
         {"Director Mrs Ann Jones has not been allocated a unique order number",
          "Director Organisation 600 has not been allocated a unique order number"}},
        {BUSINESS_OTHER,
         {"Officer Mrs Ann Jones has not been allocated a unique order number",
          "Officer Organisation 600 has not been allocated a unique order number"}},
        {BUSINESS_INCORPORATED_CHARITY,
         {"Director Mrs Ann Jones has not been allocated a unique order number",
          "Director Organisation 600 has not been allocated a unique order number"}},
    };
    for (const auto &c : cases) {
        // Recorded entries are cleared for each business type, so each round counts only its own
        // prompts.
        ui.entries.clear();
        g_client.business_type = c.business_type;
        int check = -1;
        listed(0, 0, 0, &check);
        EXPECT_EQ(check, 1);
        const auto prompts = ui.of_kind(Kind::Prompt);
        ASSERT_EQ(prompts.size(), c.texts.size()) << c.business_type;
        for (size_t i = 0; i < prompts.size(); ++i) {
            EXPECT_EQ(prompts[i].title, "Account Order Number");
            EXPECT_EQ(prompts[i].text, c.texts[i]);
            EXPECT_EQ(prompts[i].buttons, (std::vector<std::string>{"Involvements", "Cancel"}));
        }
        EXPECT_TRUE(ui.of_kind(Kind::FormRun).empty()) << "nobody answered Involvements";
    }
}

TEST_P(ExtractTraderListingTest, ClashWithACorporateDirectorShowsItsBusinessName) {
    person(1, "Mr", "John", "Smith");
    involve(PARTY_PERSON, 1, 1, day(1, 1, 2010));
    involve(PARTY_BUSINESS, CORPORATE_DIRECTOR, 1, day(1, 1, 2011));
    int check = -1;
    listed(0, 0, 0, &check);
    EXPECT_EQ(check, 1);
    const auto prompts = ui.of_kind(Kind::Prompt);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].text, "Director Corporate Director Ltd has not been allocated a unique order number");
}

TEST_P(ExtractTraderListingTest, InvolvementsAnswerOpensTheRelationBrowserOnTheBusiness) {
    person(1, "Mr", "John", "Smith");
    person(2, "Mrs", "Ann", "Jones");
    involve(PARTY_PERSON, 1, 1, day(1, 1, 2010));
    involve(PARTY_PERSON, 2, 1, day(2, 1, 2012), day(31, 3, 2020));
    for (const char answer : {'I', 'C'}) {
        ui.entries.clear();
        // The answer is set before the listing, so the prompt raised inside CheckAccountOrders
        // receives it.
        ui.answer_prompt(answer);
        int check = -1;
        listed(0, 0, 0, &check);
        EXPECT_EQ(check, 1);
        const auto forms = ui.of_kind(Kind::FormRun);
        if (answer == 'C') {
            EXPECT_TRUE(forms.empty());
            continue;
        }
        ASSERT_EQ(forms.size(), 1u);
        EXPECT_EQ(forms[0].title, "Relations - Test Business Ltd");
        ASSERT_EQ(forms[0].fields.size(), 1u);
        EXPECT_EQ(forms[0].fields[0].rows,
                  (std::vector<std::string>{"1  Mr John Smith  from 01/01/2010",
                                            "1  Mrs Ann Jones  from 02/01/2012 to 31/03/2020"}));
    }
}

// The check counts a clash when two different parties share one number or one party holds two
// numbers. One party entered twice under one number is not a clash. A person and an organisation
// that share id 5 but hold different numbers are not a clash either, so parties are told apart by
// type as well as by id.
TEST_P(ExtractTraderListingTest, ClashesBetweenNumbersAndTraders) {
    struct Trader {
        uint8_t party_type;
        int32_t id, order, started;
    };
    const struct {
        const char *name;
        std::vector<Trader> traders;
        int expected;
    } cases[] = {
        {"one person under two numbers", {{PARTY_PERSON, 5, 1, 100}, {PARTY_PERSON, 5, 2, 200}}, 1},
        {"one person twice under one number", {{PARTY_PERSON, 5, 1, 100}, {PARTY_PERSON, 5, 1, 200}}, 0},
        {"a person and an organisation of one id", {{PARTY_PERSON, 5, 1, 100}, {PARTY_ORGANISATION, 5, 2, 200}}, 0},
        {"a person and an organisation under one number", {{PARTY_PERSON, 5, 1, 100}, {PARTY_ORGANISATION, 6, 1, 200}}, 1},
        {"two people under one number", {{PARTY_PERSON, 5, 1, 100}, {PARTY_PERSON, 6, 1, 200}}, 1},
        {"two people under two numbers", {{PARTY_PERSON, 5, 1, 100}, {PARTY_PERSON, 6, 2, 200}}, 0},
    };
    int32_t business = 900;
    for (const auto &c : cases) {
        // Each case gets its own business, from 901 upwards, as the current client, so cases do
        // not see each other's involvements.
        g_client.business_recno = ++business;
        ASSERT_EQ(practice::add_business(data.path(), {business, c.name, 1}), BT_OK);
        for (const Trader &t : c.traders) {
            practice::Involvement v;
            v.business_id = business;
            v.involved_type = t.party_type;
            v.involved_id = t.id;
            v.number = next_number_++;
            v.date_started = t.started;
            v.account_order = t.order;
            ASSERT_EQ(practice::add_involvement(v), BT_OK);
        }
        int check = -1;
        // The last argument makes the check quiet; only its result is compared.
        listed(0, 0, 0, &check, 1);
        EXPECT_EQ(check, c.expected) << c.name;
    }
    EXPECT_TRUE(ui.entries.empty()) << "quiet checks show nothing";
}

// A plain listing keeps start-date order (31, 11, 21). With the check, the same involvements come
// out in account order 1, 2, 3, and entry 0 stays first with order 0. Unique orders give 0 and
// show nothing.
TEST_P(ExtractTraderListingTest, ThreeTradersSortedByStartThenByAccountOrder) {
    involve(PARTY_PERSON, 31, 3, day(1, 1, 2001));
    involve(PARTY_PERSON, 11, 1, day(1, 1, 2002));
    involve(PARTY_PERSON, 21, 2, day(1, 1, 2003));
    const std::vector<AccountEntry> by_start = listed();
    EXPECT_EQ(traders(by_start), (std::vector<int32_t>{0, 31, 11, 21}));
    int check = -1;
    const std::vector<AccountEntry> by_order = listed(0, 0, 0, &check);
    EXPECT_EQ(check, 0);
    EXPECT_EQ(orders(by_order), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(traders(by_order), (std::vector<int32_t>{0, 11, 21, 31}));
    EXPECT_TRUE(ui.entries.empty());
}

TEST_P(ExtractTraderListingTest, EqualStartDatesKeepTheOrderOfThePasses) {
    // All four involvements start on one day, so only the order in which the listing reads each
    // party type decides the result. Their account orders, 5 down to 2, run against that order and
    // have no effect.
    const int32_t started = day(1, 1, 2005);
    involve(PARTY_ORGANISATION, ORGANISATION, 5, started);
    involve(PARTY_BUSINESS, CORPORATE_DIRECTOR, 4, started);
    involve(PARTY_PERSON, 2, 3, started);
    involve(PARTY_PERSON, 1, 2, started);
    // Persons first (in key order), then type-2 parties, then type-5 parties.
    EXPECT_EQ(traders(listed()), (std::vector<int32_t>{0, 2, 1, CORPORATE_DIRECTOR, ORGANISATION}));
}

// Person 2, with order 0, appears only in the limited-company case with include 1. The negative
// order of person 3 is listed as 0. Business and organisation parties with no order get 1, and the
// type-3 involvement never appears. Kinds are 0 for persons, 1 for the business party and 4 for
// the organisation. Partnerships and LLPs list persons only, whatever include says.
TEST_P(ExtractTraderListingTest, WhoIsListedAndWithWhat) {
    person(1, "Mr", "A", "Person", 0x5A);
    involve(PARTY_PERSON, 1, 4, day(1, 1, 2001));
    involve(PARTY_PERSON, 2, 0, day(1, 1, 2001));                      // no account order
    involve(PARTY_PERSON, 3, -2, day(1, 1, 2001));                     // below 1: listed with 0
    involve(PARTY_BUSINESS, CORPORATE_DIRECTOR, 0, day(1, 1, 2002));   // listed with 1
    involve(PARTY_ORGANISATION, ORGANISATION, 0, day(1, 1, 2003));     // listed with 1
    involve(PARTY_PERSON, 4, 5, day(1, 1, 2001), 0, 3);                // not trading
    const struct {
        int business_type;
        int include;
        std::vector<int32_t> traders, orders, kinds;
    } cases[] = {
        {BUSINESS_LIMITED_COMPANY, 0, {0, 1, 3, CORPORATE_DIRECTOR, ORGANISATION}, {0, 4, 0, 1, 1}, {0, 0, 0, 1, 4}},
        {BUSINESS_LIMITED_COMPANY, 1, {0, 1, 2, 3, CORPORATE_DIRECTOR, ORGANISATION}, {0, 4, 0, 0, 1, 1},
         {0, 0, 0, 0, 1, 4}},
        {BUSINESS_PARTNERSHIP, 1, {0, 1, 3}, {0, 4, 0}, {0, 0, 0}},
        {BUSINESS_LLP, 0, {0, 1, 3}, {0, 4, 0}, {0, 0, 0}},
    };
    for (const auto &c : cases) {
        g_client.business_type = c.business_type;
        const std::vector<AccountEntry> entries = listed(0, 0, c.include);
        EXPECT_EQ(traders(entries), c.traders) << c.business_type << " " << c.include;
        EXPECT_EQ(orders(entries), c.orders) << c.business_type << " " << c.include;
        std::vector<int32_t> kinds;
        for (const AccountEntry &e : entries) kinds.push_back(e.kind);
        EXPECT_EQ(kinds, c.kinds) << c.business_type << " " << c.include;
        ASSERT_GE(entries.size(), 2u);
        // Entry 1 is person 1 in every case. Person 1 is the only party with a person record, so
        // the flag byte comes from that record.
        EXPECT_EQ(entries[1].flag, 0x5A) << "the person record's flag byte";
    }
}

// With one person on order 1, the table holds just the all-zero entry 0 and that person. The
// person's entry carries the start date, an open end of 0 and the person's flag.
TEST_P(ExtractTraderListingTest, OneDirectorOnlyGivesEntryZeroAndTheDirector) {
    person(8, "Dr", "Only", "Director", 3);
    involve(PARTY_PERSON, 8, 1, day(6, 4, 2015));
    int check = -1;
    const std::vector<AccountEntry> entries = listed(0, 0, 0, &check);
    EXPECT_EQ(check, 0);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, 0);
    EXPECT_EQ(entries[0].trader, 0);
    EXPECT_EQ(entries[0].account_order, 0);
    EXPECT_EQ(entries[0].start, 0);
    EXPECT_EQ(entries[0].end, 0);
    EXPECT_EQ(entries[1].trader, 8);
    EXPECT_EQ(entries[1].account_order, 1);
    EXPECT_EQ(entries[1].start, day(6, 4, 2015));
    EXPECT_EQ(entries[1].end, 0);
    EXPECT_EQ(entries[1].flag, 3);
    EXPECT_TRUE(ui.entries.empty());
}

// With a period, an involvement is taken when it overlaps the period. Its start is raised to the
// period's start, and its end is lowered to the period's end or to the person's ceased date,
// whichever comes first. Person 4 ceased before the period and is dropped, though the involvement
// is still open. Involvements 5 and 6 lie outside the period. The corporate director starts on the
// period's last day, so it is kept with both dates set to 31/12/2020.
TEST_P(ExtractTraderListingTest, PeriodDecidesWhoIsTakenAndClipsTheDates) {
    const int32_t start = day(1, 1, 2020), end = day(31, 12, 2020);
    person(1, "", "", "Throughout");
    person(2, "", "", "Left", 0, 0);
    person(3, "", "", "Ceased", 7, day(30, 9, 2020));
    person(4, "", "", "Ceased before", 0, day(31, 12, 2019));
    involve(PARTY_PERSON, 1, 1, day(1, 1, 2010));
    involve(PARTY_PERSON, 2, 2, day(1, 3, 2020), day(30, 6, 2020));
    involve(PARTY_PERSON, 3, 3, day(1, 1, 2015));
    involve(PARTY_PERSON, 4, 4, day(1, 1, 2015));
    involve(PARTY_PERSON, 5, 5, day(1, 1, 2021));                      // starts after the period
    involve(PARTY_PERSON, 6, 6, day(1, 1, 2015), day(31, 12, 2019));   // ended before it
    involve(PARTY_BUSINESS, CORPORATE_DIRECTOR, 7, day(31, 12, 2020), day(1, 1, 2025));
    const std::vector<AccountEntry> entries = listed(start, end);
    const struct {
        int32_t trader, start, end;
        uint8_t flag;
    } expected[] = {
        {0, 0, 0, 0},
        {1, start, end, 0},
        {3, start, day(30, 9, 2020), 7},
        {2, day(1, 3, 2020), day(30, 6, 2020), 0},
        {CORPORATE_DIRECTOR, day(31, 12, 2020), end, 0},
    };
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].trader, expected[i].trader) << i;
        EXPECT_EQ(entries[i].start, expected[i].start) << i;
        EXPECT_EQ(entries[i].end, expected[i].end) << i;
        EXPECT_EQ(entries[i].flag, expected[i].flag) << i;
    }
}

// With no period, nothing is clipped. A ceased date becomes the end of an open involvement, and an
// involvement's own end date is kept.
TEST_P(ExtractTraderListingTest, OpenPeriodKeepsEndDatesOfInvolvementsAndPersons) {
    person(1, "", "", "Ceased", 0, day(30, 9, 2020));
    involve(PARTY_PERSON, 1, 1, day(1, 1, 2015));
    involve(PARTY_PERSON, 2, 2, day(1, 1, 2016), day(5, 5, 2019));
    const std::vector<AccountEntry> entries = listed();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].end, day(30, 9, 2020));
    EXPECT_EQ(entries[2].end, day(5, 5, 2019));
}

// Mode 1 finds persons, and mode 0 finds business and organisation parties. A hit returns the
// account order and sets kind to 0, 1 or 4. A miss returns 0xFFFFFFFF and leaves kind as it was;
// this covers the right id in the wrong mode as well as an unknown id. Trader 0 in mode 1 finds
// entry 0, with order 0.
TEST_P(ExtractTraderListingTest, InvolvementTableAndItsLookUp) {
    g_client.business_type = BUSINESS_LIMITED_COMPANY;
    involve(PARTY_PERSON, 7, 2, day(1, 1, 2001));
    involve(PARTY_BUSINESS, CORPORATE_DIRECTOR, 3, day(1, 1, 2002));
    involve(PARTY_ORGANISATION, ORGANISATION, 4, day(1, 1, 2003));
    ASSERT_EQ(BuildInvolvementTable(0), 0);
    const struct {
        int mode;
        int32_t trader;
        uint32_t order;
        int32_t kind;
    } cases[] = {
        {1, 7, 2, 0},
        {0, 7, 0xFFFFFFFFu, 99},
        {0, CORPORATE_DIRECTOR, 3, 1},
        {1, CORPORATE_DIRECTOR, 0xFFFFFFFFu, 99},
        {0, ORGANISATION, 4, 4},
        {1, 0, 0, 0},
        {0, 0, 0xFFFFFFFFu, 99},
        {1, 12345, 0xFFFFFFFFu, 99},
    };
    for (const auto &c : cases) {
        int32_t kind = 99;
        EXPECT_EQ(LookUpInvolvement(c.mode, c.trader, &kind), c.order) << c.mode << " " << c.trader;
        EXPECT_EQ(kind, c.kind) << c.mode << " " << c.trader;
    }
    FreeInvolvementTable();
    int32_t kind = 99;
    // Once the table is freed, every look-up misses.
    EXPECT_EQ(LookUpInvolvement(1, 0, &kind), 0xFFFFFFFFu) << "no table";
    EXPECT_EQ(kind, 99);
}

// Building in mode 1 shows no sole-trader clash message but still builds the table, where person 2
// has order 1. The same build in mode 0 shows the one message.
TEST_P(ExtractTraderListingTest, BulkBuildShowsNoClash) {
    g_client.business_type = BUSINESS_SOLE_TRADER;
    involve(PARTY_PERSON, 1, 1, day(1, 1, 2001));
    involve(PARTY_PERSON, 2, 1, day(1, 1, 2002));
    EXPECT_EQ(BuildInvolvementTable(1), 0);
    EXPECT_TRUE(ui.entries.empty());
    int32_t kind = 0;
    EXPECT_EQ(LookUpInvolvement(1, 2, &kind), 1u);
    ui.entries.clear();
    EXPECT_EQ(BuildInvolvementTable(0), 0);
    EXPECT_EQ(ui.of_kind(Kind::Message).size(), 1u);
}

// Growing to INT_MAX entries fails. The call returns 1, frees the table, sets the pointer to null
// and records one message titled Account Tables.
TEST_P(ExtractTraderListingTest, TableThatCannotGrowIsFreedWithTheMessage) {
    unsigned char *table = nullptr;
    ASSERT_EQ(GrowAccountTable(&table, 0), 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(GrowAccountTable(&table, INT_MAX), 1);
    EXPECT_EQ(table, nullptr);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].title, "Account Tables");
}

// Every test above runs once for each back end from both_backends, named by backend_name.
INSTANTIATE_TEST_SUITE_P(Backends, ExtractTraderListingTest, both_backends(), backend_name);

}  // namespace
