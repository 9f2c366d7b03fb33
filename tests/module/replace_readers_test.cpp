// The section readers over sections written by hand: the values older and newer writers put after
// posting entries and "M" entry records, record keys the record filters must take whatever their
// sign or size, and the 0xFFFFFFFE end tag. Each stream is written with the extract's own encoder
// over an in-memory seam, read back with ReadSection, and must give exactly the records and dates
// written, ending where the section ends: the next read is the following title.
#include "extractfile.h"

#include "catalogue.h"
#include "layout_post.h"
#include "layout_trade.h"
#include "module_state.h"
#include "recording_ui.h"
#include "replace_stream.h"
#include "section_readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Bytes written by the encoder land here and are later read back from the start by StreamRead;
// SetUp empties it before each row, so every row reads only what it wrote.
Bytes g_stream;
// Read cursor into g_stream; it only moves forward and never passes the end, because StreamRead
// clamps each read to what is left.
size_t g_stream_at = 0;

// Ignores the handle and appends all `count` bytes, so a write is never short and always reports
// `count`.
int StreamWrite(int, const void *data, unsigned int count) {
    const auto *p = static_cast<const unsigned char *>(data);
    g_stream.insert(g_stream.end(), p, p + count);
    return static_cast<int>(count);
}

// Hands back at most what remains: a read at the end returns 0 bytes, and a read of 8 with 3 left
// returns 3.
int StreamRead(int, void *buffer, unsigned int count) {
    const size_t n = std::min<size_t>(count, g_stream.size() - g_stream_at);
    std::memcpy(buffer, g_stream.data() + g_stream_at, n);
    g_stream_at += n;
    return static_cast<int>(n);
}

// ---- records, field by field -----------------------------------------------------------------

class Rec {
public:
    // The first `fixed` bytes are the zeroed fixed part that i32 and i16 fill by offset; the
    // tagged items and end markers are appended after it.
    explicit Rec(int fixed) : bytes(size_t(fixed), 0) {}
    // Stores `value` little-endian at `offset` in the fixed part, overwriting what was there;
    // `offset + 4` must not exceed the fixed size.
    Rec &i32(int offset, int32_t value) {
        for (int i = 0; i < 4; ++i) bytes[size_t(offset + i)] = static_cast<unsigned char>(uint32_t(value) >> (8 * i));
        return *this;
    }
    // Little-endian 16-bit field; for example -2 becomes FE FF, which is how the business-tax rows
    // put negative record types.
    Rec &i16(int offset, int16_t value) {
        bytes[size_t(offset)] = static_cast<unsigned char>(value & 0xFF);
        bytes[size_t(offset) + 1] = static_cast<unsigned char>(uint16_t(value) >> 8);
        return *this;
    }
    // A long-form item is 10 bytes: a 4-byte tag, a 2-byte length of 4, then the 4-byte value.
    Rec &long_i32(uint32_t tag, int32_t value) {
        put32(int32_t(tag));
        bytes.push_back(4);
        bytes.push_back(0);
        put32(value);
        return *this;
    }
    // A short-form item is 7 bytes: a 2-byte tag, a 1-byte length of 4, then the 4-byte value.
    Rec &short_i32(uint16_t tag, int32_t value) {
        bytes.push_back(static_cast<unsigned char>(tag & 0xFF));
        bytes.push_back(static_cast<unsigned char>(tag >> 8));
        bytes.push_back(4);
        put32(value);
        return *this;
    }
    // Four 0xFF bytes close a record that uses long-form items.
    Rec &end_long() {
        put32(-1);
        return *this;
    }
    // The alternate end tag, written little-endian as FE FF FF FF, which the description test
    // expects to close a record just as 0xFFFFFFFF does.
    Rec &end_long_fe() {
        put32(int32_t(0xFFFFFFFEu));
        return *this;
    }
    // Two 0xFF bytes close a record that uses short-form items.
    Rec &end_short() {
        bytes.push_back(0xFF);
        bytes.push_back(0xFF);
        return *this;
    }
    // The whole record as written and as the sink must give it back byte for byte.
    Bytes bytes;

private:
    // Appends `value` little-endian, four bytes.
    void put32(int32_t value) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(uint32_t(value) >> (8 * i)));
    }
};

// Rows use DAY - 9999 = 36001 as an entry number so that an entry's lines carry the type 36001 +
// 9999 = 46000, the same number as the date written after the entry.
constexpr int32_t DAY = 46000;   // a period end date (days since 1900)

// Post file: the control record, a posting entry (with its period, tag 101) and a line of it.
Rec Control() { return Rec(POST_ITEMS).i32(POST_RECORD_TYPE, POST_TYPE_CONTROL).end_long(); }
// An entry record keeps its number at POST_KEY2 and carries a period item of 7 before its long end
// marker.
Rec PostEntry(int32_t entry) {
    return Rec(POST_ITEMS).i32(POST_RECORD_TYPE, POST_TYPE_ENTRY).i32(POST_KEY2, entry).long_i32(ENTRY_TAG_PERIOD, 7).end_long();
}
// A line's record type is POST_LINE_TYPE_BASE plus the entry number; the expected strings show
// entry 1's lines as 10000 and entry 55537's as 65536. The line also carries a date three days
// before DAY and a zero flags item, closed by the short end marker.
Rec PostLine(int32_t entry, int32_t sequence) {
    return Rec(POST_ITEMS)
        .i32(POST_RECORD_TYPE, POST_LINE_TYPE_BASE + entry)
        .i32(POST_KEY2, sequence)
        .short_i32(LINE_TAG_DATE, DAY - 3)
        .short_i32(LINE_TAG_FLAGS, 0)
        .end_short();
}
// A top-level record of any type, used for the older writer, which puts no entries or lines in the
// post file.
Rec OtherTop(int32_t type) { return Rec(POST_ITEMS).i32(POST_RECORD_TYPE, type).i32(POST_KEY2, 1).end_long(); }

// "M": an entry record (tag 3, its period), a period record and an adjustment of an entry.
Rec MEntry(int32_t entry) {
    // The "M" form of an entry record: the entry number at ADJUST_KEY2 and a period item of 7.
    return Rec(ADJUST_ITEMS).i32(ADJUST_RECORD_TYPE, ADJUST_TYPE_ENTRY).i32(ADJUST_KEY2, entry).long_i32(ADJUST_TAG_PERIOD, 7).end_long();
}
// A period record keyed by its index and carrying both the index and the date DAY as long items.
Rec MPeriod(int32_t index) {
    return Rec(ADJUST_ITEMS)
        .i32(ADJUST_RECORD_TYPE, ADJUST_TYPE_PERIOD)
        .i32(ADJUST_KEY2, index)
        .long_i32(ADJUST_TAG_PERIOD_INDEX, index)
        .long_i32(ADJUST_TAG_PERIOD_DATE, DAY)
        .end_long();
}
// An adjustment's type is POST_LINE_TYPE_BASE plus its entry, so adjustments of entries 1 and 2
// show as 10000 and 10001, keyed further by period index and number.
Rec MAdjustment(int32_t entry, int32_t period_index, int32_t number) {
    return Rec(ADJUST_ITEMS)
        .i32(ADJUST_RECORD_TYPE, POST_LINE_TYPE_BASE + entry)
        .i32(ADJUST_KEY2, period_index)
        .i32(ADJUST_KEY3, number)
        .short_i32(LINE_TAG_FLAGS, 0)
        .end_short();
}

// ---- the stream a row writes -----------------------------------------------------------------

class Writer {
public:
    // The title carries a "/data/" path; read_section asserts that TitleFileName gives back the
    // bare name, so the directory must be dropped on reading.
    void title(const char *name) { EXPECT_EQ(WriteSectionTitle(0, (std::string("/data/") + name).c_str()), 0); }
    // EncodeRecord must report the full length as encoded; any other count fails the row at write
    // time.
    void record(const Rec &r) { EXPECT_EQ(EncodeRecord(1, 0, r.bytes.data(), int(r.bytes.size())), int(r.bytes.size())); }
    // A value after a record, as its own unit (how the extract writes end dates).
    void value(int32_t v) {
        unsigned char b[4];
        for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(uint32_t(v) >> (8 * i));
        EXPECT_EQ(EncodeRecord(1, 0, b, 4), 4);
    }
    // EndSection must succeed; start_reading relies on it to leave nothing buffered before the
    // next title is written.
    void end() { EXPECT_EQ(EndSection(0), 0); }
};

// What a reader hands its sink, as text: "T<type>" a record (list 0), "L<list>:<key>" a record of
// another list, "E<key2>@<date>" an entry and its date ("-" none), with key and length checks.
class Recording : public SectionSink {
public:
    // `key_offset` and `key16` choose the field shown for each record; the default reads 32 bits
    // at offset 0, where the record type of the post and "M" rows is shown.
    explicit Recording(int key_offset = 0, bool key16 = false) : key_offset_(key_offset), key16_(key16) {}
    // Record `length` is kept so that the byte copy in `records` can be compared with the record
    // written.
    void Record(int list, unsigned char *record, int length) override {
        lengths.push_back(length);
        // A 16-bit key is sign-extended, so FE FF shows as -2 rather than 65534.
        const int32_t key = key16_ ? int16_t(record[key_offset_] | record[key_offset_ + 1] << 8) : le32(record + key_offset_);
        events.push_back(list == 0 ? "T" + std::to_string(key) : "L" + std::to_string(list) + ":" + std::to_string(key));
        records.emplace_back(record, record + length);
    }
    // Shows the 32-bit word at offset 4, which the rows expect to be the entry number, and "-"
    // when the reader found no date after the entry.
    void Entry(unsigned char *record, int length, bool has_date, int32_t end_date) override {
        lengths.push_back(length);
        events.push_back("E" + std::to_string(le32(record + 4)) + "@" + (has_date ? std::to_string(end_date) : "-"));
        records.emplace_back(record, record + length);
    }
    // Joins the events with single spaces, giving "" when nothing was read.
    std::string text() const {
        std::string out;
        for (const std::string &e : events) out += (out.empty() ? "" : " ") + e;
        return out;
    }
    // Assembles four bytes little-endian into a signed value, so FF FF FF FF reads as -1.
    static int32_t le32(const unsigned char *p) {
        return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    }
    std::vector<std::string> events;
    std::vector<int> lengths;
    std::vector<Bytes> records;

private:
    int key_offset_;
    bool key16_;
};

// Title of a one-record section written after every section under test; reading it straight after
// shows the reader stopped at the section boundary.
constexpr const char *NEXT_TITLE = "QDAT9999.QXL";

class ReplaceReadersTest : public ::testing::Test {
protected:
    // Also called at the top of each table row, since all rows share one fixture object.
    void SetUp() override {
        ResetModuleState();
        g_extract_write = StreamWrite;
        g_extract_read = StreamRead;
        g_stream.clear();
        g_stream_at = 0;
        // Clears the extract's buffer fill so that a row starts writing with nothing pending.
        g_extract.fill = 0;
    }
    void TearDown() override { ResetModuleState(); }

    // Turns what was written into the stream to read, from its first byte.
    void start_reading() {
        ASSERT_EQ(g_extract.fill, 0) << "every section ends with an end marker before the next title";
        // Resets the cursor and every piece of the extract's read state, so reading starts at byte
        // 0 under the current format version, whatever earlier rows left behind.
        g_stream_at = 0;
        g_extract.fill = 0;
        g_extract.position = 0;
        g_extract.carried = 0;
        g_extract.carry_kept = false;
        g_extract.block_start = 0;
        g_extract.read_error = 0;
        g_extract.header.version = EXTRACT_FORMAT_VERSION;
        in = ReplaceInput{};
        in.handle = 0;
        in.version = EXTRACT_FORMAT_VERSION;
        // The reader is told the stream's full length, so it can judge offsets against the end of
        // the data.
        in.file_length = int64_t(g_stream.size());
    }
    // Reads the next title (its file name must be `name`) and then its section with `step`.
    void read_section(const char *name, int step, SectionSink &sink) {
        const char *title = ReadSectionTitle(in.handle);
        ASSERT_NE(title, nullptr) << name;
        in.section = TitleFileName(title);
        ASSERT_EQ(in.section, name);
        // On failure the reader's own reason and offset are printed with the assertion.
        EXPECT_TRUE(ReadSection(in, step, false, sink)) << in.reason << " at " << in.offset;
    }
    // The section just read ended where it should: the next title follows at once.
    void expect_next_title() {
        // A refused input means the reader rejected the data, so checking the next title would
        // mean nothing.
        ASSERT_FALSE(in.refused) << in.reason;
        const char *title = ReadSectionTitle(in.handle);
        ASSERT_NE(title, nullptr) << "the reader went past the next title";
        EXPECT_EQ(TitleFileName(title), NEXT_TITLE);
    }
    // The closing title after the section under test.
    static void write_next(Writer &w) {
        // One 4-byte record holding 1 and a single end marker; enough for ReadSectionTitle to find
        // the title right after the section under test.
        w.title(NEXT_TITLE);
        Rec r(4);
        w.record(r.i32(0, 1));
        w.end();
    }

    // Filled by start_reading and read_section and checked by expect_next_title, so these calls
    // must run in that order.
    ReplaceInput in;
    RecordingUi ui;
};

// One table case: a name for the trace, the bytes to write after the title, and the events
// expected.
struct Row {
    const char *name;
    std::function<void(Writer &)> write;
    const char *expected;
};

// ---- posting entries and what follows them ----------------------------------------------------

TEST_F(ReplaceReadersTest, PostEntryTrailers) {
    // In the post file each entry's lines are closed by their own end marker, and one more marker
    // closes the list; in the first row the control record shows as T1.
    const std::vector<Row> rows = {
        {"date present",
         [](Writer &w) {
             w.record(Control());
             w.record(PostEntry(1)), w.value(DAY), w.record(PostLine(1, 1)), w.record(PostLine(1, 2)), w.end();
             w.record(PostEntry(2)), w.value(DAY + 365), w.record(PostLine(2, 1)), w.end();
             w.end();
         },
         "T1 E1@46000 L1:10000 L1:10000 E2@46365 L1:10001"},
        {"no date, lines follow",
         [](Writer &w) {
             // Entry 1 has no date, so the reader must take the line record that follows as a
             // line, not its first four bytes as a date.
             w.record(PostEntry(1)), w.record(PostLine(1, 1)), w.record(PostLine(1, 2)), w.end();
             w.record(PostEntry(2)), w.value(DAY), w.record(PostLine(2, 1)), w.end();
             w.end();
         },
         "E1@- L1:10000 L1:10000 E2@46000 L1:10001"},
        {"no date, no lines, in the middle",
         [](Writer &w) {
             w.record(PostEntry(1)), w.value(DAY), w.record(PostLine(1, 1)), w.end();
             // An entry with no date and no lines is followed directly by its own end marker.
             w.record(PostEntry(2)), w.end();
             w.record(PostEntry(3)), w.value(DAY), w.record(PostLine(3, 1)), w.end();
             w.end();
         },
         "E1@46000 L1:10000 E2@- E3@46000 L1:10002"},
        {"no date, no lines, the last entry",
         [](Writer &w) {
             w.record(PostEntry(1)), w.value(DAY), w.record(PostLine(1, 1)), w.end();
             w.record(PostEntry(2)), w.end();
             w.end();
         },
         "E1@46000 L1:10000 E2@-"},
        {"a date equal to the entry number plus 9999, then the end marker",
         [](Writer &w) {
             // The date 46000 equals the type that entry 36001's lines would carry, so a line-type
             // test alone cannot tell it from a line; it must still be read as a date.
             w.record(PostEntry(DAY - 9999)), w.value(DAY), w.end();
             w.end();
         },
         "E36001@46000"},
        {"a date equal to the entry number plus 9999, then lines",
         [](Writer &w) {
             // Here the line really does carry type 46000, straight after a date of the same
             // number.
             w.record(PostEntry(DAY - 9999)), w.value(DAY), w.record(PostLine(DAY - 9999, 1)), w.end();
             w.end();
         },
         "E36001@46000 L1:46000"},
        {"no date, the first line's key the entry number plus 9999 with a second word of 0",
         [](Writer &w) {
             // A line with second word 0 comes straight after an entry that has no date; it must
             // still be read as a line, giving E5@-.
             w.record(PostEntry(5)), w.record(PostLine(5, 0)), w.record(PostLine(5, 1)), w.end();
             w.end();
         },
         "E5@- L1:10004 L1:10004"},
        {"entry 55537 without a date (its lines' type crosses 65535)",
         [](Writer &w) {
             // 55537 + 9999 = 65536, so the line type no longer fits in 16 bits and must be
             // compared at full width.
             w.record(PostEntry(55537)), w.record(PostLine(55537, 0)), w.record(PostLine(55537, 1)), w.end();
             w.record(PostEntry(55538)), w.end();
             w.end();
         },
         "E55537@- L1:65536 L1:65536 E55538@-"},
        {"entry 55537 with a date",
         [](Writer &w) {
             w.record(PostEntry(55537)), w.value(DAY), w.record(PostLine(55537, 0)), w.end();
             w.end();
         },
         "E55537@46000 L1:65536"},
        {"records at the top only, one end marker (an older writer)",
         [](Writer &w) {
             // One end marker and no entry sublists: every record is reported as a top-level T
             // event.
             w.record(Control()), w.record(OtherTop(3));
             w.end();
         },
         "T1 T3"},
    };
    // Each row writes and reads its own stream from scratch after SetUp.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        Writer w;
        w.title("ABCD000P.QXL");
        row.write(w);
        write_next(w);
        start_reading();
        Recording sink;
        read_section("ABCD000P.QXL", STEP_POST_FILE, sink);
        EXPECT_EQ(sink.text(), row.expected);
        expect_next_title();
    }
}

TEST_F(ReplaceReadersTest, PostEntryRecordsAndLinesKeepTheirBytes) {
    Writer w;
    w.title("ABCD000P.QXL");
    // The entry record and both lines must come back byte for byte, even though the line type
    // 65536 is past 16 bits.
    const Rec entry = PostEntry(55537), first = PostLine(55537, 0), second = PostLine(55537, 1);
    w.record(entry), w.record(first), w.record(second), w.end();
    w.end();
    write_next(w);
    start_reading();
    Recording sink;
    read_section("ABCD000P.QXL", STEP_POST_FILE, sink);
    ASSERT_EQ(sink.records.size(), 3u);
    EXPECT_EQ(sink.records[0], entry.bytes);
    EXPECT_EQ(sink.records[1], first.bytes);
    EXPECT_EQ(sink.records[2], second.bytes);
    expect_next_title();
}

// ---- "M" entry records and what follows them ---------------------------------------------------

TEST_F(ReplaceReadersTest, AdjustmentEntryTrailers) {
    // In the "M" file entry records, period records and adjustments share one list with no
    // per-entry end markers; a date, if present, follows an entry as a separate four-byte value.
    const std::vector<Row> rows = {
        {"date present",
         [](Writer &w) {
             w.record(MEntry(1)), w.value(DAY), w.record(MEntry(2)), w.value(DAY + 365);
             w.record(MPeriod(1)), w.record(MAdjustment(1, 1, 1));
         },
         "E1@46000 E2@46365 T2 T10000"},
        {"date 0 (the period was unknown)",
         [](Writer &w) {
             // A date of 0 is reported as no date, E1@-, yet it is still consumed, so the next
             // entry reads correctly.
             w.record(MEntry(1)), w.value(0), w.record(MEntry(2)), w.value(DAY);
             w.record(MAdjustment(1, 1, 1));
         },
         "E1@- E2@46000 T10000"},
        {"no date before an entry record",
         [](Writer &w) {
             w.record(MEntry(1)), w.record(MEntry(2)), w.value(DAY);
         },
         "E1@- E2@46000"},
        {"no date before a period record",
         [](Writer &w) {
             w.record(MEntry(1)), w.value(DAY), w.record(MEntry(2));
             w.record(MPeriod(1)), w.record(MPeriod(2));
         },
         "E1@46000 E2@- T2 T2"},
        {"no date before an adjustment",
         [](Writer &w) {
             w.record(MEntry(1)), w.value(DAY), w.record(MEntry(2));
             w.record(MAdjustment(1, 1, 1)), w.record(MAdjustment(2, 3, 1));
         },
         "E1@46000 E2@- T10000 T10001"},
        {"no date before the end of the list",
         [](Writer &w) {
             w.record(MEntry(1)), w.value(DAY), w.record(MEntry(2));
         },
         "E1@46000 E2@-"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        Writer w;
        // The post file first: the entries the adjustments belong to.
        w.title("ABCD000P.QXL");
        // The post section is read first, with its entries and dates checked, before the "M"
        // section is read.
        w.record(PostEntry(1)), w.value(DAY), w.record(PostLine(1, 1)), w.end();
        w.record(PostEntry(2)), w.value(DAY + 365), w.record(PostLine(2, 1)), w.end();
        w.end();
        w.title("ABCD000M.QXL");
        row.write(w);
        // Two end markers close the "M" section after each row's records.
        w.end(), w.end();
        write_next(w);
        start_reading();
        Recording post;
        read_section("ABCD000P.QXL", STEP_POST_FILE, post);
        ASSERT_EQ(post.text(), "E1@46000 L1:10000 E2@46365 L1:10001");
        Recording sink;
        read_section("ABCD000M.QXL", STEP_ADJUSTMENTS, sink);
        EXPECT_EQ(sink.text(), row.expected);
        expect_next_title();
    }
}

// ---- keys of every sign and size ---------------------------------------------------------------

struct KeyRow {
    const char *name;
    const char *title;
    int step;
    std::vector<Rec> records;
    // Leased cars close with one marker and the share and tax sections with two, matching each
    // section's layout.
    int markers;          // end markers that close the section
    int key_offset;       // where the sink reads the key shown
    bool key16;
    const char *expected;
};

// The car number is derived from the record number: 98304 gives 304 + 1 = 305.
Rec Car(int32_t business_recno) {
    return Rec(CAR_KEY_SIZE)
        .i16(CAR_RECORD_TYPE, CAR_TYPE_CAR)
        .i32(CAR_BUSINESS_RECNO, business_recno)
        .i32(CAR_PERIOD, DAY)
        .i32(CAR_NUMBER, business_recno % 1000 + 1)
        .long_i32(CAR_TAG_TRADE_ID, 3)
        .end_long();
}
Rec AdjustmentShare(int32_t key) {
    return Rec(ADJUST_SHARES_ITEMS).i32(ADJUST_SHARES_KEY1, key).i32(ADJUST_SHARES_KEY2, 1).long_i32(1, 50).end_long();
}
Rec Share(int32_t key) { return Rec(SHARES_ITEMS).i32(SHARES_KEY1, key).i32(SHARES_KEY2, 1).long_i32(SHARES_TAG_PERIOD, 7).end_long(); }
// Its record type is a signed 16-bit field, which is why the tax row reads keys with key16.
Rec PostTax(int16_t type) { return Rec(POST_TAX_ITEMS).i16(POST_TAX_RECORD_TYPE, type).i32(POST_TAX_KEY2, 1).short_i32(5, 9).end_short(); }

TEST_F(ReplaceReadersTest, KeysOfEverySignAndSize) {
    const std::vector<KeyRow> rows = {
        {"leased cars of business record numbers 32767, 32768 and 98304", "qdat1325.qxl", STEP_LEASED_CARS,
         {Car(32767), Car(32768), Car(98304)}, 1, CAR_BUSINESS_RECNO, false, "T32767 T32768 T98304"},
        {"adjustment shares keyed 9999, 15000 and 25000", "ABCD000N.QXL", STEP_ADJUSTMENT_SHARES,
         {AdjustmentShare(9999), AdjustmentShare(15000), AdjustmentShare(25000)}, 2, 0, false, "T9999 T15000 T25000"},
        {"partner shares with negative keys", "ABCD000Q.QXL", STEP_PARTNER_SHARES,
         {Share(-70000), Share(-1), Share(1), Share(INT32_MAX)}, 2, 0, false, "T-70000 T-1 T1 T2147483647"},
        {"business tax with negative record types", "ABCD000B.QXL", STEP_POST_TAX,
         {PostTax(-32768), PostTax(-2), PostTax(3)}, 2, 0, true, "T-32768 T-2 T3"},
    };
    for (const KeyRow &row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        Writer w;
        w.title(row.title);
        for (const Rec &r : row.records) w.record(r);
        for (int i = 0; i < row.markers; ++i) w.end();
        write_next(w);
        start_reading();
        Recording sink(row.key_offset, row.key16);
        read_section(row.title, row.step, sink);
        EXPECT_EQ(sink.text(), row.expected);
        ASSERT_EQ(sink.records.size(), row.records.size());
        // Apart from the keys, every record must come back unchanged, byte for byte.
        for (size_t i = 0; i < row.records.size(); ++i) EXPECT_EQ(sink.records[i], row.records[i].bytes) << i;
        expect_next_title();
    }
}

// ---- the 0xFFFFFFFE end tag --------------------------------------------------------------------

TEST_F(ReplaceReadersTest, ADescriptionRecordEndedBy0xFFFFFFFEIsOneRecord) {
    // Accounts: a record ended by 0xFFFFFFFE between two ended by 0xFFFFFFFF; one description
    // set ended by 0xFFFFFFFE as the last record of its list.
    const Rec first = Rec(DESCRIPTION_ITEMS).i32(0, 10).long_i32(1, 111).end_long();
    // Carries a zero-valued item before the FE FF FF FF end tag; the reader must close the record
    // there and not swallow the record that follows.
    const Rec tagged = Rec(DESCRIPTION_ITEMS).i32(0, 20).long_i32(1, 222).long_i32(2, 0).end_long_fe();
    const Rec last = Rec(DESCRIPTION_ITEMS).i32(0, 30).long_i32(1, 333).end_long();
    // The item value -2 is stored as FE FF FF FF, the same bytes as the end tag, and the record
    // also ends with that tag.
    const Rec set = Rec(DESCRIPTION_ITEMS).i32(0, 5).long_i32(4, -2).end_long_fe();
    Writer w;
    w.title("QCHSABCD.QXL");
    w.record(first), w.record(tagged), w.record(last), w.end();   // accounts
    w.record(set), w.end();                                       // description sets
    w.end();                                                      // aliases
    w.end();                                                      // rounding
    w.end();                                                      // business-tax groups
    // The final marker closes the section after its five lists.
    w.end();
    write_next(w);
    start_reading();
    Recording sink;
    read_section("QCHSABCD.QXL", STEP_DESCRIPTIONS, sink);
    // Accounts are list 0 and show as T; the description set is list 1 and shows as L1.
    EXPECT_EQ(sink.text(), "T10 T20 T30 L1:5");
    ASSERT_EQ(sink.records.size(), 4u);
    EXPECT_EQ(sink.records[0], first.bytes);
    EXPECT_EQ(sink.records[1], tagged.bytes);
    EXPECT_EQ(sink.records[2], last.bytes);
    EXPECT_EQ(sink.records[3], set.bytes);
    expect_next_title();
}

}  // namespace
