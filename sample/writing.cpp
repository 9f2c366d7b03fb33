// Random streams, record building and record-file writing for the sample-data generator.
#include "sample_internal.h"

#include "catalogue.h"
#include "host.h"
#include "layout_people.h"

#include <algorithm>
#include <cstring>

namespace qxabak::sample {
namespace {

// One scrambling step with the same constants as Random::next, used only to turn seed, part and
// index into a starting state.
uint64_t mix(uint64_t z) {
    z += 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

std::string status_text(int status) { return "record manager status " + std::to_string(status); }

}  // namespace

// The part is scrambled before it meets the seed, and the index is added before a further
// scramble, so neighbouring parts or indexes (client 1, client 2) start from unrelated states;
// equal arguments always give the same stream.
Random::Random(uint64_t seed, uint64_t part, uint64_t index) : state_(mix(mix(seed ^ mix(part)) + index)) {}

uint64_t Random::next() {
    // The state moves by a fixed step and the result is the scrambled state, so the nth number
    // depends only on the starting state and n.
    state_ += 0x9e3779b97f4a7c15ull;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

int Random::below(int n) {
    // n of 0 or 1 gives 0 without drawing a number.
    if (n <= 1) return 0;
    // The top 32 bits times n, shifted down by 32, give 0 to n-1: with n = 5 and top bits
    // 0x80000000 this is (2^31 * 5) >> 32 = 2.
    return int(((next() >> 32) * uint64_t(n)) >> 32);
}

// ---- records ----------------------------------------------------------------------------------------

void RecordBuilder::i16(size_t offset, int16_t value) { put_i16(bytes_.data() + offset, value); }

void RecordBuilder::i32(size_t offset, int32_t value) { put_i32(bytes_.data() + offset, value); }

void RecordBuilder::text(size_t offset, size_t width, const std::string &value) {
    // The whole field is zeroed first and at most width-1 bytes are copied, so a longer value is
    // cut and the field always ends in a zero byte.
    std::memset(bytes_.data() + offset, 0, width);
    std::memcpy(bytes_.data() + offset, value.data(), std::min(value.size(), width - 1));
}

// A long item is a 6-byte head, 4 bytes of tag and 2 of length, then the data: a long_i32 takes 10
// bytes and a long_double 14.
void RecordBuilder::long_item(uint32_t tag, const void *data, uint16_t length) {
    unsigned char head[6];
    put_i32(head, int32_t(tag));
    put_i16(head + 4, int16_t(length));
    append(head, sizeof head);
    append(static_cast<const unsigned char *>(data), length);
}

void RecordBuilder::long_i32(uint32_t tag, int32_t value) {
    unsigned char v[4];
    put_i32(v, value);
    long_item(tag, v, sizeof v);
}

void RecordBuilder::long_double(uint32_t tag, double value) {
    unsigned char v[8];
    put_double_le(v, value);
    long_item(tag, v, sizeof v);
}

void RecordBuilder::end_long() {
    // Four 0xFF bytes stand where the next tag would be and end the long items.
    const unsigned char end[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    append(end, sizeof end);
}

// A short item is a 2-byte tag, a one-byte length of 4 and the value: 7 bytes in all.
void RecordBuilder::short_i32(uint16_t tag, int32_t value) {
    unsigned char item[7];
    put_i16(item, int16_t(tag));
    item[2] = 4;
    put_i32(item + 3, value);
    append(item, sizeof item);
}

void RecordBuilder::end_short() {
    const unsigned char end[2] = {0xFF, 0xFF};
    append(end, sizeof end);
}

// ---- record files ------------------------------------------------------------------------------------

RecordFile::RecordFile(const std::string &folder, const std::string &name) {
    char path[BT_MAX_PATH];
    Set_Path_btrv020(path, folder.c_str(), name.c_str());
    path_ = path;
    unsigned char spec[2048];
    // The catalogue supplies the create specification for this file name; without one no file is
    // created.
    const int spec_length = catalogue_file_spec(name.c_str(), spec, sizeof spec);
    if (spec_length <= 0) throw SampleError("no file specification for " + name + " in the catalogue");
    PositionBlock creating{};
    uint32_t length = uint32_t(spec_length);
    // Key number -1: never replace a file of that name.
    int status = QXWinBTRV(BT_CREATE, &creating, spec, &length, path, -1);
    if (status == BT_FILE_ALREADY_EXISTS) throw SampleError(path_ + " exists already");
    if (status != BT_OK) throw SampleError("cannot create " + path_ + ": " + status_text(status));
    char owner[BT_OWNER_LENGTH] = BT_MODULE_OWNER;
    length = sizeof owner;
    status = QXWinBTRV(BT_OPEN, &position_, owner, &length, path, 0);
    if (status != BT_OK) throw SampleError("cannot open " + path_ + ": " + status_text(status));
    // open_ is set only after both create and open succeed, so a failure in either leaves the
    // destructor nothing to close.
    open_ = true;
}

RecordFile::~RecordFile() {
    if (!open_) return;
    uint32_t length = 0;
    // Reached without close() only when an error is already on its way out; a commit failure
    // stays in the record manager's first_commit_failure.
    (void)QXWinBTRV(BT_CLOSE, &position_, nullptr, &length, nullptr, 0);
}

void RecordFile::insert(unsigned char *data, size_t size) {
    uint32_t length = uint32_t(size);
    const int status = QXWinBTRV(BT_INSERT, &position_, data, &length, key_, 0);
    if (status != BT_OK) throw SampleError("cannot write a record to " + path_ + ": " + status_text(status));
}

void RecordFile::close() {
    if (!open_) return;
    // open_ is cleared before the close call, so a close that throws is not tried again by the
    // destructor.
    open_ = false;
    uint32_t length = 0;
    const int status = QXWinBTRV(BT_CLOSE, &position_, nullptr, &length, nullptr, 0);
    if (status != BT_OK) throw SampleError("cannot close " + path_ + ": " + status_text(status));
}

void count_file(Practice &practice) { ++practice.report.record_files; }

// ---- dates and texts ---------------------------------------------------------------------------------

int32_t day(int d, int m, int y) { return date_to_int(d, m, y); }

int32_t last_day_of_month(int month, int year) {
    // December is handled apart since there is no month 13; otherwise the day before the first of
    // the next month is taken, e.g. month 2 of 2024 gives 1 March 2024 minus one, 29 February.
    return month == 12 ? date_to_int(31, 12, year) : date_to_int(1, month + 1, year) - 1;
}

// The text is cut by bytes, not by characters.
std::string fit(const std::string &text, size_t width) { return text.size() <= width ? text : text.substr(0, width); }

}  // namespace qxabak::sample
