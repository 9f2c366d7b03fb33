// Record-number counters: one persistent counter per number, shared by every process using the
// same data (a file beside the record files, or a table of the SQL back end's database).
#include "recordmanager.h"

#include "rm_engine.h"
#include "rm_names.h"
#include "rm_store.h"

#include <sqlite3.h>

#include <cerrno>

namespace {

constexpr const char *COUNTER_FILE = "QXRECNUM.DB";

sqlite3 *counters = nullptr;
std::string counters_path;
int counters_synchronous = -1;   // the synchronous setting the counters connection has

sqlite3 *open_counters() {
    using namespace qx::rm;
    const Environment &env = environment();
    const std::string path = env.backend == Backend::Sql ? env.sql_database
                                                          : resolve_file(join_path(env.data_folder, COUNTER_FILE));
    if (counters && path == counters_path) return counters;
    Close_File_mast010(0);
    if (sqlite3_open_v2(path.c_str(), &counters, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(counters);
        counters = nullptr;
        return nullptr;
    }
    sqlite3_busy_timeout(counters, 15000);
    sqlite3_exec(counters, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    // The counters are a page or two, but every number drawn is a commit of a whole page: the
    // journal is checkpointed every few numbers instead of growing to a thousand pages (4 MB).
    sqlite3_exec(counters, "PRAGMA wal_autocheckpoint=8", nullptr, nullptr, nullptr);
    if (sqlite3_exec(counters,
                     "CREATE TABLE IF NOT EXISTS qx_counters (counter INTEGER PRIMARY KEY, last INTEGER NOT NULL)",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(counters);
        counters = nullptr;
        return nullptr;
    }
    counters_path = path;
    counters_synchronous = -1;
    return counters;
}

// Bulk loads (a record manager that is not durable) sync nothing until they end; the counters
// follow the record files in that, and are synced with them at close_all.
void follow_durability(sqlite3 *db) {
    const int wanted = qx::rm::environment().durable ? 2 : 0;   // FULL : OFF
    if (wanted == counters_synchronous) return;
    if (sqlite3_exec(db, wanted ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr) ==
        SQLITE_OK)
        counters_synchronous = wanted;
}

// A counter's increment that could not be written (no room, or the disk failed) is a failed commit
// like a record file's, which the program's exit reports.
void note_failed_commit(sqlite3 *db) {
    const int rc = sqlite3_extended_errcode(db);
    const int primary = rc & 0xff;
    if (primary != SQLITE_FULL && primary != SQLITE_IOERR) return;
    qx::rm::keep_commit_failure({qx::rm::commit_failure_status(db, rc), counters_path});
}

// A counter of a practice on a database server lives in its schema; the server makes each
// increment atomic across workstations. A failure is reported as a failed commit, as above.
int32_t server_number(int32_t counter, int32_t *record_number_out) {
    int status;
    qx::rm::Store *store = qx::rm::sql_store(&status);
    int32_t number = 0;
    if (store) status = store->next_number(counter, &number);
    if (status != BT_OK || number <= 0) {
        qx::rm::keep_commit_failure({status == BT_DISK_FULL ? BT_DISK_FULL : BT_IO_ERROR, "record-number counters"});
        return 0;
    }
    if (record_number_out) *record_number_out = number;
    return number;
}

}  // namespace

int32_t Alloc_Recno_mast010(int32_t counter, int32_t *record_number_out) {
    // On the SQL back end the counters share the database: pending writes are committed first
    // so that this connection does not wait on our own transaction. A failure of that commit
    // stays with the files whose writes it lost: their next operation answers with it.
    if (qx::rm::environment().backend == qx::rm::Backend::Sql) (void)qx::rm::flush_all();
    if (qx::rm::environment().backend == qx::rm::Backend::Sql && qx::rm::is_server_database(qx::rm::environment().sql_database))
        return server_number(counter, record_number_out);
    sqlite3 *db = open_counters();
    if (!db) return 0;
    follow_durability(db);
    sqlite3_stmt *s = nullptr;
    int32_t number = 0;
    if (sqlite3_prepare_v2(db,
                           "INSERT INTO qx_counters (counter, last) VALUES (?1, 1) "
                           "ON CONFLICT (counter) DO UPDATE SET last = last + 1 RETURNING last",
                           -1, &s, nullptr) == SQLITE_OK) {
        sqlite3_bind_int(s, 1, counter);
        // One statement is one transaction: the increment is atomic across processes. It is
        // committed when the statement ends, after it has returned the number: a number whose
        // commit failed would be given again, so it is not given at all.
        if (sqlite3_step(s) == SQLITE_ROW) number = sqlite3_column_int(s, 0);
        errno = 0;   // read by commit_failure_status
        if (number > 0 && sqlite3_step(s) != SQLITE_DONE) {
            note_failed_commit(db);
            number = 0;
        }
    }
    sqlite3_finalize(s);
    if (number > 0 && record_number_out) *record_number_out = number;
    return number;
}

void Close_File_mast010(int file_number) {
    (void)file_number;
    // A failure stays with the files whose writes it lost: their next operation answers with it.
    (void)qx::rm::flush_all();
    if (counters) sqlite3_close_v2(counters);
    counters = nullptr;
    counters_path.clear();
    counters_synchronous = -1;
}
