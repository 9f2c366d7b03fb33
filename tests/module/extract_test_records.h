// What the tests of the extract's section writers share: records built byte by byte, and a
// reader that takes a section back as the replace does (titles, records by their shape, period
// group lists, and the raw bytes left).
#pragma once

#include "account_periods.h"
#include "catalogue.h"
#include "crt.h"
#include "datafiles_fixture.h"
#include "extractfile.h"
#include "layout_periods.h"
#include "practice.h"
#include "ui_services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace extract_test {

inline std::string le(int64_t value, int width) {
    std::string out;
    for (int i = 0; i < width; ++i) out += char(uint64_t(value) >> (8 * i));
    return out;
}

// Bytes of every value, zeros and 0xFF among them.
inline std::string pattern(size_t size, int seed) {
    std::string out;
    for (size_t i = 0; i < size; ++i) out += char((seed * 31 + int(i) * 7) & 0xFF);
    return out;
}

// Bytes that do not compress.
inline std::string noise(size_t size, uint32_t seed) {
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out += char(seed >> 23);
    }
    return out;
}

inline std::string short_item(uint16_t tag, const std::string &data) { return le(tag, 2) + char(data.size()) + data; }
inline std::string long_item(uint32_t tag, const std::string &data) { return le(tag, 4) + le(int64_t(data.size()), 2) + data; }
inline const std::string SHORT_END(2, '\xFF');
inline const std::string LONG_END(4, '\xFF');
inline const std::string AFTER_END = "left over";   // bytes a record may carry past its terminator

inline std::string period_record(int32_t id, int32_t business, int32_t end_date) {
    std::string r(PERIOD_RECORD_SIZE, '\0');
    auto *p = reinterpret_cast<unsigned char *>(r.data());
    put_i32(p + PERIOD_ID, id);
    put_i32(p + PERIOD_BUSINESS_RECNO, business);
    put_i32(p + PERIOD_END_DATE, end_date);
    put_i32(p + PERIOD_START_DATE, end_date - 364);
    return r;
}

// How the replace reads a section's records: its filter, where the key lies and how wide it is,
// and the fixed part before the items.
struct Shape {
    const RecordFilterEntry *filter;
    int key_offset, key_flags, fixed_length;
};

using Records = std::vector<std::string>;
using Groups = std::vector<std::pair<int32_t, Records>>;

struct Reader {
    int handle = -1;

    std::string title() {
        const char *t = ReadSectionTitle(handle);
        return t ? t : "<no title>";
    }
    // One record; empty at an end marker.
    std::string record(const Shape &s) {
        std::string buffer(20000, '\0');
        const int n = ReadRecord(handle, s.filter, s.key_offset, s.key_flags, s.fixed_length, buffer.data(), 0,
                                 int(buffer.size()));
        return buffer.substr(0, size_t(n));
    }
    Records list(const Shape &s) {
        Records out;
        for (std::string r = record(s); !r.empty(); r = record(s)) out.push_back(r);
        return out;
    }
    // A period group list; its closing -1 must be followed by an end marker.
    Groups groups(const Shape &s) {
        Groups out;
        for (;;) {
            unsigned char date[8];
            const int n = ReadField(handle, date, 4, sizeof date);
            EXPECT_EQ(4, n);
            if (n != 4) return out;
            const int32_t end_date = get_i32(date);
            if (end_date < 0) {
                EXPECT_EQ(-1, end_date);
                EXPECT_EQ("", record(s)) << "no end marker after the list";
                return out;
            }
            out.emplace_back(end_date, list(s));
        }
    }
    // The bytes left in the file, as stored.
    std::vector<int> rest() {
        std::vector<int> out;
        for (;;) {
            int end = 0;
            const int byte = ReadByte(handle, &end);
            if (end) return out;
            out.push_back(byte);
        }
    }
};

// The periods of the test business (and one of another business): the lower identifier ends
// later, so that a walk in end-date order and one in identifier order differ.
constexpr int32_t OTHER_BUSINESS = 43;
constexpr int32_t EARLY_PERIOD = 502;
constexpr int32_t LATE_PERIOD = 501;
constexpr int32_t OTHER_PERIOD = 601;
constexpr int32_t EARLY_END = 45135;
constexpr int32_t LATE_END = 45500;

// Raw writes reach the file until one of `g_fail_from` bytes or more is asked for; that one and
// every later one fail.
inline unsigned int g_fail_from = 0;
inline int g_writes_after_failure = -1;
inline int FailingWrite(int fd, const void *data, unsigned int count) {
    if (g_writes_after_failure >= 0) {
        ++g_writes_after_failure;
        return -1;
    }
    if (count >= g_fail_from) {
        g_writes_after_failure = 0;
        return -1;
    }
    return _write(fd, data, count);
}

// The ground of a section writer's test: the data folder with the periods above, the extract
// file's raw writes back to normal after each test, and a reader for the file written.
class SectionWriterTest : public DataFilesTest {
protected:
    void SetUp() override {
        DataFilesTest::SetUp();
        env.durable = false;   // many small files written record by record: no syncing
        reconfigure();
        g_writes_after_failure = -1;
        insert("qdat1202.qxl", period_record(LATE_PERIOD, TEST_BUSINESS, LATE_END));
        insert("qdat1202.qxl", period_record(EARLY_PERIOD, TEST_BUSINESS, EARLY_END));
        insert("qdat1202.qxl", period_record(OTHER_PERIOD, OTHER_BUSINESS, 45200));
    }
    void TearDown() override {
        if (reader.handle >= 0) CloseExtractFile(0, reader.handle);
        DataFilesTest::TearDown();
    }
    void insert(const std::string &file, const std::string &record) {
        ASSERT_EQ(BT_OK, practice::insert(data.path(), file, record)) << file;
    }
    std::string title(const std::string &name) const { return data.path() + "/" + name; }

    // Runs a writer as the extract driver does (account periods held, on the SQL back end with the
    // business's prefill cache), then opens the file for reading past its header.
    template <typename Writer>
    int Extract(Writer write) {
        if (reader.handle >= 0) CloseExtractFile(0, reader.handle);
        char path[QX_PATH_BUFFER];
        std::snprintf(path, sizeof path, "%s/CLIENT", data.path().c_str());
        EXPECT_EQ(0, CreateExtractFile(EXTRACT_FLAG_WRITTEN_HERE, path, sizeof path, 1));
        const int handle = OpenExtractFile(1, path);
        EXPECT_GE(handle, 0);
        EXPECT_EQ(BT_OK, OpenAccountPeriods());
        const int prefill = StartPeriodsPrefill(g_client.business_recno);
        EXPECT_EQ(sql(), prefill != 0);
        const int status = write(handle, prefill);
        fill_after_writer = g_extract.fill;
        DropPrefill(prefill);
        CloseAccountPeriods(0);
        CloseExtractFile(0, handle);
        CommitExtractFile();
        g_extract_write = _write;
        reader.handle = OpenExtractFile(0, path);
        EXPECT_EQ(0, ReadExtractHeader(reader.handle, 1));
        return status;
    }

    Reader reader;
    int fill_after_writer = 0;   // encoded bytes the writer left unwritten (none when it ended well)
};

}  // namespace extract_test
