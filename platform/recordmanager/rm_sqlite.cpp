// SQLite driver of the record manager.
//
// Connections run in WAL mode with synchronous=NORMAL: a killed process never leaves a file
// unreadable and loses at most the writes of its open transaction. Writes are grouped into
// transactions that the engine ends when they are due (size or age), when a file is closed, and
// before the program waits for anything.
//
// In WAL mode most page writes happen at COMMIT, so that is where a full disk shows. A commit
// that fails is rolled back: every write since the last commit is lost, and commit() says so with
// BT_DISK_FULL when the system refused the write for want of space or for the file's size
// (ENOSPC, EDQUOT, EFBIG), BT_IO_ERROR otherwise. A write that fails so badly that SQLite rolls the
// whole transaction back with it is a failed commit too, reported by the next commit().
#include "rm_store.h"
#include "rm_names.h"

#include "recordmanager.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <set>

namespace qx::rm {
namespace {

constexpr int BUSY_TIMEOUT_MS = 15000;
constexpr int COMMIT_EVERY_WRITES = 4096;
constexpr auto COMMIT_EVERY_AGE = std::chrono::milliseconds(20);

int status_of(int rc) {
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return BT_OK;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return BT_FILE_LOCKED;
    case SQLITE_FULL: return BT_DISK_FULL;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return BT_ACCESS_DENIED;
    case SQLITE_CONSTRAINT: return BT_DUPLICATE_KEY;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return BT_NOT_A_RECORD_FILE;
    case SQLITE_CANTOPEN: return BT_FILE_NOT_FOUND;
    default: return BT_IO_ERROR;
    }
}

std::string quote_identifier(const std::string &name) {
    std::string q = "\"";
    for (char c : name) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

// A prepared statement that resets itself on destruction.
class Statement {
public:
    Statement() = default;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }
    int prepare(sqlite3 *db, const std::string &sql) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        return sqlite3_prepare_v3(db, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                  &stmt_, nullptr);
    }
    sqlite3_stmt *get() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }

private:
    sqlite3_stmt *stmt_ = nullptr;
};

void bind_blob(sqlite3_stmt *s, int index, const void *data, size_t size) {
    // A zero-length blob still binds as a blob (never NULL), so comparisons stay defined.
    static const uint8_t empty = 0;
    sqlite3_bind_blob(s, index, size ? data : &empty, int(size), SQLITE_STATIC);
}

class SqliteStore;

// A database file and the journal files SQLite keeps beside it.
std::vector<std::string> journal_paths(const std::string &database) {
    return {database, database + "-wal", database + "-shm", database + "-journal"};
}

class SqliteFinder final : public Finder {
public:
    SqliteFinder(SqliteStore *store, std::string table, int key_number, uint32_t key_length, std::string filter);
    ~SqliteFinder() override;
    int seek(Seek how, const std::string &key, int64_t id, Row *row) override;
    void release() override;
    // The store is closing under the finder: its statements die with it.
    void orphan() {
        release();
        store_ = nullptr;
    }

private:
    enum Direction { Forward, Backward };
    int start(Direction d, const std::string &key, int64_t id, Row *row);
    int step(Direction d, Row *row);
    bool live(Direction d) const;
    // The first row after (key, id): the forward statement's current row when that row is the
    // first after a place at or before (key, id), else a new start.
    int forward_from(const std::string &key, int64_t id, Row *row);
    void current_row(Direction d, Row *row) const;

    SqliteStore *store_;
    std::string table_;
    int key_number_;
    uint32_t key_length_;
    std::string filter_;             // SQL over the fixed-field columns; empty: every row
    Statement statement_[2];
    bool active_[2] = {false, false};
    uint64_t generation_[2] = {0, 0};
    std::string last_key_;
    int64_t last_id_ = 0;
    std::string bound_key_;
    // The place the forward statement's current row comes right after: where it started, or the
    // row it returned before. No row lies between that place and the current row.
    std::string after_key_;
    int64_t after_id_ = 0;
    bool started_ = false;           // the forward statement has returned no row since its start
};

// (key, id) pairs in the order the statements walk them: keys as SQLite compares blobs.
bool precedes(const std::string &key_a, int64_t id_a, const std::string &key_b, int64_t id_b) {
    const int order = key_a.compare(key_b);
    return order != 0 ? order < 0 : id_a < id_b;
}

class SqliteTable final : public Table {
public:
    SqliteTable(SqliteStore *store, std::string table, TableInfo info)
        : store_(store), table_(std::move(table)), info_(std::move(info)) {}
    const TableInfo &info() const override { return info_; }
    std::unique_ptr<Finder> finder(int key_number, const std::string &filter) override;
    int insert(const uint8_t *data, size_t size, const std::vector<std::string> &keys,
               int64_t *id) override;
    int update(int64_t id, const std::string &expected, const uint8_t *data, size_t size,
               const std::vector<std::string> &keys) override;
    int remove(int64_t id, const std::string &expected) override;
    int set_owner(const std::string &owner) override;
    int select(const std::string &filter,
               const std::function<void(int64_t, const uint8_t *, size_t)> &row) override;

private:
    int prepare_writes();
    int start_write();                   // opens the transaction, prepares the statements
    int finish_write(sqlite3_stmt *s);   // runs a bound write statement
    void bind_values(sqlite3_stmt *s, int first, const uint8_t *data, size_t size,
                     const std::vector<std::string> &keys);

    SqliteStore *store_;
    std::string table_;
    TableInfo info_;
    Statement insert_, update_, delete_;
};

class SqliteStore final : public Store {
public:
    SqliteStore(sqlite3 *db, bool file_mode, std::string path)
        : db_(db), file_mode_(file_mode), path_(std::move(path)) {}
    ~SqliteStore() override {
        // Only a read transaction can still be open here: the engine commits every write, and
        // reports the status, before it lets a store go.
        if (txn_ || read_txn_) (void)commit();
        for (SqliteFinder *f : finders_) f->orphan();
        const FolderChange journals(journal_paths(path_));   // the close may remove them
        sqlite3_close_v2(db_);
    }
    int open_table(const std::string &name, std::unique_ptr<Table> *table) override;
    int create_table(const std::string &name, const std::string &file_name, const std::string &spec_bytes,
                     const FileSpec &spec) override;
    bool drop_table(const std::string &name) override;
    std::vector<std::string> table_names() override;
    int commit() override;
    bool commit_due(std::chrono::steady_clock::time_point now) const override {
        if (read_txn_) return now - txn_start_ >= COMMIT_EVERY_AGE;
        return txn_ && (writes_ >= COMMIT_EVERY_WRITES || now - txn_start_ >= COMMIT_EVERY_AGE);
    }
    bool in_transaction() const override { return txn_; }
    bool settle_for_idle() override;
    void keep_journal_names() override {
        int keep = 1;
        sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
    }

    sqlite3 *db() const { return db_; }
    uint64_t generation() const { return generation_; }
    // Opens the write transaction when none is open; every write goes through here.
    int begin_write();
    // Reads run inside one read transaction held for as long as a write transaction would be
    // (ended by the same commits): a walk that seeks again and again takes the file's locks once
    // instead of once per seek. Nothing is done while a write transaction is open.
    void begin_read();
    void end_read();
    void wrote() {
        ++writes_;
        ++generation_;
        unsettled_ = true;
    }
    // The status of a write statement that failed (call before resetting it). When SQLite rolled
    // back the whole transaction with it, the writes before it are lost: the transaction ends here
    // and the next commit() fails with the loss.
    int write_failed();
    void enlist(SqliteFinder *f) { finders_.insert(f); }
    void delist(SqliteFinder *f) { finders_.erase(f); }
    std::string table_for(const std::string &name) const {
        return file_mode_ ? "records" : name;
    }
    int exec(const char *sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

private:
    int ensure_catalogue();

    sqlite3 *db_;
    bool file_mode_;
    std::string path_;
    bool txn_ = false;
    bool read_txn_ = false;
    int lost_ = BT_OK;               // a transaction SQLite rolled back by itself, for the next commit
    int writes_ = 0;
    bool unsettled_ = false;         // written since the last checkpoint settle_for_idle made
    uint64_t generation_ = 1;
    std::chrono::steady_clock::time_point txn_start_;
    std::set<SqliteFinder *> finders_;
};

// ---- finder ----------------------------------------------------------------------------------

SqliteFinder::SqliteFinder(SqliteStore *store, std::string table, int key_number,
                           uint32_t key_length, std::string filter)
    : store_(store), table_(std::move(table)), key_number_(key_number), key_length_(key_length),
      filter_(std::move(filter)) {
    store_->enlist(this);
}

SqliteFinder::~SqliteFinder() {
    if (store_) store_->delist(this);
}

void SqliteFinder::release() {
    for (int d = 0; d < 2; ++d) {
        if (active_[d]) sqlite3_reset(statement_[d].get());
        active_[d] = false;
    }
}

bool SqliteFinder::live(Direction d) const {
    return active_[d] && generation_[d] == store_->generation();
}

int SqliteFinder::start(Direction d, const std::string &key, int64_t id, Row *row) {
    release();
    store_->begin_read();
    Statement &s = statement_[d];
    if (!s) {
        const std::string k = "k" + std::to_string(key_number_);
        const std::string t = quote_identifier(table_);
        const std::string picked = filter_.empty() ? "" : " AND (" + filter_ + ")";
        const std::string sql =
            d == Forward
                ? "SELECT id, data, " + k + " FROM " + t + " WHERE (" + k + ", id) > (?1, ?2)" + picked +
                      " ORDER BY " + k + ", id"
                : "SELECT id, data, " + k + " FROM " + t + " WHERE (" + k + ", id) < (?1, ?2)" + picked +
                      " ORDER BY " + k + " DESC, id DESC";
        const int rc = s.prepare(store_->db(), sql);
        if (rc != SQLITE_OK) return status_of(rc);
    }
    bound_key_ = key;
    bind_blob(s.get(), 1, bound_key_.data(), bound_key_.size());
    sqlite3_bind_int64(s.get(), 2, id);
    active_[d] = true;
    generation_[d] = store_->generation();
    if (d == Forward) {
        after_key_ = key;
        after_id_ = id;
        started_ = true;
    }
    return step(d, row);
}

void SqliteFinder::current_row(Direction d, Row *row) const {
    sqlite3_stmt *s = statement_[d].get();
    row->id = last_id_;
    row->data = static_cast<const uint8_t *>(sqlite3_column_blob(s, 1));
    row->size = size_t(sqlite3_column_bytes(s, 1));
}

int SqliteFinder::forward_from(const std::string &key, int64_t id, Row *row) {
    // A walk that seeks ahead of the row it just read (the next group of a key it reads in
    // turn) finds that row again without starting the statement over.
    if (live(Forward) && !precedes(key, id, after_key_, after_id_) && precedes(key, id, last_key_, last_id_)) {
        current_row(Forward, row);
        return BT_OK;
    }
    return start(Forward, key, id, row);
}

int SqliteFinder::step(Direction d, Row *row) {
    sqlite3_stmt *s = statement_[d].get();
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        if (d == Forward) {
            if (!started_) {
                after_key_.swap(last_key_);
                after_id_ = last_id_;
            }
            started_ = false;
        }
        row->id = sqlite3_column_int64(s, 0);
        row->data = static_cast<const uint8_t *>(sqlite3_column_blob(s, 1));
        row->size = size_t(sqlite3_column_bytes(s, 1));
        last_key_.assign(static_cast<const char *>(sqlite3_column_blob(s, 2)),
                         size_t(sqlite3_column_bytes(s, 2)));
        last_id_ = row->id;
        return BT_OK;
    }
    sqlite3_reset(s);
    active_[d] = false;
    return rc == SQLITE_DONE ? BT_END_OF_FILE : status_of(rc);
}

int SqliteFinder::seek(Seek how, const std::string &key, int64_t id, Row *row) {
    switch (how) {
    case Seek::First: return start(Forward, std::string(), INT64_MIN, row);
    case Seek::Last: return start(Backward, std::string(key_length_ + 1, '\xff'), INT64_MAX, row);
    case Seek::GreaterOrEqual: return forward_from(key, INT64_MIN, row);
    case Seek::LessOrEqual: return start(Backward, key, INT64_MAX, row);
    case Seek::Less: return start(Backward, key, INT64_MIN, row);
    case Seek::Equal: {
        const int status = forward_from(key, INT64_MIN, row);
        if (status == BT_OK && last_key_ != key) {
            release();
            return BT_KEY_NOT_FOUND;
        }
        return status == BT_END_OF_FILE ? BT_KEY_NOT_FOUND : status;
    }
    case Seek::Greater:
        if (live(Forward) && last_key_ == key) {
            // A walk by get-greater from the key just read continues the open statement.
            int status;
            do status = step(Forward, row);
            while (status == BT_OK && last_key_ == key);
            return status;
        }
        return forward_from(key, INT64_MAX, row);
    case Seek::After:
        if (live(Forward) && last_key_ == key && last_id_ == id) return step(Forward, row);
        return forward_from(key, id, row);
    case Seek::Before:
        if (live(Backward) && last_key_ == key && last_id_ == id) return step(Backward, row);
        return start(Backward, key, id, row);
    }
    return BT_INVALID_OPERATION;
}

// ---- table -----------------------------------------------------------------------------------

std::unique_ptr<Finder> SqliteTable::finder(int key_number, const std::string &filter) {
    return std::make_unique<SqliteFinder>(store_, table_, key_number,
                                          info_.spec.keys[size_t(key_number)].length, filter);
}

int SqliteTable::prepare_writes() {
    if (insert_) return SQLITE_OK;
    const std::string t = quote_identifier(table_);
    std::string columns = "data", values = "?1", sets = "data = ?1";
    int n = 1;
    for (size_t k = 0; k < info_.spec.keys.size(); ++k) {
        const std::string c = "k" + std::to_string(k);
        ++n;
        columns += ", " + c;
        values += ", ?" + std::to_string(n);
        sets += ", " + c + " = ?" + std::to_string(n);
    }
    for (const FixedField &f : info_.spec.fixed_fields) {
        const std::string c = quote_identifier(f.column);
        ++n;
        columns += ", " + c;
        values += ", ?" + std::to_string(n);
        sets += ", " + c + " = ?" + std::to_string(n);
    }
    const std::string id = "?" + std::to_string(n + 1), expected = "?" + std::to_string(n + 2);
    int rc = insert_.prepare(store_->db(), "INSERT INTO " + t + " (" + columns + ") VALUES (" + values + ")");
    if (rc == SQLITE_OK)
        rc = update_.prepare(store_->db(), "UPDATE " + t + " SET " + sets + " WHERE id = " + id +
                                               " AND data = " + expected);
    if (rc == SQLITE_OK)
        rc = delete_.prepare(store_->db(), "DELETE FROM " + t + " WHERE id = ?1 AND data = ?2");
    if (rc != SQLITE_OK) insert_.prepare(store_->db(), "");
    return rc;
}

void SqliteTable::bind_values(sqlite3_stmt *s, int first, const uint8_t *data, size_t size,
                              const std::vector<std::string> &keys) {
    bind_blob(s, first, data, size);
    int n = first;
    for (const std::string &k : keys) bind_blob(s, ++n, k.data(), k.size());
    for (const FixedField &f : info_.spec.fixed_fields)
        sqlite3_bind_int64(s, ++n, fixed_field_value(f, data, size));
}

int SqliteTable::start_write() {
    const int status = store_->begin_write();
    if (status != BT_OK) return status;
    const int rc = prepare_writes();
    return rc == SQLITE_OK ? BT_OK : status_of(rc);
}

int SqliteTable::finish_write(sqlite3_stmt *s) {
    errno = 0;   // read by commit_failure_status
    const int rc = sqlite3_step(s);
    const int status = rc == SQLITE_DONE ? BT_OK : store_->write_failed();
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (status == BT_OK) store_->wrote();
    return status;
}

int SqliteTable::insert(const uint8_t *data, size_t size, const std::vector<std::string> &keys,
                        int64_t *id) {
    if (int status = start_write(); status != BT_OK) return status;
    sqlite3_stmt *s = insert_.get();
    bind_values(s, 1, data, size, keys);
    if (int status = finish_write(s); status != BT_OK) return status;
    *id = sqlite3_last_insert_rowid(store_->db());
    return BT_OK;
}

int SqliteTable::update(int64_t id, const std::string &expected, const uint8_t *data, size_t size,
                        const std::vector<std::string> &keys) {
    if (int status = start_write(); status != BT_OK) return status;
    sqlite3_stmt *s = update_.get();
    bind_values(s, 1, data, size, keys);
    const int n = 1 + int(keys.size() + info_.spec.fixed_fields.size());
    sqlite3_bind_int64(s, n + 1, id);
    bind_blob(s, n + 2, expected.data(), expected.size());
    if (int status = finish_write(s); status != BT_OK) return status;
    // No row changed: the record is no longer as this position last saw it.
    return sqlite3_changes(store_->db()) == 1 ? BT_OK : BT_RECORD_CONFLICT;
}

int SqliteTable::remove(int64_t id, const std::string &expected) {
    if (int status = start_write(); status != BT_OK) return status;
    sqlite3_stmt *s = delete_.get();
    sqlite3_bind_int64(s, 1, id);
    bind_blob(s, 2, expected.data(), expected.size());
    if (int status = finish_write(s); status != BT_OK) return status;
    // No row changed: the record is no longer as this position last saw it.
    return sqlite3_changes(store_->db()) == 1 ? BT_OK : BT_RECORD_CONFLICT;
}

int SqliteTable::set_owner(const std::string &owner) {
    int status = store_->begin_write();
    if (status != BT_OK) return status;
    Statement s;
    int rc = s.prepare(store_->db(), "UPDATE qx_files SET owner = ?1 WHERE name = ?2");
    if (rc != SQLITE_OK) return status_of(rc);
    sqlite3_bind_text(s.get(), 1, owner.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s.get(), 2, table_.c_str(), -1, SQLITE_TRANSIENT);
    errno = 0;   // read by commit_failure_status
    if (sqlite3_step(s.get()) != SQLITE_DONE) return store_->write_failed();
    store_->wrote();
    info_.owner = owner;
    return BT_OK;
}

int SqliteTable::select(const std::string &filter,
                        const std::function<void(int64_t, const uint8_t *, size_t)> &row) {
    Statement s;
    const std::string where = filter.empty() ? "" : " WHERE (" + filter + ")";
    int rc = s.prepare(store_->db(),
                       "SELECT id, data FROM " + quote_identifier(table_) + where + " ORDER BY id");
    if (rc != SQLITE_OK) return BT_INVALID_OPERATION;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        row(sqlite3_column_int64(s.get(), 0),
            static_cast<const uint8_t *>(sqlite3_column_blob(s.get(), 1)),
            size_t(sqlite3_column_bytes(s.get(), 1)));
    }
    return rc == SQLITE_DONE ? BT_OK : status_of(rc);
}

// ---- store -----------------------------------------------------------------------------------

void SqliteStore::begin_read() {
    if (txn_ || read_txn_) return;
    if (exec("BEGIN") != SQLITE_OK) return;
    read_txn_ = true;
    txn_start_ = std::chrono::steady_clock::now();
}

// Ends the read transaction; the walks' statements are released so that none keeps its snapshot.
void SqliteStore::end_read() {
    if (!read_txn_) return;
    for (SqliteFinder *f : finders_) f->release();
    exec("COMMIT");
    read_txn_ = false;
}

int SqliteStore::begin_write() {
    if (txn_) return BT_OK;
    // Statements held open by walks would pin an old snapshot; the write needs the newest.
    end_read();
    for (SqliteFinder *f : finders_) f->release();
    const int rc = exec("BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return status_of(rc);
    txn_ = true;
    writes_ = 0;
    txn_start_ = std::chrono::steady_clock::now();
    return BT_OK;
}

int SqliteStore::write_failed() {
    const int rc = sqlite3_extended_errcode(db_);
    const bool transaction_lost = txn_ && sqlite3_get_autocommit(db_);
    if (!transaction_lost) return status_of(rc);
    const int status = commit_failure_status(db_, rc);
    // A write that was the transaction's first cost nothing else: only it failed.
    if (writes_ > 0) lost_ = status;
    txn_ = false;
    writes_ = 0;
    return status;
}

int SqliteStore::commit() {
    end_read();
    if (lost_ != BT_OK) {
        const int lost = lost_;
        lost_ = BT_OK;
        return lost;
    }
    if (!txn_) return BT_OK;
    errno = 0;   // read by commit_failure_status
    int rc = exec("COMMIT");
    for (int tries = 0; rc == SQLITE_BUSY && tries < 100; ++tries) {
        sqlite3_sleep(50);
        rc = exec("COMMIT");
    }
    txn_ = false;
    writes_ = 0;
    if (rc == SQLITE_OK) return BT_OK;
    const int status = commit_failure_status(db_, rc);
    // SQLite may have rolled back already; then this ROLLBACK fails, harmlessly.
    (void)exec("ROLLBACK");
    return status;
}

bool SqliteStore::settle_for_idle() {
    if (txn_ || read_txn_ || lost_ != BT_OK) return false;
    // A kept connection holds no pages in memory: many are kept, and what they read is read
    // again cheaply from the operating system's cache.
    sqlite3_db_release_memory(db_);
    if (!unsettled_) return true;
    int frames = 0, checkpointed = 0;
    // The journal is emptied too, as the close of the last connection leaves it: nothing in it can
    // outlive the database file it belongs to. The checkpoint does not wait for another process
    // (no busy handler): one it cannot finish closes the connection, which then does what it
    // can, as before.
    sqlite3_busy_timeout(db_, 0);
    const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &frames, &checkpointed);
    sqlite3_busy_timeout(db_, BUSY_TIMEOUT_MS);
    if (rc != SQLITE_OK || frames != checkpointed) return false;
    unsettled_ = false;
    return true;
}

int SqliteStore::ensure_catalogue() {
    return exec("CREATE TABLE IF NOT EXISTS qx_files (name TEXT PRIMARY KEY, file_name TEXT NOT NULL, "
                "spec BLOB NOT NULL, fixed TEXT NOT NULL DEFAULT '', owner TEXT NOT NULL DEFAULT '')");
}

int SqliteStore::open_table(const std::string &name, std::unique_ptr<Table> *table) {
    const std::string t = table_for(name);
    Statement s;
    int rc = s.prepare(db_, "SELECT file_name, spec, fixed, owner FROM qx_files WHERE name = ?1");
    if (rc != SQLITE_OK) {
        // No catalogue: a database that is not a record file (or an empty SQL database).
        if ((rc & 0xff) == SQLITE_ERROR) return file_mode_ ? BT_NOT_A_RECORD_FILE : BT_FILE_NOT_FOUND;
        return status_of(rc);
    }
    sqlite3_bind_text(s.get(), 1, t.c_str(), -1, SQLITE_TRANSIENT);
    rc = sqlite3_step(s.get());
    if (rc == SQLITE_DONE) return file_mode_ ? BT_NOT_A_RECORD_FILE : BT_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW) return status_of(rc);
    TableInfo info;
    info.name = reinterpret_cast<const char *>(sqlite3_column_text(s.get(), 0));
    std::string error;
    if (!parse_file_spec(sqlite3_column_blob(s.get(), 1), size_t(sqlite3_column_bytes(s.get(), 1)),
                         &info.spec, &error) ||
        !parse_fixed_fields(reinterpret_cast<const char *>(sqlite3_column_text(s.get(), 2)),
                            &info.spec.fixed_fields))
        return BT_NOT_A_RECORD_FILE;
    info.owner = reinterpret_cast<const char *>(sqlite3_column_text(s.get(), 3));
    *table = std::make_unique<SqliteTable>(this, t, std::move(info));
    return BT_OK;
}

int SqliteStore::create_table(const std::string &name, const std::string &file_name, const std::string &spec_bytes,
                              const FileSpec &spec) {
    int status = begin_write();
    if (status != BT_OK) return status;
    errno = 0;   // read by commit_failure_status
    if (int rc = ensure_catalogue(); rc != SQLITE_OK) return status_of(rc);
    const std::string t = table_for(name);
    {
        Statement s;
        s.prepare(db_, "SELECT 1 FROM qx_files WHERE name = ?1");
        sqlite3_bind_text(s.get(), 1, t.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(s.get()) == SQLITE_ROW) return BT_FILE_ALREADY_EXISTS;
    }
    const std::string qt = quote_identifier(t);
    std::string ddl = "CREATE TABLE " + qt + " (id INTEGER PRIMARY KEY, data BLOB NOT NULL";
    for (size_t k = 0; k < spec.keys.size(); ++k) ddl += ", k" + std::to_string(k) + " BLOB NOT NULL";
    for (const FixedField &f : spec.fixed_fields) ddl += ", " + quote_identifier(f.column) + " INTEGER";
    ddl += ")";
    int rc = exec(ddl.c_str());
    for (size_t k = 0; rc == SQLITE_OK && k < spec.keys.size(); ++k) {
        const std::string c = "k" + std::to_string(k);
        const std::string index = quote_identifier(t + "_" + c);
        const std::string sql =
            spec.keys[k].duplicates
                ? "CREATE INDEX " + index + " ON " + qt + " (" + c + ", id)"
                : "CREATE UNIQUE INDEX " + index + " ON " + qt + " (" + c + ")";
        rc = exec(sql.c_str());
    }
    for (size_t i = 0; rc == SQLITE_OK && i < spec.fixed_fields.size(); ++i) {
        const std::string &c = spec.fixed_fields[i].column;
        const std::string sql = "CREATE INDEX " + quote_identifier(t + "_" + c) + " ON " + qt + " (" +
                                quote_identifier(c) + ")";
        rc = exec(sql.c_str());
    }
    if (rc == SQLITE_OK) {
        Statement s;
        rc = s.prepare(db_, "INSERT INTO qx_files (name, file_name, spec, fixed) VALUES (?1, ?2, ?3, ?4)");
        if (rc == SQLITE_OK) {
            const std::string fixed = serialise_fixed_fields(spec.fixed_fields);
            sqlite3_bind_text(s.get(), 1, t.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s.get(), 2, file_name.c_str(), -1, SQLITE_TRANSIENT);
            bind_blob(s.get(), 3, spec_bytes.data(), spec_bytes.size());
            sqlite3_bind_text(s.get(), 4, fixed.c_str(), -1, SQLITE_TRANSIENT);
            rc = sqlite3_step(s.get());
            if (rc == SQLITE_DONE) rc = SQLITE_OK;
        }
    }
    if (rc != SQLITE_OK) {
        const bool no_room = commit_failure_status(db_, rc) == BT_DISK_FULL;
        // Nothing else is in this transaction (the engine commits before it creates): the
        // rollback takes back only the create.
        (void)exec("ROLLBACK");
        txn_ = false;
        writes_ = 0;
        return no_room ? BT_DISK_FULL : BT_CREATE_IO_ERROR;
    }
    wrote();
    return commit();
}

bool SqliteStore::drop_table(const std::string &name) {
    const std::string t = table_for(name);
    if (begin_write() != BT_OK) return false;
    // The catalogue row and the table go together or not at all: a drop that fails halfway is
    // undone, so that no later commit can keep a table without its entry (or the reverse).
    if (exec("SAVEPOINT drop_table") != SQLITE_OK) return false;
    bool dropped = false;
    {
        Statement s;
        if (s.prepare(db_, "DELETE FROM qx_files WHERE name = ?1") == SQLITE_OK) {
            sqlite3_bind_text(s.get(), 1, t.c_str(), -1, SQLITE_TRANSIENT);
            dropped = sqlite3_step(s.get()) == SQLITE_DONE && sqlite3_changes(db_) > 0;
        }
    }
    const std::string sql = "DROP TABLE IF EXISTS " + quote_identifier(t);
    dropped = dropped && exec(sql.c_str()) == SQLITE_OK;
    if (!dropped) {
        (void)exec("ROLLBACK TO drop_table");   // fails harmlessly when SQLite rolled back already
        (void)exec("RELEASE drop_table");
        return false;
    }
    if (exec("RELEASE drop_table") != SQLITE_OK) return false;
    wrote();
    return commit() == BT_OK;
}

std::vector<std::string> SqliteStore::table_names() {
    std::vector<std::string> names;
    Statement s;
    if (s.prepare(db_, "SELECT file_name FROM qx_files ORDER BY name") != SQLITE_OK) return names;
    while (sqlite3_step(s.get()) == SQLITE_ROW)
        names.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(s.get(), 0)));
    return names;
}

}  // namespace

int commit_failure_status(sqlite3 *db, int sqlite_rc) {
    // SQLite keeps the system's errno for some failures only; otherwise it is still in errno.
    const int kept = sqlite3_system_errno(db);
    const int system_errno = kept ? kept : errno;
    const bool no_room = (sqlite_rc & 0xff) == SQLITE_FULL || system_errno == ENOSPC || system_errno == EDQUOT ||
                         system_errno == EFBIG;
    return no_room ? BT_DISK_FULL : BT_IO_ERROR;
}

int open_sqlite_store(const std::string &database_path, bool one_table_per_file, bool create,
                      std::unique_ptr<Store> *store, bool durable) {
    sqlite3 *db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    // Opening makes the journal files beside the database (and maybe the database): the folder's
    // kept listing learns of them instead of being read again.
    const FolderChange journals(journal_paths(database_path));
    int rc = sqlite3_open_v2(database_path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        return rc == SQLITE_CANTOPEN && !create ? BT_FILE_NOT_FOUND : status_of(rc);
    }
    sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    sqlite3_extended_result_codes(db, 1);
    // WAL persists in the file; setting it again is cheap. A file that is no database fails here.
    rc = sqlite3_exec(db, durable ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        return status_of(rc) == BT_FILE_LOCKED ? BT_FILE_LOCKED : BT_NOT_A_RECORD_FILE;
    }
    *store = std::make_unique<SqliteStore>(db, one_table_per_file, database_path);
    return BT_OK;
}

}  // namespace qx::rm
