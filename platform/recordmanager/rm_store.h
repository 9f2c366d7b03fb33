// Storage drivers of the record manager. A Store is one database connection (the file back end
// has one per record file, the SQL back end one for all of them); a Table is one record file in
// it; a Finder reads one key path of a table for one position.
//
// Records are stored as they were written (column data), with one column per key holding the
// key's sortable encoding (k0, k1, ...) and one column per fixed field. Rows are identified by
// an id that grows with every insert, so duplicates of a key keep their insertion order.
#pragma once

#include "recordmanager.h"
#include "rm_spec.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace qx::rm {

// Where a finder looks, relative to an encoded key and a row id. After/Before are the next and
// previous rows in (key, id) order; the others are the get operations.
enum class Seek { First, Last, Equal, Greater, GreaterOrEqual, Less, LessOrEqual, After, Before };

struct Row {
    int64_t id = 0;
    const uint8_t *data = nullptr;   // valid until the next call on the same finder
    size_t size = 0;
};

class Finder {
public:
    virtual ~Finder() = default;
    // BT_OK with the row, BT_END_OF_FILE or BT_KEY_NOT_FOUND (Equal), or an error status.
    virtual int seek(Seek how, const std::string &key, int64_t id, Row *row) = 0;
    // Gives up any statement held open between calls.
    virtual void release() = 0;
};

struct TableInfo {
    std::string name;          // file name as created (upper case) or table name
    FileSpec spec;
    std::string owner;         // empty: no owner set
};

class Table {
public:
    virtual ~Table() = default;
    virtual const TableInfo &info() const = 0;
    // A finder over the rows of the table, or over those an SQL filter on the fixed-field
    // columns picks.
    virtual std::unique_ptr<Finder> finder(int key_number, const std::string &filter = std::string()) = 0;
    // Statuses: BT_OK, BT_DUPLICATE_KEY, or an error.
    virtual int insert(const uint8_t *data, size_t size, const std::vector<std::string> &keys,
                       int64_t *id) = 0;
    // Writes the row only while it still holds `expected`; BT_RECORD_CONFLICT otherwise.
    virtual int update(int64_t id, const std::string &expected, const uint8_t *data, size_t size,
                       const std::vector<std::string> &keys) = 0;
    virtual int remove(int64_t id, const std::string &expected) = 0;
    virtual int set_owner(const std::string &owner) = 0;
    // Rows matching an SQL filter over the fixed-field columns, in id order.
    virtual int select(const std::string &filter,
                       const std::function<void(int64_t, const uint8_t *, size_t)> &row) = 0;
};

class Store {
public:
    virtual ~Store() = default;
    // BT_OK, BT_FILE_NOT_FOUND, BT_NOT_A_RECORD_FILE or an error.
    virtual int open_table(const std::string &name, std::unique_ptr<Table> *table) = 0;
    // BT_OK or BT_FILE_ALREADY_EXISTS or an error. `spec_bytes` and the file's name are kept
    // with the table.
    virtual int create_table(const std::string &name, const std::string &file_name, const std::string &spec_bytes,
                             const FileSpec &spec) = 0;
    virtual bool drop_table(const std::string &name) = 0;
    virtual std::vector<std::string> table_names() = 0;
    // Writes are grouped into transactions; this ends the open one. BT_OK, or the status of a
    // transaction that could not be committed and was rolled back: every write since the last
    // commit is then lost (BT_DISK_FULL when there was no room for it, BT_IO_ERROR otherwise).
    [[nodiscard]] virtual int commit() = 0;
    // Whether the open transaction has lived long enough (or written enough) to be committed;
    // `now` is read once by the caller for every store it asks.
    virtual bool commit_due(std::chrono::steady_clock::time_point now) const = 0;
    // False also after a write that cost the whole open transaction; commit() then reports the loss.
    virtual bool in_transaction() const = 0;
    // Called, after a commit, before the engine keeps the connection open with no file on it:
    // what was written through it since is checkpointed into the database file (synced as the
    // store syncs), as closing the connection would. False when that could not be done whole;
    // the connection is then closed instead.
    virtual bool settle_for_idle() { return true; }
    // The file was removed or replaced under the connection: closing it leaves the journal files
    // of its name alone, since they may belong to another file now.
    virtual void keep_journal_names() {}
    // False in a process forked from the one that opened the connection: the child must neither
    // use nor close it (closing would end the parent's session on a server).
    virtual bool belongs_to_this_process() const { return true; }
    // Draws the next number of a record-number counter kept in the database, committed on its
    // own. BT_INVALID_OPERATION where the counters live elsewhere (the SQLite drivers).
    virtual int next_number(int32_t counter, int32_t *number) {
        (void)counter;
        (void)number;
        return BT_INVALID_OPERATION;
    }
};

// The SQLite driver: one database file. `one_table_per_file` selects the file back end (table
// "records" plus the file's specification) or the SQL back end (a table per record file).
// `create` makes a missing database file (the file back end creates on the create operation).
// `durable` false leaves syncing to the caller (bulk loads that sync once at the end).
int open_sqlite_store(const std::string &database_path, bool one_table_per_file, bool create,
                      std::unique_ptr<Store> *store, bool durable = true);

// Whether the SQL back end's database setting names a PostgreSQL server: a URI
// ("postgresql://...", "postgres://...") or a libpq connection string ("host=... dbname=...").
// Anything else is the path of a SQLite database.
bool is_server_database(const std::string &database);
// The PostgreSQL driver: the practice's record files are the tables of one schema, the first of
// the connection's search_path (made when missing). `durable` false lets the server acknowledge
// commits before they are on disk (bulk loads). BT_OK, or BT_IO_ERROR with the reason in
// server_failure_text().
int open_postgres_store(const std::string &connection, bool durable, std::unique_ptr<Store> *store);
// The last failure the server (or the way to it) gave: "PostgreSQL server HOST:PORT, database
// DB: reason". Never holds the connection string, which may carry a password.
std::string server_failure_text();

// The status of a transaction SQLite could not commit, read right after the failed call (with
// errno cleared before it): BT_DISK_FULL when there was no room for it (SQLITE_FULL, ENOSPC,
// EDQUOT, or EFBIG: the file may grow no more), BT_IO_ERROR otherwise.
int commit_failure_status(sqlite3 *db, int sqlite_rc);

}  // namespace qx::rm
