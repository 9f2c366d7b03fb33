// The persons file (reads and display names) and the share records file (reads by key 0 and
// key 1, the kind and party checks, the items), on both back ends.
#include "backend_fixture.h"
#include "module_state.h"
#include "person_file.h"
#include "practice.h"
#include "practice_people.h"
#include "recording_ui.h"
#include "rm_engine.h"
#include "share_file.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using qx::rm::Backend;

namespace {

// ---- display names -----------------------------------------------------------------------------

std::string display_name(const practice::Person &p) {
    const std::string record = practice::person_record(p);
    char name[PERSON_DISPLAY_NAME_LENGTH + 1];
    std::memset(name, 'X', sizeof name);
    ComposePersonName(reinterpret_cast<const unsigned char *>(record.data()), name);
    return name;
}

TEST(PersonDisplayName, ComposedFromTheNamePartsWithDeceasedWhenItFits) {
    const std::string surname29(29 - 8, 'S');   // "Mr John " + 21 = 29 characters
    const struct {
        const char *title;
        std::string forenames, surname;
        bool deceased;
        std::string expected;
    } cases[] = {
        {"Mr", "John", "Smith", false, "Mr John Smith"},
        {"Mr", "John", "Smith", true, "Mr John Smith (deceased)"},
        {"", "Jane", "Doe", false, "Jane Doe"},
        {"  Dr ", " Ann  ", " Lee ", false, "Dr Ann Lee"},
        {"", "", "Grey", true, "Grey (deceased)"},
        {"", "", "", true, " (deceased)"},
        // 29 characters and " (deceased)" make exactly 40: it fits.
        {"Mr", "John", surname29, true, "Mr John " + surname29 + " (deceased)"},
        // 30 characters: it does not.
        {"Mr", "John", surname29 + "T", true, "Mr John " + surname29 + "T"},
        // Longer than 40 characters: cut, and no room for the mark.
        {"Dr", "Alexandra Jacqueline", "Montgomery-Smythe", true, "Dr Alexandra Jacqueline Montgomery-Smyth"},
        {"Professor", std::string(40, 'F'), std::string(40, 'S'), false,
         "Professor " + std::string(30, 'F')},
    };
    for (const auto &c : cases) {
        practice::Person p;
        p.title = c.title;
        p.forenames = c.forenames;
        p.surname = c.surname;
        p.deceased = c.deceased;
        const std::string name = display_name(p);
        EXPECT_EQ(name, c.expected) << c.surname;
        EXPECT_LE(name.size(), 40u);
    }
}

// ---- the files -------------------------------------------------------------------------------------

class PeopleFilesTest : public BackendTest {
protected:
    void SetUp() override {
        ResetModuleState();
        BackendTest::SetUp();
        std::strcpy(g_config.paths.data_folder, data.path().c_str());
        std::strcpy(g_config.paths.post_folder, data.path().c_str());
        g_config.backend_sql = GetParam() == Backend::Sql ? 1 : 0;
    }
    void TearDown() override {
        CloseCountedFile(g_person_file, -1);
        CloseCountedFile(g_share_file, -1);
        BackendTest::TearDown();
    }

    RecordingUi ui;
};

TEST_P(PeopleFilesTest, ReadsAPersonWhetherOrNotTheFileIsOpen) {
    practice::Person p;
    p.number = 12;
    p.title = "Mrs";
    p.forenames = "Ada";
    p.surname = "King";
    p.deceased = true;
    p.trader_flag = 0x41;
    p.date_ceased = 43210;
    ASSERT_EQ(practice::add_person(data.path(), p), BT_OK);
    p.number = 13;
    p.deceased = false;
    p.trader_flag = 0;
    p.date_ceased = 0;
    ASSERT_EQ(practice::add_person(data.path(), p), BT_OK);

    PersonDetails details;
    ASSERT_EQ(ReadPerson(12, &details), BT_OK);   // closed: opened for the read, and closed again
    EXPECT_EQ(g_person_file.open_count, 0);
    EXPECT_EQ(BOP(BT_GET_FIRST, &g_person_file.block, 0), BT_FILE_NOT_OPEN);
    EXPECT_EQ(details.number, 12);
    EXPECT_TRUE(details.deceased);
    EXPECT_EQ(details.trader_flag, 0x41);
    EXPECT_EQ(details.date_ceased, 43210);
    EXPECT_STREQ(details.display_name, "Mrs Ada King (deceased)");
    EXPECT_EQ(g_person_file.record[PERSON_TRADER_FLAG], 0x41);
    EXPECT_EQ(get_i32(g_person_file.record + PERSON_DATE_CEASED), 43210);

    ASSERT_EQ(OpenPersonFile(), BT_OK);
    ASSERT_EQ(ReadPerson(13, &details), BT_OK);
    EXPECT_EQ(g_person_file.open_count, 1);
    EXPECT_FALSE(details.deceased);
    EXPECT_STREQ(details.display_name, "Mrs Ada King");

    // A missing person: 4, and the record reads as zeros (flag byte 0, no date).
    details.trader_flag = 0x77;
    EXPECT_EQ(ReadPerson(14, &details), BT_KEY_NOT_FOUND);
    EXPECT_EQ(details.trader_flag, 0x77);
    EXPECT_EQ(g_person_file.record[PERSON_TRADER_FLAG], 0);
    EXPECT_EQ(get_i32(g_person_file.record + PERSON_DATE_CEASED), 0);
    EXPECT_EQ(ClosePersonFile(), BT_OK);
    EXPECT_EQ(g_person_file.open_count, 0);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_P(PeopleFilesTest, APersonsFileThatIsNotThereGivesItsOpenStatus) {
    EXPECT_EQ(ReadPerson(1), BT_FILE_NOT_FOUND);
}

// Person shares in business 100 (persons 1 and 2) and 200 (person 1); company shares in business
// 100 (companies 50 and 2) and 200 (company 50).
class ShareFileTest : public PeopleFilesTest {
protected:
    void SetUp() override {
        PeopleFilesTest::SetUp();
        add(SHARE_KIND_PERSON, 100, 1, 1000, 50.0);
        add(SHARE_KIND_PERSON, 100, 1, 1200, 40.0);
        add(SHARE_KIND_PERSON, 100, 2, 1000, 50.0);
        add(SHARE_KIND_PERSON, 100, 2, 1200, 60.0);
        add(SHARE_KIND_PERSON, 200, 1, 1100, 100.0);
        add(SHARE_KIND_BUSINESS, 100, 50, 900, 10.0);
        add(SHARE_KIND_BUSINESS, 100, 2, 800, 5.0);    // a company with a person's id
        add(SHARE_KIND_BUSINESS, 200, 50, 900, 20.0);
        ASSERT_EQ(OpenShareFile(), BT_OK);
    }
    void add(int32_t kind, int32_t business, int32_t partner, int32_t date, double share) {
        practice::Share s;
        s.kind = kind;
        s.business_recno = business;
        s.partner_id = partner;
        s.date = date;
        s.share = share;
        ASSERT_EQ(practice::add_share(data.path(), s), BT_OK);
    }
};

TEST_P(ShareFileTest, KeyZeroWalksABusinessBackwardByDate) {
    // Get less from (kind, business, period end + 1, 2147483642), each further read from the key
    // just read.
    std::vector<std::pair<int32_t, int32_t>> found;   // (date, partner)
    ShareRecord r;
    int status = ReadShareRecord(BT_GET_LESS, 0, SHARE_KIND_PERSON, 100, 1300, 2147483642, &r);
    while (status == BT_OK) {
        found.emplace_back(r.date, r.partner_id);
        status = ReadShareRecord(BT_GET_LESS, 0, r.kind, r.business_recno, r.date, r.partner_id, &r);
    }
    EXPECT_EQ(found, (std::vector<std::pair<int32_t, int32_t>>{{1200, 2}, {1200, 1}, {1000, 2}, {1000, 1}}));
    EXPECT_EQ(status, BT_END_OF_FILE);   // nothing of kind 1 before business 100

    // From a period end before the later shares.
    ASSERT_EQ(ReadShareRecord(BT_GET_LESS, 0, SHARE_KIND_PERSON, 100, 1100, 2147483642, &r), BT_OK);
    EXPECT_EQ(r.date, 1000);
    EXPECT_EQ(r.partner_id, 2);
}

TEST_P(ShareFileTest, KeyOneWalksAPartnerForwardByDate) {
    std::vector<std::pair<int32_t, int32_t>> found;   // (date, business)
    ShareRecord r;
    int status = ReadShareRecord(BT_GET_GREATER, 1, SHARE_KIND_PERSON, 1, 0, 0, &r);
    while (status == BT_OK) {
        found.emplace_back(r.date, r.business_recno);
        status = ReadShareRecord(BT_GET_GREATER, 1, r.kind, r.partner_id, r.date, r.business_recno, &r);
    }
    EXPECT_EQ(found, (std::vector<std::pair<int32_t, int32_t>>{{1000, 100}, {1100, 200}, {1200, 100}}));
    EXPECT_EQ(status, BT_KEY_NOT_FOUND);   // partner 2 follows
}

TEST_P(ShareFileTest, ARecordOfAnotherKindOrPartyGivesFour) {
    ShareRecord r;
    r.share = -7.0;
    const struct {
        int operation, key_number;
        int32_t kind, second, date, fourth;
        int status;
    } cases[] = {
        // Past business 200's person shares on key 0 comes its company share: only the kind differs.
        {BT_GET_GREATER, 0, SHARE_KIND_PERSON, 200, 1100, 1, BT_KEY_NOT_FOUND},
        // Past person 2's last share on key 1 comes company 2's: only the kind differs.
        {BT_GET_GREATER, 1, SHARE_KIND_PERSON, 2, 1200, 100, BT_KEY_NOT_FOUND},
        // Past business 100's person shares on key 0 comes business 200's.
        {BT_GET_GREATER, 0, SHARE_KIND_PERSON, 100, 1200, 2, BT_KEY_NOT_FOUND},
        // Before company 50's first share on key 1 lies company 2's.
        {BT_GET_LESS, 1, SHARE_KIND_BUSINESS, 50, 900, 100, BT_KEY_NOT_FOUND},
        // Past partner 1's shares on key 1 comes partner 2's.
        {BT_GET_GREATER, 1, SHARE_KIND_PERSON, 1, 1200, 100, BT_KEY_NOT_FOUND},
        // Get equal on either key.
        {BT_GET_EQUAL, 0, SHARE_KIND_PERSON, 100, 1000, 2, BT_OK},
        {BT_GET_EQUAL, 1, SHARE_KIND_PERSON, 2, 1000, 100, BT_OK},
        {BT_GET_EQUAL, 0, SHARE_KIND_PERSON, 100, 1001, 2, BT_KEY_NOT_FOUND},
        // Greater or equal lands on a record of the asked kind and party.
        {BT_GET_GREATER_OR_EQUAL, 0, SHARE_KIND_BUSINESS, 100, 0, 0, BT_OK},
        {BT_GET_GREATER_OR_EQUAL, 0, SHARE_KIND_ORGANISATION, 100, 0, 0, BT_END_OF_FILE},
    };
    for (const auto &c : cases) {
        ShareRecord before = r;
        const int status = ReadShareRecord(c.operation, c.key_number, c.kind, c.second, c.date, c.fourth, &r);
        EXPECT_EQ(status, c.status) << c.operation << " " << c.key_number << " " << c.second;
        if (status != BT_OK) {
            EXPECT_EQ(r.share, before.share);   // left as it was
            EXPECT_EQ(r.date, before.date);
        } else {
            EXPECT_EQ(r.kind, c.kind);
            EXPECT_EQ(c.key_number == 0 ? r.business_recno : r.partner_id, c.second);
        }
    }
}

TEST_P(ShareFileTest, ItemsComeBackAsWritten) {
    practice::Share s;
    s.kind = SHARE_KIND_PERSON;
    s.business_recno = 300;
    s.partner_id = 7;
    s.date = 2000;
    s.flags = SHARE_NOT_SPECIFIED;
    s.share = 33.25;
    s.joint_partner = 8;
    s.text = "Joint with spouse";
    s.split_first = 60.5;
    s.split_second = 39.5;
    ASSERT_EQ(practice::add_share(data.path(), s), BT_OK);
    ShareRecord r;
    ASSERT_EQ(ReadShareRecord(BT_GET_EQUAL, 0, SHARE_KIND_PERSON, 300, 2000, 7, &r), BT_OK);
    EXPECT_EQ(r.kind, SHARE_KIND_PERSON);
    EXPECT_EQ(r.business_recno, 300);
    EXPECT_EQ(r.partner_id, 7);
    EXPECT_EQ(r.date, 2000);
    EXPECT_EQ(r.flags, SHARE_NOT_SPECIFIED);
    EXPECT_EQ(r.share, 33.25);
    EXPECT_EQ(r.joint_partner, 8);
    EXPECT_STREQ(r.text, "Joint with spouse");
    EXPECT_EQ(r.split_first, 60.5);
    EXPECT_EQ(r.split_second, 39.5);

    // The module's own encoding gives the same bytes as the writer's.
    unsigned char packed[SHARE_RECORD_CAPACITY];
    const int length = PackShareRecord(r, packed, sizeof packed);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(packed), size_t(length)), practice::share_record(s));
    ShareRecord again;
    EXPECT_EQ(UnpackShareRecord(packed, uint32_t(length), &again), 0);
    EXPECT_EQ(again.share, 33.25);
    EXPECT_EQ(again.joint_partner, 8);
}

TEST(ShareRecordItems, DamagedOrMissingItemsAreFlagged) {
    practice::Share s;
    s.business_recno = 1;
    s.partner_id = 2;
    s.date = 3;
    s.share = 12.5;
    s.split_second = 4.0;
    const std::string stored = practice::share_record(s);
    ShareRecord r;
    ASSERT_EQ(UnpackShareRecord(reinterpret_cast<const unsigned char *>(stored.data()), uint32_t(stored.size()), &r), 0);
    EXPECT_EQ(r.share, 12.5);
    EXPECT_EQ(r.split_second, 4.0);
    EXPECT_EQ(r.joint_partner, 0);
    // Without its terminator.
    EXPECT_EQ(UnpackShareRecord(reinterpret_cast<const unsigned char *>(stored.data()), uint32_t(stored.size() - 4), &r), 1);
    EXPECT_EQ(r.share, 12.5);   // read before the damage
    // Shorter than the fixed part.
    EXPECT_EQ(UnpackShareRecord(reinterpret_cast<const unsigned char *>(stored.data()), 12, &r), 1);
    // Too small a buffer to pack into: the fixed part and one share item need 34 bytes.
    ShareRecord full;
    full.share = 12.5;
    unsigned char buffer[40];
    EXPECT_EQ(PackShareRecord(full, buffer, 33), -1);
    EXPECT_EQ(PackShareRecord(full, buffer, 34), 34);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, PeopleFilesTest, both_backends(), backend_name);
INSTANTIATE_TEST_SUITE_P(BothBackEnds, ShareFileTest, both_backends(), backend_name);

}  // namespace
