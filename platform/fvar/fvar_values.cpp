// The values of the financial-variable library: walks per account period, writes, removals.
#include "fvar_internal.h"

#include <cstring>

namespace qx::fvar {

namespace {

// Which values a walk returns and along which key it goes.
enum class Walk { Client, Ordinary, Tidy };

// A tidy walk takes values of every kind; the other walks take only their own kind.
bool walk_takes(Walk walk, const Value &value) {
    switch (walk) {
    case Walk::Client: return value.kind == FVAR_KIND_CLIENT;
    case Walk::Ordinary: return value.kind == FVAR_KIND_ORDINARY;
    case Walk::Tidy: return true;
    }
    return false;
}

void release_data(FVARDATA *item) {
    delete[] item->data;
    item->data = nullptr;
}

// `length` is set from the data even without `with_data`. With it, the data is copied into a new[]
// buffer with one extra zero byte, which release_data frees later.
void fill_item(const Value &value, int with_data, FVARDATA *item) {
    item->number = value.number;
    item->type = FVAR_TYPE(value.type);
    item->reference_type = FVAR_REFERENCE_TYPE(value.reference_type);
    item->length = uint32_t(value.data.size());
    if (!with_data) return;
    item->data = new unsigned char[value.data.size() + 1];
    std::memcpy(item->data, value.data.data(), value.data.size());
    item->data[value.data.size()] = 0;
}

// The value of the walk that follows `after` (or the first one when `first`): 1 with it in
// `item`, 0 at the end of the period's values or on a failure.
int walk_step(FVAR_APP app, int32_t period_id, Walk walk, bool first, int with_data, FVARDATA *item) {
    if (!item) return 0;
    // The item's current number is the walk's cursor, so the caller must pass back the item from
    // the previous step. Its data is released before anything can fail.
    const uint32_t after = item->number;
    release_data(item);
    if (app != FVAR_APP_ACCOUNTS) return 0;
    // The file is opened afresh on every step and no position survives between calls, so each step
    // seeks again by key.
    FvarFile values(FVAR_VALUES_FILE);
    if (values.open(false) != BT_OK) return 0;
    const int operation = first ? BT_GET_GREATER_OR_EQUAL : BT_GET_GREATER;
    const uint32_t from = first ? 0 : after;
    int status;
    // A tidy walk uses key 1 (period, number) and so covers both kinds in number order. The other
    // walks use key 0 (period, kind, number), so one kind's values come in number order.
    if (walk == Walk::Tidy) {
        const auto key = value_key1(period_id, from);
        status = values.get(operation, 1, key.data(), int(key.size()));
    } else {
        const int16_t kind = walk == Walk::Client ? FVAR_KIND_CLIENT : FVAR_KIND_ORDINARY;
        const auto key = value_key0(period_id, kind, from);
        status = values.get(operation, 0, key.data(), int(key.size()));
    }
    if (status != BT_OK) return 0;
    const Value value = unpack_value(values.record(), values.length());
    // The first record past the period or the kind ends the walk. In a client walk of period 7
    // after number 120, a next record of period 7 with the ordinary kind returns 0.
    if (value.period_id != period_id || !walk_takes(walk, value)) return 0;
    fill_item(value, with_data, item);
    return 1;
}

// These are the fixed byte widths of the non-text types. A 0 marks a type without one, which
// stored_bytes treats as unknown unless it is a text type.
uint32_t type_width(int32_t type) {
    switch (type) {
    case FVAR_TYPE_INTEGER:
    case FVAR_TYPE_DATE:
    case FVAR_TYPE_FLAG: return 4;
    case FVAR_TYPE_AMOUNT: return 8;
    default: return 0;
    }
}

bool is_text(int32_t type) { return type == FVAR_TYPE_TEXT || type == FVAR_TYPE_MEMO; }

uint32_t text_limit(int32_t type) { return type == FVAR_TYPE_TEXT ? FVAR_MAX_TEXT_LENGTH : FVAR_MAX_DATA_LENGTH; }

// Writes the eight bytes of the double's bit pattern, lowest byte first.
void put_amount(unsigned char *p, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(bits >> (8 * i));
}

bool refuse(std::string *why, const std::string &reason) {
    *why = reason;
    return false;
}

// The stored form of a number handed in as a signed 32-bit value.
std::string number_bytes(int32_t type, int32_t number) {
    unsigned char out[8] = {};
    // Text types store the decimal digits, so 42 becomes "42". An amount stores 42.0 as a double,
    // and the other types store four bytes.
    if (is_text(type)) return std::to_string(number);
    if (type == FVAR_TYPE_AMOUNT) {
        put_amount(out, double(number));
        return std::string(reinterpret_cast<char *>(out), 8);
    }
    put_i32(out, number);
    return std::string(reinterpret_cast<char *>(out), 4);
}

// The stored bytes of a value from what a caller hands in; false with the reason when refused.
bool stored_bytes(int form, int32_t type, const void *data, uint32_t length, std::string *bytes,
                  std::string *why) {
    const auto *in = static_cast<const unsigned char *>(data);
    // Null data is refused before any byte is read.
    if (!in) return refuse(why, "no data");
    if (!is_text(type) && type_width(type) == 0) return refuse(why, "unknown type " + std::to_string(type));
    // The number form reads four bytes from `data`, whatever `length` says.
    if (form == FVAR_FORM_NUMBER) {
        *bytes = number_bytes(type, get_i32(in));
        return true;
    }
    if (form != FVAR_FORM_TYPED) return refuse(why, "unknown value form " + std::to_string(form));
    if (!is_text(type)) {
        const uint32_t width = type_width(type);
        // A `length` of 0 means the type's own width, so a date with length 0 takes 4 bytes; any
        // other length must equal that width.
        if (length != 0 && length != width)
            return refuse(why, "length " + std::to_string(length) + " does not suit type " + std::to_string(type));
        bytes->assign(reinterpret_cast<const char *>(in), width);
        return true;
    }
    const uint32_t limit = text_limit(type);
    const char *text = reinterpret_cast<const char *>(in);
    // With no length, the text is measured up to one byte past the limit, so text with no zero
    // within limit+1 bytes measures limit+1 and is refused below.
    const size_t size = length == 0 ? strnlen(text, size_t(limit) + 1) : length;
    const void *zero = std::memchr(text, 0, size);
    // A zero inside the given length ends the text: a length of 10 holding "abc" and then a zero
    // stores 3 bytes.
    const size_t used = zero ? size_t(static_cast<const char *>(zero) - text) : size;
    if (used > limit) return refuse(why, "text longer than " + std::to_string(limit) + " bytes");
    bytes->assign(text, used);
    return true;
}

// "F variable <number> <what> account period <period><tail>" and a line end.
void note(FVAR_TEXT *text, uint32_t number, int32_t period_id, const char *what, const std::string &tail = "") {
    // A null text means no report is wanted.
    if (!text) return;
    text->append("F variable " + std::to_string(number) + " " + what + " account period " +
                 std::to_string(period_id) + tail + "\n");
}

// Stores a value (replacing or keeping one already there): the record-manager status, and in
// *kept whether an existing value was left alone.
int store_value(const Value &value, int replace_existing, bool *kept) {
    *kept = false;
    FvarFile values(FVAR_VALUES_FILE);
    int status = values.open(true);
    if (status != BT_OK) return status;
    const std::vector<unsigned char> record = pack_value(value);
    // The lookup uses key 1 (period and number, without kind), so a client value and an ordinary
    // value of the same number in a period count as one value here.
    status = find_value(values, value.period_id, value.number);
    if (status == BT_KEY_NOT_FOUND) return values.insert(record.data(), uint32_t(record.size()));
    if (status != BT_OK) return status;
    // Without `replace_existing`, an existing value is left as it is and reported as kept, which
    // is still a success.
    if (!replace_existing) {
        *kept = true;
        return BT_OK;
    }
    // The update rewrites the record the find just reached.
    return values.update(record.data(), uint32_t(record.size()), 1);
}

int write_value(FVAR_APP app, uint32_t number, int32_t period_id, int form, int replace_existing,
                FVAR_REFERENCE_TYPE reference_type, FVAR_TYPE type, const void *data, uint32_t length, int report,
                FVAR_TEXT *written, FVAR_TEXT *refused) {
    std::string why;
    Value value;
    value.period_id = period_id;
    value.number = number;
    value.type = type;
    value.reference_type = reference_type;
    // A client reference type makes a client value; every other reference type makes an ordinary
    // one.
    value.kind = reference_type == FVAR_REFERENCE_CLIENT ? FVAR_KIND_CLIENT : FVAR_KIND_ORDINARY;
    bool kept = false;
    // The checks run in order and the first to fail sets `why`, so store_value is reached only
    // when all of them pass.
    if (app != FVAR_APP_ACCOUNTS) why = "unknown application";
    else if (number == 0) why = "no F variable number";
    else if (period_id < 1) why = "no account period";
    else if (stored_bytes(form, type, data, length, &value.data, &why)) {
        const int status = store_value(value, replace_existing, &kept);
        if (status != BT_OK) why = "record manager status " + std::to_string(status);
    }
    // A refusal returns 0 whether or not it is reported; the reason goes to `refused` only with
    // `report`.
    if (!why.empty()) {
        if (report) note(refused, number, period_id, "not written to", ": " + why);
        return 0;
    }
    if (report) note(written, number, period_id, kept ? "kept in" : "written to");
    return 1;
}

}  // namespace

Value unpack_value(const unsigned char *record, uint32_t size) {
    Value value;
    // A record shorter than the fixed part unpacks as a default Value with period 0, whose period
    // mismatch ends a walk of any other period.
    if (size < uint32_t(FVAR_VALUE_FIXED_SIZE)) return value;
    value.period_id = get_i32(record + FVAR_VALUE_PERIOD);
    value.kind = get_i16(record + FVAR_VALUE_KIND);
    value.number = get_u32(record + FVAR_VALUE_NUMBER);
    value.type = get_i32(record + FVAR_VALUE_TYPE);
    value.reference_type = get_i32(record + FVAR_VALUE_REFERENCE);
    const uint32_t stored = get_u32(record + FVAR_VALUE_LENGTH);
    const uint32_t held = size - uint32_t(FVAR_VALUE_FIXED_SIZE);
    // The data is limited to what the record holds: a stored length of 12 in a record with 10
    // bytes after the fixed part gives 10 bytes.
    value.data.assign(reinterpret_cast<const char *>(record + FVAR_VALUE_DATA), stored < held ? stored : held);
    return value;
}

std::vector<unsigned char> pack_value(const Value &value) {
    // The length field written below always equals the data size, so unpack_value gets the same
    // bytes back.
    std::vector<unsigned char> record(size_t(FVAR_VALUE_FIXED_SIZE) + value.data.size());
    put_i32(&record[FVAR_VALUE_PERIOD], value.period_id);
    put_i16(&record[FVAR_VALUE_KIND], value.kind);
    put_u32(&record[FVAR_VALUE_NUMBER], value.number);
    put_i32(&record[FVAR_VALUE_TYPE], value.type);
    put_i32(&record[FVAR_VALUE_REFERENCE], value.reference_type);
    put_u32(&record[FVAR_VALUE_LENGTH], uint32_t(value.data.size()));
    if (!value.data.empty()) std::memcpy(&record[FVAR_VALUE_DATA], value.data.data(), value.data.size());
    return record;
}

// Key 0 puts the period at byte 0, the kind at byte 4 and the number at byte 6, in a zero-filled
// vector of FVAR_VALUE_KEY0_SIZE bytes.
std::vector<unsigned char> value_key0(int32_t period_id, int16_t kind, uint32_t number) {
    std::vector<unsigned char> key(FVAR_VALUE_KEY0_SIZE);
    put_i32(&key[0], period_id);
    put_i16(&key[4], kind);
    put_u32(&key[6], number);
    return key;
}

// Key 1 puts the period at byte 0 and the number at byte 4.
std::vector<unsigned char> value_key1(int32_t period_id, uint32_t number) {
    std::vector<unsigned char> key(FVAR_VALUE_KEY1_SIZE);
    put_i32(&key[0], period_id);
    put_u32(&key[4], number);
    return key;
}

// A found value stays the file's current record, so the caller can update or remove it next.
int find_value(FvarFile &values, int32_t period_id, uint32_t number) {
    const auto key = value_key1(period_id, number);
    return values.get(BT_GET_EQUAL, 1, key.data(), int(key.size()));
}

}  // namespace qx::fvar

using namespace qx::fvar;

// The trailing int parameter is not used by any of these walk entry points.
int fvbb_client_data_get_first(FVAR_APP app, int32_t period_id, int with_data, FVARDATA *item, int) {
    return walk_step(app, period_id, Walk::Client, true, with_data, item);
}

int fvbb_client_data_get_next(FVAR_APP app, int32_t period_id, int with_data, FVARDATA *item, int) {
    return walk_step(app, period_id, Walk::Client, false, with_data, item);
}

int fvbb_data_get_first(FVAR_APP app, int32_t period_id, int with_data, FVARDATA *item, int) {
    return walk_step(app, period_id, Walk::Ordinary, true, with_data, item);
}

int fvbb_data_get_next(FVAR_APP app, int32_t period_id, int with_data, FVARDATA *item, int) {
    return walk_step(app, period_id, Walk::Ordinary, false, with_data, item);
}

int fvbb_data_get_first_for_tidy(FVAR_APP app, int32_t period_id, FVARDATA *item, int with_data) {
    return walk_step(app, period_id, Walk::Tidy, true, with_data, item);
}

int fvbb_data_get_next_for_tidy(FVAR_APP app, int32_t period_id, FVARDATA *item, int with_data) {
    return walk_step(app, period_id, Walk::Tidy, false, with_data, item);
}

// A read always copies the data. The item's old data is released first, so it is empty after a
// failure.
int fvbb_data_read(FVAR_APP app, uint32_t number, int32_t period_id, FVARDATA *item) {
    if (!item) return 0;
    release_data(item);
    if (app != FVAR_APP_ACCOUNTS) return 0;
    FvarFile values(FVAR_VALUES_FILE);
    if (values.open(false) != BT_OK || find_value(values, period_id, number) != BT_OK) return 0;
    fill_item(unpack_value(values.record(), values.length()), 1, item);
    return 1;
}

int fvbb_data_remove_for_tidy(FVAR_APP app, uint32_t number, int32_t period_id, int) {
    if (app != FVAR_APP_ACCOUNTS) return 0;
    FvarFile values(FVAR_VALUES_FILE);
    // The find positions the file on the record, and remove then deletes it by key 1.
    if (values.open(false) != BT_OK || find_value(values, period_id, number) != BT_OK) return 0;
    return values.remove(1) == BT_OK ? 1 : 0;
}

// Releases the data and then resets every field.
void fvbb_FVARDATA_zap(FVARDATA *item) {
    if (!item) return;
    release_data(item);
    *item = FVARDATA{};
}

int fvbb_data_write_by_type(FVAR_APP app, uint32_t number, int32_t period_id, int form, int replace_existing,
                            FVAR_REFERENCE_TYPE reference_type, FVAR_TYPE type, const void *data, uint32_t length,
                            int report, FVAR_TEXT *written, FVAR_TEXT *refused) {
    return write_value(app, number, period_id, form, replace_existing, reference_type, type, data, length, report,
                       written, refused);
}

int fvbb_data_write_by_type_and_bridge(FVAR_APP app, uint32_t number, int32_t period_id, int form,
                                       int replace_existing, FVAR_REFERENCE_TYPE reference_type, FVAR_TYPE type,
                                       const void *data, uint32_t length, int report, FVAR_TEXT *written,
                                       FVAR_TEXT *refused) {
    std::vector<Bridge> bridges;
    // Bridges are read only for the accounts application; for any other, write_value refuses the
    // value.
    if (app == FVAR_APP_ACCOUNTS && !read_bridges(&bridges)) {
        if (report) note(refused, number, period_id, "not written to", ": the bridges cannot be read");
        return 0;
    }
    // Bridges are applied in read order to the number as it changes, so bridges from 10 to 20 and
    // then from 20 to 30 write a value for 10 under 30.
    for (const Bridge &bridge : bridges)
        if (bridge.from == number) number = bridge.to;
    return write_value(app, number, period_id, form, replace_existing, reference_type, type, data, length, report,
                       written, refused);
}

// Returns a record-manager status, not 1 or 0. A missing values file is BT_OK with nothing
// removed.
int CICOREDeleteFVARPeriodData(int32_t period_id, int *removed) {
    if (removed) *removed = 0;
    FvarFile values(FVAR_VALUES_FILE);
    int status = values.open(false);
    if (status == BT_FILE_NOT_FOUND) return BT_OK;
    if (status != BT_OK) return status;
    const auto key = value_key1(period_id, 0);
    // Each pass seeks again from number 0 of the period; once a record is deleted, the first one
    // left is the next to go.
    for (;;) {
        status = values.get(BT_GET_GREATER_OR_EQUAL, 1, key.data(), int(key.size()));
        if (status == BT_END_OF_FILE) return BT_OK;
        if (status != BT_OK) return status;
        // The first record of another period ends the loop.
        if (unpack_value(values.record(), values.length()).period_id != period_id) return BT_OK;
        status = values.remove(1);
        if (status != BT_OK) return status;
        // The count includes deletions made before a later failure.
        if (removed) ++*removed;
    }
}
