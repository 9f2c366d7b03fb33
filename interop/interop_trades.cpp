// Multiple trades of a client: extract to a blob, replace from one (renumbering trades whose ids
// other clients hold, and telling the module), delete.
#include "interop_exports.h"
#include "interop_internal.h"

#include "catalogue.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <set>

using namespace qx::interop;

namespace {

constexpr FieldPlace TRADE_FIELDS[] = {
    {TRADE_ID, TRADE_ENTRY_ID, 4},
    {TRADE_NAME, TRADE_ENTRY_NAME, TRADE_NAME_SIZE},
    {TRADE_ACTIVITY, TRADE_ENTRY_ACTIVITY, 4},
    {TRADE_STARTED, TRADE_ENTRY_STARTED, 4},
    {TRADE_CEASED, TRADE_ENTRY_CEASED, 4},
    {TRADE_FLAGS, TRADE_ENTRY_FLAGS, 2},
};

// The module whose id-update exports are called, as the host loads it.
constexpr const char *MODULE_LIBRARY = "libqxabak.so";

// The module's id-update exports, in the order they are called.
constexpr const char *TRADE_ID_UPDATES[] = {TRADE_ID_UPDATE_QDAT1204, TRADE_ID_UPDATE_QDAT1325,
                                            TRADE_ID_UPDATE_QDAT1350, TRADE_ID_UPDATE_FIXED_ASSETS,
                                            TRADE_ID_UPDATE_BPOSTINGS};

struct Renumbering {
    std::vector<int> old_ids, new_ids;
};

bool found(int status) { return status == BT_OK || status == BT_DATA_BUFFER_TOO_SHORT; }

// Reads the trade of an id (key 1) into `record`; the record manager's status.
int read_trade(InteropFile &file, int32_t id, unsigned char *record) {
    unsigned char key[BT_MAX_KEY_LENGTH] = {};
    put_i32(key, id);
    return file.get(BT_GET_EQUAL, 1, key, record, TRADE_RECORD_SIZE);
}

// Ids for renumbered trades: one above the largest id of the file and the blob, counting up;
// past the top of the range, the lowest id that neither holds.
class IdAllocator {
public:
    IdAllocator(InteropFile &file, const std::vector<const unsigned char *> &entries) : file_(file) {
        int64_t top = 0;
        for (const unsigned char *entry : entries) {
            const int32_t id = get_i32(entry + TRADE_ENTRY_ID);
            blob_ids_.insert(id);
            top = std::max<int64_t>(top, id);
        }
        unsigned char key[BT_MAX_KEY_LENGTH] = {};
        unsigned char record[TRADE_RECORD_SIZE] = {};
        if (found(file_.get(BT_GET_LAST, 1, key, record, sizeof record)))
            top = std::max<int64_t>(top, get_i32(record + TRADE_ID));
        next_ = top + 1;
    }
    // 0 when every id is taken.
    int32_t take() {
        for (int round = 0; round < 2; ++round) {
            for (; next_ <= INT32_MAX; ++next_) {
                const auto id = int32_t(next_);
                unsigned char record[TRADE_RECORD_SIZE];
                if (blob_ids_.count(id) || read_trade(file_, id, record) != BT_KEY_NOT_FOUND) continue;
                ++next_;
                return id;
            }
            next_ = 1;
        }
        return 0;
    }

private:
    InteropFile &file_;
    std::set<int32_t> blob_ids_;
    int64_t next_ = 1;
};

// Writes one trade of the blob as the client's: over the client's own trade of that id, as a new
// record when the id is free, under a new id when another client's trade holds it.
bool restore_trade(InteropFile &file, const unsigned char *entry, int32_t business_recno, int32_t kind,
                   IdAllocator &ids, Renumbering *renumbering) {
    unsigned char record[TRADE_RECORD_SIZE] = {};
    put_i32(record + TRADE_RECNO, business_recno);
    put_i32(record + TRADE_KIND, kind);
    CopyToRecord(TRADE_FIELDS, entry, record);
    const int32_t id = get_i32(entry + TRADE_ENTRY_ID);
    unsigned char stored[TRADE_RECORD_SIZE];
    const int status = read_trade(file, id, stored);
    if (found(status) && get_i32(stored + TRADE_RECNO) == business_recno && get_i32(stored + TRADE_KIND) == kind)
        return file.update(record, TRADE_RECORD_SIZE, 1) == BT_OK;
    if (status == BT_KEY_NOT_FOUND) return file.insert(record, TRADE_RECORD_SIZE) == BT_OK;
    if (!found(status)) return false;
    const int32_t new_id = ids.take();
    if (new_id == 0) return false;
    put_i32(record + TRADE_ID, new_id);
    if (file.insert(record, TRADE_RECORD_SIZE) != BT_OK) return false;
    renumbering->old_ids.push_back(id);
    renumbering->new_ids.push_back(new_id);
    return true;
}

// An id-update export: in the module when the process has loaded it (it keeps its exports to
// itself), else anywhere in the process's global scope; null when neither holds it.
TradeIdUpdateFn find_update(const char *name) {
    if (void *module = dlopen(MODULE_LIBRARY, RTLD_NOW | RTLD_NOLOAD)) {
        void *found = dlsym(module, name);
        dlclose(module);
        if (found) return reinterpret_cast<TradeIdUpdateFn>(found);
    }
    return reinterpret_cast<TradeIdUpdateFn>(dlsym(RTLD_DEFAULT, name));
}

// Calls each of the module's id-update exports that this process holds.
void tell_the_module(const Renumbering &renumbering, int32_t business_recno) {
    PMCO_INT_REF client{};
    client.bytes[0] = PMCO_BUSINESS_PARTY;
    put_i32(client.bytes + 1, business_recno);
    const int count = int(renumbering.old_ids.size());
    for (const char *name : TRADE_ID_UPDATES)
        if (TradeIdUpdateFn update = find_update(name))
            update(renumbering.old_ids.data(), renumbering.new_ids.data(), count, client);
}

}  // namespace

unsigned int APInterop_ExtractMultipleTrades(int business_recno, int kind, char *&blob) {
    blob = nullptr;
    if (!ValidKind(kind) || !BusinessExists(business_recno)) return 0;
    std::vector<Bytes> records;
    if (!ReadClientRecords(TRADE_FILE, business_recno, kind, TRADE_RECORD_SIZE, &records)) return 0;
    Bytes bytes = BlobHeader(TRADE_BLOB_MAGIC, business_recno, kind, uint32_t(records.size()), TRADE_ENTRY_SIZE);
    const size_t header = bytes.size();
    bytes.resize(header + records.size() * TRADE_ENTRY_SIZE, 0);
    for (size_t i = 0; i < records.size(); ++i) {
        unsigned char *entry = bytes.data() + header + i * TRADE_ENTRY_SIZE;
        CopyToEntry(TRADE_FIELDS, records[i].data(), entry);
        entry[TRADE_ENTRY_NAME + TRADE_NAME_SIZE - 1] = 0;
    }
    return HandOut(bytes, blob);
}

void APInterop_ReplaceMultipleTrades(int business_recno, int kind, bool delete_first, unsigned int size,
                                     const char *blob) {
    std::vector<const unsigned char *> entries;
    if (!DecodeTradesBlob(blob, size, &entries)) return;
    if (!ValidKind(kind) || !BusinessExists(business_recno)) return;
    Renumbering renumbering;
    {
        InteropFile file;
        if (file.open(TRADE_FILE, true) != BT_OK) return;
        if (delete_first && !DeleteClientRecords(file, business_recno, kind, TRADE_RECORD_SIZE)) return;
        IdAllocator ids(file, entries);
        for (const unsigned char *entry : entries)
            if (!restore_trade(file, entry, business_recno, kind, ids, &renumbering)) break;
    }
    if (!renumbering.old_ids.empty()) tell_the_module(renumbering, business_recno);
}

void APInterop_DeleteMultipleTrades(int business_recno, int kind) {
    if (!ValidKind(kind)) return;
    InteropFile file;
    if (file.open(TRADE_FILE, false) != BT_OK) return;
    DeleteClientRecords(file, business_recno, kind, TRADE_RECORD_SIZE);
}
