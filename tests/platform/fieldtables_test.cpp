// Field tables: items to field sets and back, long and short tags.
#include "fieldtables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The field set the table reads from and writes to. Each table row points into it.
struct CarFields {
    char description[100];
    uint8_t cost[8];
    uint8_t trade_id[4];
};

class FieldTableTest : public ::testing::Test {
protected:
    CarFields set{};
    // Each row gives a tag, a width, a kind and the field's address. The FTAB_END row ends the
    // table.
    FIELD_TABLE table[4] = {
        {1000, 100, FTAB_TEXT, set.description},
        {1003, 8, FTAB_BYTES, set.cost},
        {1012, 4, FTAB_BYTES, set.trade_id},
        {FTAB_END, 0, 0, nullptr},
    };
};

// A long-tag item: 4-byte little-endian tag, 2-byte little-endian data length, then the data.
std::string long_item(uint32_t tag, const std::string &data) {
    std::string item(6, '\0');
    for (int i = 0; i < 4; ++i) item[size_t(i)] = char(tag >> (8 * i));
    item[4] = char(data.size() & 0xff);
    item[5] = char(data.size() >> 8);
    return item + data;
}

// A short-tag item: 2-byte tag and one length byte, so at most 255 bytes of data.
std::string short_item(uint16_t tag, const std::string &data) {
    std::string item(3, '\0');
    item[0] = char(tag & 0xff);
    item[1] = char(tag >> 8);
    item[2] = char(data.size());
    return item + data;
}

// Each form ends with an all-ones tag of its own width.
const std::string LONG_END("\xff\xff\xff\xff", 4);
const std::string SHORT_END("\xff\xff", 2);

// "Company car" packs as its 11 characters without padding, then 8 cost bytes and 4 id bytes. That
// gives 3×6+23+4 = 45 bytes long and 3×3+23+2 = 34 short. After the set is scribbled with 0x55,
// unpacking must restore every byte, including the zeros after the text.
TEST_F(FieldTableTest, PackThenUnpackRestoresTheFieldSet) {
    std::strcpy(set.description, "Company car");
    std::memcpy(set.cost, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    std::memcpy(set.trade_id, "\x2a\0\0\0", 4);
    for (int form : {FTAB_LONG_TAGS, FTAB_SHORT_TAGS}) {
        SCOPED_TRACE(form);
        uint8_t items[256];
        const int length = pack_field_items(form, table, items, sizeof items);
        const int header = form == FTAB_LONG_TAGS ? 6 : 3, end = form == FTAB_LONG_TAGS ? 4 : 2;
        ASSERT_EQ(length, 3 * header + 11 + 8 + 4 + end);
        const CarFields before = set;
        std::memset(&set, 0x55, sizeof set);
        ASSERT_EQ(Set_Fac_Table_gfac010(form, table, items, length), 0);
        EXPECT_EQ(std::memcmp(&set, &before, sizeof set), 0);
    }
}

// Cost and id are all zero, so only the description item and the terminator are packed.
TEST_F(FieldTableTest, LongTagItemsHaveTheirExactLayout) {
    std::strcpy(set.description, "Van");
    uint8_t items[64];
    const int length = pack_field_items(FTAB_LONG_TAGS, table, items, sizeof items);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(items), size_t(length)), long_item(1000, "Van") + LONG_END)
        << "empty fields carry no item";
}

// Tag 999 matches no row and is skipped. The 6-byte id item fills only the field's 4 bytes. Cost
// has no item, so it is cleared to zeros.
TEST_F(FieldTableTest, UnpackClearsMissingFieldsSkipsUnknownTagsAndTruncatesLongItems) {
    std::memset(&set, 0x55, sizeof set);
    const std::string items = long_item(999, "ignored") + long_item(1012, std::string("\1\2\3\4\5\6", 6)) +
                              long_item(1000, "Saloon") + LONG_END;
    ASSERT_EQ(Set_Fac_Table_gfac010(FTAB_LONG_TAGS, table, items.data(), int(items.size())), 0);
    EXPECT_STREQ(set.description, "Saloon");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(set.trade_id), 4), std::string("\1\2\3\4", 4));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(set.cost), 8), std::string(8, '\0'));
}

// The later item of a tag replaces the whole field. "Van" leaves the other 97 bytes zero, not the
// tail of the earlier text, and the 1-byte cost zero-fills its other 7.
TEST_F(FieldTableTest, AnItemOfATagMetAgainReplacesTheWholeField) {
    for (int form : {FTAB_LONG_TAGS, FTAB_SHORT_TAGS}) {
        SCOPED_TRACE(form);
        const auto item = [form](uint16_t tag, const std::string &data) {
            return form == FTAB_LONG_TAGS ? long_item(tag, data) : short_item(tag, data);
        };
        const std::string items = item(1000, "Long description") + item(1000, "Van") +
                                  item(1003, std::string("\1\2\3\4\5\6\7\10", 8)) + item(1003, std::string("\11", 1)) +
                                  (form == FTAB_LONG_TAGS ? LONG_END : SHORT_END);
        ASSERT_EQ(Set_Fac_Table_gfac010(form, table, items.data(), int(items.size())), 0);
        EXPECT_EQ(std::string(set.description, sizeof set.description), "Van" + std::string(97, '\0'));
        EXPECT_EQ(std::string(reinterpret_cast<char *>(set.cost), 8), "\11" + std::string(7, '\0'));
    }
}

// Each case returns 1. The second cuts a 14-byte item to 9 bytes, and the third gives only 3 of
// the 6 header bytes.
TEST_F(FieldTableTest, DamagedItemsAreReportedWithoutReadingPastTheEnd) {
    const std::string good = long_item(1000, "Estate");
    const struct {
        const char *what;
        std::string items;
    } cases[] = {
        {"no terminator", good},
        {"item runs past the end", good + long_item(1003, "12345678").substr(0, 9)},
        {"header cut short", good + std::string("\xe8\x03\0", 3)},
        {"empty", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Set_Fac_Table_gfac010(FTAB_LONG_TAGS, table, c.items.data(), int(c.items.size())), 1);
    }
    // A good item with no terminator still fails, yet the items read before the failure stay
    // applied.
    EXPECT_EQ(Set_Fac_Table_gfac010(FTAB_LONG_TAGS, table, good.data(), int(good.size())), 1);
    EXPECT_STREQ(set.description, "Estate") << "fields before the damage are kept";
}

// "A long description" needs 6+18 bytes plus a terminator, more than the 20 given, so packing
// returns -1. A 300-byte field cannot fit a short item's length byte but packs as 6+300+4 in the
// long form.
TEST_F(FieldTableTest, PackRefusesWhatDoesNotFit) {
    std::strcpy(set.description, "A long description");
    uint8_t items[20];
    EXPECT_EQ(pack_field_items(FTAB_LONG_TAGS, table, items, sizeof items), -1);
    std::string big(300, 'x');
    char wide[300];
    std::memcpy(wide, big.data(), sizeof wide);
    FIELD_TABLE too_wide[] = {{7, 300, FTAB_BYTES, wide}, {FTAB_END, 0, 0, nullptr}};
    uint8_t room[400];
    EXPECT_EQ(pack_field_items(FTAB_SHORT_TAGS, too_wide, room, sizeof room), -1) << "short items hold 255 bytes";
    EXPECT_EQ(pack_field_items(FTAB_LONG_TAGS, too_wide, room, sizeof room), 6 + 300 + 4);
}

// Items are written after the 16-byte fixed part, and `data_length` counts both. Long form: 16 +
// (6+6) + (6+4) + 4 = 42. Short form: 16 + (3+6) + (3+4) + 2 = 34. A 60-character description
// needs more than the 64-byte record, so the call reports `BT_DATA_BUFFER_TOO_SHORT`.
TEST_F(FieldTableTest, HandleCallsWorkAfterTheFixedPart) {
    BtHandle handle{};
    uint8_t record[64] = {};
    handle.record = record;
    handle.record_capacity = sizeof record;
    handle.fixed_length = 16;
    std::memcpy(record, "0123456789abcdef", 16);
    std::strcpy(set.description, "Pickup");
    std::memcpy(set.trade_id, "\7\0\0\0", 4);
    ASSERT_EQ(Set_TLD_Rec_gfac010(&handle, table), 0);
    EXPECT_EQ(handle.data_length, 16u + 6 + 6 + 6 + 4 + 4);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(record), 16), "0123456789abcdef") << "the fixed part stays";
    std::memset(&set, 0, sizeof set);
    ASSERT_EQ(get_fac(&handle, table), 0);
    EXPECT_STREQ(set.description, "Pickup");
    EXPECT_EQ(set.trade_id[0], 7);

    ASSERT_EQ(Set_Short_TLD_Rec_gfac010(&handle, table), 0);
    EXPECT_EQ(handle.data_length, 16u + 3 + 6 + 3 + 4 + 2);
    std::memset(&set, 0, sizeof set);
    ASSERT_EQ(get_fac2(&handle, table), 0);
    EXPECT_STREQ(set.description, "Pickup");
    std::strcpy(set.description, std::string(60, 'z').c_str());
    EXPECT_EQ(Set_TLD_Rec_gfac010(&handle, table), BT_DATA_BUFFER_TOO_SHORT);
}

// The short terminator stops reading, so the id item after it never reaches the set.
TEST_F(FieldTableTest, ShortTagsEndAtFfff) {
    const std::string items = short_item(1000, "Coupe") + SHORT_END + short_item(1012, "\x09");
    ASSERT_EQ(Set_Fac_Table_gfac010(FTAB_SHORT_TAGS, table, items.data(), int(items.size())), 0);
    EXPECT_STREQ(set.description, "Coupe");
    EXPECT_EQ(set.trade_id[0], 0) << "nothing after the terminator is read";
}

// The items are long-tag. A row whose address is null makes the checked call return 1.
TEST_F(FieldTableTest, CheckedTableRefusesRowsWithoutAPlace) {
    const std::string items = long_item(1000, "Lorry") + LONG_END;
    EXPECT_EQ(Set_Check_Ftab_gfac010(table, items.data(), int(items.size())), 0);
    EXPECT_STREQ(set.description, "Lorry");
    FIELD_TABLE broken[] = {{1000, 100, FTAB_TEXT, nullptr}, {FTAB_END, 0, 0, nullptr}};
    EXPECT_EQ(Set_Check_Ftab_gfac010(broken, items.data(), int(items.size())), 1);
}

}  // namespace
