// The financial-variable library: the values of a client's F variables, kept per account period,
// with the dictionary that describes the variables and the bridges that carry values from one
// variable number to another when the F variable database moves to a new version.
//
// Storage (the data folder of the record manager in force, file or SQL back end):
//   "QDAT3005.QXL"  values: one record per account period and F variable number;
//   "QDAT3006.QXL"  dictionary: one entry per F variable number;
//   "QDAT3007.QXL"  bridges: (version, from number, to number).
// Missing files read as empty; a write creates its file from the catalogue.
//
// Values. A value belongs to one account period (its record number, the account periods' key 1)
// and one F variable number; a period holds at most one value per number. It carries its type
// (FVAR_TYPE), its reference type (FVAR_REFERENCE_TYPE) and its data. A value whose reference
// type is FVAR_REFERENCE_CLIENT is client-related data: the client walks return those, the
// ordinary walks all the others, the tidy walks both. Every walk returns the period's values in
// ascending order of their number.
//
// Every call takes the application first; only FVAR_APP_ACCOUNTS (1) is served, any other value
// fails the call.
#pragma once

#include "suite_api.h"

#include "catalogue.h"

#include <cstdint>
#include <string>

enum FVAR_APP : int32_t {
    FVAR_APP_ACCOUNTS = 1,
};

// The form of a value's data. Numbers are little-endian; texts are kept without a terminating
// zero and hold no zero byte (a text is cut at its first zero byte when written).
enum FVAR_TYPE : int32_t {
    FVAR_TYPE_TEXT = 0,      // text of at most FVAR_MAX_TEXT_LENGTH bytes
    FVAR_TYPE_INTEGER = 1,   // signed 32-bit
    FVAR_TYPE_AMOUNT = 2,    // IEEE 754 double, 8 bytes
    FVAR_TYPE_DATE = 3,      // signed 32-bit day number
    FVAR_TYPE_FLAG = 4,      // signed 32-bit: 1 yes, 0 no
    FVAR_TYPE_MEMO = 5,      // text of at most FVAR_MAX_DATA_LENGTH bytes
};

// Where a value comes from. The library itself only tells client-related values apart.
enum FVAR_REFERENCE_TYPE : int32_t {
    FVAR_REFERENCE_NONE = 0,
    FVAR_REFERENCE_ENTERED = 1,      // entered by the user
    FVAR_REFERENCE_IMPORTED = 2,     // taken over from another program
    FVAR_REFERENCE_CALCULATED = 3,   // worked out by the suite
    FVAR_REFERENCE_CLIENT = 5,       // client-related data
};

constexpr uint32_t FVAR_MAX_TEXT_LENGTH = 255;
constexpr uint32_t FVAR_MAX_DATA_LENGTH = 65000;

// Item descriptor: one value as the walks hand it out. `data` points to `length` bytes followed
// by one zero byte (so that a text may be used as a C string); it is owned by the descriptor and
// released by the next walk call on it or by fvbb_FVARDATA_zap. A descriptor must start zeroed
// (as default-constructed) or zapped.
struct FVARDATA {
    uint32_t number = 0;
    FVAR_TYPE type = FVAR_TYPE_TEXT;
    FVAR_REFERENCE_TYPE reference_type = FVAR_REFERENCE_NONE;
    uint32_t length = 0;
    unsigned char *data = nullptr;
};

// The descriptor as it travels in files: 20 bytes, little-endian: number (0), type (4), reference
// type (8), length (12) and a 4-byte slot at 16 where the 32-bit suite kept the data address. The
// slot is written as 0 and ignored when read: a reader takes the data from what follows, never
// from the slot.
constexpr int FVARDATA_FILE_SIZE = 20;
constexpr int FVARDATA_NUMBER = 0;
constexpr int FVARDATA_TYPE = 4;
constexpr int FVARDATA_REFERENCE_TYPE = 8;
constexpr int FVARDATA_LENGTH = 12;
constexpr int FVARDATA_ADDRESS = 16;

inline void FvarPackDescriptor(const FVARDATA &item, unsigned char out[FVARDATA_FILE_SIZE]) {
    put_i32(out + FVARDATA_NUMBER, int32_t(item.number));
    put_i32(out + FVARDATA_TYPE, item.type);
    put_i32(out + FVARDATA_REFERENCE_TYPE, item.reference_type);
    put_i32(out + FVARDATA_LENGTH, int32_t(item.length));
    put_i32(out + FVARDATA_ADDRESS, 0);
}

// The descriptor read from a file; `data` is null.
inline FVARDATA FvarUnpackDescriptor(const unsigned char in[FVARDATA_FILE_SIZE]) {
    FVARDATA item;
    item.number = uint32_t(get_i32(in + FVARDATA_NUMBER));
    item.type = FVAR_TYPE(get_i32(in + FVARDATA_TYPE));
    item.reference_type = FVAR_REFERENCE_TYPE(get_i32(in + FVARDATA_REFERENCE_TYPE));
    item.length = uint32_t(get_i32(in + FVARDATA_LENGTH));
    return item;
}

// Dictionary entry. `name` is owned by the entry and released by fvbb_FVARDICT_zap.
constexpr uint32_t FVARDICT_WITHDRAWN = 1;   // flag: no longer in use
constexpr uint32_t FVAR_MAX_NAME_LENGTH = 63;
struct FVARDICT {
    uint32_t number = 0;
    FVAR_REFERENCE_TYPE reference_type = FVAR_REFERENCE_NONE;   // FVAR_REFERENCE_CLIENT: client-related
    FVAR_TYPE type = FVAR_TYPE_TEXT;
    uint32_t max_length = 0;     // 0: as the type allows
    uint32_t flags = 0;
    char *name = nullptr;        // NUL-terminated, at most FVAR_MAX_NAME_LENGTH characters
};

// The text objects a caller may hand to the writes: a write with `report` set appends one line to
// `written` when it stores a value ("F variable 1234 written to account period 56") or keeps the
// one there ("F variable 1234 kept in account period 56"), and to `refused` when it refuses ("F
// variable 1234 not written to account period 56: <why>"). Either may be null.
using FVAR_TEXT = std::string;

// The F variable database version: the highest bridge version (0 without bridges).
QX_SUITE_API int32_t fvbb_database_version(FVAR_APP app);

// Walks of one account period. `with_data`: 1 fills `item->data`, 0 leaves it null (length is
// always given). `reserved`: 0. 1 while a value was returned, 0 at the end (or on a failure);
// the next call goes on after `item->number`.
QX_SUITE_API int fvbb_client_data_get_first(FVAR_APP app, int32_t period_id, int with_data, FVARDATA *item, int reserved);
QX_SUITE_API int fvbb_client_data_get_next(FVAR_APP app, int32_t period_id, int with_data, FVARDATA *item, int reserved);
QX_SUITE_API int fvbb_data_get_first(FVAR_APP app, int32_t period_id, int with_data, FVARDATA *item, int reserved);
QX_SUITE_API int fvbb_data_get_next(FVAR_APP app, int32_t period_id, int with_data, FVARDATA *item, int reserved);

// Tidy walks: every value of the period, client-related or not; removing the value just returned
// does not disturb the walk.
QX_SUITE_API int fvbb_data_get_first_for_tidy(FVAR_APP app, int32_t period_id, FVARDATA *item, int with_data);
QX_SUITE_API int fvbb_data_get_next_for_tidy(FVAR_APP app, int32_t period_id, FVARDATA *item, int with_data);
// Removes the value of `number` in the period: 1 when one was removed, 0 otherwise.
QX_SUITE_API int fvbb_data_remove_for_tidy(FVAR_APP app, uint32_t number, int32_t period_id, int reserved);
// One value: 1 with the value in `item` (data filled), 0 when there is none.
QX_SUITE_API int fvbb_data_read(FVAR_APP app, uint32_t number, int32_t period_id, FVARDATA *item);

// Releases what a descriptor or dictionary entry holds and zeroes it.
QX_SUITE_API void fvbb_FVARDATA_zap(FVARDATA *item);
QX_SUITE_API void fvbb_FVARDICT_zap(FVARDICT *entry);

// Dictionary lookup. `active_only`: 1 counts a withdrawn entry as missing. `with_name`: 1 fills
// `entry->name`. `reserved`: 0. 1 with the entry filled when the variable exists, 0 otherwise (the
// entry is then zeroed).
QX_SUITE_API int fvbb_dictionary_get(FVAR_APP app, uint32_t number, int active_only, int with_name, FVARDICT *entry,
                        int reserved);
// Adds or replaces a dictionary entry: 1, or 0 on a failure.
QX_SUITE_API int fvbb_dictionary_write(FVAR_APP app, const FVARDICT *entry);
// Adds or replaces the bridge of `version` from one number: 1, or 0 on a failure.
QX_SUITE_API int fvbb_bridge_write(FVAR_APP app, int32_t version, uint32_t from_number, uint32_t to_number);

// Value forms of the writes.
constexpr int FVAR_FORM_TYPED = 0;    // the data has the form of its type
constexpr int FVAR_FORM_NUMBER = 1;   // the data is a signed 32-bit number, converted to the type
                                      // (a text gets its decimal digits, an amount its value)

// Writes the value of `number` in the period. `form`: FVAR_FORM_TYPED or FVAR_FORM_NUMBER.
// `replace_existing`: 1 replaces a value already there; 0 keeps it and counts as success.
// `length`: the bytes of data; 0 takes the length from the type: 4 or 8 bytes for a number, up to
// the terminating zero for a text (which must then have one within FVAR_MAX_DATA_LENGTH + 1
// bytes). A number type with another length, a text longer than its type allows, an unknown
// type, a null data pointer, number 0 or a period id below 1 are refused. `report`: 1 notes the
// outcome in `written` / `refused`. 1 when written (or kept), 0 when refused or failed.
QX_SUITE_API int fvbb_data_write_by_type(FVAR_APP app, uint32_t number, int32_t period_id, int form, int replace_existing,
                            FVAR_REFERENCE_TYPE reference_type, FVAR_TYPE type, const void *data, uint32_t length,
                            int report, FVAR_TEXT *written, FVAR_TEXT *refused);
// As fvbb_data_write_by_type, for a value taken under an older database version: the number is
// first carried along every bridge (in version order) that leads away from it, and the value is
// written under the number reached.
QX_SUITE_API int fvbb_data_write_by_type_and_bridge(FVAR_APP app, uint32_t number, int32_t period_id, int form,
                                       int replace_existing, FVAR_REFERENCE_TYPE reference_type, FVAR_TYPE type,
                                       const void *data, uint32_t length, int report, FVAR_TEXT *written,
                                       FVAR_TEXT *refused);

// Brings a client's values up to the current database version: in every account period of the
// business, each bridge newer than `version` (every bridge when `no_version` is non-zero), in
// version order, moves the value of its from-number to its to-number (replacing a value there).
// 1 on success (also when there is nothing to move), 0 on a failure or a business record number
// below 1.
QX_SUITE_API int fvbb_apply_bridges_to_client(FVAR_APP app, int32_t business_recno, int32_t version, int no_version);

// Removes every value of an account period (the SQL back end's quick removal; it works the same on
// the file back end). The record-manager status (0 when done); `removed`, when given, receives the
// number of values removed.
QX_SUITE_API int CICOREDeleteFVARPeriodData(int32_t period_id, int *removed);
