// The accounts-period service: per-period confirmation of extracts and the record of the
// extracts taken, in "QDAT1210.QXL" of the data folder.
#include "apperiod.h"

#include "catalogue.h"
#include "host_internal.h"
#include "recordmanager.h"
#include "ui_services.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr const char *QUESTION_TITLE = "Extract Accounts Period";

// The settings file, open for the life of the object.
class PeriodFile {
public:
    // Opens the file; with `create`, makes it first when it is missing.
    explicit PeriodFile(bool create) {
        Set_Path_btrv020(path_, qx::host::options().data_folder.c_str(), APPERIOD_FILE_NAME);
        status_ = open();
        if (status_ == BT_FILE_NOT_FOUND && create) {
            status_ = make();
            if (status_ == BT_OK) status_ = open();
        }
    }
    // A commit failure at this close stays in the record manager's first_commit_failure;
    // writers close explicitly.
    ~PeriodFile() { (void)close(); }
    // BT_OK, or the failure of the file's writes (its commit); nothing when it was not open.
    int close() {
        if (status_ != BT_OK) return BT_OK;
        status_ = BT_FILE_NOT_OPEN;
        uint32_t length = 0;
        return QXWinBTRV(BT_CLOSE, &position_, nullptr, &length, nullptr, 0);
    }
    PeriodFile(const PeriodFile &) = delete;
    PeriodFile &operator=(const PeriodFile &) = delete;

    int status() const { return status_; }
    const char *path() const { return path_; }

    // Reads the period's record into `record` (APPERIOD_RECORD_SIZE bytes, cleared first).
    int read(int32_t period_id, unsigned char *record) {
        std::memset(record, 0, APPERIOD_RECORD_SIZE);
        unsigned char key[BT_MAX_KEY_LENGTH] = {};
        put_i32(key, period_id);
        uint32_t length = APPERIOD_RECORD_SIZE;
        return QXWinBTRV(BT_GET_EQUAL, &position_, record, &length, key, 0);
    }
    // Inserts (2) or updates (3) the record last read.
    int write(int operation, unsigned char *record) {
        unsigned char key[BT_MAX_KEY_LENGTH] = {};
        uint32_t length = APPERIOD_RECORD_SIZE;
        return QXWinBTRV(operation, &position_, record, &length, key, 0);
    }

private:
    int open() {
        char owner[BT_OWNER_LENGTH] = BT_MODULE_OWNER;
        uint32_t length = sizeof owner;
        return QXWinBTRV(BT_OPEN, &position_, owner, &length, path_, 0);
    }
    int make() {
        unsigned char spec[256];
        const int spec_length = catalogue_file_spec(APPERIOD_FILE_NAME, spec, sizeof spec);
        if (spec_length <= 0) return BT_INVALID_KEY_SPEC;
        PositionBlock creating{};
        uint32_t length = uint32_t(spec_length);
        int status = QXWinBTRV(BT_CREATE, &creating, spec, &length, path_, -1);
        if (status == BT_FILE_ALREADY_EXISTS) return BT_OK;   // made meanwhile by another user
        if (status != BT_OK) return status;
        status = open();
        if (status != BT_OK) return status;
        char owner[BT_OWNER_LENGTH] = BT_MODULE_OWNER;
        length = sizeof owner;
        status = QXWinBTRV(BT_SET_OWNER, &position_, owner, &length, owner, 0);
        uint32_t none = 0;
        const int closed = QXWinBTRV(BT_CLOSE, &position_, nullptr, &none, nullptr, 0);
        position_ = PositionBlock{};
        return status != BT_OK ? status : closed;
    }

    PositionBlock position_{};
    char path_[BT_MAX_PATH] = {};
    int status_ = BT_FILE_NOT_OPEN;
};

// The period's record: BT_OK when found, BT_KEY_NOT_FOUND when the period (or the whole file) has
// none (the record is then all zero), another status when it cannot be read.
int read_period(int32_t period_id, unsigned char *record) {
    std::memset(record, 0, APPERIOD_RECORD_SIZE);
    PeriodFile file(false);
    if (file.status() == BT_FILE_NOT_FOUND) return BT_KEY_NOT_FOUND;
    if (file.status() != BT_OK) return file.status();
    return file.read(period_id, record);
}

// Reads the period's record, lets `change` alter it, and writes it back (inserting a new one,
// keyed by the period, when there was none). `operation_out` receives the failing operation.
template <class Change>
int change_period(int32_t period_id, Change change, int *operation_out, char *path_out) {
    PeriodFile file(true);
    if (path_out) std::snprintf(path_out, BT_MAX_PATH, "%s", file.path());
    *operation_out = BT_OPEN;
    if (file.status() != BT_OK) return file.status();
    unsigned char record[APPERIOD_RECORD_SIZE];
    int status = file.read(period_id, record);
    int operation = BT_UPDATE;
    if (status == BT_KEY_NOT_FOUND) {
        std::memset(record, 0, sizeof record);
        put_i32(record + APPERIOD_ID, period_id);
        operation = BT_INSERT;
    } else if (status != BT_OK) {
        *operation_out = BT_GET_EQUAL;
        return status;
    }
    change(record);
    *operation_out = operation;
    status = file.write(operation, record);
    if (status != BT_OK) return status;
    *operation_out = BT_CLOSE;   // the change is committed at the close
    return file.close();
}

void fill_result(unsigned char *result, int32_t period_id, uint32_t extracted) {
    if (!result) return;
    put_i32(result, period_id);
    put_i32(result + 4, int32_t(extracted));
}

bool asks_first(int32_t period_id) {
    unsigned char record[APPERIOD_RECORD_SIZE];
    return read_period(period_id, record) == BT_OK && get_i16(record + APPERIOD_CONFIRM) == 1;
}

// 0 = Yes.
int ask_to_extract(int32_t period_id, const char *chart_code) {
    char text[256];
    if (chart_code && *chart_code)
        std::snprintf(text, sizeof text,
                      "Accounts period %d on chart %.4s must be confirmed before it is extracted.\n\nExtract it now?",
                      period_id, chart_code);
    else
        std::snprintf(text, sizeof text, "Accounts period %d must be confirmed before it is extracted.\n\nExtract it now?",
                      period_id);
    return Yesno_gfor010(QUESTION_TITLE, text, "N");
}

}  // namespace

int ap_check_BAP_status(int32_t period_id, const char *, uint32_t *flags, int, int, unsigned char result[BAP_RESULT_SIZE],
                        int) {
    if (!flags) return 0;
    unsigned char record[APPERIOD_RECORD_SIZE];
    const int status = read_period(period_id, record);
    if (status != BT_OK && status != BT_KEY_NOT_FOUND) return 0;
    const uint32_t extracted = uint32_t(get_i32(record + APPERIOD_EXTRACTED));
    *flags = 0;
    if (get_i16(record + APPERIOD_CONFIRM) == 1) *flags |= BAP_FLAG_CONFIRM;
    if (extracted != 0) *flags |= BAP_FLAG_EXTRACTED;
    fill_result(result, period_id, extracted);
    return 1;
}

int ap_inform_BAP_extracted_extended(int32_t period_id, int, unsigned char result[BAP_RESULT_SIZE],
                                     const char *chart_code, int bulk, int forget) {
    if (!bulk && asks_first(period_id) && ask_to_extract(period_id, chart_code) != 0) return 0;
    const uint32_t now = uint32_t(std::time(nullptr));
    int operation = 0;
    char path[BT_MAX_PATH] = {};
    const int status = change_period(
        period_id,
        [&](unsigned char *record) {
            put_i32(record + APPERIOD_EXTRACTED, int32_t(now));
            put_i16(record + APPERIOD_FORGET, forget ? 1 : 0);
            std::memset(record + APPERIOD_CHART, 0, 5);
            if (chart_code) std::memcpy(record + APPERIOD_CHART, chart_code, strnlen(chart_code, 4));
        },
        &operation, path);
    if (status != BT_OK) {
        if (!bulk) Report_BTRV_Error_btrv020(operation, status, path);
    } else {
        fill_result(result, period_id, now);
    }
    return 1;
}

int ap_set_BAP_confirmation(int32_t period_id, int on) {
    int operation = 0;
    return change_period(
        period_id, [&](unsigned char *record) { put_i16(record + APPERIOD_CONFIRM, on ? 1 : 0); }, &operation,
        nullptr);
}

int ap_get_BAP_extract(int32_t period_id, uint32_t *extracted_time, int *forget) {
    unsigned char record[APPERIOD_RECORD_SIZE];
    if (read_period(period_id, record) != BT_OK) return 0;
    const uint32_t extracted = uint32_t(get_i32(record + APPERIOD_EXTRACTED));
    if (extracted == 0) return 0;
    if (extracted_time) *extracted_time = extracted;
    if (forget) *forget = get_i16(record + APPERIOD_FORGET);
    return 1;
}
