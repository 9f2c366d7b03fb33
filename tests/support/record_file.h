// Test helpers over the record manager: a sample file layout with composite signed keys, and a
// small wrapper around one position block.
#pragma once

#include "recordmanager.h"
#include "rm_engine.h"
#include "rm_spec.h"
#include "temp_folder.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// What SQLite's integrity check says of a database file ("ok" when it is whole), or "cannot open".
inline std::string integrity_of(const std::string &database) {
    // sqlite3_open_v2 can leave a handle even when it fails, so the handle is closed on both
    // paths. Opening READWRITE without CREATE makes a missing file report "cannot open" instead of
    // being made.
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "cannot open";
    }
    std::string result;
    // The callback appends each row's single value to result, so a whole database gives "ok" and a
    // damaged one gives the check's messages run together with no separator.
    sqlite3_exec(
        db, "PRAGMA integrity_check",
        [](void *out, int, char **values, char **) {
            *static_cast<std::string *>(out) += values[0] ? values[0] : "";
            return 0;
        },
        &result, nullptr);
    sqlite3_close(db);
    return result;
}

// Sample layout: a (signed 32-bit at 0), b (signed 16-bit at 4), name (8 bytes at 6), group
// (signed 32-bit at 14), payload from 18.
// key 0: a, b, name (unique, modifiable); key 1: group (duplicates); key 2: name, upper case
// (duplicates).
constexpr uint16_t SAMPLE_FIXED_LENGTH = 18;

// Keys are numbered in the order of the key calls, so a get with key number 1 walks the records by
// group.
inline std::string sample_spec() {
    using qx::rm::Collation;
    return qx::rm::SpecBuilder(SAMPLE_FIXED_LENGTH)
        .key({{0, 4, Collation::Signed}, {4, 2, Collation::Signed}, {6, 8, Collation::Bytes}})
        .key({{14, 4, Collation::Signed}}, true)
        .key({{6, 8, Collation::ZString, true}}, true)
        .bytes();
}

struct SampleRecord {
    SampleRecord() = default;
    SampleRecord(int32_t a_, int16_t b_, std::string name_, int32_t group_ = 0, std::string payload_ = {})
        : a(a_), b(b_), name(std::move(name_)), group(group_), payload(std::move(payload_)) {}
    int32_t a = 0;
    int16_t b = 0;
    std::string name;
    int32_t group = 0;
    std::string payload;

    // Writes each integer little-endian, byte by byte, so the bytes do not depend on the host;
    // e.g. a = -2 gives FE FF FF FF. A name longer than 8 bytes is cut to 8, a shorter one is
    // zero-padded, and the payload follows byte 18.
    std::string bytes() const {
        std::string r(SAMPLE_FIXED_LENGTH, '\0');
        for (int i = 0; i < 4; ++i) r[size_t(i)] = char(uint32_t(a) >> (8 * i));
        for (int i = 0; i < 2; ++i) r[size_t(4 + i)] = char(uint16_t(b) >> (8 * i));
        std::memcpy(&r[6], name.data(), std::min<size_t>(name.size(), 8));
        for (int i = 0; i < 4; ++i) r[size_t(14 + i)] = char(uint32_t(group) >> (8 * i));
        return r + payload;
    }
    static SampleRecord parse(const std::string &r) {
        SampleRecord s;
        uint32_t a = 0, g = 0;
        // Rebuilds the little-endian value from the high byte down; the cast back to int32_t
        // restores the sign. r must hold at least the 18 fixed bytes.
        for (int i = 3; i >= 0; --i) a = (a << 8) | uint8_t(r[size_t(i)]);
        s.a = int32_t(a);
        s.b = int16_t(uint16_t(uint8_t(r[4]) | (uint8_t(r[5]) << 8)));
        // strnlen stops at the first zero or after 8 bytes, so a name that fills all 8 bytes has
        // no terminator and is still read whole.
        s.name = std::string(r.data() + 6, strnlen(r.data() + 6, 8));
        for (int i = 17; i >= 14; --i) g = (g << 8) | uint8_t(r[size_t(i)]);
        s.group = int32_t(g);
        s.payload = r.substr(SAMPLE_FIXED_LENGTH);
        return s;
    }
    // Key 0 in key-buffer form.
    std::string key0() const { return bytes().substr(0, 14); }
};

// One position on a record file.
class RecordFile {
public:
    // The key buffer is kept at the record manager's full key length, so any call can write a
    // whole key into it.
    RecordFile() { key_.assign(BT_MAX_KEY_LENGTH, '\0'); }
    ~RecordFile() { close(); }
    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;

    // The spec and path are copied because the call takes writable buffers; a mode of -1 is passed
    // through unchanged.
    static int create(const std::string &path, const std::string &spec, int mode = -1) {
        PositionBlock p{};
        std::string s = spec;
        uint32_t length = uint32_t(s.size());
        std::string name = path;
        return QXWinBTRV(BT_CREATE, &p, s.data(), &length, name.data(), mode);
    }
    // The owner is zero-padded or cut to BT_OWNER_LENGTH, which is the length the open is given.
    int open(const std::string &path, const std::string &owner = "") {
        std::string who = owner;
        who.resize(BT_OWNER_LENGTH, '\0');
        uint32_t length = uint32_t(who.size());
        std::string name = path;
        return QXWinBTRV(BT_OPEN, &position_, who.data(), &length, name.data(), 0);
    }
    int close() {
        // When the block holds no position (never opened), close returns BT_OK without calling the
        // record manager, so the destructor can always call it.
        if (!position_.position) return BT_OK;
        uint32_t length = 0;
        return QXWinBTRV(BT_CLOSE, &position_, nullptr, &length, nullptr, 0);
    }
    int insert(const std::string &record, int key_number = 0) {
        std::string r = record;
        uint32_t length = uint32_t(r.size());
        return QXWinBTRV(BT_INSERT, &position_, r.data(), &length, key_.data(), key_number);
    }
    int update(const std::string &record, int key_number = 0) {
        std::string r = record;
        uint32_t length = uint32_t(r.size());
        return QXWinBTRV(BT_UPDATE, &position_, r.data(), &length, key_.data(), key_number);
    }
    int remove() {
        uint32_t length = 0;
        return QXWinBTRV(BT_DELETE, &position_, nullptr, &length, key_.data(), 0);
    }
    // A get; `key` (key-buffer form) is sent where the operation reads one.
    int get(int operation, int key_number, const std::string &key = std::string(), uint32_t capacity = 4096) {
        // The key buffer is cleared and then filled from key, cut to the buffer's length, so a
        // shorter key leaves zeros after it.
        std::fill(key_.begin(), key_.end(), '\0');
        std::memcpy(key_.data(), key.data(), std::min(key.size(), key_.size()));
        record.assign(capacity, '\0');
        uint32_t length = capacity;
        const int status = QXWinBTRV(operation, &position_, record.data(), &length, key_.data(), key_number);
        // record ends at the returned length on success. It keeps the full capacity when the
        // buffer was too short, and it is emptied on any other status.
        record.resize(status == BT_OK ? length : (status == BT_DATA_BUFFER_TOO_SHORT ? capacity : 0));
        return status;
    }
    int set_owner(const std::string &owner) {
        std::string who = owner;
        who.resize(BT_OWNER_LENGTH, '\0');
        // The owner goes into both the data buffer and the key buffer, each as its own copy padded
        // to BT_OWNER_LENGTH.
        std::string again = who;
        uint32_t length = uint32_t(who.size());
        return QXWinBTRV(BT_SET_OWNER, &position_, who.data(), &length, again.data(), 0);
    }
    PositionBlock *position() { return &position_; }
    const std::string &key() const { return key_; }

    // Empty after a failed get, unless the failure was a too-short buffer.
    std::string record;   // the record of the last get

private:
    PositionBlock position_{};
    std::string key_;
};
