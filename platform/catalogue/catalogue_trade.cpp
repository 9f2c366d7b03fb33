// Catalogue entries of the per-trade files "qdat1325.qxl", "qdat1350.qxl" and "QDAT1327.QXL". Their
// create definitions are the suite's own, byte for byte: the 16-byte header (fixed length, page
// size, number of keys, four zero bytes, file flags, two further words) and 16 bytes per key
// segment (position from 1, length, flags, four zero bytes, extended key type, null value, and
// four bytes that repeat position and length where the definition asks for it).
#include "catalogue_registry.h"
#include "layout_trade.h"
#include "rm_spec.h"

#include <vector>

namespace {

struct DefinitionSegment {
    uint16_t position;   // from 1
    uint16_t length;
};

struct Definition {
    uint16_t fixed_length;
    uint16_t keys;
    uint16_t file_flags;
    uint16_t further1, further2;
    uint16_t middle_flags, last_flags;   // segment flags: all but the last of a key / the last
    uint8_t extended_type;
    bool repeat_position;
    std::vector<std::vector<DefinitionSegment>> key_segments;
};

constexpr uint16_t PAGE_SIZE = 1024;
constexpr uint16_t VARIABLE_AND_PREALLOCATED = 5;

void put16(std::string &out, size_t at, uint16_t value) {
    out[at] = char(value & 0xff);
    out[at + 1] = char(value >> 8);
}

std::string definition_bytes(const Definition &d) {
    std::string out(qx::rm::SPEC_HEADER_SIZE, '\0');
    put16(out, 0, d.fixed_length);
    put16(out, 2, PAGE_SIZE);
    put16(out, 4, d.keys);
    put16(out, 10, d.file_flags);
    put16(out, 12, d.further1);
    put16(out, 14, d.further2);
    for (const auto &segments : d.key_segments) {
        for (size_t i = 0; i < segments.size(); ++i) {
            const size_t at = out.size();
            out.append(qx::rm::SPEC_SEGMENT_SIZE, '\0');
            put16(out, at, segments[i].position);
            put16(out, at + 2, segments[i].length);
            put16(out, at + 4, i + 1 < segments.size() ? d.middle_flags : d.last_flags);
            out[at + 10] = char(d.extended_type);
            if (d.repeat_position) {
                put16(out, at + 12, segments[i].position);
                put16(out, at + 14, segments[i].length);
            }
        }
    }
    return out;
}

std::string leased_cars_definition() {
    return definition_bytes({CAR_KEY_SIZE, 1, VARIABLE_AND_PREALLOCATED, 0, 1, 0x16, 0x06, 0, false,
                             {{{1, 2}, {3, 4}, {7, 4}, {11, 2}, {13, 4}}}});
}

std::string trade_tax_definition() {
    return definition_bytes({TRADE_TAX_KEY_SIZE, 1, VARIABLE_AND_PREALLOCATED, 0, 1, 0x16, 0x06, 0, false,
                             {{{1, 2}, {3, 4}, {7, 4}, {11, 4}, {15, 4}}}});
}

std::string allowances_definition() {
    return definition_bytes({ALLOWANCE_KEY_SIZE, 2, VARIABLE_AND_PREALLOCATED, 1024, 1, 0x112, 0x102,
                             qx::rm::TYPE_UNSIGNED, true,
                             {{{1, 4}, {5, 4}, {9, 4}, {13, 4}, {17, 4}, {21, 4}},
                              {{1, 4}, {5, 4}, {17, 4}, {21, 4}, {9, 4}, {13, 4}}}});
}

const qx::catalogue::CatalogueRegistration per_trade_files({
    {"QDAT1325.QXL", leased_cars_definition, {}},
    {"QDAT1350.QXL", trade_tax_definition, {}},
    {"QDAT1327.QXL", allowances_definition, {}},
});

}  // namespace
