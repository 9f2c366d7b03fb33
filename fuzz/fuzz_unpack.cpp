// Fuzzes what unpacks items that come from files and peers into fixed fields: the field-table
// unpackers (long tags, short tags, the checked form) over the real field tables of the per-trade
// records (leased cars, building allowances, the 47 business-tax types) and of the sector types,
// and the interop library's two blob decoders. The first byte picks the target and the table;
// the rest is the item list or the blob.
//
// Checks, beyond the sanitizers:
// - an unpack ends with 0 or 1 and leaves every field as a plain reading of the items gives it:
//   the last item of the field's tag, cut to the field's length, the rest zero (so nothing spills
//   from one field into its neighbour);
// - unpacking what packing made of the fields and packing again gives the same bytes;
// - a decoded blob's entries lie inside the blob, one entry size apart, each text with its NUL.
#include "catalogue.h"
#include "fieldtables.h"
#include "interop_internal.h"
#include "per_trade_files.h"
#include "sectors.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A failed check names its line before it stops the run.
void check_at(bool condition, int line) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_unpack: check failed at line %d\n", line);
    std::abort();
}
#define check(condition) check_at((condition), __LINE__)

// The value of a little-endian number of `size` bytes.
uint32_t read_le(const unsigned char *p, int size) {
    uint32_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// What a field holds after its items are read: the data of the last item of its tag before the
// list ends or is found damaged, cut to the field's length, the rest zero.
Bytes expected_field(const FIELD_TABLE &row, int tag_form, const unsigned char *items, size_t length) {
    const int tag_size = tag_form == FTAB_SHORT_TAGS ? 2 : 4;
    const int header = tag_form == FTAB_SHORT_TAGS ? 3 : 6;
    const uint32_t end = tag_form == FTAB_SHORT_TAGS ? 0xFFFFu : 0xFFFFFFFFu;
    Bytes field(row.length, 0);
    size_t at = 0;
    while (at + size_t(tag_size) <= length) {
        const uint32_t tag = read_le(items + at, tag_size);
        if (tag == end || at + size_t(header) > length) break;
        const uint32_t size = read_le(items + at + tag_size, header - tag_size);
        if (at + size_t(header) + size > length) break;
        if (tag == row.tag) {
            std::fill(field.begin(), field.end(), 0);
            std::memcpy(field.data(), items + at + header, size < row.length ? size : row.length);
        }
        at += size_t(header) + size;
    }
    return field;
}

bool has_repeated_tag(const FIELD_TABLE *table) {
    for (const FIELD_TABLE *row = table; row->tag != FTAB_END; ++row)
        for (const FIELD_TABLE *other = row + 1; other->tag != FTAB_END; ++other)
            if (other->tag == row->tag) return true;
    return false;
}

void unpack_and_check(const FIELD_TABLE *table, int tag_form, const unsigned char *items, size_t length) {
    if (!table) return;
    // A short-tag list can only name tags of 16 bits.
    if (tag_form == FTAB_SHORT_TAGS)
        for (const FIELD_TABLE *row = table; row->tag != FTAB_END; ++row)
            if (row->tag > 0xFFFE) return;
    const int result = Set_Fac_Table_gfac010(tag_form, table, items, int(length));
    check(result == 0 || result == 1);
    for (const FIELD_TABLE *row = table; row->tag != FTAB_END; ++row) {
        if (!row->place) continue;
        const Bytes expected = expected_field(*row, tag_form, items, length);
        check(std::memcmp(row->place, expected.data(), row->length) == 0);
    }
    // Packing is what a restore writes back: unpacking it and packing again gives the same bytes
    // (for a table that names each tag once; two fields of one tag both take its last item).
    if (has_repeated_tag(table)) return;
    Bytes packed(70000), again(70000);
    const int n = pack_field_items(tag_form, table, packed.data(), int(packed.size()));
    if (n < 0) return;
    check(Set_Fac_Table_gfac010(tag_form, table, packed.data(), n) == 0);
    const int m = pack_field_items(tag_form, table, again.data(), int(again.size()));
    check(m == n && std::memcmp(packed.data(), again.data(), size_t(n)) == 0);
}

// The field tables under test: the per-trade tables, then the sector types'.
constexpr int SECTOR_TABLES = 7;

const FIELD_TABLE *per_trade_table(uint8_t pick) {
    static const std::vector<int> types = [] {
        std::vector<int> found;
        for (int type = 0; type < 2000; ++type)
            if (IsTradeTaxType(type)) found.push_back(type);
        return found;
    }();
    if (pick == 0) return LeasedCarFieldTable();
    if (pick == 1) return AllowanceFieldTable();
    if (types.empty()) return nullptr;
    return TradeTaxFieldTable(types[size_t(pick - 2) % types.size()]);
}

template <typename Fields>
void sector_case(int tag_form, bool checked, const unsigned char *items, size_t length) {
    Fields fields{};
    SectorFieldTable table{};
    SectorFieldTableOf(fields, table);
    if (checked) {
        (void)Set_Check_Ftab_gfac010(table, items, int(length));
        return;
    }
    unpack_and_check(table, tag_form, items, length);
}

void sector_table(uint8_t pick, int tag_form, bool checked, const unsigned char *items, size_t length) {
    switch (pick % SECTOR_TABLES) {
    case 0: return sector_case<SectorBranchFields>(tag_form, checked, items, length);
    case 1: return sector_case<SectorEnterpriseFields>(tag_form, checked, items, length);
    case 2: return sector_case<SectorFundFields>(tag_form, checked, items, length);
    case 3: return sector_case<SectorGrantFields>(tag_form, checked, items, length);
    case 4: return sector_case<SectorActivityFields>(tag_form, checked, items, length);
    case 5: return sector_case<SectorMaterialFundFields>(tag_form, checked, items, length);
    default: return sector_case<SectorGrantCategoryFields>(tag_form, checked, items, length);
    }
}

void decode_and_check(bool ixbrl, const unsigned char *data, size_t size) {
    // The blob in a buffer of its own size, so that a read past it is caught.
    std::vector<char> blob(data, data + size);
    std::vector<const unsigned char *> entries;
    const auto *first = reinterpret_cast<const unsigned char *>(blob.data());
    const bool ok = ixbrl ? qx::interop::DecodeIxbrlBlob(blob.data(), unsigned(size), &entries)
                          : qx::interop::DecodeTradesBlob(blob.data(), unsigned(size), &entries);
    if (!ok) return;
    const size_t entry_size = ixbrl ? IXBRL_ENTRY_SIZE : TRADE_ENTRY_SIZE;
    check(size == INTEROP_BLOB_HEADER_SIZE + entries.size() * entry_size);
    for (size_t i = 0; i < entries.size(); ++i) {
        check(entries[i] == first + INTEROP_BLOB_HEADER_SIZE + i * entry_size);
        if (ixbrl) {
            check(std::memchr(entries[i] + IXBRL_ENTRY_TAXONOMY, 0, IXBRL_TAXONOMY_SIZE) != nullptr);
            check(std::memchr(entries[i] + IXBRL_ENTRY_CONCEPT, 0, IXBRL_CONCEPT_SIZE) != nullptr);
            check(std::memchr(entries[i] + IXBRL_ENTRY_DIMENSION, 0, IXBRL_DIMENSION_SIZE) != nullptr);
        } else {
            check(get_i32(entries[i] + TRADE_ENTRY_ID) > 0);
            check(std::memchr(entries[i] + TRADE_ENTRY_NAME, 0, TRADE_NAME_SIZE) != nullptr);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t target = data[0] % 8, pick = data[1];
    const unsigned char *rest = data + 2;
    const size_t length = size - 2;
    switch (target) {
    case 0: unpack_and_check(per_trade_table(pick), FTAB_LONG_TAGS, rest, length); break;
    case 1: unpack_and_check(per_trade_table(pick), FTAB_SHORT_TAGS, rest, length); break;
    case 2: {
        const FIELD_TABLE *table = per_trade_table(pick);
        if (table) (void)Set_Check_Ftab_gfac010(table, rest, int(length));
        break;
    }
    case 3: sector_table(pick, FTAB_LONG_TAGS, false, rest, length); break;
    case 4: sector_table(pick, FTAB_SHORT_TAGS, false, rest, length); break;
    case 5: sector_table(pick, FTAB_LONG_TAGS, true, rest, length); break;
    case 6: decode_and_check(true, rest, length); break;
    default: decode_and_check(false, rest, length); break;
    }
    return 0;
}
