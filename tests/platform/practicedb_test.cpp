// The practice-database classes over the involvements file, on both back ends, and the two
// numberings of involvement types.
#include "backend_fixture.h"
#include "practice_people.h"
#include "practicedb.h"
#include "recording_ui.h"
#include "rm_engine.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

using qx::rm::Backend;

namespace {

// Each case is checked in both directions: a 2021 type is the 2009 status plus one, so type 1 is
// status 0 and status 4 is type 5.
TEST(InvolvementTypeNumbering, TypesOneToFiveAreStatusesZeroToFour) {
    const struct {
        int type, status;
    } cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}};
    for (const auto &c : cases) {
        EXPECT_EQ(pmfh2021_convert_2021_type_to_2009_status(c.type), c.status) << c.type;
        EXPECT_EQ(pmfh2021_convert_2009_status_to_2021_type(c.status), c.type) << c.status;
    }
}

// Values outside the table, down to INT_MIN and up to INT_MAX, must survive a round trip in either
// order, so neither conversion may clamp or lose a value at the ends of the int range.
TEST(InvolvementTypeNumbering, ConversionsAreInversesOverTheWholeRange) {
    for (int value : {INT_MIN, INT_MIN + 1, -32768, -2, -1, 0, 6, 7, 99, 100, 32767, 65535, INT_MAX - 1, INT_MAX}) {
        EXPECT_EQ(pmfh2021_convert_2021_type_to_2009_status(pmfh2021_convert_2009_status_to_2021_type(value)), value)
            << value;
        EXPECT_EQ(pmfh2021_convert_2009_status_to_2021_type(pmfh2021_convert_2021_type_to_2009_status(value)), value)
            << value;
    }
    // Outside 1 to 5 the same shift of one holds: type 0 gives status -1 and type 6 gives status
    // 5.
    EXPECT_EQ(pmfh2021_convert_2021_type_to_2009_status(0), -1);
    EXPECT_EQ(pmfh2021_convert_2021_type_to_2009_status(6), 5);
}

// Runs once per back end through BackendTest; involvement() fills only the key fields and the
// start date, leaving the other fields of practice::Involvement at their defaults.
class PracticeDatabaseTest : public BackendTest {
protected:
    static practice::Involvement involvement(int32_t business, uint8_t involved_type, int32_t involved, int16_t type,
                                             int32_t number, int32_t started) {
        practice::Involvement v;
        v.business_id = business;
        v.involved_type = involved_type;
        v.involved_id = involved;
        v.type = type;
        v.number = number;
        v.date_started = started;
        return v;
    }

    // Collects the messages the record manager shows, so tests can check that none, or exactly
    // one, was shown.
    RecordingUi ui;
};

// The constructor writes the addresses of its own buffers into the three caller pointers: the
// record buffer is the access object's data area, the variable part starts INVOLVEMENT_FIXED_SIZE
// bytes into it, and the key pointer is the access object's key buffer.
TEST_P(PracticeDatabaseTest, SetsTheCallersPointersToItsBuffers) {
    unsigned char *record = nullptr, *key = nullptr, *variable = nullptr;
    PM_DBASE database(&record, &key, &variable);
    ASSERT_EQ(database.open_status(), BT_OK);
    FA_BASIC *access = database.access_pointer();
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(record, access->TLD_address());
    EXPECT_EQ(variable, record + INVOLVEMENT_FIXED_SIZE);
    EXPECT_EQ(key, access->key_buffer());
}

TEST_P(PracticeDatabaseTest, MakesAnEmptyFileInTheRecordManagersDataFolder) {
    {
        unsigned char *record, *key, *variable;
        PM_DBASE database(&record, &key, &variable);
        ASSERT_EQ(database.open_status(), BT_OK);
        EXPECT_EQ(database.access_pointer()->fa_get(BT_GET_FIRST, 0, 0, 0, faba001_constants::FA_NO_REPORT),
                  BT_END_OF_FILE);
        // fa_geteq reads its search key from the key buffer, so the buffer is cleared first; an
        // all-zero key on key 0 must find nothing in the new file.
        std::memset(key, 0, INVOLVEMENT_KEY_BUFFER_SIZE);
        EXPECT_EQ(database.access_pointer()->fa_geteq(0, 0, 0, faba001_constants::FA_NO_REPORT), BT_KEY_NOT_FOUND);
    }
    // Only the file back end leaves a QDAT2021.QXL file in the data folder to look for.
    if (GetParam() == Backend::File) {
        EXPECT_TRUE(std::filesystem::exists(data.file("QDAT2021.QXL")));
    }
    EXPECT_TRUE(ui.messages.empty());
}

// Every field of the involvement is set, so each one can be checked at its offset: fixed fields
// against the record pointer, the rest against the variable pointer.
TEST_P(PracticeDatabaseTest, RecordsComeBackFieldByFieldOnBothKeys) {
    practice::Involvement v = involvement(120, 2, 77, 4, 9001, 43000);
    v.date_ended = 44000;
    v.occupation = "Company director";
    v.employer_ref = "EMP/120";
    v.member_ref = "M-77";
    v.account_order = 3;
    // The carried bytes run 0xA0, 0xA1 and upward, so a copy shifted by even one byte would fail
    // the memcmp below.
    for (int i = 0; i < INVOLVEMENT_CARRIED_SIZE; ++i) v.carried[i] = uint8_t(0xA0 + i);
    v.flags = 0x05000003;
    ASSERT_EQ(practice::add_involvement(v), BT_OK);

    unsigned char *record, *key, *variable;
    PM_DBASE database(&record, &key, &variable);
    FA_BASIC *access = database.access_pointer();

    // Key 1: business record type, business, type, date started, involvement number.
    std::memset(key, 0, INVOLVEMENT_KEY_BUFFER_SIZE);
    key[0] = PARTY_BUSINESS;
    put_i32(key + INVOLVEMENT_KEY1_ID, 120);
    put_i16(key + INVOLVEMENT_KEY1_INVOLVEMENT_TYPE, 4);
    put_i32(key + INVOLVEMENT_KEY1_DATE, 43000);
    put_i32(key + INVOLVEMENT_KEY1_NUMBER, 9001);
    ASSERT_EQ(access->fa_geteq(1, 0, 0, faba001_constants::FA_NO_REPORT), BT_OK);
    // A read returns the whole record, fixed and variable parts together.
    EXPECT_EQ(access->data_length(), uint32_t(INVOLVEMENT_RECORD_SIZE));
    EXPECT_EQ(record[INVOLVEMENT_BUSINESS_TYPE], PARTY_BUSINESS);
    EXPECT_EQ(get_i32(record + INVOLVEMENT_BUSINESS_ID), 120);
    EXPECT_EQ(record[INVOLVEMENT_INVOLVED_TYPE], 2);
    EXPECT_EQ(get_i32(record + INVOLVEMENT_INVOLVED_ID), 77);
    EXPECT_EQ(get_i16(record + INVOLVEMENT_TYPE), 4);
    EXPECT_EQ(get_i32(record + INVOLVEMENT_NUMBER), 9001);
    EXPECT_EQ(get_i32(record + INVOLVEMENT_DATE_STARTED), 43000);
    EXPECT_EQ(get_i32(variable + INVOLVEMENT_DATE_ENDED), 44000);
    EXPECT_STREQ(reinterpret_cast<char *>(variable + INVOLVEMENT_OCCUPATION), "Company director");
    EXPECT_STREQ(reinterpret_cast<char *>(variable + INVOLVEMENT_EMPLOYER_REF), "EMP/120");
    EXPECT_STREQ(reinterpret_cast<char *>(variable + INVOLVEMENT_MEMBER_REF), "M-77");
    EXPECT_EQ(get_i32(variable + INVOLVEMENT_ACCOUNT_ORDER), 3);
    EXPECT_EQ(0, std::memcmp(variable + INVOLVEMENT_CARRIED, v.carried, INVOLVEMENT_CARRIED_SIZE));
    EXPECT_EQ(uint32_t(get_i32(variable + INVOLVEMENT_FLAGS)), 0x05000003u);

    // Key 0 from the same record: the key buffer comes back in key 0's layout.
    std::memset(key, 0, INVOLVEMENT_KEY_BUFFER_SIZE);
    // Key 0 begins with the involved party's type, 2 here; with the date and number left zero,
    // greater-or-equal lands on the record dated 43000.
    key[0] = 2;
    put_i32(key + INVOLVEMENT_KEY0_ID, 77);
    ASSERT_EQ(access->fa_get(BT_GET_GREATER_OR_EQUAL, 0, 0, 0, faba001_constants::FA_NO_REPORT), BT_OK);
    // After the read, the key buffer holds the found record's own key 0 values, not the zeros that
    // were searched with.
    EXPECT_EQ(key[INVOLVEMENT_KEY0_TYPE], 2);
    EXPECT_EQ(get_i32(key + INVOLVEMENT_KEY0_ID), 77);
    EXPECT_EQ(get_i32(key + INVOLVEMENT_KEY0_DATE), 43000);
    EXPECT_EQ(get_i32(key + INVOLVEMENT_KEY0_NUMBER), 9001);
    EXPECT_EQ(get_i32(record + INVOLVEMENT_BUSINESS_ID), 120);
}

TEST_P(PracticeDatabaseTest, WalksBothKeysForwardAndBackwardInKeyOrder) {
    // Person 5 in two businesses; businesses 10 and 11 with several involvements. Negative and
    // positive dates to see the signed order.
    ASSERT_EQ(practice::add_involvement(involvement(10, 1, 5, 2, 1, 100)), BT_OK);
    ASSERT_EQ(practice::add_involvement(involvement(10, 1, 6, 2, 2, -50)), BT_OK);
    ASSERT_EQ(practice::add_involvement(involvement(10, 1, 7, 3, 3, 20)), BT_OK);
    ASSERT_EQ(practice::add_involvement(involvement(11, 1, 5, 2, 4, 30)), BT_OK);
    ASSERT_EQ(practice::add_involvement(involvement(9, 1, 5, 1, 5, 30)), BT_OK);

    unsigned char *record, *key, *variable;
    PM_DBASE database(&record, &key, &variable);
    FA_BASIC *access = database.access_pointer();
    // Each get starts from the key the previous one left in the key buffer. A zero key starts an
    // upward walk below every key; bytes of 0x7F make every int32 field 0x7F7F7F7F, above every id
    // and date, so a downward walk starts above all records.
    auto walk = [&](int operation, int key_number) {
        std::vector<int32_t> numbers;
        std::memset(key, 0, INVOLVEMENT_KEY_BUFFER_SIZE);
        if (operation == BT_GET_LESS) std::memset(key, 0x7F, INVOLVEMENT_KEY_BUFFER_SIZE);
        while (access->fa_get(operation, key_number, 0, 0, faba001_constants::FA_NO_REPORT) == BT_OK)
            numbers.push_back(get_i32(record + INVOLVEMENT_NUMBER));
        return numbers;
    };
    // Key 0: person 5 (date 30 twice, ordered by involvement number, then 100), person 6, person 7.
    EXPECT_EQ(walk(BT_GET_GREATER, 0), (std::vector<int32_t>{4, 5, 1, 2, 3}));
    EXPECT_EQ(walk(BT_GET_LESS, 0), (std::vector<int32_t>{3, 2, 1, 5, 4}));
    // Key 1: business 9; business 10 type 2 (dates -50, 100), type 3; business 11.
    EXPECT_EQ(walk(BT_GET_GREATER, 1), (std::vector<int32_t>{5, 2, 1, 3, 4}));
    EXPECT_EQ(walk(BT_GET_LESS, 1), (std::vector<int32_t>{4, 3, 1, 2, 5}));
}

TEST_P(PracticeDatabaseTest, UpdatesTheRecordLastRead) {
    ASSERT_EQ(practice::add_involvement(involvement(10, 1, 5, 2, 1, 100)), BT_OK);
    {
        unsigned char *record, *key, *variable;
        PM_DBASE database(&record, &key, &variable);
        FA_BASIC *access = database.access_pointer();
        std::memset(key, 0, INVOLVEMENT_KEY_BUFFER_SIZE);
        // Key 1 holds only one record here, so GET_FIRST reads it; fa_update then rewrites the
        // record last read.
        ASSERT_EQ(access->fa_get(BT_GET_FIRST, 1, 0, 0, faba001_constants::FA_NO_REPORT), BT_OK);
        put_i32(variable + INVOLVEMENT_ACCOUNT_ORDER, 42);
        // The type is part of key 1, so this update changes one of the record's keys as well as a
        // variable field.
        put_i16(record + INVOLVEMENT_TYPE, 3);
        ASSERT_EQ(access->fa_update(), BT_OK);
    }
    // A fresh database object reads the record back by its unchanged key 0, showing both changes
    // reached the file.
    unsigned char *record, *key, *variable;
    PM_DBASE database(&record, &key, &variable);
    std::memset(key, 0, INVOLVEMENT_KEY_BUFFER_SIZE);
    key[0] = PARTY_PERSON;
    put_i32(key + INVOLVEMENT_KEY0_ID, 5);
    put_i32(key + INVOLVEMENT_KEY0_DATE, 100);
    put_i32(key + INVOLVEMENT_KEY0_NUMBER, 1);
    ASSERT_EQ(database.access_pointer()->fa_geteq(0, 0, 0, faba001_constants::FA_NO_REPORT), BT_OK);
    EXPECT_EQ(get_i32(variable + INVOLVEMENT_ACCOUNT_ORDER), 42);
    EXPECT_EQ(get_i16(record + INVOLVEMENT_TYPE), 3);
}

TEST_P(PracticeDatabaseTest, RefusesASecondInvolvementWithTheSameKeys) {
    ASSERT_EQ(practice::add_involvement(involvement(10, 1, 5, 2, 1, 100)), BT_OK);
    EXPECT_EQ(practice::add_involvement(involvement(10, 1, 5, 2, 1, 100)), BT_DUPLICATE_KEY);
}

TEST_P(PracticeDatabaseTest, BadArgumentsAndFailedReadsLeaveTheRecordAsItWas) {
    ASSERT_EQ(practice::add_involvement(involvement(10, 1, 5, 2, 1, 100)), BT_OK);
    unsigned char *record, *key, *variable;
    PM_DBASE database(&record, &key, &variable);
    FA_BASIC *access = database.access_pointer();
    std::memset(key, 0, INVOLVEMENT_KEY_BUFFER_SIZE);
    ASSERT_EQ(access->fa_get(BT_GET_FIRST, 0, 0, 0, faba001_constants::FA_NO_REPORT), BT_OK);
    // A snapshot of the record buffer, taken after a good read, that every failing call below must
    // leave untouched.
    const std::vector<unsigned char> before(record, record + INVOLVEMENT_RECORD_SIZE);
    const struct {
        int operation, key_number, lock_bias, reserved, status;
    } cases[] = {
        {BT_GET_GREATER, 0, 0, 0, BT_END_OF_FILE},         // past the only record
        {BT_GET_GREATER, 0, 50, 0, BT_INVALID_OPERATION},  // not a lock bias
        {BT_GET_GREATER, 0, 500, 0, BT_INVALID_OPERATION},
        {BT_GET_GREATER, 0, 0, 1, BT_INVALID_OPERATION},   // reserved must be 0
        {BT_INSERT, 0, 0, 0, BT_INVALID_OPERATION},        // not a get
        {BT_GET_GREATER + BT_LOCK_BIAS, 0, 0, 0, BT_INVALID_OPERATION},   // bias belongs in its argument
        {BT_GET_FIRST, 7, 0, 0, BT_INVALID_KEY_NUMBER},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(access->fa_get(c.operation, c.key_number, c.lock_bias, c.reserved, faba001_constants::FA_NO_REPORT),
                  c.status)
            << c.operation << " " << c.lock_bias;
        EXPECT_EQ(std::vector<unsigned char>(record, record + INVOLVEMENT_RECORD_SIZE), before);
    }
    // With FA_NO_REPORT, no failure shows a message.
    EXPECT_TRUE(ui.messages.empty());
}

TEST_P(PracticeDatabaseTest, ReportsOnlyWhenAskedAndNeverTheStatusesOfAWalk) {
    unsigned char *record, *key, *variable;
    PM_DBASE database(&record, &key, &variable);
    FA_BASIC *access = database.access_pointer();
    std::memset(key, 0, INVOLVEMENT_KEY_BUFFER_SIZE);
    // Key not found and end of file are the normal ends of a search or walk, so even FA_REPORT
    // shows nothing for them.
    EXPECT_EQ(access->fa_geteq(0, 0, 0, faba001_constants::FA_REPORT), BT_KEY_NOT_FOUND);
    EXPECT_EQ(access->fa_get(BT_GET_FIRST, 0, 0, 0, faba001_constants::FA_REPORT), BT_END_OF_FILE);
    EXPECT_EQ(access->fa_get(BT_GET_FIRST, 9, 0, 0, faba001_constants::FA_NO_REPORT), BT_INVALID_KEY_NUMBER);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(access->fa_get(BT_GET_FIRST, 9, 0, 0, faba001_constants::FA_REPORT), BT_INVALID_KEY_NUMBER);
    // An invalid key number with FA_REPORT shows exactly one message, and it names the file.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("QDAT2021.QXL"), std::string::npos) << ui.messages[0].text;
}

TEST_P(PracticeDatabaseTest, SendsTheLockBiasWithTheOperation) {
    ASSERT_EQ(practice::add_involvement(involvement(10, 1, 5, 2, 1, 100)), BT_OK);
    unsigned char *record, *key, *variable;
    PM_DBASE database(&record, &key, &variable);
    std::memset(key, 0, INVOLVEMENT_KEY_BUFFER_SIZE);
    // A lock bias of 200 added to GET_GREATER gives request operation 208, so the bias goes onto
    // the operation code sent with the request.
    ASSERT_EQ(database.access_pointer()->fa_get(BT_GET_GREATER, 1, 200, 0, faba001_constants::FA_NO_REPORT), BT_OK);
    EXPECT_EQ(FA_BASIC::last_request().operation, 208);
    EXPECT_EQ(FA_BASIC::last_request().key_number, 1);
    // The read above left record 1's key 1 in the buffer; with its id set to 10, geteq on key 1
    // finds that record again.
    put_i32(key + INVOLVEMENT_KEY1_ID, 10);
    EXPECT_EQ(database.access_pointer()->fa_geteq(1, 100, 0, faba001_constants::FA_NO_REPORT), BT_OK);
    // A bias of 100 added to the equal read gives operation 105.
    EXPECT_EQ(FA_BASIC::last_request().operation, 105);
}

// Every TEST_P above runs on both back ends, each run named by backend_name.
INSTANTIATE_TEST_SUITE_P(BothBackEnds, PracticeDatabaseTest, both_backends(), backend_name);

// A directory in the file's place makes the open fail; after that, reads and inserts alike return
// the open status instead of trying again.
TEST(PracticeDatabaseFileTest, AnUnopenableFileAnswersEveryCallWithItsOpenStatus) {
    TempFolder folder;
    const BackendScope backend(Backend::File, folder.path());
    std::filesystem::create_directory(folder.file("QDAT2021.QXL"));   // in the way of the file
    {
        unsigned char *record, *key, *variable;
        PM_DBASE database(&record, &key, &variable);
        const int status = database.open_status();
        ASSERT_NE(status, BT_OK);
        FA_BASIC *access = database.access_pointer();
        EXPECT_EQ(access->fa_get(BT_GET_FIRST, 0, 0, 0, faba001_constants::FA_NO_REPORT), status);
        EXPECT_EQ(access->fa_insert(), status);
    }
}

}  // namespace
