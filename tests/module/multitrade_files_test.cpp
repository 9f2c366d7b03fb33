// The per-trade record files (leased cars, per-trade business-tax records, building allowances):
// creation with their definitions, reads that unpack only the caller's records, raw reads with
// the period conversion, bare-key record types, duplicates, refused access; and the field tables
// of the business-tax record types.
#include "account_periods.h"
#include "catalogue.h"
#include "datafiles_fixture.h"
#include "fieldtables.h"
#include "layout_trade.h"
#include "per_trade_files.h"
#include "rm_spec.h"
#include "rm_store.h"
#include "layout_trade_tax.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// One above TEST_BUSINESS, so in every key layout a record of OTHER_BUSINESS with the same type
// sorts right after ours. A get-greater from our key therefore lands on theirs.
constexpr int32_t OTHER_BUSINESS = TEST_BUSINESS + 1;
constexpr int TAX_TYPE = 10;   // a business-tax type whose field set has a 256-byte field

// ---- the three files behind one shape ---------------------------------------------------------------

struct FileCase {
    const char *name;             // as stored on disk
    int (*open)();
    void (*close)();
    // key_size is also the fixed record length in the file's definition; record_size is the whole
    // buffer a raw read fills; field_set_size is the unpacked field set a read or write works on.
    int key_size, record_size, field_set_size;
    BtHandle *(*handle)();
    unsigned char *(*field_set)();
    const FIELD_TABLE *(*table)();
    int (*read)(int operation, unsigned char *key, void *field_set);
    // A non-zero convert asks for the period in the handed-over copy to be replaced by that
    // period's end date, and only when such a period exists.
    int (*raw)(int operation, unsigned char *key, unsigned char *record, int convert);
    int (*write)(int operation, const unsigned char *key, const void *field_set);
    int (*erase)();
    void (*definition)(unsigned char *out);
    int definition_size;
    // A key: record or allowance type, business, account period, a number telling records apart.
    void (*key)(unsigned char *out, int type, int32_t business, int32_t period, int32_t number);
    int item_type;                // a type that carries items
    int bare_type;                // a type that is its bare key
    bool raw_copies_bare;         // the raw read hands a record of the bare type over
    // Only the cases with this set take part in the period conversion test.
    bool converts_periods;
    int business_offset;          // of the business record number in the key
    int fill_step;                // fields filled: every one, or every other (allowances: the
                                  // items of every field do not fit the record buffer)
};

void car_key(unsigned char *out, int type, int32_t business, int32_t period, int32_t number) {
    // The whole key is zeroed first, so bytes outside the four fields are equal and whole keys can
    // be compared byte for byte after a read.
    std::memset(out, 0, CAR_KEY_SIZE);
    put_i16(out + CAR_RECORD_TYPE, int16_t(type));
    put_i32(out + CAR_BUSINESS_RECNO, business);
    put_i32(out + CAR_PERIOD, period);
    put_i32(out + CAR_NUMBER, number);
}

void tax_key(unsigned char *out, int type, int32_t business, int32_t period, int32_t number) {
    std::memset(out, 0, TRADE_TAX_KEY_SIZE);
    put_i16(out + TRADE_TAX_RECORD_TYPE, int16_t(type));
    put_i32(out + TRADE_TAX_BUSINESS_RECNO, business);
    put_i32(out + TRADE_TAX_PERIOD, period);
    put_i32(out + TRADE_TAX_CTAP_ID, number);
}

// The business comes first here and the type is four bytes wide, unlike the two-byte type that
// leads the car and business-tax keys.
void allowance_key(unsigned char *out, int type, int32_t business, int32_t period, int32_t number) {
    std::memset(out, 0, ALLOWANCE_KEY_SIZE);
    put_i32(out + ALLOWANCE_BUSINESS_RECNO, business);
    put_i32(out + ALLOWANCE_TYPE, type);
    put_i32(out + ALLOWANCE_FIELD1, number);
    put_i32(out + ALLOWANCE_PERIOD, period);
}

// The order matters: the duplicate test takes index 1 as the business-tax file. That entry's field
// set and table are bound to TAX_TYPE. The allowance raw read takes no convert argument, so its
// lambda drops it. Its converts_periods is false, and its fill_step of 2 keeps its items inside
// the record.
std::vector<FileCase> file_cases() {
    return {
        {"QDAT1325.QXL", OpenLeasedCarFile, CloseLeasedCarFile, CAR_KEY_SIZE, CAR_RECORD_BUFFER, CAR_FIELD_SET_SIZE,
         LeasedCarHandle, LeasedCarFieldSet, LeasedCarFieldTable, ReadLeasedCar, ReadLeasedCarRaw, WriteLeasedCar,
         DeleteLeasedCar, LeasedCarDefinition, CAR_DEFINITION_SIZE, car_key, CAR_TYPE_CAR, 2, false, true, CAR_BUSINESS_RECNO, 1},
        {"QDAT1350.QXL", OpenTradeTaxFile, CloseTradeTaxFile, TRADE_TAX_KEY_SIZE, TRADE_TAX_RECORD_BUFFER,
         TradeTaxFieldSetSize(TAX_TYPE), TradeTaxHandle, [] { return TradeTaxFieldSet(TAX_TYPE); },
         [] { return TradeTaxFieldTable(TAX_TYPE); }, ReadTradeTaxRecord, ReadTradeTaxRaw, WriteTradeTaxRecord,
         DeleteTradeTaxRecord, TradeTaxDefinition, TRADE_TAX_DEFINITION_SIZE, tax_key, TAX_TYPE, 7, false, true, TRADE_TAX_BUSINESS_RECNO, 1},
        {"QDAT1327.QXL", OpenAllowanceFile, CloseAllowanceFile, ALLOWANCE_KEY_SIZE, ALLOWANCE_RECORD_BUFFER,
         ALLOWANCE_FIELD_SET_SIZE, AllowanceHandle, AllowanceFieldSet, AllowanceFieldTable, ReadAllowance,
         [](int operation, unsigned char *key, unsigned char *record, int) { return ReadAllowanceRaw(operation, key, record); },
         WriteAllowance, DeleteAllowance, AllowanceDefinition, ALLOWANCE_DEFINITION_SIZE, allowance_key, 3, 6, true,
         false, ALLOWANCE_BUSINESS_RECNO, 2},
    };
}

// Fills every `step`th field of a table (the others are cleared): text fields with a text naming
// the seed and the tag (NUL within the field), plain fields with non-zero bytes.
void fill_fields(const FIELD_TABLE *table, int seed, int step = 1) {
    // index counts the rows, so with a step of 2 rows 1, 3, 5… stay cleared.
    int index = 0;
    for (const FIELD_TABLE *row = table; row->tag != FTAB_END; ++row, ++index) {
        auto *p = static_cast<unsigned char *>(row->place);
        std::memset(p, 0, row->length);
        if (index % step != 0) continue;
        if (row->type == FTAB_TEXT) {
            const std::string text = "S" + std::to_string(seed) + "T" + std::to_string(row->tag);
            // At most length - 1 bytes are copied, so the last byte keeps the NUL from the memset.
            // For example, seed 1 and tag 205 give "S1T205".
            std::memcpy(p, text.data(), std::min<size_t>(text.size(), row->length - 1));
        } else {
            // Each byte lies in 1..250, so it is never zero. For seed 1, tag 205 and i 0, 1 + (31
            // + 205) % 250 gives 237. Different seeds give different contents, so two records can
            // be told apart.
            for (uint32_t i = 0; i < row->length; ++i) p[i] = uint8_t(1 + (uint32_t(seed) * 31 + row->tag + i) % 250);
        }
    }
}

Bytes key_of(const FileCase &c, int type, int32_t business, int32_t period, int32_t number) {
    Bytes key(size_t(c.key_size));
    c.key(key.data(), type, business, period, number);
    return key;
}

// Fills the module's field set and hands a copy of it to the write.
Bytes write_filled(const FileCase &c, const Bytes &key, int seed, int expected_status = BT_OK) {
    // The table's field places lie inside the module's field set, so filling the table fills the
    // set that is then copied.
    fill_fields(c.table(), seed, c.fill_step);
    // The copy is taken before the write, so the bytes returned are the ones handed over even if
    // later fills change the module's set.
    Bytes fields(c.field_set(), c.field_set() + c.field_set_size);
    EXPECT_EQ(expected_status, c.write(BT_INSERT, key.data(), fields.data()));
    return fields;
}

// The items a field set packs into, terminator included.
Bytes packed_items(const FIELD_TABLE *table) {
    Bytes items(4096);
    // The scratch buffer is 4096 bytes. A length of 0 or less fails the expectation and leaves an
    // empty vector rather than resizing to a huge size.
    const int length = pack_field_items(FTAB_LONG_TAGS, table, items.data(), int(items.size()));
    EXPECT_GT(length, 0);
    items.resize(size_t(std::max(length, 0)));
    return items;
}

bool all_equal(const unsigned char *begin, const unsigned char *end, unsigned char value) {
    return std::all_of(begin, end, [value](unsigned char b) { return b == value; });
}

class MultitradeFilesTest : public DataFilesTest {
protected:
    // All three files are closed before the fixture's own teardown, so a test stopped by an ASSERT
    // partway through its loop leaves none open.
    void TearDown() override {
        CloseLeasedCarFile();
        CloseTradeTaxFile();
        CloseAllowanceFile();
        DataFilesTest::TearDown();
    }

    // The create definition the record manager keeps with a file.
    qx::rm::FileSpec stored_spec(const std::string &name) {
        std::unique_ptr<qx::rm::Store> own;
        std::unique_ptr<qx::rm::Table> table;
        qx::rm::Store *store = nullptr;
        std::string table_name;
        if (sql()) {
            int status = 0;
            store = qx::rm::sql_store(&status);
            table_name = name.substr(0, name.find('.'));
            std::transform(table_name.begin(), table_name.end(), table_name.begin(), ::tolower);
        } else {
            EXPECT_EQ(BT_OK, qx::rm::open_sqlite_store(data.file(name), true, false, &own));
            store = own.get();
        }
        if (!store || store->open_table(table_name, &table) != BT_OK) {
            ADD_FAILURE() << "no stored specification for " << name;
            return {};
        }
        return table->info().spec;
    }

    void insert_period(int32_t id, int32_t business, int32_t end_date) {
        AccountPeriod period;
        period.id = id;
        period.business_recno = business;
        period.end_date = end_date;
        // The start lies 364 days before the end, so an end of 45291 gives a start of 44927.
        period.start_date = end_date - 364;
        ASSERT_EQ(BT_OK, WriteAccountPeriod(BT_INSERT, period));
    }

    // Access level 0 makes the module refuse changes with an "Access Denied" message; the refusal
    // test sets 0xFFFF to give access back.
    void refuse_writes() { session_set16(session, SESSION_ACCESS_LEVEL, 0); }

    size_t messages_titled(const std::string &title) const {
        return size_t(std::count_if(ui.messages.begin(), ui.messages.end(), [&](const auto &m) { return m.title == title; }));
    }
};

// ---- definitions and creation --------------------------------------------------------------------------

struct ExpectedKeys {
    const char *name;
    std::vector<std::vector<std::pair<int, int>>> keys;   // (offset from 0, length) per segment
    // The flags every segment but the last must carry, and those of the last segment.
    uint16_t middle_flags, last_flags;
};

TEST(MultitradeDefinitions, MatchTheCatalogueByteForByte) {
    const std::vector<ExpectedKeys> expected = {
        {"QDAT1325.QXL", {{{0, 2}, {2, 4}, {6, 4}, {10, 2}, {12, 4}}}, 0x16, 0x06},
        {"QDAT1350.QXL", {{{0, 2}, {2, 4}, {6, 4}, {10, 4}, {14, 4}}}, 0x16, 0x06},
        {"QDAT1327.QXL",
         {{{0, 4}, {4, 4}, {8, 4}, {12, 4}, {16, 4}, {20, 4}}, {{0, 4}, {4, 4}, {16, 4}, {20, 4}, {8, 4}, {12, 4}}},
         0x112, 0x102},
    };
    const std::vector<FileCase> cases = file_cases();
    for (size_t i = 0; i < cases.size(); ++i) {
        const FileCase &c = cases[i];
        SCOPED_TRACE(c.name);
        // Sixteen guard bytes of 0xEE follow the definition's size, and the next check shows the
        // definition writes nothing into them.
        Bytes definition(size_t(c.definition_size) + 16, 0xEE);
        c.definition(definition.data());
        EXPECT_TRUE(all_equal(definition.data() + c.definition_size, definition.data() + definition.size(), 0xEE));
        definition.resize(size_t(c.definition_size));

        Bytes catalogue(1024);
        const int length = catalogue_file_spec(c.name, catalogue.data(), int(catalogue.size()));
        // A negative length becomes an empty vector, so the comparison fails instead of resizing
        // to a huge size.
        catalogue.resize(size_t(std::max(length, 0)));
        EXPECT_EQ(catalogue, definition);

        qx::rm::FileSpec spec;
        std::string error;
        ASSERT_TRUE(qx::rm::parse_file_spec(definition.data(), definition.size(), &spec, &error)) << error;
        // The record length of each file is its key size; a stored record's items follow the key,
        // as the raw read test shows.
        EXPECT_EQ(c.key_size, spec.record_length);
        EXPECT_EQ(1024, spec.page_size);
        EXPECT_EQ(5, spec.file_flags);
        ASSERT_EQ(expected[i].keys.size(), spec.keys.size());
        for (size_t k = 0; k < spec.keys.size(); ++k) {
            const auto &segments = spec.keys[k].segments;
            ASSERT_EQ(expected[i].keys[k].size(), segments.size());
            for (size_t s = 0; s < segments.size(); ++s) {
                EXPECT_EQ(expected[i].keys[k][s].first, segments[s].offset);
                EXPECT_EQ(expected[i].keys[k][s].second, segments[s].length);
                // The last segment of a key carries different flags from the segments before it.
                EXPECT_EQ(s + 1 < segments.size() ? expected[i].middle_flags : expected[i].last_flags, segments[s].flags);
                EXPECT_EQ(qx::rm::Collation::Unsigned, segments[s].collation);
            }
            EXPECT_FALSE(spec.keys[k].duplicates);
        }
    }
}

TEST_P(MultitradeFilesTest, FirstOpenCreatesTheFileWithItsDefinition) {
    for (const FileCase &c : file_cases()) {
        SCOPED_TRACE(c.name);
        // Only the file back end has a file on disk to look for; the first open must create it,
        // and the close leaves it there.
        if (!sql()) {
            EXPECT_FALSE(on_disk(data, c.name));
        }
        ASSERT_EQ(BT_OK, c.open());
        ASSERT_NE(nullptr, c.handle());
        EXPECT_EQ(uint32_t(c.record_size), c.handle()->record_capacity);
        c.close();
        EXPECT_EQ(nullptr, c.handle());
        if (!sql()) {
            EXPECT_TRUE(on_disk(data, c.name));
        }

        Bytes definition(size_t(c.definition_size));
        c.definition(definition.data());
        qx::rm::FileSpec expected;
        std::string error;
        ASSERT_TRUE(qx::rm::parse_file_spec(definition.data(), definition.size(), &expected, &error)) << error;
        // The definition the record manager kept when the first open created the file must agree
        // with the module's definition segment by segment.
        const qx::rm::FileSpec stored = stored_spec(c.name);
        EXPECT_EQ(expected.record_length, stored.record_length);
        EXPECT_EQ(expected.page_size, stored.page_size);
        EXPECT_EQ(expected.file_flags, stored.file_flags);
        ASSERT_EQ(expected.keys.size(), stored.keys.size());
        for (size_t k = 0; k < expected.keys.size(); ++k) {
            ASSERT_EQ(expected.keys[k].segments.size(), stored.keys[k].segments.size());
            for (size_t s = 0; s < expected.keys[k].segments.size(); ++s) {
                EXPECT_EQ(expected.keys[k].segments[s].offset, stored.keys[k].segments[s].offset);
                EXPECT_EQ(expected.keys[k].segments[s].length, stored.keys[k].segments[s].length);
                EXPECT_EQ(expected.keys[k].segments[s].flags, stored.keys[k].segments[s].flags);
            }
        }
        // Opening again finds the file.
        ASSERT_EQ(BT_OK, c.open());
        c.close();
    }
    EXPECT_TRUE(ui.messages.empty());
}

TEST_P(MultitradeFilesTest, AnOpenThatFailsIsReported) {
    // On the file back end, a folder with the file's name makes the open fail, which must be
    // reported under "Record Manager Error" and leave no handle.
    if (sql()) GTEST_SKIP() << "the file back end only: a folder in the place of the file";
    for (const FileCase &c : file_cases()) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directory(data.file(c.name));
        ui.messages.clear();
        EXPECT_NE(BT_OK, c.open());
        EXPECT_EQ(nullptr, c.handle());
        EXPECT_GE(messages_titled("Record Manager Error"), 1u);
    }
}

// ---- reads ---------------------------------------------------------------------------------------------

TEST_P(MultitradeFilesTest, ReadUnpacksOnlyTheCallersRecord) {
    for (const FileCase &c : file_cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(BT_OK, c.open());
        const Bytes ours = key_of(c, c.item_type, TEST_BUSINESS, 0, 1);
        const Bytes theirs = key_of(c, c.item_type, OTHER_BUSINESS, 0, 1);
        // Different seeds make our fields and theirs differ, so a read of the wrong record cannot
        // pass.
        const Bytes our_fields = write_filled(c, ours, 1);
        const Bytes their_fields = write_filled(c, theirs, 2);

        Bytes key = ours;
        // The 0xCC fill shows which bytes the read wrote.
        Bytes buffer(size_t(c.field_set_size), 0xCC);
        ASSERT_EQ(BT_OK, c.read(BT_GET_EQUAL, key.data(), buffer.data()));
        EXPECT_EQ(ours, key);
        EXPECT_EQ(our_fields, buffer);

        // Get greater meets the other business's record: its key comes back, nothing is unpacked.
        std::fill(buffer.begin(), buffer.end(), 0xCC);
        ASSERT_EQ(BT_OK, c.read(BT_GET_GREATER, key.data(), buffer.data()));
        EXPECT_EQ(theirs, key);
        EXPECT_TRUE(all_equal(buffer.data(), buffer.data() + buffer.size(), 0xCC));
        // The get-equal above unpacked our record into the module's field set as well. The
        // get-greater onto the other business did not overwrite it, even though that business's
        // fields were written last.
        EXPECT_EQ(our_fields, Bytes(c.field_set(), c.field_set() + c.field_set_size));
        // Nothing sorts after the other business's record.
        EXPECT_EQ(BT_END_OF_FILE, c.read(BT_GET_GREATER, key.data(), buffer.data()));

        // Without a buffer the module's field set still receives the caller's record.
        key = theirs;
        ASSERT_EQ(BT_OK, c.read(BT_GET_EQUAL, key.data(), nullptr));
        EXPECT_EQ(their_fields, Bytes(c.field_set(), c.field_set() + c.field_set_size));
        c.close();
    }
    EXPECT_TRUE(ui.messages.empty());
}

TEST_P(MultitradeFilesTest, RawReadCopiesTheWholeRecord) {
    for (const FileCase &c : file_cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(BT_OK, c.open());
        const Bytes ours = key_of(c, c.item_type, TEST_BUSINESS, 0, 1);
        // The packed items are taken right after our write, while the module's field set still
        // holds seed 4, so they are exactly the items stored with our key.
        write_filled(c, ours, 4);
        const Bytes items = packed_items(c.table());
        write_filled(c, key_of(c, c.item_type, OTHER_BUSINESS, 0, 1), 5);

        Bytes key = ours;
        Bytes record(size_t(c.record_size), 0xCC);
        ASSERT_EQ(BT_OK, c.raw(BT_GET_EQUAL, key.data(), record.data(), 0));
        // A raw record is the key followed by the packed items, with the rest of the buffer zeroed
        // up to record_size.
        const size_t length = size_t(c.key_size) + items.size();
        EXPECT_EQ(length, c.handle()->data_length);
        EXPECT_EQ(ours, Bytes(record.begin(), record.begin() + c.key_size));
        EXPECT_EQ(items, Bytes(record.begin() + c.key_size, record.begin() + long(length)));
        EXPECT_TRUE(all_equal(record.data() + length, record.data() + record.size(), 0));

        // The other business's record is not handed over.
        std::fill(record.begin(), record.end(), 0xCC);
        ASSERT_EQ(BT_OK, c.raw(BT_GET_GREATER, key.data(), record.data(), 0));
        // The key comes back as the other business's key, but the record buffer keeps its 0xCC
        // fill.
        EXPECT_EQ(OTHER_BUSINESS, get_i32(key.data() + c.business_offset));
        EXPECT_TRUE(all_equal(record.data(), record.data() + record.size(), 0xCC));
        c.close();
    }
}

TEST_P(MultitradeFilesTest, TypesWithoutItemsAreTheirBareKey) {
    for (const FileCase &c : file_cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(BT_OK, c.open());
        const Bytes key0 = key_of(c, c.bare_type, TEST_BUSINESS, 0, 1);
        write_filled(c, key0, 6);

        Bytes key = key0;
        Bytes buffer(size_t(c.field_set_size), 0xCC);
        ASSERT_EQ(BT_OK, c.read(BT_GET_EQUAL, key.data(), buffer.data()));
        // A data length equal to the key size means nothing follows the key, so the read has no
        // items to unpack and leaves the buffer untouched.
        EXPECT_EQ(uint32_t(c.key_size), c.handle()->data_length);
        EXPECT_TRUE(all_equal(buffer.data(), buffer.data() + buffer.size(), 0xCC));

        Bytes record(size_t(c.record_size), 0xCC);
        ASSERT_EQ(BT_OK, c.raw(BT_GET_EQUAL, key.data(), record.data(), 1));
        // With convert 1, the allowance raw read hands the bare key over followed by zeros, while
        // the other two files leave the record buffer untouched.
        if (c.raw_copies_bare) {
            EXPECT_EQ(key0, Bytes(record.begin(), record.begin() + c.key_size));
            EXPECT_TRUE(all_equal(record.data() + c.key_size, record.data() + record.size(), 0));
        } else {
            EXPECT_TRUE(all_equal(record.data(), record.data() + record.size(), 0xCC));
        }
        // An update keeps it bare.
        fill_fields(c.table(), 7, c.fill_step);
        // The fields are filled, yet the updated record stays as long as its key.
        ASSERT_EQ(BT_OK, c.write(BT_UPDATE, key0.data(), c.field_set()));
        ASSERT_EQ(BT_OK, c.read(BT_GET_EQUAL, key.data(), nullptr));
        EXPECT_EQ(uint32_t(c.key_size), c.handle()->data_length);
        c.close();
    }
}

// The period stored in the key, the convert flag passed to the raw read, and the period expected
// in the copy handed over.
struct PeriodCase {
    int32_t stored;
    int convert;
    int32_t handed_over;
};

TEST_P(MultitradeFilesTest, PeriodConversionOfTheRawReads) {
    constexpr int32_t PERIOD_ID = 7001, END_DATE = 45291;
    ASSERT_EQ(BT_OK, CreateAccountPeriods());
    ASSERT_EQ(BT_OK, OpenAccountPeriods());
    insert_period(PERIOD_ID, TEST_BUSINESS, END_DATE);
    ui.messages.clear();
    // Period 7001 exists, so converting gives its end date; without conversion the ID itself is
    // handed over. The IDs 0, -3 and 9999 have no period and come back as stored.
    const std::vector<PeriodCase> periods = {
        {PERIOD_ID, 1, END_DATE}, {PERIOD_ID, 0, PERIOD_ID}, {0, 1, 0}, {-3, 1, -3}, {9999, 1, 9999},
    };
    for (const FileCase &c : file_cases()) {
        if (!c.converts_periods) continue;
        SCOPED_TRACE(c.name);
        ASSERT_EQ(BT_OK, c.open());
        int32_t number = 0;
        for (const PeriodCase &p : periods) {
            SCOPED_TRACE(std::to_string(p.stored) + (p.convert ? " converted" : " as stored"));
            // number counts up through the cases, so each one writes its own key and uses its own
            // seed.
            const Bytes key0 = key_of(c, c.item_type, TEST_BUSINESS, p.stored, ++number);
            write_filled(c, key0, number);
            // A marker ID of 1234 in g_period shows the conversion lookup leaves the module's
            // current period as it was.
            g_period = AccountPeriod{};
            g_period.id = 1234;
            Bytes key = key0;
            Bytes record(size_t(c.record_size), 0xCC);
            ASSERT_EQ(BT_OK, c.raw(BT_GET_EQUAL, key.data(), record.data(), p.convert));
            // Offset 6 starts the third key segment, the period, in both the car and business-tax
            // layouts. Only the copy handed over is converted; the caller's key and the handle's
            // record keep the stored ID.
            EXPECT_EQ(p.handed_over, get_i32(record.data() + 6));
            EXPECT_EQ(p.stored, get_i32(key.data() + 6));
            EXPECT_EQ(p.stored, get_i32(c.handle()->record + 6));
            EXPECT_EQ(1234, g_period.id);
        }
        c.close();
    }
    // The periods file opened at the start of the test is closed again.
    CloseAccountPeriods(0);
    EXPECT_TRUE(ui.messages.empty());
}

// ---- writes --------------------------------------------------------------------------------------------

struct DuplicateCase {
    char answer;
    int status;
    bool overwritten;
};

TEST_P(MultitradeFilesTest, DuplicateBusinessTaxRecordIsSkippedOrOverwritten) {
    const FileCase c = file_cases()[1];
    ASSERT_EQ(BT_OK, c.open());
    // 'O' overwrites and 'S' skips, both with BT_OK. 'C' fails with BT_DUPLICATE_KEY and one
    // "Record Manager Error" message.
    const std::vector<DuplicateCase> cases = {{'O', BT_OK, true}, {'S', BT_OK, false}, {'C', BT_DUPLICATE_KEY, false}};
    int32_t ctap = 30;
    for (const DuplicateCase &d : cases) {
        SCOPED_TRACE(std::string(1, d.answer));
        ui.entries.clear();
        ui.messages.clear();
        // ctap advances to 31, 32 and 33, so each case starts from a key no earlier case used.
        const Bytes key = key_of(c, TAX_TYPE, TEST_BUSINESS, 7001, ++ctap);
        const Bytes first = write_filled(c, key, 1);
        // The answer is queued before the second insert, the only write that meets a duplicate.
        ui.answer_prompt(d.answer);
        const Bytes second = write_filled(c, key, 2, d.status);

        const auto prompts = ui.of_kind(qx::ui::RecordingInterface::Kind::Prompt);
        ASSERT_EQ(1u, prompts.size());
        EXPECT_EQ("Duplicate record detected in extract file.\n\nRecord Type = 10\nAccount Period Id = 7001\nCTAP Id = " +
                      std::to_string(ctap),
                  prompts[0].text);
        EXPECT_EQ((std::vector<std::string>{"Skip", "Overwrite"}), prompts[0].buttons);
        EXPECT_EQ('O', prompts[0].default_answer);
        EXPECT_EQ(d.status == BT_OK ? 0u : 1u, messages_titled("Record Manager Error"));

        Bytes read_key = key;
        Bytes stored(size_t(c.field_set_size));
        ASSERT_EQ(BT_OK, c.read(BT_GET_EQUAL, read_key.data(), stored.data()));
        EXPECT_EQ(d.overwritten ? second : first, stored);
    }
    // An update is not a duplicate: no question.
    ui.entries.clear();
    // This is the key of the last case, already present, so an update reaches an existing record.
    const Bytes key = key_of(c, TAX_TYPE, TEST_BUSINESS, 7001, ctap);
    fill_fields(c.table(), 3);
    EXPECT_EQ(BT_OK, c.write(BT_UPDATE, key.data(), c.field_set()));
    EXPECT_TRUE(ui.of_kind(qx::ui::RecordingInterface::Kind::Prompt).empty());
}

TEST_P(MultitradeFilesTest, RefusedAccessWritesAndDeletesNothing) {
    for (const FileCase &c : file_cases()) {
        SCOPED_TRACE(c.name);
        // Full access first, so the record that must survive the refusal is really written.
        session_set16(session, SESSION_ACCESS_LEVEL, 0xFFFF);
        ui.messages.clear();
        ASSERT_EQ(BT_OK, c.open());
        const Bytes kept = key_of(c, c.item_type, TEST_BUSINESS, 0, 1);
        const Bytes fields = write_filled(c, kept, 1);

        refuse_writes();
        const Bytes refused = key_of(c, c.item_type, TEST_BUSINESS, 0, 2);
        fill_fields(c.table(), 2, c.fill_step);
        // A refused insert still returns BT_OK but stores nothing, as the key-not-found read
        // shows.
        EXPECT_EQ(BT_OK, c.write(BT_INSERT, refused.data(), c.field_set()));
        Bytes key = refused;
        EXPECT_EQ(BT_KEY_NOT_FOUND, c.read(BT_GET_EQUAL, key.data(), nullptr));
        key = kept;
        fill_fields(c.table(), 3, c.fill_step);
        EXPECT_EQ(BT_OK, c.write(BT_UPDATE, kept.data(), c.field_set()));
        // This read makes the kept record the one last read, which the erase, taking no key, acts
        // on.
        ASSERT_EQ(BT_OK, c.read(BT_GET_EQUAL, key.data(), nullptr));
        EXPECT_EQ(BT_OK, c.erase());
        key = kept;
        Bytes stored(size_t(c.field_set_size));
        ASSERT_EQ(BT_OK, c.read(BT_GET_EQUAL, key.data(), stored.data()));
        EXPECT_EQ(fields, stored);
        // Three messages: one each for the refused insert, update and erase.
        EXPECT_EQ(3u, messages_titled("Access Denied"));

        // With access the delete removes the record last read.
        session_set16(session, SESSION_ACCESS_LEVEL, 0xFFFF);
        EXPECT_EQ(BT_OK, c.erase());
        key = kept;
        EXPECT_EQ(BT_KEY_NOT_FOUND, c.read(BT_GET_EQUAL, key.data(), nullptr));
        c.close();
    }
}

// Every field of an allowance filled makes more items than its 280-byte record holds: the write
// fails, is reported, and stores nothing.
TEST_P(MultitradeFilesTest, AllowanceTooLongForItsRecordIsRefusedAndReported) {
    ASSERT_EQ(BT_OK, OpenAllowanceFile());
    unsigned char key[ALLOWANCE_KEY_SIZE];
    allowance_key(key, 1, TEST_BUSINESS, 0, 1);
    // Every field is filled (step 1) to push the allowance's items past its record.
    fill_fields(AllowanceFieldTable(), 1);
    EXPECT_EQ(BT_DATA_BUFFER_TOO_SHORT, WriteAllowance(BT_INSERT, key, AllowanceFieldSet()));
    EXPECT_EQ(1u, messages_titled("Record Manager Error"));
    EXPECT_EQ(BT_KEY_NOT_FOUND, ReadAllowance(BT_GET_EQUAL, key, nullptr));
}

// Each business-tax type is inserted with the same business, period and number, so the keys differ
// only by record type and all can coexist. The seed is the type number.
TEST_P(MultitradeFilesTest, EveryBusinessTaxTypeRoundTripsWithEveryFieldFilled) {
    ASSERT_EQ(BT_OK, OpenTradeTaxFile());
    std::vector<Bytes> written;
    for (const TradeTaxType &t : TRADE_TAX_TYPES) {
        unsigned char key[TRADE_TAX_KEY_SIZE];
        tax_key(key, t.type, TEST_BUSINESS, 7001, 1);
        fill_fields(TradeTaxFieldTable(t.type), t.type);
        written.emplace_back(TradeTaxFieldSet(t.type), TradeTaxFieldSet(t.type) + t.field_set_size);
        ASSERT_EQ(BT_OK, WriteTradeTaxRecord(BT_INSERT, key, written.back().data())) << t.type;
    }
    for (size_t i = 0; i < std::size(TRADE_TAX_TYPES); ++i) {
        const TradeTaxType &t = TRADE_TAX_TYPES[i];
        unsigned char key[TRADE_TAX_KEY_SIZE];
        tax_key(key, t.type, TEST_BUSINESS, 7001, 1);
        Bytes stored(t.field_set_size);
        ASSERT_EQ(BT_OK, ReadTradeTaxRecord(BT_GET_EQUAL, key, stored.data())) << t.type;
        EXPECT_EQ(written[i], stored) << t.type;
    }
    EXPECT_TRUE(ui.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, MultitradeFilesTest, both_backends(), backend_name);

// ---- field tables ----------------------------------------------------------------------------------------

struct TableRow {
    uint32_t tag;
    long offset;
    uint32_t length;
    uint16_t type;
};

std::vector<TableRow> rows_of(const FIELD_TABLE *table, const unsigned char *field_set) {
    std::vector<TableRow> rows;
    for (const FIELD_TABLE *row = table; row->tag != FTAB_END; ++row)
        rows.push_back({row->tag, static_cast<const unsigned char *>(row->place) - field_set, row->length, row->type});
    return rows;
}

// The row that starts exactly at the offset, or null when none does.
const TableRow *row_at(const std::vector<TableRow> &rows, long offset) {
    for (const TableRow &row : rows)
        if (row.offset == offset) return &row;
    return nullptr;
}

// Every byte from `from` to `to` lies in plain fields that start and end inside that range.
bool plain_fields_cover(const std::vector<TableRow> &rows, long from, long to) {
    long at = from;
    while (at < to) {
        const TableRow *row = row_at(rows, at);
        if (!row || row->type != FTAB_BYTES) return false;
        at += long(row->length);
    }
    return at == to;
}

// The rows are sorted by offset, then each must start where the previous one ended, with a
// non-zero length, a known type and a unique tag, and the last must end at the field set's size.
// Any type of 500 bytes or more must have a field of at least 256 bytes.
TEST(MultitradeFieldTables, EveryBusinessTaxTableCoversItsFieldSetExactly) {
    for (const TradeTaxType &t : TRADE_TAX_TYPES) {
        SCOPED_TRACE(t.type);
        ASSERT_TRUE(IsTradeTaxType(t.type));
        ASSERT_EQ(t.field_set_size, TradeTaxFieldSetSize(t.type));
        ASSERT_NE(nullptr, TradeTaxFieldTable(t.type));
        std::vector<TableRow> rows = rows_of(TradeTaxFieldTable(t.type), TradeTaxFieldSet(t.type));
        std::sort(rows.begin(), rows.end(), [](const TableRow &a, const TableRow &b) { return a.offset < b.offset; });
        long at = 0;
        std::set<uint32_t> tags;
        uint32_t longest = 0;
        for (const TableRow &row : rows) {
            EXPECT_EQ(at, row.offset) << "gap or overlap before tag " << row.tag;
            EXPECT_GT(row.length, 0u);
            EXPECT_TRUE(row.type == FTAB_BYTES || row.type == FTAB_TEXT);
            EXPECT_TRUE(tags.insert(row.tag).second) << "tag " << row.tag << " twice";
            at = row.offset + long(row.length);
            longest = std::max(longest, row.length);
        }
        EXPECT_EQ(long(t.field_set_size), at);
        if (t.field_set_size >= 500) {
            EXPECT_GE(longest, 256u);
        }

        // Every field filled still fits the record buffer.
        fill_fields(TradeTaxFieldTable(t.type), 9);
        // The room left for items after the key in a record buffer; a positive packed length shows
        // every field filled still fits.
        Bytes items(size_t(TRADE_TAX_RECORD_BUFFER - TRADE_TAX_KEY_SIZE));
        EXPECT_GT(pack_field_items(FTAB_LONG_TAGS, TradeTaxFieldTable(t.type), items.data(), int(items.size())), 0);
    }
    // Values that are not business-tax types get size 0 and null pointers from every lookup.
    for (const int other : {0, 7, 11, 200, 257, -5}) {
        EXPECT_FALSE(IsTradeTaxType(other));
        EXPECT_EQ(0, TradeTaxFieldSetSize(other));
        EXPECT_EQ(nullptr, TradeTaxFieldSet(other));
        EXPECT_EQ(nullptr, TradeTaxFieldTable(other));
    }
}

TEST(MultitradeFieldTables, FieldsNamedForTheRestoreAndTheLeadingRows) {
    const auto rows = [](int type) { return rows_of(TradeTaxFieldTable(type), TradeTaxFieldSet(type)); };
    const std::vector<TableRow> type5 = rows(5);
    ASSERT_GE(type5.size(), 5u);
    // The leading rows of type 5, in table order, must match TRADE_TAX_TYPE5_FIELDS. The fifth,
    // tag 205 at offset 18, starts a run of plain fields up to 48.
    for (size_t i = 0; i < std::size(TRADE_TAX_TYPE5_FIELDS); ++i) {
        const FieldRow &f = TRADE_TAX_TYPE5_FIELDS[i];
        EXPECT_EQ(f.tag, type5[i].tag);
        EXPECT_EQ(long(f.offset), type5[i].offset);
        EXPECT_EQ(f.length, type5[i].length);
        EXPECT_EQ(f.type, type5[i].type);
    }
    EXPECT_EQ(205u, type5[4].tag);
    EXPECT_EQ(18, type5[4].offset);
    EXPECT_TRUE(plain_fields_cover(type5, 18, 48));

    const std::vector<TableRow> type15 = rows(15);
    ASSERT_EQ(std::size(TRADE_TAX_TYPE15_FIELDS), type15.size());
    for (size_t i = 0; i < type15.size(); ++i) {
        EXPECT_EQ(TRADE_TAX_TYPE15_FIELDS[i].tag, type15[i].tag);
        EXPECT_EQ(long(TRADE_TAX_TYPE15_FIELDS[i].offset), type15[i].offset);
        EXPECT_EQ(TRADE_TAX_TYPE15_FIELDS[i].length, type15[i].length);
        EXPECT_EQ(TRADE_TAX_TYPE15_FIELDS[i].type, type15[i].type);
    }

    // Type 10 must hold a 256-byte field, which is why TAX_TYPE is 10.
    const TableRow *wide = nullptr;
    for (const TableRow &row : rows(10))
        if (row.length == 256) wide = &row;
    EXPECT_NE(nullptr, wide);

    const std::vector<TableRow> type101 = rows(101);
    ASSERT_NE(nullptr, row_at(type101, TRADE_TAX_101_IDENTIFIER));
    EXPECT_EQ(4u, row_at(type101, TRADE_TAX_101_IDENTIFIER)->length);
    // The spans checked are 8 * 8 and 6 * 8 bytes from the amounts offsets of type 101, and 14 * 8
    // bytes for type 102.
    EXPECT_TRUE(plain_fields_cover(type101, TRADE_TAX_101_AMOUNTS1, TRADE_TAX_101_AMOUNTS1 + 8 * 8));
    EXPECT_TRUE(plain_fields_cover(type101, TRADE_TAX_101_AMOUNTS2, TRADE_TAX_101_AMOUNTS2 + 6 * 8));
    const std::vector<TableRow> type102 = rows(102);
    ASSERT_NE(nullptr, row_at(type102, TRADE_TAX_102_KIND));
    EXPECT_EQ(256u, row_at(type102, TRADE_TAX_102_KIND)->length);
    EXPECT_EQ(FTAB_TEXT, row_at(type102, TRADE_TAX_102_KIND)->type);
    ASSERT_NE(nullptr, row_at(type102, TRADE_TAX_102_SOURCE));
    EXPECT_EQ(4u, row_at(type102, TRADE_TAX_102_SOURCE)->length);
    EXPECT_TRUE(plain_fields_cover(type102, TRADE_TAX_102_AMOUNTS, TRADE_TAX_102_AMOUNTS + 14 * 8));
}

TEST(MultitradeFieldTables, LeasedCarAndAllowanceTablesFollowTheirLayouts) {
    struct Case {
        const FIELD_TABLE *table;
        const unsigned char *field_set;
        const FieldRow *rows;
        size_t count;
    };
    // The rows are compared in table order, unsorted, against each layout's field list.
    for (const Case &c : {Case{LeasedCarFieldTable(), LeasedCarFieldSet(), CAR_FIELDS, std::size(CAR_FIELDS)},
                          Case{AllowanceFieldTable(), AllowanceFieldSet(), ALLOWANCE_FIELDS, std::size(ALLOWANCE_FIELDS)}}) {
        const std::vector<TableRow> rows = rows_of(c.table, c.field_set);
        ASSERT_EQ(c.count, rows.size());
        for (size_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(c.rows[i].tag, rows[i].tag);
            EXPECT_EQ(long(c.rows[i].offset), rows[i].offset);
            EXPECT_EQ(c.rows[i].length, rows[i].length);
            EXPECT_EQ(c.rows[i].type, rows[i].type);
        }
    }
    // The leased car's bytes 136 to 147 belong to no field.
    const std::vector<TableRow> cars = rows_of(LeasedCarFieldTable(), LeasedCarFieldSet());
    // No leased car field may overlap bytes 136 to 147.
    for (const TableRow &row : cars) EXPECT_TRUE(row.offset + long(row.length) <= 136 || row.offset >= 148);
}

}  // namespace
