// The financial-variable library on both back ends: the descriptor's file form, value writes and
// their forms, the client / ordinary / tidy walks per period, removals, the dictionary, the
// bridges and the database version.
#include "backend_fixture.h"
#include "catalogue.h"
#include "fvar.h"
#include "layout_fvar.h"
#include "layout_periods.h"
#include "record_file.h"
#include "recording_ui.h"
#include "rm_engine.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using qx::rm::Backend;

namespace {

// ---- the descriptor's file form --------------------------------------------------------------------

TEST(FvarDescriptorForm, TwentyLittleEndianBytesWithAZeroAddressSlot) {
    // The pointer is set only so the test can show that the packed form never carries it: the last
    // four packed bytes stay zero, and unpacking yields a null pointer.
    unsigned char data[3] = {'a', 'b', 0};
    FVARDATA item;
    // The high bit is set so the compare shows the number goes out as an unsigned 32-bit value,
    // low byte first: 0x80000001 becomes 01 00 00 80.
    item.number = 0x80000001u;
    item.type = FVAR_TYPE_MEMO;
    item.reference_type = FVAR_REFERENCE_CLIENT;
    item.length = 0x01020304u;
    item.data = data;
    unsigned char out[FVARDATA_FILE_SIZE];
    // Prefilling with 0xEE means any byte the pack leaves unwritten would show up in the compare,
    // so the match proves that all twenty bytes are written.
    std::memset(out, 0xEE, sizeof out);
    FvarPackDescriptor(item, out);
    // The number takes bytes 0 to 3 and the length takes bytes 12 to 15 (0x01020304 becomes 04 03
    // 02 01). The eight bytes between hold the type and reference as 32-bit values, and the final
    // four bytes are the zero address slot.
    const unsigned char expected[FVARDATA_FILE_SIZE] = {0x01, 0, 0, 0x80, 5, 0, 0, 0, 5, 0, 0, 0,
                                                        0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(out, expected, sizeof out));

    out[FVARDATA_ADDRESS] = 0x78;   // whatever another writer left in the slot
    // Unpacking ignores the nonzero slot and always returns data as null, so a stale slot in a
    // file can never become a pointer.
    const FVARDATA back = FvarUnpackDescriptor(out);
    EXPECT_EQ(back.number, item.number);
    EXPECT_EQ(back.type, item.type);
    EXPECT_EQ(back.reference_type, item.reference_type);
    EXPECT_EQ(back.length, item.length);
    EXPECT_EQ(back.data, nullptr);
}

// ---- the library -------------------------------------------------------------------------------------

struct Item {
    // A comparable copy of one walked value: the data is kept as bytes, or as the decimal length
    // when a walk is run without data.
    uint32_t number;
    int32_t type;
    int32_t reference;
    std::string data;
    // All four fields must match, so EXPECT_EQ on whole vectors checks order, kind and content at
    // once.
    bool operator==(const Item &o) const {
        return number == o.number && type == o.type && reference == o.reference && data == o.data;
    }
};

std::ostream &operator<<(std::ostream &out, const Item &item) {
    // Only the data's size is printed, so failure messages stay short even when a value holds
    // binary bytes.
    return out << "{" << item.number << ", " << item.type << ", " << item.reference << ", " << item.data.size()
               << " bytes}";
}

using Get = int (*)(FVAR_APP, int32_t, int, FVARDATA *, int);

// Four bytes as put_i32 writes them, used both as write input and as the expected stored form of
// integer, date and flag values.
std::string int_bytes(int32_t value) {
    unsigned char b[4];
    put_i32(b, value);
    return std::string(reinterpret_cast<char *>(b), 4);
}

// The double's 64-bit pattern is written least significant byte first by shifting, so the result
// does not depend on the host's byte order. This is the stored form of amounts.
std::string amount_bytes(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i) out[size_t(i)] = char(uint8_t(bits >> (8 * i)));
    return out;
}

// Distinct period ids. PERIOD_OTHER is tied to OTHER_BUSINESS only once add_periods records it,
// and until then it merely stands apart from PERIOD_A and PERIOD_B.
constexpr int32_t PERIOD_A = 101, PERIOD_B = 102, PERIOD_OTHER = 201;
constexpr int32_t BUSINESS = 7, OTHER_BUSINESS = 8;

// Each TEST_P runs once per back end. The static helpers wrap the accounts application so that
// each test names only numbers, periods and data.
class FvarLibraryTest : public BackendTest {
protected:
    static int write(uint32_t number, int32_t period, int32_t reference, int32_t type, const std::string &data,
                     int replace = 1) {
        // This call always uses the typed form, takes the length from data.size(), and passes 0
        // for the explaining flag with null texts, so no written or refused lines are built. It
        // returns 1 when stored and 0 when refused.
        return fvbb_data_write_by_type(FVAR_APP_ACCOUNTS, number, period, FVAR_FORM_TYPED, replace,
                                       FVAR_REFERENCE_TYPE(reference), FVAR_TYPE(type), data.data(),
                                       uint32_t(data.size()), 0, nullptr, nullptr);
    }
    static int write_text(uint32_t number, int32_t period, int32_t reference, const std::string &text) {
        return write(number, period, reference, FVAR_TYPE_TEXT, text);
    }
    // Every item of one walk; each item's data checked to be followed by a zero byte.
    static std::vector<Item> walk(Get first, Get next, int32_t period, int with_data = 1) {
        std::vector<Item> items;
        FVARDATA item;
        // The same FVARDATA is handed back to each next call, and the loop stops at the first call
        // that returns 0.
        for (int found = first(FVAR_APP_ACCOUNTS, period, with_data, &item, 0); found;
             found = next(FVAR_APP_ACCOUNTS, period, with_data, &item, 0)) {
            std::string data;
            if (with_data) {
                EXPECT_NE(item.data, nullptr);
                // Breaking out avoids dereferencing a null pointer after the failed expectation
                // has already been recorded.
                if (!item.data) break;
                // Each value must be followed by a zero byte one past its length, so callers can
                // treat text as a C string.
                EXPECT_EQ(item.data[item.length], 0) << item.number;
                data.assign(reinterpret_cast<char *>(item.data), item.length);
            } else {
                EXPECT_EQ(item.data, nullptr);
                // Recording the length as text keeps it in the comparison: "client ten" comes back
                // as "10" and "client thirty" as "13".
                data = std::to_string(item.length);
            }
            items.push_back({item.number, item.type, item.reference_type, data});
        }
        // Called once after the loop, whether the walk ran out or broke on a null pointer, so that
        // whatever the last call left in item is dealt with.
        fvbb_FVARDATA_zap(&item);
        return items;
    }
    static std::vector<Item> client_items(int32_t period) {
        return walk(fvbb_client_data_get_first, fvbb_client_data_get_next, period);
    }
    static std::vector<Item> ordinary_items(int32_t period) {
        return walk(fvbb_data_get_first, fvbb_data_get_next, period);
    }
    // The tidy walk takes no data flag and returns both client and ordinary values, so only the
    // numbers are collected.
    static std::vector<uint32_t> tidy_numbers(int32_t period) {
        std::vector<uint32_t> numbers;
        FVARDATA item;
        for (int found = fvbb_data_get_first_for_tidy(FVAR_APP_ACCOUNTS, period, &item, 0); found;
             found = fvbb_data_get_next_for_tidy(FVAR_APP_ACCOUNTS, period, &item, 0))
            numbers.push_back(item.number);
        fvbb_FVARDATA_zap(&item);
        return numbers;
    }
    // Account periods "qdat1202.qxl": (id, business, end date).
    void add_periods(const std::vector<std::tuple<int32_t, int32_t, int32_t>> &periods) {
        unsigned char spec[1024];
        // The record spec comes from the catalogue under the same name, and a length of zero or
        // less means the name is unknown there.
        const int length = catalogue_file_spec("QDAT1202.QXL", spec, sizeof spec);
        ASSERT_GT(length, 0);
        const std::string path = data.file("QDAT1202.QXL");
        RecordFile::create(path, std::string(reinterpret_cast<char *>(spec), size_t(length)));
        RecordFile file;
        ASSERT_EQ(file.open(path), BT_OK);
        for (const auto &[id, business, end] : periods) {
            std::string record(PERIOD_RECORD_SIZE, '\0');
            auto *r = reinterpret_cast<unsigned char *>(record.data());
            put_i32(r + PERIOD_ID, id);
            put_i32(r + PERIOD_BUSINESS_RECNO, business);
            put_i32(r + PERIOD_END_DATE, end);
            // The start date is derived from the end date, so an end of 40000 gives a start of
            // 39636.
            put_i32(r + PERIOD_START_DATE, end - 364);
            ASSERT_EQ(file.insert(record), BT_OK);
        }
    }

    RecordingUi ui;
};

// With no files present, a walk or lookup finds nothing and a remove returns 0, yet deleting a
// period's data succeeds with a count of 0. Applying bridges to an existing business id also
// succeeds with nothing to do.
TEST_P(FvarLibraryTest, WithoutFilesEveryWalkIsEmptyAndTheVersionIsZero) {
    EXPECT_TRUE(client_items(PERIOD_A).empty());
    EXPECT_TRUE(ordinary_items(PERIOD_A).empty());
    EXPECT_TRUE(tidy_numbers(PERIOD_A).empty());
    EXPECT_EQ(fvbb_database_version(FVAR_APP_ACCOUNTS), 0);
    FVARDICT entry;
    EXPECT_EQ(fvbb_dictionary_get(FVAR_APP_ACCOUNTS, 1, 1, 1, &entry, 0), 0);
    EXPECT_EQ(fvbb_data_remove_for_tidy(FVAR_APP_ACCOUNTS, 1, PERIOD_A, 0), 0);
    int removed = -1;
    EXPECT_EQ(CICOREDeleteFVARPeriodData(PERIOD_A, &removed), BT_OK);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(fvbb_apply_bridges_to_client(FVAR_APP_ACCOUNTS, BUSINESS, 0, 1), 1);
}

TEST_P(FvarLibraryTest, WalksSeparateClientRelatedFromOrdinaryValuesPerPeriodInNumberOrder) {
    // Written out of order, across two periods and a period of another business.
    ASSERT_EQ(write_text(900, PERIOD_A, FVAR_REFERENCE_ENTERED, "nine hundred"), 1);
    ASSERT_EQ(write_text(30, PERIOD_A, FVAR_REFERENCE_CLIENT, "client thirty"), 1);
    ASSERT_EQ(write(5, PERIOD_A, FVAR_REFERENCE_CALCULATED, FVAR_TYPE_INTEGER, int_bytes(-12)), 1);
    // As an unsigned number, 0xFFFFFFF0 must come last in the walks. Ordered as signed, it would
    // be negative and come first.
    ASSERT_EQ(write_text(0xFFFFFFF0u, PERIOD_A, FVAR_REFERENCE_NONE, "high number"), 1);
    ASSERT_EQ(write_text(10, PERIOD_A, FVAR_REFERENCE_CLIENT, "client ten"), 1);
    ASSERT_EQ(write_text(7, PERIOD_B, FVAR_REFERENCE_ENTERED, "second period"), 1);
    // This value belongs to a period the PERIOD_A walks must not reach.
    ASSERT_EQ(write_text(8, PERIOD_OTHER, FVAR_REFERENCE_CLIENT, "other"), 1);

    // Values of the client reference are walked apart from all other references, including the
    // none reference, and each walk runs in ascending number order.
    const std::vector<Item> client = {{10, FVAR_TYPE_TEXT, FVAR_REFERENCE_CLIENT, "client ten"},
                                      {30, FVAR_TYPE_TEXT, FVAR_REFERENCE_CLIENT, "client thirty"}};
    const std::vector<Item> ordinary = {{5, FVAR_TYPE_INTEGER, FVAR_REFERENCE_CALCULATED, int_bytes(-12)},
                                        {900, FVAR_TYPE_TEXT, FVAR_REFERENCE_ENTERED, "nine hundred"},
                                        {0xFFFFFFF0u, FVAR_TYPE_TEXT, FVAR_REFERENCE_NONE, "high number"}};
    EXPECT_EQ(client_items(PERIOD_A), client);
    EXPECT_EQ(ordinary_items(PERIOD_A), ordinary);
    EXPECT_TRUE(client_items(PERIOD_B).empty());
    EXPECT_EQ(ordinary_items(PERIOD_B), (std::vector<Item>{{7, FVAR_TYPE_TEXT, FVAR_REFERENCE_ENTERED, "second period"}}));
    // The tidy walk merges both kinds into one ascending run.
    EXPECT_EQ(tidy_numbers(PERIOD_A), (std::vector<uint32_t>{5, 10, 30, 900, 0xFFFFFFF0u}));

    // Without data only the lengths come back.
    EXPECT_EQ(walk(fvbb_client_data_get_first, fvbb_client_data_get_next, PERIOD_A, 0),
              (std::vector<Item>{{10, FVAR_TYPE_TEXT, FVAR_REFERENCE_CLIENT, "10"},
                                 {30, FVAR_TYPE_TEXT, FVAR_REFERENCE_CLIENT, "13"}}));
}

TEST_P(FvarLibraryTest, ValuesAreStoredInTheDocumentedRecordLayout) {
    // The number 0x01020304 makes each byte's place in the record visible.
    ASSERT_EQ(write_text(0x01020304u, PERIOD_A, FVAR_REFERENCE_CLIENT, "xyz"), 1);
    RecordFile file;
    ASSERT_EQ(file.open(data.file(FVAR_VALUES_FILE)), BT_OK);
    // Only one value exists, so the first record by key 0 is the one just written.
    ASSERT_EQ(file.get(BT_GET_FIRST, 0), BT_OK);
    // The order is period, a two-byte field the test fixes as 01 00, the number low byte first,
    // then type, reference, data length and the raw data.
    const std::string expected = int_bytes(PERIOD_A) + std::string("\x01\x00", 2) + "\x04\x03\x02\x01" +
                                 int_bytes(FVAR_TYPE_TEXT) + int_bytes(FVAR_REFERENCE_CLIENT) + int_bytes(3) + "xyz";
    EXPECT_EQ(file.record, expected);
}

struct WriteCase {
    const char *name;
    int32_t type;
    int form;
    std::string data;
    // When the length is given, text is still cut at an embedded zero: "ab\0cd" with length 5
    // stores "ab".
    uint32_t length;       // handed to the write (0: by the type)
    bool written;
    std::string stored;    // the value's bytes when written
};

std::vector<WriteCase> write_cases() {
    // The loop stops once at least 1000 characters are built, well past the 255 that text allows,
    // so only the memo type can hold this string.
    const std::string long_memo = [] {
        std::string s;
        for (int i = 0; s.size() < 1000; ++i) s += "line " + std::to_string(i) + "; ";
        return s;
    }();
    // The pairs sit at each limit and one past it: text takes 255 bytes but not 256, and memo
    // takes FVAR_MAX_DATA_LENGTH but not one byte more.
    const std::string t255(255, 't'), t256(256, 't');
    const std::string m_max(FVAR_MAX_DATA_LENGTH, 'm'), m_over(FVAR_MAX_DATA_LENGTH + 1, 'm');
    // In number form the data is one 4-byte integer. Text and memo store it as decimal text
    // ("-42"), integer and date keep its four bytes, and amount stores it as a double, so -3
    // becomes amount_bytes(-3.0).
    return {
        {"TextByTerminator", FVAR_TYPE_TEXT, FVAR_FORM_TYPED, std::string("abc\0def", 8), 0, true, "abc"},
        {"TextByLengthCutAtZero", FVAR_TYPE_TEXT, FVAR_FORM_TYPED, std::string("ab\0cd", 5), 5, true, "ab"},
        {"TextByLength", FVAR_TYPE_TEXT, FVAR_FORM_TYPED, "abcdef", 4, true, "abcd"},
        {"EmptyText", FVAR_TYPE_TEXT, FVAR_FORM_TYPED, std::string(1, '\0'), 0, true, ""},
        {"TextOfLongestLength", FVAR_TYPE_TEXT, FVAR_FORM_TYPED, t255 + '\0', 0, true, t255},
        {"TextTooLong", FVAR_TYPE_TEXT, FVAR_FORM_TYPED, t256 + '\0', 0, false, ""},
        {"TextTooLongByLength", FVAR_TYPE_TEXT, FVAR_FORM_TYPED, t256, 256, false, ""},
        {"MemoLongerThan255", FVAR_TYPE_MEMO, FVAR_FORM_TYPED, long_memo + '\0', 0, true, long_memo},
        {"MemoOfLongestLength", FVAR_TYPE_MEMO, FVAR_FORM_TYPED, m_max + '\0', 0, true, m_max},
        {"MemoTooLong", FVAR_TYPE_MEMO, FVAR_FORM_TYPED, m_over + '\0', 0, false, ""},
        {"IntegerByType", FVAR_TYPE_INTEGER, FVAR_FORM_TYPED, int_bytes(-5) + "zz", 0, true, int_bytes(-5)},
        {"IntegerOfWrongLength", FVAR_TYPE_INTEGER, FVAR_FORM_TYPED, int_bytes(-5) + "zz", 6, false, ""},
        {"DateByLength", FVAR_TYPE_DATE, FVAR_FORM_TYPED, int_bytes(45000), 4, true, int_bytes(45000)},
        {"Flag", FVAR_TYPE_FLAG, FVAR_FORM_TYPED, int_bytes(1), 0, true, int_bytes(1)},
        {"Amount", FVAR_TYPE_AMOUNT, FVAR_FORM_TYPED, amount_bytes(1234.5), 8, true, amount_bytes(1234.5)},
        {"AmountOfWrongLength", FVAR_TYPE_AMOUNT, FVAR_FORM_TYPED, int_bytes(3), 4, false, ""},
        {"UnknownType", 6, FVAR_FORM_TYPED, int_bytes(3), 4, false, ""},
        {"NegativeType", -1, FVAR_FORM_TYPED, int_bytes(3), 4, false, ""},
        {"UnknownForm", FVAR_TYPE_INTEGER, 2, int_bytes(3), 4, false, ""},
        {"NumberAsText", FVAR_TYPE_TEXT, FVAR_FORM_NUMBER, int_bytes(-42), 0, true, "-42"},
        {"NumberAsMemo", FVAR_TYPE_MEMO, FVAR_FORM_NUMBER, int_bytes(7), 0, true, "7"},
        {"NumberAsInteger", FVAR_TYPE_INTEGER, FVAR_FORM_NUMBER, int_bytes(5), 0, true, int_bytes(5)},
        {"NumberAsDate", FVAR_TYPE_DATE, FVAR_FORM_NUMBER, int_bytes(44000), 0, true, int_bytes(44000)},
        {"NumberAsAmount", FVAR_TYPE_AMOUNT, FVAR_FORM_NUMBER, int_bytes(-3), 0, true, amount_bytes(-3.0)},
        {"NumberOfUnknownType", 9, FVAR_FORM_NUMBER, int_bytes(1), 0, false, ""},
    };
}

TEST_P(FvarLibraryTest, WritesStoreEachTypeInItsFormAndRefuseWhatDoesNotFit) {
    // Each case writes to its own number, so a refused case cannot be hidden by a value stored
    // earlier.
    uint32_t number = 1;
    for (const WriteCase &c : write_cases()) {
        SCOPED_TRACE(c.name);
        const int result = fvbb_data_write_by_type(FVAR_APP_ACCOUNTS, number, PERIOD_A, c.form, 1,
                                                   FVAR_REFERENCE_ENTERED, FVAR_TYPE(c.type), c.data.data(), c.length, 0,
                                                   nullptr, nullptr);
        EXPECT_EQ(result, c.written ? 1 : 0);
        FVARDATA item;
        // A refused write must leave nothing behind, so the read returns 0 there.
        EXPECT_EQ(fvbb_data_read(FVAR_APP_ACCOUNTS, number, PERIOD_A, &item), c.written ? 1 : 0);
        // The data is compared only when it came back, so a failed read does not dereference null.
        if (c.written && item.data) {
            EXPECT_EQ(std::string(reinterpret_cast<char *>(item.data), item.length), c.stored);
            EXPECT_EQ(item.type, c.type);
            EXPECT_EQ(item.data[item.length], 0);
        }
        fvbb_FVARDATA_zap(&item);
        ++number;
    }
}

TEST_P(FvarLibraryTest, WritesRefuseBadArgumentsAndSayWhyWhenAsked) {
    const std::string data = int_bytes(1);
    FVAR_TEXT written, refused;
    struct Bad {
        FVAR_APP app;
        uint32_t number;
        int32_t period;
        const void *data;
        const char *why;
    } cases[] = {
        {FVAR_APP(2), 1, PERIOD_A, data.data(), "unknown application"},
        {FVAR_APP_ACCOUNTS, 0, PERIOD_A, data.data(), "no F variable number"},
        {FVAR_APP_ACCOUNTS, 1, 0, data.data(), "no account period"},
        {FVAR_APP_ACCOUNTS, 1, PERIOD_A, nullptr, "no data"},
    };
    std::string expected;
    // Every call asks for explanations, so each refusal appends one line such as "F variable 0 not
    // written to account period 101: no F variable number".
    for (const Bad &c : cases) {
        EXPECT_EQ(fvbb_data_write_by_type(c.app, c.number, c.period, FVAR_FORM_TYPED, 1, FVAR_REFERENCE_ENTERED,
                                          FVAR_TYPE_INTEGER, c.data, 4, 1, &written, &refused),
                  0)
            << c.why;
        expected += "F variable " + std::to_string(c.number) + " not written to account period " +
                    std::to_string(c.period) + ": " + c.why + "\n";
    }
    EXPECT_EQ(refused, expected);
    // Nothing was stored, so the written text stays empty.
    EXPECT_EQ(written, "");
    EXPECT_TRUE(tidy_numbers(PERIOD_A).empty());
    // A refused write stores nothing, whether in the real period or in period 0.
    EXPECT_TRUE(tidy_numbers(0).empty());

    // Not asked: the texts stay as they are; null texts are fine.
    EXPECT_EQ(fvbb_data_write_by_type(FVAR_APP_ACCOUNTS, 0, PERIOD_A, FVAR_FORM_TYPED, 1, FVAR_REFERENCE_ENTERED,
                                      FVAR_TYPE_INTEGER, data.data(), 4, 0, &written, &refused),
              0);
    // With the flag at 0, the earlier refusal lines are left exactly as they were.
    EXPECT_EQ(refused, expected);
    // With the flag at 1 but no texts to fill, the write still just returns 0.
    EXPECT_EQ(fvbb_data_write_by_type(FVAR_APP_ACCOUNTS, 0, PERIOD_A, FVAR_FORM_TYPED, 1, FVAR_REFERENCE_ENTERED,
                                      FVAR_TYPE_INTEGER, data.data(), 4, 1, nullptr, nullptr),
              0);
}

TEST_P(FvarLibraryTest, AnExistingValueIsReplacedOrKeptAsAsked) {
    FVAR_TEXT written, refused;
    ASSERT_EQ(write_text(40, PERIOD_A, FVAR_REFERENCE_ENTERED, "first"), 1);
    // Kept: success, nothing changes.
    EXPECT_EQ(fvbb_data_write_by_type(FVAR_APP_ACCOUNTS, 40, PERIOD_A, FVAR_FORM_TYPED, 0, FVAR_REFERENCE_CLIENT,
                                      FVAR_TYPE_TEXT, "second", 0, 1, &written, &refused),
              1);
    EXPECT_EQ(ordinary_items(PERIOD_A), (std::vector<Item>{{40, FVAR_TYPE_TEXT, FVAR_REFERENCE_ENTERED, "first"}}));
    // Replaced, and now client-related: one value per period and number, in the other walk.
    EXPECT_EQ(fvbb_data_write_by_type(FVAR_APP_ACCOUNTS, 40, PERIOD_A, FVAR_FORM_TYPED, 1, FVAR_REFERENCE_CLIENT,
                                      FVAR_TYPE_MEMO, "second", 0, 1, &written, &refused),
              1);
    EXPECT_TRUE(ordinary_items(PERIOD_A).empty());
    EXPECT_EQ(client_items(PERIOD_A), (std::vector<Item>{{40, FVAR_TYPE_MEMO, FVAR_REFERENCE_CLIENT, "second"}}));
    // The two calls append in order: the keep first, then the write.
    EXPECT_EQ(written, "F variable 40 kept in account period 101\nF variable 40 written to account period 101\n");
    EXPECT_EQ(refused, "");
}

TEST_P(FvarLibraryTest, TidyWalkRemovesEveryValueOfOnePeriodOnly) {
    for (uint32_t n : {3u, 1u, 2u}) ASSERT_EQ(write_text(n, PERIOD_A, n == 2 ? FVAR_REFERENCE_CLIENT : 0, "v"), 1);
    ASSERT_EQ(write_text(1, PERIOD_B, 0, "kept"), 1);
    std::vector<uint32_t> removed;
    FVARDATA item;
    // Each value is removed as soon as it is walked, yet the walk still goes on to the next
    // number. Client and ordinary values are removed alike.
    for (int found = fvbb_data_get_first_for_tidy(FVAR_APP_ACCOUNTS, PERIOD_A, &item, 0); found;
         found = fvbb_data_get_next_for_tidy(FVAR_APP_ACCOUNTS, PERIOD_A, &item, 0)) {
        EXPECT_EQ(fvbb_data_remove_for_tidy(FVAR_APP_ACCOUNTS, item.number, PERIOD_A, 0), 1);
        removed.push_back(item.number);
    }
    fvbb_FVARDATA_zap(&item);
    EXPECT_EQ(removed, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_TRUE(tidy_numbers(PERIOD_A).empty());
    // Removing a number that is already gone returns 0.
    EXPECT_EQ(fvbb_data_remove_for_tidy(FVAR_APP_ACCOUNTS, 1, PERIOD_A, 0), 0);
    EXPECT_EQ(tidy_numbers(PERIOD_B), (std::vector<uint32_t>{1}));
}

TEST_P(FvarLibraryTest, DeletingAPeriodsDataRemovesThatPeriodOnlyAndCounts) {
    // Odd numbers are client values and even numbers are ordinary ones, so the count of 5 shows
    // both kinds are deleted.
    for (uint32_t n = 1; n <= 5; ++n) ASSERT_EQ(write_text(n, PERIOD_B, n % 2 ? FVAR_REFERENCE_CLIENT : 0, "v"), 1);
    ASSERT_EQ(write_text(9, PERIOD_A, 0, "before"), 1);
    ASSERT_EQ(write_text(9, PERIOD_OTHER, 0, "after"), 1);
    int removed = 0;
    EXPECT_EQ(CICOREDeleteFVARPeriodData(PERIOD_B, &removed), BT_OK);
    EXPECT_EQ(removed, 5);
    EXPECT_TRUE(tidy_numbers(PERIOD_B).empty());
    EXPECT_EQ(tidy_numbers(PERIOD_A), (std::vector<uint32_t>{9}));
    EXPECT_EQ(tidy_numbers(PERIOD_OTHER), (std::vector<uint32_t>{9}));
    // A null count pointer is accepted, and deleting a period that is already empty still returns
    // BT_OK.
    EXPECT_EQ(CICOREDeleteFVARPeriodData(PERIOD_B, nullptr), BT_OK);
}

TEST_P(FvarLibraryTest, OtherApplicationsAreNotServed) {
    ASSERT_EQ(write_text(1, PERIOD_A, FVAR_REFERENCE_CLIENT, "c"), 1);
    ASSERT_EQ(write_text(2, PERIOD_A, 0, "o"), 1);
    FVARDATA item;
    // Application 2 is refused by the client walk and the ordinary walk, application 0 by the tidy
    // walk, and application 2 by remove, while the accounts values stay in place.
    EXPECT_EQ(fvbb_client_data_get_first(FVAR_APP(2), PERIOD_A, 1, &item, 0), 0);
    EXPECT_EQ(fvbb_data_get_first(FVAR_APP(2), PERIOD_A, 1, &item, 0), 0);
    EXPECT_EQ(fvbb_data_get_first_for_tidy(FVAR_APP(0), PERIOD_A, &item, 0), 0);
    EXPECT_EQ(fvbb_data_remove_for_tidy(FVAR_APP(2), 1, PERIOD_A, 0), 0);
    EXPECT_EQ(tidy_numbers(PERIOD_A), (std::vector<uint32_t>{1, 2}));
    // A wrong application gives 0 here, whereas the accounts application with nothing to do gives
    // 1.
    EXPECT_EQ(fvbb_apply_bridges_to_client(FVAR_APP(2), BUSINESS, 0, 1), 0);
    fvbb_FVARDATA_zap(&item);
}

TEST_P(FvarLibraryTest, DictionaryEntriesComeBackWithTheirNameAndWithdrawnOnesOnlyWhenAsked) {
    char name[] = "Turnover description";
    FVARDICT entry;
    entry.number = 21001;
    entry.reference_type = FVAR_REFERENCE_CLIENT;
    entry.type = FVAR_TYPE_MEMO;
    entry.max_length = 500;
    entry.name = name;
    ASSERT_EQ(fvbb_dictionary_write(FVAR_APP_ACCOUNTS, &entry), 1);
    FVARDICT withdrawn;
    withdrawn.number = 7;
    withdrawn.type = FVAR_TYPE_INTEGER;
    withdrawn.flags = FVARDICT_WITHDRAWN;
    ASSERT_EQ(fvbb_dictionary_write(FVAR_APP_ACCOUNTS, &withdrawn), 1);

    FVARDICT got;
    // The third argument set to 1 makes a withdrawn entry count as missing, and the fourth set to
    // 1 returns the name.
    ASSERT_EQ(fvbb_dictionary_get(FVAR_APP_ACCOUNTS, 21001, 1, 1, &got, 0), 1);
    EXPECT_EQ(got.number, 21001u);
    EXPECT_EQ(got.reference_type, FVAR_REFERENCE_CLIENT);
    EXPECT_EQ(got.type, FVAR_TYPE_MEMO);
    EXPECT_EQ(got.max_length, 500u);
    ASSERT_NE(got.name, nullptr);
    EXPECT_STREQ(got.name, "Turnover description");
    // Zapping clears both the name and the number, as the next two checks show.
    fvbb_FVARDICT_zap(&got);
    EXPECT_EQ(got.name, nullptr);
    EXPECT_EQ(got.number, 0u);

    // With the fourth argument at 0, the entry comes back without a name.
    ASSERT_EQ(fvbb_dictionary_get(FVAR_APP_ACCOUNTS, 21001, 1, 0, &got, 0), 1);
    EXPECT_EQ(got.name, nullptr);
    // A failed lookup clears the output: the number was 21001 before this call.
    EXPECT_EQ(fvbb_dictionary_get(FVAR_APP_ACCOUNTS, 7, 1, 1, &got, 0), 0);
    EXPECT_EQ(got.number, 0u);
    // With the third argument at 0, the withdrawn entry is served. Its name is an empty string
    // rather than null.
    ASSERT_EQ(fvbb_dictionary_get(FVAR_APP_ACCOUNTS, 7, 0, 1, &got, 0), 1);
    EXPECT_EQ(got.flags, FVARDICT_WITHDRAWN);
    EXPECT_STREQ(got.name, "");
    // An unknown number fails and again clears the output, so the name goes back to null.
    EXPECT_EQ(fvbb_dictionary_get(FVAR_APP_ACCOUNTS, 99999, 0, 1, &got, 0), 0);
    EXPECT_EQ(got.name, nullptr);

    // Rewritten: replaced, name cut to its longest length.
    const std::string long_name(100, 'n');
    entry.type = FVAR_TYPE_TEXT;
    entry.name = const_cast<char *>(long_name.c_str());
    // Writing the same number replaces the entry and cuts a longer name to FVAR_MAX_NAME_LENGTH
    // characters.
    ASSERT_EQ(fvbb_dictionary_write(FVAR_APP_ACCOUNTS, &entry), 1);
    ASSERT_EQ(fvbb_dictionary_get(FVAR_APP_ACCOUNTS, 21001, 1, 1, &got, 0), 1);
    EXPECT_EQ(got.type, FVAR_TYPE_TEXT);
    EXPECT_EQ(std::string(got.name), long_name.substr(0, FVAR_MAX_NAME_LENGTH));
    fvbb_FVARDICT_zap(&got);

    entry.number = 0;
    // Number 0 is refused.
    EXPECT_EQ(fvbb_dictionary_write(FVAR_APP_ACCOUNTS, &entry), 0);
}

TEST_P(FvarLibraryTest, TheDatabaseVersionIsTheNewestBridge) {
    EXPECT_EQ(fvbb_database_version(FVAR_APP_ACCOUNTS), 0);
    // The arguments are version, old number and new number. The version reported is the highest
    // bridge version, not the last one written, so writing 3, 12 and 4 gives 12.
    ASSERT_EQ(fvbb_bridge_write(FVAR_APP_ACCOUNTS, 3, 100, 200), 1);
    ASSERT_EQ(fvbb_bridge_write(FVAR_APP_ACCOUNTS, 12, 5, 6), 1);
    ASSERT_EQ(fvbb_bridge_write(FVAR_APP_ACCOUNTS, 4, 200, 300), 1);
    EXPECT_EQ(fvbb_database_version(FVAR_APP_ACCOUNTS), 12);
    EXPECT_EQ(fvbb_database_version(FVAR_APP(2)), 0);
    // A bridge from number 0 is refused and leaves the version at 12.
    EXPECT_EQ(fvbb_bridge_write(FVAR_APP_ACCOUNTS, 13, 0, 6), 0);
    EXPECT_EQ(fvbb_database_version(FVAR_APP_ACCOUNTS), 12);
}

TEST_P(FvarLibraryTest, WritingWithTheBridgesFollowsTheChainAndTakesTheOldNumberForm) {
    ASSERT_EQ(fvbb_bridge_write(FVAR_APP_ACCOUNTS, 3, 100, 200), 1);
    ASSERT_EQ(fvbb_bridge_write(FVAR_APP_ACCOUNTS, 4, 200, 300), 1);
    const std::string five = int_bytes(5);
    FVAR_TEXT written;
    // The write follows the chain 100 to 200 to 300 and stores under 300. The number form turns
    // the integer 5 into the amount 5.0.
    EXPECT_EQ(fvbb_data_write_by_type_and_bridge(FVAR_APP_ACCOUNTS, 100, PERIOD_A, FVAR_FORM_NUMBER, 0,
                                                 FVAR_REFERENCE_CLIENT, FVAR_TYPE_AMOUNT, five.data(), 0, 1, &written,
                                                 nullptr),
              1);
    // No bridge starts at 55, so the value is stored under 55 as the text "5".
    EXPECT_EQ(fvbb_data_write_by_type_and_bridge(FVAR_APP_ACCOUNTS, 55, PERIOD_A, FVAR_FORM_NUMBER, 0,
                                                 FVAR_REFERENCE_CALCULATED, FVAR_TYPE_TEXT, five.data(), 0, 1, &written,
                                                 nullptr),
              1);
    EXPECT_EQ(client_items(PERIOD_A), (std::vector<Item>{{300, FVAR_TYPE_AMOUNT, FVAR_REFERENCE_CLIENT, amount_bytes(5)}}));
    EXPECT_EQ(ordinary_items(PERIOD_A), (std::vector<Item>{{55, FVAR_TYPE_TEXT, FVAR_REFERENCE_CALCULATED, "5"}}));
    // The logged number is where the value landed after the bridges, not the number asked for.
    EXPECT_EQ(written, "F variable 300 written to account period 101\nF variable 55 written to account period 101\n");
}

TEST_P(FvarLibraryTest, ApplyingBridgesMovesTheClientsValuesNewerThanTheVersion) {
    // PERIOD_A and PERIOD_B belong to BUSINESS and PERIOD_OTHER to OTHER_BUSINESS, so applying
    // bridges to one business only touches its own periods.
    add_periods({{PERIOD_A, BUSINESS, 40000}, {PERIOD_B, BUSINESS, 40365}, {PERIOD_OTHER, OTHER_BUSINESS, 40000}});
    ASSERT_EQ(fvbb_bridge_write(FVAR_APP_ACCOUNTS, 2, 10, 11), 1);
    ASSERT_EQ(fvbb_bridge_write(FVAR_APP_ACCOUNTS, 3, 20, 21), 1);
    ASSERT_EQ(fvbb_bridge_write(FVAR_APP_ACCOUNTS, 4, 21, 22), 1);
    for (int32_t period : {PERIOD_A, PERIOD_B, PERIOD_OTHER}) {
        ASSERT_EQ(write_text(10, period, 0, "ten"), 1);
        ASSERT_EQ(write_text(20, period, FVAR_REFERENCE_CLIENT, "twenty"), 1);
    }
    // This value already sits where the chain will deliver number 20 in PERIOD_B, so the move must
    // replace it.
    ASSERT_EQ(write_text(22, PERIOD_B, 0, "replaced"), 1);

    // Taken at version 2: the bridges of versions 3 and 4 apply, in order.
    EXPECT_EQ(fvbb_apply_bridges_to_client(FVAR_APP_ACCOUNTS, BUSINESS, 2, 0), 1);
    for (int32_t period : {PERIOD_A, PERIOD_B}) {
        // In PERIOD_B the moved value "twenty" has taken the place of "replaced".
        EXPECT_EQ(ordinary_items(period), (std::vector<Item>{{10, FVAR_TYPE_TEXT, 0, "ten"}})) << period;
        EXPECT_EQ(client_items(period), (std::vector<Item>{{22, FVAR_TYPE_TEXT, FVAR_REFERENCE_CLIENT, "twenty"}}))
            << period;
    }
    EXPECT_EQ(tidy_numbers(PERIOD_OTHER), (std::vector<uint32_t>{10, 20}));

    // No version known: every bridge applies.
    EXPECT_EQ(fvbb_apply_bridges_to_client(FVAR_APP_ACCOUNTS, BUSINESS, 99, 1), 1);
    EXPECT_EQ(tidy_numbers(PERIOD_A), (std::vector<uint32_t>{11, 22}));
    // Up to date: nothing moves.
    EXPECT_EQ(fvbb_apply_bridges_to_client(FVAR_APP_ACCOUNTS, OTHER_BUSINESS, 4, 0), 1);
    // The other business's period was never moved by the first two calls, and at version 4 nothing
    // is newer.
    EXPECT_EQ(tidy_numbers(PERIOD_OTHER), (std::vector<uint32_t>{10, 20}));

    // Business 0 is refused, while an unknown business id succeeds with nothing to move.
    EXPECT_EQ(fvbb_apply_bridges_to_client(FVAR_APP_ACCOUNTS, 0, 0, 1), 0);
    EXPECT_EQ(fvbb_apply_bridges_to_client(FVAR_APP_ACCOUNTS, 999, 0, 1), 1);
}

TEST_P(FvarLibraryTest, ValuesCarryThePeriodAsAnSqlFixedField) {
    ASSERT_EQ(write_text(1, PERIOD_A, 0, "a"), 1);
    ASSERT_EQ(write_text(2, PERIOD_B, 0, "b"), 1);
    char column[64] = {};
    // This returns 0 when the fixed field maps to a column, and here the column name equals the
    // field name. The check runs on both back ends.
    ASSERT_EQ(CICOREGetDbColumnInfoFromFixedFieldName("qdat3005.qxl", "f_period_id", column, sizeof column), 0);
    EXPECT_STREQ(column, "f_period_id");
    // The prefill filter below is used only on the SQL back end.
    if (GetParam() != Backend::Sql) return;
    RecordFile file;
    ASSERT_EQ(file.open(data.file(FVAR_VALUES_FILE)), BT_OK);
    // The filter selects period 102, which is PERIOD_B, and a positive handle means the filter was
    // set up.
    const int prefill = CICOREUsePrefillCacheEmulator2(file.position(), 1, "(f_period_id = 102)");
    ASSERT_GT(prefill, 0);
    ASSERT_EQ(CICOREUsePrefillCacheForNextCall2(prefill), 0);
    ASSERT_EQ(file.get(BT_GET_FIRST, 1), BT_OK);
    // The first four bytes of a record are its period, so this shows the filter decided which
    // record came back first.
    EXPECT_EQ(get_i32(reinterpret_cast<const unsigned char *>(file.record.data())), PERIOD_B);
    EXPECT_EQ(CICOREDropPrefillCacheEmulator2(prefill), 0);
}

// Every TEST_P in the suite runs once for each value from both_backends(), with test names built
// by backend_name.
INSTANTIATE_TEST_SUITE_P(Backends, FvarLibraryTest, both_backends(), backend_name);

}  // namespace
