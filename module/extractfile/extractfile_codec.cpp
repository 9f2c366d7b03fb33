// The run-length codec of the extract file: the encoder, the record reader that finds where a
// tagged record ends, field reads and the end-of-list test.
//
// Both directions have a fast path for the bulk of the data (whole units well inside the data,
// the block and the capacity) and an exact path for the edges; both give the same bytes.
#include "extractfile.h"
#include "extractfile_internal.h"

#include <algorithm>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define EXTRACT_WIDE_DECODE 1
#endif

namespace {

using extractfile::CountBytesRead;

constexpr size_t NO_PAIR = SIZE_MAX;
constexpr size_t MAX_RUN_AFTER = 126;    // a run covers 2 to 127 bytes
constexpr size_t MAX_LITERAL = 127;
constexpr size_t MAX_PAIR_OFFSET = 125;  // a pair starting further on is not looked at
constexpr int UNIT_ROOM = 128;           // the largest unit: control byte and 127 bytes

// ---- Small copies: fixed-size moves the compiler turns into single loads and stores.

inline void Copy16(unsigned char *to, const unsigned char *from) { std::memcpy(to, from, 16); }

// Copies exactly n bytes (n <= 127), reading and writing no others.
inline void CopyShort(unsigned char *to, const unsigned char *from, size_t n) {
    if (n >= 16) {
        for (size_t k = 0; k + 16 < n; k += 16) Copy16(to + k, from + k);
        Copy16(to + n - 16, from + n - 16);
    } else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// Sets exactly n bytes to `byte`, writing no others.
inline void FillShort(unsigned char *to, unsigned char byte, size_t n) {
    const uint64_t eight = 0x0101010101010101ull * byte;
    if (n >= 16) {
        unsigned char pattern[16];
        std::memcpy(pattern, &eight, 8);
        std::memcpy(pattern + 8, &eight, 8);
        for (size_t k = 0; k + 16 < n; k += 16) Copy16(to + k, pattern);
        Copy16(to + n - 16, pattern);
    } else if (n >= 8) {
        std::memcpy(to, &eight, 8);
        std::memcpy(to + n - 8, &eight, 8);
    } else if (n >= 4) {
        std::memcpy(to, &eight, 4);
        std::memcpy(to + n - 4, &eight, 4);
    } else if (n >= 2) {
        std::memcpy(to, &eight, 2);
        std::memcpy(to + n - 2, &eight, 2);
    } else if (n == 1) {
        to[0] = byte;
    }
}

// ---- Encoding, exact path

// Bytes after d[0] equal to it, at most `limit`; `avail` bytes follow d[0] and may be loaded.
inline size_t RunAfter(const unsigned char *d, size_t limit, size_t avail) {
    if (limit == 0 || d[1] != d[0]) return 0;
    size_t i = 1;
#if defined(__SSE2__)
    const __m128i c = _mm_set1_epi8(static_cast<char>(d[0]));
    while (i < limit && i + 16 <= avail) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + 1 + i));
        const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c))) & 0xFFFFu;
        if (differ) return std::min(limit, i + static_cast<size_t>(__builtin_ctz(differ)));
        i += 16;
    }
#endif
    while (i < limit && d[1 + i] == d[0]) ++i;
    return std::min(i, limit);
}

// The first q in [from, last] with d[q] == d[q + 1], or NO_PAIR; d[last + 1] may be read.
inline size_t FirstPair(const unsigned char *d, size_t from, size_t last) {
    size_t q = from;
#if defined(__SSE2__)
    while (q + 15 <= last) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + q));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + q + 1));
        const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
        if (equal) return q + static_cast<size_t>(__builtin_ctz(equal));
        q += 16;
    }
#endif
    for (; q <= last; ++q)
        if (d[q] == d[q + 1]) return q;
    return NO_PAIR;
}

// One unit for the n bytes left at d; returns the bytes written to out, *taken the bytes covered.
inline size_t ExactUnit(const unsigned char *d, size_t n, unsigned char *out, size_t *taken) {
    const size_t after = n - 1;
    const size_t run = RunAfter(d, std::min(after, MAX_RUN_AFTER), after);
    if (run > 0) {
        out[0] = static_cast<unsigned char>(0x80 + run + 1);
        out[1] = d[0];
        *taken = run + 1;
        return 2;
    }
    size_t literal = n;
    if (n >= 3) {
        const size_t q = FirstPair(d, 1, std::min(MAX_PAIR_OFFSET, n - 2));
        literal = q != NO_PAIR ? q : std::min(MAX_LITERAL, n);
    }
    out[0] = static_cast<unsigned char>(literal);
    CopyShort(out + 1, d, literal);
    *taken = literal;
    return literal + 1;
}

// ---- Encoding, fast path: a map of equal neighbours gives each unit's length in one step.

constexpr size_t MAP_BITS = 4096;
constexpr size_t FAST_LOOKAHEAD = 160;   // data left beyond a unit's start for the fast path

// Bit i: d[base + i] == d[base + i + 1], for the pairs that lie inside the data.
struct PairMap {
    uint64_t words[MAP_BITS / 64 + 2];
    size_t base = 0;
    size_t usable_end = 0;               // fast units may start below this position
};

#if defined(__SSE2__)
// Pair bits of the 16 positions from d.
inline uint64_t PairBits16(const unsigned char *d) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(d + 1));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
}
#endif

void MapPairs(const unsigned char *d, size_t n, size_t base, PairMap *map) {
    const size_t end = std::min(n - 1, base + MAP_BITS);   // pairs at q < n - 1 lie inside
    size_t q = base, w = 0;
#if defined(__SSE2__)
    for (; q + 64 <= end; q += 64, ++w)
        map->words[w] = PairBits16(d + q) | PairBits16(d + q + 16) << 16 | PairBits16(d + q + 32) << 32 |
                        PairBits16(d + q + 48) << 48;
#endif
    std::memset(map->words + w, 0, sizeof map->words - w * sizeof map->words[0]);
    for (; q < end; ++q)
        if (d[q] == d[q + 1]) map->words[(q - base) / 64] |= uint64_t(1) << ((q - base) % 64);
    map->base = base;
    map->usable_end = base + MAP_BITS - 64;
}

// One unit at d = data + p, where the map holds the 64 pairs from p and at least FAST_LOOKAHEAD
// bytes remain. Returns the bytes written; 0 when the unit is longer than the map shows.
inline size_t FastUnit(const PairMap &map, size_t p, const unsigned char *d, unsigned char *out, size_t *taken) {
    const size_t i = p - map.base;
    const unsigned shift = i % 64;
    const uint64_t low = map.words[i / 64], high = map.words[i / 64 + 1];
    const uint64_t pairs = shift ? (low >> shift) | (high << (64 - shift)) : low;
    const bool run = pairs & 1;
    // A run lasts while neighbours are equal; a literal ends at the first equal pair.
    const uint64_t ends = run ? ~pairs : pairs;
    if (ends == 0) return 0;
    const size_t k = static_cast<size_t>(__builtin_ctzll(ends));
    out[0] = static_cast<unsigned char>(run ? 0x81 + k : k);
    Copy16(out + 1, d);                  // a run's byte, or a literal's first 32 bytes
    Copy16(out + 17, d + 16);
    if (!run && k > 32) {
        for (size_t j = 32; j < k; j += 16) Copy16(out + 1 + std::min(j, k - 16), d + std::min(j, k - 16));
    }
    *taken = run ? k + 1 : k;
    return run ? 2 : k + 1;
}

// Writes out the buffer and empties it.
int Flush(int handle) {
    const int result = extractfile::RawWrite(handle, g_extract.buffer, static_cast<size_t>(g_extract.fill));
    g_extract.fill = 0;
    return result;
}

// ---- Decoding

enum Unit { UNIT_DATA, UNIT_END_MARKER, UNIT_END_OF_FILE };

inline void Store(unsigned char *out, int64_t capacity, int64_t t, const unsigned char *from, int64_t n) {
    if (t < capacity) std::memcpy(out + t, from, static_cast<size_t>(std::min(n, capacity - t)));
}

inline void StoreRun(unsigned char *out, int64_t capacity, int64_t t, unsigned char byte, int64_t n) {
    if (t < capacity) FillShort(out + t, byte, static_cast<size_t>(std::min(n, capacity - t)));
}

// A literal whose bytes cross the end of the block: taken block by block.
Unit LiteralAcrossBlocks(int handle, unsigned char *out, int64_t capacity, int64_t *t, int64_t length) {
    ExtractFileState &s = g_extract;
    while (length > 0) {
        if (s.position >= s.fill && !extractfile::Refill(handle)) return UNIT_END_OF_FILE;
        const int64_t take = std::min<int64_t>(length, s.fill - s.position);
        Store(out, capacity, *t, s.buffer + s.position, take);
        s.position += static_cast<int>(take);
        *t += take;
        length -= take;
        CountBytesRead(take);
    }
    return UNIT_DATA;
}

// Decodes the next unit to out[*t...], storing only below `capacity`; *t counts every byte
// produced. The end of the file inside a unit keeps the bytes produced before it.
Unit DecodeUnit(int handle, unsigned char *out, int64_t capacity, int64_t *t) {
    ExtractFileState &s = g_extract;
    if (s.position >= s.fill && !extractfile::Refill(handle)) return UNIT_END_OF_FILE;
    const int control = s.buffer[s.position++];
    if (control == 0) {
        CountBytesRead(1);
        return UNIT_END_MARKER;
    }
    if (control < 128) {
        if (s.fill - s.position >= control) {
            Store(out, capacity, *t, s.buffer + s.position, control);
            s.position += control;
            *t += control;
            CountBytesRead(1 + control);
            return UNIT_DATA;
        }
        CountBytesRead(1);
        return LiteralAcrossBlocks(handle, out, capacity, t, control);
    }
    CountBytesRead(1);
    if (s.position >= s.fill && !extractfile::Refill(handle)) return UNIT_END_OF_FILE;
    const unsigned char byte = s.buffer[s.position++];
    CountBytesRead(1);
    StoreRun(out, capacity, *t, byte, control - 128);
    *t += control - 128;
    return UNIT_DATA;
}

// Units that lie wholly in the block and below the capacity, decoded with the block's counters
// in locals. Stops at an end marker (*control = 0), after a unit the `after_unit` test accepts
// (asked only once *wake bytes are there), or where the exact path must take over
// (*control = -1). The loop is written out twice below: once with the baseline instruction set,
// once with masked moves where the processor has them.
struct BlockRun {
    const unsigned char *in;
    int fill, from, pos;
    int64_t at;
};

inline BlockRun BeginBlockRun(int64_t t) {
    const ExtractFileState &s = g_extract;
    return {s.buffer, s.fill, s.position, s.position, t};
}

// Room for the largest unit and 32 bytes that may be loaded (not used) beyond it.
inline bool UnitFits(const BlockRun &r, int64_t capacity) {
    return r.fill - r.pos > UNIT_ROOM + 32 && capacity - r.at >= int64_t(MAX_LITERAL);
}

inline void EndBlockRun(const BlockRun &r, int64_t *t) {
    g_extract.position = r.pos;
    *t = r.at;
    CountBytesRead(r.pos - r.from);
}

template <class AfterUnit>
void DecodeInBlock(unsigned char *out, int64_t capacity, int64_t *t, int *control, const int64_t *wake,
                   AfterUnit after_unit) {
    BlockRun r = BeginBlockRun(*t);
    *control = -1;
    while (UnitFits(r, capacity)) {
        const int c = r.in[r.pos];
        if (c == 0) {
            ++r.pos;
            *control = 0;
            break;
        }
        if (c < 128) CopyShort(out + r.at, r.in + r.pos + 1, size_t(c));
        else FillShort(out + r.at, r.in[r.pos + 1], size_t(c - 128));
        r.pos += c < 128 ? 1 + c : 2;
        r.at += c & 127;
        if (r.at >= *wake && after_unit(r.at)) {
            *control = c;
            break;
        }
    }
    EndBlockRun(r, t);
}

#if defined(EXTRACT_WIDE_DECODE)
// The same with masked 32-byte moves: no branch on the unit's kind or length class.
template <class AfterUnit>
__attribute__((target("avx512bw,avx512vl,bmi2"))) void DecodeInBlockWide(unsigned char *out, int64_t capacity,
                                                                          int64_t *t, int *control,
                                                                          const int64_t *wake, AfterUnit after_unit) {
    BlockRun r = BeginBlockRun(*t);
    *control = -1;
    while (UnitFits(r, capacity)) {
        const int c = r.in[r.pos];
        if (c == 0) {
            ++r.pos;
            *control = 0;
            break;
        }
        const unsigned n = unsigned(c) & 127;
        const __m256i run = _mm256_set1_epi8(static_cast<char>(r.in[r.pos + 1]));
        const __mmask32 literal = c < 128 ? ~0u : 0u;
        for (unsigned j = 0; j < n; j += 32) {
            const __m256i bytes = _mm256_mask_loadu_epi8(run, literal, r.in + r.pos + 1 + j);
            _mm256_mask_storeu_epi8(out + r.at + j, _bzhi_u32(~0u, n - j), bytes);
        }
        r.pos += c < 128 ? 1 + c : 2;
        r.at += n;
        if (r.at >= *wake && after_unit(r.at)) {
            *control = c;
            break;
        }
    }
    EndBlockRun(r, t);
}

bool WideDecode() { return extractfile::g_masked_moves && extractfile::MaskedMovesAvailable(); }
#endif

template <class AfterUnit>
inline void DecodeFast(unsigned char *out, int64_t capacity, int64_t *t, int *control, const int64_t *wake,
                       AfterUnit after_unit) {
#if defined(EXTRACT_WIDE_DECODE)
    if (WideDecode()) return DecodeInBlockWide(out, capacity, t, control, wake, after_unit);
#endif
    DecodeInBlock(out, capacity, t, control, wake, after_unit);
}

// Finds the end of a tagged record as its bytes arrive. The bytes already decoded never change,
// so the key's filter entries are found once and each entry's walk over the items resumes where
// it stopped.
class RecordEnd {
public:
    RecordEnd(const RecordFilterEntry *filter, int key_offset, int key_flags, int fixed_length)
        : filter_(filter), key_offset_(key_offset), key_width_((key_flags & 1) ? 2 : 4), fixed_(fixed_length) {}

    // True when buffer[0..t) holds a whole record; *past gets the bytes after its terminator.
    bool Complete(const unsigned char *b, int64_t t, int64_t *past) {
        if (t < wake_) return false;
        if (!keyed_ && !FindEntries(b, t)) return false;
        int64_t wake = overflow_from_ >= 0 ? 0 : NEVER;
        for (int m = 0; m < matches_; ++m) {
            Match &e = match_[m];
            int64_t need = fixed_ + e.width;
            if (t >= need && Walk(b, t, e.width, e.fe, &e.at, &need)) {
                *past = t - (e.at + e.width);
                return true;
            }
            wake = std::min(wake, need);
        }
        wake_ = wake;
        // Entries beyond those remembered (filters that long are not used): walked afresh.
        for (int i = overflow_from_; i >= 0 && filter_[i].kind != FILTER_END; ++i) {
            int64_t at = fixed_, need = 0;
            const int width = Width(filter_[i]);
            if (InRange(filter_[i]) && t >= fixed_ + width && Walk(b, t, width, EndsAtFE(filter_[i]), &at, &need)) {
                *past = t - (at + width);
                return true;
            }
        }
        return false;
    }

    // Below this byte count no call can make progress.
    int64_t Wake() const { return wake_; }

private:
    static constexpr int REMEMBERED = 8;
    static constexpr int64_t STUCK = -1;
    static constexpr int64_t NEVER = INT64_MAX;
    struct Match {
        int width;
        bool fe;   // 0xFFFFFFFE ends the items too
        int64_t at;
    };

    static int Width(const RecordFilterEntry &e) { return e.kind == FILTER_SHORT_ITEMS ? 2 : 4; }
    static bool EndsAtFE(const RecordFilterEntry &e) { return e.kind == FILTER_LONG_ITEMS_FE; }
    bool InRange(const RecordFilterEntry &e) const { return key_ >= e.low && key_ <= e.high; }

    // Once the key is decoded: the entries whose range holds it, in filter order.
    bool FindEntries(const unsigned char *b, int64_t t) {
        if (t < fixed_ || key_offset_ + key_width_ > t) {
            wake_ = std::max<int64_t>(fixed_, key_offset_ + key_width_);
            return false;
        }
        const unsigned char *k = b + key_offset_;
        key_ = key_width_ == 2 ? static_cast<int16_t>(k[0] | k[1] << 8)
                               : static_cast<int32_t>(uint32_t(k[0]) | uint32_t(k[1]) << 8 | uint32_t(k[2]) << 16 |
                                                      uint32_t(k[3]) << 24);
        for (int i = 0; filter_[i].kind != FILTER_END; ++i) {
            if (!InRange(filter_[i])) continue;
            if (matches_ == REMEMBERED) {
                overflow_from_ = i;
                break;
            }
            match_[matches_++] = {Width(filter_[i]), EndsAtFE(filter_[i]), fixed_};
        }
        keyed_ = true;
        return true;
    }

    // Steps over the items from *at; true with *at on the terminator. Otherwise *need gets the
    // byte count at which the walk can go on. An item whose length would not move the walk
    // forward leaves the record unrecognisable by this entry.
    static bool Walk(const unsigned char *b, int64_t t, int w, bool fe, int64_t *at, int64_t *need) {
        int64_t p = *at;
        *need = NEVER;
        if (p == STUCK) return false;
        *need = p + w;
        while (p + w <= t) {
            if ((b[p] == 0xFF || (fe && b[p] == 0xFE)) && b[p + 1] == 0xFF &&
                (w == 2 || (b[p + 2] == 0xFF && b[p + 3] == 0xFF))) {
                *at = p;
                return true;
            }
            const int64_t header = w == 2 ? 3 : 6;
            if (p + header > t) {
                *need = p + header;
                break;
            }
            const int64_t step = w == 2 ? 3 + b[p + 2] : 6 + static_cast<int16_t>(b[p + 4] | b[p + 5] << 8);
            if (step <= 0) {
                *at = STUCK;
                *need = NEVER;
                return false;
            }
            p += step;
            *need = p + w;
        }
        *at = p;
        return false;
    }

    const RecordFilterEntry *filter_;
    int key_offset_;
    int key_width_;
    int64_t fixed_;
    bool keyed_ = false;
    int64_t wake_ = 0;                   // no progress is possible below this byte count
    int32_t key_ = 0;
    int matches_ = 0;
    int overflow_from_ = -1;
    Match match_[REMEMBERED];
};

// Puts back the stream byte just taken.
void Unread() {
    --g_extract.position;
    --extractfile::g_bytes_read;
}

// Bytes of the carry: the first `count` are taken (and the rest moved to the front).
void TakeCarry(unsigned char *out, int64_t capacity, int64_t t, int count) {
    ExtractFileState &s = g_extract;
    Store(out, capacity, t, s.carry, count);
    s.carried -= count;
    if (s.carried > 0) std::memmove(s.carry, s.carry + count, size_t(s.carried));
    else s.carry_kept = false;
}

// Keeps decoded bytes for the next read; `kept`: they are data (a field's surplus), not the
// bytes past a record's terminator.
void Carry(const unsigned char *bytes, int count, bool kept) {
    ExtractFileState &s = g_extract;
    const int room = EXTRACT_CARRY_SIZE - s.carried;
    if (count > room) count = room;
    if (count <= 0) return;
    std::memcpy(s.carry + s.carried, bytes, size_t(count));
    s.carried += count;
    s.carry_kept = s.carry_kept || kept;
}

// The end of the data: a failed read or the end of the file.
RecordOutcome EndOutcome() {
    return g_extract.read_error != 0 ? RecordOutcome::ReadFailed : RecordOutcome::Truncated;
}

}  // namespace

namespace extractfile {

bool g_masked_moves = true;

bool MaskedMovesAvailable() {
#if defined(EXTRACT_WIDE_DECODE)
    static const bool wide = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                             __builtin_cpu_supports("bmi2");
    return wide;
#else
    return false;
#endif
}

}  // namespace extractfile

int EncodeRecord(int /*mode*/, int handle, const void *data, int length) {
    if (g_extract_trace) g_extract_trace(EXTRACT_TRACE_RECORD, data, length);
    const unsigned char *d = static_cast<const unsigned char *>(data);
    const size_t n = d && length > 0 ? static_cast<size_t>(length) : 0;
    ExtractFileState &s = g_extract;
    PairMap map;
    bool mapped = false;
    size_t fill = static_cast<size_t>(s.fill);
    size_t p = 0;
    while (p < n) {
        if (EXTRACT_BUFFER_SIZE - fill < size_t(UNIT_ROOM)) {
            s.fill = static_cast<int>(fill);
            const int failed = Flush(handle);
            fill = 0;
            if (failed) break;
        }
        unsigned char *out = s.buffer + fill;
        size_t taken = 0, wrote = 0;
        if (n - p >= FAST_LOOKAHEAD) {
            if (!mapped || p >= map.usable_end) {
                MapPairs(d, n, p, &map);
                mapped = true;
            }
            wrote = FastUnit(map, p, d + p, out, &taken);
        }
        if (wrote == 0) wrote = ExactUnit(d + p, n - p, out, &taken);
        fill += wrote;
        p += taken;
    }
    s.fill = static_cast<int>(fill);
    return static_cast<int>(p);
}

int ReadByte(int handle, int *end) {
    ExtractFileState &s = g_extract;
    if (s.carried > 0) {
        unsigned char byte;
        TakeCarry(&byte, 1, 0, 1);
        return byte;
    }
    if (s.position >= s.fill && !extractfile::Refill(handle)) {
        if (end) *end = 1;
        return 0xFF;
    }
    const int byte = s.buffer[s.position++];
    CountBytesRead(1);
    return byte;
}

RecordRead ReadRecordChecked(int handle, const RecordFilterEntry *filter, int key_offset, int key_flags,
                             int fixed_length, void *buffer, int start, int capacity) {
    ExtractFileState &s = g_extract;
    if (!s.carry_kept) s.carried = 0;   // past the last record's terminator: no record's bytes
    if (!filter || !buffer || start < 0 || capacity < start || key_offset < 0 || fixed_length < 0)
        return {RecordOutcome::Malformed, 0, start};
    unsigned char *out = static_cast<unsigned char *>(buffer);
    RecordEnd end(filter, key_offset, key_flags, fixed_length);
    int64_t t = start, past = 0;
    bool complete = false;
    // After each unit: the record is whole, or the capacity is reached and it is not.
    int64_t wake = 0;
    auto after_unit = [&](int64_t at) __attribute__((always_inline)) {
        complete = at <= capacity && end.Complete(out, at, &past);
        wake = std::min(end.Wake(), int64_t(capacity));
        return complete || at >= capacity;
    };
    auto finished = [&]() {
        Carry(out + (t - past), static_cast<int>(past), false);
        return RecordRead{RecordOutcome::Record, static_cast<int>(t - past), static_cast<int>(t)};
    };
    if (s.carried > 0) {
        const int taken = s.carried;
        TakeCarry(out, capacity, t, taken);
        t += taken;
        if (after_unit(t)) return complete ? finished() : RecordRead{RecordOutcome::Malformed, 0, int(t)};
    }
    for (;;) {
        int control;
        DecodeFast(out, capacity, &t, &control, &wake, after_unit);
        if (control < 0) {
            const Unit unit = DecodeUnit(handle, out, capacity, &t);
            if (unit == UNIT_END_OF_FILE) return {EndOutcome(), 0, static_cast<int>(t)};
            control = unit == UNIT_END_MARKER ? 0 : 1;
            if (control && !after_unit(t)) continue;
        }
        if (control == 0) return {t == start ? RecordOutcome::EndOfList : RecordOutcome::Malformed, 0, int(t)};
        if (!complete) return {RecordOutcome::Malformed, 0, static_cast<int>(t)};
        return finished();
    }
}

int ReadRecord(int handle, const RecordFilterEntry *filter, int key_offset, int key_flags, int fixed_length,
               void *buffer, int start, int capacity) {
    const RecordRead read =
        ReadRecordChecked(handle, filter, key_offset, key_flags, fixed_length, buffer, start, capacity);
    // A record counts the bytes past its terminator; the end of the file keeps what was decoded.
    if (read.outcome == RecordOutcome::Record) return read.decoded;
    if (read.outcome == RecordOutcome::Truncated || read.outcome == RecordOutcome::ReadFailed)
        return read.decoded <= capacity ? read.decoded : start;
    return start;
}

int ReadField(int handle, void *buffer, int count, int capacity) {
    unsigned char *out = static_cast<unsigned char *>(buffer);
    const int64_t room = out && capacity > 0 ? capacity : 0;
    ExtractFileState &s = g_extract;
    int64_t k = 0;
    if (s.carried > 0) {
        const int taken = std::min(s.carried, std::max(count, 1));
        TakeCarry(out, room, k, taken);
        k += taken;
        if (k >= count) return static_cast<int>(k);
    }
    const int64_t wake = count;
    auto enough = [](int64_t) { return true; };
    for (;;) {
        int control;
        DecodeFast(out, room, &k, &control, &wake, enough);
        if (control == 0) return 0;
        if (control > 0) break;
        const Unit unit = DecodeUnit(handle, out, room, &k);
        if (unit == UNIT_END_MARKER) return 0;
        if (unit == UNIT_END_OF_FILE || k >= count) break;
    }
    return static_cast<int>(std::min<int64_t>(k, INT_MAX));
}

int PeekListEnd(int handle) {
    switch (PeekListEndChecked(handle)) {
    case ListEnd::RecordFollows: return 1;
    case ListEnd::Ended: return -1;
    default: return 0;
    }
}

FieldOutcome ReadExact(int handle, void *buffer, int count) {
    unsigned char *out = static_cast<unsigned char *>(buffer);
    if (count <= 0) return FieldOutcome::Read;
    if (!out || count > EXTRACT_CARRY_SIZE - UNIT_ROOM) return FieldOutcome::Malformed;
    ExtractFileState &s = g_extract;
    unsigned char work[EXTRACT_CARRY_SIZE];
    int64_t k = 0;
    if (s.carried > 0) {
        const int taken = std::min(s.carried, count);
        TakeCarry(work, sizeof work, 0, taken);
        k = taken;
    }
    while (k < count) {
        const Unit unit = DecodeUnit(handle, work, sizeof work, &k);
        if (unit == UNIT_END_MARKER) return k == 0 ? FieldOutcome::EndOfList : FieldOutcome::Malformed;
        if (unit == UNIT_END_OF_FILE)
            return s.read_error != 0 ? FieldOutcome::ReadFailed : FieldOutcome::Truncated;
    }
    std::memcpy(out, work, size_t(count));
    // What the last unit held past the field waits for the next read (a unit was decoded only
    // once the carry was used up, so nothing else is waiting).
    if (k > count) Carry(work + count, static_cast<int>(k - count), true);
    return FieldOutcome::Read;
}

bool PutBack(const void *bytes, int count) {
    ExtractFileState &s = g_extract;
    if (count <= 0) return true;
    if (!bytes || s.carried + count > EXTRACT_CARRY_SIZE) return false;
    if (!s.carry_kept) s.carried = 0;   // bytes past a terminator would be dropped anyway
    std::memmove(s.carry + count, s.carry, size_t(s.carried));
    std::memcpy(s.carry, bytes, size_t(count));
    s.carried += count;
    s.carry_kept = true;
    return true;
}

bool AtEndMarker(int handle) {
    ExtractFileState &s = g_extract;
    if (s.carried > 0) return false;
    if (s.position >= s.fill && !extractfile::Refill(handle)) return false;
    return s.buffer[s.position] == 0;
}

ListEnd PeekListEndChecked(int handle) {
    ExtractFileState &s = g_extract;
    if (s.carried > 0) return ListEnd::RecordFollows;
    int end = 0;
    const int first = ReadByte(handle, &end);
    if (end) return s.read_error != 0 ? ListEnd::ReadFailed : ListEnd::Eof;
    if (first != 0) {
        Unread();
        return ListEnd::RecordFollows;
    }
    const int second = ReadByte(handle, &end);
    if (end) return s.read_error != 0 ? ListEnd::ReadFailed : ListEnd::EndedAtEof;
    if (second == 0) return ListEnd::EndedTwice;
    Unread();
    return ListEnd::Ended;
}

int64_t ExtractReadOffset(void) { return g_extract.block_start + g_extract.position; }

bool AtExtractFileEnd(int handle) {
    ExtractFileState &s = g_extract;
    if (s.carried > 0) return false;
    if (s.position < s.fill) return false;
    return !extractfile::Refill(handle) && s.read_error == 0;
}
