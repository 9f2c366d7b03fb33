// Practice-database classes over the involvements file "QDAT2021.QXL" (layout in
// layout_people.h), and the conversion between the two numberings of involvement types.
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
#pragma once

#include "layout_people.h"
#include "recordmanager.h"

#include <cstdint>

// The constants the callers of FA_BASIC pass as their last argument: what becomes of a status
// other than 0.
struct faba001_constants {
    // Returned only.
    static constexpr int FA_NO_REPORT = 0;
    // Returned, and shown through Report_BTRV_Error_btrv020 unless it is 4 (key not found) or
    // 9 (end of file), which walks meet as a matter of course.
    static constexpr int FA_REPORT = 1;
};

// Record access on the open involvements file. The record lies in one buffer (TLD_address()):
// the fixed part (INVOLVEMENT_FIXED_SIZE bytes) followed by the variable part; the key buffer
// holds INVOLVEMENT_KEY_BUFFER_SIZE bytes and more. A successful get fills the record and the
// key buffer (with the key of the record found, in the key number's layout); a failed get
// leaves both as they were. Every call returns the record manager's status; while the file is
// not open every call returns the status its open ended with.
class FA_BASIC {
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
    // The record buffer: the fixed part, then the variable part.
    unsigned char *TLD_address();
    // Inserts the record in the buffer (INVOLVEMENT_RECORD_SIZE bytes); the key buffer then
    // holds its key 0. 5 when its involvement number and other key fields are already taken.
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
    int open();
    int close();
    int finish(int operation, int status, int constant);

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
};

// The practice database as one object: opening the involvements file on construction (creating
// it, empty, when it does not exist yet), closing it on destruction.
class PM_DBASE {
public:
    // Sets *record to the record buffer (fixed part), *key to the key buffer and *variable to the
    // variable part (record + INVOLVEMENT_FIXED_SIZE). Null addresses are skipped.
    PM_DBASE(unsigned char **record, unsigned char **key, unsigned char **variable);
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
int pmfh2021_convert_2009_status_to_2021_type(int status);
int pmfh2021_convert_2021_type_to_2009_status(int type);
