// Section 9 of an extract: the business's specific descriptions and aliases in the chart's
// "qchsxxxx.qxl". Lists, each ended by an end marker: account descriptions (record type 1), the
// group descriptions of the business's description set or sets, report aliases (type 3), the
// rounding-account assignments, then the BT groups (types 4 and 46, with option bit 1) and the
// end of the section.
//
// Description sets: a chart whose description-set code is 9999 lets the option mask of its
// control record choose the set of each business; the letter chosen (the code of a group
// structure) names the record type its group descriptions are kept under.
#include "extract_sections.h"

#include "catalogue.h"
#include "client_context.h"
#include "client_files.h"
#include "extractfile.h"
#include "host.h"
#include "section_writing.h"
#include "specific_descriptions.h"

#include <algorithm>

namespace {

constexpr int RECORD_BUFFER_SIZE = 1052;
constexpr int16_t DESCRIPTION_SET_BY_OPTIONS = 9999;
constexpr uint32_t VARIANT_OPTION_BITS = 0x7F;   // any of these: the business has two sets
constexpr int OPTION_BT_GROUPS = 1;

constexpr uint32_t TYPE_ACCOUNTS = 1;
constexpr uint32_t TYPE_ALIASES = 3;
constexpr uint32_t TYPE_BT_GROUPS = 4;
constexpr uint32_t TYPE_MORE_BT_GROUPS = 46;
constexpr uint32_t ROUNDING_TYPES[] = {8,  9,  10, 11, 12, 35, 39, 18, 19, 20, 21, 22, 33,
                                       37, 23, 24, 25, 26, 27, 34, 38, 41, 42, 43, 44, 45};

// ---- description sets -----------------------------------------------------------------------------

struct MaskLetter {
    uint32_t mask;
    char letter;
};

constexpr MaskLetter COMPANY_SETS[] = {{0x1, 'd'}, {0x2, 'k'}, {0x100, 'l'}, {0x200, 'm'}};
constexpr MaskLetter FIRM_SETS[] = {{0x4, 'e'}, {0x8, 'g'}, {0x10, 'i'}, {0x400, 'n'}, {0x1000, 'o'}};
constexpr MaskLetter LLP_SETS[] = {{0x20, 'f'}, {0x40, 'j'}, {0x2000, 'p'}, {0x4000, 'q'}};

template <size_t N>
char first_set(const MaskLetter (&rows)[N], uint32_t option_mask) {
    for (const MaskLetter &row : rows)
        if (option_mask & row.mask) return row.letter;
    return 0;
}

// The variant a row of the paired choice serves.
enum class Serves { Primary, Secondary, Either };

struct VariantRow {
    uint32_t mask;
    char letter;
    Serves serves;
};

constexpr VariantRow COMPANY_VARIANTS[] = {
    {0x1, 'd', Serves::Primary}, {0x2, 'k', Serves::Primary}, {0x100, 'l', Serves::Secondary}, {0x200, 'm', Serves::Secondary}};
constexpr VariantRow FIRM_VARIANTS[] = {{0x4, 'e', Serves::Primary},
                                        {0x8, 'g', Serves::Either},
                                        {0x10, 'i', Serves::Primary},
                                        {0x400, 'n', Serves::Secondary},
                                        {0x1000, 'o', Serves::Secondary}};
constexpr VariantRow LLP_VARIANTS[] = {
    {0x20, 'f', Serves::Primary}, {0x40, 'j', Serves::Primary}, {0x2000, 'p', Serves::Secondary}, {0x4000, 'q', Serves::Secondary}};
constexpr VariantRow INCORPORATED_CHARITY_VARIANTS[] = {{0x8000, 'r', Serves::Primary},
                                                        {0x40000, 'y', Serves::Secondary},
                                                        {0x100000, '{', Serves::Secondary},
                                                        {0x20000, 'x', Serves::Primary}};
constexpr VariantRow UNINCORPORATED_CHARITY_VARIANTS[] = {{0x10000, 'r', Serves::Primary}, {0x80000, 'z', Serves::Secondary}};

// Every row is tested; the last that matches the mask and serves the variant wins.
template <size_t N>
char last_variant(const VariantRow (&rows)[N], uint32_t option_mask, int variant) {
    const Serves wanted = variant == 0 ? Serves::Primary : Serves::Secondary;
    char letter = 0;
    for (const VariantRow &row : rows)
        if ((option_mask & row.mask) && (row.serves == Serves::Either || row.serves == wanted)) letter = row.letter;
    return letter;
}

struct LetterType {
    const char *letters;
    int record_type;
};

constexpr LetterType SET_RECORD_TYPES[] = {
    {"dk", 13}, {"egi", 14}, {"fj", 16}, {"lm", 28}, {"no", 29}, {"pq", 31}, {"x", 47}, {"y", 48}, {"z", 49}, {"{", 50},
};
constexpr int DEFAULT_SET_RECORD_TYPE = 2;

// ---- the chart's settings ---------------------------------------------------------------------------

struct ChartSettings {
    bool known = false;           // the control record could be read
    int16_t description_set = 0;
    uint32_t options = 0;
};

// Reads the chart's control record into the chart file's buffer; the run holds the chart open,
// otherwise it is opened for the moment.
ChartSettings read_chart_settings() {
    ChartSettings chart;
    if (g_chart_file.block.position.position) {
        chart.known = ReadChartControl() == BT_OK;
    } else if (OpenDataFile(g_chart_file, g_client.chart_code) == BT_OK) {
        chart.known = ReadChartControl() == BT_OK;
        CloseDataFile(g_chart_file, 0);
    }
    if (chart.known) {
        chart.description_set = get_i16(g_chart_file.record + CHART_DESCRIPTION_SET);
        chart.options = uint32_t(get_i32(g_chart_file.record + CHART_OPTIONS));
    }
    return chart;
}

// The description-set code as the chart's settings hold it in memory (never written back).
void set_description_set(const ChartSettings &chart, int16_t code) {
    if (chart.known) put_i16(g_chart_file.record + CHART_DESCRIPTION_SET, code);
}

// ---- the walks ------------------------------------------------------------------------------------------

struct DescriptionWalk {
    int handle;
    int prefill;
    bool file_open;
    unsigned char buffer[RECORD_BUFFER_SIZE];
};

int read_description(DescriptionWalk &walk, int operation, const DescriptionKey &key, int leading) {
    if (!walk.file_open) return BT_END_OF_FILE;   // a chart without the file: nothing to walk
    AnnouncePrefill(walk.prefill);
    return ReadDescriptions(operation, key, leading, walk.buffer, RECORD_BUFFER_SIZE);
}

int write_description(DescriptionWalk &walk) {
    const int length = std::min<int>(int(g_descriptions_file.block.data_length), RECORD_BUFFER_SIZE);
    return WriteUnit(walk.handle, walk.buffer, TaggedRecordLength(walk.buffer, length, DESCRIPTION_ITEMS, ItemForm::LongTagsEitherEnd));
}

DescriptionKey first_key(uint32_t record_type) {
    DescriptionKey key;
    key.record_type = record_type;
    key.business_recno = g_client.business_recno;
    return key;
}

// Every record of one type of the business, in key order, until a read fails: 0, or 1 when a
// write failed. `first_operation` is the read from the empty key value.
int write_type(DescriptionWalk &walk, uint32_t record_type, int first_operation) {
    DescriptionKey key = first_key(record_type);
    int operation = first_operation;
    int read;
    while ((read = read_description(walk, operation, key, 2)) == BT_OK) {
        operation = BT_GET_GREATER;
        key = g_description_key;
        if (write_description(walk) != 0) return 1;
    }
    return WalkEndStatus(read);
}

int end_list(const DescriptionWalk &walk, int status) {
    return status == 0 && EndSection(walk.handle) != 0 ? 1 : status;
}

// The group descriptions of the business's description set, or of both its sets.
int write_description_sets(DescriptionWalk &walk) {
    const ChartSettings chart = read_chart_settings();
    const int16_t kept = chart.description_set;
    const int business_type = g_client.business_type;
    const int32_t business = g_client.business_recno;
    int status = 0;
    if (kept != DESCRIPTION_SET_BY_OPTIONS) {
        status = write_type(walk, DEFAULT_SET_RECORD_TYPE, BT_GET_GREATER);
    } else if ((chart.options & VARIANT_OPTION_BITS) == 0) {
        const char letter = ChooseDescriptionSet(business_type, chart.options, business);
        set_description_set(chart, letter);
        status = write_type(walk, uint32_t(MapDescriptionSet(letter)), BT_GET_GREATER);
    } else {
        // Two sets; when both name the same record type its records go once.
        int walked = -1;
        for (int variant = 0; variant < 2 && status == 0; ++variant) {
            const char letter = ChooseDescriptionSetVariant(business_type, chart.options, business, variant);
            set_description_set(chart, letter);
            const int record_type = MapDescriptionSet(letter);
            if (record_type != walked) status = write_type(walk, uint32_t(record_type), BT_GET_GREATER);
            walked = record_type;
        }
    }
    set_description_set(chart, kept);
    return status;
}

int write_rounding_accounts(DescriptionWalk &walk) {
    for (const uint32_t record_type : ROUNDING_TYPES) {
        const int read = read_description(walk, BT_GET_EQUAL, first_key(record_type), 3);
        if (read != BT_OK) {
            if (int failed = WalkEndStatus(read)) return failed;
            continue;
        }
        if (write_description(walk) != 0) return 1;
    }
    return 0;
}

int write_lists(DescriptionWalk &walk, int options) {
    // Account codes may be signed: the walk starts at or after the empty code.
    int status = end_list(walk, write_type(walk, TYPE_ACCOUNTS, BT_GET_GREATER_OR_EQUAL));
    if (status == 0) status = end_list(walk, write_description_sets(walk));
    if (status == 0) status = end_list(walk, write_type(walk, TYPE_ALIASES, BT_GET_GREATER));
    if (status == 0) status = end_list(walk, write_rounding_accounts(walk));
    if (status == 0 && (options & OPTION_BT_GROUPS)) {
        status = write_type(walk, TYPE_BT_GROUPS, BT_GET_GREATER);
        if (status == 0) status = write_type(walk, TYPE_MORE_BT_GROUPS, BT_GET_GREATER);
    }
    // The end of the BT groups, and of the section.
    status = end_list(walk, status);
    return end_list(walk, status);
}

}  // namespace

char ChooseDescriptionSet(int business_type, uint32_t option_mask, int32_t business_recno) {
    switch (business_type) {
    case 1:
    case 5: return first_set(COMPANY_SETS, option_mask);
    case 2:
    case 3: return first_set(FIRM_SETS, option_mask);
    case 7: return first_set(LLP_SETS, option_mask);
    case 8:
    case 10:
        if (option_mask & 0x40000) return 'y';
        if (Is_An_Academy_Client_accp952(business_recno)) return option_mask & 0x100000 ? '{' : 'x';
        return 'r';
    case 9:
    case 11: return option_mask & 0x80000 ? 'z' : 'r';
    default: return 0;
    }
}

char ChooseDescriptionSetVariant(int business_type, uint32_t option_mask, int32_t business_recno, int variant) {
    switch (business_type) {
    case 1:
    case 5: return last_variant(COMPANY_VARIANTS, option_mask, variant);
    case 2:
    case 3: return last_variant(FIRM_VARIANTS, option_mask, variant);
    case 7: return last_variant(LLP_VARIANTS, option_mask, variant);
    case 8: return last_variant(INCORPORATED_CHARITY_VARIANTS, option_mask, variant);
    case 9: return last_variant(UNINCORPORATED_CHARITY_VARIANTS, option_mask, variant);
    case 4:
    case 6: return 0;
    default: return ChooseDescriptionSet(business_type, option_mask, business_recno);
    }
}

int MapDescriptionSet(char letter) {
    if (letter == 0) return DEFAULT_SET_RECORD_TYPE;
    for (const LetterType &entry : SET_RECORD_TYPES)
        for (const char *l = entry.letters; *l; ++l)
            if (*l == letter) return entry.record_type;
    return DEFAULT_SET_RECORD_TYPE;
}

int WriteSpecificDescriptions(int options, int handle) {
    DescriptionWalk walk{handle, 0, false, {}};
    const int opened = OpenDescriptions(g_client.chart_code);
    if (opened != BT_OK && opened != BT_FILE_NOT_FOUND) return opened;
    walk.file_open = opened == BT_OK;
    if (walk.file_open) walk.prefill = StartDescriptionsPrefill(g_client.business_recno);

    char title[BT_MAX_PATH];
    DescriptionsTitlePath(title);
    int status = WriteSectionTitle(handle, title) != 0 ? 1 : 0;
    if (status == 0) status = write_lists(walk, options);

    DropPrefill(walk.prefill);
    if (walk.file_open) CloseDescriptions(0);
    return status;
}
