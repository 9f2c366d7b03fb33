// The restore of the per-trade record files, the interop sections and the client dates: sections
// written by the extract writers for one business are restored onto another whose business and
// account period record numbers differ, on both back ends. Periods are translated through the
// posting restore's record numbers or by end date, leased cars of another business are given new
// numbers, business-tax records that copy amounts become self-contained, the client dates keep
// the practice record's other fields; sections that are damaged or whose file cannot be opened
// are still read to their end.
#include "interop_fake.h"

#include "account_periods.h"
#include "catalogue.h"
#include "crt.h"
#include "datafiles_fixture.h"
#include "extract_sections.h"
#include "extractfile.h"
#include "fieldtables.h"
#include "interop_read.h"
#include "layout_practice.h"
#include "layout_trade.h"
#include "per_trade_files.h"
#include "practice.h"
#include "practicedb.h"
#include "replace_steps.h"
#include "ui_services.h"
#include "win32.h"

#include "replace_section_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Writer = std::function<int(int handle)>;

// SOURCE is the business the extract writers read, TARGET the business restored onto, and OTHER a
// third business whose records must read back unchanged after every restore.
constexpr int32_t SOURCE = TEST_BUSINESS;
constexpr int32_t TARGET = 77;
constexpr int32_t OTHER = 43;
// Used as account-period end dates. In the leased-car test, periods of two businesses that share
// one of these values are expected to be matched to each other.
constexpr int32_t END1 = 44926, END2 = 45291, END3 = 45657;
// KIND is the second number passed to the interop extract and replace calls, and the tests check
// that it reaches the library unchanged.
constexpr int KIND = 2;
// Each test reads this title after the step under test, which shows that the step stopped at the
// end of its own section and read no further.
constexpr const char *NEXT_TITLE = "next-section";

// Returns the four bytes that put_i32 writes for v. Used to hand-build section units and
// client-data items.
Bytes le32(int32_t v) {
    Bytes b(4);
    put_i32(b.data(), v);
    return b;
}

// Fills every `step`th field of a table from the generator (text fields with letters, plain fields
// never all zero) and clears the others.
void fill_fields(const FIELD_TABLE *table, std::mt19937 &random, int step = 1) {
    // index counts table rows, so with step 2 rows 0, 2, 4 and so on are filled and rows 1, 3 and
    // so on are left zero.
    int index = 0;
    for (const FIELD_TABLE *row = table; row->tag != FTAB_END; ++row, ++index) {
        auto *p = static_cast<unsigned char *>(row->place);
        // Each field is cleared before the step test, so a skipped field holds zeros and not
        // values left from an earlier fill.
        std::memset(p, 0, row->length);
        if (index % step != 0) continue;
        if (row->type == FTAB_TEXT) {
            // The loop stops one byte short, so a text field always keeps a zero last byte. A text
            // field of length 1 stays empty.
            for (uint32_t i = 0; i + 1 < row->length; ++i) p[i] = uint8_t('A' + random() % 26);
        } else {
            for (uint32_t i = 0; i < row->length; ++i) p[i] = uint8_t(random());
            // Setting the low bit of the first byte keeps the field from being all zero, so a
            // restore that drops the field cannot still match.
            p[0] |= 1;
        }
    }
}

// ---- records as the target files hold them ---------------------------------------------------------

struct Stored {
    // The key bytes exactly as the read returned them.
    Bytes key;
    Bytes fields;    // the record's field set; empty for a record without items
    // Comparing both parts lets EXPECT_EQ compare whole vectors of records. Failures are printed
    // through PrintTo below.
    bool operator==(const Stored &other) const { return key == other.key && fields == other.fields; }
};

// gtest finds this overload by argument-dependent lookup when it prints a failing Stored. Each
// byte is written in hex, and std::dec is restored after each one so later output is decimal
// again.
void PrintTo(const Stored &stored, std::ostream *os) {
    *os << "key";
    for (unsigned char c : stored.key) *os << ' ' << std::hex << int(c) << std::dec;
    *os << ", fields";
    for (unsigned char c : stored.fields) *os << ' ' << std::hex << int(c) << std::dec;
}

// In the order of their keys' bytes, so that lists compare whatever order a file walks in.
std::vector<Stored> by_key(std::vector<Stored> records) {
    // Sorts on key bytes only, compared lexicographically; fields play no part in the order.
    std::sort(records.begin(), records.end(), [](const Stored &a, const Stored &b) { return a.key < b.key; });
    return records;
}

// Walks the allowance file from a key that holds only the business number. The walk stops at the
// first read failure or at the first key of another business, so it depends on a business's
// records lying together in key order.
std::vector<Stored> allowances_of(int32_t business) {
    std::vector<Stored> found;
    EXPECT_EQ(BT_OK, OpenAllowanceFile());
    unsigned char key[ALLOWANCE_KEY_SIZE] = {};
    put_i32(key + ALLOWANCE_BUSINESS_RECNO, business);
    // The first read is greater-or-equal, from the partly filled key. Each later read asks for the
    // key after the one held in key, which the loop condition shows the read updates.
    for (int op = BT_GET_GREATER_OR_EQUAL; ReadAllowance(op, key, nullptr) == BT_OK &&
                                            get_i32(key + ALLOWANCE_BUSINESS_RECNO) == business;
         op = BT_GET_GREATER) {
        // The items are unpacked only for a read whose key names the allowance type.
        Stored stored{Bytes(key, key + ALLOWANCE_KEY_SIZE), Bytes{}};
        // Only types 1 to 5 get a second, exact read for their items. Any other type is stored
        // with empty fields.
        const int32_t type = get_i32(key + ALLOWANCE_TYPE);
        if (type >= 1 && type <= 5) {
            stored.fields.assign(ALLOWANCE_FIELD_SET_SIZE, 0);
            // The exact read works on a copy, so stored.key stays as the walk found it.
            Bytes exact = stored.key;
            EXPECT_EQ(BT_OK, ReadAllowance(BT_GET_EQUAL, exact.data(), stored.fields.data()));
        }
        found.push_back(stored);
    }
    CloseAllowanceFile();
    return found;
}

// Records of one record type of the leased-car file of a business.
std::vector<Stored> cars_of(int32_t business, int16_t type = CAR_TYPE_CAR) {
    // Walks the leased-car file for one record type and one business. The key starts with the type
    // and then the business, and the walk ends at the first record where either one differs.
    std::vector<Stored> found;
    EXPECT_EQ(BT_OK, OpenLeasedCarFile());
    unsigned char key[CAR_KEY_SIZE] = {};
    put_i16(key + CAR_RECORD_TYPE, type);
    put_i32(key + CAR_BUSINESS_RECNO, business);
    Bytes fields(CAR_FIELD_SET_SIZE);
    for (int op = BT_GET_GREATER_OR_EQUAL; ReadLeasedCar(op, key, fields.data()) == BT_OK &&
                                            get_i16(key + CAR_RECORD_TYPE) == type &&
                                            get_i32(key + CAR_BUSINESS_RECNO) == business;
         op = BT_GET_GREATER) {
        // Only CAR_TYPE_CAR records keep their fields, matching what add_car returns. Records of
        // other types are compared by key alone.
        found.push_back({Bytes(key, key + CAR_KEY_SIZE), type == CAR_TYPE_CAR ? fields : Bytes{}});
        // The buffer is cleared after each record, so a read that fills less of it cannot carry
        // the previous record's items into the next one.
        std::fill(fields.begin(), fields.end(), 0);
    }
    CloseLeasedCarFile();
    return found;
}

// Builds a business-tax key from its five parts. For example, trade_tax_key(102, TARGET, 9101, 0,
// 1) is the type-102 record of sub-number 1 in period 9101 of the target.
Bytes trade_tax_key(int16_t type, int32_t business, int32_t period, int32_t ctap, int32_t sub) {
    Bytes key(TRADE_TAX_KEY_SIZE);
    put_i16(key.data() + TRADE_TAX_RECORD_TYPE, type);
    put_i32(key.data() + TRADE_TAX_BUSINESS_RECNO, business);
    put_i32(key.data() + TRADE_TAX_PERIOD, period);
    put_i32(key.data() + TRADE_TAX_CTAP_ID, ctap);
    put_i32(key.data() + TRADE_TAX_SUBNUMBER, sub);
    return key;
}

// The field set of the business-tax record with this key; empty when there is none.
Bytes trade_tax_record(Bytes key) {
    // The record type is taken from the key's first two bytes, and it decides the size of the
    // field set.
    const int type = get_i16(key.data());
    Bytes fields(size_t(TradeTaxFieldSetSize(type)));
    EXPECT_EQ(BT_OK, OpenTradeTaxFile());
    // The read may change key, so a record counts only when the status is BT_OK and the key still
    // equals the one asked for. Otherwise the result is empty.
    const Bytes wanted = key;
    const int status = ReadTradeTaxRecord(BT_GET_EQUAL, key.data(), fields.data());
    CloseTradeTaxFile();
    return status == BT_OK && key == wanted ? fields : Bytes{};
}

// ---- the fixture ---------------------------------------------------------------------------------------

class ReplaceTradesTest : public DataFilesTest {
protected:
    // Each test starts with the data files of DataFilesTest, a fixed client id, a reset replace
    // state and a new account-periods file.
    void SetUp() override {
        DataFilesTest::SetUp();
        std::strcpy(g_client.client_id, "TRADES1");
        // Tests that restore more than once call this again between restores before they check
        // g_replace.lost and g_replace.log.
        ResetReplaceState();
        ASSERT_EQ(BT_OK, CreateAccountPeriods());
        ui.messages.clear();   // the create tells first that the file was not there
    }
    // A test that closes its extract file itself sets in.handle to -1, so the file is not closed
    // twice here. The interop tests change g_interop_library, so it is set back before the next
    // test.
    void TearDown() override {
        if (in.handle >= 0) CloseExtractFile(0, in.handle);
        g_interop_library = INTEROP_LIBRARY;
        CloseLeasedCarFile();
        // These three files are closed here as well, so a test that stops at a failed ASSERT does
        // not leave one open for the next test.
        CloseTradeTaxFile();
        CloseAllowanceFile();
        ResetReplaceState();
        DataFilesTest::TearDown();
    }

    // Inserts one account period and closes the file again. An ASSERT failure here leaves only
    // this function, not the calling test.
    static void add_period(int32_t id, int32_t business, int32_t end_date) {
        ASSERT_EQ(BT_OK, OpenAccountPeriods());
        AccountPeriod period;
        period.id = id;
        period.business_recno = business;
        period.end_date = end_date;
        EXPECT_EQ(BT_OK, WriteAccountPeriod(BT_INSERT, period));
        CloseAccountPeriods(0);
    }

    // A new extract file with what `body` writes, then a section titled NEXT_TITLE; its path.
    std::string write_file(const std::function<void(int)> &body) {
        // ++files gives each file its own number within the test's folder: REPLACE1, REPLACE2 and
        // so on.
        return WriteSectionFile(out.path(), "REPLACE", ++files, body, NEXT_TITLE);
    }
    // The sections the extract writers give for a business.
    std::string extract(int32_t business, const std::vector<Writer> &writers) {
        // The extract writers work on the current business, so business_recno is swapped in for
        // the writing and then put back. Each writer must return 0.
        const int32_t current = g_client.business_recno;
        g_client.business_recno = business;
        const std::string path = write_file([&](int handle) {
            for (const Writer &writer : writers) EXPECT_EQ(0, writer(handle));
        });
        g_client.business_recno = current;
        return path;
    }
    // A section written unit by unit: its title, each unit as one record, the end marker.
    std::string handmade(const char *title, const std::vector<Bytes> &units) {
        // Builds sections that no writer would produce, such as damaged ones. Each EncodeRecord
        // call must report the full size of its unit.
        return write_file([&](int handle) {
            EXPECT_EQ(0, WriteSectionTitle(handle, title));
            for (const Bytes &unit : units) EXPECT_EQ(int(unit.size()), EncodeRecord(1, handle, unit.data(), int(unit.size())));
            EXPECT_EQ(0, EndSection(handle));
        });
    }

    // Opens an extract file as the replace reads it, past its header; the replace is onto `business`.
    void open_replace(const std::string &path, int32_t business) {
        g_client.business_recno = business;
        OpenForReplace(in, path);
    }
    // The next title, which must end with `name`.
    void expect_title(const std::string &name) {
        ExpectSectionTitle(in, name);
    }

    // Counts the log lines that contain text. The tests expect each summary line to appear exactly
    // once.
    size_t log_lines_with(const std::string &text) const {
        return size_t(std::count_if(g_replace.log.begin(), g_replace.log.end(),
                                    [&](const std::string &line) { return line.find(text) != std::string::npos; }));
    }

    // out holds the extract files, files numbers them, and in is the extract file now being read.
    // TearDown closes in.handle when it is not negative.
    TempFolder out;
    int files = 0;
    ReplaceInput in;
    // A fixed seed makes the filled field values the same on every run.
    std::mt19937 random{20250314};
};

// ---- building allowances ----------------------------------------------------------------------------------

struct AllowanceRow {
    const char *name;
    int32_t type, field1, period;
    // written tells whether the record must reach the target. target_period is the period its key
    // carries there.
    bool written;
    int32_t target_period;
};

TEST_P(ReplaceTradesTest, AllowancePeriodsAreTranslatedKeptOrCountedLost) {
    // The source and target each get one period ending on END1 and one on END2. OTHER gets a
    // period ending on END3.
    add_period(7001, SOURCE, END1);
    add_period(7002, SOURCE, END2);
    add_period(9101, TARGET, END1);
    add_period(9102, TARGET, END2);
    add_period(8001, OTHER, END3);
    // Only 7001 is in the record map, so it becomes 9101. Periods 0 and 9102 (the target's own)
    // are kept. 7002 is dropped even though 9102 shares its end date. 8001 and 9999 are dropped
    // too. Those three make lost 3. The type-6 row is also not written, but it is not counted.
    const AllowanceRow rows[] = {
        {"translated by the posting restore", 1, 0, 7001, true, 9101},
        {"no period", 1, 1, 0, true, 0},
        {"a period of the target business kept", 2, 0, 9102, true, 9102},
        {"the source's period, untranslated", 3, 0, 7002, false, 0},
        {"another business's period", 4, 0, 8001, false, 0},
        {"no such period", 5, 0, 9999, false, 0},
        {"a type without items", 6, 0, 7001, false, 0},
    };
    std::vector<Stored> expected;
    ASSERT_EQ(BT_OK, OpenAllowanceFile());
    for (const AllowanceRow &r : rows) {
        unsigned char key[ALLOWANCE_KEY_SIZE] = {};
        put_i32(key + ALLOWANCE_BUSINESS_RECNO, SOURCE);
        put_i32(key + ALLOWANCE_TYPE, r.type);
        put_i32(key + ALLOWANCE_FIELD1, r.field1);
        put_i32(key + ALLOWANCE_PERIOD, r.period);
        // Every row gets the same FIELD3. Keys stay unique through type, FIELD1 and period: rows 1
        // and 2 share type 1 and differ in FIELD1.
        put_i32(key + ALLOWANCE_FIELD3, 5);
        fill_fields(AllowanceFieldTable(), random, 2);   // all of them would not fit a record
        ASSERT_EQ(BT_OK, WriteAllowance(BT_INSERT, key, AllowanceFieldSet()));
        if (!r.written) continue;
        // The expected record is the written one with the target's business number and the period
        // it should have after the restore.
        put_i32(key + ALLOWANCE_BUSINESS_RECNO, TARGET);
        put_i32(key + ALLOWANCE_PERIOD, r.target_period);
        expected.push_back({Bytes(key, key + ALLOWANCE_KEY_SIZE), Bytes(AllowanceFieldSet(), AllowanceFieldSet() + ALLOWANCE_FIELD_SET_SIZE)});
    }
    // The target's own allowance goes; another business's stays.
    unsigned char old_key[ALLOWANCE_KEY_SIZE] = {};
    // This key uses FIELD2, which no row sets, so it matches no restored key. Its absence
    // afterwards shows that it was deleted and not overwritten.
    put_i32(old_key + ALLOWANCE_BUSINESS_RECNO, TARGET);
    put_i32(old_key + ALLOWANCE_TYPE, 5);
    put_i32(old_key + ALLOWANCE_FIELD2, 3);
    ASSERT_EQ(BT_OK, WriteAllowance(BT_INSERT, old_key, AllowanceFieldSet()));
    put_i32(old_key + ALLOWANCE_BUSINESS_RECNO, OTHER);
    ASSERT_EQ(BT_OK, WriteAllowance(BT_INSERT, old_key, AllowanceFieldSet()));
    CloseAllowanceFile();
    // A snapshot of OTHER's records, taken before the restore, to compare against afterwards.
    const std::vector<Stored> other_before = allowances_of(OTHER);
    const std::string path = extract(SOURCE, {WriteBuildingAllowances});

    // 7005 has no allowance, so its pair goes unused. Only 7001 is translated through the map.
    g_replace.record_map = {{7001, 9101}, {7005, 9105}};
    open_replace(path, TARGET);
    expect_title("QDAT1327.QXL");
    EXPECT_EQ(0, RestoreBuildingAllowances(in));
    expect_title(NEXT_TITLE);

    // Both lists are sorted by key, so the order the file is walked in does not matter.
    EXPECT_EQ(by_key(expected), by_key(allowances_of(TARGET)));
    EXPECT_EQ(other_before, allowances_of(OTHER));
    EXPECT_EQ(3, g_replace.lost);
    EXPECT_EQ(1u, log_lines_with("Building allowances: 3 records whose account period is not known here"));
    // The restore must leave the allowance file closed.
    EXPECT_EQ(nullptr, AllowanceHandle());
}

// ---- leased cars -----------------------------------------------------------------------------------------------

// Writes a car record of a business with filled items; its stored form.
Stored add_car(int32_t business, int32_t period, int16_t field, int32_t car, std::mt19937 &random,
               int16_t type = CAR_TYPE_CAR) {
    // Builds the key from its five parts, fills every item, inserts the record, and returns its
    // stored form. Fields are kept only for CAR_TYPE_CAR, just as cars_of reads them.
    unsigned char key[CAR_KEY_SIZE] = {};
    put_i16(key + CAR_RECORD_TYPE, type);
    put_i32(key + CAR_BUSINESS_RECNO, business);
    put_i32(key + CAR_PERIOD, period);
    put_i16(key + CAR_FIELD, field);
    put_i32(key + CAR_NUMBER, car);
    fill_fields(LeasedCarFieldTable(), random);
    EXPECT_EQ(BT_OK, OpenLeasedCarFile());
    EXPECT_EQ(BT_OK, WriteLeasedCar(BT_INSERT, key, LeasedCarFieldSet()));
    Stored stored{Bytes(key, key + CAR_KEY_SIZE), Bytes{}};
    if (type == CAR_TYPE_CAR) stored.fields.assign(LeasedCarFieldSet(), LeasedCarFieldSet() + CAR_FIELD_SET_SIZE);
    CloseLeasedCarFile();
    return stored;
}

// A business record number with bit 15 set makes the record's first 32 bits negative: the cars
// must come back all the same.
TEST_P(ReplaceTradesTest, CarsRoundTripWhateverTheBusinessRecordNumber) {
    int32_t next_period = 5000;
    // 32768 and 98304 have bit 15 set. 32767 does not, so it serves as the plain case.
    for (const int32_t business : {32767, 32768, 98304}) {
        SCOPED_TRACE(business);
        // Each business gets two new period numbers: 5001 and 5002 for the first business, 5003
        // and 5004 for the next, and so on.
        const int32_t first = ++next_period, second = ++next_period;
        add_period(first, business, END1);
        add_period(second, business, END2);
        // Three cars: one with no period and no number, car 11 in the first period, and car 12 in
        // the second period with field 5.
        const std::vector<Stored> before = {add_car(business, 0, 0, 0, random), add_car(business, first, 0, 11, random),
                                            add_car(business, second, 5, 12, random)};
        // A record of type 2, which must read back unchanged after the restore.
        const std::vector<Stored> others = {add_car(business, first, 0, 21, random, 2)};
        const std::string path = extract(business, {WriteLeasedCars});
        // Changed since the extract: one car more, one with other items.
        add_car(business, first, 9, 99, random);
        unsigned char key[CAR_KEY_SIZE];
        std::memcpy(key, before[1].key.data(), CAR_KEY_SIZE);
        ASSERT_EQ(BT_OK, OpenLeasedCarFile());
        // An exact read of the key comes before the update that overwrites car 11's items.
        ASSERT_EQ(BT_OK, ReadLeasedCar(BT_GET_EQUAL, key, nullptr));
        fill_fields(LeasedCarFieldTable(), random);
        ASSERT_EQ(BT_OK, WriteLeasedCar(BT_UPDATE, key, LeasedCarFieldSet()));
        CloseLeasedCarFile();

        ResetReplaceState();
        open_replace(path, business);
        expect_title("qdat1325.qxl");
        EXPECT_EQ(0, RestoreLeasedCars(in));
        expect_title(NEXT_TITLE);
        // The handle is closed and marked -1, so the next business and TearDown do not close it
        // again.
        CloseExtractFile(0, in.handle);
        in.handle = -1;

        EXPECT_EQ(by_key(before), by_key(cars_of(business)));
        EXPECT_EQ(others, cars_of(business, 2));
        // Same business and every period known, so nothing is lost or logged.
        EXPECT_EQ(0, g_replace.lost);
        EXPECT_TRUE(g_replace.log.empty());
    }
}

struct CarRow {
    // target_period is the period the restored car should carry, or 0 when no match is expected.
    const char *name;
    int32_t period;
    int16_t field;
    int32_t car;
    int32_t target_period;
    char number;      // cars of one letter share their new number; '0': the number stays 0
};

TEST_P(ReplaceTradesTest, CarsOfAnotherBusinessGetNewNumbersOnePerOldNumber) {
    // Both businesses have bit 15 set.
    constexpr int32_t FROM = 32768, ONTO = 98304;
    // FROM has three periods but ONTO has only the END1 and END2 ones. The end-date match pairs
    // 6001 with 6101 and 6002 with 6102, and leaves 6003 without a partner.
    add_period(6001, FROM, END1);
    add_period(6002, FROM, END2);
    add_period(6003, FROM, END3);
    add_period(6101, ONTO, END1);
    add_period(6102, ONTO, END2);
    // Both car-11 records share letter a. Cars 12 and 13 each get their own letter. The car with
    // no number keeps 0. The car in the unmatched period keeps its items, gets period 0, and is
    // logged but not counted lost.
    const CarRow rows[] = {
        {"first car 11", 6001, 0, 11, 6101, 'a'},
        {"second car 11", 6002, 0, 11, 6102, 'a'},
        {"car 12", 6001, 1, 12, 6101, 'b'},
        {"a period the target lacks", 6003, 0, 13, 0, 'c'},
        {"no car number", 0, 2, 0, 0, '0'},
    };
    std::vector<Stored> source;
    for (const CarRow &r : rows) source.push_back(add_car(FROM, r.period, r.field, r.car, random));
    const std::string path = extract(FROM, {WriteLeasedCars});
    // ONTO's own car 500 must be gone after the restore, while ONTO's type-2 record and OTHER's
    // car stay.
    add_car(ONTO, 6101, 7, 500, random);                          // the target's own car goes
    const Stored kept_type2 = add_car(ONTO, 6101, 7, 501, random, 2);
    const Stored other = add_car(OTHER, 0, 0, 11, random);

    open_replace(path, ONTO);
    expect_title("qdat1325.qxl");
    EXPECT_EQ(0, RestoreLeasedCars(in));
    expect_title(NEXT_TITLE);

    const std::vector<Stored> restored = cars_of(ONTO);
    // Exactly one restored car per row, which also shows that car 500 is gone.
    ASSERT_EQ(std::size(rows), restored.size());
    std::map<char, int32_t> numbers;
    for (const CarRow &r : rows) {
        SCOPED_TRACE(r.name);
        // Numbers change, so each row is found by its expected period and field. The pairs
        // (6101,0), (6102,0), (6101,1), (0,0) and (0,2) are all different.
        const auto found = std::find_if(restored.begin(), restored.end(), [&](const Stored &s) {
            return get_i32(s.key.data() + CAR_PERIOD) == r.target_period && get_i16(s.key.data() + CAR_FIELD) == r.field;
        });
        ASSERT_NE(restored.end(), found);
        const int32_t number = get_i32(found->key.data() + CAR_NUMBER);
        if (r.number == '0') {
            EXPECT_EQ(0, number);
        } else {
            EXPECT_GT(number, 0);
            EXPECT_NE(r.car, number);
            // emplace keeps the first number seen for a letter, so each later row with the same
            // letter must carry that same number.
            const auto shared = numbers.emplace(r.number, number).first;
            EXPECT_EQ(shared->second, number);
        }
        // The row's index, taken from pointer arithmetic, pairs it with the source record written
        // from it.
        const auto row = size_t(&r - rows);
        EXPECT_EQ(source[row].fields, found->fields);
    }
    // The three letters must map to three different new numbers.
    EXPECT_EQ(3u, numbers.size());
    EXPECT_NE(numbers['a'], numbers['b']);
    EXPECT_NE(numbers['a'], numbers['c']);
    EXPECT_NE(numbers['b'], numbers['c']);
    EXPECT_EQ((std::vector<Stored>{kept_type2}), cars_of(ONTO, 2));
    EXPECT_EQ((std::vector<Stored>{other}), cars_of(OTHER));
    EXPECT_EQ(0, g_replace.lost);
    EXPECT_EQ(1u, log_lines_with("Leased cars: 1 records whose account period was not found"));
}

// ---- per-trade business-tax records -----------------------------------------------------------------------

constexpr int AMOUNTS_101_FIRST = 8 * 8, AMOUNTS_101_SECOND = 6 * 8, AMOUNTS_102 = 14 * 8;

// sub is the type-102 record's sub-number, kind is the text put in its kind field, and source is
// the identifier in its source field. restored_kind and restored_source are what they should read
// after the restore.
struct CopyRow {
    const char *name;
    int32_t sub;
    const char *kind;
    int32_t source;
    const char *restored_kind;
    bool copied;            // the amounts of type-101 identifier 501
    int32_t restored_source;
};

TEST_P(ReplaceTradesTest, CopiedAmountsAreResolvedIntoSelfContainedRecords) {
    // These are the only two periods and both end on END1. The restored records are looked up
    // under 9101.
    add_period(7001, SOURCE, END1);
    add_period(9101, TARGET, END1);
    ASSERT_EQ(BT_OK, OpenTradeTaxFile());
    // Fills every field at random, lets set override the fields the case needs, inserts the
    // record, and returns its field set as written.
    auto write = [&](const Bytes &key, const std::function<void(unsigned char *)> &set) {
        const int type = get_i16(key.data());
        fill_fields(TradeTaxFieldTable(type), random);
        set(TradeTaxFieldSet(type));
        EXPECT_EQ(BT_OK, WriteTradeTaxRecord(BT_INSERT, key.data(), TradeTaxFieldSet(type)));
        return Bytes(TradeTaxFieldSet(type), TradeTaxFieldSet(type) + TradeTaxFieldSetSize(type));
    };
    // Type-101 records of sub-numbers: 501 is taken by a type-102 record, 502 by none.
    std::map<int32_t, Bytes> amounts_of;
    // Identifier 501 goes on sub-number 1 and 502 on sub-number 2 (identifier minus 500).
    for (const int32_t identifier : {501, 502}) {
        const Bytes fields = write(trade_tax_key(101, SOURCE, 7001, 0, identifier - 500), [&](unsigned char *f) {
            put_i32(f + TRADE_TAX_101_IDENTIFIER, identifier);
        });
        // The 64 bytes at AMOUNTS1 followed by the 48 at AMOUNTS2 give 112 bytes, the size of a
        // type-102 record's amounts (14 * 8).
        Bytes amounts(fields.begin() + TRADE_TAX_101_AMOUNTS1, fields.begin() + TRADE_TAX_101_AMOUNTS1 + AMOUNTS_101_FIRST);
        amounts.insert(amounts.end(), fields.begin() + TRADE_TAX_101_AMOUNTS2,
                       fields.begin() + TRADE_TAX_101_AMOUNTS2 + AMOUNTS_101_SECOND);
        amounts_of[identifier] = amounts;
    }
    // A type-101 record with no sub-number, which must reach the target unchanged.
    const Bytes plain101 = write(trade_tax_key(101, SOURCE, 7001, 1, 0), [](unsigned char *) {});
    // A C record whose source is stored becomes A, takes 501's amounts and gets source 0. A C
    // record whose source is missing becomes A, keeps its own amounts and gets source 0. Kinds L
    // and A stay as they are. A record with no sub-number is left unchanged, source 501 included.
    const CopyRow rows[] = {
        {"copied from a stored record", 1, "C", 501, "A", true, 0},
        {"copied from a missing record", 2, "C", 999, "A", false, 0},
        {"kind L keeps its kind", 3, "L", 501, "L", false, 0},
        {"kind A", 4, "A", 0, "A", false, 0},
        {"no sub-number: as it is", 0, "C", 501, "C", false, 501},
    };
    std::vector<Bytes> own;
    for (const CopyRow &r : rows)
        own.push_back(write(trade_tax_key(102, SOURCE, 7001, 0, r.sub), [&](unsigned char *f) {
            // All 256 bytes of the kind are cleared before the text is copied in without its
            // terminator, so the field reads as a C string.
            std::memset(f + TRADE_TAX_102_KIND, 0, 256);
            std::memcpy(f + TRADE_TAX_102_KIND, r.kind, std::strlen(r.kind));
            put_i32(f + TRADE_TAX_102_SOURCE, r.source);
        }));
    const Bytes type10 = write(trade_tax_key(10, SOURCE, 7001, 3, 0), [](unsigned char *) {});
    // A period the extract could not convert travels as its record number: no period here.
    const Bytes type5 = write(trade_tax_key(5, SOURCE, 4242, 0, 0), [](unsigned char *) {});
    // The target's own record goes; another business's stays.
    write(trade_tax_key(10, TARGET, 9101, 8, 0), [](unsigned char *) {});
    const Bytes other = write(trade_tax_key(10, OTHER, 0, 8, 0), [](unsigned char *) {});
    CloseTradeTaxFile();
    const std::string path = extract(SOURCE, {WriteBusinessTax});

    open_replace(path, TARGET);
    expect_title("qdat1350.qxl");
    EXPECT_EQ(0, RestoreBusinessTaxRecords(in));
    expect_title(NEXT_TITLE);

    for (const CopyRow &r : rows) {
        SCOPED_TRACE(r.name);
        const Bytes fields = trade_tax_record(trade_tax_key(102, TARGET, 9101, 0, r.sub));
        ASSERT_EQ(size_t(TradeTaxFieldSetSize(102)), fields.size());
        // The kind field is read as a terminated string, which the 256 zeroed bytes written above
        // provide.
        EXPECT_STREQ(r.restored_kind, reinterpret_cast<const char *>(fields.data() + TRADE_TAX_102_KIND));
        EXPECT_EQ(r.restored_source, get_i32(fields.data() + TRADE_TAX_102_SOURCE));
        const Bytes &source_fields = own[size_t(&r - rows)];
        const Bytes amounts(fields.begin() + TRADE_TAX_102_AMOUNTS, fields.begin() + TRADE_TAX_102_AMOUNTS + AMOUNTS_102);
        const Bytes own_amounts(source_fields.begin() + TRADE_TAX_102_AMOUNTS,
                                source_fields.begin() + TRADE_TAX_102_AMOUNTS + AMOUNTS_102);
        // Only the first row carries 501's amounts. Every other row keeps its own.
        EXPECT_EQ(r.copied ? amounts_of[501] : own_amounts, amounts);
        // Every other field as it was.
        Bytes rest = fields, source_rest = source_fields;
        // Blanks the kind field and the span from the source field through the end of the amounts
        // in both copies, so only the remaining fields are compared.
        for (Bytes *b : {&rest, &source_rest}) {
            std::fill(b->begin() + TRADE_TAX_102_KIND, b->begin() + TRADE_TAX_102_KIND + 256, 0);
            std::fill(b->begin() + TRADE_TAX_102_SOURCE, b->begin() + TRADE_TAX_102_AMOUNTS + AMOUNTS_102, 0);
        }
        EXPECT_EQ(source_rest, rest);
    }
    // Type-101 records of sub-numbers are not written; one without is.
    EXPECT_TRUE(trade_tax_record(trade_tax_key(101, TARGET, 9101, 0, 1)).empty());
    EXPECT_TRUE(trade_tax_record(trade_tax_key(101, TARGET, 9101, 0, 2)).empty());
    EXPECT_EQ(plain101, trade_tax_record(trade_tax_key(101, TARGET, 9101, 1, 0)));
    EXPECT_EQ(type10, trade_tax_record(trade_tax_key(10, TARGET, 9101, 3, 0)));
    // The type-5 record's period 4242 is not known, so it is stored with period 0 and gives the
    // log line about one period not found.
    EXPECT_EQ(type5, trade_tax_record(trade_tax_key(5, TARGET, 0, 0, 0)));
    EXPECT_TRUE(trade_tax_record(trade_tax_key(10, TARGET, 9101, 8, 0)).empty());
    EXPECT_EQ(other, trade_tax_record(trade_tax_key(10, OTHER, 0, 8, 0)));
    EXPECT_EQ(0, g_replace.lost);
    EXPECT_EQ(1u, log_lines_with("Business-tax records: 1 type-101 records that no type-102 record took"));
    EXPECT_EQ(1u, log_lines_with("Business-tax records: 1 records whose account period was not found"));
    // Any message shown to the user fails the test.
    for (const auto &m : ui.messages) ADD_FAILURE() << m.title << ": " << m.text;
}

// ---- a target file that cannot be opened ---------------------------------------------------------------

struct UnopenableCase {
    // The section title the file goes under, the writer that extracts it, and the restore step
    // that reads it.
    const char *file;
    Writer writer;
    int (*restore)(ReplaceInput &);
};

TEST_P(ReplaceTradesTest, UnopenableTargetStillConsumesItsSection) {
    // The case blocks the file by putting a folder where it belongs, which applies only to the
    // file back end.
    if (sql()) GTEST_SKIP() << "the file back end only: a folder in the place of the file";
    // One record of each kind is written for the source, so each section carries a record that
    // cannot be stored.
    add_period(7001, SOURCE, END1);
    add_car(SOURCE, 7001, 0, 1, random);
    ASSERT_EQ(BT_OK, OpenAllowanceFile());
    unsigned char key[ALLOWANCE_KEY_SIZE] = {};
    put_i32(key + ALLOWANCE_BUSINESS_RECNO, SOURCE);
    put_i32(key + ALLOWANCE_TYPE, 1);
    fill_fields(AllowanceFieldTable(), random, 2);   // all of them would not fit a record
    ASSERT_EQ(BT_OK, WriteAllowance(BT_INSERT, key, AllowanceFieldSet()));
    CloseAllowanceFile();
    ASSERT_EQ(BT_OK, OpenTradeTaxFile());
    const Bytes tax_key = trade_tax_key(10, SOURCE, 7001, 0, 0);
    fill_fields(TradeTaxFieldTable(10), random);
    ASSERT_EQ(BT_OK, WriteTradeTaxRecord(BT_INSERT, tax_key.data(), TradeTaxFieldSet(10)));
    CloseTradeTaxFile();

    const UnopenableCase cases[] = {
        {"QDAT1327.QXL", WriteBuildingAllowances, RestoreBuildingAllowances},
        {"qdat1325.qxl", WriteLeasedCars, RestoreLeasedCars},
        {"qdat1350.qxl", WriteBusinessTax, RestoreBusinessTaxRecords},
    };
    for (const UnopenableCase &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = extract(SOURCE, {c.writer});
        std::string upper = c.file;
        // The data file is deleted under its upper-case name and a folder with that name takes its
        // place, so opening the file fails.
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        ASSERT_EQ(1, Delete_File_file010(data.path().c_str(), upper.c_str()));   // files deleted
        std::filesystem::create_directory(data.file(upper));
        ResetReplaceState();

        open_replace(path, TARGET);
        expect_title(c.file);
        EXPECT_EQ(0, c.restore(in));
        expect_title(NEXT_TITLE);
        CloseExtractFile(0, in.handle);
        in.handle = -1;
        // The one record in the section counts as lost, and the single log line names the file
        // that could not be opened.
        EXPECT_EQ(1, g_replace.lost);
        ASSERT_EQ(1u, g_replace.log.size());
        EXPECT_NE(std::string::npos, g_replace.log[0].find(std::string(c.file) + " could not be opened"));
    }
}

// ---- interop sections ------------------------------------------------------------------------------------

InteropFakeCalls *fake_calls(int which) {
    // Loading an already loaded library returns the same module, so every call reaches the same
    // call records. On failure, an expectation fails and the result is null.
    HMODULE fake = LoadLibraryA("QxInteropFake.dll");
    EXPECT_NE(nullptr, fake);
    auto calls = fake ? reinterpret_cast<InteropFakeCallsFn>(GetProcAddress(fake, INTEROP_FAKE_CALLS)) : nullptr;
    EXPECT_NE(nullptr, calls);
    return calls ? calls(which) : nullptr;
}

// Gives the fake library the blob for `which`. An ASSERT failure here leaves only this function.
void set_fake(int which, const Bytes &blob) {
    HMODULE fake = LoadLibraryA("QxInteropFake.dll");
    ASSERT_NE(nullptr, fake);
    auto set = reinterpret_cast<InteropFakeSetFn>(GetProcAddress(fake, INTEROP_FAKE_SET));
    ASSERT_NE(nullptr, set);
    set(which, reinterpret_cast<const char *>(blob.data()), unsigned(blob.size()));
}

class ReplaceInteropTest : public ReplaceTradesTest {
protected:
    void SetUp() override {
        ReplaceTradesTest::SetUp();
        // The call records are fetched, zeroed and checked before g_interop_library points at the
        // fake, so each test counts only its own calls.
        ixbrl = fake_calls(INTEROP_FAKE_IXBRL);
        trades = fake_calls(INTEROP_FAKE_TRADES);
        ASSERT_NE(nullptr, ixbrl);
        ASSERT_NE(nullptr, trades);
        *ixbrl = InteropFakeCalls{};
        *trades = InteropFakeCalls{};
        g_interop_library = "QxInteropFake.dll";
    }
    void TearDown() override {
        // Clears both blobs before the base TearDown sets the library name back.
        set_fake(INTEROP_FAKE_IXBRL, {});
        set_fake(INTEROP_FAKE_TRADES, {});
        ReplaceTradesTest::TearDown();
    }
    InteropFakeCalls *ixbrl = nullptr;
    InteropFakeCalls *trades = nullptr;
};

struct IxbrlCase {
    const char *name;
    // library is the name put in g_interop_library. answer is what the fake replies. result is the
    // step's expected return value and lost count. replaces is the expected number of replace
    // calls.
    const char *library;
    bool skip;            // SkipIXBRL instead of ReplaceIXBRL
    bool answer;
    int result;
    int replaces;
};

TEST_P(ReplaceInteropTest, IxbrlBlobReachesTheLibrary) {
    // 70000 bytes, more than 65535. The pattern i * 13 + 5 (5, 18, 31, ...) makes a reordered or
    // shortened blob show up.
    Bytes blob(70000);
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = uint8_t(i * 13 + 5);
    set_fake(INTEROP_FAKE_IXBRL, blob);
    const std::string path = extract(SOURCE, {[](int h) { return ExtractIXBRL(h, SOURCE, KIND); }});
    // A refusal returns 1 and counts one loss. Skipping, or a library that cannot be loaded, reads
    // the section without calling replace and loses nothing.
    const IxbrlCase cases[] = {
        {"restored", "QxInteropFake.dll", false, true, 0, 1},
        {"refused by the library", "QxInteropFake.dll", false, false, 1, 1},
        {"passed over", "QxInteropFake.dll", true, true, 0, 0},
        {"no library", "NoSuchInteropLibrary.dll", false, true, 0, 0},
    };
    for (const IxbrlCase &c : cases) {
        SCOPED_TRACE(c.name);
        *ixbrl = InteropFakeCalls{};
        ixbrl->answer = c.answer;
        ResetReplaceState();
        open_replace(path, TARGET);
        g_interop_library = c.library;
        expect_title("extractreplaceclientixbrl");
        // The kind 5 and flag true passed here are the values checked on the call record below.
        EXPECT_EQ(c.result, c.skip ? SkipIXBRL(in) : ReplaceIXBRL(in, TARGET, 5, true));
        expect_title(NEXT_TITLE);
        CloseExtractFile(0, in.handle);
        in.handle = -1;
        EXPECT_EQ(c.replaces, ixbrl->replaces);
        if (c.replaces) {
            EXPECT_EQ(TARGET, ixbrl->business_recno);
            EXPECT_EQ(5, ixbrl->kind);
            EXPECT_TRUE(ixbrl->flag);
            EXPECT_EQ(blob.size(), ixbrl->size);
            EXPECT_EQ(std::string(blob.begin(), blob.end()), ixbrl->blob);
            EXPECT_EQ("", ixbrl->first_text);
            EXPECT_EQ("", ixbrl->second_text);
        }
        // In these cases the lost count equals the step's return value.
        EXPECT_EQ(c.result, g_replace.lost);
    }
}

TEST_P(ReplaceInteropTest, TradesAreDeletedAndRestoredThroughTheLibrary) {
    const Bytes blob = {1, 0, 0, 0, 0xFF, 0xFF, 7};
    set_fake(INTEROP_FAKE_TRADES, blob);
    const std::string path = extract(SOURCE, {[](int h) { return ExtractMultipleTrades(h, SOURCE, KIND); }});
    // The delete reaches the library once, for the target business, and makes no replace call.
    DeleteMultipleTrades(TARGET, KIND);
    EXPECT_EQ(1, trades->deletes);
    EXPECT_EQ(TARGET, trades->business_recno);
    EXPECT_EQ(0, trades->replaces);

    open_replace(path, TARGET);
    expect_title("extractreplacemultipletrades");
    EXPECT_EQ(0, ReplaceMultipleTrades(in, TARGET, KIND));
    expect_title(NEXT_TITLE);
    EXPECT_EQ(1, trades->replaces);
    EXPECT_EQ(TARGET, trades->business_recno);
    EXPECT_EQ(KIND, trades->kind);
    EXPECT_TRUE(trades->flag);
    EXPECT_EQ(std::string(blob.begin(), blob.end()), trades->blob);
    EXPECT_EQ(0, g_replace.lost);
}

struct DamagedCase {
    const char *name;
    std::vector<Bytes> units;
};

TEST_P(ReplaceInteropTest, DamagedSectionFailsWithoutCallingTheLibrary) {
    const Bytes abc = {'a', 'b', 'c'};
    // The first unit holds the blob size and the rest hold the blob: a size of 5 with 3 bytes, a
    // complete blob followed by a stray unit, a 2-byte size, no units at all, and a negative size.
    const DamagedCase cases[] = {
        {"blob shorter than its size", {le32(5), abc}},
        {"a further record", {le32(3), abc, {'x', 'y'}}},
        {"size cut short", {{3, 0}}},
        {"no size", {}},
        {"negative size", {le32(-3), abc}},
    };
    // Both section titles run the same damaged cases. ReplaceIXBRL gets a false flag here.
    for (const bool multiple_trades : {true, false}) {
        const char *title = multiple_trades ? "extractreplacemultipletrades" : "extractreplaceclientixbrl";
        for (const DamagedCase &c : cases) {
            SCOPED_TRACE(std::string(title) + ": " + c.name);
            ResetReplaceState();
            const std::string path = handmade(title, c.units);
            open_replace(path, TARGET);
            expect_title(title);
            EXPECT_EQ(1, multiple_trades ? ReplaceMultipleTrades(in, TARGET, KIND) : ReplaceIXBRL(in, TARGET, KIND, false));
            EXPECT_TRUE(in.refused);
            CloseExtractFile(0, in.handle);
            in.handle = -1;
            // A damaged trades section counts one loss, while a damaged iXBRL section counts none.
            EXPECT_EQ(multiple_trades ? 1 : 0, g_replace.lost);
        }
    }
    // No damaged section reaches the library's replace.
    EXPECT_EQ(0, trades->replaces);
    EXPECT_EQ(0, ixbrl->replaces);
}

// ---- client dates ---------------------------------------------------------------------------------------------

struct Item {
    uint32_t tag;
    Bytes data;
};

// A "QDAT1203.qxl" record: key, long-tag items, terminator.
std::string client_data_record(int32_t recno, int32_t kind, const std::vector<Item> &items) {
    Bytes r(CLIENT_DATA_ITEMS, 0);
    put_i32(r.data() + CLIENT_DATA_RECNO, recno);
    put_i32(r.data() + CLIENT_DATA_KIND, kind);
    for (const Item &item : items) {
        Bytes head(6);
        put_i32(head.data(), int32_t(item.tag));
        // The length is cast to 16 bits, so an item holds at most 32767 bytes. The 300-byte field
        // used here fits.
        put_i16(head.data() + 4, int16_t(item.data.size()));
        r.insert(r.end(), head.begin(), head.end());
        r.insert(r.end(), item.data.begin(), item.data.end());
    }
    r.insert(r.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    return std::string(r.begin(), r.end());
}

// A tag other than the three date tags, with its own field size. It is used to check that the
// restore keeps the record's other fields.
constexpr uint32_t OTHER_TAG = 500;
constexpr int OTHER_FIELD = 300;

// The kind-6 record of a business: the three dates and the field of OTHER_TAG as read.
struct DatesRecord {
    // status stays BT_KEY_NOT_FOUND until the read sets it.
    int status = BT_KEY_NOT_FOUND;
    int32_t field405 = 0, field412 = 0, field413 = 0;
    Bytes other;
};

DatesRecord read_dates(int32_t business) {
    unsigned char record[PM_RECORD_AREA_SIZE] = {}, key[CLIENT_DATA_KEY_SIZE] = {};
    // The buffers start at zero, so a tag missing from the record reads back as zero.
    unsigned char f405[4] = {}, f412[4] = {}, f413[4] = {}, other[OTHER_FIELD] = {};
    const FIELD_TABLE fields[] = {{405, 4, FTAB_BYTES, f405},
                                  {412, 4, FTAB_BYTES, f412},
                                  {413, 4, FTAB_BYTES, f413},
                                  {OTHER_TAG, OTHER_FIELD, FTAB_BYTES, other},
                                  {FTAB_END, 0, FTAB_BYTES, nullptr}};
    PM_DBASE database(PM_CLIENT_DATA_FILE, record, key, fields);
    put_i32(key + CLIENT_DATA_RECNO, business);
    put_i32(key + CLIENT_DATA_KIND, CLIENT_DATA_DATES);
    DatesRecord dates;
    // The exact read uses the key built from the business and CLIENT_DATA_DATES. The buffers are
    // copied out whatever the status.
    dates.status = database.access_pointer()->fa_geteq(0, 0, 0, faba001_constants::FA_NO_REPORT);
    dates.field405 = get_i32(f405);
    dates.field412 = get_i32(f412);
    dates.field413 = get_i32(f413);
    dates.other.assign(other, other + OTHER_FIELD);
    return dates;
}

struct DatesCase {
    const char *name;
    std::vector<Item> target_items;     // the target's kind-6 record; none when empty
    bool has_other;
};

TEST_P(ReplaceTradesTest, ClientDatesKeepTheRecordsOtherFields) {
    // The source's dates are stored in the order 405, 413, 412, not in tag order.
    ASSERT_EQ(BT_OK, practice::insert(data.path(), "QDAT1203.QXL",
                                      client_data_record(SOURCE, CLIENT_DATA_DATES,
                                                         {{405, le32(45000)}, {413, le32(45100)}, {412, le32(45200)}})));
    const std::string path = extract(SOURCE, {[](int h) { return WriteClientDates(h, SOURCE); }});
    const Bytes other(OTHER_FIELD, 0x33);
    const DatesCase cases[] = {
        {"a record with other fields", {{405, le32(1)}, {OTHER_TAG, other}, {413, le32(2)}}, true},
        {"no record", {}, false},
    };
    // Each case gets its own business, 78 and then 79. Only the first has a record before the
    // restore.
    int32_t target = TARGET;
    for (const DatesCase &c : cases) {
        SCOPED_TRACE(c.name);
        ++target;
        if (!c.target_items.empty()) {
            ASSERT_EQ(BT_OK, practice::insert(data.path(), "QDAT1203.QXL",
                                              client_data_record(target, CLIENT_DATA_DATES, c.target_items)));
        }
        ResetReplaceState();
        open_replace(path, target);
        expect_title("clientapdates");
        EXPECT_EQ(0, RestoreClientDates(in, target));
        expect_title(NEXT_TITLE);
        CloseExtractFile(0, in.handle);
        in.handle = -1;
        const DatesRecord dates = read_dates(target);
        EXPECT_EQ(BT_OK, dates.status);
        EXPECT_EQ(45000, dates.field405);
        EXPECT_EQ(45100, dates.field413);
        EXPECT_EQ(45200, dates.field412);
        // A target record's OTHER_TAG field survives the restore. When no record existed, the new
        // record has that field zero.
        EXPECT_EQ(c.has_other ? other : Bytes(OTHER_FIELD, 0), dates.other);
        EXPECT_EQ(0, g_replace.lost);
    }
}

// The target starts with 405 = 1 and 413 = 2, and no 412.
TEST_P(ReplaceTradesTest, ClientDatesCutShortWriteNothing) {
    ASSERT_EQ(BT_OK, practice::insert(data.path(), "QDAT1203.QXL",
                                      client_data_record(TARGET, CLIENT_DATA_DATES, {{405, le32(1)}, {413, le32(2)}})));
    // Two values only, two values followed by a stray 2-byte unit, and an empty section. Each must
    // return 1 and leave the target's record as it was.
    const std::vector<std::vector<Bytes>> sections = {
        {le32(45000), le32(45100)},
        {le32(45000), le32(45100), {0x01, 0x02}},
        {},
    };
    for (const auto &units : sections) {
        // Each section is traced by its unit count: 2, 3 and 0.
        SCOPED_TRACE(units.size());
        open_replace(handmade("clientapdates", units), TARGET);
        expect_title("clientapdates");
        EXPECT_EQ(1, RestoreClientDates(in, TARGET));
        CloseExtractFile(0, in.handle);
        in.handle = -1;
        const DatesRecord dates = read_dates(TARGET);
        EXPECT_EQ(1, dates.field405);
        EXPECT_EQ(2, dates.field413);
        EXPECT_EQ(0, dates.field412);
    }
}

// Every test of the fixture runs once on each back end, named by backend_name.
INSTANTIATE_TEST_SUITE_P(Backends, ReplaceTradesTest, ::testing::Values(qx::rm::Backend::File, qx::rm::Backend::Sql),
                         backend_name);
INSTANTIATE_TEST_SUITE_P(Backends, ReplaceInteropTest, ::testing::Values(qx::rm::Backend::File, qx::rm::Backend::Sql),
                         backend_name);

}  // namespace
