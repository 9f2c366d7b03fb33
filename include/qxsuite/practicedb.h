// Practice-database classes over the involvements file "QDAT2021.QXL" (layout in
// layout_people.h) and over the files of typed records with tagged items ("QDAT1203.qxl",
// layout_practice.h), and the conversion between the two numberings of involvement types.
//
// The file lies in the record manager's data folder: the folder of the configuration the host
// read last (config_read_conf010 points the record manager at it), which is the module's data
// folder too. On the SQL back end the file is the table "qdat2021" of the practice's database.
//
// Use:
//     unsigned char *record, *key, *variable;
//     PM_DBASE database(&record, &key, &variable);     // opens; sets the three pointers
//     FA_BASIC *access = database.access_pointer();
//     ... fill key ...
//     int status = access->fa_get(BT_GET_GREATER, 1, 0, 0, faba001_constants::FA_NO_REPORT);
//     ... read record (fixed part) and variable (variable part) ...
//                                                      // the destructor closes
//
// A file of typed records goes through the caller's record area, key buffer and field table:
//     unsigned char record[PM_RECORD_AREA_SIZE], key[CLIENT_DATA_KEY_SIZE];
//     int32_t first = 0;
//     FIELD_TABLE fields[] = {{405, 4, FTAB_BYTES, &first}, {FTAB_END, 0, 0, nullptr}};
//     PM_DBASE database(PM_CLIENT_DATA_FILE, record, key, fields);
//     ... fill key, fa_geteq: the fields hold the record's items (TLD_address(405) is &first) ...
//     ... change fields, fa_update (or fill the record's key part and fa_insert) ...
#pragma once

#include "suite_api.h"

#include "fieldtables.h"
#include "layout_people.h"
#include "layout_practice.h"
#include "recordmanager.h"

#include <cstdint>
#include <vector>

// The constants the callers of FA_BASIC pass as their last argument: what becomes of a status
// other than 0.
struct faba001_constants {
    // Returned only.
    static constexpr int FA_NO_REPORT = 0;
    // Returned, and shown through Report_BTRV_Error_btrv020 unless it is 4 (key not found) or
    // 9 (end of file), which walks meet as a matter of course.
    static constexpr int FA_REPORT = 1;
};

// A file of typed records: a key part, then long-tag items (32-bit tag, signed 16-bit length,
// data; the list ends with the tag 0xFFFFFFFF, 0xFFFFFFFE is read as an end too).
struct PM_FILE {
    const char *name;            // in the data folder
    uint32_t items_offset;       // bytes before the items
    uint32_t key_length;         // key 0 in key-buffer form
    uint32_t max_record;         // the longest record
};
inline constexpr PM_FILE PM_CLIENT_DATA_FILE{"QDAT1203.qxl", CLIENT_DATA_ITEMS, CLIENT_DATA_KEY_SIZE,
                                             CLIENT_DATA_MAX_RECORD};
// The record area a caller gives for a file of typed records: at least its longest record.
constexpr int PM_RECORD_AREA_SIZE = 16400;

// Record access on the open file.
//
// Involvements file: the record lies in one buffer (TLD_address()): the fixed part
// (INVOLVEMENT_FIXED_SIZE bytes) followed by the variable part; the key buffer holds
// INVOLVEMENT_KEY_BUFFER_SIZE bytes and more.
//
// File of typed records: the record lies in the caller's record area (TLD_address()), the key in
// the caller's key buffer (key_length bytes), and the items the caller's field table names in the
// fields of the table. A successful get also fills the fields (each cleared first, then set from
// the record's item of its tag, if any); TLD_address(field number) is the place of the field of
// that tag. fa_insert writes the key part of the record area followed by one item per field that
// is not empty (as the suite's field packer does); fa_update rewrites the record last read the
// same way, keeping the items of that record that the table does not name.
//
// A successful get fills the record and the key buffer (with the key of the record found, in the
// key number's layout); a failed get leaves both (and the fields) as they were. Every call
// returns the record manager's status; while the file is not open every call returns the status
// its open ended with.
class QX_SUITE_API FA_BASIC {
public:
    FA_BASIC();
    FA_BASIC(const FA_BASIC &) = delete;
    FA_BASIC &operator=(const FA_BASIC &) = delete;

    // Get equal (operation 5) on `key_number` from the key buffer. `lock_bias` is 0, 100, 200,
    // 300 or 400 (added to the operation); `reserved` is 0. Other values give status 1.
    int fa_geteq(int key_number, int lock_bias, int reserved, int constant);
    // Any get: operations 5 to 13 (equal, next, previous, greater, greater or equal, less, less
    // or equal, first, last); other operations give status 1. Arguments as for fa_geteq.
    int fa_get(int operation, int key_number, int lock_bias, int reserved, int constant);
    // The record buffer: the fixed part, then the variable part (involvements); the record area.
    unsigned char *TLD_address();
    // The field of the table with this tag (item number); null when the table has none, and on
    // the involvements file.
    void *TLD_address(uint32_t field_number);
    // Inserts the record in the buffer (INVOLVEMENT_RECORD_SIZE bytes; for a file of typed records
    // as said above); the key buffer then holds its key 0. 5 when its key is already taken.
    int fa_insert();
    // Rewrites the record last read with the record in the buffer.
    int fa_update();

    int status() const { return status_; }
    // Length of the record last read (a record stored shorter than INVOLVEMENT_RECORD_SIZE reads
    // with its missing tail as zeros).
    uint32_t data_length() const { return length_; }
    unsigned char *key_buffer() { return key_; }

    // The last get any FA_BASIC of this process sent to the record manager: the operation with
    // its lock bias added, and the key number. For diagnostics.
    struct Request {
        int operation = -1;
        int key_number = -1;
    };
    static Request last_request();

private:
    friend class PM_DBASE;
    void use_typed_records(const PM_FILE &file, unsigned char *record, unsigned char *key, const FIELD_TABLE *fields);
    int open();
    int close();
    int finish(int operation, int status, int constant);
    uint32_t read_capacity() const;
    // The record to write from the record area and the fields; false when it is too long.
    bool build_typed_record(bool keep_unnamed_items, std::vector<unsigned char> *record) const;
    int write_typed_record(int operation, bool keep_unnamed_items);

    static constexpr int RECORD_CAPACITY = 512;
    PositionBlock position_{};
    bool open_ = false;
    int open_status_ = BT_FILE_NOT_OPEN;
    int status_ = BT_FILE_NOT_OPEN;
    int last_key_ = 0;
    uint32_t length_ = 0;
    char path_[BT_MAX_PATH] = {};
    unsigned char record_[RECORD_CAPACITY] = {};
    unsigned char key_[BT_MAX_KEY_LENGTH] = {};
    // The file, and where its record and key lie: the buffers above for the involvements file,
    // the caller's for a file of typed records.
    const char *file_name_ = nullptr;
    unsigned char *area_ = record_;
    unsigned char *keys_ = key_;
    uint32_t key_length_ = BT_MAX_KEY_LENGTH;
    bool typed_ = false;
    const FIELD_TABLE *fields_ = nullptr;
    uint32_t items_offset_ = 0;
    uint32_t max_record_ = RECORD_CAPACITY;
    std::vector<unsigned char> stored_;   // the typed record last read or written
};

// The practice database as one object: opening the involvements file (or a file of typed
// records) on construction (creating it, empty, when it does not exist yet), closing it on
// destruction.
class QX_SUITE_API PM_DBASE {
public:
    // Sets *record to the record buffer (fixed part), *key to the key buffer and *variable to the
    // variable part (record + INVOLVEMENT_FIXED_SIZE). Null addresses are skipped.
    PM_DBASE(unsigned char **record, unsigned char **key, unsigned char **variable);
    // Opens a file of typed records (creating it, empty, when it does not exist yet) over the
    // caller's record area (at least file.max_record bytes), key buffer (file.key_length bytes)
    // and field table (ended by FTAB_END; the fields must stay valid while the object lives).
    PM_DBASE(const PM_FILE &file, unsigned char *record, unsigned char *key, const FIELD_TABLE *fields);
    ~PM_DBASE();
    PM_DBASE(const PM_DBASE &) = delete;
    PM_DBASE &operator=(const PM_DBASE &) = delete;

    FA_BASIC *access_pointer() { return &access_; }
    // 0 when the file is open.
    int open_status() const { return access_.open_status_; }

private:
    FA_BASIC access_;
};

// Involvement types exist in two numberings: the current one, stored in the involvements file,
// and the older "status" numbering the rest of the module works in. The current numbering
// starts at 1 where the older one started at 0 and keeps the order, so every type t is status
// t - 1: types 1 to 5 are statuses 0 to 4 (status 1, type 2, is the trading involvement: the
// director, partner, proprietor, officer, member or trustee), and the numbers beyond, added
// since, go on the same way. The two functions are exact inverses over every 32-bit value (the
// arithmetic wraps at the ends of the range).
QX_SUITE_API int pmfh2021_convert_2009_status_to_2021_type(int status);
QX_SUITE_API int pmfh2021_convert_2021_type_to_2009_status(int type);
