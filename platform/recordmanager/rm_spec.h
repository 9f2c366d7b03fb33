// File specification of a record file (record length, keys and their segments, collating
// sequence, fixed fields) and the encoding of keys into byte strings whose byte order is the
// key order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qx::rm {

// Key flags and extended key types of the create specification.
enum KeyFlag : uint16_t {
    KEY_DUPLICATES = 0x01,
    KEY_MODIFIABLE = 0x02,
    KEY_BINARY = 0x04,
    KEY_NULL = 0x08,
    KEY_SEGMENTED = 0x10,
    KEY_ALT_COLLATE = 0x20,
    KEY_DESCENDING = 0x40,
    KEY_SUPPLEMENTAL = 0x80,
    KEY_EXTENDED_TYPE = 0x100,
};

enum KeyType : uint8_t {
    TYPE_STRING = 0,
    TYPE_INTEGER = 1,
    TYPE_FLOAT = 2,
    TYPE_DATE = 3,
    TYPE_TIME = 4,
    TYPE_LOGICAL = 7,
    TYPE_LSTRING = 10,
    TYPE_ZSTRING = 11,
    TYPE_UNSIGNED = 14,
    TYPE_AUTOINCREMENT = 15,
};

constexpr size_t SPEC_HEADER_SIZE = 16;
constexpr size_t SPEC_SEGMENT_SIZE = 16;
constexpr size_t SPEC_ACS_SIZE = 265;   // 0xAC, 8-character name, 256-byte table
constexpr uint8_t SPEC_ACS_SIGNATURE = 0xAC;

enum class Collation { Bytes, Signed, Unsigned, Float, ZString };

struct Segment {
    uint16_t offset = 0;        // 0-based offset in the record
    uint16_t length = 0;
    uint16_t flags = 0;
    Collation collation = Collation::Bytes;
    bool alternate = false;     // bytes mapped through the collating sequence
    bool descending = false;
};

struct KeySpec {
    std::vector<Segment> segments;
    bool duplicates = false;
    bool modifiable = false;
    uint32_t length = 0;        // sum of the segment lengths: the size of the key buffer form
    uint32_t end = 0;           // the record must reach this far to carry the key
};

struct FixedField {
    std::string column;         // SQL column, e.g. f_bus_recno
    uint16_t offset = 0;
    uint8_t width = 4;          // 1, 2, 4 or 8
    bool is_signed = true;
};

struct FileSpec {
    uint16_t record_length = 0;
    uint16_t page_size = 0;
    uint16_t file_flags = 0;
    std::vector<KeySpec> keys;
    bool has_collation = false;
    uint8_t collation[256] = {};
    std::vector<FixedField> fixed_fields;
    uint32_t min_length = 0;    // shortest record that carries every key
};

// Parses a create specification; returns false and says why on a malformed one.
bool parse_file_spec(const void *bytes, size_t size, FileSpec *spec, std::string *error);

// Key in its key-buffer form (segments concatenated as they lie in the record).
void extract_key(const FileSpec &spec, int key_number, const uint8_t *record, size_t size,
                 uint8_t *key_out);
// Sortable encoding of a key given in key-buffer form.
void encode_key(const FileSpec &spec, int key_number, const uint8_t *key, std::string *out);
// Sortable encoding of a key taken straight from a record.
void encode_record_key(const FileSpec &spec, int key_number, const uint8_t *record, size_t size,
                       std::string *out);
// Value of a fixed field of a record (0 where the record is too short).
int64_t fixed_field_value(const FixedField &field, const uint8_t *record, size_t size);

// Serialised form of the fixed fields, kept with the file.
std::string serialise_fixed_fields(const std::vector<FixedField> &fields);
bool parse_fixed_fields(const std::string &text, std::vector<FixedField> *fields);

// Builds a create specification: the 16-byte header, 16 bytes per key segment, and the upper-case
// collating sequence when a segment asks for it. Used by the file catalogue and the tests.
class SpecBuilder {
public:
    struct Part {
        uint16_t offset;            // 0-based
        uint16_t length;
        Collation collation = Collation::Bytes;
        bool upper = false;         // compared through the upper-case collating sequence
        bool descending = false;
    };
    explicit SpecBuilder(uint16_t record_length, uint16_t page_size = 1024, uint16_t file_flags = 1)
        : record_length_(record_length), page_size_(page_size), file_flags_(file_flags) {}
    SpecBuilder &key(std::vector<Part> parts, bool duplicates = false, bool modifiable = true);
    std::string bytes() const;

private:
    struct Key {
        std::vector<Part> parts;
        bool duplicates, modifiable;
    };
    uint16_t record_length_, page_size_, file_flags_;
    std::vector<Key> keys_;
};

}  // namespace qx::rm
