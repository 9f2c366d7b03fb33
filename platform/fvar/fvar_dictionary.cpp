// The dictionary and the bridges of the financial-variable library, the database version and the
// application of the bridges to a client's values.
#include "fvar_internal.h"

#include "layout_periods.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace qx::fvar {

namespace {

// The key is FVAR_DICT_KEY_SIZE bytes, zero-filled, with the number written at its start by
// put_u32.
std::vector<unsigned char> number_key(uint32_t number) {
    std::vector<unsigned char> key(FVAR_DICT_KEY_SIZE);
    put_u32(key.data(), number);
    return key;
}

// The record starts zero-filled, so a short name leaves the rest of its field as zeros and a null
// name leaves the whole field zero.
std::vector<unsigned char> pack_entry(const FVARDICT &entry) {
    std::vector<unsigned char> record(FVAR_DICT_RECORD_SIZE);
    put_u32(&record[FVAR_DICT_NUMBER], entry.number);
    put_i32(&record[FVAR_DICT_REFERENCE], entry.reference_type);
    put_i32(&record[FVAR_DICT_TYPE], entry.type);
    put_u32(&record[FVAR_DICT_MAX_LENGTH], entry.max_length);
    put_u32(&record[FVAR_DICT_FLAGS], entry.flags);
    if (entry.name)
        std::memcpy(&record[FVAR_DICT_NAME], entry.name, strnlen(entry.name, FVAR_MAX_NAME_LENGTH));
    return record;
}

// The inverse of pack_entry. With `with_name`, the name is copied into a new[] buffer one byte
// longer than the text, for its terminator, and fvbb_FVARDICT_zap later releases it with delete[].
void unpack_entry(const unsigned char *record, int with_name, FVARDICT *entry) {
    entry->number = get_u32(record + FVAR_DICT_NUMBER);
    entry->reference_type = FVAR_REFERENCE_TYPE(get_i32(record + FVAR_DICT_REFERENCE));
    entry->type = FVAR_TYPE(get_i32(record + FVAR_DICT_TYPE));
    entry->max_length = get_u32(record + FVAR_DICT_MAX_LENGTH);
    entry->flags = get_u32(record + FVAR_DICT_FLAGS);
    if (!with_name) return;
    const char *name = reinterpret_cast<const char *>(record + FVAR_DICT_NAME);
    const size_t size = strnlen(name, FVAR_MAX_NAME_LENGTH);
    entry->name = new char[size + 1];
    std::memcpy(entry->name, name, size);
    entry->name[size] = 0;
}

// The record numbers of a business's account periods, in the order of their end dates; false
// when the account periods cannot be read.
bool business_periods(int32_t business_recno, std::vector<int32_t> *periods) {
    FvarFile file("QDAT1202.QXL");
    const int opened = file.open(false);
    // A missing period file is no failure: the business simply has no periods, and the list is
    // left as it came.
    if (opened == BT_FILE_NOT_FOUND) return true;
    if (opened != BT_OK) return false;
    unsigned char key[PERIOD_KEY0_SIZE];
    put_i32(key, business_recno);
    // The lowest possible values after the business number make the first get-greater-or-equal
    // land on the business's first period, whatever its other key fields hold.
    put_i32(key + 4, INT32_MIN);
    put_i16(key + 8, INT16_MIN);
    int operation = BT_GET_GREATER_OR_EQUAL;
    for (;;) {
        const int status = file.get(operation, 0, key, sizeof key);
        if (status == BT_END_OF_FILE) return true;
        if (status != BT_OK) return false;
        const unsigned char *record = file.record();
        // Key 0 begins with the business number, so the first record of another business ends the
        // walk.
        if (get_i32(record + PERIOD_BUSINESS_RECNO) != business_recno) return true;
        periods->push_back(get_i32(record + PERIOD_ID));
        // The next key is copied from the record itself, which needs the key 0 fields to lie
        // together in the record from PERIOD_BUSINESS_RECNO on; get-greater then steps past this
        // period to the next.
        std::memcpy(key, record + PERIOD_BUSINESS_RECNO, PERIOD_KEY0_SIZE);
        operation = BT_GET_GREATER;
    }
}

// Moves the value of `from` in a period to `to`, replacing a value there: false on a failure.
bool move_value(FvarFile &values, int32_t period_id, uint32_t from, uint32_t to) {
    int status = find_value(values, period_id, from);
    // A period without a `from` value has nothing to move, and that counts as success.
    if (status == BT_KEY_NOT_FOUND) return true;
    if (status != BT_OK) return false;
    // The value is copied out now because the gets that follow overwrite the file's record buffer.
    Value value = unpack_value(values.record(), values.length());
    status = find_value(values, period_id, to);
    // remove acts on the record last got, so this deletes an existing `to` value to make way for
    // the renumbered one.
    if (status == BT_OK) status = values.remove(1);
    if (status != BT_OK && status != BT_KEY_NOT_FOUND) return false;
    // The get for `to` and the delete moved the file's position, so `from` is found again to make
    // it the record that update rewrites.
    if (find_value(values, period_id, from) != BT_OK) return false;
    value.number = to;
    const std::vector<unsigned char> record = pack_value(value);
    // The update goes by key 1, whose number part changes from `from` to `to`, so the same record
    // is renumbered in place.
    return values.update(record.data(), uint32_t(record.size()), 1) == BT_OK;
}

}  // namespace

bool read_bridges(std::vector<Bridge> *bridges) {
    bridges->clear();
    FvarFile file(FVAR_BRIDGES_FILE);
    const int opened = file.open(false);
    if (opened == BT_FILE_NOT_FOUND) return true;
    if (opened != BT_OK) return false;
    // Bridges come back in the file's key 0 order. A missing file gives an empty list and true;
    // the list is cleared first, so a failure leaves only the bridges read before it.
    for (int status = file.get(BT_GET_FIRST, 0, nullptr, 0);; status = file.get(BT_GET_NEXT, 0, nullptr, 0)) {
        if (status == BT_END_OF_FILE) return true;
        if (status != BT_OK) return false;
        const unsigned char *record = file.record();
        bridges->push_back({get_i32(record + FVAR_BRIDGE_VERSION), get_u32(record + FVAR_BRIDGE_FROM),
                            get_u32(record + FVAR_BRIDGE_TO)});
    }
}

}  // namespace qx::fvar

using namespace qx::fvar;

int fvbb_dictionary_get(FVAR_APP app, uint32_t number, int active_only, int with_name, FVARDICT *entry, int) {
    if (!entry) return 0;
    // Zapping first releases any name the entry held and clears it, so each later return of 0
    // hands back an empty entry.
    fvbb_FVARDICT_zap(entry);
    if (app != FVAR_APP_ACCOUNTS) return 0;
    FvarFile file(FVAR_DICTIONARY_FILE);
    const auto key = number_key(number);
    if (file.open(false) != BT_OK || file.get(BT_GET_EQUAL, 0, key.data(), int(key.size())) != BT_OK) return 0;
    // With `active_only`, a withdrawn entry is reported as absent even though its record exists.
    if (active_only && (get_u32(file.record() + FVAR_DICT_FLAGS) & FVARDICT_WITHDRAWN)) return 0;
    unpack_entry(file.record(), with_name, entry);
    return 1;
}

int fvbb_dictionary_write(FVAR_APP app, const FVARDICT *entry) {
    // Number 0 is refused, as is any application but accounts.
    if (app != FVAR_APP_ACCOUNTS || !entry || entry->number == 0) return 0;
    FvarFile file(FVAR_DICTIONARY_FILE);
    if (file.open(true) != BT_OK) return 0;
    const std::vector<unsigned char> record = pack_entry(*entry);
    const auto key = number_key(entry->number);
    // The get-equal both tests for an existing entry and positions the file on it, which update
    // needs. Any status other than found or not found writes nothing and returns 0.
    int status = file.get(BT_GET_EQUAL, 0, key.data(), int(key.size()));
    if (status == BT_OK) status = file.update(record.data(), uint32_t(record.size()), 0);
    else if (status == BT_KEY_NOT_FOUND) status = file.insert(record.data(), uint32_t(record.size()));
    return status == BT_OK ? 1 : 0;
}

// `name` must be null or come from new[], as unpack_entry allocates it.
void fvbb_FVARDICT_zap(FVARDICT *entry) {
    if (!entry) return;
    delete[] entry->name;
    *entry = FVARDICT{};
}

int fvbb_bridge_write(FVAR_APP app, int32_t version, uint32_t from_number, uint32_t to_number) {
    if (app != FVAR_APP_ACCOUNTS || from_number == 0 || to_number == 0) return 0;
    FvarFile file(FVAR_BRIDGES_FILE);
    if (file.open(true) != BT_OK) return 0;
    unsigned char record[FVAR_BRIDGE_RECORD_SIZE];
    put_i32(record + FVAR_BRIDGE_VERSION, version);
    put_u32(record + FVAR_BRIDGE_FROM, from_number);
    put_u32(record + FVAR_BRIDGE_TO, to_number);
    // The first FVAR_BRIDGE_KEY_SIZE bytes of the record serve as the key, so a bridge with the
    // same key fields is overwritten in place and any other is inserted.
    int status = file.get(BT_GET_EQUAL, 0, record, FVAR_BRIDGE_KEY_SIZE);
    if (status == BT_OK) status = file.update(record, sizeof record, 0);
    else if (status == BT_KEY_NOT_FOUND) status = file.insert(record, sizeof record);
    return status == BT_OK ? 1 : 0;
}

int32_t fvbb_database_version(FVAR_APP app) {
    if (app != FVAR_APP_ACCOUNTS) return 0;
    FvarFile file(FVAR_BRIDGES_FILE);
    // The last record in key 0 order gives the version. A missing or empty bridges file or a
    // failed get gives 0, and a negative stored version is raised to 0 as well.
    if (file.open(false) != BT_OK || file.get(BT_GET_LAST, 0, nullptr, 0) != BT_OK) return 0;
    return std::max<int32_t>(0, get_i32(file.record() + FVAR_BRIDGE_VERSION));
}

int fvbb_apply_bridges_to_client(FVAR_APP app, int32_t business_recno, int32_t version, int no_version) {
    if (app != FVAR_APP_ACCOUNTS || business_recno < 1) return 0;
    std::vector<Bridge> bridges;
    if (!read_bridges(&bridges)) return 0;
    // Unless `no_version` is set, only bridges newer than the client's version are kept: with
    // version 3 and bridges of versions 2, 3, 4 and 5, those of 4 and 5 remain.
    if (!no_version)
        bridges.erase(std::remove_if(bridges.begin(), bridges.end(), [&](const Bridge &b) { return b.version <= version; }),
                      bridges.end());
    // With no bridges, no periods or no values file there is nothing to move, which is a success.
    if (bridges.empty()) return 1;
    std::vector<int32_t> periods;
    if (!business_periods(business_recno, &periods)) return 0;
    if (periods.empty()) return 1;
    FvarFile values(FVAR_VALUES_FILE);
    const int opened = values.open(false);
    if (opened == BT_FILE_NOT_FOUND) return 1;
    if (opened != BT_OK) return 0;
    // Bridges run in read order within each period, so A to B followed by B to C ends with A's
    // value under C. A bridge from a number to itself is skipped because move_value would delete
    // the value and then fail to find it again.
    for (int32_t period_id : periods)
        for (const Bridge &bridge : bridges)
            if (bridge.from != bridge.to && !move_value(values, period_id, bridge.from, bridge.to)) return 0;
    return 1;
}
