// The sectors section of an extract: its title, the business's sectors type by type in the
// section's order, records cut at their terminator, what stays out, a missing sectors file, and
// failed writes and reads.
#include "datafiles_fixture.h"

#include "catalogue.h"
#include "crt.h"
#include "extract_sections.h"
#include "extractfile.h"
#include "host_state.h"
#include "sectors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr uint8_t BUSINESS_OWNER_KIND = 4;
constexpr uint8_t OTHER_OWNER_KIND = 2;
const std::string FAILED_WRITE = "Write to extract file failed - Disk full?";

Bytes SectorKey(int32_t type, uint8_t owner, int32_t business, int32_t number) {
    Bytes key(SECTOR_KEY_SIZE);
    put_i32(key.data() + SECTOR_TYPE, type);
    key[SECTOR_OWNER_KIND] = owner;
    put_i32(key.data() + SECTOR_BUSINESS_RECNO, business);
    put_i32(key.data() + SECTOR_NUMBER, number);
    return key;
}

void AppendItem(Bytes &record, uint32_t tag, const std::string &data) {
    const size_t at = record.size();
    record.resize(at + 6 + data.size());
    put_i32(record.data() + at, int32_t(tag));
    put_i16(record.data() + at + 4, int16_t(data.size()));
    std::memcpy(record.data() + at + 6, data.data(), data.size());
}

// Letters that do not repeat in runs, so that the encoder cannot shorten them.
std::string Letters(size_t size, uint32_t seed) {
    std::string text(size, ' ');
    for (char &c : text) {
        seed = seed * 1103515245u + 12345u;
        c = char('a' + (seed >> 16) % 26);
    }
    return text;
}

// A sector record as the sectors library makes it: key, code, name, notes, terminator.
Bytes SectorRecord(const Bytes &key, size_t notes_size) {
    Bytes record = key;
    const int32_t number = get_i32(key.data() + SECTOR_NUMBER);
    AppendItem(record, SECTOR_TAG_CODE, "S" + std::to_string(number));
    AppendItem(record, SECTOR_TAG_NAME, "Sector " + std::to_string(number));
    AppendItem(record, SECTOR_TAG_NOTES, Letters(notes_size, uint32_t(number * 31 + get_i32(key.data()))));
    record.insert(record.end(), 4, 0xFF);
    return record;
}

// Write seam: lets `g_room` bytes through, then fails every write; counts the calls.
long g_room = 0;
int g_write_calls = 0;
int RationedWrite(int fd, const void *data, unsigned int count) {
    ++g_write_calls;
    if (long(count) > g_room) return -1;
    g_room -= long(count);
    return _write(fd, data, count);
}

class ExtractSectorsTest : public DataFilesTest {
protected:
    void SetUp() override {
        DataFilesTest::SetUp();
        qx::host::Options options;
        options.data_folder = data.path();
        qx::host::set_options(options);
    }
    void TearDown() override {
        qx::host::reset();
        DataFilesTest::TearDown();
    }

    // Stores records as they stand (bytes after a terminator included), making the file first.
    void Store(const std::vector<Bytes> &records) {
        ASSERT_EQ(Create_Sectors_File_accp952(), BT_OK);
        PositionBlock position{};
        char path[BT_MAX_PATH], owner[BT_OWNER_LENGTH] = BT_MODULE_OWNER;
        Set_Path_btrv020(path, data.path().c_str(), "QDAT3009.QXL");
        uint32_t length = sizeof owner;
        ASSERT_EQ(QXWinBTRV(BT_OPEN, &position, owner, &length, path, 0), BT_OK);
        for (Bytes bytes : records) {
            unsigned char key[BT_MAX_KEY_LENGTH] = {};
            length = uint32_t(bytes.size());
            EXPECT_EQ(QXWinBTRV(BT_INSERT, &position, bytes.data(), &length, key, 0), BT_OK);
        }
        length = 0;
        EXPECT_EQ(QXWinBTRV(BT_CLOSE, &position, nullptr, &length, nullptr, 0), BT_OK);
    }
    void Store(const Bytes &record) { Store(std::vector<Bytes>{record}); }

    // Runs the writer on a new extract file; its status. With `room` of 0 or more, the writer's
    // writes go through RationedWrite with that much room.
    int Extract(long room = -1) {
        std::strcpy(extract_path, (post.path() + "/SECTORS").c_str());
        if (CreateExtractFile(EXTRACT_FLAG_WRITTEN_HERE, extract_path, sizeof extract_path, 1) != 0) return -1;
        const int handle = OpenExtractFile(1, extract_path);
        if (handle < 0) return -1;
        if (room >= 0) {
            g_room = room;
            g_write_calls = 0;
            g_extract_write = RationedWrite;
        }
        const int status = WriteSectors(handle);
        g_extract_write = _write;
        CloseExtractFile(1, handle);
        CommitExtractFile();
        return status;
    }

    // The extract file after its header: the section title (empty when there is none), the
    // records up to the first end marker, and the bytes left after that marker.
    struct Section {
        std::string title;
        std::vector<Bytes> records;
        Bytes rest;
    };
    Section ReadBack() {
        Section section;
        const int handle = OpenExtractFile(0, extract_path);
        EXPECT_GE(handle, 0);
        if (handle < 0) return section;
        EXPECT_EQ(ReadExtractHeader(handle, EXTRACT_FIRST_VOLUME), 0);
        if (const char *title = ReadSectionTitle(handle)) {
            section.title = title;
            unsigned char buffer[SECTOR_MAX_RECORD];
            int length;
            while ((length = ReadRecord(handle, RECORD_FILTER_LONG_ITEMS, 0, 0, SECTOR_ITEMS, buffer, 0,
                                        SECTOR_MAX_RECORD)) > 0)
                section.records.emplace_back(buffer, buffer + length);
            for (int end = 0;;) {
                const int byte = ReadByte(handle, &end);
                if (end) break;
                section.rest.push_back(static_cast<unsigned char>(byte));
            }
        }
        CloseExtractFile(0, handle);
        return section;
    }

    // What follows a section the writer ended: the close's own end marker.
    const Bytes CLOSE_MARKER{0};

    std::string Title() const { return data.path() + "/QDAT3009.qxl"; }

    char extract_path[BT_MAX_PATH] = {};
};

TEST_P(ExtractSectorsTest, TheBusinesssSectorsGoTypeByTypeInTheSectionsOrder) {
    // Each type has two sectors, one with notes of 256 bytes or more.
    auto sector = [](int32_t type, int32_t number) {
        return SectorRecord(SectorKey(type, BUSINESS_OWNER_KIND, TEST_BUSINESS, number), number == 1 ? 300 : 20);
    };
    std::vector<Bytes> stored, expected;
    for (int32_t type : {9, 8, 6, 5, 4, 3, 1})
        for (int32_t number : {2, 1}) stored.push_back(sector(type, number));
    for (int32_t type : {1, 3, 4, 6, 5, 8, 9})
        for (int32_t number : {1, 2}) expected.push_back(sector(type, number));
    // What stays out: other businesses, the other owner kind, and the types 2 and 7.
    for (const Bytes &key : {SectorKey(4, BUSINESS_OWNER_KIND, TEST_BUSINESS - 1, 1),
                             SectorKey(4, BUSINESS_OWNER_KIND, TEST_BUSINESS + 1, 1),
                             SectorKey(4, OTHER_OWNER_KIND, TEST_BUSINESS, 1),
                             SectorKey(2, BUSINESS_OWNER_KIND, TEST_BUSINESS, 1),
                             SectorKey(7, BUSINESS_OWNER_KIND, TEST_BUSINESS, 1)})
        stored.push_back(SectorRecord(key, 10));
    Store(stored);

    ASSERT_EQ(Extract(), 0);
    const Section section = ReadBack();
    EXPECT_EQ(section.title, Title());
    EXPECT_EQ(section.records, expected);
    EXPECT_EQ(section.rest, CLOSE_MARKER) << "the writer ended its list";
    EXPECT_EQ(Close_Sectors_File_accp952(), BT_FILE_NOT_OPEN) << "the writer closed the sectors file";
    EXPECT_TRUE(ui.messages.empty());
}

TEST_P(ExtractSectorsTest, TheOwnerFlagChoosesTheOwnerKind) {
    const struct {
        int32_t owner_flag;
        uint8_t owner;
    } cases[] = {{0, BUSINESS_OWNER_KIND}, {1, OTHER_OWNER_KIND}};
    Store({SectorRecord(SectorKey(4, BUSINESS_OWNER_KIND, TEST_BUSINESS, 1), 10),
           SectorRecord(SectorKey(4, OTHER_OWNER_KIND, TEST_BUSINESS, 2), 10)});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.owner_flag);
        g_client.owner_flag = c.owner_flag;
        ASSERT_EQ(Extract(), 0);
        const Section section = ReadBack();
        ASSERT_EQ(section.records.size(), 1u);
        EXPECT_EQ(section.records[0][SECTOR_OWNER_KIND], c.owner);
    }
}

TEST_P(ExtractSectorsTest, RecordsAreCutAfterTheirTerminator) {
    // A record with bytes after its terminator, and an item of 400 bytes (its length's low byte
    // alone would be 0x90).
    Bytes record = SectorKey(5, BUSINESS_OWNER_KIND, TEST_BUSINESS, 1);
    AppendItem(record, SECTOR_TAG_NOTES, Letters(400, 7));
    AppendItem(record, SECTOR_TAG_CODE, "G1");
    record.insert(record.end(), 4, 0xFF);
    const Bytes cut = record;
    record.insert(record.end(), 30, 0x41);
    Store(record);

    ASSERT_EQ(Extract(), 0);
    const Section section = ReadBack();
    ASSERT_EQ(section.records.size(), 1u);
    EXPECT_EQ(section.records[0], cut);
    EXPECT_EQ(section.rest, CLOSE_MARKER);
}

TEST_P(ExtractSectorsTest, ABusinessWithoutSectorsGetsTheTitleAndAnEndMarker) {
    Store(SectorRecord(SectorKey(4, BUSINESS_OWNER_KIND, TEST_BUSINESS + 1, 1), 10));
    ASSERT_EQ(Extract(), 0);
    const Section section = ReadBack();
    EXPECT_EQ(section.title, Title());
    EXPECT_TRUE(section.records.empty());
    EXPECT_EQ(section.rest, CLOSE_MARKER);
}

TEST_P(ExtractSectorsTest, NoSectorsFileMeansNoSectionAndSuccess) {
    EXPECT_EQ(Extract(1L << 30), 0);
    EXPECT_EQ(g_write_calls, 0) << "nothing is written";
    EXPECT_EQ(ReadBack().title, "") << "no section";
    EXPECT_TRUE(ui.messages.empty());
}

TEST_P(ExtractSectorsTest, AFailedTitleIsReturnedAtOnce) {
    Store(SectorRecord(SectorKey(4, BUSINESS_OWNER_KIND, TEST_BUSINESS, 1), 10));
    EXPECT_EQ(Extract(0), 1);
    EXPECT_EQ(g_write_calls, 1) << "no record is tried after the title";
    EXPECT_EQ(Close_Sectors_File_accp952(), BT_FILE_NOT_OPEN) << "the sectors file is closed on the way out";
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].title, "Extract Failed");
    EXPECT_EQ(ui.messages[0].text, FAILED_WRITE);
}

TEST_P(ExtractSectorsTest, AShortWriteEndsItsTypeAndTheNextTypeStillRuns) {
    // Branches and funds: each type more than fills the encoder's buffer, so each reaches the disk
    // (and fails) on its own.
    std::vector<Bytes> records;
    for (int32_t type : {1, 4})
        for (int32_t number = 1; number <= 160; ++number)
            records.push_back(SectorRecord(SectorKey(type, BUSINESS_OWNER_KIND, TEST_BUSINESS, number), 300));
    Store(records);
    EXPECT_EQ(Extract(EXTRACT_TITLE_SIZE), 1) << "the first type's failure, not one for each type";
    ASSERT_EQ(ui.messages.size(), 2u) << "one failed write for each type";
    for (const auto &m : ui.messages) {
        EXPECT_EQ(m.title, "Extract Failed");
        EXPECT_EQ(m.text, FAILED_WRITE);
    }
    const Section section = ReadBack();
    EXPECT_EQ(section.title, Title());
    EXPECT_TRUE(section.records.empty()) << "nothing but the title reached the file";
    EXPECT_TRUE(section.rest.empty()) << "no end marker after a failure";
}

TEST_P(ExtractSectorsTest, ASectorThatCannotBeReadWholeFailsTheSection) {
    Bytes huge = SectorKey(4, BUSINESS_OWNER_KIND, TEST_BUSINESS, 1);
    for (int i = 0; i < 4; ++i) AppendItem(huge, SECTOR_TAG_NOTES, Letters(1000, uint32_t(i)));
    huge.insert(huge.end(), 4, 0xFF);
    Store({SectorRecord(SectorKey(1, BUSINESS_OWNER_KIND, TEST_BUSINESS, 1), 10), huge,
           SectorRecord(SectorKey(6, BUSINESS_OWNER_KIND, TEST_BUSINESS, 1), 10)});
    EXPECT_EQ(Extract(), 1);
    const Section section = ReadBack();
    EXPECT_EQ(section.records, (std::vector<Bytes>{SectorRecord(SectorKey(1, BUSINESS_OWNER_KIND, TEST_BUSINESS, 1), 10),
                                                   SectorRecord(SectorKey(6, BUSINESS_OWNER_KIND, TEST_BUSINESS, 1), 10)}))
        << "the sector that could not be read is left out and the next type still runs";
    EXPECT_TRUE(section.rest.empty()) << "no end marker after a failure: the close's marker ends the list";
}

INSTANTIATE_TEST_SUITE_P(Backends, ExtractSectorsTest, both_backends(), backend_name);

}  // namespace
