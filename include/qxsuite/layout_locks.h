// Layout of the record-lock file "qdat0007.qxl": one record per lock held on a record of the
// practice database, by any user of the data folder. Numbers are little-endian.
#pragma once

#include <cstdint>

// Fixed length, 108 bytes.
//   key 0: lock class (signed 16-bit at 0), lock key (64 bytes at 2, compared as bytes); unique.
// An insert of a lock somebody holds already fails with the duplicate-key status; that is what
// makes the file a lock.
constexpr int LOCK_RECORD_SIZE = 108;
constexpr int LOCK_CLASS = 0;                // signed 16-bit
constexpr int LOCK_KEY = 2;                  // 64 bytes, zero-padded
constexpr int LOCK_KEY_CAPACITY = 64;
constexpr int LOCK_USER = 66;                // 32-bit: the SessionRecord's first 16-bit word
constexpr int LOCK_USER2 = 70;               // 16-bit: the SessionRecord's 16-bit word at 130
constexpr int LOCK_TIME = 72;                // 32-bit seconds since 1970 when the lock was taken
constexpr int LOCK_PURPOSE = 76;             // text, NUL-terminated
constexpr int LOCK_PURPOSE_SIZE = 32;
constexpr int LOCK_FILE_KEY_SIZE = 2 + LOCK_KEY_CAPACITY;

// The class of the module's locks on post-file records.
constexpr int16_t LOCK_CLASS_POSTING = 4000;
