// The interop sections of an extract (iXBRL mappings and multiple trades, blobs of the interop
// library) and the client-dates section, on both back ends: what they write, read back unit by
// unit and through ReadInteropSection; a library that gives nothing; failed writes. Also the
// practice database's typed records that the client dates are read through.
#include "layout_interop.h"
#include "interop_fake.h"

#include "catalogue.h"
#include "crt.h"
#include "datafiles_fixture.h"
#include "extract_sections.h"
#include "extractfile.h"
#include "interop_read.h"
#include "practice.h"
#include "practicedb.h"
#include "record_file.h"
#include "ui_services.h"
#include "win32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A second business whose records sit in the same files and must stay out of TEST_BUSINESS's
// sections.
constexpr int32_t OTHER_BUSINESS = 43;
// The kind stored in the mapping and trade records, and passed to the section writers and to the
// library's exports.
constexpr int KIND = 2;

Bytes le32(int32_t v) {
    Bytes b(4);
    put_i32(b.data(), v);
    return b;
}

// ---- records of the files the sections read --------------------------------------------------

std::string mapping_record(int32_t recno, int32_t account, const std::string &element) {
    // A zero-filled record of IXBRL_RECORD_SIZE bytes with fields at their layout offsets. The
    // element is copied without a terminator, and the zeros after it end it.
    std::string r(IXBRL_RECORD_SIZE, '\0');
    auto *p = reinterpret_cast<unsigned char *>(r.data());
    put_i32(p + IXBRL_RECNO, recno);
    put_i32(p + IXBRL_KIND, KIND);
    put_i32(p + IXBRL_ACCOUNT, account);
    put_i16(p + IXBRL_SIGN, 1);
    std::memcpy(p + IXBRL_TAXONOMY, "FRS-102", 7);
    std::memcpy(p + IXBRL_CONCEPT, element.data(), element.size());
    return r;
}

std::string trade_record(int32_t recno, int32_t id, const std::string &name) {
    // Built like mapping_record: fixed size, zero-filled, name copied without a terminator.
    std::string r(TRADE_RECORD_SIZE, '\0');
    auto *p = reinterpret_cast<unsigned char *>(r.data());
    put_i32(p + TRADE_RECNO, recno);
    put_i32(p + TRADE_KIND, KIND);
    put_i32(p + TRADE_ID, id);
    std::memcpy(p + TRADE_NAME, name.data(), name.size());
    return r;
}

// One long-tag item of a client data record: a 4-byte tag and its data.
struct Item {
    uint32_t tag;
    Bytes data;
};

// A "QDAT1203.qxl" record: key, long-tag items, terminator.
std::string client_data_record(int32_t recno, int32_t kind, const std::vector<Item> &items) {
    // Starts with CLIENT_DATA_ITEMS zero bytes that hold the key at the recno and kind offsets.
    // Each item adds a 4-byte tag, a 2-byte length and its data, so a 4-byte item 405 adds 10
    // bytes. Four 0xFF bytes end the items.
    Bytes r(CLIENT_DATA_ITEMS, 0);
    put_i32(r.data() + CLIENT_DATA_RECNO, recno);
    put_i32(r.data() + CLIENT_DATA_KIND, kind);
    for (const Item &item : items) {
        Bytes head(6);
        put_i32(head.data(), int32_t(item.tag));
        put_i16(head.data() + 4, int16_t(item.data.size()));
        r.insert(r.end(), head.begin(), head.end());
        r.insert(r.end(), item.data.begin(), item.data.end());
    }
    r.insert(r.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    return std::string(r.begin(), r.end());
}

// ---- writes that fail on demand -----------------------------------------------------------------

int g_writes = 0;
int g_fail_at = 0;   // 1-based write to cut short; 0: none

// On the g_fail_at-th call it returns one less than `count` (or -1 for a zero count) without
// writing anything. Every other call writes through. For example, with g_fail_at 2, the second
// write of 100 bytes returns 99 and the file is left without them.
int CountingWrite(int fd, const void *data, unsigned int count) {
    ++g_writes;
    if (g_writes == g_fail_at) return count > 0 ? int(count) - 1 : -1;
    return _write(fd, data, count);
}

class ExtractInteropTest : public DataFilesTest {
protected:
    // Both businesses exist in the practice database, and every write of every test passes through
    // CountingWrite.
    void SetUp() override {
        DataFilesTest::SetUp();
        std::strcpy(g_client.client_id, "INTEROP1");
        ASSERT_EQ(practice::add_business(data.path(), {TEST_BUSINESS, "Interop Ltd", 1}), BT_OK);
        ASSERT_EQ(practice::add_business(data.path(), {OTHER_BUSINESS, "Other Ltd", 1}), BT_OK);
        g_writes = g_fail_at = 0;
        g_extract_write = CountingWrite;
    }
    void TearDown() override {
        set_fake(INTEROP_FAKE_IXBRL, {});
        set_fake(INTEROP_FAKE_TRADES, {});
        DataFilesTest::TearDown();
    }

    // A new extract file open for appending; its path in `path`.
    int create(const std::string &name) {
        path.assign(QX_PATH_BUFFER, 0);
        // The file is made inside the data folder, under `name`.
        std::snprintf(path.data(), path.size(), "%s/%s", data.path().c_str(), name.c_str());
        EXPECT_EQ(CreateExtractFile(EXTRACT_FLAG_WRITTEN_HERE, path.data(), path.size(), 1), 0);
        // The count restarts after the create, so it covers the writes made after the file is
        // made.
        g_writes = 0;
        return OpenExtractFile(1, path.data());
    }
    // The file just written, open for reading past its header.
    int reopen() {
        // The file is committed before it is opened again for reading.
        CommitExtractFile();
        const int handle = OpenExtractFile(0, path.data());
        EXPECT_EQ(ReadExtractHeader(handle, 1), 0);
        return handle;
    }
    // Writes one section with `writer` into a new file and reopens it for reading.
    int write_one(const std::function<int(int)> &writer, int expected_result = 0) {
        // Checks the writer's result and the close before reopening, so a failed write shows as a
        // failed expectation instead of a misread file.
        const int handle = create("ONE");
        EXPECT_EQ(writer(handle), expected_result);
        EXPECT_EQ(CloseExtractFile(1, handle), 0);
        return reopen();
    }

    // The stand-in stays loaded, as the module leaves the interop library loaded: what is set
    // here is what the module's calls find.
    static void set_fake(int which, const Bytes &blob) {
        // Each load takes another reference on the library, and none is freed, so the blob set
        // here is what the module's own calls find.
        HMODULE fake = LoadLibraryA("QxInteropFake.dll");
        ASSERT_NE(fake, nullptr);
        auto set = reinterpret_cast<InteropFakeSetFn>(GetProcAddress(fake, INTEROP_FAKE_SET));
        ASSERT_NE(set, nullptr);
        set(which, reinterpret_cast<const char *>(blob.data()), unsigned(blob.size()));
    }
    // What the interop library itself hands out for the business.
    static Bytes library_blob(const char *export_name, int32_t recno) {
        // Calls the export found by FindInteropExport directly, so the expected blob comes from
        // the library instead of being spelled out here. A zero size gives an empty Bytes. The
        // returned buffer is released with std::free after copying.
        auto extract = reinterpret_cast<InteropExtractFn>(FindInteropExport(export_name));
        EXPECT_NE(extract, nullptr);
        char *blob = nullptr;
        const unsigned int size = extract ? extract(recno, KIND, blob) : 0;
        Bytes bytes(blob, blob + size);
        std::free(blob);
        return bytes;
    }
    // Reads a unit of `count` bytes; empty when the reader does not produce exactly that many.
    static Bytes field(int handle, int count) {
        // Any result other than exactly `count` gives an empty Bytes. An expected empty blob would
        // therefore also match a failed read.
        Bytes bytes(size_t(count) + 16);
        const int got = ReadField(handle, bytes.data(), count, int(bytes.size()));
        if (got != count) return {};
        bytes.resize(size_t(count));
        return bytes;
    }
    // Title, the 4-byte size, the blob, the end of the section and of the file.
    void expect_interop_section(int handle, const std::string &title, const Bytes &blob) {
        const char *read_title = ReadSectionTitle(handle);
        ASSERT_NE(read_title, nullptr);
        EXPECT_EQ(std::string(read_title), title);
        EXPECT_EQ(field(handle, 4), le32(int32_t(blob.size())));
        EXPECT_EQ(field(handle, int(blob.size())), blob);
        EXPECT_EQ(PeekListEnd(handle), 0);
        EXPECT_EQ(ReadSectionTitle(handle), nullptr);
    }

    // The trades title is the data folder joined to TRADES_SECTION_NAME, while the iXBRL title is
    // a fixed string.
    std::string trades_title() const { return data.path() + "/" + TRADES_SECTION_NAME; }

    std::vector<char> path;
};

// ---- the interop sections --------------------------------------------------------------------------

TEST_P(ExtractInteropTest, IxbrlSectionCarriesTheLibrarysBlob) {
    // Two mappings of TEST_BUSINESS, given in descending account order, and one of OTHER_BUSINESS.
    // The blob size below counts two entries, so the other business is left out.
    for (int32_t account : {2000, 1000})
        ASSERT_EQ(practice::insert(data.path(), IXBRL_FILE, mapping_record(TEST_BUSINESS, account, "Turnover")), BT_OK);
    ASSERT_EQ(practice::insert(data.path(), IXBRL_FILE, mapping_record(OTHER_BUSINESS, 3000, "Other")), BT_OK);
    const Bytes blob = library_blob(INTEROP_EXTRACT_IXBRL, TEST_BUSINESS);
    ASSERT_EQ(blob.size(), size_t(INTEROP_BLOB_HEADER_SIZE + 2 * IXBRL_ENTRY_SIZE));
    const int handle = write_one([](int h) { return ExtractIXBRL(h, TEST_BUSINESS, KIND); });
    expect_interop_section(handle, "extractreplaceclientixbrl", blob);
    EXPECT_EQ(CloseExtractFile(0, handle), 0);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_P(ExtractInteropTest, TradesSectionIsTitledWithTheDataDirectory) {
    for (int32_t id : {7, 3})
        ASSERT_EQ(practice::insert(data.path(), TRADE_FILE, trade_record(TEST_BUSINESS, id, "Shop")), BT_OK);
    const Bytes blob = library_blob(INTEROP_EXTRACT_TRADES, TEST_BUSINESS);
    ASSERT_EQ(blob.size(), size_t(INTEROP_BLOB_HEADER_SIZE + 2 * TRADE_ENTRY_SIZE));
    const int handle = write_one([](int h) { return ExtractMultipleTrades(h, TEST_BUSINESS, KIND); });
    expect_interop_section(handle, trades_title(), blob);
    EXPECT_EQ(CloseExtractFile(0, handle), 0);
}

// With no records of either kind, the library still gives a blob of just INTEROP_BLOB_HEADER_SIZE
// bytes, and the section carries it like any other.
TEST_P(ExtractInteropTest, ClientWithoutInteropDataGetsHeaderOnlyBlobs) {
    for (bool trades : {false, true}) {
        SCOPED_TRACE(trades ? "trades" : "iXBRL");
        const int handle = write_one([&](int h) {
            return trades ? ExtractMultipleTrades(h, TEST_BUSINESS, KIND) : ExtractIXBRL(h, TEST_BUSINESS, KIND);
        });
        const Bytes blob = library_blob(trades ? INTEROP_EXTRACT_TRADES : INTEROP_EXTRACT_IXBRL, TEST_BUSINESS);
        EXPECT_EQ(blob.size(), size_t(INTEROP_BLOB_HEADER_SIZE));
        expect_interop_section(handle, trades ? trades_title() : "extractreplaceclientixbrl", blob);
        EXPECT_EQ(CloseExtractFile(0, handle), 0);
    }
}

TEST_P(ExtractInteropTest, OneByteBlobGivesSizeOneThatByteAndTheEndMarker) {
    g_interop_library = "QxInteropFake.dll";
    set_fake(INTEROP_FAKE_IXBRL, {0x5A});
    // A single zero byte, to check that a zero blob byte is still written as one byte of size 1.
    set_fake(INTEROP_FAKE_TRADES, {0x00});
    int handle = write_one([](int h) { return ExtractIXBRL(h, TEST_BUSINESS, KIND); });
    expect_interop_section(handle, "extractreplaceclientixbrl", {0x5A});
    EXPECT_EQ(CloseExtractFile(0, handle), 0);
    handle = write_one([](int h) { return ExtractMultipleTrades(h, TEST_BUSINESS, KIND); });
    expect_interop_section(handle, trades_title(), {0x00});
    EXPECT_EQ(CloseExtractFile(0, handle), 0);
}

// Four ways of getting nothing from the library. Each should make both writers return 1, write no
// byte at all (not even a title) and put up no message.
TEST_P(ExtractInteropTest, NothingFromTheLibraryFailsTheSectionAndWritesNothing) {
    const struct {
        const char *name;
        const char *library;
        int32_t business;
    } cases[] = {
        {"no such library", "NoSuchInteropLibrary.dll", TEST_BUSINESS},
        {"library without the exports", "qxsuite.dll", TEST_BUSINESS},
        {"an empty result", "QxInteropFake.dll", TEST_BUSINESS},
        {"an unknown business", INTEROP_LIBRARY, 999},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g_interop_library = c.library;
        const int handle = create("NONE");
        EXPECT_EQ(ExtractIXBRL(handle, c.business, KIND), 1);
        EXPECT_EQ(ExtractMultipleTrades(handle, c.business, KIND), 1);
        // No section title either, confirmed below by reading back a file with no sections.
        EXPECT_EQ(g_writes, 0);
        EXPECT_EQ(CloseExtractFile(0, handle), 0);
        const int reading = reopen();
        EXPECT_EQ(ReadSectionTitle(reading), nullptr);
        EXPECT_EQ(CloseExtractFile(0, reading), 0);
    }
    EXPECT_TRUE(ui.messages.empty());
}

// Every write of a section, cut short in turn, fails the section.
TEST_P(ExtractInteropTest, ShortWriteFailsTheSection) {
    g_interop_library = "QxInteropFake.dll";
    // Larger than the extract buffer by 5000 bytes, so the blob needs more than one write; the
    // pattern keeps its bytes from all being alike.
    Bytes big(EXTRACT_BUFFER_SIZE + 5000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 + 1);
    set_fake(INTEROP_FAKE_IXBRL, big);
    set_fake(INTEROP_FAKE_TRADES, {1, 2, 3});
    // A client dates record, so that WriteClientDates has something to write in its case.
    ASSERT_EQ(practice::insert(data.path(), "QDAT1203.QXL",
                               client_data_record(TEST_BUSINESS, CLIENT_DATA_DATES, {{405, le32(45000)}})),
              BT_OK);
    const struct {
        const char *name;
        std::function<int(int)> writer;
        // The fewest writes a clean run of the section must make, so that the cuts below cover
        // more than one write.
        int least_writes;
    } cases[] = {
        {"iXBRL", [](int h) { return ExtractIXBRL(h, TEST_BUSINESS, KIND); }, 3},
        {"trades", [](int h) { return ExtractMultipleTrades(h, TEST_BUSINESS, KIND); }, 2},
        {"client dates", [](int h) { return WriteClientDates(h, TEST_BUSINESS); }, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int handle = create("CLEAN");
        // A clean run first, to count the writes that the section makes.
        EXPECT_EQ(c.writer(handle), 0);
        const int writes = g_writes;
        EXPECT_GE(writes, c.least_writes);
        EXPECT_EQ(CloseExtractFile(0, handle), 0);
        // Each of those writes is cut short in turn, and each must fail the section.
        for (int k = 1; k <= writes; ++k) {
            SCOPED_TRACE("write " + std::to_string(k) + " of " + std::to_string(writes));
            handle = create("SHORT");
            g_fail_at = k;
            EXPECT_NE(c.writer(handle), 0);
            g_fail_at = 0;
            EXPECT_EQ(CloseExtractFile(0, handle), 0);
        }
    }
    // Only the last message is checked; every cut is expected to give the same disk-full report.
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().title, "Extract Failed");
    EXPECT_EQ(ui.messages.back().text, "Write to extract file failed - Disk full?");
}

// ---- reading an interop section ------------------------------------------------------------------

struct ReadCase {
    const char *name;
    // For example, "size cut short" is a single 2-byte unit where a 4-byte size should be, and "a
    // further record" is an extra unit after the blob.
    std::vector<Bytes> units;   // written one EncodeRecord call each after the title
    bool read;
    Bytes blob;
};

TEST_P(ExtractInteropTest, ReadInteropSectionCases) {
    const Bytes abc = {'a', 'b', 'c'};
    // Only an exact size word followed by a blob of that size, or a zero size with no blob, reads.
    // Sizes above INTEROP_MAX_BLOB and negative sizes fail.
    const ReadCase cases[] = {
        {"size and blob", {le32(3), abc}, true, abc},
        {"size 0 and no blob", {le32(0)}, true, {}},
        {"blob shorter than its size", {le32(5), abc}, false, {}},
        {"blob longer than its size", {le32(2), abc}, false, {}},
        {"a further record", {le32(3), abc, {'x', 'y'}}, false, {}},
        {"size cut short", {{3, 0}}, false, {}},
        {"no size", {}, false, {}},
        {"size above the largest blob", {le32(int32_t(INTEROP_MAX_BLOB + 1)), abc}, false, {}},
        {"negative size", {le32(-3), abc}, false, {}},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        int handle = create("READ");
        ASSERT_EQ(WriteSectionTitle(handle, "extractreplaceclientixbrl"), 0);
        for (const Bytes &unit : c.units)
            ASSERT_EQ(EncodeRecord(1, handle, unit.data(), int(unit.size())), int(unit.size()));
        ASSERT_EQ(EndSection(handle), 0);
        // A following section, so that a successful read can be checked to stop exactly at the end
        // of the interop section.
        ASSERT_EQ(WriteSectionTitle(handle, "NEXT"), 0);
        ASSERT_EQ(CloseExtractFile(1, handle), 0);

        handle = reopen();
        ASSERT_NE(ReadSectionTitle(handle), nullptr);
        InteropSection section(handle, TEST_BUSINESS, KIND, "extractreplaceclientixbrl");
        EXPECT_EQ(ReadInteropSection(handle, section), c.read);
        EXPECT_EQ(section.size, uint32_t(c.blob.size()));
        // A failed read counts one error and leaves no blob and a size of 0.
        EXPECT_EQ(section.errors, c.read ? 0 : 1);
        if (c.blob.empty()) {
            EXPECT_EQ(section.blob, nullptr);
        } else {
            ASSERT_NE(section.blob, nullptr);
            EXPECT_EQ(Bytes(section.blob, section.blob + section.size), c.blob);
        }
        if (c.read) {
            const char *next = ReadSectionTitle(handle);
            ASSERT_NE(next, nullptr);
            EXPECT_STREQ(next, "NEXT");
        }
        EXPECT_EQ(CloseExtractFile(0, handle), 0);
    }
}

TEST_P(ExtractInteropTest, WrittenSectionsReadBackThroughReadInteropSection) {
    ASSERT_EQ(practice::insert(data.path(), IXBRL_FILE, mapping_record(TEST_BUSINESS, 1000, "Turnover")), BT_OK);
    ASSERT_EQ(practice::insert(data.path(), TRADE_FILE, trade_record(TEST_BUSINESS, 4, "Shop")), BT_OK);
    // Both sections in one file, in iXBRL then trades order; the titles are taken from the file as
    // the replace would take them.
    int handle = create("BOTH");
    ASSERT_EQ(ExtractIXBRL(handle, TEST_BUSINESS, KIND), 0);
    ASSERT_EQ(ExtractMultipleTrades(handle, TEST_BUSINESS, KIND), 0);
    ASSERT_EQ(CloseExtractFile(1, handle), 0);
    handle = reopen();
    for (const char *export_name : {INTEROP_EXTRACT_IXBRL, INTEROP_EXTRACT_TRADES}) {
        const char *title = ReadSectionTitle(handle);
        ASSERT_NE(title, nullptr);
        InteropSection section(handle, TEST_BUSINESS, KIND, title);
        ASSERT_TRUE(ReadInteropSection(handle, section));
        EXPECT_EQ(Bytes(section.blob, section.blob + section.size), library_blob(export_name, TEST_BUSINESS));
    }
    // Exactly two sections, nothing after them.
    EXPECT_EQ(ReadSectionTitle(handle), nullptr);
    EXPECT_EQ(CloseExtractFile(0, handle), 0);
}

// ---- client dates ------------------------------------------------------------------------------------

struct DatesCase {
    const char *name;
    std::vector<std::string> records;   // "QDAT1203.qxl" records
    // 405, 413 and 412 in that order, each 0 when no item supplies it.
    int32_t first, second, third;       // fields 405, 413, 412 as the section carries them
};

TEST_P(ExtractInteropTest, ClientDatesSectionCarriesFields405And413And412) {
    // In "all three" the items are stored in the order 412, 405, 413, but the section carries 405,
    // 413, 412, so the order comes from the field list and not from the stored items. Records of
    // another business or another kind give zeros.
    const DatesCase cases[] = {
        {"all three",
         {client_data_record(TEST_BUSINESS, CLIENT_DATA_DATES,
                             {{412, le32(45200)}, {405, le32(45000)}, {413, le32(45100)}})},
         45000, 45100, 45200},
        {"only 412", {client_data_record(TEST_BUSINESS, CLIENT_DATA_DATES, {{412, le32(-1)}})}, 0, 0, -1},
        {"no record", {}, 0, 0, 0},
        {"another business's record",
         {client_data_record(OTHER_BUSINESS, CLIENT_DATA_DATES, {{405, le32(1)}, {413, le32(2)}, {412, le32(3)}})},
         0, 0, 0},
        {"records of other kinds",
         {client_data_record(TEST_BUSINESS, CLIENT_DATA_BUSINESS_TAX, {{405, le32(7)}}),
          client_data_record(TEST_BUSINESS, CLIENT_DATA_ASSET_DEFAULTS, {{413, le32(8)}})},
         0, 0, 0},
    };
    for (const DatesCase &c : cases) {
        SCOPED_TRACE(c.name);
        (void)Delete_File_file010(data.path().c_str(), "QDAT1203.QXL");   // the previous case's file, if any
        for (const std::string &record : c.records)
            ASSERT_EQ(practice::insert(data.path(), "QDAT1203.QXL", record), BT_OK);
        const int handle = write_one([](int h) { return WriteClientDates(h, TEST_BUSINESS); });
        const char *title = ReadSectionTitle(handle);
        ASSERT_NE(title, nullptr);
        // The client dates section's title is a fixed string, with no folder path.
        EXPECT_STREQ(title, "clientapdates");
        EXPECT_EQ(field(handle, 4), le32(c.first));
        EXPECT_EQ(field(handle, 4), le32(c.second));
        EXPECT_EQ(field(handle, 4), le32(c.third));
        EXPECT_EQ(PeekListEnd(handle), 0);
        EXPECT_EQ(ReadSectionTitle(handle), nullptr);
        EXPECT_EQ(CloseExtractFile(0, handle), 0);
    }
    EXPECT_TRUE(ui.messages.empty());
}

// ---- typed records of the practice database ------------------------------------------------------

class TypedRecords {
public:
    TypedRecords() : database(PM_CLIENT_DATA_FILE, record, key, fields) {}
    // Zeroes the whole key, then sets recno and kind, and gets the equal record with FA_NO_REPORT.
    int read(int32_t recno, int32_t kind) {
        std::memset(key, 0, sizeof key);
        put_i32(key + CLIENT_DATA_RECNO, recno);
        put_i32(key + CLIENT_DATA_KIND, kind);
        return access()->fa_geteq(0, 0, 0, faba001_constants::FA_NO_REPORT);
    }
    FA_BASIC *access() { return database.access_pointer(); }

    // The buffers below are set before the table and the database that point at them.
    unsigned char record[PM_RECORD_AREA_SIZE] = {};
    unsigned char key[CLIENT_DATA_KEY_SIZE] = {};
    unsigned char first[4] = {}, third[4] = {};
    FIELD_TABLE fields[3] = {
        {405, 4, FTAB_BYTES, first}, {412, 4, FTAB_BYTES, third}, {FTAB_END, 0, FTAB_BYTES, nullptr}};
    // Declared last, so every array and the field table it is given are initialized before its
    // constructor receives their addresses.
    PM_DBASE database;
};

// The stored bytes of a "QDAT1203.qxl" record.
std::string stored(const std::string &folder, int32_t recno, int32_t kind) {
    RecordFile file;
    if (file.open(folder + "/QDAT1203.QXL", BT_MODULE_OWNER) != BT_OK) return "";
    std::string key(CLIENT_DATA_KEY_SIZE, '\0');
    put_i32(reinterpret_cast<unsigned char *>(key.data()), recno);
    put_i32(reinterpret_cast<unsigned char *>(key.data()) + 4, kind);
    return file.get(BT_GET_EQUAL, 0, key, 20000) == BT_OK ? file.record : "";
}

// Items 500 (300 bytes), 412 and 405 (2 bytes) in one record. Only 405 and 412 map to buffers, and
// TLD_address with no tag gives the record area.
TEST_P(ExtractInteropTest, TypedRecordFieldsComeFromTheItemsOfTheirTags) {
    const Bytes long_item(300, 0x33);
    const std::string record = client_data_record(TEST_BUSINESS, 6, {{500, long_item}, {412, le32(77)}, {405, {1, 2}}});
    ASSERT_EQ(practice::insert(data.path(), "QDAT1203.QXL", record), BT_OK);
    TypedRecords t;
    ASSERT_EQ(t.database.open_status(), BT_OK);
    EXPECT_EQ(t.access()->TLD_address(405), static_cast<void *>(t.first));
    EXPECT_EQ(t.access()->TLD_address(412), static_cast<void *>(t.third));
    EXPECT_EQ(t.access()->TLD_address(413), nullptr);
    EXPECT_EQ(t.access()->TLD_address(), t.record);
    ASSERT_EQ(t.read(TEST_BUSINESS, 6), BT_OK);
    EXPECT_EQ(Bytes(t.first, t.first + 4), (Bytes{1, 2, 0, 0}));   // a shorter item leaves the rest zero
    EXPECT_EQ(get_i32(t.third), 77);
    EXPECT_EQ(get_i32(t.key + CLIENT_DATA_KIND), 6);
    // A failed get leaves record, key and fields as they were.
    EXPECT_EQ(t.read(OTHER_BUSINESS, 6), BT_KEY_NOT_FOUND);
    EXPECT_EQ(get_i32(t.third), 77);
    EXPECT_EQ(get_i32(t.record + CLIENT_DATA_RECNO), TEST_BUSINESS);
}

// Item 405 becomes 11 and 412 becomes 0. The 300-byte item 500, which the table does not name,
// must stay in its place, while the zeroed 412 is dropped from the stored record.
TEST_P(ExtractInteropTest, TypedRecordUpdateKeepsTheItemsTheTableDoesNotName) {
    const Bytes long_item(300, 0x33);
    const std::string record = client_data_record(TEST_BUSINESS, 6, {{405, le32(10)}, {500, long_item}, {412, le32(20)}});
    ASSERT_EQ(practice::insert(data.path(), "QDAT1203.QXL", record), BT_OK);
    {
        // Its block ends t's life before stored() opens the file.
        TypedRecords t;
        ASSERT_EQ(t.read(TEST_BUSINESS, 6), BT_OK);
        put_i32(t.first, 11);
        put_i32(t.third, 0);   // an empty field is left out
        ASSERT_EQ(t.access()->fa_update(), BT_OK);
    }
    EXPECT_EQ(stored(data.path(), TEST_BUSINESS, 6),
              client_data_record(TEST_BUSINESS, 6, {{405, le32(11)}, {500, long_item}}));
}

// After a failed read, the record is zeroed and its key fields and two field buffers are set by
// hand. The insert then builds the key from the record, as the check of t.key shows.
TEST_P(ExtractInteropTest, TypedRecordInsertWritesTheKeyAndTheFields) {
    {
        TypedRecords t;
        ASSERT_EQ(t.read(TEST_BUSINESS, 6), BT_KEY_NOT_FOUND);
        std::memset(t.record, 0, sizeof t.record);
        put_i32(t.record + CLIENT_DATA_RECNO, TEST_BUSINESS);
        put_i32(t.record + CLIENT_DATA_KIND, 6);
        put_i32(t.first, 45000);
        put_i32(t.third, 45300);
        ASSERT_EQ(t.access()->fa_insert(), BT_OK);
        EXPECT_EQ(get_i32(t.key), TEST_BUSINESS);
        // The same record a second time is refused as a duplicate.
        EXPECT_EQ(t.access()->fa_insert(), BT_DUPLICATE_KEY);
    }
    EXPECT_EQ(stored(data.path(), TEST_BUSINESS, 6),
              client_data_record(TEST_BUSINESS, 6, {{405, le32(45000)}, {412, le32(45300)}}));
}

// Every test here runs once for each back end.
INSTANTIATE_TEST_SUITE_P(Backends, ExtractInteropTest, both_backends(), backend_name);

}  // namespace
