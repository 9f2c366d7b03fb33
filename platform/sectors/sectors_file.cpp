// The sectors file: its one reference-counted open, the record last read, raw reads, writes of
// packed field sets, deletes and the check made before a delete.
#include "sectors_internal.h"

#include "catalogue.h"
#include "fieldtables.h"
#include "host.h"
#include "host_internal.h"
#include "recordmanager.h"

#include <cstring>

namespace qx::sectors {
namespace {

// The largest record the library reads: its own records are at most SECTOR_MAX_RECORD bytes,
// other tools may have written longer ones.
constexpr uint32_t READ_CAPACITY = 4096;
// Access bits that allow a change of sectors (as for the post files).
constexpr int CHANGE_ACCESS = 11;
constexpr const char *TRACE_NAME = "SECTOR_TRACE";

// One state for the whole program. open_count counts the open calls not yet matched by closes, and
// record keeps the bytes of the last good read, valid only while have_record is set.
struct SectorsState {
    PositionBlock position{};
    int open_count = 0;
    int trace = 0;
    char path[BT_MAX_PATH] = {};
    bool have_record = false;                  // a record was read and is still the current one
    unsigned char record[READ_CAPACITY] = {};
    uint32_t length = 0;
};

// A function-local static, created on first use and shared by every function that works on the
// sectors file.
SectorsState &state() {
    static SectorsState s;
    return s;
}

void sectors_path(char *path) {
    Set_Path_btrv020(path, qx::host::options().data_folder.c_str(), SECTORS_FILE_NAME);
}

// Only the remainder by BT_LOCK_BIAS is checked against the get operations, so a read with a lock
// bias added passes like the plain read; negative operations are refused.
bool is_read(int operation) {
    const int base = operation % BT_LOCK_BIAS;
    return operation >= 0 && base >= BT_GET_EQUAL && base <= BT_GET_LAST;
}

// Traces only when the latest open call passed 1.
void trace_failure(const char *what, int32_t type, int status) {
    if (state().trace == 1) Trace(1, 0, TRACE_NAME, "%s of sector type %i failed with status %i", what, type, status);
}

int check_access(int business_type) {
    return Check_Access_btrv020_ex(qx::host::session(), CHANGE_ACCESS, 0, business_type);
}

}  // namespace

// Needs the file open and a get operation. The caller's key needs only SECTOR_KEY_SIZE bytes,
// since the call works on a full-size copy whose first SECTOR_KEY_SIZE bytes go back to the
// caller.
int read_record(int operation, unsigned char *key) {
    SectorsState &s = state();
    if (s.open_count == 0) return BT_FILE_NOT_OPEN;
    if (!is_read(operation) || !key) return BT_INVALID_OPERATION;
    unsigned char key_buffer[BT_MAX_KEY_LENGTH] = {};
    std::memcpy(key_buffer, key, SECTOR_KEY_SIZE);
    uint32_t length = READ_CAPACITY;
    const int status = QXWinBTRV(operation, &s.position, s.record, &length, key_buffer, 0);
    // A failed read leaves no current record, so an update or delete is refused until a read
    // succeeds again.
    s.have_record = status == BT_OK;
    s.length = s.have_record ? length : 0;
    // A record too long for the library still gives its key, so that a walk can step past it.
    if (status == BT_OK || status == BT_DATA_BUFFER_TOO_SHORT) std::memcpy(key, key_buffer, SECTOR_KEY_SIZE);
    return status;
}

// Returns the library's own buffer, which the next read or update overwrites; a caller that needs
// the bytes longer must copy them first.
const unsigned char *last_record(uint32_t *length) {
    const SectorsState &s = state();
    if (length) *length = s.have_record ? s.length : 0;
    return s.have_record ? s.record : nullptr;
}

int write_record(int32_t type, int operation, const unsigned char *key, const FIELD_TABLE *table,
                 int business_type) {
    SectorsState &s = state();
    if (s.open_count == 0) return BT_FILE_NOT_OPEN;
    // Only inserts and updates pass. The key must carry the type of the typed write that calls
    // this, and a number of at least 1.
    if (!key || !table || (operation != BT_INSERT && operation != BT_UPDATE)) return BT_INVALID_OPERATION;
    if (get_i32(key + SECTOR_TYPE) != type || get_i32(key + SECTOR_NUMBER) < 1) return BT_INVALID_OPERATION;
    // An update rewrites the record at the current position, so it needs a record still current
    // from a read.
    if (operation == BT_UPDATE && !s.have_record) return BT_INVALID_POSITIONING;
    // The access check runs before packing, so a refused change packs nothing.
    int status = check_access(business_type);
    if (status != BT_OK) return status;
    unsigned char record[SECTOR_MAX_RECORD];
    std::memcpy(record, key, SECTOR_KEY_SIZE);
    // A negative count means the items do not fit after the key; it is reported as a short buffer
    // and nothing is written.
    const int items = pack_field_items(FTAB_LONG_TAGS, table, record + SECTOR_ITEMS, SECTOR_MAX_RECORD - SECTOR_ITEMS);
    if (items < 0) {
        status = BT_DATA_BUFFER_TOO_SHORT;
    } else {
        unsigned char key_buffer[BT_MAX_KEY_LENGTH] = {};
        std::memcpy(key_buffer, key, SECTOR_KEY_SIZE);
        uint32_t length = uint32_t(SECTOR_ITEMS + items);
        status = QXWinBTRV(operation, &s.position, record, &length, key_buffer, 0);
        // An insert leaves no record last read; an update that worked makes the new record it.
        if (operation == BT_INSERT) {
            s.have_record = false;
        } else if (status == BT_OK) {
            std::memcpy(s.record, record, size_t(SECTOR_ITEMS + items));
            s.length = uint32_t(SECTOR_ITEMS + items);
        }
    }
    if (status != BT_OK) trace_failure(operation == BT_INSERT ? "Insert" : "Update", type, status);
    return status;
}

}  // namespace qx::sectors

using qx::sectors::state;
using qx::sectors::READ_CAPACITY;

// Counts the opens: only the first opens the file, later calls just raise the count, and each open
// needs one close. The trace flag is taken from every call, including those that only count.
int Open_Sectors_File_accp952_ex(int trace) {
    auto &s = state();
    s.trace = trace;
    if (s.open_count > 0) {
        ++s.open_count;
        return BT_OK;
    }
    qx::sectors::sectors_path(s.path);
    char owner[BT_OWNER_LENGTH] = BT_MODULE_OWNER;
    uint32_t length = sizeof owner;
    s.position = PositionBlock{};
    const int status = QXWinBTRV(BT_OPEN, &s.position, owner, &length, s.path, 0);
    if (status != BT_OK) {
        // A failed open leaves the count at 0 and the position cleared, so the other calls answer
        // that the file is not open.
        s.position = PositionBlock{};
        qx::sectors::trace_failure("Open", 0, status);
        return status;
    }
    s.open_count = 1;
    s.have_record = false;
    return BT_OK;
}

// Only the close matching the first open closes the file; earlier closes just lower the count and
// keep the record last read.
int Close_Sectors_File_accp952(void) {
    auto &s = state();
    if (s.open_count == 0) return BT_FILE_NOT_OPEN;
    if (--s.open_count > 0) return BT_OK;
    s.have_record = false;
    uint32_t length = 0;
    const int status = QXWinBTRV(BT_CLOSE, &s.position, nullptr, &length, nullptr, 0);
    s.position = PositionBlock{};
    return status;
}

// Creates the file from the catalogue's key spec, then opens it once to set the owner and closes
// it again.
int Create_Sectors_File_accp952(void) {
    char path[BT_MAX_PATH];
    qx::sectors::sectors_path(path);
    unsigned char spec[512];
    const int spec_length = catalogue_file_spec(SECTORS_FILE_NAME, spec, sizeof spec);
    if (spec_length <= 0) return BT_INVALID_KEY_SPEC;
    PositionBlock position{};
    uint32_t length = uint32_t(spec_length);
    // Key number -1: a sectors file that exists already is kept.
    int status = QXWinBTRV(BT_CREATE, &position, spec, &length, path, -1);
    // An existing file counts as created, and its owner is left as it is.
    if (status == BT_FILE_ALREADY_EXISTS) return BT_OK;
    if (status != BT_OK) return status;
    char owner[BT_OWNER_LENGTH] = BT_MODULE_OWNER;
    length = sizeof owner;
    status = QXWinBTRV(BT_OPEN, &position, owner, &length, path, 0);
    if (status != BT_OK) return status;
    // The close is tried even when setting the owner failed; the owner status is returned in
    // preference to the close status.
    status = QXWinBTRV(BT_SET_OWNER, &position, owner, &length, owner, 0);
    uint32_t none = 0;
    const int closed = QXWinBTRV(BT_CLOSE, &position, nullptr, &none, nullptr, 0);
    return status != BT_OK ? status : closed;
}

// When the record is longer than *length, the first *length bytes are copied, *length is left
// unchanged and BT_DATA_BUFFER_TOO_SHORT is returned: a 300-byte record read into a 256-byte
// buffer copies 256 bytes.
int Read_Sector_To_Buffer_accp952(int operation, unsigned char *key, void *buffer, uint32_t *length) {
    if (!buffer || !length) return BT_INVALID_OPERATION;
    // A record longer than READ_CAPACITY fails here with its own status and copies nothing.
    const int status = qx::sectors::read_record(operation, key);
    if (status != BT_OK) return status;
    uint32_t size = 0;
    const unsigned char *record = qx::sectors::last_record(&size);
    if (size > *length) {
        std::memcpy(buffer, record, *length);
        return BT_DATA_BUFFER_TOO_SHORT;
    }
    std::memcpy(buffer, record, size);
    *length = size;
    return BT_OK;
}

// Deletes only the current record, so it needs an open file and a record still current from a
// read.
int Delete_Sector_accp952_ex(int business_type) {
    auto &s = state();
    if (s.open_count == 0) return BT_FILE_NOT_OPEN;
    if (!s.have_record) return BT_INVALID_POSITIONING;
    int status = qx::sectors::check_access(business_type);
    if (status == BT_OK) {
        uint32_t length = 0;
        status = QXWinBTRV(BT_DELETE, &s.position, nullptr, &length, nullptr, 0);
    }
    // The type is taken from the record last read, so that a failed delete can be traced with it.
    const int32_t type = get_i32(s.record + SECTOR_TYPE);
    // After a delete there is no current record, so a second delete is refused until the next
    // read.
    if (status == BT_OK) s.have_record = false;
    else qx::sectors::trace_failure("Delete", type, status);
    return status;
}

// Returns 1 only when the record under the key of the record last read still has the same length
// and bytes as that read, and 0 otherwise. A failed read also drops the current record.
int CICOREIsCorrectSectorDelete(void) {
    auto &s = state();
    if (s.open_count == 0 || !s.have_record || s.length < uint32_t(SECTOR_KEY_SIZE)) return 0;
    unsigned char key[BT_MAX_KEY_LENGTH] = {};
    std::memcpy(key, s.record, SECTOR_KEY_SIZE);
    unsigned char now[READ_CAPACITY];
    uint32_t length = sizeof now;
    // Reading the same key again keeps the position on the same record.
    if (QXWinBTRV(BT_GET_EQUAL, &s.position, now, &length, key, 0) != BT_OK) {
        s.have_record = false;
        return 0;
    }
    return length == s.length && std::memcmp(now, s.record, length) == 0 ? 1 : 0;
}
