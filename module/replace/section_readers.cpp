// One reader per section of an extract file. Each walks its section to its own end: the lists
// and their end markers, the sub-titles, the period groups and the values that follow records,
// as the extract writes them and as older writers did (dates missing after entries, a post-file
// section ended by one end marker, units that run on past a record).
#include "section_readers.h"

#include "catalogue.h"
#include "fvar.h"
#include "layout_allocation.h"
#include "layout_assets.h"
#include "layout_post.h"
#include "layout_practice.h"
#include "layout_trade.h"
#include "sectors.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

constexpr int TRAILER_ROOM = 127;                     // an older writer's date merged into a record's unit
constexpr uint32_t MAX_VALUE_LENGTH = 64u << 20;       // financial data and interop blobs
constexpr int CLIENT_ID_BYTES = 11;
constexpr int32_t POST_ENTRY_TYPE = 2;
constexpr int32_t ADJUSTMENT_ENTRY_TYPE = 1;
constexpr int32_t LINE_KEY_BASE = 9999;
constexpr int MAX_PERIOD_INDEX = 20;
constexpr int OLD_FVAR_ITEMS = 4;
constexpr int OLD_FVAR_MAX_RECORD = 256;
constexpr int OLD_FVAR_VALUE_TAG = 3;
constexpr int OLD_FVAR_END_TAG = 0xFFFF;

// Tax notes: types 0 to 2 and 4 on have long items (ended by either end tag), type 3 short.
constexpr RecordFilterEntry TAX_NOTE_FILTER[] = {{INT32_MIN, 2, FILTER_LONG_ITEMS_FE},
                                                 {3, 3, FILTER_SHORT_ITEMS},
                                                 {4, INT32_MAX, FILTER_LONG_ITEMS_FE},
                                                 {0, 0, FILTER_END}};

const RecordForm SHARES_FORM{RECORD_FILTER_ALL_LONG_ITEMS, 0, false, SHARES_ITEMS, SHARES_MAX_RECORD};
const RecordForm ADJUSTMENTS_FORM{RECORD_FILTER_ALL_POST_FILE, 0, false, ADJUST_ITEMS, ADJUST_MAX_RECORD + TRAILER_ROOM};
const RecordForm ADJUSTMENT_SHARES_FORM{RECORD_FILTER_ALL_LONG_ITEMS, 0, false, ADJUST_SHARES_ITEMS,
                                        ADJUST_SHARES_MAX_RECORD};
const RecordForm POST_TAX_FORM{RECORD_FILTER_ALL_SHORT_ITEMS, 0, true, POST_TAX_ITEMS, POST_TAX_MAX_RECORD};
const RecordForm TAX_DATA_FORM{RECORD_FILTER_ALL_SHORT_ITEMS, 4, true, TAX_DATA_ITEMS, TAX_DATA_MAX_RECORD};
const RecordForm TAX_NOTE_FORM{TAX_NOTE_FILTER, 0, true, TAX_NOTE_ITEMS, TAX_NOTE_MAX_RECORD};
const RecordForm CLIENT_DATA_FORM{RECORD_FILTER_ALL_LONG_ITEMS_FE, 4, false, CLIENT_DATA_ITEMS, CLIENT_DATA_MAX_RECORD};
const RecordForm DESCRIPTION_FORM{RECORD_FILTER_ALL_LONG_ITEMS_FE, 0, false, DESCRIPTION_ITEMS, DESCRIPTION_RECORD_SIZE};
const RecordForm POLICY_FORM{RECORD_FILTER_ALL_SHORT_ITEMS, 0, false, POLICY_ITEMS, POLICY_MAX_RECORD};
const RecordForm ASSET_FORM{RECORD_FILTER_ALL_SHORT_ITEMS, 5, false, ASSET_ITEMS, ASSET_MAX_RECORD};
const RecordForm SECTOR_FORM{RECORD_FILTER_ALL_LONG_ITEMS_FE, 0, false, SECTOR_ITEMS, SECTOR_MAX_RECORD};
const RecordForm ALLOCATION_FORM{RECORD_FILTER_ALL_LONG_ITEMS_FE, 0, false, ALLOCATION_ITEMS, ALLOCATION_MAX_RECORD};
const RecordForm ALLOWANCE_FORM{RECORD_FILTER_ALL_LONG_ITEMS, 0, false, ALLOWANCE_KEY_SIZE, ALLOWANCE_RECORD_BUFFER};
const RecordForm CAR_FORM{RECORD_FILTER_ALL_LONG_ITEMS, 0, true, CAR_KEY_SIZE, CAR_RECORD_BUFFER};
const RecordForm TRADE_TAX_FORM{RECORD_FILTER_ALL_LONG_ITEMS, 0, true, TRADE_TAX_KEY_SIZE, TRADE_TAX_RECORD_BUFFER};
const RecordForm OLD_FVAR_FORM{RECORD_FILTER_ALL_SHORT_ITEMS, 0, false, OLD_FVAR_ITEMS, OLD_FVAR_MAX_RECORD};

// ---- recognising titles ----------------------------------------------------------------------

std::string Lower(std::string text) {
    for (char &c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Upper(std::string text) {
    for (char &c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool KindIs(const std::string &name, const char *kinds) {
    return name.size() >= 8 && name[7] != 0 && std::strchr(kinds, name[7]) != nullptr;
}

bool TitleMatches(int step, const std::string &name) {
    switch (step) {
    case STEP_POST_FILE: return KindIs(name, "PG");
    case STEP_PARTNER_SHARES: return KindIs(name, "Q");
    case STEP_ADJUSTMENTS: return KindIs(name, "M");
    case STEP_ADJUSTMENT_SHARES: return KindIs(name, "N");
    case STEP_POST_TAX: return KindIs(name, "B");
    case STEP_PRACTICE_DATA: return Lower(name) == "qdat1204.qxl";
    case STEP_F_VARIABLES: return Lower(name) == "qdat3005.qxl";
    case STEP_IXBRL: return Lower(name) == "extractreplaceclientixbrl";
    case STEP_DESCRIPTIONS: return Upper(name.substr(0, 4)) == "QCHS";
    case STEP_FIXED_ASSETS: return Upper(name.substr(0, 4)) == "QCHF";
    case STEP_SECTORS: return Lower(name) == "qdat3009.qxl";
    case STEP_ALLOCATION_BASIS: return Lower(name) == "qdat3014.qxl";
    case STEP_SUPPORT_COSTS: return Lower(name) == "qdat3013.qxl";
    case STEP_BUILDING_ALLOWANCES: return Lower(name) == "qdat1327.qxl";
    case STEP_LEASED_CARS:
    case STEP_TRADE_TAX: return Lower(name) == (step == STEP_LEASED_CARS ? "qdat1325.qxl" : "qdat1350.qxl");
    case STEP_SECOND_TRADE_TAX: return Lower(name) == "qdat1350.qxl";
    case STEP_CLIENT_DATES: return name == "clientapdates";
    case STEP_MULTIPLE_TRADES: return Lower(name) == "extractreplacemultipletrades";
    default: return false;
    }
}

// ---- lists and groups --------------------------------------------------------------------------

int32_t Le32(const unsigned char *p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void PutLe32(unsigned char *p, int32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(uint32_t(value) >> (8 * i));
}

// Records until the end marker of the list.
bool ReadList(ReplaceInput &in, const RecordForm &form, int list, SectionSink &sink) {
    int length = 0;
    while (NextRecord(in, form, &length)) sink.Record(list, in.buffer.data(), length);
    return !in.refused;
}

// A period group list: for each period its end date, what `read_group` reads, an end marker;
// after the last a negative date and an end marker.
template <class ReadGroup>
bool ReadPeriodGroups(ReplaceInput &in, int list, SectionSink &sink, ReadGroup read_group) {
    for (;;) {
        int32_t end_date = 0;
        if (!ReadValue32(in, &end_date)) return false;
        if (end_date < 0) return ExpectEndMarker(in, "the end of a period list");
        sink.PeriodStart(list, end_date);
        if (!read_group()) return false;
        sink.PeriodEnd(list);
    }
}

bool ReadRecordGroups(ReplaceInput &in, const RecordForm &form, int list, SectionSink &sink) {
    return ReadPeriodGroups(in, list, sink, [&] { return ReadList(in, form, list, sink); });
}

// Records, then the section's end marker.
bool ReadSimpleSection(ReplaceInput &in, const RecordForm &form, SectionSink &sink) {
    return ReadList(in, form, 0, sink);
}

// Records, then a second end marker: the post-file family files.
bool ReadFamilySection(ReplaceInput &in, const RecordForm &form, SectionSink &sink) {
    return ReadList(in, form, 0, sink) && ExpectEndMarker(in, "the end of the section");
}

// ---- post file -------------------------------------------------------------------------------

// The end date written after a posting entry, when one was: after an entry without one comes
// its first line (whose key is the entry number plus 9999) or the entry's end marker. A date
// that happens to equal that key is told from a line by what follows it.
bool ReadEntryDate(ReplaceInput &in, int32_t entry, bool *has_date, int32_t *date) {
    *has_date = false;
    if (EndMarkerNext(in)) return true;
    int32_t first = 0;
    if (!ReadValue32(in, &first)) return false;
    const int32_t line_key = int32_t(int64_t(entry) + LINE_KEY_BASE);
    if (first != line_key || EndMarkerNext(in)) {
        *has_date = true;
        *date = first;
        return true;
    }
    int32_t second = 0;
    if (!ReadValue32(in, &second)) return false;
    unsigned char bytes[8];
    PutLe32(bytes, first);
    PutLe32(bytes + 4, second);
    if (second == line_key) {
        *has_date = true;
        *date = first;
        return PutBack(bytes + 4, 4) || Refuse(in, "a line that cannot be read");
    }
    return PutBack(bytes, 8) || Refuse(in, "a line that cannot be read");
}

bool ReadPostSection(ReplaceInput &in, bool group, SectionSink &sink) {
    const RecordForm &form = group ? GROUP_POST_FILE_FORM : POST_FILE_FORM;
    int length = 0;
    for (;;) {
        if (!NextRecord(in, form, &length)) break;
        unsigned char *record = in.buffer.data();
        if (Le32(record + POST_RECORD_TYPE) != POST_ENTRY_TYPE) {
            sink.Record(LIST_POST_TOP, record, length);
            continue;
        }
        const int32_t entry = Le32(record + POST_KEY2);
        bool has_date = false;
        int32_t date = 0;
        // The header is handed on once its trailer is read: keep it apart from the buffer.
        std::vector<unsigned char> header(record, record + length);
        if (!ReadEntryDate(in, entry, &has_date, &date)) return false;
        in.entries.insert(entry);
        if (has_date) in.entry_dates.insert(date);
        sink.Entry(header.data(), length, has_date, date);
        if (!ReadList(in, form, LIST_POST_LINE, sink)) return false;
        // Another entry or record follows, or the section's own end marker.
        if (SkipEndMarker(in)) return true;
    }
    if (in.refused) return false;
    // The end of the records at the top: one more end marker when it follows (older writers
    // ended some post files with one alone).
    SkipEndMarker(in);
    return true;
}

// ---- "M" ---------------------------------------------------------------------------------------

// The end date after an entry record. Files written here always carry 4 bytes (0 when the period
// was unknown); older writers wrote a date only when they found the period, so the 4 bytes may
// also be the start of the next record: the key of an entry (1) or period record (2), or of an
// adjustment (entry number plus 9999, followed by a period index from 1 to 20).
bool ReadAdjustmentEntryDate(ReplaceInput &in, bool *has_date, int32_t *date) {
    *has_date = false;
    if (EndMarkerNext(in)) return true;
    int32_t value = 0;
    if (!ReadValue32(in, &value)) return false;
    unsigned char bytes[8];
    PutLe32(bytes, value);
    if (value == 1 || value == 2) return PutBack(bytes, 4) || Refuse(in, "a record that cannot be read");
    if (value >= 10000 && in.entries.count(value - LINE_KEY_BASE) && !in.entry_dates.count(value) &&
        !EndMarkerNext(in)) {
        int32_t index = 0;
        if (!ReadValue32(in, &index)) return false;
        PutLe32(bytes + 4, index);
        const bool adjustment = index >= 1 && index <= MAX_PERIOD_INDEX;
        if (!PutBack(adjustment ? bytes : bytes + 4, adjustment ? 8 : 4))
            return Refuse(in, "a record that cannot be read");
        if (adjustment) return true;
    }
    *has_date = value != 0;
    *date = value;
    return true;
}

bool ReadAdjustmentsSection(ReplaceInput &in, SectionSink &sink) {
    int length = 0;
    while (NextRecord(in, ADJUSTMENTS_FORM, &length)) {
        unsigned char *record = in.buffer.data();
        if (Le32(record + ADJUST_RECORD_TYPE) != ADJUSTMENT_ENTRY_TYPE) {
            sink.Record(0, record, length);
            continue;
        }
        std::vector<unsigned char> entry(record, record + length);
        bool has_date = false;
        int32_t date = 0;
        if (!ReadAdjustmentEntryDate(in, &has_date, &date)) return false;
        sink.Entry(entry.data(), length, has_date, date);
    }
    return !in.refused && ExpectEndMarker(in, "the end of the section");
}

// ---- practice data -------------------------------------------------------------------------------

// One record or none, then an end marker.
bool ReadOptionalRecord(ReplaceInput &in, const RecordForm &form, int list, SectionSink &sink) {
    int length = 0;
    if (!NextRecord(in, form, &length)) return !in.refused;
    sink.Record(list, in.buffer.data(), length);
    return ExpectEndMarker(in, "the end of a one-record list");
}

bool ReadPracticeDataSection(ReplaceInput &in, SectionSink &sink) {
    if (!ReadRecordGroups(in, TAX_DATA_FORM, LIST_TAX_DATA, sink)) return false;
    if (!ExpectSubTitle(in, "qdat1205") || !ReadRecordGroups(in, TAX_NOTE_FORM, LIST_TAX_NOTES, sink)) return false;
    if (!ExpectSubTitle(in, "QDAT1203") || !ReadOptionalRecord(in, CLIENT_DATA_FORM, LIST_BUSINESS_TAX, sink))
        return false;
    if (in.version < 3) return true;
    return ReadRecordGroups(in, CLIENT_DATA_FORM, LIST_TAX_SHARES, sink);
}

// ---- F variables -----------------------------------------------------------------------------

// A value's data of `length` bytes: kept when the sink wants it, else read through.
bool ReadValueData(ReplaceInput &in, uint32_t length, bool keep, std::vector<unsigned char> *data) {
    if (length > MAX_VALUE_LENGTH || int64_t(length) > MostBytesLeft(in))
        return Refuse(in, "a value longer than the file");
    data->assign(keep ? length : std::min<uint32_t>(length, EXTRACT_CARRY_SIZE), 0);
    if (keep || length <= EXTRACT_CARRY_SIZE - 128) return ReadBytes(in, data->data(), length);
    const int got = ReadField(in.handle, data->data(), int(length), 0);
    if (got == int(length)) return true;
    if (got == 0) return Refuse(in, "an end marker in place of a value");
    // A cut file is told as such now that a value's length is no longer bounded by the bytes
    // left as they stand in the file.
    if (got < int(length) && AtExtractFileEnd(in.handle)) return Refuse(in, "the file ends inside a value");
    return Refuse(in, "a value whose length is wrong");
}

// Whether a value of `length` bytes can be of its type: numbers have their width, texts at most
// their type's limit. The library takes the value by its type, so a value that does not suit it
// would be read short or past its end; a type the library does not know cannot be restored.
bool LengthSuitsType(int32_t type, uint32_t length) {
    switch (type) {
    case FVAR_TYPE_INTEGER:
    case FVAR_TYPE_DATE:
    case FVAR_TYPE_FLAG: return length == 4;
    case FVAR_TYPE_AMOUNT: return length == 8;
    case FVAR_TYPE_TEXT: return length <= FVAR_MAX_TEXT_LENGTH;
    case FVAR_TYPE_MEMO: return length <= FVAR_MAX_DATA_LENGTH;
    default: return false;
    }
}

bool ReadFvarGroup(ReplaceInput &in, int list, SectionSink &sink) {
    std::vector<unsigned char> data;
    for (;;) {
        unsigned char descriptor[FVARDATA_FILE_SIZE];
        const FieldOutcome got = in.refused ? FieldOutcome::ReadFailed : ReadExact(in.handle, descriptor, FVARDATA_FILE_SIZE);
        if (got == FieldOutcome::EndOfList) return true;
        if (got != FieldOutcome::Read) return Refuse(in, "a financial value that cannot be read");
        const uint32_t length = uint32_t(Le32(descriptor + FVARDATA_LENGTH));
        if (!LengthSuitsType(Le32(descriptor + FVARDATA_TYPE), length))
            return Refuse(in, "a financial value whose length does not suit its type");
        if (length > 0 && !ReadValueData(in, length, sink.WantsData(), &data)) return false;
        sink.FvarValue(list, descriptor, length > 0 ? data.data() : nullptr, length);
    }
}

// Whether every value item (tag 3) of an older F-variable record holds the 32-bit number the
// restore takes from the start of its data.
bool OldValueItemsWhole(const unsigned char *record, int length) {
    for (int at = OLD_FVAR_ITEMS; at + 3 <= length;) {
        const int tag = record[at] | record[at + 1] << 8;
        if (tag == OLD_FVAR_END_TAG) break;
        const int size = record[at + 2];
        if (tag == OLD_FVAR_VALUE_TAG && size < 4) return false;
        at += 3 + size;
    }
    return true;
}

bool ReadOldFvarEntries(ReplaceInput &in, int list, SectionSink &sink) {
    int length = 0;
    while (NextRecord(in, OLD_FVAR_FORM, &length)) {
        if (!OldValueItemsWhole(in.buffer.data(), length))
            return Refuse(in, "an older financial value whose length does not suit its type");
        std::vector<unsigned char> record(in.buffer.begin(), in.buffer.begin() + length);
        int32_t format = 0;
        unsigned char kind[2];
        if (!ReadValue32(in, &format) || !ReadBytes(in, kind, 2)) return false;
        sink.FvarOldValue(list, record.data(), length, format, int16_t(kind[0] | kind[1] << 8));
    }
    return !in.refused;
}

bool ReadFvarSection(ReplaceInput &in, SectionSink &sink) {
    unsigned char client_id[CLIENT_ID_BYTES];
    if (!ReadBytes(in, client_id, CLIENT_ID_BYTES)) return false;
    if (in.version <= 3) {
        // The older layout: a flat list, then one period group list.
        sink.FvarHeader(client_id, false, 0);
        if (!ReadOldFvarEntries(in, LIST_FVAR_CLIENT, sink)) return false;
        return ReadPeriodGroups(in, LIST_FVAR_ORDINARY, sink,
                                [&] { return ReadOldFvarEntries(in, LIST_FVAR_ORDINARY, sink); });
    }
    int32_t version = 0;
    const bool has_version = in.version >= 5;
    if (has_version && !ReadValue32(in, &version)) return false;
    sink.FvarHeader(client_id, has_version, version);
    for (int list : {LIST_FVAR_CLIENT, LIST_FVAR_ORDINARY})
        if (!ReadPeriodGroups(in, list, sink, [&] { return ReadFvarGroup(in, list, sink); })) return false;
    return true;
}

// ---- interop and client dates ------------------------------------------------------------------

bool ReadBlobSection(ReplaceInput &in, SectionSink &sink) {
    int32_t size = 0;
    if (!ReadValue32(in, &size)) return false;
    if (size < 0 || uint32_t(size) > MAX_VALUE_LENGTH) return Refuse(in, "an interop block of an impossible size");
    std::vector<unsigned char> blob;
    if (size > 0 && !ReadValueData(in, uint32_t(size), sink.WantsData(), &blob)) return false;
    if (!sink.WantsData()) blob.clear();
    if (!ExpectEndMarker(in, "the end of the interop block")) return false;
    sink.Blob(blob, uint32_t(size));
    return true;
}

bool ReadClientDatesSection(ReplaceInput &in, SectionSink &sink) {
    int32_t dates[3];
    for (int32_t &date : dates)
        if (!ReadValue32(in, &date)) return false;
    if (!ExpectEndMarker(in, "the end of the client dates")) return false;
    sink.ClientDates(dates[0], dates[1], dates[2]);
    return true;
}

// ---- descriptions and fixed assets ---------------------------------------------------------------

bool ReadDescriptionsSection(ReplaceInput &in, SectionSink &sink) {
    std::vector<int> lists = {LIST_ACCOUNTS, LIST_DESCRIPTION_SETS, LIST_ALIASES};
    if (in.version >= 6) lists.push_back(LIST_ROUNDING);
    if (in.version >= 3) lists.push_back(LIST_BT_GROUPS);
    for (int list : lists)
        if (!ReadList(in, DESCRIPTION_FORM, list, sink)) return false;
    return ExpectEndMarker(in, "the end of the section");
}

bool ReadFixedAssetsSection(ReplaceInput &in, SectionSink &sink) {
    if (!ReadList(in, POLICY_FORM, LIST_POLICIES, sink)) return false;
    if (!ExpectSubTitle(in, "qdat3101") || !ReadRecordGroups(in, ASSET_FORM, LIST_ASSETS, sink)) return false;
    if (in.version < 3) return true;
    return ExpectSubTitle(in, "QDAT1203") && ReadOptionalRecord(in, CLIENT_DATA_FORM, LIST_ASSET_DEFAULTS, sink);
}

}  // namespace

const RecordForm POST_FILE_FORM{RECORD_FILTER_ALL_POST_FILE, 0, false, POST_ITEMS, POST_MAX_RECORD + TRAILER_ROOM};
const RecordForm GROUP_POST_FILE_FORM{RECORD_FILTER_ALL_POST_FILE, 0, false, GROUP_POST_ITEMS,
                                      GROUP_POST_MAX_RECORD + TRAILER_ROOM};

int FindStep(const std::string &file_name, int from, bool group) {
    for (int step = from < 0 ? 0 : from; step < STEP_COUNT; ++step) {
        if (group && NonGroupStep(step)) continue;
        if (TitleMatches(step, file_name)) return step;
    }
    return -1;
}

bool NonGroupStep(int step) {
    return (step >= STEP_PARTNER_SHARES && step <= STEP_PRACTICE_DATA) || step == STEP_FIXED_ASSETS;
}

const char *StepName(int step) {
    static const char *const NAMES[STEP_COUNT] = {
        "post file",          "partner shares",      "entries, periods and adjustments",
        "management-accounts partner shares",          "business tax",
        "practice data",      "financial data",      "iXBRL mappings",
        "descriptions and aliases",                    "fixed assets",
        "sectors",            "basis of allocation", "support costs",
        "building allowances", "leased cars",        "business-tax records",
        "business-tax records (second)",               "client dates",
        "multiple trades"};
    return step >= 0 && step < STEP_COUNT ? NAMES[step] : "unknown";
}

bool ReadSection(ReplaceInput &in, int step, bool group_file, SectionSink &sink) {
    switch (step) {
    case STEP_POST_FILE: return ReadPostSection(in, group_file, sink);
    case STEP_PARTNER_SHARES: return ReadFamilySection(in, SHARES_FORM, sink);
    case STEP_ADJUSTMENTS: return ReadAdjustmentsSection(in, sink);
    case STEP_ADJUSTMENT_SHARES: return ReadFamilySection(in, ADJUSTMENT_SHARES_FORM, sink);
    case STEP_POST_TAX: return ReadFamilySection(in, POST_TAX_FORM, sink);
    case STEP_PRACTICE_DATA: return ReadPracticeDataSection(in, sink);
    case STEP_F_VARIABLES: return ReadFvarSection(in, sink);
    case STEP_IXBRL:
    case STEP_MULTIPLE_TRADES: return ReadBlobSection(in, sink);
    case STEP_DESCRIPTIONS: return ReadDescriptionsSection(in, sink);
    case STEP_FIXED_ASSETS: return ReadFixedAssetsSection(in, sink);
    case STEP_SECTORS: return ReadSimpleSection(in, SECTOR_FORM, sink);
    case STEP_ALLOCATION_BASIS:
    case STEP_SUPPORT_COSTS: return ReadSimpleSection(in, ALLOCATION_FORM, sink);
    case STEP_BUILDING_ALLOWANCES: return ReadSimpleSection(in, ALLOWANCE_FORM, sink);
    case STEP_LEASED_CARS: return ReadSimpleSection(in, CAR_FORM, sink);
    case STEP_TRADE_TAX: return ReadSimpleSection(in, TRADE_TAX_FORM, sink);
    case STEP_CLIENT_DATES: return ReadClientDatesSection(in, sink);
    default: return Refuse(in, "a section no step reads");
    }
}
