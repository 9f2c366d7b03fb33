// The five multiple-trade id updates, run with a table of old and new id lists against records of
// every file they rewrite: tax data, leased cars, per-trade business-tax records, the chart's
// fixed-asset policies and the post-file business-tax records. Every record is checked after
// each call: the client's listed ids mapped once (swaps and chains too), ids of 0 where they mean
// no trade left alone, and other businesses' records untouched.
#include "account_periods.h"
#include "catalogue.h"
#include "datafiles_fixture.h"
#include "layout_assets.h"
#include "layout_post.h"
#include "layout_practice.h"
#include "layout_trade.h"
#include "per_trade_files.h"
#include "practice.h"
#include "qxabak.h"
#include "record_file.h"
#include "replace_steps.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Records = std::vector<std::string>;

constexpr int32_t CLIENT = TEST_BUSINESS;            // on chart ABCD, post-file code 0A1
constexpr int32_t OTHER = TEST_BUSINESS + 1;         // another client of the chart
constexpr int32_t ELTD_NAMESAKE = TEST_BUSINESS + 2; // holds on ABCD the code CLIENT has on ELTD
constexpr int32_t CLIENT_PERIODS[] = {101, 102};
constexpr int32_t OTHER_PERIOD = 201;

struct UpdateCase {
    const char *name;
    std::vector<int> old_ids, new_ids;
    int count;                 // -1: the lists' size
    bool null_old = false, null_new = false;
};

const UpdateCase CASES[] = {
    {"empty lists", {}, {}, -1},
    {"one id", {5}, {8}, -1},
    {"swap", {5, 6}, {6, 5}, -1},
    {"chain", {5, 6}, {6, 7}, -1},
    {"id not listed", {7}, {3}, -1},
    {"listed twice", {5, 5}, {8, 9}, -1},
    {"zero listed", {0}, {9}, -1},
    {"negative count", {5}, {8}, -3},
    {"null old ids", {5}, {8}, 1, true, false},
    {"null new ids", {5}, {8}, 1, false, true},
};

// What the call may change: nothing for a count of 0 or less or a missing list.
bool changes(const UpdateCase &c) { return c.count != 0 && c.count > -2 && !c.null_old && !c.null_new && !c.old_ids.empty(); }

// The new id of a listed id (the first entry), or -1 when it is not listed or nothing changes.
int64_t mapped(const UpdateCase &c, int32_t id) {
    if (!changes(c)) return -1;
    for (size_t i = 0; i < c.old_ids.size(); ++i)
        if (c.old_ids[i] == id) return c.new_ids[i];
    return -1;
}

unsigned char *at(std::string &s, int offset) { return reinterpret_cast<unsigned char *>(&s[size_t(offset)]); }
int32_t i32(const std::string &s, int offset) { return get_i32(reinterpret_cast<const unsigned char *>(s.data()) + offset); }

std::string short_item(uint16_t tag, int32_t value) {
    std::string item(7, '\0');
    put_i16(at(item, 0), int16_t(tag));
    item[2] = 4;
    put_i32(at(item, 3), value);
    return item;
}
const std::string SHORT_END("\xFF\xFF", 2);

// The 4-byte value of the first short-tag item of a tag after `items`, or -1.
int64_t short_value(const std::string &r, int items, uint16_t tag) {
    for (size_t p = size_t(items); p + 3 <= r.size() && uint16_t(get_i16(reinterpret_cast<const unsigned char *>(&r[p]))) != 0xFFFF;) {
        const size_t size = uint8_t(r[p + 2]);
        if (uint16_t(get_i16(reinterpret_cast<const unsigned char *>(&r[p]))) == tag && size == 4) return i32(r, int(p + 3));
        p += 3 + size;
    }
    return -1;
}

// The 4-byte value of a long-tag item after `items`, or 0 when the record has none (a zero field is
// not packed).
int32_t long_value(const std::string &r, int items, uint32_t tag) {
    for (size_t p = size_t(items); p + 6 <= r.size() && uint32_t(i32(r, int(p))) != 0xFFFFFFFFu;) {
        const size_t size = uint16_t(get_i16(reinterpret_cast<const unsigned char *>(&r[p + 4])));
        if (uint32_t(i32(r, int(p))) == tag && size >= 4) return i32(r, int(p + 6));
        p += 6 + size;
    }
    return 0;
}

// ---- the records each file starts with ------------------------------------------------------------

struct TaxDataSeed { int32_t serial, period; int16_t field; int32_t id; };
const TaxDataSeed TAX_DATA[] = {
    {1, 101, 1, 5}, {2, 101, 1, 6}, {3, 101, 2, 7}, {4, 101, 2, 3}, {5, 102, 1, 5},
    {6, 101, 3, 0}, {7, 102, 2, 6}, {8, OTHER_PERIOD, 1, 5}, {9, OTHER_PERIOD, 1, 6},
};

struct CarSeed { int32_t serial, business, id; };
const CarSeed CARS[] = {{11, CLIENT, 5}, {12, CLIENT, 6}, {13, CLIENT, 7}, {14, CLIENT, 3},
                        {15, CLIENT, 0}, {16, OTHER, 5}, {17, OTHER, 0}};
constexpr int32_t BARE_CAR_NUMBER = 18;   // a record of type 2: a bare key, never rewritten

struct TradeTaxSeed { int16_t type; int32_t business, period, ctap, id; };
const TradeTaxSeed TRADE_TAX[] = {
    {65, CLIENT, 101, 1, 5},  {65, CLIENT, 101, 1, 6},  {65, CLIENT, 101, 5, 7}, {215, CLIENT, 101, 2, 5},
    {215, CLIENT, 102, 2, 6}, {251, CLIENT, 101, 3, 0}, {251, CLIENT, 101, 3, 3}, {10, CLIENT, 101, 4, 5},
    {65, OTHER, 201, 1, 5},   {251, OTHER, 201, 1, 6},
};

struct ShortSeed { int32_t serial, business, id; };
const ShortSeed POLICIES[] = {{21, CLIENT, 5}, {22, CLIENT, 6}, {23, CLIENT, 0}, {24, CLIENT, 7}, {25, OTHER, 5}, {26, OTHER, 6}};
const ShortSeed POSTINGS[] = {{31, CLIENT, 5}, {32, CLIENT, 6}, {33, CLIENT, 0}, {34, CLIENT, 3}};
const ShortSeed NAMESAKE_POSTINGS[] = {{41, ELTD_NAMESAKE, 5}, {42, ELTD_NAMESAKE, 6}};

std::string tax_data_record(const TaxDataSeed &s) {
    std::string r(TAX_DATA_KEY_SIZE, '\0');
    put_i32(at(r, TAX_DATA_PERIOD), s.period);
    put_i16(at(r, TAX_DATA_FIELD), s.field);
    put_i32(at(r, TAX_DATA_TRADE_ID), s.id);
    return r + short_item(1, s.serial) + SHORT_END;
}

std::string policy_record(const ShortSeed &s) {
    std::string r(POLICY_ITEMS, '\0');
    put_i32(at(r, POLICY_BUSINESS_RECNO), s.business);
    put_i32(at(r, POLICY_NUMBER), s.serial);
    return r + short_item(100, 1000 + s.serial) + short_item(POLICY_TAG_TRADE_ID, s.id) + SHORT_END;
}

std::string post_tax_record(const ShortSeed &s) {
    std::string r(POST_TAX_ITEMS, '\0');
    put_i16(at(r, POST_TAX_RECORD_TYPE), 1);
    put_i32(at(r, POST_TAX_KEY5), s.serial);
    return r + short_item(50, 2000 + s.serial) + short_item(POST_TAX_TAG_TRADE_ID, s.id) + SHORT_END;
}

// The record with the 4 bytes at `offset` replaced (a mapped trade id), or as it is.
std::string with_id(std::string r, int offset, int64_t id) {
    if (id >= 0) put_i32(at(r, offset), int32_t(id));
    return r;
}

Records sorted(Records r) {
    std::sort(r.begin(), r.end());
    return r;
}

class TradeIdUpdatesTest : public DataFilesTest {
protected:
    void SetUp() override {
        DataFilesTest::SetUp();
        ResetReplaceState();
        seed();
    }
    void TearDown() override {
        ResetReplaceState();
        DataFilesTest::TearDown();
    }
    // Every file emptied and seeded again.
    void restart() {
        TearDown();
        for (const auto *folder : {&data, &post})
            for (const auto &entry : std::filesystem::directory_iterator(folder->path()))
                std::filesystem::remove_all(entry.path());
        SetUp();
    }

    void seed() {
        ASSERT_EQ(BT_OK, CreateAccountPeriods());
        ASSERT_EQ(BT_OK, OpenAccountPeriods());
        for (int32_t id : CLIENT_PERIODS) ASSERT_EQ(BT_OK, WriteAccountPeriod(BT_INSERT, {id, CLIENT, 20240000 + id, 0, 0}));
        ASSERT_EQ(BT_OK, WriteAccountPeriod(BT_INSERT, {OTHER_PERIOD, OTHER, 20240201, 0, 0}));
        CloseAccountPeriods(0);
        for (const TaxDataSeed &s : TAX_DATA) ASSERT_EQ(BT_OK, practice::insert(data.path(), "QDAT1204.QXL", tax_data_record(s)));
        seed_cars();
        seed_trade_tax();
        for (const ShortSeed &s : POLICIES) ASSERT_EQ(BT_OK, practice::insert(data.path(), "QCHFABCD.QXL", policy_record(s)));
        ASSERT_EQ(BT_OK, practice::add_chart_link(data.path(), "ABCD", CLIENT, "0A1"));
        ASSERT_EQ(BT_OK, practice::add_chart_link(data.path(), "ABCD", ELTD_NAMESAKE, "0X9"));
        ASSERT_EQ(BT_OK, practice::add_chart_link(data.path(), "ELTD", CLIENT, "0X9"));
        ASSERT_EQ(BT_OK, practice::add_chart_link(data.path(), "ELTD", ELTD_NAMESAKE, "0A1"));
        for (const ShortSeed &s : POSTINGS) ASSERT_EQ(BT_OK, practice::insert(post.path(), "ABCD0A1B.QXL", post_tax_record(s)));
        for (const ShortSeed &s : NAMESAKE_POSTINGS)
            ASSERT_EQ(BT_OK, practice::insert(post.path(), "ABCD0X9B.QXL", post_tax_record(s)));
        ui.messages.clear();
    }
    void seed_cars() {
        ASSERT_EQ(BT_OK, OpenLeasedCarFile());
        for (const CarSeed &s : CARS) {
            unsigned char fields[CAR_FIELD_SET_SIZE] = {};
            put_i32(fields + 100, s.serial);   // item 1001
            put_i32(fields + CAR_FIELD_TRADE_ID, s.id);
            ASSERT_EQ(BT_OK, WriteLeasedCar(BT_INSERT, car_key(CAR_TYPE_CAR, s.business, s.serial), fields));
        }
        ASSERT_EQ(BT_OK, WriteLeasedCar(BT_INSERT, car_key(2, CLIENT, BARE_CAR_NUMBER), nullptr));
        CloseLeasedCarFile();
    }
    static const unsigned char *car_key(int16_t type, int32_t business, int32_t number) {
        static unsigned char key[CAR_KEY_SIZE];
        std::memset(key, 0, sizeof key);
        put_i16(key + CAR_RECORD_TYPE, type);
        put_i32(key + CAR_BUSINESS_RECNO, business);
        put_i32(key + CAR_PERIOD, 101);
        put_i32(key + CAR_NUMBER, number);
        return key;
    }
    void seed_trade_tax() {
        ASSERT_EQ(BT_OK, OpenTradeTaxFile());
        for (const TradeTaxSeed &s : TRADE_TAX) {
            unsigned char key[TRADE_TAX_KEY_SIZE] = {};
            put_i16(key + TRADE_TAX_RECORD_TYPE, s.type);
            put_i32(key + TRADE_TAX_BUSINESS_RECNO, s.business);
            put_i32(key + TRADE_TAX_PERIOD, s.period);
            put_i32(key + TRADE_TAX_CTAP_ID, s.ctap);
            put_i32(key + TRADE_TAX_SUBNUMBER, s.id);
            std::vector<unsigned char> fields(size_t(TradeTaxFieldSetSize(s.type)), 0);
            fields[0] = uint8_t(s.id + 1);   // the items the update must keep
            ASSERT_EQ(BT_OK, WriteTradeTaxRecord(BT_INSERT, key, fields.data()));
        }
        CloseTradeTaxFile();
        seeded_trade_tax = records(data, "QDAT1350.QXL");
        ASSERT_EQ(seeded_trade_tax.size(), std::size(TRADE_TAX));
    }

    Records records(const TempFolder &folder, const std::string &file) {
        Records all;
        RecordFile f;
        EXPECT_EQ(BT_OK, f.open(folder.file(file), BT_MODULE_OWNER)) << file;
        for (int status = f.get(BT_GET_FIRST, 0, "", BT_MAX_RECORD_LENGTH); status == BT_OK;
             status = f.get(BT_GET_NEXT, 0, "", BT_MAX_RECORD_LENGTH))
            all.push_back(f.record);
        return sorted(all);
    }

    static void call_all(const UpdateCase &c) {
        const int count = c.count == -1 ? int(c.old_ids.size()) : c.count;
        const int *old_ids = c.null_old ? nullptr : c.old_ids.data();
        const int *new_ids = c.null_new ? nullptr : c.new_ids.data();
        PMCO_INT_REF client{};
        client.bytes[0] = PMCO_BUSINESS_PARTY;
        put_i32(client.bytes + PMCO_BUSINESS_RECNO, CLIENT);
        UpdateQDAT1204_MultipleTradeIds(old_ids, new_ids, count, client);
        UpdateQDAT1325_MultipleTradeIds(old_ids, new_ids, count, client);
        UpdateQDAT1350_MultipleTradeIds(old_ids, new_ids, count, client);
        UpdateFixedAssets_MultipleTradeIds(old_ids, new_ids, count, client);
        UpdateBPostings_MultipleTradeIds(old_ids, new_ids, count, client);
    }

    // Tax data by serial: the client's listed ids mapped, its unlisted ids other than 0 given
    // fresh ids above every id in use and listed (one each), the rest unchanged.
    void check_tax_data(const UpdateCase &c) {
        std::map<int32_t, std::string> found;
        for (const std::string &r : records(data, "QDAT1204.QXL")) found[int32_t(short_value(r, TAX_DATA_ITEMS, 1))] = r;
        ASSERT_EQ(found.size(), std::size(TAX_DATA));
        int32_t top = 7;
        for (int id : c.new_ids) top = std::max(top, id);
        std::set<int32_t> fresh;
        for (const TaxDataSeed &s : TAX_DATA) {
            SCOPED_TRACE("tax data record " + std::to_string(s.serial));
            const std::string &r = found[s.serial];
            const bool ours = s.period != OTHER_PERIOD;
            const int64_t to = ours && s.id != 0 ? mapped(c, s.id) : -1;
            if (ours && s.id != 0 && to < 0 && changes(c)) {
                EXPECT_GT(i32(r, TAX_DATA_TRADE_ID), top);
                EXPECT_TRUE(fresh.insert(i32(r, TAX_DATA_TRADE_ID)).second);
                EXPECT_EQ(with_id(r, TAX_DATA_TRADE_ID, s.id), tax_data_record(s));
            } else {
                EXPECT_EQ(r, with_id(tax_data_record(s), TAX_DATA_TRADE_ID, to));
            }
        }
    }
    // Cars by serial (item 1001): type-1 cars of the client mapped, 0 like any id; the bare
    // type-2 record and the other client's cars unchanged.
    void check_cars(const UpdateCase &c) {
        std::map<int32_t, int32_t> ids;
        int bare = 0;
        for (const std::string &r : records(data, "QDAT1325.QXL")) {
            if (get_i16(reinterpret_cast<const unsigned char *>(r.data())) != CAR_TYPE_CAR) {
                EXPECT_EQ(i32(r, CAR_NUMBER), BARE_CAR_NUMBER);
                EXPECT_EQ(r.size(), size_t(CAR_KEY_SIZE));
                ++bare;
                continue;
            }
            ids[long_value(r, CAR_KEY_SIZE, 1001)] = long_value(r, CAR_KEY_SIZE, CAR_TAG_TRADE_ID);
        }
        EXPECT_EQ(bare, 1);
        ASSERT_EQ(ids.size(), std::size(CARS));
        for (const CarSeed &s : CARS) {
            const int64_t to = s.business == CLIENT ? mapped(c, s.id) : -1;
            EXPECT_EQ(ids[s.serial], to >= 0 ? to : s.id) << "car " << s.serial;
        }
    }
    // Per-trade business-tax records: the trade id key field of the client's types 65, 215 and 251
    // mapped, 0 like any id; every other byte as it was seeded.
    void check_trade_tax(const UpdateCase &c) {
        Records expected;
        for (const std::string &r : seeded_trade_tax) {
            const int type = get_i16(reinterpret_cast<const unsigned char *>(r.data()) + TRADE_TAX_RECORD_TYPE);
            const bool rewritten = i32(r, TRADE_TAX_BUSINESS_RECNO) == CLIENT && (type == 65 || type == 215 || type == 251);
            expected.push_back(with_id(r, TRADE_TAX_SUBNUMBER, rewritten ? mapped(c, i32(r, TRADE_TAX_SUBNUMBER)) : -1));
        }
        EXPECT_EQ(records(data, "QDAT1350.QXL"), sorted(expected));
    }
    void check_short_items(const TempFolder &folder, const std::string &file, const ShortSeed *seeds, size_t n,
                           std::string (*record)(const ShortSeed &), int trade_id_at, const UpdateCase &c, bool ours) {
        Records expected;
        for (size_t i = 0; i < n; ++i) {
            const ShortSeed &s = seeds[i];
            const std::string r = record(s);
            const int64_t to = ours && s.business == CLIENT && s.id != 0 ? mapped(c, s.id) : -1;
            expected.push_back(with_id(r, int(r.size()) - trade_id_at, to));
        }
        EXPECT_EQ(records(folder, file), sorted(expected)) << file;
    }

    Records seeded_trade_tax;
};

// The trade id of policy and post-file records sits 4 bytes plus the end tag from their end.
constexpr int ID_FROM_END = 4 + 2;

TEST_P(TradeIdUpdatesTest, EveryFileIsRewrittenForTheClientAloneAsTheListsSay) {
    for (const UpdateCase &c : CASES) {
        SCOPED_TRACE(c.name);
        restart();
        call_all(c);
        check_tax_data(c);
        check_cars(c);
        check_trade_tax(c);
        check_short_items(data, "QCHFABCD.QXL", POLICIES, std::size(POLICIES), policy_record, ID_FROM_END, c, true);
        check_short_items(post, "ABCD0A1B.QXL", POSTINGS, std::size(POSTINGS), post_tax_record, ID_FROM_END, c, true);
        // The file named by the client's code on chart ELTD belongs on ABCD to another business.
        check_short_items(post, "ABCD0X9B.QXL", NAMESAKE_POSTINGS, std::size(NAMESAKE_POSTINGS), post_tax_record,
                          ID_FROM_END, c, false);
        EXPECT_TRUE(ui.messages.empty());
    }
}

// The chart's files are named from the module's current chart: without one they are left alone.
TEST_P(TradeIdUpdatesTest, WithoutAChartNothingOfTheChartIsTouched) {
    g_client.chart_code[0] = 0;
    const Records policies = records(data, "QCHFABCD.QXL");
    const Records postings = records(post, "ABCD0A1B.QXL");
    call_all(CASES[1]);
    EXPECT_EQ(records(data, "QCHFABCD.QXL"), policies);
    EXPECT_EQ(records(post, "ABCD0A1B.QXL"), postings);
}

// Two old ids given one new id meet on one tax data key: the second update fails. It is shown
// with the record manager's error report, but in a bulk replace nothing is shown and the failure
// is counted, with a line for the log.
TEST_P(TradeIdUpdatesTest, AFailedUpdateIsShownOrInABulkReplaceCounted) {
    for (const bool bulk : {false, true}) {
        SCOPED_TRACE(bulk ? "bulk" : "interactive");
        restart();
        g_replace.bulk = bulk;
        const int old_ids[] = {5, 6}, new_ids[] = {8, 8};
        PMCO_INT_REF client{};
        put_i32(client.bytes + PMCO_BUSINESS_RECNO, CLIENT);
        UpdateQDAT1204_MultipleTradeIds(old_ids, new_ids, 2, client);
        EXPECT_EQ(ui.messages.size(), bulk ? 0u : 1u);
        EXPECT_EQ(g_replace.lost, bulk ? 1 : 0);
        EXPECT_EQ(g_replace.log.size(), bulk ? 1u : 0u);
        EXPECT_EQ(records(data, "QDAT1204.QXL").size(), std::size(TAX_DATA));   // nothing lost
    }
}

// A per-trade file that cannot be opened (a folder in its place) is shown by the open, but in a
// bulk replace nothing is shown and each file is counted.
TEST_P(TradeIdUpdatesTest, APerTradeFileThatCannotBeOpenedIsShownOrInABulkReplaceCounted) {
    if (sql()) GTEST_SKIP() << "the file back end only: a folder in the place of the file";
    for (const bool bulk : {false, true}) {
        SCOPED_TRACE(bulk ? "bulk" : "interactive");
        restart();
        for (const char *name : {"QDAT1325.QXL", "QDAT1350.QXL"}) {
            std::filesystem::remove(data.file(name));
            std::filesystem::create_directory(data.file(name));
        }
        g_replace.bulk = bulk;
        const int old_ids[] = {5}, new_ids[] = {8};
        PMCO_INT_REF client{};
        put_i32(client.bytes + PMCO_BUSINESS_RECNO, CLIENT);
        UpdateQDAT1325_MultipleTradeIds(old_ids, new_ids, 1, client);
        UpdateQDAT1350_MultipleTradeIds(old_ids, new_ids, 1, client);
        if (bulk) EXPECT_TRUE(ui.messages.empty());
        else EXPECT_GE(ui.messages.size(), 2u);
        EXPECT_EQ(g_replace.lost, bulk ? 2 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, TradeIdUpdatesTest, both_backends(), backend_name);

}  // namespace
