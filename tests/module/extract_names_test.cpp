// Extract file names made from client identifiers, and the true length of tagged records.
#include "extract.h"
#include "section_writing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// An identifier and the file name it encodes to, checked in both directions.
struct NameCase {
    const char *identifier;
    const char *file_name;
};

class ExtractFileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ExtractFileNameTest, EncodesAndDecodes) {
    const NameCase &c = GetParam();
    EXPECT_EQ(EncodeFileName(c.identifier), c.file_name);
    EXPECT_EQ(DecodeFileName(c.file_name), c.identifier);
}

// Each listed special character becomes "%", two hex digits and "%", and a "%" is doubled. For
// example, "50%/X" gives "50" + "%%" + "%2f%" + "X" = "50%%%2f%X". An empty identifier stays
// empty.
INSTANTIATE_TEST_SUITE_P(
    Identifiers, ExtractFileNameTest,
    ::testing::Values(NameCase{"ACME01", "ACME01"}, NameCase{"AB/C", "AB%2f%C"}, NameCase{"A%B", "A%%B"},
                      NameCase{"%2f%", "%%2f%%"}, NameCase{"\\/:*?\"<>|", "%5c%%2f%%3a%%2a%%3f%%22%%3c%%3e%%7c%"},
                      NameCase{"50%/X", "50%%%2f%X"}, NameCase{"", ""}));

// Bytes 1 to 255; the zero byte is left out of the string. None of the nine special characters may
// remain in the encoding. The ".BUP" added before decoding must be dropped.
TEST(ExtractFileNameTest, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
    const std::string encoded = EncodeFileName(all);
    for (char c : std::string("\\/:*?\"<>|")) EXPECT_EQ(encoded.find(c), std::string::npos) << c;
    EXPECT_EQ(DecodeFileName(encoded + ".BUP"), all);
}

// Names found in a folder, as bulk replace decodes them: the extension is left out, and what is
// not an encoding stays as it stands.
TEST(ExtractFileNameTest, FileNamesDecodeToIdentifiers) {
    // Upper-case hex also decodes ("A%2F%B" gives "A/B"), and only the last extension goes
    // ("A.B.BUP" gives "A.B"). Malformed escapes stay as they stand, and "%00%" gives an embedded
    // zero byte.
    const struct {
        const char *file_name;
        std::string identifier;
    } cases[] = {{"AB%2f%C.BUP", "AB/C"}, {"50%%.bup", "50%"},     {"A%zz%B.bup", "A%zz%B"}, {"A%4.bup", "A%4"},
                 {"A%2F%B.bup", "A/B"},   {"A.B.BUP", "A.B"},      {"NODOT", "NODOT"},       {"%abc%.bup", "%abc%"},
                 {"%%%%.bup", "%%"},      {"A%00%XYZ.bup", std::string("A\0XYZ", 5)}};
    for (const auto &c : cases) EXPECT_EQ(DecodeFileName(c.file_name), c.identifier) << c.file_name;
}

namespace {

// Tag in four bytes and length in two, low byte first, then `length` filler bytes.
void long_item(std::vector<unsigned char> &r, uint32_t tag, int length) {
    for (int i = 0; i < 4; ++i) r.push_back(static_cast<unsigned char>(tag >> (8 * i)));
    r.push_back(static_cast<unsigned char>(length & 0xFF));
    r.push_back(static_cast<unsigned char>((length >> 8) & 0xFF));
    for (int i = 0; i < length; ++i) r.push_back(static_cast<unsigned char>(0xA0 + i % 7));
}
// The four 0xFF bytes that end long-tag items.
void long_end(std::vector<unsigned char> &r) { r.insert(r.end(), 4, 0xFF); }

}  // namespace

// A 10-byte header, items of 3, 300 and 0 bytes, and the terminator. The length is the walk's end,
// and the terminator starts 4 bytes before it.
TEST(TaggedRecordLengthTest, LongItemsOf256BytesAndMoreAreMeasuredWhole) {
    std::vector<unsigned char> r(10, 0);
    long_item(r, 7, 3);
    long_item(r, 8, 300);   // its length byte alone would say 44
    long_item(r, 9, 0);
    long_end(r);
    const int true_length = static_cast<int>(r.size());
    r.resize(r.size() + 50, 0x11);   // the record manager's buffer beyond the record
    EXPECT_EQ(TaggedRecordLength(r.data(), static_cast<int>(r.size()), 10, ItemForm::LongTags), true_length);
    EXPECT_EQ(TerminatorOffset(r.data(), static_cast<int>(r.size()), 10, ItemForm::LongTags), true_length - 4);
}

// Under LongTagsEitherEnd the bytes FE FF FF FF end the items, so the length stops 4 bytes past
// items_end.
TEST(TaggedRecordLengthTest, EitherEndTagEndsTheItemsOfFilesThatUseBoth) {
    std::vector<unsigned char> r(10, 0);
    long_item(r, 7, 3);
    const int items_end = static_cast<int>(r.size());
    r.insert(r.end(), {0xFE, 0xFF, 0xFF, 0xFF});
    long_item(r, 8, 5);   // bytes after the end tag: no part of the record
    long_end(r);
    const int size = static_cast<int>(r.size());
    EXPECT_EQ(TaggedRecordLength(r.data(), size, 10, ItemForm::LongTagsEitherEnd), items_end + 4);
    // Where 0xFFFFFFFE is no end tag, it is read as an item's tag and the walk goes on.
    EXPECT_NE(TaggedRecordLength(r.data(), size, 10, ItemForm::LongTags), items_end + 4);
}

// After a 4-byte header, short items have a 2-byte tag and a 1-byte length. Here item 0x10 with 2
// bytes takes 5, item 0x11 with 0 bytes takes 3, and FF FF ends them: 4 + 5 + 3 + 2 = 14.
TEST(TaggedRecordLengthTest, ShortItems) {
    std::vector<unsigned char> r = {1, 2, 3, 4, 0x10, 0x00, 2, 9, 9, 0x11, 0x00, 0, 0xFF, 0xFF, 0x55, 0x55};
    EXPECT_EQ(TaggedRecordLength(r.data(), static_cast<int>(r.size()), 4, ItemForm::ShortTags), 14);
}

// With a 2-byte header, a record whose walk breaks down keeps its full given size, and no
// terminator offset is found (-1).
TEST(TaggedRecordLengthTest, DamagedRecordsKeepTheirWholeLength) {
    struct Case {
        const char *what;
        std::vector<unsigned char> record;
        ItemForm form;
    };
    const std::vector<Case> cases = {
        {"no terminator", {0, 0, 1, 0, 0, 0, 2, 0, 5, 5}, ItemForm::LongTags},
        {"item runs past the end", {0, 0, 1, 0, 0, 0, 100, 0, 5, 5, 0xFF, 0xFF, 0xFF, 0xFF}, ItemForm::LongTags},
        {"negative length", {0, 0, 1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, ItemForm::LongTags},
        {"short item past the end", {0, 0, 1, 0, 40, 1, 1}, ItemForm::ShortTags},
    };
    for (const Case &c : cases) {
        const int size = static_cast<int>(c.record.size());
        EXPECT_EQ(TaggedRecordLength(c.record.data(), size, 2, c.form), size) << c.what;
        EXPECT_EQ(TerminatorOffset(c.record.data(), size, 2, c.form), -1) << c.what;
    }
}
