// libFuzzer harness for the extract file reader and codec.
//
// Input: two selector bytes, then the bytes of an extract file.
//   selector 0, bit 7 clear: the bytes are read as an extract file (header, titles, records,
//     fields, end-of-list tests, single bytes) with each of the four record filters in turn;
//     the other bits pick the key width and offset, the fixed length and the capacity.
//   selector 0, bit 7 set: the bytes are cut into records, encoded, checked against the encoding
//     rule step by step and read back.
//   selector 1: the block size the reads are served in, the decoding path and the operation order.
// Every buffer handed to the reader is allocated at exactly its capacity, so that the address
// sanitizer reports any store outside it.
//
// The harness is linked with the reading and coding sources only, not with the suite: the file
// and message calls those sources name are stood in for below and are never reached (reads and
// writes go through the seams, volumes always match, writes to memory never fail).
#include "extractfile.h"
#include "extractfile_internal.h"

#include "crt.h"
#include "ui_services.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

const uint8_t *g_file = nullptr;
size_t g_file_size = 0, g_file_at = 0;
unsigned g_block = EXTRACT_BUFFER_SIZE;
Bytes g_written;

int MemoryRead(int, void *buffer, unsigned int count) {
    const size_t n = std::min<size_t>({count, g_block, g_file_size - g_file_at});
    if (n) std::memcpy(buffer, g_file + g_file_at, n);
    g_file_at += n;
    return int(n);
}

int MemoryWrite(int, const void *data, unsigned int count) {
    const auto *p = static_cast<const unsigned char *>(data);
    g_written.insert(g_written.end(), p, p + count);
    return int(count);
}

int g_last_percent = -1;
int CheckPercent(int percent) {
    if (percent <= g_last_percent || percent > 100) std::abort();
    g_last_percent = percent;
    return 0;
}

void Expect(bool condition) {
    if (!condition) std::abort();
}

void Reset(const uint8_t *file, size_t size) {
    g_file = file;
    g_file_size = size;
    g_file_at = 0;
    g_extract.fill = g_extract.position = g_extract.carried = 0;
    g_extract.carry_kept = false;
    g_last_percent = -1;
    StartExtractProgress(int64_t(size));
}

// Small deterministic choice of the next operation.
struct Script {
    uint32_t state;
    unsigned Next(unsigned n) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % n;
    }
};

void ReadWithFilter(const uint8_t *file, size_t size, const RecordFilterEntry *filter, uint8_t s0, uint8_t s1) {
    static const int capacities[] = {0, 1, 16, 64, 300, 4096, 16384, 70000};
    const int key_flags = s0 & 1;
    const int key_offset = (s0 >> 1) & 7;
    const int fixed = key_offset + (key_flags ? 2 : 4) + ((s0 >> 4) & 7) * 5;
    const int capacity = capacities[(s1 >> 3) & 7];
    Reset(file, size);
    if (size >= 4) {
        // The volume the file holds is the one expected: no question is asked.
        const int volume = int16_t(file[2] | file[3] << 8);
        const int header = ReadExtractHeader(0, volume);
        Expect(header == 0 || header == 1 || header == 2);
    }
    Bytes buffer(static_cast<size_t>(capacity));
    Script script{uint32_t(s0) << 8 | s1};
    const size_t limit = 4 * size + 64;   // operations; each consumes bytes or meets the end
    for (size_t op = 0; op < limit; ++op) {
        const unsigned choice = script.Next(8);
        if (choice == 0) {
            if (!ReadSectionTitle(0) && g_file_at == size && g_extract.position >= g_extract.fill) break;
        } else if (choice <= 3) {
            const int start = capacity ? int(script.Next(unsigned(std::min(capacity, 40)) + 1)) : 0;
            const int n = ReadRecord(0, filter, key_offset, key_flags, fixed, buffer.data(), start, capacity);
            Expect(n >= start && n <= std::max(start, capacity));
        } else if (choice == 4) {
            const int count = int(script.Next(300));
            const int n = ReadField(0, buffer.data(), count, capacity);
            Expect(n >= 0);
        } else if (choice == 5) {
            const int r = PeekListEnd(0);
            Expect(r >= -1 && r <= 1);
        } else {
            int end = 0;
            const int b = ReadByte(0, &end);
            Expect(b >= 0 && b <= 255);
            if (end) break;
        }
    }
}

// The encoding rule one step at a time.
Bytes ReferenceUnits(const uint8_t *d, size_t n) {
    Bytes out;
    size_t p = 0;
    while (p < n) {
        size_t equal = 0;
        while (equal < 126 && p + 1 + equal < n && d[p + 1 + equal] == d[p]) ++equal;
        if (equal > 0) {
            out.push_back(static_cast<unsigned char>(0x80 + equal + 1));
            out.push_back(d[p]);
            p += equal + 1;
            continue;
        }
        size_t length = std::min<size_t>(127, n - p);
        for (size_t q = p + 1; q <= p + 125 && q + 1 < n; ++q)
            if (d[q] == d[q + 1]) {
                length = q - p;
                break;
            }
        out.push_back(static_cast<unsigned char>(length));
        out.insert(out.end(), d + p, d + p + length);
        p += length;
    }
    return out;
}

// Records: a 2-byte length (multiplied by the selector to reach long records), then the bytes
// (repeated when the input runs short).
void RoundTrip(const uint8_t *data, size_t size, uint8_t s0) {
    if (size == 0) return;
    std::vector<Bytes> records;
    const size_t scale = 1 + (s0 & 15);
    for (size_t at = 0; at + 2 <= size;) {
        const size_t length = ((data[at] | data[at + 1] << 8) % 5000) * scale % 70000;
        at += 2;
        Bytes r(length);
        for (size_t i = 0; i < length; ++i) r[i] = size > at ? data[at + i % (size - at)] : 0;
        at += std::min(length, size - at);
        records.push_back(std::move(r));
    }
    g_written.clear();
    g_extract.fill = int(data[0] % 200) * 256;   // start the section part-way into the buffer
    for (const Bytes &r : records) {
        const size_t from = g_written.size() + size_t(g_extract.fill);
        Expect(EncodeRecord(1, 0, r.data(), int(r.size())) == int(r.size()));
        Expect(EndSection(0) == 0);
        const Bytes units = ReferenceUnits(r.data(), r.size());
        Expect(g_written.size() == from + units.size() + 1);
        Expect(std::equal(units.begin(), units.end(), g_written.begin() + long(from)));
    }
    const Bytes file = g_written;
    Reset(file.data(), file.size());
    g_file_at = size_t(data[0] % 200) * 256;   // past the bytes that stood in the buffer before
    for (const Bytes &r : records) {
        Bytes buffer(r.size());
        if (!r.empty()) Expect(ReadField(0, buffer.data(), int(r.size()), int(r.size())) == int(r.size()));
        Expect(buffer == r);
        Expect(ReadField(0, buffer.data(), 1, int(buffer.size())) == 0);   // the end marker
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t s0 = data[0], s1 = data[1];
    static const unsigned blocks[] = {EXTRACT_BUFFER_SIZE, 4099, 997, 131, 80, 17, 1, 51199};
    g_block = blocks[s1 & 7];
    extractfile::g_masked_moves = (s1 & 0x40) == 0;
    g_extract_read = MemoryRead;
    g_extract_write = MemoryWrite;
    g_extract_progress = CheckPercent;
    g_extract.quiet = false;
    if (s0 & 0x80) {
        RoundTrip(data + 2, size - 2, s0);
        return 0;
    }
    for (const RecordFilterEntry *filter :
         {RECORD_FILTER_LONG_ITEMS, RECORD_FILTER_SHORT_ITEMS, RECORD_FILTER_POST_FILE, RECORD_FILTER_SHARE_BANDS})
        ReadWithFilter(data + 2, size - 2, filter, s0, s1);
    return 0;
}

// Stand-ins for the suite calls the linked sources name; reaching one is a harness error.
int _read(int, void *, unsigned int) { std::abort(); }
int _write(int, const void *, unsigned int) { std::abort(); }
void Anykey_gfor010(const char *, const char *) { std::abort(); }
int Yesno_gfor010(const char *, const char *, const char *) { std::abort(); }
