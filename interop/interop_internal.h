// What the parts of the interop library share: its record files through the record manager, the
// client check, and the blob framing.
#pragma once

#include "layout_interop.h"
#include "recordmanager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qx::interop {

using Bytes = std::vector<unsigned char>;

// One record file of the practice's data folder, open for the life of the object.
class InteropFile {
public:
    InteropFile() = default;
    // A commit failure at this close stays in the record manager's first_commit_failure; writers
    // that can say more close explicitly.
    ~InteropFile() { (void)close(); }
    InteropFile(const InteropFile &) = delete;
    InteropFile &operator=(const InteropFile &) = delete;

    // Opens `name` in the data folder. With `create`, a missing file is made from the catalogue
    // first. The record manager's status; BT_FILE_NOT_FOUND when it is missing and not made.
    int open(const char *name, bool create);
    // BT_OK, or the failure of the file's writes (its commit); nothing when it was not open.
    int close();
    // A get into `record` (at most `capacity` bytes); `key` (key-buffer form, BT_MAX_KEY_LENGTH
    // bytes) is sent and comes back with the key of the record found.
    int get(int operation, int key_number, unsigned char *key, unsigned char *record, uint32_t capacity);
    int insert(const unsigned char *record, uint32_t length);
    // Rewrites / deletes the record last read.
    int update(const unsigned char *record, uint32_t length, int key_number);
    int remove(int key_number);

private:
    PositionBlock position_{};
    bool open_ = false;
};

// The client's records of a file keyed (business record number, kind, 32-bit value) on key 0,
// in key order. False when the file cannot be read; a missing file has no records.
bool ReadClientRecords(const char *file_name, int32_t business_recno, int32_t kind, uint32_t record_size,
                       std::vector<Bytes> *records);
// Deletes every record of the client from an open file of that key shape whose record
// `keep_record` does not keep (null: all). False when a read or delete fails.
bool DeleteClientRecords(InteropFile &file, int32_t business_recno, int32_t kind, uint32_t record_size,
                         bool (*keep_record)(const unsigned char *record, const void *context) = nullptr,
                         const void *context = nullptr);

// Kinds are 2 and 5; the business must be in the business file.
bool ValidKind(int32_t kind);
bool BusinessExists(int32_t business_recno);

// Blob framing.
Bytes BlobHeader(const char magic[4], int32_t business_recno, int32_t kind, uint32_t count, uint16_t entry_size);
// The number of entries of a blob with that magic and entry size; false when it is not such a
// blob (wrong magic, version, header size or entry size, or a size other than header + count x
// entry size).
bool ParseBlobHeader(const char *blob, uint32_t size, const char magic[4], uint16_t entry_size, uint32_t *count);
// A copy of `bytes` in memory that free() releases; its size, or 0 (and null) when it cannot be
// allocated or is empty.
unsigned int HandOut(const Bytes &bytes, char *&blob);

// A field that a record and a blob entry both carry: its offsets in each, and its width.
struct FieldPlace {
    int record, entry, width;
};
template <size_t N>
void CopyToEntry(const FieldPlace (&fields)[N], const unsigned char *record, unsigned char *entry) {
    for (const FieldPlace &f : fields) std::memcpy(entry + f.entry, record + f.record, size_t(f.width));
}
template <size_t N>
void CopyToRecord(const FieldPlace (&fields)[N], const unsigned char *entry, unsigned char *record) {
    for (const FieldPlace &f : fields) std::memcpy(record + f.record, entry + f.entry, size_t(f.width));
}

// Whether a fixed-width text field holds its terminating NUL.
bool HoldsNul(const unsigned char *field, int width);

// The entries of an iXBRL blob, pointing into it; false when it is not an iXBRL blob, an entry's
// text lacks its NUL or an account appears twice.
bool DecodeIxbrlBlob(const char *blob, unsigned int size, std::vector<const unsigned char *> *entries);
// The entries of a trades blob, pointing into it; false when it is not a trades blob, a name lacks
// its NUL, or an id is 0 or less or appears twice.
bool DecodeTradesBlob(const char *blob, unsigned int size, std::vector<const unsigned char *> *entries);

}  // namespace qx::interop
