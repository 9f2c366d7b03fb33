// The accounts-production interop library, loaded as the module loads it (LoadLibraryA, exports
// by mangled name): iXBRL mappings and multiple trades through extract, replace and delete on
// both back ends, refused blobs, and the module's id-update exports called after renumbering.
#include "interop_exports.h"
#include "layout_interop.h"
#include "trade_id_standins.h"

#include "backend_fixture.h"
#include "catalogue.h"
#include "practice.h"
#include "record_file.h"
#include "recording_ui.h"
#include "rm_engine.h"
#include "temp_folder.h"
#include "win32.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using qx::rm::Backend;

namespace {

using Bytes = std::vector<unsigned char>;

// CLIENT_A and CLIENT_B are added as businesses in SetUp. NO_CLIENT is never added.
constexpr int32_t CLIENT_A = 101;
constexpr int32_t CLIENT_B = 202;
constexpr int32_t NO_CLIENT = 303;
constexpr int KIND = INTEROP_KIND_BUSINESS;

// ---- blobs, built field by field as the layout says --------------------------------------------

void put16(Bytes &b, size_t at, uint16_t v) {
    // Values are written low byte first, matching the reads in get16 and get32.
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(Bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
uint16_t get16(const Bytes &b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
uint32_t get32(const Bytes &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// Copies the text without a terminator; the entry buffers are zero-filled, so a shorter text ends
// with a NUL.
void put_text(Bytes &b, size_t at, const std::string &text) { std::memcpy(&b[at], text.data(), text.size()); }
// strnlen stops at the field width, so a field filled to its width gives exactly width characters.
std::string text_at(const Bytes &b, size_t at, size_t width) {
    const char *p = reinterpret_cast<const char *>(&b[at]);
    return std::string(p, strnlen(p, width));
}

struct Mapping {
    int32_t account;
    int16_t sign;
    std::string taxonomy, element, dimension;
    bool operator==(const Mapping &o) const {
        return account == o.account && sign == o.sign && taxonomy == o.taxonomy && element == o.element &&
               dimension == o.dimension;
    }
};

struct Trade {
    int32_t id;
    std::string name;
    int32_t activity = 0, started = 0, ceased = 0;
    uint16_t flags = 0;
    bool operator==(const Trade &o) const {
        return id == o.id && name == o.name && activity == o.activity && started == o.started &&
               ceased == o.ceased && flags == o.flags;
    }
};

// Header layout: 4-byte magic, version 1 at 4, header size 24 at 6, record number at 8, kind at
// 12, entry count at 16 and entry size at 20. The two bytes at 22 stay zero.
Bytes header(const char *magic, int32_t recno, int32_t kind, uint32_t count, uint16_t entry_size) {
    Bytes b(24, 0);
    std::memcpy(b.data(), magic, 4);
    put16(b, 4, 1);
    put16(b, 6, 24);
    put32(b, 8, uint32_t(recno));
    put32(b, 12, uint32_t(kind));
    put32(b, 16, count);
    put16(b, 20, entry_size);
    return b;
}

// Each 248-byte entry holds account 0, sign 4, taxonomy 6 (32 bytes), element 38 (128) and
// dimension 166 (82); 166 + 82 = 248.
Bytes ixbrl_blob(const std::vector<Mapping> &mappings, int32_t recno = CLIENT_A, int32_t kind = KIND) {
    Bytes b = header("QXIX", recno, kind, uint32_t(mappings.size()), 248);
    for (const Mapping &m : mappings) {
        Bytes e(248, 0);
        put32(e, 0, uint32_t(m.account));
        put16(e, 4, uint16_t(m.sign));
        put_text(e, 6, m.taxonomy);
        put_text(e, 38, m.element);
        put_text(e, 166, m.dimension);
        b.insert(b.end(), e.begin(), e.end());
    }
    return b;
}

// Each 59-byte entry holds id 0, name 4 (41 bytes), activity 45, start 49, cease 53 and flags 57.
Bytes trade_blob(const std::vector<Trade> &trades, int32_t recno = CLIENT_A, int32_t kind = KIND) {
    Bytes b = header("QXMT", recno, kind, uint32_t(trades.size()), 59);
    for (const Trade &t : trades) {
        Bytes e(59, 0);
        put32(e, 0, uint32_t(t.id));
        put_text(e, 4, t.name);
        put32(e, 45, uint32_t(t.activity));
        put32(e, 49, uint32_t(t.started));
        put32(e, 53, uint32_t(t.ceased));
        put16(e, 57, t.flags);
        b.insert(b.end(), e.begin(), e.end());
    }
    return b;
}

// A blob taken apart: its header fields and entries.
struct Parsed {
    std::string magic;
    uint16_t version = 0, header_size = 0, entry_size = 0, reserved = 0;
    int32_t recno = 0, kind = 0;
    uint32_t count = 0;
    std::vector<Mapping> mappings;
    std::vector<Trade> trades;
};

// Reads entries for as long as whole entries fit, whatever the header's count says. A zero entry
// size reads none, which keeps the loop from never ending. Any magic other than "QXIX" is read as
// trades, and a blob shorter than a header gives an empty Parsed.
Parsed parse(const Bytes &b) {
    Parsed p;
    if (b.size() < 24) return p;
    p.magic.assign(reinterpret_cast<const char *>(b.data()), 4);
    p.version = get16(b, 4);
    p.header_size = get16(b, 6);
    p.recno = int32_t(get32(b, 8));
    p.kind = int32_t(get32(b, 12));
    p.count = get32(b, 16);
    p.entry_size = get16(b, 20);
    p.reserved = get16(b, 22);
    for (size_t at = 24; at + p.entry_size <= b.size() && p.entry_size > 0; at += p.entry_size) {
        if (p.magic == "QXIX")
            p.mappings.push_back({int32_t(get32(b, at)), int16_t(get16(b, at + 4)), text_at(b, at + 6, 32),
                                  text_at(b, at + 38, 128), text_at(b, at + 166, 82)});
        else
            p.trades.push_back({int32_t(get32(b, at)), text_at(b, at + 4, 41), int32_t(get32(b, at + 45)),
                                int32_t(get32(b, at + 49)), int32_t(get32(b, at + 53)), get16(b, at + 57)});
    }
    return p;
}

const std::vector<Mapping> MAPPINGS = {
    {1000, 1, "FRS-102", "TurnoverRevenue", ""},
    {2000, -1, "FRS-102", "CostSales", ""},
    {4100, 1, "IFRS", "WagesSalaries", "EmployeeCategory:Directors"},
};

const std::vector<Trade> TRADES = {
    {11, "Bakery", 1071, 40000, 0, TRADE_MAIN},
    {12, "Cafe", 5610, 41000, 44000, 0},
};

// ---- the library ---------------------------------------------------------------------------------

struct Library {
    // If the library does not load, every pointer stays null and complete() fails the assertion in
    // SetUp.
    Library() {
        module = LoadLibraryA("VANT.AccountsProduction.Interop.dll");
        if (!module) return;
        extract_ixbrl = reinterpret_cast<decltype(extract_ixbrl)>(GetProcAddress(module, INTEROP_EXPORT_EXTRACT_IXBRL));
        replace_ixbrl = reinterpret_cast<decltype(replace_ixbrl)>(GetProcAddress(module, INTEROP_EXPORT_REPLACE_IXBRL));
        extract_trades =
            reinterpret_cast<decltype(extract_trades)>(GetProcAddress(module, INTEROP_EXPORT_EXTRACT_TRADES));
        replace_trades =
            reinterpret_cast<decltype(replace_trades)>(GetProcAddress(module, INTEROP_EXPORT_REPLACE_TRADES));
        delete_trades = reinterpret_cast<decltype(delete_trades)>(GetProcAddress(module, INTEROP_EXPORT_DELETE_TRADES));
    }
    ~Library() {
        if (module) FreeLibrary(module);
    }
    bool complete() const {
        return extract_ixbrl && replace_ixbrl && extract_trades && replace_trades && delete_trades;
    }

    HMODULE module = nullptr;
    unsigned int (*extract_ixbrl)(int, int, char *&) = nullptr;
    bool (*replace_ixbrl)(int, int, bool, unsigned int, const char *, const std::string &, const std::string &) =
        nullptr;
    unsigned int (*extract_trades)(int, int, char *&) = nullptr;
    void (*replace_trades)(int, int, bool, unsigned int, const char *) = nullptr;
    void (*delete_trades)(int, int) = nullptr;
};

// The blob an extract export hands out, copied and freed; `size` gets what it returned.
Bytes take(unsigned int (*extract)(int, int, char *&), int32_t recno, int32_t kind, unsigned int *size = nullptr) {
    // Starting from a non-null value lets the check below see that an extract returning 0 really
    // sets the pointer to null.
    char *blob = reinterpret_cast<char *>(1);   // must come back null when nothing is handed out
    const unsigned int returned = extract(recno, kind, blob);
    if (size) *size = returned;
    Bytes bytes;
    if (blob && returned) bytes.assign(blob, blob + returned);
    if (!returned) {
        EXPECT_EQ(blob, nullptr);
    }
    std::free(blob);
    return bytes;
}

class InteropLibraryTest : public BackendTest {
protected:
    // Both clients exist as businesses in the data folder of the back end chosen by the test
    // parameter.
    void SetUp() override {
        BackendTest::SetUp();
        ASSERT_TRUE(lib.complete());
        for (int32_t recno : {CLIENT_A, CLIENT_B})
            ASSERT_EQ(practice::add_business(data.path(), {recno, "Client " + std::to_string(recno), 1}), BT_OK);
    }

    std::vector<Mapping> mappings_of(int32_t recno, int32_t kind = KIND) {
        return parse(take(lib.extract_ixbrl, recno, kind)).mappings;
    }
    std::vector<Trade> trades_of(int32_t recno, int32_t kind = KIND) {
        return parse(take(lib.extract_trades, recno, kind)).trades;
    }
    // The taxonomy defaults to empty, which restores every mapping of the blob; the last string is
    // always "ignored".
    bool replace_ixbrl(int32_t recno, const Bytes &blob, bool delete_first, const std::string &taxonomy = "",
                       int32_t kind = KIND) {
        return lib.replace_ixbrl(recno, kind, delete_first, unsigned(blob.size()),
                                 reinterpret_cast<const char *>(blob.data()), taxonomy, "ignored");
    }
    void replace_trades(int32_t recno, const Bytes &blob, bool delete_first, int32_t kind = KIND) {
        lib.replace_trades(recno, kind, delete_first, unsigned(blob.size()),
                           reinterpret_cast<const char *>(blob.data()));
    }

    RecordingUi ui;
    Library lib;
};

// ---- iXBRL mappings ------------------------------------------------------------------------------

TEST_P(InteropLibraryTest, IxbrlMappingsComeBackInAccountOrderUnderTheHeader) {
    const std::vector<Mapping> shuffled = {MAPPINGS[2], MAPPINGS[0], MAPPINGS[1]};
    ASSERT_TRUE(replace_ixbrl(CLIENT_A, ixbrl_blob(shuffled), true));
    unsigned int size = 0;
    const Bytes blob = take(lib.extract_ixbrl, CLIENT_A, KIND, &size);
    EXPECT_EQ(size, 24u + 3 * 248);
    const Parsed p = parse(blob);
    EXPECT_EQ(p.magic, "QXIX");
    EXPECT_EQ(p.version, 1);
    EXPECT_EQ(p.header_size, 24);
    EXPECT_EQ(p.recno, CLIENT_A);
    EXPECT_EQ(p.kind, KIND);
    EXPECT_EQ(p.count, 3u);
    EXPECT_EQ(p.entry_size, 248);
    EXPECT_EQ(p.reserved, 0);
    EXPECT_EQ(p.mappings, MAPPINGS);
    EXPECT_TRUE(mappings_of(CLIENT_B).empty());
    EXPECT_TRUE(mappings_of(CLIENT_A, INTEROP_KIND_TYPE6).empty());
    EXPECT_TRUE(ui.messages.empty());
}

// The records are read back in key order, each the fixed IXBRL_RECORD_SIZE and each carrying the
// client's number and kind.
TEST_P(InteropLibraryTest, MappingsAreStoredOnePerAccountUnderTheClientsKey) {
    ASSERT_TRUE(replace_ixbrl(CLIENT_A, ixbrl_blob(MAPPINGS), true));
    RecordFile file;
    ASSERT_EQ(file.open(data.file("QDAT4101.QXL"), BT_MODULE_OWNER), BT_OK);
    std::vector<int32_t> accounts;
    for (int s = file.get(BT_GET_FIRST, 0, "", 1024); s == BT_OK; s = file.get(BT_GET_NEXT, 0, "", 1024)) {
        const Bytes r(file.record.begin(), file.record.end());
        ASSERT_EQ(r.size(), size_t(IXBRL_RECORD_SIZE));
        EXPECT_EQ(int32_t(get32(r, IXBRL_RECNO)), CLIENT_A);
        EXPECT_EQ(int32_t(get32(r, IXBRL_KIND)), KIND);
        accounts.push_back(int32_t(get32(r, IXBRL_ACCOUNT)));
    }
    EXPECT_EQ(accounts, (std::vector<int32_t>{1000, 2000, 4100}));
}

// A known client with no rows gets a 24-byte header with count 0, carrying its own record number
// and kind, for both exports and both kinds.
TEST_P(InteropLibraryTest, ExtractIsNeverEmptyForAnExistingClient) {
    for (auto extract : {lib.extract_ixbrl, lib.extract_trades}) {
        for (int32_t kind : {INTEROP_KIND_BUSINESS, INTEROP_KIND_TYPE6}) {
            unsigned int size = 0;
            const Parsed p = parse(take(extract, CLIENT_B, kind, &size));
            EXPECT_EQ(size, 24u);
            EXPECT_EQ(p.count, 0u);
            EXPECT_EQ(p.recno, CLIENT_B);
            EXPECT_EQ(p.kind, kind);
        }
    }
}

TEST_P(InteropLibraryTest, ExtractGivesNothingForAnUnknownClientOrKind) {
    const struct {
        int32_t recno, kind;
    } cases[] = {{NO_CLIENT, KIND}, {0, KIND}, {-5, KIND}, {CLIENT_A, 0}, {CLIENT_A, 3}, {CLIENT_A, 6}};
    for (const auto &c : cases) {
        for (auto extract : {lib.extract_ixbrl, lib.extract_trades}) {
            // 99 starts as a nonzero value so that the check below shows the export reporting 0.
            unsigned int size = 99;
            EXPECT_TRUE(take(extract, c.recno, c.kind, &size).empty()) << c.recno << " " << c.kind;
            EXPECT_EQ(size, 0u);
        }
    }
}

// Each case first re-seeds both clients, so the two cases do not depend on each other. Merging
// keeps 1000, overwrites 2000 and adds 3000; deleting first drops 1000. Client B's mapping stays
// in both.
TEST_P(InteropLibraryTest, ReplaceMergesOrDeletesFirst) {
    const std::vector<Mapping> existing = {MAPPINGS[0], MAPPINGS[1]};
    const Mapping changed{2000, 1, "FRS-102", "CostSalesChanged", ""};
    const Mapping added{3000, 1, "FRS-102", "OtherIncome", ""};
    struct Case {
        const char *name;
        bool delete_first;
        std::vector<Mapping> expected;
    } cases[] = {
        {"merge", false, {MAPPINGS[0], changed, added}},
        {"delete first", true, {changed, added}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(replace_ixbrl(CLIENT_A, ixbrl_blob(existing), true));
        ASSERT_TRUE(replace_ixbrl(CLIENT_B, ixbrl_blob({MAPPINGS[2]}), true));
        EXPECT_TRUE(replace_ixbrl(CLIENT_A, ixbrl_blob({changed, added}), c.delete_first));
        EXPECT_EQ(mappings_of(CLIENT_A), c.expected);
        EXPECT_EQ(mappings_of(CLIENT_B), std::vector<Mapping>{MAPPINGS[2]});
    }
}

// With a taxonomy given, only the blob's mappings of that taxonomy are written, and deleting first
// removes only the client's mappings of that taxonomy. Here 1500 replaces 1000 and 2000, and 4100
// stays; the merge under "IFRS" then adds 4200.
TEST_P(InteropLibraryTest, TaxonomyTextLimitsWhatIsRestoredAndDeleted) {
    ASSERT_TRUE(replace_ixbrl(CLIENT_A, ixbrl_blob(MAPPINGS), true));
    const Mapping frs{1500, 1, "FRS-102", "Debtors", ""};
    const Mapping ifrs{4200, 1, "IFRS", "SocialSecurity", ""};
    EXPECT_TRUE(replace_ixbrl(CLIENT_A, ixbrl_blob({frs, ifrs}), true, "FRS-102"));
    // FRS-102 mappings replaced by the blob's, the IFRS mapping kept, the blob's IFRS one left out.
    EXPECT_EQ(mappings_of(CLIENT_A), (std::vector<Mapping>{frs, MAPPINGS[2]}));
    EXPECT_TRUE(replace_ixbrl(CLIENT_A, ixbrl_blob({frs, ifrs}), false, "IFRS"));
    EXPECT_EQ(mappings_of(CLIENT_A), (std::vector<Mapping>{frs, MAPPINGS[2], ifrs}));
}

// The header still names CLIENT_A and the business kind; the arguments decide where the mappings
// go.
TEST_P(InteropLibraryTest, AnotherClientsBlobIsRestoredAsTheTargets) {
    ASSERT_TRUE(replace_ixbrl(CLIENT_A, ixbrl_blob(MAPPINGS), true));
    const Bytes from_a = take(lib.extract_ixbrl, CLIENT_A, KIND);
    EXPECT_TRUE(replace_ixbrl(CLIENT_B, from_a, true, "", INTEROP_KIND_TYPE6));
    EXPECT_EQ(mappings_of(CLIENT_B, INTEROP_KIND_TYPE6), MAPPINGS);
    EXPECT_TRUE(mappings_of(CLIENT_B).empty());
}

// replace_trades returns nothing, so its refusals show only in the empty extract that follows.
TEST_P(InteropLibraryTest, ReplaceRefusesAnUnknownClientOrKind) {
    EXPECT_FALSE(replace_ixbrl(NO_CLIENT, ixbrl_blob(MAPPINGS), true));
    EXPECT_FALSE(replace_ixbrl(CLIENT_A, ixbrl_blob(MAPPINGS), true, "", 4));
    replace_trades(NO_CLIENT, trade_blob(TRADES), true);
    replace_trades(CLIENT_A, trade_blob(TRADES), true, 4);
    EXPECT_TRUE(mappings_of(CLIENT_A).empty());
    EXPECT_TRUE(trades_of(CLIENT_A).empty());
}

// Damaged blobs: each a change of a good blob.
struct Damage {
    const char *name;
    std::function<void(Bytes &)> apply;
};

// The lambdas capture the magic and the offsets by value, because the returned list outlives this
// call.
std::vector<Damage> damages(const char *other_magic, size_t text_in_entry, size_t text_width) {
    return {
        {"empty", [](Bytes &b) { b.clear(); }},
        {"header cut short", [](Bytes &b) { b.resize(23); }},
        {"wrong magic", [](Bytes &b) { b[3] = 'Z'; }},
        {"the other blob's magic", [=](Bytes &b) { std::memcpy(b.data(), other_magic, 4); }},
        {"version 2", [](Bytes &b) { put16(b, 4, 2); }},
        {"version 0", [](Bytes &b) { put16(b, 4, 0); }},
        {"header size 28", [](Bytes &b) { put16(b, 6, 28); }},
        {"entry size one less", [](Bytes &b) { put16(b, 20, uint16_t(get16(b, 20) - 1)); }},
        {"one byte short", [](Bytes &b) { b.pop_back(); }},
        {"one byte more", [](Bytes &b) { b.push_back(0); }},
        {"count one more", [](Bytes &b) { put32(b, 16, get32(b, 16) + 1); }},
        {"count overflowing", [](Bytes &b) { put32(b, 16, 0xFFFFFFFFu); }},
        {"text without its NUL", [=](Bytes &b) { std::memset(&b[24 + text_in_entry], 'x', text_width); }},
        // The account or trade id (the first field of an entry) of the first entry in the second.
        {"the same key twice", [](Bytes &b) { put32(b, 24 + get16(b, 20), get32(b, 24)); }},
    };
}

// Each damaged blob is refused both with its bytes and with a null data pointer, and the client's
// one stored mapping stays. A trade blob is refused too, while the undamaged blob is accepted at
// the end, so the refusals come from the damage alone.
TEST_P(InteropLibraryTest, DamagedIxbrlBlobsChangeNothing) {
    ASSERT_TRUE(replace_ixbrl(CLIENT_A, ixbrl_blob({MAPPINGS[0]}), true));
    // Two entries, so that "twice" can copy the first account into the second.
    const Bytes good = ixbrl_blob({MAPPINGS[1], MAPPINGS[2]});
    // For iXBRL blobs, "the same key twice" copies the account at byte 24 to byte 24 + 248 = 272.
    for (const Damage &d : damages("QXMT", IXBRL_ENTRY_CONCEPT, IXBRL_CONCEPT_SIZE)) {
        SCOPED_TRACE(d.name);
        Bytes bad = good;
        d.apply(bad);
        EXPECT_FALSE(replace_ixbrl(CLIENT_A, bad, true));
        EXPECT_FALSE(lib.replace_ixbrl(CLIENT_A, KIND, true, unsigned(bad.size()), nullptr, "", ""));
        EXPECT_EQ(mappings_of(CLIENT_A), std::vector<Mapping>{MAPPINGS[0]});
    }
    const Bytes trades = trade_blob(TRADES);
    EXPECT_FALSE(replace_ixbrl(CLIENT_A, trades, true));
    EXPECT_TRUE(replace_ixbrl(CLIENT_A, good, true));   // the good blob itself is taken
}

TEST_P(InteropLibraryTest, DamagedTradeBlobsChangeNothing) {
    replace_trades(CLIENT_A, trade_blob({TRADES[0]}), true);
    const Bytes good = trade_blob({{21, "Shop"}, {22, "Garage"}});
    std::vector<Damage> cases = damages("QXIX", TRADE_ENTRY_NAME, TRADE_NAME_SIZE);
    // Trade ids must be positive: the first entry gets id 0, and the second entry, at 24 + 59,
    // gets -7.
    cases.push_back({"id 0", [](Bytes &b) { put32(b, 24, 0); }});
    cases.push_back({"negative id", [](Bytes &b) { put32(b, 24 + 59, uint32_t(-7)); }});
    for (const Damage &d : cases) {
        SCOPED_TRACE(d.name);
        Bytes bad = good;
        d.apply(bad);
        replace_trades(CLIENT_A, bad, true);
        lib.replace_trades(CLIENT_A, KIND, true, unsigned(bad.size()), nullptr);
        EXPECT_EQ(trades_of(CLIENT_A), std::vector<Trade>{TRADES[0]});
    }
    // A mapping blob given to the trade export changes nothing.
    replace_trades(CLIENT_A, ixbrl_blob(MAPPINGS), true);
    EXPECT_EQ(trades_of(CLIENT_A), std::vector<Trade>{TRADES[0]});
}

// ---- multiple trades -----------------------------------------------------------------------------

TEST_P(InteropLibraryTest, TradesRoundTripAndDeleteByClientAndKind) {
    replace_trades(CLIENT_A, trade_blob(TRADES), true);
    replace_trades(CLIENT_A, trade_blob({{31, "Lettings"}}), true, INTEROP_KIND_TYPE6);
    replace_trades(CLIENT_B, trade_blob({{41, "Farm"}}), true);
    const Parsed p = parse(take(lib.extract_trades, CLIENT_A, KIND));
    EXPECT_EQ(p.magic, "QXMT");
    EXPECT_EQ(p.entry_size, 59);
    EXPECT_EQ(p.count, 2u);
    EXPECT_EQ(p.trades, TRADES);

    lib.delete_trades(CLIENT_A, KIND);
    EXPECT_TRUE(trades_of(CLIENT_A).empty());
    EXPECT_EQ(trades_of(CLIENT_A, INTEROP_KIND_TYPE6), (std::vector<Trade>{{31, "Lettings"}}));
    EXPECT_EQ(trades_of(CLIENT_B), (std::vector<Trade>{{41, "Farm"}}));
    lib.delete_trades(CLIENT_A, KIND);   // nothing left to delete
    lib.delete_trades(NO_CLIENT, KIND);
    EXPECT_EQ(trades_of(CLIENT_B), (std::vector<Trade>{{41, "Farm"}}));
}

// With no trades ever stored, deleting neither fails nor shows a message.
TEST_P(InteropLibraryTest, DeleteWithoutTheFileDoesNothing) {
    lib.delete_trades(CLIENT_A, KIND);
    EXPECT_TRUE(trades_of(CLIENT_A).empty());
    EXPECT_TRUE(ui.messages.empty());
}

// A merge overwrites id 11, keeps 12 and adds 13, and the extract lists them in id order.
TEST_P(InteropLibraryTest, MergeOverwritesTheClientsOwnTradeAndKeepsTheOthers) {
    replace_trades(CLIENT_A, trade_blob(TRADES), true);
    const Trade renamed{11, "Bakery and patisserie", 1071, 40000, 0, TRADE_MAIN};
    replace_trades(CLIENT_A, trade_blob({renamed, {13, "Catering"}}), false);
    EXPECT_EQ(trades_of(CLIENT_A), (std::vector<Trade>{renamed, TRADES[1], {13, "Catering"}}));
}

// Trades of the blob whose ids another client's trades hold get ids above every id in use.
TEST_P(InteropLibraryTest, ClashingIdsAreRenumbered) {
    // A holds 5 and 9 in one kind and 7 in the other. B's 5 and 7 clash, and 6 does not. The
    // highest id in use is 9, so 5 becomes 10 and 7 becomes 11, and the extract lists 6, 10, 11.
    replace_trades(CLIENT_A, trade_blob({{5, "A five"}, {9, "A nine"}}), true);
    replace_trades(CLIENT_A, trade_blob({{7, "A seven"}}), true, INTEROP_KIND_TYPE6);
    replace_trades(CLIENT_B, trade_blob({{5, "B five"}, {6, "B six"}, {7, "B seven"}}), true);
    EXPECT_EQ(trades_of(CLIENT_B), (std::vector<Trade>{{6, "B six"}, {10, "B five"}, {11, "B seven"}}));
    EXPECT_EQ(trades_of(CLIENT_A), (std::vector<Trade>{{5, "A five"}, {9, "A nine"}}));
    // Restoring the client's own trades again keeps their ids.
    const Bytes own = take(lib.extract_trades, CLIENT_B, KIND);
    replace_trades(CLIENT_B, own, true);
    EXPECT_EQ(trades_of(CLIENT_B), (std::vector<Trade>{{6, "B six"}, {10, "B five"}, {11, "B seven"}}));
}

// ---- the module's id-update exports ----------------------------------------------------------------

std::string beside_the_suite(const std::string &name) {
    // dladdr finds the shared object that defines LoadLibraryA. If its path has no '/', rfind
    // gives npos, npos + 1 is 0, and only the name is returned.
    Dl_info info{};
    dladdr(reinterpret_cast<void *>(&LoadLibraryA), &info);
    const std::string suite = info.dli_fname;
    return suite.substr(0, suite.rfind('/') + 1) + name;
}

const char *const UPDATE_EXPORTS[] = {TRADE_ID_UPDATE_BPOSTINGS, TRADE_ID_UPDATE_FIXED_ASSETS,
                                      TRADE_ID_UPDATE_QDAT1204, TRADE_ID_UPDATE_QDAT1325, TRADE_ID_UPDATE_QDAT1350};

// One call of a stand-in, from its log line.
struct UpdateCall {
    std::string function;
    int count = 0;
    std::string old_ids, new_ids, client;
};

class InteropTradeIdUpdatesTest : public InteropLibraryTest {
protected:
    // None of the update exports may be visible before the test loads them. The log path is set in
    // the environment for the library that load_standins opens.
    void SetUp() override {
        InteropLibraryTest::SetUp();
        for (const char *name : UPDATE_EXPORTS) ASSERT_EQ(dlsym(RTLD_DEFAULT, name), nullptr) << name;
        setenv(TRADE_ID_STANDIN_LOG, data.file("updates.log").c_str(), 1);
    }
    void TearDown() override {
        if (standins) dlclose(standins);
        unsetenv(TRADE_ID_STANDIN_LOG);
        InteropLibraryTest::TearDown();
    }
    // The stand-ins join the process's global symbols, where the module's exports would be.
    void load_standins() {
        // RTLD_GLOBAL makes the loaded symbols visible to later lookups through RTLD_DEFAULT.
        standins = dlopen(beside_the_suite("libQxTradeIdStandIns.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
        ASSERT_NE(standins, nullptr) << dlerror();
    }
    // Each call is logged as five whitespace-separated fields. A missing log or a malformed line
    // ends the list.
    std::vector<UpdateCall> calls() {
        std::vector<UpdateCall> logged;
        std::ifstream log(data.file("updates.log"));
        UpdateCall call;
        while (log >> call.function >> call.count >> call.old_ids >> call.new_ids >> call.client)
            logged.push_back(call);
        return logged;
    }
    void *standins = nullptr;
};

TEST_P(InteropTradeIdUpdatesTest, RenumberingCallsEveryUpdateExportOnce) {
    load_standins();
    replace_trades(CLIENT_A, trade_blob({{3, "A three"}, {8, "A eight"}}), true);
    EXPECT_TRUE(calls().empty());
    // A holds 3 and 8. B's 8 and 3 clash, in that blob order, and the highest id is 8, so they
    // become 9 and 10, while 2 keeps its id.
    replace_trades(CLIENT_B, trade_blob({{8, "B eight"}, {2, "B two"}, {3, "B three"}}), true);
    EXPECT_EQ(trades_of(CLIENT_B), (std::vector<Trade>{{2, "B two"}, {9, "B eight"}, {10, "B three"}}));
    // Expected call order: the three QDAT updates, then fixed assets, then postings. Each call
    // gets both clashing ids as comma lists in the blob's order.
    const std::vector<std::string> names = {"UpdateQDAT1204_MultipleTradeIds", "UpdateQDAT1325_MultipleTradeIds",
                                            "UpdateQDAT1350_MultipleTradeIds", "UpdateFixedAssets_MultipleTradeIds",
                                            "UpdateBPostings_MultipleTradeIds"};
    const std::vector<UpdateCall> made = calls();
    ASSERT_EQ(made.size(), names.size());
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(made[i].function, names[i]);
        EXPECT_EQ(made[i].count, 2);
        EXPECT_EQ(made[i].old_ids, "8,3");
        EXPECT_EQ(made[i].new_ids, "9,10");
        EXPECT_EQ(made[i].client, "02ca000000");   // a business party, record number 202
    }
}

// No id clashes anywhere: restoring A's own trades by replace, by merge or from its own extract
// keeps 11 and 12, and B's 13 is free. So no update export is called.
TEST_P(InteropTradeIdUpdatesTest, RestoringTheClientsOwnTradesCallsNothing) {
    load_standins();
    replace_trades(CLIENT_A, trade_blob(TRADES), true);
    replace_trades(CLIENT_A, trade_blob(TRADES), false);
    replace_trades(CLIENT_A, take(lib.extract_trades, CLIENT_A, KIND), true);
    replace_trades(CLIENT_B, trade_blob({{13, "B"}}), true);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(trades_of(CLIENT_A), TRADES);
}

// With no update exports loaded, the clash is still renumbered (4 becomes 5) and nothing is
// logged.
TEST_P(InteropTradeIdUpdatesTest, RenumberingWithoutTheModuleStillRestores) {
    replace_trades(CLIENT_A, trade_blob({{4, "A four"}}), true);
    replace_trades(CLIENT_B, trade_blob({{4, "B four"}}), true);
    EXPECT_EQ(trades_of(CLIENT_B), (std::vector<Trade>{{5, "B four"}}));
    EXPECT_EQ(trades_of(CLIENT_A), (std::vector<Trade>{{4, "A four"}}));
    EXPECT_TRUE(calls().empty());
}

// Every test runs once for each back end, and backend_name gives each run its name.
INSTANTIATE_TEST_SUITE_P(Backends, InteropLibraryTest, both_backends(), backend_name);
INSTANTIATE_TEST_SUITE_P(Backends, InteropTradeIdUpdatesTest, both_backends(), backend_name);

}  // namespace
