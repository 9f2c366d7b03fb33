// The involvement browse over the practice database, on both back ends: key layouts, the four
// variants and their filters, the step over unwanted parties, the end of a party's records, the
// current-involvement record and the business file around a browse.
#include "backend_fixture.h"
#include "client_files.h"
#include "involvement_browse.h"
#include "module_state.h"
#include "practice.h"
#include "practice_people.h"
#include "practicedb.h"
#include "recording_ui.h"
#include "rm_engine.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using qx::rm::Backend;

namespace {

// Parameterised gtest suites that run BrowseInvolvements on each back end and check what it leaves
// in the shared globals g_involvement, g_involvement_browse, g_business_file and
// FA_BASIC::last_request. Each test's SetUp resets module state, points the configured data and
// post folders at the fixture's temporary folder, picks the SQL back end from the test parameter
// and adds businesses 100 to 500. Tests then add involvement records through the add helper.
// Browses are chained by feeding the found record's number, date and status back in as the next
// start, which the walk helper does in a loop. FAR_NUMBER is a start above every number and date
// the tests add, so a less-than browse from it begins at the last record.
constexpr int32_t FAR_NUMBER = 2147483642;

// Fixture shared by every test below; VariantFilterTest derives from it and adds a fixed set of
// involvements.
class InvolvementBrowseTest : public BackendTest {
protected:
    // ResetModuleState runs before the backend fixture so no global from an earlier test leaks in,
    // and the config paths are set before any record is added.
    void SetUp() override {
        ResetModuleState();
        BackendTest::SetUp();
        std::strcpy(g_config.paths.data_folder, data.path().c_str());
        std::strcpy(g_config.paths.post_folder, data.path().c_str());
        g_config.backend_sql = GetParam() == Backend::Sql ? 1 : 0;
        // Five business records, so a browse has businesses before, between and after the ones the
        // tests give involvements; 150 is left without one.
        for (int32_t recno : {100, 200, 300, 400, 500})
            ASSERT_EQ(practice::add_business(data.path(), {recno, "Business " + std::to_string(recno), 1}), BT_OK);
    }
    // Closes the business file that some tests open themselves, before the backend fixture removes
    // the data.
    void TearDown() override {
        CloseCountedFile(g_business_file, -1);
        BackendTest::TearDown();
    }

    // Source of involvement numbers: each add takes the next one, so numbers rise in the order
    // records are added and act as the tie-break after the date on the keys.
    int32_t next_number_ = 1;
    // Adds an involvement of a party in a business (status 1 unless a type is given).
    practice::Involvement add(int32_t business, uint8_t involved_type, int32_t involved, int32_t started,
                              int16_t type = 2) {
        practice::Involvement v;
        v.business_id = business;
        v.involved_type = involved_type;
        v.involved_id = involved;
        v.type = type;
        v.number = next_number_++;
        v.date_started = started;
        // Account order copies the party id, giving each record a value that differs from its
        // neighbours'.
        v.account_order = involved;
        EXPECT_EQ(practice::add_involvement(v), BT_OK);
        return v;
    }

    // Walks from the start values with one operation, each call going on from the record found;
    // the involved ids in the order found, and the status that ended the walk.
    std::vector<int32_t> walk(InvolvementVariant variant, int operation, int selector, int32_t party,
                              int32_t number, int32_t status, int32_t date, int *ended = nullptr) {
        // Collects the involved id of each record found; the walk stops at the first status other
        // than BT_OK.
        std::vector<int32_t> found;
        int result;
        while ((result = BrowseInvolvements(variant, operation, selector, party, number, status, date)) == BT_OK) {
            found.push_back(g_involvement.involved_id);
            number = g_involvement.involvement_no;
            date = g_involvement.date_started;
            // The party selector's walk keeps the status it was given; on the business keys the
            // status is part of the start (see
            // KeyOneStartsFromTheStatusInTheCurrentTypeNumbering), so the walk goes on from the
            // found record's status.
            if (selector != INVOLVEMENTS_OF_PARTY) status = g_involvement.status;
            // Guard so a browse that never ends fails the comparison after 101 records instead of
            // hanging the test.
            if (found.size() > 100) break;
        }
        if (ended) *ended = result;
        return found;
    }

    RecordingUi ui;
};

// Each case stores the byte in bits 24 to 31 of the flags with bit 0 set, then reads the record
// back by an exact key and compares the year the browse derived.
TEST_P(InvolvementBrowseTest, YearComesFromTheTopByteOfTheFlagsWord) {
    const struct {
        uint32_t top;
        int32_t year;
    } cases[] = {{0x05, 2005}, {0x80, 1872}, {0xFF, 2001}, {0x00, 2000}, {0x7F, 2127}, {0xFE, 1998}, {0x81, 1873}};
    for (const auto &c : cases) {
        practice::Involvement v;
        v.business_id = 100;
        v.involved_id = 7;
        // A fresh number per case makes the exact-key read find only the record just added.
        v.number = next_number_++;
        v.date_started = 1000;
        v.flags = (c.top << 24) | 0x1;
        ASSERT_EQ(practice::add_involvement(v), BT_OK);
        ASSERT_EQ(BrowseInvolvements(InvolvementVariant::All, BT_GET_EQUAL, INVOLVEMENTS_IN_BUSINESS, 100, v.number, 1,
                                     1000),
                  BT_OK)
            << std::hex << c.top;
        EXPECT_EQ(g_involvement.involvement_no, v.number);
        EXPECT_EQ(g_involvement.year, c.year) << std::hex << c.top;
    }
}

// The current involvement's flags are set to before the call; after is what the browse leaves.
// Traced from the cases: with the record's bit 0 set the old word is kept and its bits 1 and 2 are
// replaced, so 0x107 with record 0x1 gives 0x101; with bit 0 clear the word is cleared and only
// bits 1 and 2 are taken, so 0x100 with 0x6 gives 0x6, and record 0xFFFFFFF8 gives 0 because its
// higher bits are not copied.
TEST_P(InvolvementBrowseTest, FlagBitZeroIsKeptOrClearsTheWordAndBitsOneAndTwoFollowTheRecord) {
    const struct {
        uint32_t before, record, after;
    } cases[] = {
        {0x100, 0x1, 0x101}, {0x100, 0x0, 0x0}, {0x100, 0x6, 0x6}, {0x107, 0x1, 0x101},
        {0x0, 0x7, 0x7},     {0x8, 0x3, 0xB},   {0x6, 0x4, 0x4},   {0x8, 0xFFFFFFF8, 0x0},
    };
    for (const auto &c : cases) {
        practice::Involvement v;
        v.business_id = 200;
        v.involved_id = 8;
        v.number = next_number_++;
        v.date_started = 10;
        v.flags = c.record;
        ASSERT_EQ(practice::add_involvement(v), BT_OK);
        g_involvement.flags = c.before;
        ASSERT_EQ(BrowseInvolvements(InvolvementVariant::All, BT_GET_EQUAL, INVOLVEMENTS_IN_BUSINESS, 200, v.number, 1, 10),
                  BT_OK);
        EXPECT_EQ(g_involvement.flags, c.after) << std::hex << c.before << " " << c.record;
    }
}

// Fills every field with a distinct value, then checks each one arrives in g_involvement after an
// exact read on key 1.
TEST_P(InvolvementBrowseTest, CopiesTheRecordFoundIntoTheCurrentInvolvement) {
    practice::Involvement v;
    v.business_id = 300;
    v.involved_type = PARTY_PERSON;
    v.involved_id = 41;
    v.type = 4;
    v.number = 777;
    v.date_started = 40100;
    v.date_ended = 40500;
    v.occupation = std::string(40, 'O');
    v.employer_ref = "EMP 9";
    v.member_ref = std::string(20, 'M');
    v.account_order = 6;
    // Distinct bytes (1, 18, 35 and so on) so a shifted or partial copy of the carried block shows
    // in the memcmp.
    for (int i = 0; i < INVOLVEMENT_CARRIED_SIZE; ++i) v.carried[i] = uint8_t(i * 17 + 1);
    // Top byte 0x02 becomes the year 2002 and is gone from the flags copied across, which keep
    // only 0x5.
    v.flags = 0x02000005;
    ASSERT_EQ(practice::add_involvement(v), BT_OK);

    ASSERT_EQ(BrowseInvolvements(InvolvementVariant::Persons, BT_GET_EQUAL, INVOLVEMENTS_IN_BUSINESS, 300, 777, 3, 40100),
              BT_OK);
    const CurrentInvolvement &c = g_involvement;
    EXPECT_EQ(c.involved_id, 41);
    EXPECT_EQ(c.involved_type, PARTY_PERSON);
    EXPECT_EQ(c.business_id, 300);
    EXPECT_EQ(c.involvement_no, 777);
    EXPECT_EQ(c.date_started, 40100);
    EXPECT_EQ(c.date_ended, 40500);
    EXPECT_EQ(c.status, 3);   // type 4
    EXPECT_EQ(std::string(c.occupation), std::string(40, 'O'));
    EXPECT_STREQ(c.employer_ref, "EMP 9");
    EXPECT_EQ(std::string(c.member_ref), std::string(20, 'M'));
    EXPECT_EQ(c.account_order, 6);
    EXPECT_EQ(0, std::memcmp(c.carried, v.carried, sizeof c.carried));
    EXPECT_EQ(c.year, 2002);
    EXPECT_EQ(c.flags, 0x5u);
    // A successful browse shows no message on the recording UI.
    EXPECT_TRUE(ui.messages.empty());
}

// The company's record comes first by date, so a greater-than from number 0 lands on it; the
// persons variant must skip it inside the same call and return person 7.
TEST_P(InvolvementBrowseTest, PersonsVariantStepsOverACompanyToThePersonInOneCall) {
    add(100, PARTY_BUSINESS, 300, 10);   // a corporate director first
    add(100, PARTY_PERSON, 7, 20);
    ASSERT_EQ(BrowseInvolvements(InvolvementVariant::Persons, BT_GET_GREATER, INVOLVEMENTS_IN_BUSINESS, 100, 0, 1, 0),
              BT_OK);
    EXPECT_EQ(g_involvement.involved_id, 7);
    EXPECT_EQ(g_involvement.involved_type, PARTY_PERSON);
    EXPECT_EQ(g_involvement.date_started, 20);
}

// Business 100: persons 1 and 2, type-2 parties 2 and 3, type-5 parties 5 and 6 and a party of
// another record type (3), every one a trading involvement, in date order as listed below.
class VariantFilterTest : public InvolvementBrowseTest {
protected:
    void SetUp() override {
        InvolvementBrowseTest::SetUp();
        add(100, PARTY_PERSON, 1, 10);
        add(100, PARTY_BUSINESS, 2, 20);
        add(100, PARTY_ORGANISATION, 5, 30);
        add(100, PARTY_PERSON, 2, 40);
        add(100, PARTY_ORGANISATION, 6, 50);
        add(100, PARTY_BUSINESS, 3, 60);
        // Party 9 has record type 3, neither person, business nor organisation; the forward lists
        // below show every non-person variant keeping it and the persons variant dropping it.
        add(100, 3, 9, 70);
        add(200, PARTY_PERSON, 4, 5);   // the next business
        add(50, PARTY_PERSON, 4, 5);    // the business before
    }
};

// Per variant: the ids a forward walk over business 100 returns in date order, and the filter mode
// and value the browse records in g_involvement_browse. The backward walk must give the same ids
// reversed.
TEST_P(VariantFilterTest, EachVariantKeepsItsPartiesWalkingForwardAndBackward) {
    const struct {
        InvolvementVariant variant;
        std::vector<int32_t> forward;
        int mode, value;
    } cases[] = {
        {InvolvementVariant::Persons, {1, 2}, 1, 0},
        {InvolvementVariant::All, {1, 2, 5, 2, 6, 3, 9}, 3, 0},
        {InvolvementVariant::Type2Parties, {2, 3, 9}, 2, PARTY_BUSINESS},
        {InvolvementVariant::Type5Parties, {5, 6, 9}, 2, PARTY_ORGANISATION},
    };
    for (const auto &c : cases) {
        // Clears the browse state so each variant's filter fields are set by its own walk, not
        // left over from the one before.
        g_involvement_browse = InvolvementBrowseState{};
        int ended = -1;
        EXPECT_EQ(walk(c.variant, BT_GET_GREATER, INVOLVEMENTS_IN_BUSINESS, 100, 0, 1, 0, &ended), c.forward)
            << int(c.variant);
        // Business 100's involvements are followed by business 200's, so the forward walk ends
        // with key-not-found rather than end of file.
        EXPECT_EQ(ended, BT_KEY_NOT_FOUND);
        EXPECT_EQ(g_involvement_browse.record_type, PARTY_BUSINESS);
        EXPECT_EQ(g_involvement_browse.filter_mode, c.mode);
        if (c.mode == 2) {
            EXPECT_EQ(g_involvement_browse.filter_value, c.value);
        }

        std::vector<int32_t> backward(c.forward.rbegin(), c.forward.rend());
        // Starting above every number and date, a less-than browse begins at business 100's last
        // record; the business before, 50, ends the walk with key-not-found.
        EXPECT_EQ(walk(c.variant, BT_GET_LESS, INVOLVEMENTS_IN_BUSINESS, 100, FAR_NUMBER, 1, FAR_NUMBER, &ended), backward)
            << int(c.variant);
        EXPECT_EQ(ended, BT_KEY_NOT_FOUND);
    }
}

// Each row gives the record-type byte expected for selectors 1, 2 and 3 in that order; the
// browse's result is ignored because only the key it set up is checked.
TEST_P(VariantFilterTest, KeySelectorsPutTheirRecordTypeByteAtTheStartOfTheKey) {
    const struct {
        InvolvementVariant variant;
        uint8_t bytes[3];
    } cases[] = {
        {InvolvementVariant::Persons, {1, 2, 5}},
        {InvolvementVariant::All, {1, 2, 5}},
        {InvolvementVariant::Type2Parties, {2, 2, 2}},
        {InvolvementVariant::Type5Parties, {5, 2, 5}},
    };
    for (const auto &c : cases)
        for (int selector = 1; selector <= 3; ++selector) {
            BrowseInvolvements(c.variant, BT_GET_GREATER, selector, 1, 0, 1, 0);
            EXPECT_EQ(g_involvement_browse.record_type, c.bytes[selector - 1]) << int(c.variant) << " " << selector;
        }
}

// A record whose business has record type 5 sits on a separate stretch of key 1: only the selector
// for those businesses finds it, and the ordinary business browse of 100 still returns persons 1
// and 2.
TEST_P(VariantFilterTest, SelectorThreeBrowsesTheBusinessesOfRecordTypeFive) {
    practice::Involvement v;
    v.business_type = PARTY_ORGANISATION;
    v.business_id = 100;
    v.involved_id = 77;
    v.number = 9999;
    v.date_started = 1;
    ASSERT_EQ(practice::add_involvement(v), BT_OK);
    EXPECT_EQ(walk(InvolvementVariant::Persons, BT_GET_GREATER, INVOLVEMENTS_IN_BUSINESS_5, 100, 0, 1, 0),
              (std::vector<int32_t>{77}));
    EXPECT_EQ(walk(InvolvementVariant::Persons, BT_GET_GREATER, INVOLVEMENTS_IN_BUSINESS, 100, 0, 1, 0),
              (std::vector<int32_t>{1, 2}));
}

// On the party key no status filter applies, so status 0 is passed and kept.
TEST_P(VariantFilterTest, KeyZeroWalksOneInvolvedPartyWithoutFilter) {
    // Person 4 is involved in businesses 50 and 200; company 2 and 3 and organisation 5 in 100.
    int ended = -1;
    EXPECT_EQ(walk(InvolvementVariant::Persons, BT_GET_GREATER, INVOLVEMENTS_OF_PARTY, 4, 0, 0, 0, &ended),
              (std::vector<int32_t>{4, 4}));
    EXPECT_EQ(ended, BT_KEY_NOT_FOUND);   // the next record on key 0 is company 2's
    std::vector<int32_t> businesses;
    // Same walk written out to collect business ids; each call starts from the number and date of
    // the record just found.
    for (int r = BrowseInvolvements(InvolvementVariant::Persons, BT_GET_GREATER, INVOLVEMENTS_OF_PARTY, 4, 0, 0, 0);
         r == BT_OK;
         r = BrowseInvolvements(InvolvementVariant::Persons, BT_GET_GREATER, INVOLVEMENTS_OF_PARTY, 4,
                                g_involvement.involvement_no, 0, g_involvement.date_started))
        businesses.push_back(g_involvement.business_id);
    // Key 0 orders by date started, then involvement number (200's was added first).
    EXPECT_EQ(businesses, (std::vector<int32_t>{200, 50}));
    businesses.clear();
    // The backward walk visits the same two records in reverse, 50 then 200.
    for (int r = BrowseInvolvements(InvolvementVariant::Persons, BT_GET_LESS, INVOLVEMENTS_OF_PARTY, 4, FAR_NUMBER, 0,
                                    FAR_NUMBER);
         r == BT_OK;
         r = BrowseInvolvements(InvolvementVariant::Persons, BT_GET_LESS, INVOLVEMENTS_OF_PARTY, 4,
                                g_involvement.involvement_no, 0, g_involvement.date_started))
        businesses.push_back(g_involvement.business_id);
    EXPECT_EQ(businesses, (std::vector<int32_t>{50, 200}));
    // The type-2 variant browses type-2 parties on key 0 and keeps every record it finds.
    EXPECT_EQ(walk(InvolvementVariant::Type2Parties, BT_GET_GREATER, INVOLVEMENTS_OF_PARTY, 3, 0, 0, 0),
              (std::vector<int32_t>{3}));
    // The type-2 variant returns company 3's record on key 0 with its own record type intact.
    EXPECT_EQ(g_involvement.involved_type, PARTY_BUSINESS);
    EXPECT_EQ(walk(InvolvementVariant::Type5Parties, BT_GET_GREATER, INVOLVEMENTS_OF_PARTY, 6, 0, 0, 0),
              (std::vector<int32_t>{6}));
}

// On key 0 the persons variant stops at a record whose party has the same id but another record
// type, rather than skipping or returning it.
TEST_P(InvolvementBrowseTest, APartyOfAnotherRecordTypeWithTheSameIdEndsTheBrowse) {
    // Person 60 is the last person; company 60 follows it on key 0 with the same id.
    add(300, PARTY_PERSON, 60, 10);
    add(300, PARTY_BUSINESS, 60, 20);
    add(300, PARTY_BUSINESS, 61, 30);
    int ended = -1;
    std::vector<int32_t> types;
    int32_t number = 0, date = 0;
    while ((ended = BrowseInvolvements(InvolvementVariant::Persons, BT_GET_GREATER, INVOLVEMENTS_OF_PARTY, 60, number, 0,
                                       date)) == BT_OK && types.size() < 10) {
        types.push_back(g_involvement.involved_type);
        number = g_involvement.involvement_no;
        date = g_involvement.date_started;
    }
    EXPECT_EQ(types, (std::vector<int32_t>{PARTY_PERSON}));
    EXPECT_EQ(ended, BT_KEY_NOT_FOUND);
    // The same on key 1: business 300 of record type 5 follows business 300 of record type 2.
    practice::Involvement v;
    // A type-5 business with the same id 300 follows the type-2 business 300 on key 1; the All
    // variant stops there without returning party 62.
    v.business_type = PARTY_ORGANISATION;
    v.business_id = 300;
    v.involved_id = 62;
    v.number = 5000;
    v.date_started = 1;
    ASSERT_EQ(practice::add_involvement(v), BT_OK);
    EXPECT_EQ(walk(InvolvementVariant::All, BT_GET_GREATER, INVOLVEMENTS_IN_BUSINESS, 300, 0, 1, 0, &ended),
              (std::vector<int32_t>{60, 60, 61}));
    EXPECT_EQ(ended, BT_KEY_NOT_FOUND);
}

// Business 100's walk runs into business 200's records and ends with key-not-found; the
// end-of-file status appears only when no record follows.
TEST_P(InvolvementBrowseTest, AWalkPastTheLastInvolvementOfABusinessEndsWithFourThoughLaterBusinessesHaveSome) {
    add(100, PARTY_PERSON, 1, 10);
    add(100, PARTY_PERSON, 2, 20);
    add(200, PARTY_PERSON, 3, 5);
    add(300, PARTY_PERSON, 4, 5);
    int ended = -1;
    EXPECT_EQ(walk(InvolvementVariant::Persons, BT_GET_GREATER, INVOLVEMENTS_IN_BUSINESS, 100, 0, 1, 0, &ended),
              (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(ended, BT_KEY_NOT_FOUND);
    // The failed call left the last record found in place.
    EXPECT_EQ(g_involvement.involved_id, 2);
    EXPECT_EQ(g_involvement.business_id, 100);
    // The last business of the file ends at the end of the file instead.
    EXPECT_EQ(walk(InvolvementVariant::Persons, BT_GET_GREATER, INVOLVEMENTS_IN_BUSINESS, 300, 0, 1, 0, &ended),
              (std::vector<int32_t>{4}));
    // Business 300 holds the last involvement in the file, so the walk past it reaches end of file
    // even though businesses 400 and 500 exist.
    EXPECT_EQ(ended, BT_END_OF_FILE);
    // A business without involvements between others.
    EXPECT_EQ(BrowseInvolvements(InvolvementVariant::All, BT_GET_GREATER, INVOLVEMENTS_IN_BUSINESS, 150, 0, 1, 0),
              BT_KEY_NOT_FOUND);
    // A failed browse copies nothing, so the current involvement still holds person 4 from the
    // walk before.
    EXPECT_EQ(g_involvement.involved_id, 4);
}

// The company in business 100 is stepped over, and the record after it is business 200's person 3;
// that is reported as key-not-found, not returned.
TEST_P(InvolvementBrowseTest, AStepOverThatRunsIntoTheNextBusinessEndsWithFour) {
    add(100, PARTY_PERSON, 1, 10);
    add(100, PARTY_BUSINESS, 300, 20);
    add(200, PARTY_PERSON, 3, 5);
    int ended = -1;
    EXPECT_EQ(walk(InvolvementVariant::Persons, BT_GET_GREATER, INVOLVEMENTS_IN_BUSINESS, 100, 0, 1, 0, &ended),
              (std::vector<int32_t>{1}));
    EXPECT_EQ(ended, BT_KEY_NOT_FOUND);
}

TEST_P(InvolvementBrowseTest, OnlyTypesOneToFiveAreSteppedOver) {
    add(400, PARTY_BUSINESS, 31, 5, 3);   // status 2: stepped over by the persons variant
    add(400, PARTY_BUSINESS, 32, 5, 7);   // outside 1 to 5: returned as found
    add(400, PARTY_PERSON, 33, 5, 8);
    // Greater-or-equal from status 0 starts at business 400's first record; party 31 (status 2) is
    // skipped, party 32 (status 6) is returned although it is a company.
    ASSERT_EQ(BrowseInvolvements(InvolvementVariant::Persons, BT_GET_GREATER_OR_EQUAL, INVOLVEMENTS_IN_BUSINESS, 400, 0, 0, 0),
              BT_OK);
    EXPECT_EQ(g_involvement.involved_id, 32);
    EXPECT_EQ(g_involvement.involved_type, PARTY_BUSINESS);
    // Type 7 gives status 6, matching the one-below-type status seen for types 2, 3 and 4 in the
    // other tests.
    EXPECT_EQ(g_involvement.status, 6);
}

// Records by date: company 31 (5), person 32 (6), companies 33 and 34 (7, 8), person 35 (9). After
// finding a company the browse goes on in the operation's direction: or-equal forms step to the
// next record instead of matching the same company again, and an exact read of a company cannot
// step, so it fails.
TEST_P(InvolvementBrowseTest, OperationsThatWouldFindASteppedOverRecordAgainGoPastIt) {
    add(400, PARTY_BUSINESS, 31, 5);
    add(400, PARTY_PERSON, 32, 6);
    add(400, PARTY_BUSINESS, 33, 7);
    const practice::Involvement company = add(400, PARTY_BUSINESS, 34, 8);
    add(400, PARTY_PERSON, 35, 9);
    const struct {
        int operation;
        int32_t number, date;
        int status;
        int32_t found;
    } cases[] = {
        {BT_GET_GREATER_OR_EQUAL, 0, 0, BT_OK, 32},
        {BT_GET_GREATER_OR_EQUAL + 100, 0, 0, BT_OK, 32},
        {BT_GET_LESS_OR_EQUAL, FAR_NUMBER, 8, BT_OK, 32},   // from company 34 (date 8) down
        {BT_GET_GREATER, company.number, 8, BT_OK, 35},
        {BT_GET_EQUAL, company.number, 8, BT_KEY_NOT_FOUND, 0},
        {BT_GET_EQUAL + 100, company.number, 8, BT_KEY_NOT_FOUND, 0},
    };
    for (const auto &c : cases) {
        // Cleared before each case so a found value of 0 shows that a failed call copied nothing.
        g_involvement = CurrentInvolvement{};
        EXPECT_EQ(BrowseInvolvements(InvolvementVariant::Persons, c.operation, INVOLVEMENTS_IN_BUSINESS, 400, c.number, 1,
                                     c.date),
                  c.status)
            << c.operation;
        EXPECT_EQ(g_involvement.involved_id, c.found) << c.operation;
    }
}

// Key 1 orders by status before date: statuses 1, 2 and 3 are dated 10, 5 and 1, yet a
// greater-or-equal from status 2 finds party 52, not the earlier-dated 53. Status 0 starts before
// all, finding status 1's party 51.
TEST_P(InvolvementBrowseTest, KeyOneStartsFromTheStatusInTheCurrentTypeNumbering) {
    add(500, PARTY_PERSON, 51, 10, 2);   // status 1
    add(500, PARTY_PERSON, 52, 5, 3);    // status 2
    add(500, PARTY_PERSON, 53, 1, 4);    // status 3
    const struct {
        int status;
        int32_t found;
    } cases[] = {{0, 51}, {1, 51}, {2, 52}, {3, 53}};
    for (const auto &c : cases) {
        ASSERT_EQ(BrowseInvolvements(InvolvementVariant::All, BT_GET_GREATER_OR_EQUAL, INVOLVEMENTS_IN_BUSINESS, 500, 0,
                                     c.status, 0),
                  BT_OK);
        EXPECT_EQ(g_involvement.involved_id, c.found) << c.status;
        EXPECT_EQ(g_involvement.status, c.status == 0 ? 1 : c.status);
    }
}

// Operations in the hundreds keep their hundreds part in the request sent to the back end, while
// the part below 100 picks the search; every one goes out on key 1.
TEST_P(InvolvementBrowseTest, OperationsAboveOneHundredCarryTheirLockBias) {
    const practice::Involvement first = add(100, PARTY_PERSON, 1, 10);
    add(100, PARTY_PERSON, 2, 20);
    const struct {
        int operation;
        int sent;
        int32_t found;
    } cases[] = {
        {BT_GET_GREATER, 8, 2},
        {108, 108, 2},
        {208, 208, 2},
        {408, 408, 2},
        {BT_GET_EQUAL, 5, 1},
        {105, 105, 1},
        {110, 110, 1},
    };
    for (const auto &c : cases) {
        // For less-than rows the start is the second record (date 20, number one above the
        // first's), so the record below it is the first; other rows start on the first record
        // itself.
        const int32_t date = c.operation % 100 == BT_GET_LESS ? 20 : 10;
        const int32_t number = c.operation % 100 == BT_GET_LESS ? first.number + 1 : first.number;
        ASSERT_EQ(BrowseInvolvements(InvolvementVariant::Persons, c.operation, INVOLVEMENTS_IN_BUSINESS, 100, number, 1,
                                     date),
                  BT_OK)
            << c.operation;
        EXPECT_EQ(FA_BASIC::last_request().operation, c.sent) << c.operation;
        EXPECT_EQ(FA_BASIC::last_request().key_number, 1);
        EXPECT_EQ(g_involvement.involved_id, c.found) << c.operation;
    }
}

// The skipped company is followed by a repeated request, and the last request still carries 208,
// so the repeat used the same operation and bias.
TEST_P(InvolvementBrowseTest, AStepOverRestartsWithTheSameOperationAndLockBias) {
    add(100, PARTY_BUSINESS, 300, 10);
    add(100, PARTY_PERSON, 7, 20);
    ASSERT_EQ(BrowseInvolvements(InvolvementVariant::Persons, 208, INVOLVEMENTS_IN_BUSINESS, 100, 0, 1, 0), BT_OK);
    EXPECT_EQ(g_involvement.involved_id, 7);
    EXPECT_EQ(FA_BASIC::last_request().operation, 208);
}

// An exact read must match every key field: a date of 11 instead of 10 on key 0, or status 2
// instead of 1 on key 1, finds nothing.
TEST_P(InvolvementBrowseTest, GetEqualFindsOnlyTheExactInvolvement) {
    const practice::Involvement v = add(100, PARTY_PERSON, 1, 10);
    EXPECT_EQ(BrowseInvolvements(InvolvementVariant::Persons, BT_GET_EQUAL, INVOLVEMENTS_OF_PARTY, 1, v.number, 0, 10), BT_OK);
    EXPECT_EQ(FA_BASIC::last_request().operation, BT_GET_EQUAL);
    EXPECT_EQ(FA_BASIC::last_request().key_number, 0);
    EXPECT_EQ(g_involvement.business_id, 100);
    EXPECT_EQ(BrowseInvolvements(InvolvementVariant::Persons, BT_GET_EQUAL, INVOLVEMENTS_OF_PARTY, 1, v.number, 0, 11),
              BT_KEY_NOT_FOUND);
    EXPECT_EQ(BrowseInvolvements(InvolvementVariant::Persons, BT_GET_EQUAL, INVOLVEMENTS_IN_BUSINESS, 100, v.number, 2, 10),
              BT_KEY_NOT_FOUND);
}

// The browse opens the business file itself when it is closed and closes it afterwards, leaving
// the open count at 0 and reads refused.
TEST_P(InvolvementBrowseTest, TheBusinessFileIsOpenedForTheBrowseWhenClosedAndClosedAgain) {
    add(100, PARTY_PERSON, 1, 10);
    ASSERT_EQ(g_business_file.open_count, 0);
    ASSERT_EQ(BrowseInvolvements(InvolvementVariant::Persons, BT_GET_GREATER, INVOLVEMENTS_IN_BUSINESS, 100, 0, 1, 0), BT_OK);
    EXPECT_EQ(g_business_file.open_count, 0);
    const unsigned char key[4] = {100, 0, 0, 0};
    EXPECT_EQ(ReadDataFile(g_business_file, BT_GET_EQUAL, key, sizeof key), BT_FILE_NOT_OPEN);
}

// With business 300 read before the browse, the browse leaves the file open once, the record
// buffer on 300 and the file position there, in both directions.
TEST_P(InvolvementBrowseTest, TheBusinessHeldBeforeTheBrowseIsHeldAfterIt) {
    add(100, PARTY_PERSON, 1, 10);
    ASSERT_EQ(OpenCountedFile(g_business_file), BT_OK);
    unsigned char key[4];
    put_i32(key, 300);
    ASSERT_EQ(ReadDataFile(g_business_file, BT_GET_EQUAL, key, sizeof key), BT_OK);
    for (int operation : {BT_GET_GREATER, BT_GET_LESS}) {
        BrowseInvolvements(InvolvementVariant::Persons, operation, INVOLVEMENTS_IN_BUSINESS, 100, operation == BT_GET_LESS ? FAR_NUMBER : 0,
                           1, operation == BT_GET_LESS ? FAR_NUMBER : 0);
        EXPECT_EQ(g_business_file.open_count, 1);
        EXPECT_EQ(get_i32(g_business_file.record + BUSINESS_RECNO), 300);
        EXPECT_STREQ(reinterpret_cast<char *>(g_business_file.record + BUSINESS_NAME), "Business 300");
    }
    // The file's position is back on business 300 too.
    EXPECT_EQ(BOP(BT_GET_NEXT, &g_business_file.block, 0), BT_OK);
    EXPECT_EQ(get_i32(g_business_file.record + BUSINESS_RECNO), 400);
}

// A zeroed business buffer is left zeroed whether the file was closed or open, and with the file
// open the data length set before the call stays at 17.
TEST_P(InvolvementBrowseTest, AnEmptyBusinessBufferStaysEmpty) {
    add(100, PARTY_PERSON, 1, 10);
    const std::vector<unsigned char> zeros(sizeof g_business_file.record, 0);
    for (bool open : {false, true}) {
        if (open) {
            ASSERT_EQ(OpenCountedFile(g_business_file), BT_OK);
        }
        std::memset(g_business_file.record, 0, sizeof g_business_file.record);
        g_business_file.block.data_length = 17;
        ASSERT_EQ(BrowseInvolvements(InvolvementVariant::Persons, BT_GET_GREATER, INVOLVEMENTS_IN_BUSINESS, 100, 0, 1, 0),
                  BT_OK);
        EXPECT_EQ(std::vector<unsigned char>(g_business_file.record, g_business_file.record + sizeof g_business_file.record),
                  zeros)
            << open;
        if (open) {
            EXPECT_EQ(g_business_file.block.data_length, 17u);
        }
    }
}

// Selectors outside 1 to 3 are refused with BT_INVALID_KEY_NUMBER and nothing is copied into the
// current involvement.
TEST_P(InvolvementBrowseTest, UnknownKeySelectorsAreRefused) {
    add(100, PARTY_PERSON, 1, 10);
    for (int selector : {0, 4, -1})
        EXPECT_EQ(BrowseInvolvements(InvolvementVariant::All, BT_GET_GREATER, selector, 100, 0, 1, 0), BT_INVALID_KEY_NUMBER);
    EXPECT_EQ(g_involvement.involved_id, 0);
}

// Runs both suites once per back end, named by backend_name.
INSTANTIATE_TEST_SUITE_P(BothBackEnds, InvolvementBrowseTest, both_backends(), backend_name);
INSTANTIATE_TEST_SUITE_P(BothBackEnds, VariantFilterTest, both_backends(), backend_name);

}  // namespace
