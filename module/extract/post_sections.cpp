// Sections 1 to 5 of an extract: the client's post-file family. Every record goes out as read,
// cut to its true length, except where its references belong to this database: account-period
// record numbers travel as period end dates, and on enhanced charts the trader identifiers of
// posting lines and adjustments travel as the traders' account order numbers (through the
// involvement table).
#include "extract_sections.h"

#include "account_periods.h"
#include "adjustment_shares.h"
#include "adjustments.h"
#include "catalogue.h"
#include "client_context.h"
#include "extractfile.h"
#include "layout_post.h"
#include "partner_shares.h"
#include "post_file.h"
#include "post_sections.h"
#include "post_tax.h"
#include "section_writing.h"
#include "trader_listing.h"
#include "ui_services.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

int g_extract_periods_prefill = 0;

namespace {

// Read buffers of each family.
constexpr int SHARES_READ_BUFFER = 1024;
constexpr int ADJUST_READ_BUFFER = 4096;
constexpr int ADJUST_SHARES_READ_BUFFER = 1024;
constexpr int POST_TAX_READ_BUFFER = 272;

constexpr int ENHANCED_CHART_VERSION = 2;

// A trader slot of a posting record: its tag, the flag that says it holds a party, and the
// flag set when its trader is a type-5 party.
struct TraderSlot {
    uint16_t tag;
    uint32_t party_flag;
    uint32_t kind4_flag;
};
constexpr TraderSlot TRADER_SLOTS[] = {
    {LINE_TAG_TRADER1, LINE_FLAG_TRADER1, LINE_FLAG_TRADER1_KIND4},
    {LINE_TAG_TRADER2, LINE_FLAG_TRADER2, LINE_FLAG_TRADER2_KIND4},
    {LINE_TAG_TRADER3, LINE_FLAG_TRADER3, LINE_FLAG_TRADER3_KIND4},
};
constexpr int POST_LINE_SLOTS = 3;
constexpr int ADJUSTMENT_SLOTS = 2;

ItemForm form_of_type(int32_t record_type) {
    return record_type < POST_SHORT_TAG_TYPES ? ItemForm::LongTags : ItemForm::ShortTags;
}

// Calls visit(tag, data offset, data length) for every item before the record's terminator;
// a record without one is left alone.
template <class Visit>
void for_each_item(const unsigned char *record, int length, int items_offset, ItemForm form, Visit visit) {
    const int end = TerminatorOffset(record, length, items_offset, form);
    for (int at = items_offset; end >= 0 && at < end;) {
        const bool long_tags = form != ItemForm::ShortTags;
        const uint32_t tag = long_tags ? uint32_t(get_i32(record + at)) : uint16_t(get_i16(record + at));
        const int data = at + (long_tags ? LONG_ITEM_HEADER : SHORT_ITEM_HEADER);
        const int size = long_tags ? get_i16(record + at + 4) : record[at + 2];
        visit(tag, data, size);
        at = data + size;
    }
}

// The periods looked up during one section: a business has few, and its entries name them over
// and over, so each is read once per section.
struct KnownPeriod {
    int32_t id;
    int32_t end_date;
    bool found;
};
constexpr size_t KNOWN_PERIODS_KEPT = 256;
std::vector<KnownPeriod> g_known_periods;

// The end date of the account period with this record number; false when there is none.
bool period_end_date(int32_t period_id, int32_t *end_date) {
    if (period_id <= 0) return false;
    for (const KnownPeriod &known : g_known_periods) {
        if (known.id != period_id) continue;
        if (known.found) *end_date = known.end_date;
        return known.found;
    }
    AnnouncePrefill(g_extract_periods_prefill);
    const bool found = ReadPeriodById(period_id) == BT_OK;
    if (found) *end_date = g_period.end_date;
    if (g_known_periods.size() < KNOWN_PERIODS_KEPT)
        g_known_periods.push_back({period_id, found ? g_period.end_date : 0, found});
    return found;
}

// Walks start with get greater or equal from their first key, so that a record with that very key
// is copied too (for the family files the all-zero key); then get greater from the key just read.
int operation_for(bool first) { return first ? BT_GET_GREATER_OR_EQUAL : BT_GET_GREATER; }

// Where a section stands: whether records were written since the last end marker.
struct SectionOut {
    int handle;
    bool group_open = true;

    int record(const unsigned char *data, int length) {
        group_open = true;
        return WriteUnit(handle, data, length);
    }
    int value(int32_t value) {
        group_open = true;
        return WriteValue32(handle, value);
    }
    int end() {
        group_open = false;
        return EndSection(handle) != 0 ? 1 : 0;
    }
};

// A record and, when `has_date`, the period end date that follows it as its own unit.
int write_with_date(SectionOut &out, const unsigned char *record, int length, bool has_date, int32_t date) {
    if (out.record(record, length) != 0) return 1;
    return has_date ? out.value(date) : 0;
}

// Turns the trader slots of a posting record (short tags) into account order numbers on enhanced
// charts, setting a slot's kind-4 flag in the posting flags (tag 1010) for type-5 parties.
void map_trader_slots(unsigned char *record, int length, int items_offset, int slots) {
    if (g_client.chart_version < ENHANCED_CHART_VERSION) return;
    int flags_at = -1;
    for_each_item(record, length, items_offset, ItemForm::ShortTags, [&](uint32_t tag, int data, int size) {
        if (tag == LINE_TAG_FLAGS && size >= 4 && flags_at < 0) flags_at = data;
    });
    const uint32_t read_flags = flags_at >= 0 ? uint32_t(get_i32(record + flags_at)) : 0;
    uint32_t flags = read_flags;
    for_each_item(record, length, items_offset, ItemForm::ShortTags, [&](uint32_t tag, int data, int size) {
        for (int s = 0; s < slots; ++s) {
            const TraderSlot &slot = TRADER_SLOTS[s];
            if (tag != slot.tag || size < 4) continue;
            const int mode = (read_flags & slot.party_flag) ? 0 : 1;
            int32_t kind = 0;
            put_i32(record + data, int32_t(LookUpInvolvement(mode, get_i32(record + data), &kind)));
            if (kind & TRADER_KIND_TYPE5_PARTY) flags |= slot.kind4_flag;
        }
    });
    if (flags_at >= 0) put_i32(record + flags_at, int32_t(flags));
}

// ---- "P" and "G" -------------------------------------------------------------------------------

struct PostWalk {
    PostKind kind;
    int items_offset;
    int capacity;
    int prefill;
    unsigned char *buffer;
    int *dirty;            // bytes of the buffer the last record filled (the rest is zero)
    DataFile *lines;       // the position the entries' lines are read on
};

// The buffer is all zeros before each read: only the bytes the record before filled need clearing.
int read_post_at(const PostWalk &w, DataFile &file, int operation, const PostKey &key, int leading, int *length) {
    std::memset(w.buffer, 0, size_t(*w.dirty));
    if (&file == &PostFile(w.kind)) AnnouncePrefill(w.prefill);
    const int status = ReadPostFileAt(file, operation, key, leading, w.buffer, uint32_t(w.capacity));
    *length = std::min<int>(int(file.block.data_length), w.capacity);
    *w.dirty = status == BT_OK ? *length : w.capacity;
    return status;
}

int read_post(const PostWalk &w, int operation, const PostKey &key, int leading, int *length) {
    return read_post_at(w, PostFile(w.kind), operation, key, leading, length);
}

// A posting entry: the other period (tag 110) becomes its end date, or 0 when it is not found;
// the entry's own period (tag 101) follows the record as its end date when it is found.
int write_posting_entry(const PostWalk &w, SectionOut &out, int length) {
    unsigned char *record = w.buffer;
    int32_t period_id = 0;
    for_each_item(record, length, w.items_offset, ItemForm::LongTags, [&](uint32_t tag, int data, int size) {
        if (size < 4) return;
        if (tag == ENTRY_TAG_PERIOD) period_id = get_i32(record + data);
        if (tag == ENTRY_TAG_OTHER_PERIOD && get_i32(record + data) > 0) {
            int32_t end_date = 0;   // stays 0 when the period is not found
            period_end_date(get_i32(record + data), &end_date);
            put_i32(record + data, end_date);
        }
    });
    int32_t end_date = 0;
    const bool found = period_end_date(period_id, &end_date);
    const int cut = TaggedRecordLength(record, length, w.items_offset, ItemForm::LongTags);
    return write_with_date(out, record, cut, found, end_date);
}

// The lines of a posting entry (record type 9999 + entry number), then an end marker. An entry
// numbered below 1 has no lines of its own: its "line" types fall among the records the main walk
// writes anyway, and writing them twice would make the replace insert duplicates.
int write_posting_lines(const PostWalk &w, SectionOut &out, int32_t entry_number) {
    const int64_t line_type = int64_t(POST_LINE_TYPE_BASE) + entry_number;
    if (line_type >= POST_SHORT_TAG_TYPES && line_type <= INT32_MAX) {
        PostKey key{int32_t(line_type), 0};
        int operation = operation_for(true);
        int length = 0;
        int read;
        while ((read = read_post_at(w, *w.lines, operation, key, 1, &length)) == BT_OK) {
            operation = BT_GET_GREATER;
            key = g_post_key;
            map_trader_slots(w.buffer, length, w.items_offset, POST_LINE_SLOTS);
            if (out.record(w.buffer, TaggedRecordLength(w.buffer, length, w.items_offset, ItemForm::ShortTags)) != 0)
                return 1;
        }
        if (int failed = WalkEndStatus(read)) return failed;
    }
    return out.end();
}

// Records of types 1 to 9999 in key order, each posting entry followed by its lines and an end
// marker. The section then ends with two end markers in a row (the open group's, unless the last
// entry's marker just closed it, and one more), which is where the reader knows it has ended.
int walk_post_file(const PostWalk &w, SectionOut &out) {
    int status = 0;
    // Record types from 1: the SQL back end's prefill cache ("(f_record_type > 0)") holds no
    // others, and both back ends give the same section.
    PostKey key{POST_TYPE_CONTROL, INT32_MIN};
    int operation = operation_for(true);
    int length = 0;
    int read;
    while ((read = read_post(w, operation, key, 0, &length)) == BT_OK) {
        operation = BT_GET_GREATER;
        key = g_post_key;
        if (key.record_type >= POST_SHORT_TAG_TYPES) break;
        if (key.record_type == POST_TYPE_ENTRY) {
            status = write_posting_entry(w, out, length);
            if (status == 0) status = write_posting_lines(w, out, key.key2);
        } else {
            status = out.record(w.buffer, TaggedRecordLength(w.buffer, length, w.items_offset, ItemForm::LongTags));
        }
        if (status != 0) return status;
    }
    if (int failed = WalkEndStatus(read)) return failed;
    if (out.group_open) status = out.end();
    return status == 0 ? out.end() : status;
}

// ---- "Q", "M", "N", "B" --------------------------------------------------------------------------

// One family file: its open and close, the read of the record after the last one read (from an
// all-zero key the first time), its file block, read buffer and how one record is written.
struct FamilyFile {
    int (*open)(const char *chart_code, const char *post_code);
    int (*close)(int report);
    int (*read_next)(bool first, unsigned char *buffer, uint32_t capacity);
    const DataFile *file;
    int capacity;
    int (*write_record)(SectionOut &out, unsigned char *record, int length);
};

int read_next_share(bool first, unsigned char *buffer, uint32_t capacity) {
    return ReadPartnerShares(operation_for(first), first ? SharesKey{} : g_shares_key, 0, buffer, capacity);
}

int read_next_adjustment(bool first, unsigned char *buffer, uint32_t capacity) {
    return ReadAdjustments(operation_for(first), first ? AdjustmentKey{} : g_adjustment_key, 0, buffer, capacity);
}

int read_next_adjustment_share(bool first, unsigned char *buffer, uint32_t capacity) {
    return ReadAdjustmentShares(operation_for(first), first ? AdjustmentSharesKey{} : g_adjustment_shares_key, 0,
                                buffer, capacity);
}

int read_next_post_tax(bool first, unsigned char *buffer, uint32_t capacity) {
    return ReadPostTax(operation_for(first), first ? PostTaxKey{} : g_post_tax_key, 0, buffer, capacity);
}

int write_share(SectionOut &out, unsigned char *record, int length) {
    return out.record(record, TaggedRecordLength(record, length, SHARES_ITEMS, ItemForm::LongTags));
}

int write_adjustment_share(SectionOut &out, unsigned char *record, int length) {
    return out.record(record, TaggedRecordLength(record, length, ADJUST_SHARES_ITEMS, ItemForm::LongTags));
}

int write_post_tax(SectionOut &out, unsigned char *record, int length) {
    return out.record(record, TaggedRecordLength(record, length, POST_TAX_ITEMS, ItemForm::ShortTags));
}

// Entry records (type 1) are always followed by the end date of the period of their tag 3, 0 when
// that period is not found: the replace reads four bytes after every entry record, so the date
// must be there even when it names nothing. Adjustments (types 10000 and above) have their first
// two trader slots mapped.
int write_adjustment(SectionOut &out, unsigned char *record, int length) {
    const int32_t type = length >= 4 ? get_i32(record + ADJUST_RECORD_TYPE) : 0;
    const ItemForm form = form_of_type(type);
    if (form == ItemForm::ShortTags) {
        map_trader_slots(record, length, ADJUST_ITEMS, ADJUSTMENT_SLOTS);
        return out.record(record, TaggedRecordLength(record, length, ADJUST_ITEMS, form));
    }
    const bool entry = type == ADJUST_TYPE_ENTRY;
    int32_t end_date = 0;
    if (entry) {
        int32_t period_id = 0;
        for_each_item(record, length, ADJUST_ITEMS, form, [&](uint32_t tag, int data, int size) {
            if (tag == ADJUST_TAG_PERIOD && size >= 4) period_id = get_i32(record + data);
        });
        if (!period_end_date(period_id, &end_date)) end_date = 0;
    }
    return write_with_date(out, record, TaggedRecordLength(record, length, ADJUST_ITEMS, form), entry, end_date);
}

// Every record of the file in key order; the end of the file is followed by two end markers. A
// short write or a read that fails for another reason stops the section without them.
int write_family_section(int handle, const char *title, const FamilyFile &family) {
    int status = family.open(g_client.chart_code, g_client.post_file_code);
    if (status != BT_OK) return status;
    if (WriteSectionTitle(handle, title) != 0) {
        family.close(0);
        clrdsp();
        return 1;
    }
    SectionOut out{handle};
    std::vector<unsigned char> buffer(size_t(family.capacity));
    for (bool first = true;; first = false) {
        std::fill(buffer.begin(), buffer.end(), 0);
        const int read = family.read_next(first, buffer.data(), uint32_t(family.capacity));
        if (read != BT_OK) {
            status = WalkEndStatus(read);
            if (status == 0) status = out.end();
            if (status == 0) status = out.end();
            break;
        }
        const int length = std::min<int>(int(family.file->block.data_length), family.capacity);
        if (family.write_record(out, buffer.data(), length) != 0) {
            status = 1;
            break;
        }
    }
    family.close(0);
    clrdsp();
    return status;
}

}  // namespace

int WritePostingSection(int handle, const char *title) {
    const PostKind kind = PostKindFor(g_client.business_type);
    int status = OpenPostFile(kind, g_client.chart_code, g_client.post_file_code);
    if (status != BT_OK) return status;
    if (WriteSectionTitle(handle, title) != 0) {
        ClosePostFile(kind, 0);
        clrdsp();
        return 1;
    }
    const bool group = kind == PostKind::Group;
    std::vector<unsigned char> buffer(size_t(group ? GROUP_POST_READ_BUFFER : POST_READ_BUFFER));
    g_known_periods.clear();
    const bool periods_open = OpenAccountPeriods() == BT_OK;
    const int prefill = StartPostFilePrefill(kind);
    int dirty = int(buffer.size());
    // The lines have a position of their own; without it they share the entries' position.
    const bool lines_open = OpenPostLinesFile(kind, g_client.chart_code, g_client.post_file_code) == BT_OK;
    DataFile *lines = lines_open ? &PostLinesFile(kind) : &PostFile(kind);
    const PostWalk walk{kind, group ? GROUP_POST_ITEMS : POST_ITEMS, int(buffer.size()), prefill, buffer.data(), &dirty,
                        lines};
    SectionOut out{handle};
    status = walk_post_file(walk, out);
    if (lines_open) ClosePostLinesFile(kind);
    DropPrefill(prefill);
    if (periods_open) CloseAccountPeriods(0);
    ClosePostFile(kind, 0);
    clrdsp();
    return status;
}

int WritePartnerSharesSection(int handle, const char *title) {
    const FamilyFile shares{OpenPartnerShares, ClosePartnerShares, read_next_share, &g_shares_file,
                            SHARES_READ_BUFFER, write_share};
    return write_family_section(handle, title, shares);
}

int WriteAdjustmentsSection(int handle, const char *title) {
    const FamilyFile adjustments{OpenAdjustments,   CloseAdjustments, read_next_adjustment, &g_adjustments_file,
                                 ADJUST_READ_BUFFER, write_adjustment};
    g_known_periods.clear();
    const bool periods_open = OpenAccountPeriods() == BT_OK;
    const int status = write_family_section(handle, title, adjustments);
    if (periods_open) CloseAccountPeriods(0);
    return status;
}

int WriteAdjustmentSharesSection(int handle, const char *title) {
    const FamilyFile shares{OpenAdjustmentShares,      CloseAdjustmentShares, read_next_adjustment_share,
                            &g_adjustment_shares_file, ADJUST_SHARES_READ_BUFFER, write_adjustment_share};
    return write_family_section(handle, title, shares);
}

int WritePostTaxSection(int handle, const char *title) {
    const FamilyFile tax{OpenPostTax, ClosePostTax, read_next_post_tax, &g_post_tax_file, POST_TAX_READ_BUFFER,
                         write_post_tax};
    return write_family_section(handle, title, tax);
}

void ResetPostSections() {
    g_extract_periods_prefill = 0;
    g_known_periods.clear();
}
