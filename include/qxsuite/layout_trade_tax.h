// Field sets of the 47 per-trade business-tax record types of "qdat1350.qxl". Each type's field
// set is laid out as runs of consecutive fields: a run gives its first item tag (the tags of its
// fields count up from there), the number of fields, the bytes of each field and their type. The
// fields of a type follow one another from offset 0 without gaps, so the field set is the sum of
// its runs. Header only: the sample-data generator builds its records from the same layouts.
#pragma once

#include "layout_trade.h"

#include <cstddef>
#include <cstdint>

// One run stands for `count` adjacent fields of `length` bytes each, tagged `first_tag` to
// `first_tag + count - 1`, so it spans `count * length` bytes. For example, {205, 7, 4, B} gives
// tags 205 to 211 in 28 bytes.
struct TradeTaxRun {
    uint32_t first_tag;
    uint16_t count;
    // This is the size of one field, not of the run; the sums below multiply it by `count`.
    uint16_t length;
    uint16_t type;       // 0 plain bytes, 4 text
};

// Holds a record type and its runs as a pointer and a count, so one table can hold run arrays of
// different lengths. `layout()` fills `run_count` from the array itself.
struct TradeTaxLayout {
    int16_t type;
    const TradeTaxRun *runs;
    size_t run_count;
};

namespace trade_tax_layout {

// `B` and `T` go into `TradeTaxRun::type`, and `ForEachTradeTaxField` passes them on unchanged as
// the field row's type.
constexpr uint16_t B = 0;   // plain bytes
constexpr uint16_t T = 4;   // text

// Tags may skip numbers between runs (204 is absent here), but offsets never do. The fields lie at
// 0, 2, 6 and 12, then tags 205 to 211 at 18, 22 and so on up to 42, and 212 at 46, for 48 bytes
// and 12 fields.
inline constexpr TradeTaxRun TYPE5[] = {{200, 1, 2, B}, {201, 1, 4, T}, {202, 1, 6, T}, {203, 1, 6, T},
                                        {205, 7, 4, B}, {212, 1, 2, B}};
// A block of 32 amounts travels as one 256-byte item.
inline constexpr TradeTaxRun TYPE10[] = {{100, 1, 4, B},  {101, 1, 41, T}, {102, 1, 256, B}, {103, 20, 8, B},
                                         {123, 1, 57, T}, {124, 8, 8, B},  {132, 1, 2, B},   {133, 1, 4, B}};
// Tags in this type start at 400 rather than 100. The field set is 4 + 2 + 57 + 41 = 104 bytes.
inline constexpr TradeTaxRun TYPE15[] = {{400, 1, 4, B}, {401, 1, 2, B}, {402, 1, 57, T}, {403, 1, 41, T}};
inline constexpr TradeTaxRun TYPE35[] = {{100, 1, 4, B}, {101, 1, 41, T}, {102, 8, 8, B}, {110, 1, 1, B}, {111, 2, 4, B}};
inline constexpr TradeTaxRun TYPE55[] = {{100, 1, 4, B}, {101, 1, 41, T}, {102, 5, 8, B}, {107, 1, 1, B}, {108, 1, 4, B}};
inline constexpr TradeTaxRun TYPE65[] = {{100, 1, 4, B},   {101, 1, 57, T}, {102, 1, 41, T}, {103, 30, 8, B},
                                         {133, 1, 41, T},  {134, 1, 1, B},  {135, 1, 4, B}};
// This type is a single run of 18 eight-byte fields, tags 100 to 117, making 144 bytes.
inline constexpr TradeTaxRun TYPE71[] = {{100, 18, 8, B}};
inline constexpr TradeTaxRun TYPE84[] = {{100, 1, 4, B}, {101, 6, 8, B}};
inline constexpr TradeTaxRun TYPE85[] = {{100, 1, 4, B},  {101, 1, 57, T}, {102, 1, 512, B}, {103, 1, 256, T},
                                         {104, 60, 8, B}, {164, 1, 15, T}, {165, 2, 4, B}};
inline constexpr TradeTaxRun TYPE86[] = {{100, 1, 4, B}, {101, 1, 41, T}, {102, 11, 8, B}, {113, 1, 1, B}, {114, 1, 2, B}};
inline constexpr TradeTaxRun TYPE90[] = {{100, 1, 4, B}, {101, 16, 8, B}};
inline constexpr TradeTaxRun TYPE91[] = {{100, 1, 4, B},  {101, 1, 41, T}, {102, 1, 256, B}, {103, 40, 8, B},
                                         {143, 1, 3, B},  {144, 1, 4, B}};
inline constexpr TradeTaxRun TYPE92[] = {{100, 1, 4, B}, {101, 1, 41, T}, {102, 2, 8, B}, {104, 1, 1, B}, {105, 1, 4, B}};
inline constexpr TradeTaxRun TYPE93[] = {{100, 17, 8, B}};
inline constexpr TradeTaxRun TYPE94[] = {{100, 12, 8, B}};
inline constexpr TradeTaxRun TYPE96[] = {{100, 1, 4, B}, {101, 1, 41, T}, {102, 5, 8, B}, {107, 1, 3, T}};
inline constexpr TradeTaxRun TYPE99[] = {{100, 1, 4, B},   {101, 1, 57, T},  {102, 1, 768, B}, {103, 1, 512, B},
                                         {104, 30, 8, B},  {134, 1, 3, B}};
// Four single fields surround one run of 32 amounts (tags 102 to 133). That gives 4 + 57 + 256 + 2
// + 4 = 323 bytes in 36 fields.
inline constexpr TradeTaxRun TYPE100[] = {{100, 1, 4, B}, {101, 1, 57, T}, {102, 32, 8, B}, {134, 1, 2, B}, {135, 1, 4, B}};
// Type 101: the first group of amounts at 287 (8 doubles), the identifier type-102 records refer
// to at 879, the second group of amounts at 1427 (6 doubles).
inline constexpr TradeTaxRun TYPE101[] = {{100, 1, 4, B},   {101, 1, 57, T},  {102, 1, 41, T}, {103, 1, 57, T},
                                          {104, 16, 8, B},  {120, 8, 8, B},   {130, 1, 256, T}, {131, 1, 256, B},
                                          {132, 4, 4, B},   {140, 1, 4, B},   {141, 1, 512, B}, {142, 4, 8, B},
                                          {150, 6, 8, B},   {160, 2, 8, B}};
// Type 102: the kind (text, 256 bytes) at 303, the identifier of the type-101 record it copies at
// 815, its 14 amounts at 819.
inline constexpr TradeTaxRun TYPE102[] = {{100, 1, 4, B},  {101, 1, 57, T}, {102, 1, 41, T}, {103, 25, 8, B},
                                          {128, 1, 1, B},  {130, 1, 256, T}, {131, 1, 256, B}, {140, 1, 4, B},
                                          {150, 14, 8, B}};
// A 256-byte text field and a 256-byte plain field sit side by side at offsets 61 and 317, ahead
// of 36 amounts at 573.
inline constexpr TradeTaxRun TYPE103[] = {{100, 1, 4, B},  {101, 1, 57, T}, {102, 1, 256, T}, {103, 1, 256, B},
                                          {104, 36, 8, B}, {140, 1, 2, B},  {141, 1, 4, B}};
inline constexpr TradeTaxRun TYPE104[] = {{100, 1, 4, B}, {101, 1, 41, T}, {102, 30, 8, B}, {132, 1, 2, B}, {133, 1, 4, B}};
inline constexpr TradeTaxRun TYPE105[] = {{100, 1, 4, B},  {101, 1, 57, T}, {102, 1, 256, T}, {103, 26, 8, B},
                                          {129, 1, 3, B},  {130, 1, 4, B}};
inline constexpr TradeTaxRun TYPE106[] = {{100, 1, 4, B}, {101, 1, 57, T}, {102, 28, 8, B}, {130, 1, 2, B}, {131, 1, 4, B}};
inline constexpr TradeTaxRun TYPE201[] = {{100, 1, 4, B}, {101, 1, 41, T}, {102, 4, 8, B}};
inline constexpr TradeTaxRun TYPE202[] = {{100, 1, 4, B}, {101, 1, 4, B}, {102, 11, 8, B}};
inline constexpr TradeTaxRun TYPE212[] = {{100, 1, 4, B}, {101, 1, 57, T}, {102, 30, 8, B}, {132, 1, 1, B}, {133, 1, 4, B}};
// This type has one 8-byte field, tag 100. Type 221 below has the same shape.
inline constexpr TradeTaxRun TYPE213[] = {{100, 1, 8, B}};
inline constexpr TradeTaxRun TYPE214[] = {{100, 6, 8, B}};
inline constexpr TradeTaxRun TYPE215[] = {{100, 1, 4, B}, {101, 1, 57, T}, {102, 1, 41, T}, {103, 27, 8, B}, {130, 1, 4, B}};
inline constexpr TradeTaxRun TYPE216[] = {{100, 1, 4, B}, {101, 1, 41, T}, {102, 7, 8, B}, {109, 1, 2, B}};
inline constexpr TradeTaxRun TYPE218[] = {{100, 1, 4, B}, {101, 1, 57, T}, {102, 31, 8, B}, {133, 1, 4, B}};
// Two 4-byte fields, tags 100 and 101, make an 8-byte field set.
inline constexpr TradeTaxRun TYPE219[] = {{100, 2, 4, B}};
inline constexpr TradeTaxRun TYPE220[] = {{100, 1, 4, B}, {101, 1, 41, T}, {102, 33, 8, B}, {135, 1, 3, B}};
inline constexpr TradeTaxRun TYPE221[] = {{100, 1, 8, B}};
inline constexpr TradeTaxRun TYPE222[] = {{100, 1, 4, B}, {101, 1, 4, B}, {102, 17, 8, B}};
inline constexpr TradeTaxRun TYPE232[] = {{100, 18, 8, B}};
inline constexpr TradeTaxRun TYPE233[] = {{100, 1, 4, B},  {101, 1, 57, T}, {102, 1, 41, T}, {103, 35, 8, B},
                                          {138, 1, 1, B},  {139, 1, 4, B}};
inline constexpr TradeTaxRun TYPE234[] = {{100, 1, 4, B}, {101, 1, 4, B}, {102, 11, 8, B}};
inline constexpr TradeTaxRun TYPE236[] = {{100, 1, 4, B}, {101, 1, 4, B}, {102, 2, 8, B}};
inline constexpr TradeTaxRun TYPE244[] = {{100, 1, 4, B}, {101, 1, 41, T}, {102, 12, 8, B}, {114, 1, 3, B}};
inline constexpr TradeTaxRun TYPE250[] = {{100, 1, 4, B}, {101, 1, 41, T}, {102, 8, 8, B}, {110, 1, 3, B}, {111, 1, 4, B}};
inline constexpr TradeTaxRun TYPE251[] = {{100, 1, 4, B}, {101, 1, 57, T}, {102, 17, 8, B}, {119, 1, 3, B}};
inline constexpr TradeTaxRun TYPE253[] = {{100, 2, 8, B}};
inline constexpr TradeTaxRun TYPE254[] = {{100, 1, 4, B}, {101, 1, 41, T}, {102, 19, 8, B}, {121, 1, 3, B}};
inline constexpr TradeTaxRun TYPE255[] = {{100, 1, 4, B},  {101, 1, 57, T}, {102, 1, 41, T}, {103, 26, 8, B},
                                          {129, 1, 2, B},  {130, 1, 4, B}};
inline constexpr TradeTaxRun TYPE256[] = {{100, 1, 4, B},  {101, 1, 57, T}, {102, 1, 256, T}, {103, 1, 256, B},
                                          {104, 41, 8, B}, {145, 1, 3, B}};

// The template takes the array by reference, so N is deduced from the array itself. Passing a bare
// pointer would not compile, and `run_count` cannot drift from the number of runs written.
template <size_t N> constexpr TradeTaxLayout layout(int16_t type, const TradeTaxRun (&runs)[N]) { return {type, runs, N}; }

}  // namespace trade_tax_layout

// In the order of TRADE_TAX_TYPES.
inline constexpr TradeTaxLayout TRADE_TAX_LAYOUTS[] = {
    trade_tax_layout::layout(5, trade_tax_layout::TYPE5),     trade_tax_layout::layout(10, trade_tax_layout::TYPE10),
    trade_tax_layout::layout(15, trade_tax_layout::TYPE15),   trade_tax_layout::layout(35, trade_tax_layout::TYPE35),
    trade_tax_layout::layout(55, trade_tax_layout::TYPE55),   trade_tax_layout::layout(65, trade_tax_layout::TYPE65),
    trade_tax_layout::layout(71, trade_tax_layout::TYPE71),   trade_tax_layout::layout(84, trade_tax_layout::TYPE84),
    trade_tax_layout::layout(85, trade_tax_layout::TYPE85),   trade_tax_layout::layout(86, trade_tax_layout::TYPE86),
    trade_tax_layout::layout(90, trade_tax_layout::TYPE90),   trade_tax_layout::layout(91, trade_tax_layout::TYPE91),
    trade_tax_layout::layout(92, trade_tax_layout::TYPE92),   trade_tax_layout::layout(93, trade_tax_layout::TYPE93),
    trade_tax_layout::layout(94, trade_tax_layout::TYPE94),   trade_tax_layout::layout(96, trade_tax_layout::TYPE96),
    trade_tax_layout::layout(99, trade_tax_layout::TYPE99),   trade_tax_layout::layout(100, trade_tax_layout::TYPE100),
    trade_tax_layout::layout(101, trade_tax_layout::TYPE101), trade_tax_layout::layout(102, trade_tax_layout::TYPE102),
    trade_tax_layout::layout(103, trade_tax_layout::TYPE103), trade_tax_layout::layout(104, trade_tax_layout::TYPE104),
    trade_tax_layout::layout(105, trade_tax_layout::TYPE105), trade_tax_layout::layout(106, trade_tax_layout::TYPE106),
    trade_tax_layout::layout(201, trade_tax_layout::TYPE201), trade_tax_layout::layout(202, trade_tax_layout::TYPE202),
    trade_tax_layout::layout(212, trade_tax_layout::TYPE212), trade_tax_layout::layout(213, trade_tax_layout::TYPE213),
    trade_tax_layout::layout(214, trade_tax_layout::TYPE214), trade_tax_layout::layout(215, trade_tax_layout::TYPE215),
    trade_tax_layout::layout(216, trade_tax_layout::TYPE216), trade_tax_layout::layout(218, trade_tax_layout::TYPE218),
    trade_tax_layout::layout(219, trade_tax_layout::TYPE219), trade_tax_layout::layout(220, trade_tax_layout::TYPE220),
    trade_tax_layout::layout(221, trade_tax_layout::TYPE221), trade_tax_layout::layout(222, trade_tax_layout::TYPE222),
    trade_tax_layout::layout(232, trade_tax_layout::TYPE232), trade_tax_layout::layout(233, trade_tax_layout::TYPE233),
    trade_tax_layout::layout(234, trade_tax_layout::TYPE234), trade_tax_layout::layout(236, trade_tax_layout::TYPE236),
    trade_tax_layout::layout(244, trade_tax_layout::TYPE244), trade_tax_layout::layout(250, trade_tax_layout::TYPE250),
    trade_tax_layout::layout(251, trade_tax_layout::TYPE251), trade_tax_layout::layout(253, trade_tax_layout::TYPE253),
    trade_tax_layout::layout(254, trade_tax_layout::TYPE254), trade_tax_layout::layout(255, trade_tax_layout::TYPE255),
    trade_tax_layout::layout(256, trade_tax_layout::TYPE256),
};
// The count comes from the table's size, so adding a layout updates it.
// `TradeTaxLayoutsMatchSizes` then requires it to equal the number of entries in
// `TRADE_TAX_TYPES`.
constexpr int TRADE_TAX_TYPE_COUNT = int(sizeof TRADE_TAX_LAYOUTS / sizeof TRADE_TAX_LAYOUTS[0]);

// Bytes of the fields of a layout.
constexpr int TradeTaxLayoutSize(const TradeTaxLayout &layout) {
    // The sum is kept in int: each `count * length` is promoted from uint16_t before it is added.
    // Type 5 gives 2 + 4 + 6 + 6 + 7 * 4 + 2 = 48.
    int size = 0;
    for (size_t i = 0; i < layout.run_count; ++i) size += layout.runs[i].count * layout.runs[i].length;
    return size;
}

// Number of fields (field-table rows) of a layout.
constexpr int TradeTaxLayoutFields(const TradeTaxLayout &layout) {
    // Each run adds `count` rows, so type 5 has 1 + 1 + 1 + 1 + 7 + 1 = 12 fields.
    int fields = 0;
    for (size_t i = 0; i < layout.run_count; ++i) fields += layout.runs[i].count;
    return fields;
}

// Calls visit(FieldRow) for every field of a layout, in offset order.
template <typename Visit> void ForEachTradeTaxField(const TradeTaxLayout &layout, Visit visit) {
    // Offsets start at 0 and grow by each field's length, which keeps fields without gaps. The
    // offset is 16 bits, so it holds only while a layout stays under 65536 bytes.
    uint16_t offset = 0;
    for (size_t i = 0; i < layout.run_count; ++i) {
        const TradeTaxRun &run = layout.runs[i];
        for (uint16_t n = 0; n < run.count; ++n) {
            // The tag is the run's first tag plus the field's position within the run, so the
            // fourth field of type 5's run {205, 7, 4, B} gets tag 208 at offset 30.
            visit(FieldRow{run.first_tag + n, offset, run.length, run.type});
            // The addition is done in int, so the result is cast back to the 16-bit offset type.
            offset = uint16_t(offset + run.length);
        }
    }
}

// The layout of a record type, or null for a type outside the 47.
constexpr const TradeTaxLayout *FindTradeTaxLayout(int type) {
    // The search is linear over the table and returns the first entry with a matching type.
    // Because it is constexpr, it also works in constant expressions.
    for (const TradeTaxLayout &layout : TRADE_TAX_LAYOUTS)
        if (layout.type == type) return &layout;
    return nullptr;
}

// Every layout is the size its type's field set has, in the order of TRADE_TAX_TYPES.
constexpr bool TradeTaxLayoutsMatchSizes() {
    // The counts are compared first so that the indexed loop below never reads past the end of
    // `TRADE_TAX_TYPES`.
    if (TRADE_TAX_TYPE_COUNT != int(sizeof TRADE_TAX_TYPES / sizeof TRADE_TAX_TYPES[0])) return false;
    // The two tables are compared entry by entry at the same index. A layout in the wrong position
    // fails here even when its size is right.
    for (int i = 0; i < TRADE_TAX_TYPE_COUNT; ++i)
        if (TRADE_TAX_LAYOUTS[i].type != TRADE_TAX_TYPES[i].type ||
            TradeTaxLayoutSize(TRADE_TAX_LAYOUTS[i]) != TRADE_TAX_TYPES[i].field_set_size)
            return false;
    return true;
}
// If a run's count or length is edited so that a layout's size no longer equals its type's
// `field_set_size`, the build stops.
static_assert(TradeTaxLayoutsMatchSizes(), "a business-tax layout differs from its field set's size");

// Bytes a record of the layout takes with every field filled: the key, one item (6-byte head and
// data) per field and the terminator.
constexpr int TradeTaxFullRecordLength(const TradeTaxLayout &layout) {
    // Each field adds its data plus a 6-byte item head, and 4 bytes end the record. Type 5 takes
    // the key plus 48 + 6 * 12 + 4 = 124 bytes. Type 219 takes the key plus 8 + 6 * 2 + 4 = 24
    // bytes.
    return TRADE_TAX_KEY_SIZE + TradeTaxLayoutSize(layout) + 6 * TradeTaxLayoutFields(layout) + 4;
}

// Every layout is checked at compile time against `TRADE_TAX_RECORD_BUFFER`. Of these layouts,
// type 99 needs the most: the key plus 1584 + 6 * 35 + 4 = 1798 bytes.
constexpr bool TradeTaxRecordsFitTheBuffer() {
    for (const TradeTaxLayout &layout : TRADE_TAX_LAYOUTS)
        if (TradeTaxFullRecordLength(layout) > TRADE_TAX_RECORD_BUFFER) return false;
    return true;
}
// Widening any run can make a fully filled record longer than the buffer, and the build then fails
// here rather than the record overflowing at run time.
static_assert(TradeTaxRecordsFitTheBuffer(), "a business-tax record with every field filled overflows its buffer");
