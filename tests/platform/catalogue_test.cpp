// The catalogue of record files: create specifications, fixed fields, the files a name belongs to.
#include "backend_fixture.h"
#include "catalogue.h"
#include "catalogue_registry.h"
#include "layout_allocation.h"
#include "layout_assets.h"
#include "layout_locks.h"
#include "layout_periods.h"
#include "layout_post.h"
#include "layout_practice.h"
#include "layout_trade.h"
#include "record_file.h"
#include "rm_engine.h"
#include "rm_spec.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qx::rm::Collation;

// Copies the catalogue's raw specification bytes for a name into a 2048-byte buffer and keeps
// exactly the returned length. The tests below treat an empty result as "no entry names this
// file".
std::string spec_of(const char *name) {
    unsigned char spec[2048];
    const int length = catalogue_file_spec(name, spec, sizeof spec);
    return std::string(reinterpret_cast<char *>(spec), size_t(length));
}

// Parses the specification of a name and reports the parser's error text with the name on failure.
// It still returns the spec, so the caller's own checks then show what went wrong.
qx::rm::FileSpec parsed(const char *name) {
    const std::string bytes = spec_of(name);
    qx::rm::FileSpec spec;
    std::string error;
    EXPECT_TRUE(qx::rm::parse_file_spec(bytes.data(), bytes.size(), &spec, &error)) << name << ": " << error;
    return spec;
}

// One expected key segment: its zero-based byte offset in the record, its byte count and how it is
// ordered.
struct Segment {
    uint16_t offset, length;
    Collation collation;
};

// One expected catalogue file. `variable` is compared with bit 0 of the spec's file flags. `keys`
// lists every key in key-number order, each as its segments in order.
struct FileCase {
    const char *name;
    uint16_t record_length;
    bool variable;
    std::vector<std::vector<Segment>> keys;
};

// One-letter aliases keep each row of the case table on a single line.
constexpr Collation S = Collation::Signed;
constexpr Collation U = Collation::Unsigned;
constexpr Collation B = Collation::Bytes;
constexpr Collation Z = Collation::ZString;

class CatalogueFileTest : public ::testing::TestWithParam<FileCase> {};

// Counts are checked with ASSERT, so a short key list or segment list ends the test before the
// loops index past the parsed vectors. Every key must also refuse duplicates.
TEST_P(CatalogueFileTest, SpecificationHasTheLayoutsKeys) {
    const FileCase &c = GetParam();
    const qx::rm::FileSpec spec = parsed(c.name);
    EXPECT_EQ(spec.record_length, c.record_length);
    EXPECT_EQ((spec.file_flags & 1) != 0, c.variable);
    ASSERT_EQ(spec.keys.size(), c.keys.size());
    for (size_t k = 0; k < c.keys.size(); ++k) {
        ASSERT_EQ(spec.keys[k].segments.size(), c.keys[k].size()) << "key " << k;
        EXPECT_FALSE(spec.keys[k].duplicates);
        for (size_t s = 0; s < c.keys[k].size(); ++s) {
            EXPECT_EQ(spec.keys[k].segments[s].offset, c.keys[k][s].offset) << "key " << k << " segment " << s;
            EXPECT_EQ(spec.keys[k].segments[s].length, c.keys[k][s].length) << "key " << k << " segment " << s;
            EXPECT_EQ(spec.keys[k].segments[s].collation, c.keys[k][s].collation) << "key " << k << " segment " << s;
        }
    }
}

// Names are given in mixed case, and one is the bare pattern "xxxxyyyP". Two allocation files
// share one layout. Offsets here are zero-based, while the byte-level definitions further down
// give positions one-based: the car file's segments {0,2},{2,4},{6,4},{10,2},{12,4} appear there
// as positions 1, 3, 7, 11 and 13.
INSTANTIATE_TEST_SUITE_P(
    Files, CatalogueFileTest,
    ::testing::Values(
        FileCase{"ABCD0A1P.QXL", POST_ITEMS, true, {{{0, 4, S}, {4, 4, S}}}},
        FileCase{"xxxxyyyP", POST_ITEMS, true, {{{0, 4, S}, {4, 4, S}}}},
        FileCase{"ABCD0A1G.QXL", GROUP_POST_ITEMS, true, {{{0, 4, S}, {4, 4, S}}}},
        FileCase{"ABCD0A1Q.QXL", SHARES_ITEMS, true, {{{0, 4, S}, {4, 4, S}, {8, 4, S}}}},
        FileCase{"ABCD0A1M.QXL", ADJUST_ITEMS, true, {{{0, 4, S}, {4, 4, S}, {8, 4, S}}}},
        FileCase{"ABCD0A1N.QXL", ADJUST_SHARES_ITEMS, true, {{{0, 4, S}, {4, 4, S}, {8, 4, S}, {12, 4, S}}}},
        FileCase{"xxxxyyyb.qxl", POST_TAX_ITEMS, true, {{{0, 2, S}, {2, 4, S}, {6, 2, S}, {8, 4, S}, {12, 4, S}}}},
        FileCase{"qdat1202.qxl", PERIOD_RECORD_SIZE, false, {{{4, 4, S}, {8, 4, S}, {12, 2, S}}, {{0, 4, S}}}},
        FileCase{"QDAT3002.QXL", PERIOD_LINK_RECORD_SIZE, false, {{{0, 4, S}, {4, 4, S}, {8, 5, Z}}, {{4, 4, S}, {8, 5, Z}, {0, 4, S}}}},
        FileCase{"QDAT1203.qxl", CLIENT_DATA_ITEMS, true, {{{0, 4, S}, {4, 4, S}, {8, 4, S}, {12, 4, S}}}},
        FileCase{"qdat1204.qxl", TAX_DATA_ITEMS, true, {{{0, 4, S}, {4, 2, S}, {6, 4, S}}}},
        FileCase{"qdat1205.qxl", TAX_NOTE_ITEMS, true, {{{0, 2, S}, {2, 2, S}, {4, 4, S}, {8, 2, S}}}},
        FileCase{"qdat3101.qxl", ASSET_ITEMS, true, {{{0, 5, Z}, {5, 4, S}, {9, 4, S}, {13, 4, S}}, {{5, 4, S}, {0, 5, Z}, {9, 4, S}, {13, 4, S}}}},
        FileCase{"qchfxxxx.qxl", POLICY_ITEMS, true,
                 {{{0, 4, S}, {4, 4, S}, {8, 4, S}, {12, 4, S}, {16, 4, S}, {20, 4, S}},
                  {{4, 4, S}, {0, 4, S}, {8, 4, S}, {12, 4, S}, {16, 4, S}, {20, 4, S}}}},
        FileCase{"qdat0007.qxl", LOCK_RECORD_SIZE, false, {{{0, 2, S}, {2, 64, B}}}},
        FileCase{"QDAT3013.qxl", ALLOCATION_ITEMS, true, {{{0, 4, S}, {4, 1, U}, {5, 4, S}, {9, 4, S}, {13, 4, S}, {17, 4, S}}}},
        FileCase{"QDAT3014.qxl", ALLOCATION_ITEMS, true, {{{0, 4, S}, {4, 1, U}, {5, 4, S}, {9, 4, S}, {13, 4, S}, {17, 4, S}}}},
        FileCase{"qdat1325.qxl", CAR_KEY_SIZE, true, {{{0, 2, U}, {2, 4, U}, {6, 4, U}, {10, 2, U}, {12, 4, U}}}},
        FileCase{"qdat1350.qxl", TRADE_TAX_KEY_SIZE, true, {{{0, 2, U}, {2, 4, U}, {6, 4, U}, {10, 4, U}, {14, 4, U}}}},
        FileCase{"QDAT1327.QXL", ALLOWANCE_KEY_SIZE, true,
                 {{{0, 4, U}, {4, 4, U}, {8, 4, U}, {12, 4, U}, {16, 4, U}, {20, 4, U}},
                  {{0, 4, U}, {4, 4, U}, {16, 4, U}, {20, 4, U}, {8, 4, U}, {12, 4, U}}}}),
    [](const auto &info) { return std::string("File") + std::to_string(info.index); });

// ---- the per-trade files' definitions, byte for byte ----------------------------------------------

std::string u16(uint16_t v) { return std::string{char(v & 0xff), char(v >> 8)}; }

// Builds one 16-byte segment definition. It holds little-endian position, length and flags, four
// zero bytes, a type byte and a zero byte. It ends with either the position and length again or
// four more zero bytes: 2+2+2+4+1+1+4 = 16.
std::string segment(uint16_t position, uint16_t length, uint16_t flags, uint8_t type, bool repeat) {
    std::string s = u16(position) + u16(length) + u16(flags) + std::string(4, '\0') + char(type) + '\0';
    return s + (repeat ? u16(position) + u16(length) : std::string(4, '\0'));
}

// The 16-byte header starts with the record length: 16 = 2+4+4+2+4, the sum of the five segments.
// Its third value, 1, matches the one key in the case table. The 0x10 bit of a segment's flags is
// set on every segment of a key but the last, so 0x16 becomes 0x06 on the final one. Header plus
// five segments gives 16 + 5×16 = 96 bytes.
TEST(PerTradeDefinitionTest, LeasedCarsAndBusinessTaxRecords) {
    const std::string header_cars = u16(16) + u16(1024) + u16(1) + std::string(4, '\0') + u16(5) + u16(0) + u16(1);
    const std::string cars = header_cars + segment(1, 2, 0x16, 0, false) + segment(3, 4, 0x16, 0, false) +
                             segment(7, 4, 0x16, 0, false) + segment(11, 2, 0x16, 0, false) + segment(13, 4, 0x06, 0, false);
    EXPECT_EQ(spec_of("qdat1325.qxl"), cars);
    EXPECT_EQ(cars.size(), size_t(CAR_DEFINITION_SIZE));

    // Same shape for the trade tax file, with record length 18 = 2+4+4+4+4.
    const std::string header_tax = u16(18) + u16(1024) + u16(1) + std::string(4, '\0') + u16(5) + u16(0) + u16(1);
    const std::string tax = header_tax + segment(1, 2, 0x16, 0, false) + segment(3, 4, 0x16, 0, false) +
                            segment(7, 4, 0x16, 0, false) + segment(11, 4, 0x16, 0, false) + segment(15, 4, 0x06, 0, false);
    EXPECT_EQ(spec_of("QDAT1350.QXL"), tax);
    EXPECT_EQ(tax.size(), size_t(TRADE_TAX_DEFINITION_SIZE));
}

// Two keys of six 4-byte segments each give record length 24 and key count 2. The second key moves
// the fifth and sixth fields ahead of the third and fourth. Here the flags step from 0x112 to
// 0x102 on each key's last segment, and every segment repeats its position and length. The total
// is 16 + 12×16 = 208 bytes.
TEST(PerTradeDefinitionTest, BuildingAllowances) {
    std::string expected = u16(24) + u16(1024) + u16(2) + std::string(4, '\0') + u16(5) + u16(1024) + u16(1);
    const std::vector<std::vector<uint16_t>> keys = {{1, 5, 9, 13, 17, 21}, {1, 5, 17, 21, 9, 13}};
    for (const auto &positions : keys)
        for (size_t i = 0; i < positions.size(); ++i)
            expected += segment(positions[i], 4, i + 1 < positions.size() ? 0x112 : 0x102, 14, true);
    EXPECT_EQ(spec_of("qdat1327.qxl"), expected);
    EXPECT_EQ(expected.size(), size_t(ALLOWANCE_DEFINITION_SIZE));
}

// Each field row must end inside its set. The last allowance row must end exactly at the set's
// size, so the set has no unused tail.
TEST(PerTradeDefinitionTest, FieldSetsCoverTheirSizes) {
    for (const FieldRow &row : CAR_FIELDS) EXPECT_LE(row.offset + row.length, CAR_FIELD_SET_SIZE) << row.tag;
    for (const FieldRow &row : ALLOWANCE_FIELDS) EXPECT_LE(row.offset + row.length, ALLOWANCE_FIELD_SET_SIZE) << row.tag;
    EXPECT_EQ(ALLOWANCE_FIELDS[std::size(ALLOWANCE_FIELDS) - 1].offset + ALLOWANCE_FIELDS[std::size(ALLOWANCE_FIELDS) - 1].length,
              ALLOWANCE_FIELD_SET_SIZE);
    EXPECT_EQ(std::size(TRADE_TAX_TYPES), 47u);
}

// ---- the entry that names a file most closely wins ------------------------------------------------

TEST(CatalogueNameTest, ChartCodeEndingInAFamilyLetterStaysAChartFile) {
    // These chart names end in P, B or G, the same letters that pick post-item files in the case
    // table. They must still resolve to the chart entry, because the entry matching the name most
    // closely wins.
    for (const char *chart : {"QCHAABCP.QXL", "QCHAABCB.QXL", "QCHAABCG.QXL"}) EXPECT_EQ(spec_of(chart), spec_of("qchaxxxx.qxl")) << chart;
    EXPECT_EQ(spec_of("QCHFEPSB.QXL"), spec_of("qchfxxxx.qxl"));
    EXPECT_EQ(spec_of("ELTP0A1P.QXL"), spec_of("xxxxyyyP"));
    // A name no entry matches gives an empty specification.
    EXPECT_EQ(spec_of("QDAT9999.QXL"), "");
    // Chart and post specifications differ, so the equalities above cannot pass merely because
    // every spec is the same.
    EXPECT_NE(spec_of("qchaxxxx.qxl"), spec_of("xxxxyyyP"));
}

// Each listed file's fixed fields must appear in this order, with these column names and offsets.
// Every such field is 4 bytes and signed. An empty list means the file has none.
TEST(CatalogueNameTest, FixedFieldsOfTheFiles) {
    struct Case {
        const char *file;
        std::vector<std::pair<std::string, uint16_t>> fields;
    };
    const std::vector<Case> cases = {
        {"QDAT1202.QXL", {{"f_bus_recno", PERIOD_BUSINESS_RECNO}}},
        {"ABCD0A1P.QXL", {{"f_record_type", POST_RECORD_TYPE}}},
        {"ABCD0A1G.QXL", {{"f_record_type", POST_RECORD_TYPE}}},
        {"QCHFABCD.QXL", {{"f_bus_recno", POLICY_BUSINESS_RECNO}}},
        {"QCHFABCP.QXL", {{"f_bus_recno", POLICY_BUSINESS_RECNO}}},
        {"QCHSABCD.QXL", {{"f_bus_recno", DESCRIPTION_RECNO}}},
        {"QCHAABCP.QXL", {}},
        {"ABCD0A1Q.QXL", {}},
    };
    for (const Case &c : cases) {
        const std::vector<qx::rm::FixedField> fields = qx::rm::fixed_fields_for(c.file);
        ASSERT_EQ(fields.size(), c.fields.size()) << c.file;
        for (size_t i = 0; i < fields.size(); ++i) {
            EXPECT_EQ(fields[i].column, c.fields[i].first) << c.file;
            EXPECT_EQ(fields[i].offset, c.fields[i].second) << c.file;
            EXPECT_EQ(fields[i].width, 4) << c.file;
            EXPECT_TRUE(fields[i].is_signed) << c.file;
        }
    }
}

// ---- keys order signed numbers: negative dates come first ---------------------------------------

class CatalogueOrderTest : public BackendTest {};

// The period file's first key starts with the business number and then the end date, both signed.
// Records go in out of order and with negative values. A walk on key 0 must give ascending
// business and then ascending end date. Unsigned ordering would put business -1 after 7 and date
// -200 after 300.
TEST_P(CatalogueOrderTest, PeriodsOfABusinessWalkInEndDateOrder) {
    const std::string path = data.file("qdat1202.qxl");
    ASSERT_EQ(RecordFile::create(path, spec_of("qdat1202.qxl")), BT_OK);
    RecordFile f;
    ASSERT_EQ(f.open(path), BT_OK);
    int32_t id = 0;
    // Each record gets its own id, 1 to 8, so only the key under test decides the order.
    for (int32_t business : {-1, 7})
        for (int32_t end : {300, -200, 0, 100}) {
            std::string r(PERIOD_RECORD_SIZE, '\0');
            auto *p = reinterpret_cast<unsigned char *>(&r[0]);
            put_i32(p + PERIOD_ID, ++id);
            put_i32(p + PERIOD_BUSINESS_RECNO, business);
            put_i32(p + PERIOD_END_DATE, end);
            ASSERT_EQ(f.insert(r), BT_OK);
        }
    std::vector<std::pair<int32_t, int32_t>> order;
    for (int s = f.get(BT_GET_FIRST, 0); s == BT_OK; s = f.get(BT_GET_NEXT, 0)) {
        const auto *p = reinterpret_cast<const unsigned char *>(f.record.data());
        order.emplace_back(get_i32(p + PERIOD_BUSINESS_RECNO), get_i32(p + PERIOD_END_DATE));
    }
    const std::vector<std::pair<int32_t, int32_t>> expected = {{-1, -200}, {-1, 0}, {-1, 100}, {-1, 300},
                                                                {7, -200},  {7, 0},  {7, 100},  {7, 300}};
    EXPECT_EQ(order, expected);
    // A second period with the same key is refused.
    std::string again(PERIOD_RECORD_SIZE, '\0');
    put_i32(reinterpret_cast<unsigned char *>(&again[0]) + PERIOD_ID, 99);
    put_i32(reinterpret_cast<unsigned char *>(&again[0]) + PERIOD_BUSINESS_RECNO, 7);
    put_i32(reinterpret_cast<unsigned char *>(&again[0]) + PERIOD_END_DATE, 100);
    EXPECT_EQ(f.insert(again), BT_DUPLICATE_KEY);
}

// Every catalogue pattern, with each '?' replaced by 'Z', must give a file that the backend
// creates from the entry's spec and can then open.
TEST_P(CatalogueOrderTest, EveryCataloguedFileCanBeCreated) {
    for (const qx::catalogue::FileEntry &entry : qx::catalogue::entries()) {
        std::string name = entry.pattern;
        for (char &c : name)
            if (c == '?') c = 'Z';
        EXPECT_EQ(RecordFile::create(data.file(name), entry.spec()), BT_OK) << name;
        RecordFile f;
        EXPECT_EQ(f.open(data.file(name)), BT_OK) << name;
    }
}

// Each order test runs once per backend.
INSTANTIATE_TEST_SUITE_P(Backends, CatalogueOrderTest, both_backends(), backend_name);

}  // namespace
