// Practice-database classes over the involvements file and the files of typed records, through
// the record manager.
#include "practicedb.h"

#include "catalogue.h"
#include "rm_engine.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char *INVOLVEMENTS_FILE = "QDAT2021.QXL";
// Either value ends the items of a typed record.
constexpr uint32_t ITEMS_END = 0xFFFFFFFFu;
constexpr uint32_t ITEMS_END_TOO = 0xFFFFFFFEu;
// Each item starts with a 4-byte tag and a 2-byte length, as append_unnamed_items reads them.
constexpr uint32_t ITEM_HEADER = 6;

// Accepts only 0, B, 2B, 3B and 4B, where B is BT_LOCK_BIAS; fa_get adds the bias to the operation
// code.
bool valid_lock_bias(int bias) { return bias >= 0 && bias <= 4 * BT_LOCK_BIAS && bias % BT_LOCK_BIAS == 0; }

// Every code from BT_GET_EQUAL to BT_GET_LAST counts as a get.
bool is_get(int operation) { return operation >= BT_GET_EQUAL && operation <= BT_GET_LAST; }

// One record is shared by every FA_BASIC and is set by each get before it runs. So last_request
// reports the latest get of any object, even a get that failed.
FA_BASIC::Request last_get;

// A table holding only its end row, so every walk over fields_ stops at once.
const FIELD_TABLE NO_FIELDS[] = {{FTAB_END, 0, FTAB_BYTES, nullptr}};

bool names_tag(const FIELD_TABLE *table, uint32_t tag) {
    for (const FIELD_TABLE *row = table; row->tag != FTAB_END; ++row)
        if (row->tag == tag) return true;
    return false;
}

// The items of a typed record (from `at`) whose tags the table does not name, in their order;
// the walk stops at the end tag or at an item that runs past the record.
void append_unnamed_items(const std::vector<unsigned char> &record, uint32_t at, const FIELD_TABLE *table,
                          std::vector<unsigned char> *out) {
    // Example: with at = 10, the tag is at 10–13 and a length of 3 at 14–15, which puts the next
    // item at 19. A negative length, or one that runs past the record, stops the walk.
    while (at + 4 <= record.size()) {
        const auto tag = uint32_t(get_i32(record.data() + at));
        if (tag == ITEMS_END || tag == ITEMS_END_TOO || at + ITEM_HEADER > record.size()) return;
        const int length = get_i16(record.data() + at + 4);
        if (length < 0 || at + ITEM_HEADER + uint32_t(length) > record.size()) return;
        const uint32_t next = at + ITEM_HEADER + uint32_t(length);
        if (!names_tag(table, tag)) out->insert(out->end(), record.begin() + at, record.begin() + next);
        at = next;
    }
}

}  // namespace

FA_BASIC::FA_BASIC() = default;

// Must come before open, which takes its file name from here. The key length is capped at
// BT_MAX_KEY_LENGTH so the key copies in fa_get fit their fixed buffer.
void FA_BASIC::use_typed_records(const PM_FILE &file, unsigned char *record, unsigned char *key,
                                 const FIELD_TABLE *fields) {
    file_name_ = file.name;
    area_ = record;
    keys_ = key;
    key_length_ = std::min<uint32_t>(file.key_length, BT_MAX_KEY_LENGTH);
    fields_ = fields ? fields : NO_FIELDS;
    typed_ = true;
    items_offset_ = file.items_offset;
    max_record_ = file.max_record;
}

uint32_t FA_BASIC::read_capacity() const { return typed_ ? max_record_ : uint32_t(RECORD_CAPACITY); }

int FA_BASIC::open() {
    // Without typed records, the involvements file is the one opened.
    const char *name = file_name_ ? file_name_ : INVOLVEMENTS_FILE;
    Set_Path_btrv020(path_, qx::rm::environment().data_folder.c_str(), name);
    char owner[BT_OWNER_LENGTH] = BT_MODULE_OWNER;
    uint32_t length = sizeof owner;
    int status = QXWinBTRV(BT_OPEN, &position_, owner, &length, path_, 0);
    if (status == BT_FILE_NOT_FOUND) {
        // A practice database without involvements yet: the file is made, empty, and opened.
        unsigned char spec[1024];
        const int spec_length = catalogue_file_spec(name, spec, sizeof spec);
        const int created = _btcreate(qx::rm::environment().data_folder.c_str(), name, spec,
                                      spec_length, BT_MODULE_OWNER, "practicedb", __LINE__, 0);
        // A file that already exists also lets the open be retried.
        if (created == BT_OK || created == BT_FILE_ALREADY_EXISTS) {
            length = sizeof owner;
            status = QXWinBTRV(BT_OPEN, &position_, owner, &length, path_, 0);
        } else {
            status = created;
        }
    }
    open_ = status == BT_OK;
    // open_status_ is kept so that later calls on an unopened file report why the open failed.
    open_status_ = status_ = status;
    return status;
}

int FA_BASIC::close() {
    if (!open_) return BT_OK;
    uint32_t length = 0;
    // The object is marked closed before the call, so even a failed close leaves later calls
    // answering "not open".
    open_ = false;
    open_status_ = BT_FILE_NOT_OPEN;
    return status_ = QXWinBTRV(BT_CLOSE, &position_, nullptr, &length, nullptr, 0);
}

int FA_BASIC::finish(int operation, int status, int constant) {
    status_ = status;
    // Key not found and end of file are normal outcomes of a search and are not reported.
    if (constant == faba001_constants::FA_REPORT && status != BT_OK && status != BT_KEY_NOT_FOUND &&
        status != BT_END_OF_FILE)
        Report_BTRV_Error_btrv020(operation, status, path_);
    return status;
}

int FA_BASIC::fa_geteq(int key_number, int lock_bias, int reserved, int constant) {
    return fa_get(BT_GET_EQUAL, key_number, lock_bias, reserved, constant);
}

int FA_BASIC::fa_get(int operation, int key_number, int lock_bias, int reserved, int constant) {
    if (!is_get(operation) || !valid_lock_bias(lock_bias) || reserved != 0)
        return finish(operation, BT_INVALID_OPERATION, constant);
    if (!open_) return finish(operation, open_status_, constant);
    // Read into scratch buffers so that a failed get leaves the record as it was.
    const uint32_t capacity = read_capacity();
    std::vector<unsigned char> found(capacity, 0);
    unsigned char key[BT_MAX_KEY_LENGTH] = {};
    std::memcpy(key, keys_, key_length_);
    uint32_t length = capacity;
    last_get = Request{operation + lock_bias, key_number};
    int status = QXWinBTRV(operation + lock_bias, &position_, found.data(), &length, key, key_number);
    if (status == BT_DATA_BUFFER_TOO_SHORT) {
        // A record longer than this version knows: its known parts are all that is read.
        length = capacity;
        status = BT_OK;
    }
    if (status == BT_OK) {
        // The whole capacity is copied, and the bytes past the record are zeros from the scratch
        // buffer.
        std::memcpy(area_, found.data(), capacity);
        std::memcpy(keys_, key, key_length_);
        length_ = length;
        last_key_ = key_number;
        if (typed_) {
            stored_.assign(found.begin(), found.begin() + length);
            // Example: a 300-byte record with items at offset 40 gives 260 bytes of items. A
            // record no longer than the offset gives none.
            const int items = length > items_offset_ ? int(length - items_offset_) : 0;
            Set_Fac_Table_gfac010(FTAB_LONG_TAGS, fields_, area_ + items_offset_, items);
        }
    }
    return finish(operation, status, constant);
}

unsigned char *FA_BASIC::TLD_address() { return area_; }

// Looks up the place that a field table row gives for the tag. Untyped access or an unknown tag
// gives null.
void *FA_BASIC::TLD_address(uint32_t field_number) {
    if (!typed_) return nullptr;
    for (const FIELD_TABLE *row = fields_; row->tag != FTAB_END; ++row)
        if (row->tag == field_number) return row->place;
    return nullptr;
}

// Builds the fixed part up to items_offset_, then the packed named items without their end tag.
// Next, when asked, come the stored items that no table row names, then one end tag. Example:
// offset 40 and 24 packed bytes give 40 + 20 + 4 = 64 bytes when no items are kept. Fails when
// packing gives under 4 bytes or when the result exceeds max_record_.
bool FA_BASIC::build_typed_record(bool keep_unnamed_items, std::vector<unsigned char> *record) const {
    record->assign(area_, area_ + items_offset_);
    std::vector<unsigned char> items(max_record_);
    const int packed = pack_field_items(FTAB_LONG_TAGS, fields_, items.data(), int(items.size()));
    if (packed < 4) return false;
    record->insert(record->end(), items.begin(), items.begin() + (packed - 4));   // without the end tag
    if (keep_unnamed_items) append_unnamed_items(stored_, items_offset_, fields_, record);
    const unsigned char end[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    record->insert(record->end(), end, end + 4);
    return record->size() <= max_record_;
}

int FA_BASIC::write_typed_record(int operation, bool keep_unnamed_items) {
    std::vector<unsigned char> record;
    if (!build_typed_record(keep_unnamed_items, &record)) return status_ = BT_DATA_BUFFER_TOO_SHORT;
    unsigned char key[BT_MAX_KEY_LENGTH] = {};
    auto length = uint32_t(record.size());
    // An insert uses key number 0, and an update uses the key of the last get.
    const int key_number = operation == BT_INSERT ? 0 : last_key_;
    const int status = QXWinBTRV(operation, &position_, record.data(), &length, key, key_number);
    if (status == BT_OK) {
        // The area is zeroed to max_record_ before the written record is copied back, so nothing
        // of the old record remains past its end. stored_ then lets the next update keep the
        // unnamed items.
        std::memset(area_, 0, max_record_);
        std::memcpy(area_, record.data(), record.size());
        if (operation == BT_INSERT) {
            std::memcpy(keys_, key, key_length_);
            last_key_ = 0;
        }
        stored_ = record;
        length_ = uint32_t(record.size());
    }
    return status_ = status;
}

FA_BASIC::Request FA_BASIC::last_request() { return last_get; }

// Involvement records are fixed-size and are written from the object's own record_ and key_
// buffers.
int FA_BASIC::fa_insert() {
    if (!open_) return status_ = open_status_;
    if (typed_) return write_typed_record(BT_INSERT, false);
    uint32_t length = INVOLVEMENT_RECORD_SIZE;
    const int status = QXWinBTRV(BT_INSERT, &position_, record_, &length, key_, 0);
    if (status == BT_OK) {
        length_ = INVOLVEMENT_RECORD_SIZE;
        last_key_ = 0;
    }
    return status_ = status;
}

int FA_BASIC::fa_update() {
    if (!open_) return status_ = open_status_;
    if (typed_) return write_typed_record(BT_UPDATE, true);
    uint32_t length = INVOLVEMENT_RECORD_SIZE;
    const int status = QXWinBTRV(BT_UPDATE, &position_, record_, &length, key_, last_key_);
    if (status == BT_OK) length_ = INVOLVEMENT_RECORD_SIZE;
    return status_ = status;
}

PM_DBASE::PM_DBASE(unsigned char **record, unsigned char **key, unsigned char **variable) {
    // The open's result stays in access_ and is not returned.
    access_.open();
    if (record) *record = access_.record_;
    if (key) *key = access_.key_;
    // The variable part starts INVOLVEMENT_FIXED_SIZE bytes into the record buffer. All three
    // pointers point into access_, so they are valid only while this object lives.
    if (variable) *variable = access_.record_ + INVOLVEMENT_FIXED_SIZE;
}

PM_DBASE::PM_DBASE(const PM_FILE &file, unsigned char *record, unsigned char *key, const FIELD_TABLE *fields) {
    access_.use_typed_records(file, record, key, fields);
    access_.open();
}

PM_DBASE::~PM_DBASE() { access_.close(); }

// The two conversions invert each other, so 5 becomes 6 and back. Unsigned arithmetic makes the
// step wrap instead of overflowing.
int pmfh2021_convert_2009_status_to_2021_type(int status) { return int(uint32_t(status) + 1u); }

int pmfh2021_convert_2021_type_to_2009_status(int type) { return int(uint32_t(type) - 1u); }
