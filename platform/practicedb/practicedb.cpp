// Practice-database classes over the involvements file, through the record manager.
#include "practicedb.h"

#include "catalogue.h"
#include "rm_engine.h"

#include <cstring>

namespace {

constexpr const char *INVOLVEMENTS_FILE = "QDAT2021.QXL";

bool valid_lock_bias(int bias) { return bias >= 0 && bias <= 4 * BT_LOCK_BIAS && bias % BT_LOCK_BIAS == 0; }

bool is_get(int operation) { return operation >= BT_GET_EQUAL && operation <= BT_GET_LAST; }

FA_BASIC::Request last_get;

}  // namespace

FA_BASIC::FA_BASIC() = default;

int FA_BASIC::open() {
    Set_Path_btrv020(path_, qx::rm::environment().data_folder.c_str(), INVOLVEMENTS_FILE);
    char owner[BT_OWNER_LENGTH] = BT_MODULE_OWNER;
    uint32_t length = sizeof owner;
    int status = QXWinBTRV(BT_OPEN, &position_, owner, &length, path_, 0);
    if (status == BT_FILE_NOT_FOUND) {
        // A practice database without involvements yet: the file is made, empty, and opened.
        unsigned char spec[1024];
        const int spec_length = catalogue_file_spec(INVOLVEMENTS_FILE, spec, sizeof spec);
        const int created = _btcreate(qx::rm::environment().data_folder.c_str(), INVOLVEMENTS_FILE, spec,
                                      spec_length, BT_MODULE_OWNER, "practicedb", __LINE__, 0);
        if (created == BT_OK || created == BT_FILE_ALREADY_EXISTS) {
            length = sizeof owner;
            status = QXWinBTRV(BT_OPEN, &position_, owner, &length, path_, 0);
        } else {
            status = created;
        }
    }
    open_ = status == BT_OK;
    open_status_ = status_ = status;
    return status;
}

int FA_BASIC::close() {
    if (!open_) return BT_OK;
    uint32_t length = 0;
    open_ = false;
    open_status_ = BT_FILE_NOT_OPEN;
    return status_ = QXWinBTRV(BT_CLOSE, &position_, nullptr, &length, nullptr, 0);
}

int FA_BASIC::finish(int operation, int status, int constant) {
    status_ = status;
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
    // Read into a scratch buffer so that a failed get leaves the record as it was.
    unsigned char found[RECORD_CAPACITY] = {};
    unsigned char key[BT_MAX_KEY_LENGTH];
    std::memcpy(key, key_, sizeof key);
    uint32_t length = sizeof found;
    last_get = Request{operation + lock_bias, key_number};
    int status = QXWinBTRV(operation + lock_bias, &position_, found, &length, key, key_number);
    if (status == BT_DATA_BUFFER_TOO_SHORT) {
        // A record longer than this version knows: its known parts are all that is read.
        length = sizeof found;
        status = BT_OK;
    }
    if (status == BT_OK) {
        std::memcpy(record_, found, sizeof record_);
        std::memcpy(key_, key, sizeof key_);
        length_ = length;
        last_key_ = key_number;
    }
    return finish(operation, status, constant);
}

unsigned char *FA_BASIC::TLD_address() { return record_; }

FA_BASIC::Request FA_BASIC::last_request() { return last_get; }

int FA_BASIC::fa_insert() {
    if (!open_) return status_ = open_status_;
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
    uint32_t length = INVOLVEMENT_RECORD_SIZE;
    const int status = QXWinBTRV(BT_UPDATE, &position_, record_, &length, key_, last_key_);
    if (status == BT_OK) length_ = INVOLVEMENT_RECORD_SIZE;
    return status_ = status;
}

PM_DBASE::PM_DBASE(unsigned char **record, unsigned char **key, unsigned char **variable) {
    access_.open();
    if (record) *record = access_.record_;
    if (key) *key = access_.key_;
    if (variable) *variable = access_.record_ + INVOLVEMENT_FIXED_SIZE;
}

PM_DBASE::~PM_DBASE() { access_.close(); }

int pmfh2021_convert_2009_status_to_2021_type(int status) { return int(uint32_t(status) + 1u); }

int pmfh2021_convert_2021_type_to_2009_status(int type) { return int(uint32_t(type) - 1u); }
