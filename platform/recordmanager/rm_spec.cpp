/*
 * Turns a record file's create specification into a FileSpec and builds such bytes back with
 * SpecBuilder. The layout is a 16-byte header, 16 bytes per key segment chained by KEY_SEGMENTED,
 * and a 265-byte collating table when any segment asks for one. Keys are encoded segment by
 * segment so that memcmp order is key order; encode_record_key works in place when the record
 * reaches the key's end, and otherwise goes through extract_key, which zero-fills what the record
 * lacks. Fixed fields are little-endian integers, and their list is kept as text of the form
 * "column:offset:width:s|u;".
 */
#include "rm_spec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace qx::rm {
namespace {

// Little-endian: bytes {0x34, 0x12} give 0x1234.
uint16_t read_u16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

// With an extended type the type byte picks the order, and unlisted types such as TYPE_STRING and
// TYPE_LSTRING compare as bytes.
Collation collation_of(uint16_t flags, uint8_t type) {
    if (flags & KEY_EXTENDED_TYPE) {
        switch (type) {
        case TYPE_INTEGER:
        case TYPE_AUTOINCREMENT: return Collation::Signed;
        case TYPE_UNSIGNED:
        case TYPE_DATE:
        case TYPE_TIME:
        case TYPE_LOGICAL: return Collation::Unsigned;
        case TYPE_FLOAT: return Collation::Float;
        case TYPE_ZSTRING: return Collation::ZString;
        default: return Collation::Bytes;
        }
    }
    // Without an extended type, "binary" keys are unsigned little-endian numbers.
    return (flags & KEY_BINARY) ? Collation::Unsigned : Collation::Bytes;
}

// Zero length is always rejected. Float takes only 1, 2, 4 or 8 bytes; Signed, like the others,
// takes any nonzero length.
bool valid_width(Collation c, uint16_t length) {
    if (c == Collation::Signed || c == Collation::Float)
        return length == 1 || length == 2 || length == 4 || length == 8 ||
               (c == Collation::Signed && length > 0);
    return length > 0;
}

// Encodes one segment's raw bytes so that memcmp order is the segment's order.
void encode_segment(const FileSpec &spec, const Segment &s, const uint8_t *raw, uint8_t *out) {
    const uint16_t n = s.length;
    switch (s.collation) {
    case Collation::Bytes:
        // The table is used only when the spec carries one; parse_file_spec refuses an alternate
        // segment without it.
        if (s.alternate && spec.has_collation)
            for (uint16_t i = 0; i < n; ++i) out[i] = spec.collation[raw[i]];
        else
            std::memcpy(out, raw, n);
        break;
    case Collation::ZString: {
        uint16_t i = 0;
        for (; i < n && raw[i] != 0; ++i)
            out[i] = (s.alternate && spec.has_collation) ? spec.collation[raw[i]] : raw[i];
        // Bytes after the terminator are zeroed, so whatever follows the NUL never affects order.
        for (; i < n; ++i) out[i] = 0;
        break;
    }
    case Collation::Unsigned:
        // Reversing the stored little-endian bytes puts the most significant byte first: 0x0102,
        // stored {02, 01}, becomes {01, 02}.
        for (uint16_t i = 0; i < n; ++i) out[i] = raw[n - 1 - i];
        break;
    case Collation::Signed:
        for (uint16_t i = 0; i < n; ++i) out[i] = raw[n - 1 - i];
        // Flipping the sign bit puts negatives first: -1 in two bytes gives 7FFF and 0 gives 8000,
        // so -1 sorts below 0.
        out[0] ^= 0x80;
        break;
    case Collation::Float:
        for (uint16_t i = 0; i < n; ++i) out[i] = raw[n - 1 - i];
        // Negative floats are inverted whole so that larger magnitudes sort lower; positive ones
        // only gain the sign bit. 1.0f (3F800000) becomes BF800000 and -1.0f (BF800000) becomes
        // 407FFFFF, so -1 sorts below 1.
        if (out[0] & 0x80)
            for (uint16_t i = 0; i < n; ++i) out[i] = uint8_t(~out[i]);
        else
            out[0] ^= 0x80;
        break;
    }
    // Inverting every byte after encoding reverses memcmp order for this segment only.
    if (s.descending)
        for (uint16_t i = 0; i < n; ++i) out[i] = uint8_t(~out[i]);
}

}  // namespace

// The spec is reset first; on a failure it may still hold the keys parsed so far.
bool parse_file_spec(const void *bytes, size_t size, FileSpec *spec, std::string *error) {
    const auto *p = static_cast<const uint8_t *>(bytes);
    *spec = FileSpec{};
    if (size < SPEC_HEADER_SIZE) {
        *error = "specification shorter than its 16-byte header";
        return false;
    }
    spec->record_length = read_u16(p);
    spec->page_size = read_u16(p + 2);
    const uint16_t key_count = read_u16(p + 4);
    spec->file_flags = read_u16(p + 10);
    if (spec->record_length == 0) {
        *error = "record length 0";
        return false;
    }
    // A key count from 1 to 119 is accepted.
    if (key_count == 0 || key_count > 119) {
        *error = "number of keys out of range";
        return false;
    }
    size_t at = SPEC_HEADER_SIZE;
    bool wants_collation = false;
    for (uint16_t k = 0; k < key_count; ++k) {
        KeySpec key;
        // A key's segments follow one another while KEY_SEGMENTED is set; its last segment has the
        // flag clear.
        for (;;) {
            if (at + SPEC_SEGMENT_SIZE > size) {
                *error = "specification ends inside key " + std::to_string(k);
                return false;
            }
            const uint8_t *q = p + at;
            at += SPEC_SEGMENT_SIZE;
            Segment s;
            const uint16_t position = read_u16(q);
            s.length = read_u16(q + 2);
            s.flags = read_u16(q + 4);
            s.collation = collation_of(s.flags, q[10]);
            s.alternate = (s.flags & KEY_ALT_COLLATE) != 0;
            s.descending = (s.flags & KEY_DESCENDING) != 0;
            if (position == 0 || !valid_width(s.collation, s.length)) {
                *error = "invalid segment in key " + std::to_string(k);
                return false;
            }
            // Positions are 1-based, and position 0 was rejected above, so this never wraps.
            s.offset = uint16_t(position - 1);
            wants_collation = wants_collation || s.alternate;
            key.segments.push_back(s);
            key.length += s.length;
            // The end is the furthest byte any segment needs: segments at offset 10, length 4 and
            // offset 2, length 3 give 14.
            key.end = std::max<uint32_t>(key.end, uint32_t(s.offset) + s.length);
            if (!(s.flags & KEY_SEGMENTED)) break;
        }
        // Duplicates and modifiability are read from the first segment's flags only.
        key.duplicates = (key.segments.front().flags & KEY_DUPLICATES) != 0;
        key.modifiable = (key.segments.front().flags & KEY_MODIFIABLE) != 0;
        // This bound lets encode_record_key extract any key into its 256-byte buffer.
        if (key.length > 255) {
            *error = "key " + std::to_string(k) + " longer than 255 bytes";
            return false;
        }
        spec->min_length = std::max(spec->min_length, key.end);
        spec->keys.push_back(std::move(key));
    }
    if (wants_collation) {
        // The table follows the last segment: signature byte, 8-byte name, then 256 bytes starting
        // at offset 9.
        if (at + SPEC_ACS_SIZE <= size && p[at] == SPEC_ACS_SIGNATURE) {
            spec->has_collation = true;
            std::memcpy(spec->collation, p + at + 9, 256);
        } else {
            *error = "key asks for a collating sequence its create buffer does not carry";
            return false;
        }
    }
    return true;
}

void extract_key(const FileSpec &spec, int key_number, const uint8_t *record, size_t size,
                 uint8_t *key_out) {
    // key_number is not checked here. Bytes past size become 0, and key_out must hold the key's
    // full length.
    for (const Segment &s : spec.keys[size_t(key_number)].segments) {
        for (uint16_t i = 0; i < s.length; ++i) {
            const size_t at = size_t(s.offset) + i;
            *key_out++ = at < size ? record[at] : 0;
        }
    }
}

void encode_key(const FileSpec &spec, int key_number, const uint8_t *key, std::string *out) {
    const KeySpec &k = spec.keys[size_t(key_number)];
    out->resize(k.length);
    auto *dst = reinterpret_cast<uint8_t *>(out->data());
    for (const Segment &s : k.segments) {
        encode_segment(spec, s, key, dst);
        key += s.length;
        dst += s.length;
    }
}

void encode_record_key(const FileSpec &spec, int key_number, const uint8_t *record, size_t size,
                       std::string *out) {
    const KeySpec &k = spec.keys[size_t(key_number)];
    // When the record covers every segment, the key is encoded straight from it; otherwise
    // extract_key's zero padding supplies the missing bytes.
    if (k.end <= size) {
        out->resize(k.length);
        auto *dst = reinterpret_cast<uint8_t *>(out->data());
        for (const Segment &s : k.segments) {
            encode_segment(spec, s, record + s.offset, dst);
            dst += s.length;
        }
        return;
    }
    uint8_t raw[256];
    extract_key(spec, key_number, record, size, raw);
    encode_key(spec, key_number, raw, out);
}

int64_t fixed_field_value(const FixedField &field, const uint8_t *record, size_t size) {
    // A field that does not fit inside the record reads as 0.
    if (size_t(field.offset) + field.width > size) return 0;
    uint64_t v = 0;
    for (int i = field.width - 1; i >= 0; --i) v = (v << 8) | record[field.offset + i];
    if (field.is_signed && field.width < 8) {
        // Sign extension: width 2 with v = 0xFFFE has sign bit 0x8000 set, so the upper bits are
        // filled and the result is -2.
        const uint64_t sign = uint64_t(1) << (field.width * 8 - 1);
        if (v & sign) v |= ~((sign << 1) - 1);
    }
    return int64_t(v);
}

// One field serialises as, for example, "f_bus_recno:12:4:s;".
std::string serialise_fixed_fields(const std::vector<FixedField> &fields) {
    std::string text;
    for (const FixedField &f : fields) {
        text += f.column + ":" + std::to_string(f.offset) + ":" + std::to_string(f.width) + ":" +
                (f.is_signed ? "s" : "u") + ";";
    }
    return text;
}

// Empty items are skipped, so empty text yields no fields and true. The column name runs to the
// first colon, and any sign letter other than 's' means unsigned.
bool parse_fixed_fields(const std::string &text, std::vector<FixedField> *fields) {
    fields->clear();
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ';')) {
        if (item.empty()) continue;
        FixedField f;
        char sign = 's';
        unsigned offset = 0, width = 0;
        const auto colon = item.find(':');
        if (colon == std::string::npos) return false;
        f.column = item.substr(0, colon);
        if (std::sscanf(item.c_str() + colon + 1, "%u:%u:%c", &offset, &width, &sign) != 3)
            return false;
        // Only the widths fixed_field_value reads as whole integers are accepted.
        if (width != 1 && width != 2 && width != 4 && width != 8) return false;
        f.offset = uint16_t(offset);
        f.width = uint8_t(width);
        f.is_signed = sign == 's';
        fields->push_back(f);
    }
    return true;
}

SpecBuilder &SpecBuilder::key(std::vector<Part> parts, bool duplicates, bool modifiable) {
    keys_.push_back(Key{std::move(parts), duplicates, modifiable});
    return *this;
}

// Header bytes other than 0–5 and 10–11 stay zero. Every segment carries KEY_EXTENDED_TYPE, so
// collation_of maps each type written below back to the part's collation.
std::string SpecBuilder::bytes() const {
    std::string out(SPEC_HEADER_SIZE, '\0');
    auto put16 = [&](size_t at, uint16_t v) {
        out[at] = char(v & 0xff);
        out[at + 1] = char(v >> 8);
    };
    put16(0, record_length_);
    put16(2, page_size_);
    put16(4, uint16_t(keys_.size()));
    put16(10, file_flags_);
    bool upper = false;
    for (const Key &k : keys_) {
        for (size_t i = 0; i < k.parts.size(); ++i) {
            const Part &part = k.parts[i];
            uint16_t flags = KEY_EXTENDED_TYPE;
            if (k.duplicates) flags |= KEY_DUPLICATES;
            if (k.modifiable) flags |= KEY_MODIFIABLE;
            // Every part but the last is chained, which ends parse_file_spec's segment loop at the
            // right place.
            if (i + 1 < k.parts.size()) flags |= KEY_SEGMENTED;
            if (part.upper) flags |= KEY_ALT_COLLATE;
            if (part.descending) flags |= KEY_DESCENDING;
            upper = upper || part.upper;
            uint8_t type = TYPE_STRING;
            switch (part.collation) {
            case Collation::Bytes: type = TYPE_STRING; break;
            case Collation::Signed: type = TYPE_INTEGER; break;
            case Collation::Unsigned: type = TYPE_UNSIGNED; break;
            case Collation::Float: type = TYPE_FLOAT; break;
            case Collation::ZString: type = TYPE_ZSTRING; break;
            }
            const size_t at = out.size();
            out.append(SPEC_SEGMENT_SIZE, '\0');
            put16(at, uint16_t(part.offset + 1));
            put16(at + 2, part.length);
            put16(at + 4, flags);
            out[at + 10] = char(type);
        }
    }
    if (upper) {
        // Signature, the 8-byte name "UPPER" padded with NULs, then 256 entries mapping a–z to A–Z
        // and every other byte to itself: 265 bytes in all, as SPEC_ACS_SIZE expects.
        out += char(SPEC_ACS_SIGNATURE);
        out.append("UPPER\0\0\0", 8);
        for (int c = 0; c < 256; ++c) out += char((c >= 'a' && c <= 'z') ? c - 32 : c);
    }
    return out;
}

}  // namespace qx::rm
