// The sector functions over "QDAT3009.QXL" on both back ends: opening and creating the file, the
// typed writes and reads of every sector type and the record layout they make, walks by key,
// deletes of the record last read, the check before a delete, access checks and the trace.
#include "backend_fixture.h"
#include "catalogue.h"
#include "host.h"
#include "host_state.h"
#include "recording_ui.h"
#include "recordmanager.h"
#include "rm_engine.h"
#include "sectors.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using qx::rm::Backend;

namespace {

using Key = std::array<unsigned char, SECTOR_KEY_SIZE>;
using Bytes = std::vector<unsigned char>;

constexpr int32_t BUSINESS = 42;
constexpr uint8_t OWNER = 4;
constexpr int CHARITY = 8;

// Starts from an all-zero key and writes the type, owner byte, business and number at their
// offsets. Any byte these don't cover stays zero, so two keys built from the same four values
// compare equal as whole arrays.
Key sector_key(int32_t type, uint8_t owner, int32_t business, int32_t number) {
    Key key{};
    put_i32(key.data() + SECTOR_TYPE, type);
    key[SECTOR_OWNER_KIND] = owner;
    put_i32(key.data() + SECTOR_BUSINESS_RECNO, business);
    put_i32(key.data() + SECTOR_NUMBER, number);
    return key;
}

// An item is a 4-byte tag, a 16-bit length and then the data, so `text_item(tag, "GR01")` gives 6
// + 4 = 10 bytes. The size is cut to `int16_t`, so the tests keep items well under that.
Bytes long_item(uint32_t tag, const void *data, size_t size) {
    Bytes item(6 + size);
    put_i32(item.data(), int32_t(tag));
    put_i16(item.data() + 4, int16_t(size));
    if (size) std::memcpy(item.data() + 6, data, size);
    return item;
}

// The item holds the characters only, with no terminating zero, because the length comes from
// `text.size()`.
Bytes text_item(uint32_t tag, const std::string &text) { return long_item(tag, text.data(), text.size()); }

// Cycles through 'a' to 'z', so 300 characters give eleven full alphabets (286) and then "a" to
// "n" (14 more).
std::string notes_of(size_t size) {
    std::string notes;
    for (size_t i = 0; i < size; ++i) notes += char('a' + i % 26);
    return notes;
}

// Zeroes the whole struct first so padding and unused text tails are equal when round trips
// compare with `memcmp`. Code and name are copied with `strcpy`, so callers pass texts shorter
// than those fields. The notes are always the same 300 characters.
void fill_common(SectorCommonFields &common, const std::string &code, const std::string &name) {
    std::memset(&common, 0, sizeof common);
    std::strcpy(common.code, code.c_str());
    std::strcpy(common.name, name.c_str());
    std::strcpy(common.notes, notes_of(300).c_str());
    put_i32(common.closed, 45000);
}

// Each test runs once per back end through `BackendTest`, with the sectors file kept in the
// fixture's temporary data folder.
class SectorsLibraryTest : public BackendTest {
protected:
    // Points the host at the temporary folder so create and open find the file there. With no
    // session set, the writes and deletes in these tests pass their access check; one test sets a
    // session to see refusals.
    void SetUp() override {
        BackendTest::SetUp();
        qx::host::Options options;
        options.data_folder = data.path();
        qx::host::set_options(options);
        qx::host::set_session(nullptr);
    }
    // Opens are counted, so closing repeats until close stops returning `BT_OK`. Otherwise an open
    // left by a test would carry into the next one.
    void TearDown() override {
        while (Close_Sectors_File_accp952() == BT_OK) {
        }
        qx::host::reset();
        BackendTest::TearDown();
    }
    // The `ASSERT`s here leave only this helper on failure, so the calling test still goes on.
    void open_new_file() {
        ASSERT_EQ(Create_Sectors_File_accp952(), BT_OK);
        ASSERT_EQ(Open_Sectors_File_accp952_ex(0), BT_OK);
    }
    // Returns the status instead of asserting, so tests can expect duplicates or refusals. Code
    // and name are built from the number, e.g. "F1" and "Fund 1".
    static int add_fund(int32_t number, uint8_t owner = OWNER, int32_t business = BUSINESS) {
        SectorFundFields fund;
        fill_common(fund.common, "F" + std::to_string(number), "Fund " + std::to_string(number));
        put_i32(fund.fund_kind, 2);
        const Key key = sector_key(SECTOR_FUND, owner, business, number);
        return Write_Sector_Fund_accp952_ex(BT_INSERT, key.data(), &fund, CHARITY);
    }
    // `length` goes in as the buffer size and comes back as the record length. On `BT_OK` the
    // vector is trimmed to that length; on any failure it is empty. `key` is updated in place to
    // the key of the record found.
    static Bytes read_whole(int operation, Key &key, int *status) {
        Bytes record(SECTOR_MAX_RECORD);
        uint32_t length = uint32_t(record.size());
        *status = Read_Sector_To_Buffer_accp952(operation, key.data(), record.data(), &length);
        record.resize(*status == BT_OK ? length : 0);
        return record;
    }

    // Collects any messages shown to the user; the access test checks that it stays empty.
    RecordingUi ui;
};

TEST_P(SectorsLibraryTest, OpensOnlyAnExistingFileAndCountsItsOpens) {
    // With nothing created yet, open reports the missing file, and close reports that nothing is
    // open.
    EXPECT_EQ(Open_Sectors_File_accp952_ex(0), BT_FILE_NOT_FOUND) << "the open never makes the file";
    EXPECT_EQ(Close_Sectors_File_accp952(), BT_FILE_NOT_OPEN);
    ASSERT_EQ(Create_Sectors_File_accp952(), BT_OK);
    ASSERT_EQ(Open_Sectors_File_accp952_ex(0), BT_OK);
    ASSERT_EQ(add_fund(1), BT_OK);
    // A second open on the same file adds to the count, so the close at 112 leaves one open in
    // force.
    ASSERT_EQ(Open_Sectors_File_accp952_ex(0), BT_OK);
    EXPECT_EQ(Close_Sectors_File_accp952(), BT_OK);
    Key key = sector_key(SECTOR_FUND, OWNER, BUSINESS, 1);
    EXPECT_EQ(Read_Sector_Fund_accp952(BT_GET_EQUAL, key.data(), nullptr), BT_OK) << "one open is still in force";
    EXPECT_EQ(Close_Sectors_File_accp952(), BT_OK);
    // After the second close the count is zero, so reads are refused.
    EXPECT_EQ(Read_Sector_Fund_accp952(BT_GET_EQUAL, key.data(), nullptr), BT_FILE_NOT_OPEN);
    EXPECT_EQ(Close_Sectors_File_accp952(), BT_FILE_NOT_OPEN);

    // Create on an existing file succeeds without emptying it; the read at 121 still finds fund 1.
    EXPECT_EQ(Create_Sectors_File_accp952(), BT_OK) << "an existing file is kept";
    ASSERT_EQ(Open_Sectors_File_accp952_ex(0), BT_OK);
    EXPECT_EQ(Read_Sector_Fund_accp952(BT_GET_EQUAL, key.data(), nullptr), BT_OK);
    // Only the file back end leaves a file on disk to check.
    if (GetParam() == Backend::File) {
        EXPECT_TRUE(std::filesystem::exists(data.file("QDAT3009.QXL")));
    }
}

// The file exists but is not opened.
TEST_P(SectorsLibraryTest, EveryCallNeedsTheFileOpen) {
    ASSERT_EQ(Create_Sectors_File_accp952(), BT_OK);
    Key key = sector_key(SECTOR_FUND, OWNER, BUSINESS, 1);
    SectorFundFields fund{};
    Bytes buffer(64);
    uint32_t length = uint32_t(buffer.size());
    EXPECT_EQ(Read_Sector_To_Buffer_accp952(BT_GET_GREATER, key.data(), buffer.data(), &length), BT_FILE_NOT_OPEN);
    EXPECT_EQ(Read_Sector_Fund_accp952(BT_GET_GREATER, key.data(), &fund), BT_FILE_NOT_OPEN);
    EXPECT_EQ(Write_Sector_Fund_accp952_ex(BT_INSERT, key.data(), &fund, CHARITY), BT_FILE_NOT_OPEN);
    EXPECT_EQ(Delete_Sector_accp952_ex(CHARITY), BT_FILE_NOT_OPEN);
    // The delete check answers 0 or 1 rather than a status, so "not open" shows as 0.
    EXPECT_EQ(CICOREIsCorrectSectorDelete(), 0);
}

TEST_P(SectorsLibraryTest, TheRecordIsTheKeyThenLongTagItemsAndItsTerminator) {
    open_new_file();
    SectorGrantFields grant;
    fill_common(grant.common, "GR01", "Lottery grant");
    std::strcpy(grant.grantor, "Heritage Lottery");
    unsigned char amount[8] = {0, 0, 0, 0, 0, 0x6a, 0xf8, 0x40};   // 100000.0
    std::memcpy(grant.amount, amount, 8);
    put_i32(grant.category, 3);
    Key key = sector_key(SECTOR_GRANT, OWNER, BUSINESS, 7);
    ASSERT_EQ(Write_Sector_Grant_accp952_ex(BT_INSERT, key.data(), &grant, CHARITY), BT_OK);

    // The expected record is the raw key bytes followed by the common items (code, name, notes,
    // closed) and then the grant's own items (grantor, amount, category), in that order.
    Bytes expected(key.begin(), key.end());
    const std::string notes = notes_of(300);
    unsigned char closed[4], category[4];
    put_i32(closed, 45000);
    put_i32(category, 3);
    for (const Bytes &item : {text_item(SECTOR_TAG_CODE, "GR01"), text_item(SECTOR_TAG_NAME, "Lottery grant"),
                              text_item(SECTOR_TAG_NOTES, notes), long_item(SECTOR_TAG_CLOSED, closed, 4),
                              text_item(SECTOR_TAG_GRANTOR, "Heritage Lottery"), long_item(SECTOR_TAG_AMOUNT, amount, 8),
                              long_item(SECTOR_TAG_CATEGORY, category, 4)})
        expected.insert(expected.end(), item.begin(), item.end());
    // Four 0xFF bytes end the item list.
    expected.insert(expected.end(), 4, 0xFF);

    Key from = sector_key(SECTOR_GRANT, OWNER, BUSINESS, 0);
    int status;
    // `BT_GET_GREATER` from number 0 lands on number 7, the only grant, and writes its key back
    // into `from`.
    const Bytes record = read_whole(BT_GET_GREATER, from, &status);
    ASSERT_EQ(status, BT_OK);
    EXPECT_EQ(record, expected);
    EXPECT_EQ(from, key) << "the key of the record found comes back";
    // The offset walks to the notes item's length: `SECTOR_ITEMS`, then the code item (6 + 4),
    // then the name header and "Lottery grant" (6 + 13), then the notes tag (4). 300 is 0x012C,
    // stored low byte first as 0x2C then 0x01.
    EXPECT_EQ(record[SECTOR_ITEMS + 6 + 4 + 6 + 13 + 4], 0x2C) << "a 300-byte item keeps its 16-bit length";
    EXPECT_EQ(record[SECTOR_ITEMS + 6 + 4 + 6 + 13 + 5], 0x01);
    EXPECT_LE(record.size(), size_t(SECTOR_MAX_RECORD));

    // A buffer smaller than the record gets a too-short status yet still receives its first 20
    // bytes.
    Bytes small(20);
    uint32_t length = uint32_t(small.size());
    from = sector_key(SECTOR_GRANT, OWNER, BUSINESS, 7);
    EXPECT_EQ(Read_Sector_To_Buffer_accp952(BT_GET_EQUAL, from.data(), small.data(), &length), BT_DATA_BUFFER_TOO_SHORT);
    EXPECT_TRUE(std::equal(small.begin(), small.end(), expected.begin())) << "the first bytes are copied";
    // A write operation passed to the read is refused, and so is a null buffer.
    EXPECT_EQ(Read_Sector_To_Buffer_accp952(BT_INSERT, from.data(), small.data(), &length), BT_INVALID_OPERATION);
    EXPECT_EQ(Read_Sector_To_Buffer_accp952(BT_GET_EQUAL, from.data(), nullptr, &length), BT_INVALID_OPERATION);
}

// Writes a field set of a type with its write, reads it back with its read and compares.
template <class Fields>
void expect_round_trip(int32_t type, int (*write)(int, const unsigned char *, const Fields *, int),
                       int (*read)(int, unsigned char *, Fields *), void (*fill)(Fields &)) {
    // Labels any failure below with the sector type, because one test runs this for every type.
    SCOPED_TRACE(type);
    Fields written;
    // Zeroed before `fill` so the final `memcmp` also covers padding and the unused tails of
    // texts.
    std::memset(&written, 0, sizeof written);
    fill(written);
    const Key key = sector_key(type, OWNER, BUSINESS, 5);
    ASSERT_EQ(write(BT_INSERT, key.data(), &written, CHARITY), BT_OK);
    Fields back;
    // Filled with 0x5A so the `memcmp` at 197 fails unless the read sets every byte of the struct,
    // including text tails and padding.
    std::memset(&back, 0x5A, sizeof back);
    Key from = sector_key(type, OWNER, BUSINESS, 0);
    ASSERT_EQ(read(BT_GET_GREATER, from.data(), &back), BT_OK);
    EXPECT_EQ(from, key);
    EXPECT_EQ(std::memcmp(&back, &written, sizeof back), 0);
}

TEST_P(SectorsLibraryTest, EveryTypeWritesAndReadsItsOwnFieldSet) {
    open_new_file();
    // Each type is written and read with its own pair of functions into one file, so the records
    // of earlier types stay present while later ones run.
    expect_round_trip<SectorBranchFields>(SECTOR_BRANCH, Write_Sector_Branch_accp952_ex, Read_Sector_Branch_accp952,
                                          [](SectorBranchFields &f) {
                                              fill_common(f.common, "BR1", "North branch");
                                              std::strcpy(f.region, "North West");
                                          });
    expect_round_trip<SectorEnterpriseFields>(SECTOR_ENTERPRISE, Write_Sector_Enterprise_accp952_ex,
                                              Read_Sector_Enterprise_accp952, [](SectorEnterpriseFields &f) {
                                                  fill_common(f.common, "EN1", "Cafe");
                                                  put_i32(f.trade, 3);
                                              });
    expect_round_trip<SectorFundFields>(SECTOR_FUND, Write_Sector_Fund_accp952_ex, Read_Sector_Fund_accp952,
                                        [](SectorFundFields &f) {
                                            fill_common(f.common, "FU1", "Building fund");
                                            put_i32(f.fund_kind, 3);
                                        });
    expect_round_trip<SectorGrantFields>(SECTOR_GRANT, Write_Sector_Grant_accp952_ex, Read_Sector_Grant_accp952,
                                         [](SectorGrantFields &f) {
                                             fill_common(f.common, "GR1", "Arts grant");
                                             std::strcpy(f.grantor, "Arts Council");
                                             f.amount[7] = 0x40;
                                             put_i32(f.category, 2);
                                         });
    expect_round_trip<SectorActivityFields>(SECTOR_ACTIVITY, Write_Sector_Activity_accp952_ex,
                                            Read_Sector_Activity_accp952, [](SectorActivityFields &f) {
                                                fill_common(f.common, "AC1", "Fundraising");
                                                put_i32(f.activity_kind, 2);
                                            });
    expect_round_trip<SectorMaterialFundFields>(SECTOR_MATERIAL_FUND, Write_Sector_Material_Fund_accp952_ex,
                                                Read_Sector_Material_Fund_accp952, [](SectorMaterialFundFields &f) {
                                                    fill_common(f.common, "MF1", "Organ restoration");
                                                    put_i32(f.fund_number, 5);
                                                });
    expect_round_trip<SectorGrantCategoryFields>(SECTOR_GRANT_CATEGORY, Write_Sector_Grant_Category_accp952_ex,
                                                 Read_Sector_Grant_Category_accp952, [](SectorGrantCategoryFields &f) {
                                                     fill_common(f.common, "GC1", "Capital");
                                                     std::strcpy(f.funding_body, "Education Funding Agency");
                                                 });
}

TEST_P(SectorsLibraryTest, TextsThatFillTheirFieldAreEndedWithinIt) {
    open_new_file();
    SectorFundFields fund;
    // Every byte is 'x', so no text field has a terminator and the number fields hold 'x' bytes
    // too.
    std::memset(&fund, 'x', sizeof fund);
    const Key key = sector_key(SECTOR_FUND, OWNER, BUSINESS, 1);
    ASSERT_EQ(Write_Sector_Fund_accp952_ex(BT_INSERT, key.data(), &fund, CHARITY), BT_OK);
    SectorFundFields back;
    Key from = key;
    ASSERT_EQ(Read_Sector_Fund_accp952(BT_GET_EQUAL, from.data(), &back), BT_OK);
    // A full code field comes back as `SECTOR_CODE_SIZE - 1` characters plus a terminator inside
    // the field. The notes field behaves the same way, while `fund_kind` keeps its four raw bytes.
    EXPECT_EQ(std::string(back.common.code), std::string(SECTOR_CODE_SIZE - 1, 'x'));
    EXPECT_EQ(std::string(back.common.notes), std::string(SECTOR_NOTES_SIZE - 1, 'x'));
    EXPECT_EQ(std::memcmp(back.fund_kind, "xxxx", 4), 0);
}

TEST_P(SectorsLibraryTest, WritesRefuseWhatDoesNotFitTheirType) {
    open_new_file();
    SectorFundFields fund;
    fill_common(fund.common, "F1", "Fund");
    // The cases run in table order, and the order matters. The update comes before any read, so it
    // has no position. "A new sector" must come before "the same key again" for the duplicate to
    // happen.
    const struct {
        const char *what;
        int operation;
        Key key;
        int status;
    } cases[] = {
        {"another type's key", BT_INSERT, sector_key(SECTOR_GRANT, OWNER, BUSINESS, 1), BT_INVALID_OPERATION},
        {"sector number 0", BT_INSERT, sector_key(SECTOR_FUND, OWNER, BUSINESS, 0), BT_INVALID_OPERATION},
        {"a negative sector number", BT_INSERT, sector_key(SECTOR_FUND, OWNER, BUSINESS, -3), BT_INVALID_OPERATION},
        {"a delete", BT_DELETE, sector_key(SECTOR_FUND, OWNER, BUSINESS, 1), BT_INVALID_OPERATION},
        {"an update with no record read", BT_UPDATE, sector_key(SECTOR_FUND, OWNER, BUSINESS, 1), BT_INVALID_POSITIONING},
        {"a new sector", BT_INSERT, sector_key(SECTOR_FUND, OWNER, BUSINESS, 1), BT_OK},
        {"the same key again", BT_INSERT, sector_key(SECTOR_FUND, OWNER, BUSINESS, 1), BT_DUPLICATE_KEY},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Write_Sector_Fund_accp952_ex(c.operation, c.key.data(), &fund, CHARITY), c.status) << c.what;
    // A null field set is refused even with a key that would otherwise be checked.
    EXPECT_EQ(Write_Sector_Fund_accp952_ex(BT_INSERT, cases[0].key.data(), nullptr, CHARITY), BT_INVALID_OPERATION);
    Key from = sector_key(0, 0, 0, 0);
    int status;
    read_whole(BT_GET_GREATER, from, &status);
    ASSERT_EQ(status, BT_OK);
    EXPECT_EQ(from, sector_key(SECTOR_FUND, OWNER, BUSINESS, 1)) << "only the good write made a record";
    // A null buffer and a null length are refused.
    EXPECT_EQ(Read_Sector_To_Buffer_accp952(BT_GET_GREATER, from.data(), nullptr, nullptr), BT_INVALID_OPERATION);
}

TEST_P(SectorsLibraryTest, AnUpdateReplacesTheRecordLastRead) {
    open_new_file();
    ASSERT_EQ(add_fund(1), BT_OK);
    Key key = sector_key(SECTOR_FUND, OWNER, BUSINESS, 1);
    SectorFundFields fund;
    // The update replaces the record last read, so the read comes first; without it the update
    // fails as in the table above.
    ASSERT_EQ(Read_Sector_Fund_accp952(BT_GET_EQUAL, key.data(), &fund), BT_OK);
    std::strcpy(fund.common.name, "Renamed fund");
    ASSERT_EQ(Write_Sector_Fund_accp952_ex(BT_UPDATE, key.data(), &fund, CHARITY), BT_OK);
    SectorFundFields back;
    ASSERT_EQ(Read_Sector_Fund_accp952(BT_GET_EQUAL, key.data(), &back), BT_OK);
    EXPECT_STREQ(back.common.name, "Renamed fund");
    // The whole struct matches, so the update changed only the name.
    EXPECT_EQ(std::memcmp(&back, &fund, sizeof back), 0);
}

TEST_P(SectorsLibraryTest, ReadsWalkInKeyOrderWhateverTheirType) {
    open_new_file();
    ASSERT_EQ(add_fund(2), BT_OK);
    ASSERT_EQ(add_fund(1), BT_OK);
    // Owner 2 sorts before `OWNER` (4) at the same type. Because the walk below starts at owner
    // `OWNER`, this record is never reached.
    ASSERT_EQ(add_fund(1, 2), BT_OK);
    // `BUSINESS + 1` sorts after every number at `BUSINESS`. This shows that business is compared
    // before number.
    ASSERT_EQ(add_fund(1, OWNER, BUSINESS + 1), BT_OK);
    SectorMaterialFundFields material;
    fill_common(material.common, "MF3", "Fund 3");
    put_i32(material.fund_number, 1);
    Key key = sector_key(SECTOR_MATERIAL_FUND, OWNER, BUSINESS, 3);
    ASSERT_EQ(Write_Sector_Material_Fund_accp952_ex(BT_INSERT, key.data(), &material, CHARITY), BT_OK);
    SectorGrantFields grant;
    fill_common(grant.common, "GR1", "Grant 1");
    key = sector_key(SECTOR_GRANT, OWNER, BUSINESS, 1);
    ASSERT_EQ(Write_Sector_Grant_accp952_ex(BT_INSERT, key.data(), &grant, CHARITY), BT_OK);

    const std::vector<Key> order = {sector_key(SECTOR_FUND, OWNER, BUSINESS, 1), sector_key(SECTOR_FUND, OWNER, BUSINESS, 2),
                                    sector_key(SECTOR_FUND, OWNER, BUSINESS + 1, 1),
                                    sector_key(SECTOR_GRANT, OWNER, BUSINESS, 1),
                                    sector_key(SECTOR_MATERIAL_FUND, OWNER, BUSINESS, 3)};
    key = sector_key(SECTOR_FUND, OWNER, BUSINESS, 0);
    std::vector<Key> walked;
    int status;
    while ((status = Read_Sector_Fund_accp952(BT_GET_GREATER, key.data(), nullptr)) == BT_OK) walked.push_back(key);
    EXPECT_EQ(status, BT_END_OF_FILE);
    EXPECT_EQ(walked, order);
    EXPECT_EQ(key, order.back()) << "a failed read leaves the key alone";

    // The grant read is the one used for material funds too: it reads whatever comes next.
    key = sector_key(SECTOR_MATERIAL_FUND, OWNER, BUSINESS, 0);
    ASSERT_EQ(Read_Sector_Grant_accp952(BT_GET_GREATER, key.data(), &grant), BT_OK);
    EXPECT_EQ(key, order.back());
    // The material fund's common items fill the grant struct. The grantor, which that record has
    // no item for, comes back empty.
    EXPECT_STREQ(grant.common.name, "Fund 3");
    EXPECT_STREQ(grant.grantor, "");

    key = sector_key(SECTOR_FUND, OWNER, BUSINESS, 9);
    const Key asked = key;
    // A missing key on an equal read leaves the caller's key unchanged.
    EXPECT_EQ(Read_Sector_Fund_accp952(BT_GET_EQUAL, key.data(), nullptr), BT_KEY_NOT_FOUND);
    EXPECT_EQ(key, asked);
    // A lock bias added to the operation is still recognised as an equal read.
    EXPECT_EQ(Read_Sector_Fund_accp952(BT_GET_EQUAL + BT_LOCK_BIAS, key.data(), nullptr), BT_KEY_NOT_FOUND)
        << "lock biases are accepted";
}

TEST_P(SectorsLibraryTest, ADeleteRemovesTheRecordLastReadOnce) {
    open_new_file();
    ASSERT_EQ(add_fund(1), BT_OK);
    ASSERT_EQ(add_fund(2), BT_OK);
    // Only a successful read sets the record to delete, so a position left by the inserts alone is
    // not enough.
    EXPECT_EQ(Delete_Sector_accp952_ex(CHARITY), BT_INVALID_POSITIONING) << "an insert is not a read";
    Key key = sector_key(SECTOR_FUND, OWNER, BUSINESS, 0);
    ASSERT_EQ(Read_Sector_Fund_accp952(BT_GET_GREATER, key.data(), nullptr), BT_OK);
    // Right after the read the check answers 1, and after the delete at 349 it answers 0.
    EXPECT_EQ(CICOREIsCorrectSectorDelete(), 1);
    EXPECT_EQ(Delete_Sector_accp952_ex(CHARITY), BT_OK);
    EXPECT_EQ(CICOREIsCorrectSectorDelete(), 0);
    EXPECT_EQ(Delete_Sector_accp952_ex(CHARITY), BT_INVALID_POSITIONING) << "the record is gone";
    // `key` still holds number 1 from the earlier read, so the next greater key is number 2.
    ASSERT_EQ(Read_Sector_Fund_accp952(BT_GET_GREATER, key.data(), nullptr), BT_OK);
    EXPECT_EQ(key, sector_key(SECTOR_FUND, OWNER, BUSINESS, 2));
    EXPECT_EQ(Read_Sector_Fund_accp952(BT_GET_GREATER, key.data(), nullptr), BT_END_OF_FILE);
    // The end-of-file read clears the position, so the delete has nothing to act on.
    EXPECT_EQ(Delete_Sector_accp952_ex(CHARITY), BT_INVALID_POSITIONING) << "a failed read leaves nothing to delete";
    key = sector_key(SECTOR_FUND, OWNER, BUSINESS, 1);
    EXPECT_EQ(Read_Sector_Fund_accp952(BT_GET_EQUAL, key.data(), nullptr), BT_KEY_NOT_FOUND);
}

TEST_P(SectorsLibraryTest, TheCheckBeforeADeleteSeesChangesByOthers) {
    open_new_file();
    ASSERT_EQ(add_fund(1), BT_OK);
    ASSERT_EQ(add_fund(2), BT_OK);
    Key key = sector_key(SECTOR_FUND, OWNER, BUSINESS, 1);
    ASSERT_EQ(Read_Sector_Fund_accp952(BT_GET_EQUAL, key.data(), nullptr), BT_OK);

    // Another user changes the sector, then deletes it.
    PositionBlock other{};
    // A second handle on the same file is opened straight through `QXWinBTRV` to play the other
    // user. The path uses a lowercase extension.
    char path[BT_MAX_PATH], owner[BT_OWNER_LENGTH] = BT_MODULE_OWNER;
    Set_Path_btrv020(path, data.path().c_str(), "QDAT3009.qxl");
    uint32_t length = sizeof owner;
    ASSERT_EQ(QXWinBTRV(BT_OPEN, &other, owner, &length, path, 0), BT_OK);
    // The key buffer is the full maximum key length with the sector key at its start and zeros
    // after.
    unsigned char record[SECTOR_MAX_RECORD], other_key[BT_MAX_KEY_LENGTH] = {};
    std::memcpy(other_key, key.data(), SECTOR_KEY_SIZE);
    length = sizeof record;
    ASSERT_EQ(QXWinBTRV(BT_GET_EQUAL, &other, record, &length, other_key, 0), BT_OK);
    // `SECTOR_ITEMS + 6` is the first text byte of the code item, so "F1" becomes "Z1".
    record[SECTOR_ITEMS + 6] = 'Z';
    ASSERT_EQ(QXWinBTRV(BT_UPDATE, &other, record, &length, other_key, 0), BT_OK);
    // The record changed after this side read it, so the check answers 0.
    EXPECT_EQ(CICOREIsCorrectSectorDelete(), 0);

    // Reading it again makes the check answer 1 once more.
    ASSERT_EQ(Read_Sector_Fund_accp952(BT_GET_EQUAL, key.data(), nullptr), BT_OK);
    EXPECT_EQ(CICOREIsCorrectSectorDelete(), 1);
    // The other handle reads again so that its delete has a position.
    ASSERT_EQ(QXWinBTRV(BT_GET_EQUAL, &other, record, &length, other_key, 0), BT_OK);
    ASSERT_EQ(QXWinBTRV(BT_DELETE, &other, nullptr, &length, other_key, 0), BT_OK);
    uint32_t none = 0;
    ASSERT_EQ(QXWinBTRV(BT_CLOSE, &other, nullptr, &none, nullptr, 0), BT_OK);
    EXPECT_EQ(CICOREIsCorrectSectorDelete(), 0);
    // With the record gone, the delete is refused rather than falling on fund 2, which the read at
    // 390 still finds.
    EXPECT_EQ(Delete_Sector_accp952_ex(CHARITY), BT_INVALID_POSITIONING) << "nothing else is deleted in its place";
    key = sector_key(SECTOR_FUND, OWNER, BUSINESS, 2);
    EXPECT_EQ(Read_Sector_Fund_accp952(BT_GET_EQUAL, key.data(), nullptr), BT_OK);
}

TEST_P(SectorsLibraryTest, ChangesNeedTheSessionsAccessRights) {
    open_new_file();
    ASSERT_EQ(add_fund(1), BT_OK);
    // A session with access level 0x10 refuses the insert and, at 402, the delete. The read at 401
    // still succeeds.
    unsigned char session[SESSION_RECORD_SIZE] = {};
    session_set16(session, SESSION_ACCESS_LEVEL, 0x10);
    qx::host::set_session(session);
    EXPECT_EQ(add_fund(2), BT_ACCESS_DENIED);
    Key key = sector_key(SECTOR_FUND, OWNER, BUSINESS, 1);
    ASSERT_EQ(Read_Sector_Fund_accp952(BT_GET_EQUAL, key.data(), nullptr), BT_OK);
    EXPECT_EQ(Delete_Sector_accp952_ex(CHARITY), BT_ACCESS_DENIED);
    // The array is changed after `set_session`, and the next delete already sees level 0x8.
    session_set16(session, SESSION_ACCESS_LEVEL, 0x8);
    EXPECT_EQ(Delete_Sector_accp952_ex(CHARITY), BT_OK);
    EXPECT_EQ(add_fund(2), BT_OK);
    EXPECT_TRUE(ui.messages.empty()) << "refusals are statuses, not messages";
}

TEST_P(SectorsLibraryTest, TheTraceSettingRecordsFailures) {
    // The working folder is moved to the temporary folder for the traced calls and put back before
    // the trace file is read.
    const std::string before = std::filesystem::current_path();
    std::filesystem::current_path(data.path());
    // With tracing asked for, even an open of a missing file is traced; it is the first expected
    // line.
    EXPECT_EQ(Open_Sectors_File_accp952_ex(1), BT_FILE_NOT_FOUND);
    ASSERT_EQ(Create_Sectors_File_accp952(), BT_OK);
    ASSERT_EQ(Open_Sectors_File_accp952_ex(0), BT_OK);
    ASSERT_EQ(add_fund(1), BT_OK);
    EXPECT_EQ(add_fund(1), BT_DUPLICATE_KEY) << "not traced: tracing is off";
    ASSERT_EQ(Close_Sectors_File_accp952(), BT_OK);
    // Reopening with 1 turns tracing on. The duplicate at 419 is traced, but the successful insert
    // at 420 is not.
    ASSERT_EQ(Open_Sectors_File_accp952_ex(1), BT_OK);
    EXPECT_EQ(add_fund(1), BT_DUPLICATE_KEY);
    EXPECT_EQ(add_fund(2), BT_OK);
    std::filesystem::current_path(before);
    std::ifstream in(data.file("SECTOR_TRACE.trc"));
    std::vector<std::string> texts;
    // Each line: "DD/MM/YYYY HH:MM:SS  text".
    for (std::string line; std::getline(in, line);) texts.push_back(line.size() > 21 ? line.substr(21) : line);
    EXPECT_EQ(texts, (std::vector<std::string>{"Open of sector type 0 failed with status 12",
                                               "Insert of sector type 4 failed with status 5"}));
}

TEST_P(SectorsLibraryTest, TheCatalogueNamesTheColumnsOfTheSqlFilters) {
    char column[64];
    // The file name is matched in either letter case, and 0 means the column was found. Each asked
    // field maps to a column of the same name.
    EXPECT_EQ(CICOREGetDbColumnInfoFromFixedFieldName("QDAT3009.qxl", "f_bus_recno", column, sizeof column), 0);
    EXPECT_STREQ(column, "f_bus_recno");
    EXPECT_EQ(CICOREGetDbColumnInfoFromFixedFieldName("qdat3009.qxl", "f_record_type", column, sizeof column), 0);
    EXPECT_STREQ(column, "f_record_type");
    unsigned char spec[512];
    EXPECT_GT(catalogue_file_spec("qdat3009.qxl", spec, sizeof spec), 0);
}

// Runs every `SectorsLibraryTest` once per back end, each named by `backend_name`.
INSTANTIATE_TEST_SUITE_P(Backends, SectorsLibraryTest, both_backends(), backend_name);

// The sector trace setting comes from the practice's configuration.
class SectorTraceSettingTest : public ::testing::Test {
protected:
    // Only the data folder is set, so the configuration file written below is the one read.
    void SetUp() override {
        qx::host::Options options;
        options.data_folder = data.path();
        qx::host::set_options(options);
    }
    // Resets the record manager's environment too, so a tracing setting read here does not carry
    // into other tests.
    void TearDown() override {
        qx::host::reset();
        qx::rm::configure(qx::rm::Environment{});
    }
    TempFolder data;
};

TEST_F(SectorTraceSettingTest, FollowsTheConfigurationFile) {
    ConfigRecord config;
    const struct {
        const char *file;
        int tracing;
    } cases[] = {{"", 0}, {"trace_sectors = 1\n", 1}, {"trace_sectors = yes\n", 1}, {"trace_sectors = 0\n", 0}};
    for (const auto &c : cases) {
        // Each case overwrites the configuration file before it is read again, so one case's
        // setting never lingers into the next.
        std::ofstream(data.file("qxsuite.cfg")) << c.file;
        // The configuration read returns 1 when it succeeds; the trace setting is checked only
        // after that.
        ASSERT_EQ(config_read_conf010(&config), 1);
        EXPECT_EQ(CICOREDoTraceSectors(), c.tracing) << c.file;
    }
}

}  // namespace
