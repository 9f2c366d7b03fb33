// The extract sections of the per-trade files: building allowances, leased cars and per-trade
// business-tax records read back record for record as the replace reads them, in the order of the
// business-tax record types, with periods as end dates where the replace expects them; empty
// sections, short writes and files that cannot be opened.
#include "account_periods.h"
#include "catalogue.h"
#include "crt.h"
#include "datafiles_fixture.h"
#include "extract_sections.h"
#include "extractfile.h"
#include "fieldtables.h"
#include "layout_trade.h"
#include "per_trade_files.h"
#include "section_writing.h"
#include "ui_services.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Kind = qx::ui::RecordingInterface::Kind;

// Period record numbers. SetUp stores the first three; UNKNOWN_PERIOD has no period record, so the
// expected records carry it unchanged, as they do a period of 0.
constexpr int32_t PERIOD1 = 7001, PERIOD2 = 7002, OTHER_PERIOD = 8001, UNKNOWN_PERIOD = 9999;
// End dates stored with PERIOD1, PERIOD2 and OTHER_PERIOD. In the leased-car and business-tax
// sections, the period field of a test-business record is expected to hold these end dates in
// place of the record numbers.
constexpr int32_t END1 = 44926, END2 = 45291, OTHER_END = 45000;

// The order in which the replace expects the business-tax record types.
constexpr int16_t EXPECTED_TAX_ORDER[] = {5,   10,  15,  35,  215, 65,  96,  86,  201, 202, 234, 71,  251, 91,  92,  93,
                                          94,  84,  85,  90,  216, 212, 213, 214, 218, 219, 220, 221, 222, 233, 232, 256,
                                          236, 253, 55,  254, 250, 99,  100, 101, 102, 103, 104, 105, 106, 255, 244};

// ---- extract file seam: a disk that fills up ------------------------------------------------------------
unsigned int g_room = 0;
// Used as the extract file's raw write. Each call writes at most what is left of g_room and lowers
// g_room by that much, so the caller sees a short count. Example: with 40 bytes of room, a
// 100-byte request writes 40 and returns 40; every later call returns 0.
int FillingWrite(int fd, const void *data, unsigned int count) {
    const unsigned int taken = std::min(count, g_room);
    g_room -= taken;
    // With no room left the real write is skipped entirely, so a full disk shows as a write of 0
    // bytes rather than -1.
    return taken ? _write(fd, data, taken) : 0;
}

// ---- record contents ---------------------------------------------------------------------------------------

// Fills fields of a table (every `step`th one; the others are cleared): text fields with a text,
// plain fields with bytes from the generator (never all zero).
void fill_fields(const FIELD_TABLE *table, std::mt19937 &random, int step = 1) {
    // index counts the rows, so with step 2 rows 0, 2, 4… are filled and rows 1, 3, 5… are left
    // cleared.
    int index = 0;
    for (const FIELD_TABLE *row = table; row->tag != FTAB_END; ++row, ++index) {
        auto *p = static_cast<unsigned char *>(row->place);
        // Each row is cleared first, so a skipped row holds zeros rather than what the previous
        // record left in the same field storage.
        std::memset(p, 0, row->length);
        if (index % step != 0) continue;
        if (row->type == FTAB_TEXT) {
            // The last byte stays zero from the memset, so each text ends inside its field.
            for (uint32_t i = 0; i + 1 < row->length; ++i) p[i] = uint8_t('A' + random() % 26);
        } else {
            for (uint32_t i = 0; i < row->length; ++i) p[i] = uint8_t(random());
            // Setting the low bit of the first byte keeps a plain field from being all zero,
            // whatever the generator returns.
            p[0] |= 1;
        }
    }
}

// The record as the section carries it: the key (period field replaced when given), then the
// items the field set packs into.
Bytes expected_record(const unsigned char *key, int key_size, const FIELD_TABLE *table, int period_offset = -1,
                      int32_t period = 0) {
    // The key comes first, as the section's fixed part. When period_offset is given, its period
    // slot is overwritten with the value the section is expected to carry.
    Bytes record(key, key + key_size);
    if (period_offset >= 0) put_i32(record.data() + period_offset, period);
    // With no field table, as for business-tax types without one, the record is the key alone.
    if (!table) return record;
    Bytes items(4096);
    // Packs the table's current field values, so this must run right after the fields were filled
    // for the record just written.
    const int length = pack_field_items(FTAB_LONG_TAGS, table, items.data(), int(items.size()));
    EXPECT_GT(length, 0);
    // std::max keeps the insert range valid if packing fails; the check above reports the failure
    // itself.
    record.insert(record.end(), items.begin(), items.begin() + std::max(length, 0));
    return record;
}

// The longest item of a record's long-tag item list.
int longest_item(const Bytes &record, int items_offset) {
    // Walks 6-byte item headers (4-byte tag, 2-byte length) from the start of the items. It stops
    // at the 0xFFFFFFFF terminator or when fewer than 6 bytes remain. Example: items of 3 and 600
    // bytes give 600.
    int longest = 0;
    for (size_t at = size_t(items_offset); at + 6 <= record.size() && uint32_t(get_i32(&record[at])) != 0xFFFFFFFFu;) {
        const int length = get_i16(&record[at + 4]);
        longest = std::max(longest, length);
        at += 6 + size_t(length);
    }
    return longest;
}

// ---- the three sections --------------------------------------------------------------------------------------

struct SectionCase {
    const char *file;              // at the end of the title
    int (*writer)(int handle);
    const char *status_line;
    int key_flags;                 // the replace's key width: 1 for 16 bits
    // The length of the part before the items. Each case uses its file's key size, since a record
    // travels as its key followed by its items.
    int fixed_length;
    // Size of the buffer that ReadRecord fills when the section is read back.
    int capacity;
    // Accessor for the writer's file handle. The tests expect it to return nullptr once the writer
    // has run.
    BtHandle *(*handle)();
};

// Built once. Tests pick a case by index (0 allowances, 1 leased cars, 2 business tax), and
// ShortWriteCase::section uses the same indexes.
const std::vector<SectionCase> &section_cases() {
    static const std::vector<SectionCase> cases = {
        {"QDAT1327.QXL", WriteBuildingAllowances, "backing up building allowances", 0, ALLOWANCE_KEY_SIZE,
         ALLOWANCE_RECORD_BUFFER, AllowanceHandle},
        {"qdat1325.qxl", WriteLeasedCars, "backing up leased expensive cars", 0, CAR_KEY_SIZE, CAR_RECORD_BUFFER,
         LeasedCarHandle},
        {"qdat1350.qxl", WriteBusinessTax, "Extracting Business Tax information", 1, TRADE_TAX_KEY_SIZE,
         TRADE_TAX_RECORD_BUFFER, TradeTaxHandle},
    };
    return cases;
}

// One section as read back; each record holds what ReadRecord returned, key first.
struct ReadSection {
    std::string title;             // empty: the file holds no section
    std::vector<Bytes> records;
};

class ExtractTradeSectionsTest : public DataFilesTest {
protected:
    // Each test starts with three periods: two of the test business and one of the next business
    // number, whose end date must never appear in the test business's records.
    void SetUp() override {
        DataFilesTest::SetUp();
        ASSERT_EQ(BT_OK, CreateAccountPeriods());
        ASSERT_EQ(BT_OK, OpenAccountPeriods());
        insert_period(PERIOD1, TEST_BUSINESS, END1);
        insert_period(PERIOD2, TEST_BUSINESS, END2);
        insert_period(OTHER_PERIOD, TEST_BUSINESS + 1, OTHER_END);
        CloseAccountPeriods(0);
        // Cleared so that messages raised during setup do not count in the tests' message checks.
        ui.messages.clear();
    }
    // All three files are closed here as well, so a file left open by a failed assertion does not
    // carry into the next test.
    void TearDown() override {
        CloseLeasedCarFile();
        CloseTradeTaxFile();
        CloseAllowanceFile();
        DataFilesTest::TearDown();
    }

    void insert_period(int32_t id, int32_t business, int32_t end_date) {
        AccountPeriod period;
        period.id = id;
        period.business_recno = business;
        period.end_date = end_date;
        ASSERT_EQ(BT_OK, WriteAccountPeriod(BT_INSERT, period));
    }

    // Runs a writer on a new extract file, with `room` bytes left on the disk for it; the file's
    // path.
    std::string run(int (*writer)(int), int *status, unsigned int room = UINT_MAX) {
        std::vector<char> path(QX_PATH_BUFFER, 0);
        // Each run gets its own file (TRADE1, TRADE2, …), so the cases of one test do not
        // overwrite each other.
        std::snprintf(path.data(), path.size(), "%s/TRADE%d", out.path().c_str(), ++runs);
        EXPECT_EQ(0, CreateExtractFile(EXTRACT_FLAG_WRITTEN_HERE, path.data(), path.size(), 0));
        const int handle = OpenExtractFile(1, path.data());
        EXPECT_GE(handle, 0);
        // The filling write is in place only while the writer runs. Creating the file beforehand,
        // and closing and committing it afterwards, use the normal write.
        g_room = room;
        g_extract_write = FillingWrite;
        *status = writer(handle);
        g_extract_write = _write;
        CloseExtractFile(0, handle);
        CommitExtractFile();
        return path.data();
    }

    // Reads the one section the file holds as the replace does; the section must end with one end
    // marker that is the last byte of the file.
    ReadSection read_back(const std::string &path, const SectionCase &c) {
        ReadSection section;
        // The raw bytes are read first so the file's last byte can be checked after the reader is
        // done.
        const Bytes file = file_bytes(path);
        const int handle = OpenExtractFile(0, path.c_str());
        EXPECT_GE(handle, 0);
        EXPECT_EQ(0, ReadExtractHeader(handle, 1));
        // No title means nothing followed the header; the section is then returned with an empty
        // title and no records.
        if (const char *title = ReadSectionTitle(handle)) {
            section.title = title;
            Bytes buffer(size_t(c.capacity));
            for (;;) {
                // Records are read with long-tag items, the key at offset 0, and the case's key
                // width and fixed length, as the replace reads them.
                const int n = ReadRecord(handle, RECORD_FILTER_LONG_ITEMS, 0, c.key_flags, c.fixed_length,
                                         buffer.data(), 0, c.capacity);
                // 0 is the section's end marker; a negative count also ends the loop.
                if (n <= 0) break;
                section.records.emplace_back(buffer.begin(), buffer.begin() + n);
            }
            // After the end marker the reader must be at the end of the file, and the marker must
            // be the file's last byte.
            int end = 0;
            ReadByte(handle, &end);
            EXPECT_NE(0, end) << "bytes after the section's end marker";
            EXPECT_EQ(0, file.back()) << "no end marker";
        }
        CloseExtractFile(0, handle);
        return section;
    }

    static Bytes file_bytes(const std::string &path) {
        // The whole file as bytes; a missing file gives an empty vector.
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The expected title: the data folder, a slash, then the file name in the case's own letter
    // case.
    std::string title_of(const SectionCase &c) const { return data.path() + "/" + c.file; }

    // Counts status lines equal to the given text, so a line shown twice counts as 2.
    size_t statuses(const std::string &line) const {
        const auto lines = ui.of_kind(Kind::Status);
        return size_t(std::count_if(lines.begin(), lines.end(), [&](const auto &e) { return e.text == line; }));
    }
    size_t messages_titled(const std::string &title) const {
        // Counts every message kept since ui.messages was last cleared, so callers clear it before
        // each case.
        return size_t(std::count_if(ui.messages.begin(), ui.messages.end(), [&](const auto &m) { return m.title == title; }));
    }

    TempFolder out;
    int runs = 0;
    // A fixed seed makes the field contents the same on every run.
    std::mt19937 random{20240601};
};

// ---- contents -----------------------------------------------------------------------------------------------------

TEST_P(ExtractTradeSectionsTest, BuildingAllowancesKeepTheirPeriodRecordNumbers) {
    ASSERT_EQ(BT_OK, OpenAllowanceFile());
    struct Row {
        int32_t business, type, field1, period;
        bool ours;
    };
    // In key order; the first of the business is keyed with zeros after the business.
    const std::vector<Row> rows = {{TEST_BUSINESS - 1, 1, 0, PERIOD1, false}, {TEST_BUSINESS, 1, 0, 0, true},
                                   {TEST_BUSINESS, 2, 1, PERIOD1, true},      {TEST_BUSINESS, 5, 2, UNKNOWN_PERIOD, true},
                                   {TEST_BUSINESS, 6, 0, PERIOD2, true},      {TEST_BUSINESS + 1, 1, 0, OTHER_PERIOD, false}};
    std::vector<Bytes> expected;
    for (const Row &r : rows) {
        unsigned char key[ALLOWANCE_KEY_SIZE] = {};
        put_i32(key + ALLOWANCE_BUSINESS_RECNO, r.business);
        put_i32(key + ALLOWANCE_TYPE, r.type);
        put_i32(key + ALLOWANCE_FIELD1, r.field1);
        put_i32(key + ALLOWANCE_PERIOD, r.period);
        // Every second field is filled, so each record mixes filled and empty fields.
        fill_fields(AllowanceFieldTable(), random, 2);
        ASSERT_EQ(BT_OK, WriteAllowance(BT_INSERT, key, AllowanceFieldSet()));
        // Allowance type 6 carries no items: it travels as its key and an empty item list.
        if (r.ours && r.type <= 5) expected.push_back(expected_record(key, ALLOWANCE_KEY_SIZE, AllowanceFieldTable()));
        if (r.ours && r.type > 5) {
            Bytes bare(key, key + ALLOWANCE_KEY_SIZE);
            // Four 0xFF bytes are the long-tag list's terminator, which is the whole of an empty
            // item list.
            bare.insert(bare.end(), 4, 0xFF);
            expected.push_back(bare);
        }
    }
    // Closed before the writer runs; the null AllowanceHandle() checked below shows the writer
    // leaves the file closed as well.
    CloseAllowanceFile();

    int status = -1;
    const ReadSection section = read_back(run(WriteBuildingAllowances, &status), section_cases()[0]);
    EXPECT_EQ(0, status);
    EXPECT_EQ(title_of(section_cases()[0]), section.title);
    // Only the four rows of the test business come back, in key order; the rows of TEST_BUSINESS -
    // 1 and TEST_BUSINESS + 1 are not in the section.
    EXPECT_EQ(expected, section.records);
    // The section's status line is shown exactly once.
    EXPECT_EQ(1u, statuses("backing up building allowances"));
    EXPECT_EQ(nullptr, AllowanceHandle());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_P(ExtractTradeSectionsTest, LeasedCarsCarryTheirPeriodsAsEndDates) {
    ASSERT_EQ(BT_OK, OpenLeasedCarFile());
    struct Row {
        int16_t type;
        int32_t business, period;
        int16_t field;
        int32_t car;
        int32_t carried;    // the period as the section carries it; 0 when not in the section
    };
    // Rows of other businesses and the type-2 row are not in the section. For the rest, a period
    // with a period record becomes its end date (PERIOD1 becomes END1), while 0 and UNKNOWN_PERIOD
    // stay as they are.
    const std::vector<Row> rows = {
        {1, TEST_BUSINESS - 1, PERIOD1, 0, 1, 0},  {1, TEST_BUSINESS, 0, 0, 0, 0},
        {1, TEST_BUSINESS, PERIOD1, 0, 11, END1},  {1, TEST_BUSINESS, PERIOD2, 5, 12, END2},
        {1, TEST_BUSINESS, UNKNOWN_PERIOD, 0, 13, UNKNOWN_PERIOD}, {1, TEST_BUSINESS + 1, OTHER_PERIOD, 0, 2, 0},
        {2, TEST_BUSINESS, PERIOD1, 0, 14, 0},
    };
    std::vector<Bytes> expected;
    for (const Row &r : rows) {
        unsigned char key[CAR_KEY_SIZE] = {};
        put_i16(key + CAR_RECORD_TYPE, r.type);
        put_i32(key + CAR_BUSINESS_RECNO, r.business);
        put_i32(key + CAR_PERIOD, r.period);
        put_i16(key + CAR_FIELD, r.field);
        put_i32(key + CAR_NUMBER, r.car);
        // Every field is filled, so each car record carries its full item list.
        fill_fields(LeasedCarFieldTable(), random);
        ASSERT_EQ(BT_OK, WriteLeasedCar(BT_INSERT, key, LeasedCarFieldSet()));
        if (r.type == CAR_TYPE_CAR && r.business == TEST_BUSINESS)
            expected.push_back(expected_record(key, CAR_KEY_SIZE, LeasedCarFieldTable(), CAR_PERIOD, r.carried));
    }
    CloseLeasedCarFile();

    int status = -1;
    const ReadSection section = read_back(run(WriteLeasedCars, &status), section_cases()[1]);
    EXPECT_EQ(0, status);
    EXPECT_EQ(title_of(section_cases()[1]), section.title);
    EXPECT_EQ(expected, section.records);
    EXPECT_EQ(1u, statuses("backing up leased expensive cars"));
    EXPECT_EQ(nullptr, LeasedCarHandle());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_P(ExtractTradeSectionsTest, BusinessTaxRecordsInTheOrderOfTheirTypes) {
    ASSERT_EQ(BT_OK, OpenTradeTaxFile());
    struct Row {
        int16_t type;
        int32_t business, period, ctap, sub;
    };
    // Written in an order of their own; types 7 and 300 are not business-tax types.
    const std::vector<Row> rows = {
        {244, TEST_BUSINESS, PERIOD1, 0, 0},  {255, TEST_BUSINESS, PERIOD2, 1, 0}, {65, TEST_BUSINESS, PERIOD1, 0, 3},
        {215, TEST_BUSINESS, PERIOD1, 0, 2},  {10, TEST_BUSINESS, PERIOD2, 2, 0},  {10, TEST_BUSINESS, PERIOD1, 1, 0},
        {10, TEST_BUSINESS, 0, 0, 0},         {5, TEST_BUSINESS, UNKNOWN_PERIOD, 0, 0},
        {101, TEST_BUSINESS, PERIOD1, 0, 1},  {102, TEST_BUSINESS, PERIOD1, 0, 1}, {99, TEST_BUSINESS, PERIOD2, 0, 0},
        {7, TEST_BUSINESS, PERIOD1, 0, 0},    {300, TEST_BUSINESS, PERIOD1, 0, 0},
        {10, TEST_BUSINESS - 1, PERIOD1, 0, 0}, {10, TEST_BUSINESS + 1, OTHER_PERIOD, 0, 0},
        {244, TEST_BUSINESS + 1, OTHER_PERIOD, 0, 0},
    };
    struct Expected {
        int order;
        Bytes key, record;
    };
    std::vector<Expected> expected;
    for (const Row &r : rows) {
        unsigned char key[TRADE_TAX_KEY_SIZE] = {};
        put_i16(key + TRADE_TAX_RECORD_TYPE, r.type);
        put_i32(key + TRADE_TAX_BUSINESS_RECNO, r.business);
        put_i32(key + TRADE_TAX_PERIOD, r.period);
        put_i32(key + TRADE_TAX_CTAP_ID, r.ctap);
        put_i32(key + TRADE_TAX_SUBNUMBER, r.sub);
        // A type with no field table is written without a field set and expected as its key alone.
        const FIELD_TABLE *table = TradeTaxFieldTable(r.type);
        if (table) fill_fields(table, random);
        ASSERT_EQ(BT_OK, WriteTradeTaxRecord(BT_INSERT, key, table ? TradeTaxFieldSet(r.type) : nullptr));
        const auto *at = std::find(std::begin(EXPECTED_TAX_ORDER), std::end(EXPECTED_TAX_ORDER), r.type);
        // Types 7 and 300, and every row of another business, are left out of the expected
        // section.
        if (at == std::end(EXPECTED_TAX_ORDER) || r.business != TEST_BUSINESS) continue;
        // PERIOD1 and PERIOD2 map to their end dates; 0 and UNKNOWN_PERIOD pass through unchanged.
        const int32_t carried = r.period == PERIOD1 ? END1 : r.period == PERIOD2 ? END2 : r.period;
        // order is the type's place in EXPECTED_TAX_ORDER, which is the first sort key.
        expected.push_back({int(at - std::begin(EXPECTED_TAX_ORDER)), Bytes(key, key + TRADE_TAX_KEY_SIZE),
                            expected_record(key, TRADE_TAX_KEY_SIZE, table, TRADE_TAX_PERIOD, carried)});
    }
    CloseTradeTaxFile();
    // Type by type in the expected order; within a type in key order (period record numbers and
    // the further fields compared as unsigned numbers).
    const auto position = [](const Expected &e) {
        // The sort uses the stored period record number from the key, not the carried end date.
        // Example: the three type-10 rows of the test business, with periods 0, 7001 and 7002,
        // come in that order, after the single type-5 row at place 0.
        const unsigned char *k = e.key.data();
        // Values are compared as unsigned, so a value with its top bit set would sort after every
        // positive one.
        return std::make_tuple(e.order, uint32_t(get_i32(k + TRADE_TAX_PERIOD)), uint32_t(get_i32(k + TRADE_TAX_CTAP_ID)),
                               uint32_t(get_i32(k + TRADE_TAX_SUBNUMBER)));
    };
    std::sort(expected.begin(), expected.end(),
              [&](const Expected &a, const Expected &b) { return position(a) < position(b); });

    int status = -1;
    const ReadSection section = read_back(run(WriteBusinessTax, &status), section_cases()[2]);
    EXPECT_EQ(0, status);
    EXPECT_EQ(title_of(section_cases()[2]), section.title);
    // The counts must match before the records are compared by index.
    ASSERT_EQ(expected.size(), section.records.size());
    int longest = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].record, section.records[i]) << "record " << i;
        // Item lengths are taken from the records as read, starting just past the key.
        longest = std::max(longest, longest_item(section.records[i], TRADE_TAX_KEY_SIZE));
    }
    EXPECT_GE(longest, 512) << "no record with a long item went through";
    EXPECT_EQ(1u, statuses("Extracting Business Tax information"));
    EXPECT_EQ(nullptr, TradeTaxHandle());
    EXPECT_TRUE(ui.messages.empty());
}

// ---- empty, failing and missing ------------------------------------------------------------------------------------

TEST_P(ExtractTradeSectionsTest, BusinessWithoutRecordsGivesTheTitleAndOneEndMarker) {
    // No records are inserted in this test, so each writer finds none for the business.
    for (const SectionCase &c : section_cases()) {
        SCOPED_TRACE(c.file);
        int status = -1;
        const std::string path = run(c.writer, &status);
        EXPECT_EQ(0, status);
        const ReadSection section = read_back(path, c);
        EXPECT_EQ(title_of(c), section.title);
        EXPECT_TRUE(section.records.empty());
        // Header, one title and a single end-marker byte: an empty section still has its title and
        // its end marker.
        EXPECT_EQ(size_t(EXTRACT_HEADER_SIZE + EXTRACT_TITLE_SIZE + 1), file_bytes(path).size());
        EXPECT_EQ(1u, statuses(c.status_line));
        EXPECT_EQ(nullptr, c.handle());
    }
    EXPECT_TRUE(ui.messages.empty());
}

TEST_P(ExtractTradeSectionsTest, FileThatCannotBeOpenedGivesNoSection) {
    if (sql()) GTEST_SKIP() << "the file back end only: a folder in the place of the file";
    for (const SectionCase &c : section_cases()) {
        SCOPED_TRACE(c.file);
        std::string upper = c.file;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        // A directory named like the file, in upper case, makes opening the file fail on the file
        // back end.
        std::filesystem::create_directory(data.file(upper));
        // Cleared for each case, because messages_titled counts every message kept so far.
        ui.messages.clear();
        int status = -1;
        const std::string path = run(c.writer, &status);
        // A file that cannot be opened does not fail the extract: status 0, nothing after the
        // header, a Record Manager Error message and no status line.
        EXPECT_EQ(0, status);
        EXPECT_EQ(size_t(EXTRACT_HEADER_SIZE), file_bytes(path).size());
        EXPECT_GE(messages_titled("Record Manager Error"), 1u);
        EXPECT_EQ(0u, statuses(c.status_line));
    }
}

TEST_P(ExtractTradeSectionsTest, FailedTitleIsReturnedAtOnce) {
    for (const SectionCase &c : section_cases()) {
        SCOPED_TRACE(c.file);
        ui.entries.clear();
        int status = -1;
        // With zero room, the write of the title is the first to fail.
        const std::string path = run(c.writer, &status, 0);
        EXPECT_EQ(1, status);
        EXPECT_EQ(size_t(EXTRACT_HEADER_SIZE), file_bytes(path).size());
        // The status line is not shown when the title cannot be written.
        EXPECT_EQ(0u, statuses(c.status_line));
        EXPECT_EQ(nullptr, c.handle());
    }
}

struct ShortWriteCase {
    size_t section;
    size_t failed_writes;   // each reported; the section's status is the first failure's, 1
};

// Enough records of random bytes that the extract buffer must be written out in the middle of
// the section, where the disk is full.
void write_many_records(size_t section, std::mt19937 &random) {
    // 400 allowances of types 1 to 5 (n % 5 + 1), all types that carry items; field1 = n keeps
    // every key distinct.
    if (section == 0) {
        ASSERT_EQ(BT_OK, OpenAllowanceFile());
        for (int32_t n = 0; n < 400; ++n) {
            unsigned char key[ALLOWANCE_KEY_SIZE] = {};
            put_i32(key + ALLOWANCE_BUSINESS_RECNO, TEST_BUSINESS);
            put_i32(key + ALLOWANCE_TYPE, 1 + n % 5);
            put_i32(key + ALLOWANCE_FIELD1, n);
            fill_fields(AllowanceFieldTable(), random, 2);
            ASSERT_EQ(BT_OK, WriteAllowance(BT_INSERT, key, AllowanceFieldSet()));
        }
        CloseAllowanceFile();
    } else if (section == 1) {
        ASSERT_EQ(BT_OK, OpenLeasedCarFile());
        // 200 cars of the test business, numbered 1 to 200.
        for (int32_t n = 0; n < 200; ++n) {
            unsigned char key[CAR_KEY_SIZE] = {};
            put_i16(key + CAR_RECORD_TYPE, CAR_TYPE_CAR);
            put_i32(key + CAR_BUSINESS_RECNO, TEST_BUSINESS);
            put_i32(key + CAR_NUMBER, n + 1);
            fill_fields(LeasedCarFieldTable(), random);
            ASSERT_EQ(BT_OK, WriteLeasedCar(BT_INSERT, key, LeasedCarFieldSet()));
        }
        CloseLeasedCarFile();
    } else {
        // Two passes each longer than the buffer: both fail, the passes between run.
        ASSERT_EQ(BT_OK, OpenTradeTaxFile());
        for (const int16_t type : {99, 100, 101}) {
            // 35 records each of types 99 and 101, but only 3 of type 100; the CTAP identifier n
            // keeps the keys distinct.
            for (int32_t n = 0; n < (type == 100 ? 3 : 35); ++n) {
                unsigned char key[TRADE_TAX_KEY_SIZE] = {};
                put_i16(key + TRADE_TAX_RECORD_TYPE, type);
                put_i32(key + TRADE_TAX_BUSINESS_RECNO, TEST_BUSINESS);
                put_i32(key + TRADE_TAX_CTAP_ID, n);
                fill_fields(TradeTaxFieldTable(type), random);
                ASSERT_EQ(BT_OK, WriteTradeTaxRecord(BT_INSERT, key, TradeTaxFieldSet(type)));
            }
        }
        CloseTradeTaxFile();
    }
}

TEST_P(ExtractTradeSectionsTest, ShortWriteFailsTheSection) {
    // Each case gives an index into section_cases and the number of Extract Failed messages
    // expected.
    const std::vector<ShortWriteCase> cases = {{0, 1}, {1, 1}, {2, 2}};
    for (const ShortWriteCase &s : cases) {
        const SectionCase &c = section_cases()[s.section];
        SCOPED_TRACE(c.file);
        // The helper's ASSERTs return only from the helper; ASSERT_NO_FATAL_FAILURE stops this
        // test as well.
        ASSERT_NO_FATAL_FAILURE(write_many_records(s.section, random));
        // Cleared after the records are written, so only the writer's messages are counted.
        ui.messages.clear();
        int status = -1;
        // Room for exactly one title: the title reaches the disk, and the first write of records
        // comes up short.
        const std::string path = run(c.writer, &status, EXTRACT_TITLE_SIZE);
        EXPECT_EQ(1, status);
        EXPECT_EQ(s.failed_writes, messages_titled("Extract Failed"));
        // The file holds the header and the title and nothing more, since every write after the
        // room ran out stored nothing.
        EXPECT_EQ(size_t(EXTRACT_HEADER_SIZE + EXTRACT_TITLE_SIZE), file_bytes(path).size());
        EXPECT_EQ(nullptr, c.handle());
    }
}

// Every test runs on both back ends; FileThatCannotBeOpenedGivesNoSection skips itself on the SQL
// one.
INSTANTIATE_TEST_SUITE_P(Backends, ExtractTradeSectionsTest, both_backends(), backend_name);

}  // namespace
