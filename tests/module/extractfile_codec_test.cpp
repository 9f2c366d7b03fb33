// Extract file codec: the encoder's units, the record reader, field reads, the end-of-list test,
// single bytes and the progress percentages, over in-memory write and read seams.
#include "extractfile.h"
#include "extractfile_internal.h"

#include "crt.h"
#include "module_state.h"

#include "recording_ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The in-memory file behind the seams.
Bytes g_written;
// The byte count of each call to the write seam is kept in order, so tests can see where the
// encoder writes its buffer out.
std::vector<size_t> g_write_sizes;
// This is the stream the read seam serves, from g_source_at onward; Load replaces it.
Bytes g_source;
size_t g_source_at = 0;

// The write seam appends everything and reports the full count, so the encoder never sees a short
// write.
int MemoryWrite(int, const void *data, unsigned int count) {
    const auto *p = static_cast<const unsigned char *>(data);
    g_written.insert(g_written.end(), p, p + count);
    g_write_sizes.push_back(count);
    return static_cast<int>(count);
}

// The read seam gives at most what is left of g_source, so a short count and then 0 mark the end
// of the file.
int MemoryRead(int, void *buffer, unsigned int count) {
    const size_t n = std::min<size_t>(count, g_source.size() - g_source_at);
    std::memcpy(buffer, g_source.data() + g_source_at, n);
    g_source_at += n;
    return static_cast<int>(n);
}

std::vector<int> g_percentages;
// The progress seam records each percentage and returns 0 for every call.
int RecordPercent(int percent) {
    g_percentages.push_back(percent);
    return 0;
}

Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Repeat(size_t n, unsigned char b) { return Bytes(n, b); }

// n bytes, no two neighbours equal.
Bytes Alternating(size_t n, unsigned char from = 1) {
    Bytes out(n);
    // Values cycle from `from` through from+99, so each byte differs from the next, including at
    // the wrap. With the default, Alternating(3) is 1, 2, 3.
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(from + i % 100);
    return out;
}

// The value is written little-endian, lowest byte first: Le32(10000) is 0x10 0x27 0x00 0x00.
Bytes Le32(int32_t v) {
    Bytes out(4);
    for (int i = 0; i < 4; ++i) out[size_t(i)] = static_cast<unsigned char>(uint32_t(v) >> (8 * i));
    return out;
}

// Le16(77) is 0x4D 0x00. A negative value such as -6 gives 0xFA 0xFF.
Bytes Le16(int v) { return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}; }

// A short item is a 16-bit id, then one length byte taken from the data's size, then the data.
Bytes ShortItem(uint16_t id, const Bytes &data) {
    return Le16(id) + Bytes{static_cast<unsigned char>(data.size())} + data;
}

// A long item is a 32-bit id and a 16-bit length. The length is passed apart from the data, so a
// case can write a length the data does not match, such as 60 with 60 bytes, or -6 and -300 with
// none.
Bytes LongItem(uint32_t id, int length, const Bytes &data) {
    return Le32(static_cast<int32_t>(id)) + Le16(length) + data;
}

// These terminators end a record's list of short items or of long items.
const Bytes SHORT_END = {0xFF, 0xFF};
const Bytes LONG_END = {0xFF, 0xFF, 0xFF, 0xFF};

// Units written by hand.
Bytes Literal(const Bytes &data) { return Bytes{static_cast<unsigned char>(data.size())} + data; }
// A run unit is a control byte of 0x80 plus the count, then the byte that repeats; RunOf(4, 0xFF)
// is 0x84 0xFF. A literal unit, built above, is a count below 0x80 followed by that many bytes.
Bytes RunOf(int n, unsigned char b) { return {static_cast<unsigned char>(0x80 + n), b}; }
// A control byte of 0 is the end marker that EndSection writes after the units.
const Bytes MARKER = {0};

class CodecTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Module state is reset and the memory seams are installed before each test, so no test
        // touches a real file.
        ResetModuleState();
        g_extract_write = MemoryWrite;
        g_extract_read = MemoryRead;
        g_written.clear();
        g_write_sizes.clear();
        g_percentages.clear();
        // Every test starts on an empty stream.
        Load({});
    }

    // A stream to read, from its first byte, with an empty buffer and nothing pending.
    void Load(const Bytes &stream) {
        // The reader's buffer fill, position, pending bytes, block start and error are all reset,
        // so each case reads its stream as a fresh file.
        g_source = stream;
        g_source_at = 0;
        g_extract.fill = 0;
        g_extract.position = 0;
        g_extract.carried = 0;
        g_extract.carry_kept = false;
        g_extract.block_start = 0;
        g_extract.read_error = 0;
    }

    // Bytes a record's last unit held past its terminator (0xFF, as a terminator's run leaves).
    static void SetCarry(int count) {
        std::memset(g_extract.carry, 0xFF, size_t(count));
        g_extract.carried = count;
        g_extract.carry_kept = false;
    }

    // The encoded form of each record (one EncodeRecord call each) and the end marker.
    Bytes Encode(const std::vector<Bytes> &records) {
        // Encoding starts from an empty buffer with the written bytes cleared, so the result is
        // only these records' units, with the end marker as the last byte.
        g_extract.fill = 0;
        g_written.clear();
        for (const Bytes &r : records) EXPECT_EQ(int(r.size()), EncodeRecord(1, 0, r.data(), int(r.size())));
        EXPECT_EQ(0, EndSection(0));
        return g_written;
    }

    RecordingUi ui;
};

}  // namespace

// ---- Encoding

struct EncodingCase {
    const char *name;
    std::vector<Bytes> before;       // records encoded first, in the same section
    Bytes record;
    Bytes units;                     // the record's units
    std::vector<size_t> writes;      // sizes of the raw writes (the end marker goes with the last); empty: any
};

// The expected units follow the rule that ReferenceUnits spells out. AABBBC gives a run of 2 (0x82
// 'A'), a run of 3 (0x83 'B') and a 1-byte literal (0x01 'C'): 6 bytes plus the marker, in one
// write of 7. 300 equal bytes split as runs of 127, 127 and 46, so the control bytes are 0xFF,
// 0xFF and 0xAE.
TEST_F(CodecTest, EncodesEachCaseToItsUnits) {
    const Bytes distinct300 = Alternating(300);
    const Bytes distinct126 = Alternating(126);
    const Bytes distinct127 = Alternating(127);
    // 25,535 runs of 127 bytes (2 bytes each) and a 2-byte literal: 51,073 bytes, 127 left free.
    Bytes runs;
    // Runs alternate between 0x11 and 0x22, so neighbouring runs never merge into one.
    for (int i = 0; i < 25535; ++i) runs.insert(runs.end(), 127, i % 2 ? 0x22 : 0x11);
    const Bytes runs_one_more = runs + Repeat(127, 0x33);   // 25,536 runs: 51,072 bytes, 128 free
    // With 126 distinct bytes, the literal reaches its 127-byte cap at the first X, so the pair
    // never forms a run. The second X becomes a literal of 1: 128 data bytes, two counts and the
    // marker make 131.
    const std::vector<EncodingCase> cases = {
        {"A A B B B C", {}, Text("AABBBC"), {0x82, 'A', 0x83, 'B', 0x01, 'C'}, {7}},
        {"A B C C", {}, Text("ABCC"), {0x02, 'A', 'B', 0x82, 'C'}, {6}},
        {"300 equal bytes", {}, Repeat(300, 0x5A), {0xFF, 0x5A, 0xFF, 0x5A, 0xAE, 0x5A}, {7}},
        {"300 bytes without equal neighbours",
         {},
         distinct300,
         Literal(Bytes(distinct300.begin(), distinct300.begin() + 127)) +
             Literal(Bytes(distinct300.begin() + 127, distinct300.begin() + 254)) +
             Literal(Bytes(distinct300.begin() + 254, distinct300.end())),
         {304}},
        {"126 distinct bytes then X X", {}, distinct126 + Text("XX"), Literal(distinct126 + Text("X")) + Literal(Text("X")),
         {131}},
        {"127-byte literal with 127 bytes free: buffer written first", {runs, Text("AB")}, distinct127,
         Literal(distinct127), {51073, 129}},
        {"127-byte literal with 128 bytes free: fits", {runs_one_more}, distinct127, Literal(distinct127),
         {51200, 1}},
        {"single byte", {}, Text("Q"), {0x01, 'Q'}, {3}},
        {"two equal bytes", {}, Repeat(2, 0), {0x82, 0}, {3}},
        {"127 equal then 1", {}, Repeat(128, 7), {0xFF, 7, 0x01, 7}, {5}},
    };
    for (const EncodingCase &c : cases) {
        SCOPED_TRACE(c.name);
        g_extract.fill = 0;
        g_written.clear();
        g_write_sizes.clear();
        for (const Bytes &r : c.before) ASSERT_EQ(int(r.size()), EncodeRecord(1, 0, r.data(), int(r.size())));
        // Earlier records stay in the buffer (asserted next), so prefix is where this record's
        // units begin in what is finally written.
        const size_t prefix = size_t(g_extract.fill);
        ASSERT_TRUE(g_written.empty());
        ASSERT_EQ(int(c.record.size()), EncodeRecord(1, 0, c.record.data(), int(c.record.size())));
        ASSERT_EQ(0, EndSection(0));
        // The extra byte is the end marker.
        ASSERT_EQ(prefix + c.units.size() + 1, g_written.size());
        EXPECT_EQ(c.units, Bytes(g_written.begin() + long(prefix), g_written.end() - 1));
        EXPECT_EQ(0, g_written.back());
        // A 127-byte literal needs 128 bytes. With 127 free, the buffer is written out first
        // (51,073 bytes), and the literal then goes out with the marker (129). With 128 free, the
        // literal fills the buffer, which is written as 51,200 bytes, and the marker follows
        // alone.
        EXPECT_EQ(c.writes, g_write_sizes);
    }
}

// The record is encoded at 400 fill levels, so the buffer is written out at different points
// inside it. The units after the prefix must be the same each time.
TEST_F(CodecTest, RecordUnitsDoNotDependOnWhereTheBufferWasWrittenOut) {
    // The record mixes text, a run of zeros, a key, 200 distinct bytes, a run of 0xFF and the
    // cycle i*37 % 5, which has no equal neighbours. This way, many kinds of unit can straddle the
    // write-out point.
    Bytes record = Text("Posting line 42 ") + Repeat(40, 0) + Le32(123456) + Alternating(200) + Repeat(9, 0xFF);
    for (int i = 0; i < 300; ++i) record.push_back(static_cast<unsigned char>(i * 37 % 5));
    const Bytes alone = Encode({record});
    const Bytes units(alone.begin(), alone.end() - 1);
    for (int filler = 0; filler < 400; ++filler) {
        SCOPED_TRACE(filler);
        // Literals of 2 bytes until `filler` bytes short of a full buffer's worth.
        g_extract.fill = EXTRACT_BUFFER_SIZE - 600 + filler;
        g_written.clear();
        const size_t prefix = size_t(g_extract.fill);
        ASSERT_EQ(int(record.size()), EncodeRecord(1, 0, record.data(), int(record.size())));
        ASSERT_EQ(0, EndSection(0));
        // The prefix written out is whatever the buffer held; only the bytes after it are
        // compared.
        EXPECT_EQ(units, Bytes(g_written.begin() + long(prefix), g_written.end() - 1));
    }
}

TEST_F(CodecTest, ModeOfEncodingIsAlwaysRunsAndLiterals) {
    EXPECT_EQ(Bytes({0x82, 'A', 0x01, 'B', 0}), Encode({Text("AAB")}));
    g_extract.fill = 0;
    g_written.clear();
    // A first argument of 7 still takes all three bytes. A null data pointer or a negative length
    // returns 0.
    EXPECT_EQ(3, EncodeRecord(7, 0, "AAB", 3));
    EXPECT_EQ(0, EncodeRecord(1, 0, nullptr, 3));
    EXPECT_EQ(0, EncodeRecord(1, 0, "AAB", -1));
}

namespace {

// The encoding rule, one step at a time, as a second opinion on the encoder.
Bytes ReferenceUnits(const Bytes &d) {
    Bytes out;
    size_t p = 0;
    while (p < d.size()) {
        size_t equal = 0;
        while (equal < 126 && p + 1 + equal < d.size() && d[p + 1 + equal] == d[p]) ++equal;
        if (equal > 0) {
            out.push_back(static_cast<unsigned char>(0x80 + equal + 1));
            out.push_back(d[p]);
            p += equal + 1;
            continue;
        }
        size_t length = std::min<size_t>(127, d.size() - p);
        // The search stops at p+125 because a pair starting at p+126 would leave a literal of 126.
        // Instead, the literal takes its full 127 bytes and the pair is split, as in the case of
        // 126 distinct bytes followed by XX.
        for (size_t q = p + 1; q <= p + 125 && q + 1 < d.size(); ++q) {
            if (d[q] == d[q + 1]) {
                length = q - p;
                break;
            }
        }
        out.push_back(static_cast<unsigned char>(length));
        out.insert(out.end(), d.begin() + long(p), d.begin() + long(p + length));
        p += length;
    }
    return out;
}

// Runs and stretches without equal neighbours of every length, and noise of small alphabets.
Bytes RandomData(std::mt19937 &rng, size_t n) {
    auto below = [&](size_t k) { return std::uniform_int_distribution<size_t>(0, k - 1)(rng); };
    Bytes d;
    while (d.size() < n) {
        // Pieces are 1 to 40 bytes long, or 1 to 400 one time in four, and never run past n.
        const size_t piece = std::min(n - d.size(), 1 + below(below(4) == 0 ? 400 : 40));
        const unsigned char b = static_cast<unsigned char>(below(256));
        // There are four kinds of piece: one repeated byte, a stretch without equal neighbours,
        // noise over 0 to 2 with many short runs, and noise over all 256 values.
        switch (below(4)) {
        case 0: d.insert(d.end(), piece, b); break;
        case 1:
            for (size_t i = 0; i < piece; ++i) d.push_back(static_cast<unsigned char>(b + 1 + i % 200));
            break;
        case 2:
            for (size_t i = 0; i < piece; ++i) d.push_back(static_cast<unsigned char>(below(3)));
            break;
        default:
            for (size_t i = 0; i < piece; ++i) d.push_back(static_cast<unsigned char>(below(256)));
        }
    }
    return d;
}

}  // namespace

TEST_F(CodecTest, EncoderGivesTheSameUnitsAsTheRuleStepByStep) {
    // The generator is seeded, so a failing size can be reproduced.
    std::mt19937 rng(77);
    std::vector<size_t> sizes;
    for (size_t n = 0; n < 300; ++n) sizes.push_back(n);
    // Sizes cover 0 to 299 byte by byte, sizes at and around 4096 and 8192, and 300 random sizes.
    for (size_t n : {4000u, 4095u, 4096u, 4097u, 4160u, 8191u, 8192u, 8300u, 20000u, 100000u}) sizes.push_back(n);
    for (int i = 0; i < 300; ++i) sizes.push_back(std::uniform_int_distribution<size_t>(300, 12000)(rng));
    for (size_t n : sizes) {
        SCOPED_TRACE(n);
        const Bytes data = RandomData(rng, n);
        // Each record starts at a random fill level, so write-outs land anywhere inside it.
        g_extract.fill = int(std::uniform_int_distribution<int>(0, EXTRACT_BUFFER_SIZE - 1)(rng));
        g_written.clear();
        const size_t prefix = size_t(g_extract.fill);
        ASSERT_EQ(int(n), EncodeRecord(1, 0, data.data(), int(n)));
        ASSERT_EQ(0, EndSection(0));
        ASSERT_EQ(ReferenceUnits(data), Bytes(g_written.begin() + long(prefix), g_written.end() - 1));
    }
}

// ---- Record reader

namespace {

// Post-file record: key, 4 fixed bytes, items.
const int POST_H = 8;
// This record has key 10000, the header, one short item xy and the 0xFF 0xFF terminator.
const Bytes SHORT_RECORD = Le32(10000) + Text("abcd") + ShortItem(1, Text("xy")) + SHORT_END;
// This record has key 2, one long item (id 1010, length 3) and the four-byte terminator.
const Bytes LONG_RECORD = Le32(2) + Text("abcd") + LongItem(1010, 3, Text("pqr")) + LONG_END;

struct RecordCase {
    const char *name;
    Bytes prefix;        // already in the buffer: the start offset is its length
    Bytes stream;
    const RecordFilterEntry *filter;
    int key_offset, key_flags, fixed_length, capacity;
    int result;
    Bytes stored;        // buffer[start..] after the call
    int pending;         // 0xFF bytes left to serve
    int peek;            // PeekListEnd right after
};

const Bytes GUARDED_REST = Text("TT");   // follows every list: the next "title"

}  // namespace

// ReadRecord's result counts the start offset. A whole record, or a file that ends early, gives
// the start plus the bytes decoded. A key outside the filter, a capacity that would be passed, an
// item length that does not move forward, or a key beyond the decoded bytes gives 0.
TEST_F(CodecTest, ReadRecordCases) {
    const Bytes long_body = Le32(3) + Text("abcd") + LongItem(7, 60, Alternating(60)) + LONG_END;
    const Bytes negative_step = Le32(2) + Text("abcd") + LongItem(9, -6, {}) + Text("zz") + LONG_END;
    const Bytes backward_step = Le32(2) + Text("abcd") + LongItem(9, -300, {}) + LONG_END;
    const Bytes short_head(SHORT_RECORD.begin(), SHORT_RECORD.end() - 2);
    const Bytes long_head(LONG_RECORD.begin(), LONG_RECORD.begin() + 5), long_tail(LONG_RECORD.begin() + 5, LONG_RECORD.end());
    const Bytes keyed16 = Text("hdr!") + Le16(77) + Text("zz") + ShortItem(3, Text("k")) + SHORT_END;
    const int short_size = int(SHORT_RECORD.size()), long_size = int(LONG_RECORD.size());
    // In the first case, the run of four 0xFF supplies the terminator and stores two more bytes.
    // Those two are counted in the result and also left pending, so PeekListEnd then reports a
    // record (1). For key 17000, which is outside RECORD_FILTER_SHARE_BANDS, the reader decodes
    // past both records to the first end marker and returns 0; the second marker then makes
    // PeekListEnd report -1.
    const std::vector<RecordCase> cases = {
        {"short items, terminator in one run with the two 0xFF bytes after it", {},
         Literal(short_head) + RunOf(4, 0xFF) + Literal(Text("\x12\x34")) + MARKER, RECORD_FILTER_POST_FILE, 0, 0, POST_H, 64,
         short_size + 2, SHORT_RECORD + SHORT_END, 2, 1},
        {"long items, whole record in one literal", {}, Literal(LONG_RECORD) + MARKER + GUARDED_REST,
         RECORD_FILTER_POST_FILE, 0, 0, POST_H, 100, long_size, LONG_RECORD, 0, -1},
        {"start offset counts in the result", long_head, Literal(long_tail) + MARKER, RECORD_FILTER_LONG_ITEMS, 0, 0,
         POST_H, 100, long_size, long_tail, 0, 0},
        {"16-bit key at offset 4", {}, Literal(keyed16) + MARKER, RECORD_FILTER_SHORT_ITEMS, 4, 1, 8, 64,
         int(keyed16.size()), keyed16, 0, 0},
        {"key in no filter range: decodes on to the end marker", {},
         Literal(Le32(17000) + Text("abcd") + LongItem(1, 0, {}) + LONG_END) + Literal(LONG_RECORD) + MARKER + MARKER +
             GUARDED_REST,
         RECORD_FILTER_SHARE_BANDS, 0, 0, POST_H, 200, 0, {}, 0, -1},
        {"negative key in no filter range", {}, Literal(Le32(-1) + Text("abcd") + LONG_END) + MARKER + GUARDED_REST,
         RECORD_FILTER_LONG_ITEMS, 0, 0, POST_H, 200, 0, {}, 0, 1},
        {"capacity reached inside a literal", {}, Literal(long_body) + MARKER, RECORD_FILTER_LONG_ITEMS, 0, 0, POST_H, 40,
         0, {}, 0, 0},
        {"capacity reached by a run", {},
         Literal(Le32(2) + Text("abcd") + LongItem(1, 100, {})) + RunOf(100, 0) + Literal(LONG_END) + MARKER,
         RECORD_FILTER_LONG_ITEMS, 0, 0, POST_H, 50, 0, {}, 0, 1},
        {"record ending exactly at the capacity", {}, Literal(LONG_RECORD) + MARKER, RECORD_FILTER_LONG_ITEMS, 0, 0,
         POST_H, long_size, long_size, LONG_RECORD, 0, 0},
        {"terminator run passing the capacity", {}, Literal(short_head) + RunOf(4, 0xFF) + MARKER, RECORD_FILTER_POST_FILE,
         0, 0, POST_H, short_size + 1, 0, {}, 0, 0},
        {"end of file inside a literal", {}, Bytes{40} + Bytes(LONG_RECORD.begin(), LONG_RECORD.begin() + 12),
         RECORD_FILTER_LONG_ITEMS, 0, 0, POST_H, 100, 12, Bytes(LONG_RECORD.begin(), LONG_RECORD.begin() + 12), 0, 0},
        {"end of file inside a run", Text("xy"), Literal(Text("abcde")) + Bytes{0x90}, RECORD_FILTER_LONG_ITEMS, 0, 0,
         POST_H, 100, 7, Text("abcde"), 0, 0},
        {"end of file at a control byte", {}, Literal(Text("abcde")), RECORD_FILTER_LONG_ITEMS, 0, 0, POST_H, 100, 5,
         Text("abcde"), 0, 0},
        {"end of file past the capacity", {}, Bytes{40} + Alternating(30), RECORD_FILTER_LONG_ITEMS, 0, 0, POST_H, 20, 0,
         {}, 0, 0},
        {"empty file", Text("wxyz"), {}, RECORD_FILTER_LONG_ITEMS, 0, 0, POST_H, 100, 4, {}, 0, 0},
        {"item length that does not move on", {}, Literal(negative_step) + MARKER + GUARDED_REST,
         RECORD_FILTER_LONG_ITEMS, 0, 0, POST_H, 100, 0, {}, 0, 1},
        {"item length that moves back", {}, Literal(backward_step) + MARKER, RECORD_FILTER_LONG_ITEMS, 0, 0, POST_H, 100,
         0, {}, 0, 0},
        {"key beyond the bytes decoded", {}, Literal(LONG_RECORD) + MARKER, RECORD_FILTER_LONG_ITEMS, 30, 0, POST_H, 100,
         0, {}, 0, 0},
    };
    for (const RecordCase &c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.stream);
        unsigned char buffer[256];
        // 0xCC marks bytes that were never written. The check below requires every byte from the
        // capacity on to keep it.
        std::memset(buffer, 0xCC, sizeof buffer);
        std::copy(c.prefix.begin(), c.prefix.end(), buffer);
        const int start = int(c.prefix.size());
        const int result = ReadRecord(0, c.filter, c.key_offset, c.key_flags, c.fixed_length, buffer, start, c.capacity);
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.prefix, Bytes(buffer, buffer + start)) << "the caller's bytes before the start";
        EXPECT_EQ(c.stored, Bytes(buffer + start, buffer + start + c.stored.size()));
        EXPECT_EQ(c.pending, g_extract.carried);
        for (size_t i = size_t(c.capacity); i < sizeof buffer; ++i) ASSERT_EQ(0xCC, buffer[i]) << "beyond, byte " << i;
        EXPECT_EQ(c.peek, PeekListEnd(0));
    }
}

// The record's terminator and the two 0xFF after it form four 0xFF in a row, which become one run,
// as asserted below. The reader therefore stops inside that run. ReadField then gets the two
// pending 0xFF before 0x12 0x34, and the next record read meets the end marker and returns 0.
TEST_F(CodecTest, NextReadFieldServesTheBytesPastTheTerminatorFirst) {
    // Written as the writers do it: the record and the 0xFF 0xFF and 0x12 0x34 after it in one call.
    const Bytes stream = Encode({SHORT_RECORD + SHORT_END + Text("\x12\x34")});
    const Bytes run = RunOf(4, 0xFF);
    ASSERT_NE(stream.end(), std::search(stream.begin(), stream.end(), run.begin(), run.end()));
    Load(stream);
    unsigned char buffer[64];
    ASSERT_EQ(int(SHORT_RECORD.size()) + 2,
              ReadRecord(0, RECORD_FILTER_POST_FILE, 0, 0, POST_H, buffer, 0, sizeof buffer));
    unsigned char field[4] = {};
    ASSERT_EQ(4, ReadField(0, field, 4, sizeof field));
    EXPECT_EQ(Bytes({0xFF, 0xFF, 0x12, 0x34}), Bytes(field, field + 4));
    EXPECT_EQ(0, ReadRecord(0, RECORD_FILTER_POST_FILE, 0, 0, POST_H, buffer, 0, sizeof buffer));
}

// The two 0xFF left pending by the first record are not part of the second record. The next
// ReadRecord discards them and stores the second record from its own first byte.
TEST_F(CodecTest, ReadRecordDropsBytesLeftPendingByAnEarlierRecord) {
    Load(Literal(Bytes(SHORT_RECORD.begin(), SHORT_RECORD.end() - 2)) + RunOf(4, 0xFF) + Literal(SHORT_RECORD) + MARKER);
    unsigned char buffer[64];
    ASSERT_EQ(int(SHORT_RECORD.size()) + 2, ReadRecord(0, RECORD_FILTER_POST_FILE, 0, 0, POST_H, buffer, 0, 64));
    ASSERT_EQ(2, g_extract.carried);
    ASSERT_EQ(int(SHORT_RECORD.size()), ReadRecord(0, RECORD_FILTER_POST_FILE, 0, 0, POST_H, buffer, 0, 64));
    EXPECT_EQ(SHORT_RECORD, Bytes(buffer, buffer + SHORT_RECORD.size()));
}

// The key 02 00 00 00 encodes as a 1-byte literal and a run of three zeros, so a 4-byte field read
// ends exactly at a unit edge. ReadRecord then carries on with the key already in the buffer and a
// start of 4.
TEST_F(CodecTest, ReadRecordContinuesAfterAFieldRead) {
    Load(Encode({LONG_RECORD}));
    unsigned char buffer[64];
    const int head = ReadField(0, buffer, 4, sizeof buffer);
    ASSERT_EQ(4, head);   // the key's 0x02 0x00 0x00 0x00 ends in a run
    ASSERT_EQ(int(LONG_RECORD.size()), ReadRecord(0, RECORD_FILTER_LONG_ITEMS, 0, 0, POST_H, buffer, head, 64));
    EXPECT_EQ(LONG_RECORD, Bytes(buffer, buffer + LONG_RECORD.size()));
}

// Each refusal happens before any byte is read. A start past the capacity returns the start
// unchanged (10), while a null filter, a negative key offset or a negative fixed length returns 0.
TEST_F(CodecTest, ReadRecordRefusesArgumentsThatMakeNoSense) {
    Load(Literal(LONG_RECORD) + MARKER);
    unsigned char buffer[64];
    EXPECT_EQ(10, ReadRecord(0, RECORD_FILTER_LONG_ITEMS, 0, 0, POST_H, buffer, 10, 5));
    EXPECT_EQ(0, ReadRecord(0, nullptr, 0, 0, POST_H, buffer, 0, 64));
    EXPECT_EQ(0, ReadRecord(0, RECORD_FILTER_LONG_ITEMS, -1, 0, POST_H, buffer, 0, 64));
    EXPECT_EQ(0, ReadRecord(0, RECORD_FILTER_LONG_ITEMS, 0, 0, -8, buffer, 0, 64));
    EXPECT_EQ(0u, g_source_at) << "nothing was read";
}

TEST_F(CodecTest, RecordPastTheCapacityIsNotStoredBeyondIt) {
    // A 5,000-byte record of mixed units read with capacities below it, on both decoding paths.
    std::mt19937 rng(5);
    Bytes record = Le32(2) + Text("abcd") + LongItem(1, 4986, RandomData(rng, 4986)) + LONG_END;
    Bytes stream = Encode({record});
    stream.pop_back();   // the end marker
    stream = stream + Literal(Text("next")) + MARKER;
    for (bool masked : {true, false}) {
        // g_masked_moves chooses which of the two decoding paths runs, and every capacity is tried
        // on each path.
        extractfile::g_masked_moves = masked;
        for (int capacity : {0, 1, 127, 128, 200, 4000, 4999, int(record.size()) - 1}) {
            SCOPED_TRACE(std::to_string(capacity) + (masked ? " masked" : " baseline"));
            Load(stream);
            Bytes buffer(record.size() + 300, 0xCC);
            EXPECT_EQ(0, ReadRecord(0, RECORD_FILTER_LONG_ITEMS, 0, 0, POST_H, buffer.data(), 0, capacity));
            for (size_t i = size_t(capacity); i < buffer.size(); ++i) ASSERT_EQ(0xCC, buffer[i]) << "byte " << i;
            // Any bytes stored before the read gives up are the record's own: its first 8, or
            // fewer when the capacity is smaller.
            EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + std::min<long>(capacity, 8), record.begin()));
        }
        Load(stream);
        Bytes buffer(record.size() + 300, 0xCC);
        // At exactly the record's size the read succeeds and nothing past the record is touched.
        // The following ReadField gets the 4 bytes of the next literal.
        EXPECT_EQ(int(record.size()), ReadRecord(0, RECORD_FILTER_LONG_ITEMS, 0, 0, POST_H, buffer.data(), 0,
                                                 int(record.size())));
        EXPECT_TRUE(std::equal(record.begin(), record.end(), buffer.begin()));
        for (size_t i = record.size(); i < buffer.size(); ++i) ASSERT_EQ(0xCC, buffer[i]) << "byte " << i;
        unsigned char field[8];
        EXPECT_EQ(4, ReadField(0, field, 4, sizeof field));
        // A field read far longer than its capacity: counted, stored up to the capacity only.
        Load(stream);
        Bytes small(64, 0xCC);
        // A count of size+1 cannot be met inside the record, so ReadField takes the whole record
        // and then the whole 4-byte literal after it, returning size+4. Only the first 32 bytes
        // are stored.
        EXPECT_EQ(int(record.size()) + 4, ReadField(0, small.data(), int(record.size()) + 1, 32));
        EXPECT_TRUE(std::equal(record.begin(), record.begin() + 32, small.begin()));
        for (size_t i = 32; i < small.size(); ++i) ASSERT_EQ(0xCC, small[i]) << "byte " << i;
    }
}

// ---- Fields

struct FieldCase {
    const char *name;
    Bytes stream;
    int pending, count, capacity;
    int result;
    Bytes stored;
};

// ReadField takes whole units until it has at least the count, so it may return more; asked for 3,
// it gets 2 plus a run of 5, giving 7. Pending bytes are served first. An end marker makes it
// return 0, though the units before the marker are stored. The end of the file returns what was
// read, and bytes past the capacity are counted but not stored.
TEST_F(CodecTest, ReadFieldCases) {
    const std::vector<FieldCase> cases = {
        {"exact count", Literal(Text("abcd")) + MARKER, 0, 4, 8, 4, Text("abcd")},
        {"whole units: more than the count", Literal(Text("ab")) + RunOf(5, 'z') + MARKER, 0, 3, 16, 7, Text("abzzzzz")},
        {"end marker first", MARKER + Literal(Text("ab")), 0, 2, 8, 0, {}},
        {"end marker after some units", Literal(Text("ab")) + MARKER, 0, 4, 8, 0, Text("ab")},
        {"end of file first", Literal(Text("abc")), 0, 10, 16, 3, Text("abc")},
        {"end of file inside a literal", Bytes{9} + Text("abc"), 0, 10, 16, 3, Text("abc")},
        {"end of file inside a run", Literal(Text("ab")) + Bytes{0x85}, 0, 10, 16, 2, Text("ab")},
        {"pending 0xFF bytes come first", Literal(Text("cd")), 2, 4, 8, 4, Bytes{0xFF, 0xFF} + Text("cd")},
        {"pending bytes alone reach the count", Literal(Text("cd")), 3, 3, 8, 3, Bytes{0xFF, 0xFF, 0xFF}},
        {"run beyond the capacity: counted, not stored", RunOf(100, 'Z') + MARKER, 0, 4, 8, 100, Repeat(8, 'Z')},
        {"literal beyond the capacity", Literal(Alternating(50)) + MARKER, 0, 50, 10, 50, Alternating(10)},
        {"no capacity at all", Literal(Text("abcd")), 0, 4, 0, 4, {}},
    };
    for (const FieldCase &c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.stream);
        SetCarry(c.pending);
        unsigned char buffer[160];
        std::memset(buffer, 0xCC, sizeof buffer);
        EXPECT_EQ(c.result, ReadField(0, buffer, c.count, c.capacity));
        EXPECT_EQ(c.stored, Bytes(buffer, buffer + c.stored.size()));
        for (size_t i = size_t(c.capacity); i < sizeof buffer; ++i) ASSERT_EQ(0xCC, buffer[i]) << "byte " << i;
        EXPECT_EQ(0, g_extract.carried);
    }
}

// ---- End of list and single bytes

struct PeekCase {
    const char *name;
    Bytes stream;
    int pending;
    int result;
    int next;        // the byte ReadByte gives afterwards; -1: end of file
};

// PeekListEnd gives 1 when a unit follows, and puts its control byte back, so ReadByte then gives
// 0x02. It gives -1 when it consumes one end marker followed by other data, which it puts back. It
// gives 0 for two markers, a marker at the end of the file, or an empty file. Pending bytes count
// as a record and stay pending, and ReadByte serves one of them next.
TEST_F(CodecTest, PeekListEndCases) {
    const std::vector<PeekCase> cases = {
        {"a record follows", Literal(Text("ab")), 0, 1, 0x02},
        {"end marker, then a title", MARKER + Text("T"), 0, -1, 'T'},
        {"two end markers", MARKER + MARKER + Text("T"), 0, 0, 'T'},
        {"end marker, then the end of the file", MARKER, 0, 0, -1},
        {"end of the file", {}, 0, 0, -1},
        {"pending 0xFF bytes count as a record and stay pending", MARKER, 2, 1, 0xFF},
    };
    for (const PeekCase &c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.stream);
        SetCarry(c.pending);
        EXPECT_EQ(c.result, PeekListEnd(0));
        EXPECT_EQ(c.pending, g_extract.carried);
        int end = 0;
        const int next = ReadByte(0, &end);
        EXPECT_EQ(c.next, end ? -1 : next);
    }
}

// The byte after the marker is in the next block, so PeekListEnd reads across the boundary and
// must still put Q back for ReadByte.
TEST_F(CodecTest, PeekListEndStepsBackAcrossABlockBoundary) {
    // The end marker is the last byte of one block, the title's first byte the first of the next.
    Bytes stream = Repeat(EXTRACT_BUFFER_SIZE - 1, 0x01) + MARKER + Text("QDAT");
    Load(stream);
    // ReadByte hands back raw stream bytes, which is how this loop moves the position up to the
    // marker.
    for (int i = 0; i < EXTRACT_BUFFER_SIZE - 1; ++i) {
        int end = 0;
        ASSERT_EQ(1, ReadByte(0, &end));
    }
    EXPECT_EQ(-1, PeekListEnd(0));
    int end = 0;
    EXPECT_EQ('Q', ReadByte(0, &end));
    EXPECT_EQ(0, end);
}

// ReadByte serves pending bytes first, then raw stream bytes. At the end of the file it returns
// 0xFF and sets end, and it keeps doing so on later calls.
TEST_F(CodecTest, ReadByteServesPendingBytesThenTheStreamThenTheEnd) {
    Load(Text("a"));
    SetCarry(1);
    int end = 0;
    EXPECT_EQ(0xFF, ReadByte(0, &end));
    EXPECT_EQ('a', ReadByte(0, &end));
    EXPECT_EQ(0, end);
    EXPECT_EQ(0xFF, ReadByte(0, &end));
    EXPECT_NE(0, end);
    end = 0;
    EXPECT_EQ(0xFF, ReadByte(0, &end));
    EXPECT_NE(0, end) << "the end stays the end";
}

// ---- Progress

TEST_F(CodecTest, ProgressSendsEachGrowingPercentageOnce) {
    for (int length : {1, 7, 37, 100, 250, 1000}) {
        SCOPED_TRACE(length);
        // A stream of `length` bytes: literals of up to 9 bytes.
        Bytes stream;
        while (int(stream.size()) < length) {
            // This builds a stream of exactly `length` bytes. A literal of n bytes takes n+1, and
            // n is kept one short of what remains, so a final gap of 1 is filled by a marker. For
            // length 7 the stream is one literal of 6 data bytes; for length 1 it is a lone
            // marker.
            const int n = std::min(9, length - int(stream.size()) - 1);
            stream = n > 0 ? stream + Literal(Alternating(size_t(n))) : stream + MARKER;
        }
        Load(stream);
        g_percentages.clear();
        g_extract_progress = RecordPercent;
        StartExtractProgress(length);
        unsigned char buffer[16];
        // Reading one byte at a time until ReadField returns 0, at the marker or the end of the
        // file, consumes the whole stream.
        while (ReadField(0, buffer, 1, sizeof buffer) > 0) {
        }
        // What sending (bytes * 100 / length) after every byte would show on a bar that only grows.
        std::vector<int> expected;
        // For length 7, each byte raises the percentage: 14, 28, 42, 57, 71, 85, 100. For length
        // 250, the first byte gives 0, which is sent once, and later values are sent only when
        // they grow.
        for (int b = 1; b <= length; ++b) {
            const int p = b * 100 / length;
            if (expected.empty() || p > expected.back()) expected.push_back(p);
        }
        EXPECT_EQ(expected, g_percentages);
        EXPECT_EQ(length, ExtractBytesRead());
    }
}

// In quiet mode no percentages are sent, but bytes are still counted: 51 for the literal and 1 for
// the marker. With a length of 0, none are sent either. ReadField returns 0 because the marker
// comes before 60 bytes.
TEST_F(CodecTest, NoPercentagesWhenQuietOrTheLengthIsUnknown) {
    g_extract_progress = RecordPercent;
    Load(Literal(Alternating(50)) + MARKER);
    g_extract.quiet = true;
    StartExtractProgress(52);
    unsigned char buffer[64];
    EXPECT_EQ(0, ReadField(0, buffer, 60, sizeof buffer));
    EXPECT_EQ(52, ExtractBytesRead());
    g_extract.quiet = false;
    Load(Literal(Alternating(50)) + MARKER);
    StartExtractProgress(0);
    EXPECT_EQ(0, ReadField(0, buffer, 60, sizeof buffer));
    EXPECT_TRUE(g_percentages.empty());
}

// The control byte that PeekListEnd reads and puts back is not counted, so it is counted once,
// when it is read for real.
TEST_F(CodecTest, PeekListEndDoesNotCountTheByteItPutsBack) {
    Load(Literal(Text("ab")));
    StartExtractProgress(3);
    EXPECT_EQ(1, PeekListEnd(0));
    EXPECT_EQ(0, ExtractBytesRead());
}

// ---- Checked reading: every way a read ends is told apart

namespace {

// This read seam always fails, setting errno to EIO.
int ReadThatFails(int, void *, unsigned int) {
    errno = EIO;
    return -1;
}

}  // namespace

struct CheckedRecordCase {
    const char *name;
    Bytes stream;
    const RecordFilterEntry *filter;
    int capacity;
    RecordOutcome outcome;
    int length;          // Record: the record's own bytes
    int carried;         // bytes past the terminator, waiting
};

// The checked reader names each ending. A run of three 0xFF supplies the two-byte terminator and
// leaves one byte pending. A marker inside a record is Malformed, not EndOfList, and so is a
// record longer than the capacity. RECORD_FILTER_LONG_ITEMS refuses a negative key, but
// RECORD_FILTER_ALL_LONG_ITEMS takes it, as it takes INT32_MAX. The bytes FE FF FF FF, read
// little-endian as 0xFFFFFFFE, end the items only under RECORD_FILTER_ALL_LONG_ITEMS_FE.
TEST_F(CodecTest, ReadRecordCheckedTellsEveryEndingApart) {
    const Bytes negative_key = Le32(-5) + Text("abcd") + LongItem(7, 1, Text("z")) + LONG_END;
    const Bytes top_key = Le32(INT32_MAX) + Text("abcd") + LongItem(7, 1, Text("z")) + LONG_END;
    const Bytes fe_ended = Le32(3) + Text("abcd") + LongItem(7, 1, Text("z")) + Bytes{0xFE, 0xFF, 0xFF, 0xFF};
    const int size = int(SHORT_RECORD.size());
    const std::vector<CheckedRecordCase> cases = {
        {"a whole record", Literal(SHORT_RECORD) + MARKER, RECORD_FILTER_POST_FILE, 64, RecordOutcome::Record, size, 0},
        {"bytes past the terminator wait", Literal(Bytes(SHORT_RECORD.begin(), SHORT_RECORD.end() - 2)) + RunOf(3, 0xFF),
         RECORD_FILTER_POST_FILE, 64, RecordOutcome::Record, size, 1},
        {"an end marker first", MARKER + Literal(SHORT_RECORD), RECORD_FILTER_POST_FILE, 64, RecordOutcome::EndOfList, 0, 0},
        {"an end marker inside a record", Literal(Bytes(SHORT_RECORD.begin(), SHORT_RECORD.end() - 2)) + MARKER,
         RECORD_FILTER_POST_FILE, 64, RecordOutcome::Malformed, 0, 0},
        {"the file ends inside a record", Literal(Bytes(SHORT_RECORD.begin(), SHORT_RECORD.end() - 2)),
         RECORD_FILTER_POST_FILE, 64, RecordOutcome::Truncated, 0, 0},
        {"the file ends before a record", {}, RECORD_FILTER_POST_FILE, 64, RecordOutcome::Truncated, 0, 0},
        {"more bytes than the capacity", Literal(SHORT_RECORD) + MARKER, RECORD_FILTER_POST_FILE, size - 1,
         RecordOutcome::Malformed, 0, 0},
        {"a negative key is in no classic range", Literal(negative_key) + MARKER, RECORD_FILTER_LONG_ITEMS, 64,
         RecordOutcome::Malformed, 0, 0},
        {"a negative key with every key", Literal(negative_key) + MARKER, RECORD_FILTER_ALL_LONG_ITEMS, 64,
         RecordOutcome::Record, int(negative_key.size()), 0},
        {"the top key with every key", Literal(top_key) + MARKER, RECORD_FILTER_ALL_LONG_ITEMS, 64,
         RecordOutcome::Record, int(top_key.size()), 0},
        {"0xFFFFFFFE ends nothing for classic long items", Literal(fe_ended) + MARKER, RECORD_FILTER_ALL_LONG_ITEMS, 64,
         RecordOutcome::Malformed, 0, 0},
        {"0xFFFFFFFE ends the items where it may", Literal(fe_ended) + MARKER, RECORD_FILTER_ALL_LONG_ITEMS_FE, 64,
         RecordOutcome::Record, int(fe_ended.size()), 0},
    };
    for (const CheckedRecordCase &c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.stream);
        unsigned char buffer[128] = {};
        const RecordRead read = ReadRecordChecked(0, c.filter, 0, 0, POST_H, buffer, 0, c.capacity);
        EXPECT_EQ(c.outcome, read.outcome);
        EXPECT_EQ(c.length, read.length);
        EXPECT_EQ(c.carried, g_extract.carried);
    }
}

// A failing read seam gives ReadFailed from each of the three checked reads.
TEST_F(CodecTest, ReadRecordCheckedReportsAFailedRead) {
    g_extract_read = ReadThatFails;
    g_extract.quiet = true;
    g_extract.read_error = 0;
    unsigned char buffer[64];
    EXPECT_EQ(RecordOutcome::ReadFailed,
              ReadRecordChecked(0, RECORD_FILTER_POST_FILE, 0, 0, POST_H, buffer, 0, sizeof buffer).outcome);
    EXPECT_EQ(FieldOutcome::ReadFailed, ReadExact(0, buffer, 4));
    EXPECT_EQ(ListEnd::ReadFailed, PeekListEndChecked(0));
    g_extract.read_error = 0;
}

struct ExactCase {
    const char *name;
    Bytes stream;
    int count;
    FieldOutcome outcome;
    Bytes read;          // the bytes of a whole field
    Bytes next;          // what a following ReadField of 8 bytes gives first
};

// ReadExact stops at exactly the count, even inside a unit. The rest of that unit, such as the
// efgh literal or the six remaining x of the run, is what the next ReadField gets. An end marker
// before any byte gives EndOfList and is consumed, so abcd comes next. A marker or the end of the
// file part-way through gives Malformed or Truncated.
TEST_F(CodecTest, ReadExactTakesExactlyTheCountAndKeepsTheRest) {
    const std::vector<ExactCase> cases = {
        {"a field that is its own unit", Literal(Text("abcd")) + Literal(Text("efghijkl")), 4, FieldOutcome::Read,
         Text("abcd"), Text("efghijkl")},
        {"a unit longer than the field", Literal(Text("abcdefghijkl")), 4, FieldOutcome::Read, Text("abcd"),
         Text("efghijkl")},
        {"a run across the field's end", RunOf(10, 'x') + MARKER, 4, FieldOutcome::Read, Text("xxxx"), Text("xxxxxx")},
        {"a field from two units", Literal(Text("ab")) + Literal(Text("cd")), 4, FieldOutcome::Read, Text("abcd"), {}},
        {"an end marker first", MARKER + Literal(Text("abcd")), 4, FieldOutcome::EndOfList, {}, Text("abcd")},
        {"an end marker inside the field", Literal(Text("ab")) + MARKER, 4, FieldOutcome::Malformed, {}, {}},
        {"the end of the file inside the field", Literal(Text("abc")), 4, FieldOutcome::Truncated, {}, {}},
    };
    for (const ExactCase &c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.stream);
        unsigned char field[16] = {};
        EXPECT_EQ(c.outcome, ReadExact(0, field, c.count));
        if (c.outcome == FieldOutcome::Read) {
            EXPECT_EQ(c.read, Bytes(field, field + c.count));
        }
        if (c.next.empty()) continue;
        unsigned char next[160] = {};
        const int n = ReadField(0, next, int(c.next.size()), sizeof next);
        // ReadField may return more than it was asked for, so only the expected prefix is
        // compared.
        EXPECT_EQ(c.next, Bytes(next, next + std::min<int>(n, int(c.next.size()))));
    }
}

// Bytes given back with PutBack are data. AtEndMarker is false while they wait, PeekListEndChecked
// reports a record, and the next record read starts with them and yields the whole record. Only
// then does the marker show.
TEST_F(CodecTest, BytesPutBackStartTheNextRecord) {
    // The first four bytes of a record were read as if they were a trailer, then given back.
    Load(Literal(SHORT_RECORD) + MARKER);
    unsigned char four[4];
    ASSERT_EQ(FieldOutcome::Read, ReadExact(0, four, 4));
    ASSERT_TRUE(PutBack(four, 4));
    EXPECT_FALSE(AtEndMarker(0)) << "bytes waiting are data";
    EXPECT_EQ(ListEnd::RecordFollows, PeekListEndChecked(0));
    unsigned char buffer[64] = {};
    const RecordRead read = ReadRecordChecked(0, RECORD_FILTER_POST_FILE, 0, 0, POST_H, buffer, 0, sizeof buffer);
    ASSERT_EQ(RecordOutcome::Record, read.outcome);
    EXPECT_EQ(SHORT_RECORD, Bytes(buffer, buffer + read.length));
    EXPECT_TRUE(AtEndMarker(0));
    EXPECT_EQ(RecordOutcome::EndOfList,
              ReadRecordChecked(0, RECORD_FILTER_POST_FILE, 0, 0, POST_H, buffer, 0, sizeof buffer).outcome);
}

// Unlike bytes put back, the four bytes that the literal held beyond the first record's terminator
// are left pending. The next record read then drops them and returns the second record alone.
TEST_F(CodecTest, BytesPastATerminatorDoNotStartTheNextRecord) {
    // A record stored with bytes beyond its terminator, written whole: they belong to no record.
    Load(Literal(SHORT_RECORD + Text("junk")) + Literal(SHORT_RECORD) + MARKER);
    unsigned char buffer[64] = {};
    ASSERT_EQ(RecordOutcome::Record,
              ReadRecordChecked(0, RECORD_FILTER_POST_FILE, 0, 0, POST_H, buffer, 0, sizeof buffer).outcome);
    EXPECT_EQ(4, g_extract.carried);
    const RecordRead read = ReadRecordChecked(0, RECORD_FILTER_POST_FILE, 0, 0, POST_H, buffer, 0, sizeof buffer);
    ASSERT_EQ(RecordOutcome::Record, read.outcome);
    EXPECT_EQ(SHORT_RECORD, Bytes(buffer, buffer + read.length));
}

struct ListEndCase {
    const char *name;
    Bytes stream;
    ListEnd result;
    int next;        // the byte ReadByte gives afterwards; -1: end of file
};

// The checked peek names the cases that PeekListEnd reports as 1, -1 and 0, with its three ways of
// returning 0 told apart. The byte ReadByte gives afterwards shows what each case consumed.
TEST_F(CodecTest, PeekListEndCheckedCases) {
    const std::vector<ListEndCase> cases = {
        {"a record follows", Literal(Text("ab")), ListEnd::RecordFollows, 0x02},
        {"end marker, then a title", MARKER + Text("T"), ListEnd::Ended, 'T'},
        {"two end markers", MARKER + MARKER + Text("T"), ListEnd::EndedTwice, 'T'},
        {"end marker, then the end of the file", MARKER, ListEnd::EndedAtEof, -1},
        {"the end of the file", {}, ListEnd::Eof, -1},
    };
    for (const ListEndCase &c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.stream);
        EXPECT_EQ(c.result, PeekListEndChecked(0));
        int end = 0;
        const int next = ReadByte(0, &end);
        EXPECT_EQ(c.next, end ? -1 : next);
    }
}

// ExtractReadOffset counts the raw bytes taken from the stream. After a full block the marker is
// still unread, so the file has not ended. AtEndMarker sees the marker without consuming it: the
// next ReadByte still gets 0 and moves the offset one past the block, which is the end of the
// file.
TEST_F(CodecTest, ReadOffsetAndFileEndFollowTheStream) {
    Bytes stream = Repeat(EXTRACT_BUFFER_SIZE, 0x01) + MARKER;
    Load(stream);
    EXPECT_EQ(0, ExtractReadOffset());
    for (int i = 0; i < EXTRACT_BUFFER_SIZE; ++i) {
        int end = 0;
        ASSERT_EQ(1, ReadByte(0, &end));
    }
    EXPECT_FALSE(AtExtractFileEnd(0));
    EXPECT_EQ(EXTRACT_BUFFER_SIZE, ExtractReadOffset());
    EXPECT_TRUE(AtEndMarker(0));
    int end = 0;
    EXPECT_EQ(0, ReadByte(0, &end));
    EXPECT_EQ(EXTRACT_BUFFER_SIZE + 1, ExtractReadOffset());
    EXPECT_TRUE(AtExtractFileEnd(0));
}
