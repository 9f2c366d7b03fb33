// Property: random tagged records, written with EncodeRecord between titles and end markers, come
// back byte for byte through ReadRecord, ReadField and PeekListEnd, across block boundaries.
#include "extractfile.h"
#include "extractfile_internal.h"

#include "crt.h"
#include "module_state.h"
#include "recording_ui.h"
#include "temp_folder.h"
#include "ui_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// What the reads met, so that the test can show each case occurred.
struct Seen {
    // Counts what the reads met: records read, records whose ReadRecord result went past the
    // terminator, records begun with ReadField, and PeekListEnd results -1, 0 and 1 at
    // peeks[result + 1].
    int records = 0, past_terminator = 0, field_first = 0, peeks[3] = {};
} g_seen;

// Reads in blocks of at most g_chunk bytes, so that boundaries fall in many more places.
unsigned int g_chunk = EXTRACT_BUFFER_SIZE;
// Caps each read at g_chunk bytes so block boundaries fall at many offsets within records and
// titles; TearDown puts the full size back.
int ChunkedRead(int fd, void *buffer, unsigned int count) { return _read(fd, buffer, std::min(count, g_chunk)); }

struct Shape {
    const RecordFilterEntry *filter;
    // ReadRecord's arguments for one list. key_flags 1 means a 2-byte key, otherwise a 4-byte key,
    // at key_offset within the fixed part.
    int key_offset, key_flags, fixed_length;
};

struct Record {
    Bytes bytes;
    std::vector<size_t> cuts;       // where the writer splits it into EncodeRecord calls
    Bytes trailer;                  // read with ReadField after the record; empty: none
    bool trailer_joined = false;    // encoded in the same call as the record's last piece
    // The buffer size handed to ReadRecord. It is at least the record's length, plus 4 when the
    // trailer is joined.
    int capacity = 0;
    bool field_first = false;       // the reader takes the first bytes with ReadField
    bool peek_after = false;
};

struct List {
    Shape shape;
    std::vector<Record> records;
};

struct Section {
    std::string title;
    std::vector<List> lists;
};

class Generator {
public:
    // Seeded, so each seed produces the same sections every run.
    explicit Generator(uint32_t seed) : rng_(seed) {}

    std::vector<Section> Sections(size_t target_bytes) {
        static const char *const names[] = {"C:\\QX\\DATA\\ABCD0A1P.QXL", "/srv/qx/data/QDAT1204.QXL",
                                            "D:/post\\ABCD0A1Q.QXL", "QCHS", "extractreplacemultipletrades"};
        std::vector<Section> sections;
        size_t total = 0;
        // Adds sections until the record bytes reach the target; trailers are not counted. A
        // section may have no lists and a list no records.
        while (total < target_bytes) {
            Section s;
            s.title = names[Below(5)];
            const int lists = int(Below(4));
            for (int l = 0; l < lists; ++l) s.lists.push_back(MakeList(&total));
            sections.push_back(std::move(s));
        }
        return sections;
    }

private:
    // Uniform in 0 to n - 1, so n must be at least 1.
    size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    bool Coin(int one_in) { return Below(size_t(one_in)) == 0; }

    List MakeList(size_t *total) {
        static const RecordFilterEntry *const filters[] = {RECORD_FILTER_LONG_ITEMS, RECORD_FILTER_SHORT_ITEMS,
                                                           RECORD_FILTER_POST_FILE, RECORD_FILTER_SHARE_BANDS};
        List list;
        list.shape.filter = filters[Below(4)];
        // The key's width plus 0 to 29 bytes makes the fixed part, so the key always lies inside
        // it; at most 37 bytes, below the smallest target of 40.
        list.shape.key_flags = Coin(3) ? 1 : 0;
        list.shape.key_offset = Coin(2) ? 0 : 4;
        list.shape.fixed_length = list.shape.key_offset + (list.shape.key_flags ? 2 : 4) + int(Below(30));
        // Decided once per list, so either every record in a list has a trailer or none does.
        const bool trailers = Coin(3);
        const int count = int(Below(14));
        for (int i = 0; i < count; ++i) {
            Record r = MakeRecord(list.shape, trailers);
            *total += r.bytes.size();
            list.records.push_back(std::move(r));
        }
        return list;
    }

    Record MakeRecord(const Shape &shape, bool trailer) {
        Record r;
        int entries = 0;
        while (shape.filter[entries].kind != FILTER_END) ++entries;
        const RecordFilterEntry &e = shape.filter[Below(size_t(entries))];
        // A 2-byte key is capped at 32767 so that it fits a signed 16-bit field.
        const int64_t high = shape.key_flags ? std::min<int64_t>(e.high, 32767) : e.high;
        const int32_t key = int32_t(std::uniform_int_distribution<int64_t>(e.low, high)(rng_));
        const bool short_items = e.kind == FILTER_SHORT_ITEMS;

        r.bytes = Fill(size_t(shape.fixed_length));
        // The key is written little-endian over the filled fixed part, at its offset.
        for (int i = 0; i < (shape.key_flags ? 2 : 4); ++i)
            r.bytes[size_t(shape.key_offset + i)] = static_cast<unsigned char>(uint32_t(key) >> (8 * i));
        // Most records aim for 40 to 4039 bytes, one in ten for 4000 to 15999. Items may overshoot
        // slightly, and with the terminator, joined trailer and spare capacity the total stays
        // under the 16584-byte read buffer.
        const size_t target = Coin(10) ? 4000 + Below(12000) : 40 + Below(4000);
        while (r.bytes.size() < target) AddItem(&r.bytes, short_items, target - r.bytes.size());
        // The terminator is as wide as an item id: 2 bytes of 0xFF for short items, 4 otherwise.
        r.bytes.insert(r.bytes.end(), short_items ? 2 : 4, 0xFF);

        // Zero to two cut points between 1 and size - 1, sorted and deduplicated, so every piece
        // written is non-empty.
        for (size_t pieces = Below(3); pieces > 0; --pieces) r.cuts.push_back(1 + Below(r.bytes.size() - 1));
        std::sort(r.cuts.begin(), r.cuts.end());
        r.cuts.erase(std::unique(r.cuts.begin(), r.cuts.end()), r.cuts.end());
        if (trailer) {
            r.trailer = Fill(4);
            if (Coin(2)) r.trailer[0] = 0xFF;
            if (Coin(3)) r.trailer[1] = 0xFF;
            // Joined only when the trailer starts with 0xFF: then the run that holds the
            // terminator's last byte can only carry 0xFF bytes of the trailer with it.
            r.trailer_joined = r.trailer[0] == 0xFF && Coin(2);
        }
        const int past = r.trailer_joined ? 4 : 0;
        // Two records in three get 0 to 99 spare bytes of capacity beyond what they need.
        r.capacity = int(r.bytes.size()) + past + (Coin(3) ? 0 : int(Below(100)));
        // Only records over 200 bytes start with ReadField, so its up to 134 bytes stay inside the
        // record.
        r.field_first = r.bytes.size() > 200 && Coin(4);
        r.peek_after = Coin(2);
        return r;
    }

    void AddItem(Bytes *out, bool short_items, size_t room) {
        // Short items use a 1-byte length, so at most 255; long items use 2 bytes and at most
        // 3000.
        const size_t max_length = short_items ? 255 : std::min<size_t>(room, 3000);
        const size_t length = Below(std::min(max_length, room) + 1);
        // Below excludes the top value, so an id is never all 0xFF and cannot be mistaken for the
        // terminator.
        const uint32_t id = short_items ? uint32_t(Below(0xFFFF)) : uint32_t(Below(0xFFFFFFFFu));
        for (int i = 0; i < (short_items ? 2 : 4); ++i) out->push_back(static_cast<unsigned char>(id >> (8 * i)));
        out->push_back(static_cast<unsigned char>(length));
        if (!short_items) out->push_back(static_cast<unsigned char>(length >> 8));
        const Bytes data = Fill(length);
        out->insert(out->end(), data.begin(), data.end());
    }

    // Bytes as records hold them: zeros, 0xFF, text, small numbers and noise.
    Bytes Fill(size_t n) {
        Bytes out;
        while (out.size() < n) {
            // Pieces are usually 1 to 24 bytes and one in four up to 300, trimmed to what is still
            // needed.
            const size_t piece = std::min(n - out.size(), 1 + Below(Coin(4) ? 300 : 24));
            switch (Below(5)) {
            case 0: out.insert(out.end(), piece, 0); break;
            case 1: out.insert(out.end(), piece, 0xFF); break;
            case 2:
                for (size_t i = 0; i < piece; ++i) out.push_back(static_cast<unsigned char>("Sundry debtors  "[Below(16)]));
                break;
            case 3:
                // Every fourth byte is 0 to 3 and the others zero, like small little-endian
                // numbers.
                for (size_t i = 0; i < piece; ++i) out.push_back(static_cast<unsigned char>(i % 4 == 0 ? Below(4) : 0));
                break;
            default:
                for (size_t i = 0; i < piece; ++i) out.push_back(static_cast<unsigned char>(Below(256)));
            }
        }
        return out;
    }

    std::mt19937 rng_;
};

void Write(int handle, const std::vector<Section> &sections) {
    for (const Section &s : sections) {
        ASSERT_EQ(0, WriteSectionTitle(handle, s.title.c_str()));
        for (const List &l : s.lists) {
            for (const Record &r : l.records) {
                size_t from = 0;
                std::vector<size_t> ends = r.cuts;
                ends.push_back(r.bytes.size());
                for (size_t i = 0; i < ends.size(); ++i) {
                    Bytes piece(r.bytes.begin() + long(from), r.bytes.begin() + long(ends[i]));
                    // A joined trailer travels in the same EncodeRecord call as the record's last
                    // piece.
                    if (i + 1 == ends.size() && r.trailer_joined) piece.insert(piece.end(), r.trailer.begin(), r.trailer.end());
                    ASSERT_EQ(int(piece.size()), EncodeRecord(1, handle, piece.data(), int(piece.size())));
                    from = ends[i];
                }
                if (!r.trailer.empty() && !r.trailer_joined) {
                    ASSERT_EQ(4, EncodeRecord(1, handle, r.trailer.data(), 4));
                }
            }
            // One end marker closes each list; the one after the loop closes the section.
            ASSERT_EQ(0, EndSection(handle));
        }
        ASSERT_EQ(0, EndSection(handle));
    }
}

void ReadOne(int handle, const Shape &shape, const Record &r, std::vector<unsigned char> *buffer) {
    // Filled with 0xCC, so any write beyond `capacity` can be detected afterwards.
    std::fill(buffer->begin(), buffer->end(), 0xCC);
    int start = 0;
    if (r.field_first) {
        // Takes at least 8 bytes first; ReadRecord then continues from offset `start` in the same
        // buffer.
        start = ReadField(handle, buffer->data(), 8, r.capacity);
        ASSERT_GE(start, 8);
        ASSERT_LE(start, 8 + 126);
    }
    const int n = ReadRecord(handle, shape.filter, shape.key_offset, shape.key_flags, shape.fixed_length,
                             buffer->data(), start, r.capacity);
    ASSERT_GE(n, int(r.bytes.size()));
    ASSERT_LE(n, r.capacity);
    ASSERT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), buffer->begin()));
    // Bytes ReadRecord returned beyond the terminator; only a joined trailer may produce any, and
    // they must be its leading 0xFF bytes.
    const size_t past = size_t(n) - r.bytes.size();
    ++g_seen.records;
    g_seen.past_terminator += past > 0;
    g_seen.field_first += r.field_first;
    if (!r.trailer_joined) {
        ASSERT_EQ(0u, past);
    }
    for (size_t i = 0; i < past; ++i) ASSERT_EQ(0xFF, r.trailer[i]) << "bytes past the terminator";
    // Nothing may be written past the capacity given to ReadRecord.
    ASSERT_TRUE(std::all_of(buffer->begin() + long(r.capacity), buffer->end(), [](unsigned char b) { return b == 0xCC; }));
    if (!r.trailer.empty()) {
        unsigned char field[8];
        // The whole trailer is still read here, even when ReadRecord already returned some of its
        // bytes past the terminator.
        ASSERT_EQ(4, ReadField(handle, field, 4, sizeof field));
        ASSERT_EQ(r.trailer, Bytes(field, field + 4));
    }
}

int Peek(int handle) {
    const int result = PeekListEnd(handle);
    // Counts each of the three results by result + 1.
    if (result >= -1 && result <= 1) ++g_seen.peeks[result + 1];
    return result;
}

void Read(int handle, const std::vector<Section> &sections) {
    // Large enough for the biggest capacity the generator can produce.
    std::vector<unsigned char> buffer(16384 + 200);
    for (size_t s = 0; s < sections.size(); ++s) {
        SCOPED_TRACE("section " + std::to_string(s));
        const char *title = ReadSectionTitle(handle);
        ASSERT_NE(nullptr, title);
        ASSERT_EQ(sections[s].title, title);
        // A short title comes back zero-padded to 80 bytes.
        ASSERT_TRUE(std::all_of(title + sections[s].title.size(), title + 80, [](char c) { return c == 0; }));
        bool section_marker_read = false;
        const std::vector<List> &lists = sections[s].lists;
        for (size_t l = 0; l < lists.size(); ++l) {
            bool list_marker_read = false;
            for (size_t i = 0; i < lists[l].records.size(); ++i) {
                const Record &r = lists[l].records[i];
                ASSERT_NO_FATAL_FAILURE(ReadOne(handle, lists[l].shape, r, &buffer));
                if (!r.peek_after) continue;
                if (i + 1 < lists[l].records.size()) {
                    // More records follow in this list, so 1 is expected.
                    ASSERT_EQ(1, Peek(handle));
                } else if (l + 1 < lists.size() && !lists[l + 1].records.empty()) {
                    ASSERT_EQ(-1, Peek(handle));   // the list's marker, then the next list
                    list_marker_read = true;
                } else if (l + 1 == lists.size()) {
                    ASSERT_EQ(0, Peek(handle));    // the list's marker and the section's
                    list_marker_read = section_marker_read = true;
                }
            }
            if (!list_marker_read) {
                const Shape &shape = lists[l].shape;
                // An unread list marker makes ReadRecord return 0.
                ASSERT_EQ(0, ReadRecord(handle, shape.filter, shape.key_offset, shape.key_flags, shape.fixed_length,
                                        buffer.data(), 0, int(buffer.size())));
            }
        }
        if (!section_marker_read) {
            // At the section marker alone, -1 is expected when another section follows and 0 after
            // the last one.
            ASSERT_EQ(s + 1 < sections.size() ? -1 : 0, Peek(handle));
        }
    }
    int left = 0;
    for (;;) {
        int end = 0;
        // Whatever remains is at most the closing marker, a single zero byte, depending on whether
        // a peek already consumed it.
        const int byte = ReadByte(handle, &end);
        if (end) break;
        ASSERT_EQ(0, byte) << "only the closing end marker may be left";
        ASSERT_LE(++left, 1);
    }
}

// Block size of the reads, and whether the decoder may use masked moves.
class RoundTripTest : public ::testing::TestWithParam<std::tuple<unsigned int, bool>> {
protected:
    // Resets the module globals, then installs the chunked read seam inside the test.
    void SetUp() override { ResetModuleState(); }
    // Restores the chunk size so other tests read whole blocks.
    void TearDown() override { g_chunk = EXTRACT_BUFFER_SIZE; }
    TempFolder folder;
    RecordingUi ui;
};

}  // namespace

TEST_P(RoundTripTest, RandomRecordsComeBackByteForByte) {
    g_chunk = std::get<0>(GetParam());
    // The second parameter switches whether the decoder may use masked moves.
    extractfile::g_masked_moves = std::get<1>(GetParam());
    g_extract_read = ChunkedRead;
    g_seen = {};
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Adding g_chunk to the seed gives each block size its own data; each file holds about
        // 600000 record bytes.
        const std::vector<Section> sections = Generator(seed * 7919 + g_chunk).Sections(600000);
        std::vector<char> path(QX_PATH_BUFFER, 0);
        std::snprintf(path.data(), path.size(), "%s/RT%u", folder.path().c_str(), seed);
        ASSERT_EQ(0, CreateExtractFile(EXTRACT_FLAG_WRITTEN_HERE, path.data(), path.size(), 0));
        int handle = OpenExtractFile(1, path.data());
        ASSERT_GE(handle, 0);
        ASSERT_NO_FATAL_FAILURE(Write(handle, sections));
        ASSERT_EQ(0, CloseExtractFile(1, handle));
        ASSERT_EQ(0, CommitExtractFile());
        // A clean write shows no message at all.
        ASSERT_TRUE(ui.messages.empty());

        handle = OpenExtractFile(0, path.data());
        ASSERT_GE(handle, 0);
        ASSERT_EQ(0, ReadExtractHeader(handle, 1));
        ASSERT_NO_FATAL_FAILURE(Read(handle, sections));
        EXPECT_EQ(0, CloseExtractFile(0, handle));
    }
    // Checked over all six seeds, so that every path the property covers did occur at least once.
    EXPECT_GT(g_seen.records, 1000);
    EXPECT_GT(g_seen.past_terminator, 0) << "records whose terminator run went on into the bytes after them";
    EXPECT_GT(g_seen.field_first, 0);
    for (int count : g_seen.peeks) EXPECT_GT(count, 0) << "each result of PeekListEnd";
}

// Whole blocks as the file gives them, and short blocks that put boundaries elsewhere.
INSTANTIATE_TEST_SUITE_P(Blocks, RoundTripTest,
                         ::testing::Combine(::testing::Values(51200u, 4099u, 131u), ::testing::Bool()));
