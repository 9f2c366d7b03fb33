// Extract file codec throughput against memcpy of the same bytes, in the same run.
//
//   bench_extractfile [--megabytes N] [--rounds N] [--seed N]
//
// Builds tagged records as the post file holds them (a 40-byte fixed part of keys, dates and
// amounts, then items of text, numbers and zeros and a terminator; 40 to 4,000 bytes), then:
//   encode: EncodeRecord for every record, the buffer written out through a write seam that
//           takes the bytes as a file would (copied into a block-sized page);
//   decode: ReadRecord (post-file filter) for every record, blocks served from memory through the
//           read seam;
//   memcpy: each record copied between the same places (record bytes to or from a block-sized
//           page), so the ratio shows what the codec costs over moving the bytes at all.
// MB/s counts record bytes (1 MB = 10^6 bytes) over the thread's CPU time, so that other work on
// the machine does not count; the best of the rounds is printed.
#include "extractfile.h"
#include "extractfile_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

// The calling thread's CPU time.
struct Clock {
    using time_point = double;
    static double now() {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
    }
};
using Bytes = std::vector<unsigned char>;

constexpr int FIXED = 40;
constexpr int CAPACITY = 4096 + 64;

// ---- Records

class RecordMaker {
public:
    explicit RecordMaker(uint32_t seed) : rng_(seed) {}

    Bytes Make() {
        // Sizes spread evenly on a log scale from 40 to 4,000 bytes.
        const double log_size = std::uniform_real_distribution<double>(std::log(40.0), std::log(4000.0))(rng_);
        const size_t target = size_t(std::exp(log_size));
        const bool posting = Below(4) != 0;          // posting lines: short items
        const int32_t key = posting ? 10000 + int32_t(Below(5000)) : 1 + int32_t(Below(9000));
        Bytes r(FIXED, 0);
        Put(&r, 0, uint32_t(key), 4);
        Put(&r, 4, uint32_t(Below(100000)), 4);                       // entry number
        Put(&r, 8, 80000 + uint32_t(Below(3000)), 4);                  // date (day number)
        Put(&r, 12, uint32_t(Below(1000000)), 4);                      // amount in pence, low word
        Put(&r, 20, uint32_t(Below(50)), 2);                           // period
        Put(&r, 24, uint32_t(Below(3)), 1);                            // flags
        while (r.size() + 8 < target) AddItem(&r, !posting, target - r.size());
        r.insert(r.end(), posting ? 2 : 4, 0xFF);
        return r;
    }

private:
    size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

    static void Put(Bytes *r, size_t at, uint32_t v, int width) {
        for (int i = 0; i < width; ++i) (*r)[at + size_t(i)] = static_cast<unsigned char>(v >> (8 * i));
    }

    void AddItem(Bytes *r, bool long_items, size_t room) {
        static const char *const words[] = {"Sales", "invoice", "Acme", "Supplies", "Ltd", "rent", "quarter",
                                            "to", "31/03/2024", "VAT", "motor", "expenses", "depreciation",
                                            "accrual", "bank", "charges", "Smith", "&", "Jones", "drawings"};
        Bytes data;
        switch (Below(4)) {
        case 0: {   // text in a fixed-width field, NUL-padded
            const size_t width = std::min<size_t>(room, 20 + Below(100));
            std::string text;
            while (text.size() < width / 2) text += std::string(words[Below(20)]) + " ";
            data.assign(width, 0);
            std::memcpy(data.data(), text.data(), std::min(text.size(), width));
            break;
        }
        case 1:     // amounts and counts: 32-bit and 64-bit numbers, mostly small
            for (size_t n = 1 + Below(6); n > 0; --n) {
                const uint64_t v = Below(2) ? Below(1000) : Below(100000000);
                for (int i = 0; i < (Below(2) ? 4 : 8); ++i) data.push_back(static_cast<unsigned char>(v >> (8 * i)));
            }
            break;
        case 2:     // reserved space
            data.assign(std::min<size_t>(room, 4 + Below(60)), 0);
            break;
        default:    // a date and a reference
            for (int i = 0; i < 4; ++i) data.push_back(static_cast<unsigned char>((80000 + Below(3000)) >> (8 * i)));
            for (int i = 0; i < 8; ++i) data.push_back(static_cast<unsigned char>("REF00000"[i] + (i > 2 ? Below(10) : 0)));
        }
        if (!long_items && data.size() > 255) data.resize(255);
        const uint32_t id = 1000 + uint32_t(Below(120));
        for (int i = 0; i < (long_items ? 4 : 2); ++i) r->push_back(static_cast<unsigned char>(id >> (8 * i)));
        r->push_back(static_cast<unsigned char>(data.size()));
        if (long_items) r->push_back(static_cast<unsigned char>(data.size() >> 8));
        r->insert(r->end(), data.begin(), data.end());
    }

    std::mt19937 rng_;
};

// ---- Seams: a page the size of a block stands for the file.

unsigned char g_page[EXTRACT_BUFFER_SIZE];
Bytes g_encoded;
size_t g_encoded_at = 0;
bool g_keep = false;

int PageWrite(int, const void *data, unsigned int count) {
    const auto *p = static_cast<const unsigned char *>(data);
    if (g_keep) g_encoded.insert(g_encoded.end(), p, p + count);
    else std::memcpy(g_page, p, std::min<size_t>(count, sizeof g_page));
    return int(count);
}

int MemoryRead(int, void *buffer, unsigned int count) {
    const size_t n = std::min<size_t>(count, g_encoded.size() - g_encoded_at);
    std::memcpy(buffer, g_encoded.data() + g_encoded_at, n);
    g_encoded_at += n;
    return int(n);
}

// ---- Passes

double Seconds(Clock::time_point start) { return Clock::now() - start; }

void Encode(const std::vector<Bytes> &records) {
    g_extract.fill = 0;
    WriteSectionTitle(0, "/data/ABCD0A1P.QXL");
    for (const Bytes &r : records) EncodeRecord(1, 0, r.data(), int(r.size()));
    EndSection(0);
}

// Returns the record bytes decoded.
size_t Decode(size_t count, unsigned char *buffer) {
    g_encoded_at = 0;
    g_extract.fill = g_extract.position = g_extract.carried = 0;
    g_extract.carry_kept = false;
    ReadSectionTitle(0);
    size_t total = 0;
    for (size_t i = 0; i < count; ++i)
        total += size_t(ReadRecord(0, RECORD_FILTER_POST_FILE, 0, 0, FIXED, buffer, 0, CAPACITY));
    return total;
}

// Record bytes into a block-sized page, as the encoder's output goes (the encode baseline), or
// out of the stream into a record buffer (the decode baseline).
size_t CopyIn(const std::vector<Bytes> &records) {
    size_t at = 0, sum = 0;
    for (const Bytes &r : records) {
        if (at + r.size() > sizeof g_page) at = 0;
        std::memcpy(g_page + at, r.data(), r.size());
        at += r.size();
        sum += g_page[at - 1];
    }
    return sum;
}

size_t CopyOut(const Bytes &stream, const std::vector<Bytes> &records, unsigned char *buffer) {
    size_t at = 0, sum = 0;
    for (const Bytes &r : records) {
        std::memcpy(buffer, stream.data() + at, r.size());
        at += r.size();
        sum += buffer[r.size() - 1];
    }
    return sum;
}

// Units in an encoded section (after its title), and how many of them are runs.
void CountUnits(const Bytes &stream, size_t *units, size_t *runs) {
    *units = *runs = 0;
    for (size_t at = EXTRACT_TITLE_SIZE; at < stream.size() && stream[at] != 0;) {
        const unsigned control = stream[at];
        ++*units;
        *runs += control >= 128;
        at += control >= 128 ? 2 : 1 + control;
    }
}

struct Best {
    double encode = 1e9, decode = 1e9, decode_baseline = 1e9, copy_in = 1e9, copy_out = 1e9;
};

}  // namespace

int main(int argc, char **argv) {
    size_t megabytes = 64;
    int rounds = 7;
    uint32_t seed = 2024;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--megabytes") megabytes = size_t(std::atol(argv[i + 1]));
        else if (option == "--rounds") rounds = std::atoi(argv[i + 1]);
        else if (option == "--seed") seed = uint32_t(std::atol(argv[i + 1]));
        else {
            std::fprintf(stderr, "usage: bench_extractfile [--megabytes N] [--rounds N] [--seed N]\n");
            return 2;
        }
    }

    RecordMaker maker(seed);
    std::vector<Bytes> records;
    size_t bytes = 0;
    while (bytes < megabytes * 1000000) {
        records.push_back(maker.Make());
        bytes += records.back().size();
    }
    Bytes plain;
    plain.reserve(bytes);
    for (const Bytes &r : records) plain.insert(plain.end(), r.begin(), r.end());

    g_extract_write = PageWrite;
    g_extract_read = MemoryRead;
    // The encoded stream, kept once for the decoder and checked against the records.
    g_keep = true;
    Encode(records);
    g_keep = false;
    std::vector<unsigned char> buffer(CAPACITY);
    for (bool masked : {true, false}) {
        extractfile::g_masked_moves = masked;
        g_encoded_at = 0;
        g_extract.fill = g_extract.position = g_extract.carried = 0;
        g_extract.carry_kept = false;
        ReadSectionTitle(0);
        for (const Bytes &r : records) {
            const int n = ReadRecord(0, RECORD_FILTER_POST_FILE, 0, 0, FIXED, buffer.data(), 0, CAPACITY);
            if (n != int(r.size()) || !std::equal(r.begin(), r.end(), buffer.begin())) {
                std::fprintf(stderr, "decoded record differs from the one encoded\n");
                return 1;
            }
        }
    }
    extractfile::g_masked_moves = true;

    Best best;
    size_t sink = 0;
    for (int round = 0; round < rounds; ++round) {
        auto t = Clock::now();
        Encode(records);
        best.encode = std::min(best.encode, Seconds(t));
        t = Clock::now();
        sink += CopyIn(records);
        best.copy_in = std::min(best.copy_in, Seconds(t));
        for (bool masked : {true, false}) {
            if (masked && !extractfile::MaskedMovesAvailable()) continue;
            extractfile::g_masked_moves = masked;
            t = Clock::now();
            if (Decode(records.size(), buffer.data()) != bytes) {
                std::fprintf(stderr, "decode lost bytes\n");
                return 1;
            }
            double &slot = masked ? best.decode : best.decode_baseline;
            slot = std::min(slot, Seconds(t));
        }
        extractfile::g_masked_moves = true;
        t = Clock::now();
        sink += CopyOut(plain, records, buffer.data());
        best.copy_out = std::min(best.copy_out, Seconds(t));
    }

    const double mb = double(bytes) / 1e6;
    size_t units = 0, runs = 0;
    CountUnits(g_encoded, &units, &runs);
    std::printf("records %zu, %.1f MB, encoded %.1f MB (%.1f%%), best of %d rounds\n", records.size(), mb,
                double(g_encoded.size()) / 1e6, 100.0 * double(g_encoded.size()) / double(bytes), rounds);
    std::printf("units %zu (%.1f record bytes each), runs %.0f%%\n", units, double(bytes) / double(units),
                100.0 * double(runs) / double(units));
    std::printf("encode  %8.0f MB/s   memcpy %8.0f MB/s   ratio %.3f\n", mb / best.encode, mb / best.copy_in,
                best.copy_in / best.encode);
    if (extractfile::MaskedMovesAvailable())
        std::printf("decode  %8.0f MB/s   memcpy %8.0f MB/s   ratio %.3f   (masked moves)\n", mb / best.decode,
                    mb / best.copy_out, best.copy_out / best.decode);
    std::printf("decode  %8.0f MB/s   memcpy %8.0f MB/s   ratio %.3f   (baseline instructions)\n",
                mb / best.decode_baseline, mb / best.copy_out, best.copy_out / best.decode_baseline);
    return sink == 42 ? 3 : 0;
}
