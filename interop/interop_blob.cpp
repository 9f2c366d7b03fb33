// The blob framing and the decoders of the two blobs: what the library takes from its caller
// before it touches a record file, kept apart from the record files so that the decoders can be
// checked (and fuzzed) on their own.
#include "interop_internal.h"

#include "catalogue.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>

namespace qx::interop {

// Builds a blob header: the magic, version, header size, business record number, kind, entry count
// and entry size, each at its own offset. Bytes not written stay zero. The caller appends count
// entries of entry_size bytes after it.
Bytes BlobHeader(const char magic[4], int32_t business_recno, int32_t kind, uint32_t count, uint16_t entry_size) {
    Bytes header(INTEROP_BLOB_HEADER_SIZE, 0);
    std::memcpy(header.data() + BLOB_MAGIC, magic, 4);
    put_i16(header.data() + BLOB_VERSION, int16_t(INTEROP_BLOB_VERSION));
    put_i16(header.data() + BLOB_HEADER_SIZE, int16_t(INTEROP_BLOB_HEADER_SIZE));
    put_i32(header.data() + BLOB_RECNO, business_recno);
    put_i32(header.data() + BLOB_KIND, kind);
    put_i32(header.data() + BLOB_COUNT, int32_t(count));
    put_i16(header.data() + BLOB_ENTRY_SIZE, int16_t(entry_size));
    return header;
}

// Checks that the magic, version, header size and entry size all match. The size must also equal
// the header plus count times entry_size exactly: with entry size 40 and count 3, that is the
// header plus 120. The product is taken in 64 bits so that a huge count cannot wrap around to a
// matching size. *count is written only on success.
bool ParseBlobHeader(const char *blob, uint32_t size, const char magic[4], uint16_t entry_size, uint32_t *count) {
    if (!blob || size < uint32_t(INTEROP_BLOB_HEADER_SIZE)) return false;
    const auto *header = reinterpret_cast<const unsigned char *>(blob);
    if (std::memcmp(header + BLOB_MAGIC, magic, 4) != 0) return false;
    if (uint16_t(get_i16(header + BLOB_VERSION)) != INTEROP_BLOB_VERSION) return false;
    if (uint16_t(get_i16(header + BLOB_HEADER_SIZE)) != INTEROP_BLOB_HEADER_SIZE) return false;
    if (uint16_t(get_i16(header + BLOB_ENTRY_SIZE)) != entry_size) return false;
    const uint32_t entries = uint32_t(get_i32(header + BLOB_COUNT));
    if (uint64_t(INTEROP_BLOB_HEADER_SIZE) + uint64_t(entries) * entry_size != size) return false;
    *count = entries;
    return true;
}

// On success blob points to a malloc'd copy that the caller frees, and the result is its length.
// On empty input, input longer than UINT_MAX, or a failed allocation, it returns 0 with blob null.
unsigned int HandOut(const Bytes &bytes, char *&blob) {
    blob = nullptr;
    if (bytes.empty() || bytes.size() > UINT_MAX) return 0;
    blob = static_cast<char *>(std::malloc(bytes.size()));
    if (!blob) return 0;
    std::memcpy(blob, bytes.data(), bytes.size());
    return unsigned(bytes.size());
}

// A field with a NUL inside its width can be read as a C string without running past the field.
bool HoldsNul(const unsigned char *field, int width) { return std::memchr(field, 0, size_t(width)) != nullptr; }

// Each entry pointer points into blob itself, so it stays valid only while blob does. Entries
// pushed before a rejection stay in the vector.
bool DecodeIxbrlBlob(const char *blob, unsigned int size, std::vector<const unsigned char *> *entries) {
    uint32_t count = 0;
    if (!ParseBlobHeader(blob, size, IXBRL_BLOB_MAGIC, IXBRL_ENTRY_SIZE, &count)) return false;
    const auto *at = reinterpret_cast<const unsigned char *>(blob) + INTEROP_BLOB_HEADER_SIZE;
    std::set<int32_t> accounts;
    for (uint32_t i = 0; i < count; ++i, at += IXBRL_ENTRY_SIZE) {
        if (!HoldsNul(at + IXBRL_ENTRY_TAXONOMY, IXBRL_TAXONOMY_SIZE) ||
            !HoldsNul(at + IXBRL_ENTRY_CONCEPT, IXBRL_CONCEPT_SIZE) ||
            !HoldsNul(at + IXBRL_ENTRY_DIMENSION, IXBRL_DIMENSION_SIZE))
            return false;
        // A repeated account number rejects the whole blob.
        if (!accounts.insert(get_i32(at + IXBRL_ENTRY_ACCOUNT)).second) return false;
        entries->push_back(at);
    }
    return true;
}

bool DecodeTradesBlob(const char *blob, unsigned int size, std::vector<const unsigned char *> *entries) {
    uint32_t count = 0;
    if (!ParseBlobHeader(blob, size, TRADE_BLOB_MAGIC, TRADE_ENTRY_SIZE, &count)) return false;
    const auto *at = reinterpret_cast<const unsigned char *>(blob) + INTEROP_BLOB_HEADER_SIZE;
    std::set<int32_t> ids;
    for (uint32_t i = 0; i < count; ++i, at += TRADE_ENTRY_SIZE) {
        const int32_t id = get_i32(at + TRADE_ENTRY_ID);
        // Trade ids must be positive and unique.
        if (id <= 0 || !ids.insert(id).second) return false;
        if (!HoldsNul(at + TRADE_ENTRY_NAME, TRADE_NAME_SIZE)) return false;
        entries->push_back(at);
    }
    return true;
}

}  // namespace qx::interop
