// PostgreSQL driver of the record manager's SQL back end: the record files of a practice are the
// tables of one schema of a database on a server that every workstation reaches.
//
// The schema is the first one of the connection's search_path (set it with the connection's
// `options=-csearch_path=NAME`); it is made when it does not exist, with the catalogue of record
// files (qx_files) and the record-number counters (qx_counters) in it.
//
// Records are stored as the SQLite drivers store them: `data bytea` holds the record's bytes,
// one bytea column per key its sortable encoding (bytea compares bytewise), the fixed fields as
// bigint columns. Duplicate keys are indexed on (key, id), so duplicates keep insertion order.
//
// Reads go to the server in batches: a walk fetches the rows after its place in key order a
// batch at a time (keyset order, no cursor held open between calls), and serves the next reads
// from the batch while nothing was written through this connection and the batch is fresh.
// Writes are grouped into transactions as the SQLite drivers group them. Any statement that
// fails inside a transaction costs the transaction (the server aborts it): the next commit()
// reports the loss, as a failed SQLite commit does. A lost connection stays lost: every later
// call fails, and the engine's failure of the files open on it tells the caller.
#include "rm_store.h"
#include "rm_names.h"

#include "recordmanager.h"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <set>
#include <unistd.h>

namespace qx::rm {
namespace {

constexpr int COMMIT_EVERY_WRITES = 4096;
constexpr auto COMMIT_EVERY_AGE = std::chrono::milliseconds(50);
// A batch read ahead serves a walk for this long; after that the rows are fetched again, so a
// walk sees what other workstations committed about as soon as a SQLite read transaction would.
constexpr auto BATCH_FRESH_FOR = std::chrono::milliseconds(20);
constexpr int FIRST_BATCH = 16;
constexpr int FIRST_BATCH_FOR_EQUAL = 2;
constexpr int LARGEST_BATCH = 1024;
constexpr size_t BATCH_BYTES = 4u << 20;   // a batch holds at most about this much record data

std::string g_server_failure;

std::string quote_identifier(const std::string &name) {
    std::string q = "\"";
    for (char c : name) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Where the server is, for messages: never the connection string, which may hold a password.
std::string server_name(PGconn *conn) {
    const char *host = PQhost(conn);
    const char *port = PQport(conn);
    const char *db = PQdb(conn);
    std::string name = "PostgreSQL server ";
    name += host && *host ? host : "(default)";
    if (port && *port) name += std::string(":") + port;
    name += ", database ";
    name += db && *db ? db : "(default)";
    return name;
}

int status_of_sqlstate(const char *state) {
    if (!state || std::strlen(state) != 5) return BT_IO_ERROR;
    const std::string s = state;
    if (s == "23505") return BT_DUPLICATE_KEY;
    if (s == "53100") return BT_DISK_FULL;
    if (s == "42501" || s.compare(0, 2, "28") == 0) return BT_ACCESS_DENIED;
    if (s == "55P03" || s == "40P01" || s == "40001" || s == "57014") return BT_FILE_LOCKED;
    if (s == "42P01" || s == "3F000") return BT_FILE_NOT_FOUND;
    return BT_IO_ERROR;
}

void put_be64(int64_t value, char out[8]) {
    const uint64_t v = uint64_t(value);
    for (int i = 0; i < 8; ++i) out[i] = char(v >> (56 - 8 * i));
}

int64_t get_be64(const char *in) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | uint8_t(in[i]);
    return int64_t(v);
}

// Parameters of one statement, all sent in binary: bytea as its bytes, bigint as 8 bytes big-endian.
class Params {
public:
    void bytes(const void *data, size_t size) {
        static const char empty = 0;
        values_.push_back(size ? static_cast<const char *>(data) : &empty);
        lengths_.push_back(int(size));
        formats_.push_back(1);
    }
    void bytes(const std::string &text) { bytes(text.data(), text.size()); }
    void int64(int64_t value) {
        numbers_.emplace_back();
        put_be64(value, numbers_.back().data());
        values_.push_back(nullptr);   // pointed at below: numbers_ may move while it grows
        lengths_.push_back(8);
        formats_.push_back(1);
        number_at_.push_back(values_.size() - 1);
    }
    void text(const std::string &value) {
        texts_.push_back(value);
        values_.push_back(nullptr);
        lengths_.push_back(0);
        formats_.push_back(0);
        text_at_.push_back(values_.size() - 1);
    }
    int count() const { return int(values_.size()); }
    const char *const *values() {
        for (size_t i = 0; i < number_at_.size(); ++i) values_[number_at_[i]] = numbers_[i].data();
        size_t t = 0;
        for (const std::string &s : texts_) values_[text_at_[t++]] = s.c_str();
        return values_.data();
    }
    const int *lengths() const { return lengths_.data(); }
    const int *formats() const { return formats_.data(); }

private:
    std::vector<const char *> values_;
    std::vector<int> lengths_, formats_;
    std::vector<std::array<char, 8>> numbers_;
    std::vector<size_t> number_at_;
    std::vector<std::string> texts_;
    std::vector<size_t> text_at_;
};

class Result {
public:
    Result() = default;
    explicit Result(PGresult *r) : r_(r) {}
    Result(Result &&o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    Result &operator=(Result &&o) noexcept {
        if (this != &o) {
            PQclear(r_);
            r_ = o.r_;
            o.r_ = nullptr;
        }
        return *this;
    }
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;
    ~Result() { PQclear(r_); }
    PGresult *get() const { return r_; }
    bool ok() const {
        const ExecStatusType s = PQresultStatus(r_);
        return r_ && (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK);
    }
    int rows() const { return r_ ? PQntuples(r_) : 0; }
    const char *value(int row, int column) const { return PQgetvalue(r_, row, column); }
    size_t length(int row, int column) const { return size_t(PQgetlength(r_, row, column)); }
    bool null(int row, int column) const { return PQgetisnull(r_, row, column) != 0; }
    int64_t int64(int row, int column) const { return get_be64(value(row, column)); }
    std::string bytes(int row, int column) const { return std::string(value(row, column), length(row, column)); }
    int changed() const { return r_ ? std::atoi(PQcmdTuples(r_)) : 0; }

private:
    PGresult *r_ = nullptr;
};

class PgStore;

// The rows of one walk's batch, in the order of its direction, and the stretch of the key path
// it covers: every row between `from` (excluded) and its last row is in it; when `complete`,
// every row past `from` in its direction is.
struct Batch {
    Result rows;
    int count = 0;
    std::string from_key;
    int64_t from_id = 0;
    bool complete = false;
    uint64_t generation = 0;
    std::chrono::steady_clock::time_point fetched;
    int limit = 0;
};

class PgFinder final : public Finder {
public:
    PgFinder(PgStore *store, std::string table, int key_number, const KeySpec &key, uint32_t record_length,
             std::string filter);
    ~PgFinder() override;
    int seek(Seek how, const std::string &key, int64_t id, Row *row) override;
    void release() override {
        for (Batch &b : batch_) b = Batch{};
    }
    void orphan() {
        release();
        store_ = nullptr;
    }

private:
    enum Direction { Forward, Backward };
    // The first row strictly past (key, id) in direction d.
    int past(Direction d, const std::string &key, int64_t id, int first_limit, Row *row);
    int fetch(Direction d, const std::string &key, int64_t id, int limit);
    bool usable(const Batch &b) const;
    std::string key_at(const Batch &b, int i) const { return b.rows.bytes(i, 2); }
    int64_t id_at(const Batch &b, int i) const { return b.rows.int64(i, 0); }
    // Whether (ka, ia) comes before (kb, ib) in direction d.
    static bool ahead(Direction d, const std::string &ka, int64_t ia, const std::string &kb, int64_t ib) {
        const int order = ka.compare(kb);
        const bool less = order != 0 ? order < 0 : ia < ib;
        const bool equal = order == 0 && ia == ib;
        return d == Forward ? less : (!less && !equal);
    }

    PgStore *store_;
    std::string table_;
    int key_number_;
    bool unique_;
    uint32_t key_length_;
    int most_rows_;
    std::string filter_;
    Batch batch_[2];
    std::string last_key_;
};

class PgTable final : public Table {
public:
    PgTable(PgStore *store, std::string table, TableInfo info) : store_(store), table_(std::move(table)), info_(std::move(info)) {}
    const TableInfo &info() const override { return info_; }
    std::unique_ptr<Finder> finder(int key_number, const std::string &filter) override;
    int insert(const uint8_t *data, size_t size, const std::vector<std::string> &keys, int64_t *id) override;
    int update(int64_t id, const std::string &expected, const uint8_t *data, size_t size,
               const std::vector<std::string> &keys) override;
    int remove(int64_t id, const std::string &expected) override;
    int set_owner(const std::string &owner) override;
    int select(const std::string &filter, const std::function<void(int64_t, const uint8_t *, size_t)> &row) override;

private:
    void add_values(Params *p, const uint8_t *data, size_t size, const std::vector<std::string> &keys) const;
    std::string value_columns() const;

    PgStore *store_;
    std::string table_;
    TableInfo info_;
};

class PgStore final : public Store {
public:
    PgStore(PGconn *conn, std::string schema, bool durable)
        : conn_(conn), schema_(std::move(schema)), durable_(durable) {}
    ~PgStore() override {
        for (PgFinder *f : finders_) f->orphan();
        if (owner_ != getpid()) return;   // a forked child leaves its parent's connection alone
        if (txn_) (void)commit();
        PQfinish(conn_);
    }
    int open_table(const std::string &name, std::unique_ptr<Table> *table) override;
    int create_table(const std::string &name, const std::string &file_name, const std::string &spec_bytes,
                     const FileSpec &spec) override;
    bool drop_table(const std::string &name) override;
    std::vector<std::string> table_names() override;
    int commit() override;
    bool commit_due(std::chrono::steady_clock::time_point now) const override {
        return txn_ && (writes_ >= COMMIT_EVERY_WRITES || now - txn_start_ >= COMMIT_EVERY_AGE);
    }
    bool in_transaction() const override { return txn_; }
    bool belongs_to_this_process() const override { return owner_ == getpid(); }
    int next_number(int32_t counter, int32_t *number) override;

    // Runs a statement, prepared once per connection; the failure's status, its text kept for
    // the user. A failure inside the write transaction costs the transaction.
    int run(const std::string &sql, Params &params, Result *result);
    int run_plain(const std::string &sql, Result *result = nullptr);
    int begin_write();
    void wrote() {
        ++writes_;
        ++generation_;
    }
    uint64_t generation() const { return generation_; }
    std::string qualified(const std::string &table) const { return quote_identifier(schema_) + "." + quote_identifier(table); }
    void enlist(PgFinder *f) { finders_.insert(f); }
    void delist(PgFinder *f) { finders_.erase(f); }
    int bootstrap();

private:
    int failed(const Result &result);
    void forget_statements_of(const std::string &table);

    PGconn *conn_;
    std::string schema_;
    bool durable_;
    pid_t owner_ = getpid();
    bool txn_ = false;
    bool broken_ = false;            // the connection was lost: nothing more goes through it
    int lost_ = BT_OK;               // a transaction the server aborted, for the next commit
    int writes_ = 0;
    uint64_t generation_ = 1;
    std::chrono::steady_clock::time_point txn_start_;
    std::map<std::string, std::string> prepared_;   // statement text -> its name on the connection
    uint64_t statements_made_ = 0;
    std::set<PgFinder *> finders_;
};

// ---- store -----------------------------------------------------------------------------------

int PgStore::failed(const Result &result) {
    const char *state = result.get() ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
    int status = status_of_sqlstate(state);
    if (PQstatus(conn_) != CONNECTION_OK) {
        broken_ = true;
        status = BT_IO_ERROR;
    }
    std::string reason = trimmed(PQerrorMessage(conn_));
    if (reason.empty()) reason = "no answer";
    g_server_failure = server_name(conn_) + ": " + reason;
    if (txn_) {
        // The server aborted the transaction with the statement: every write since BEGIN is gone.
        if (writes_ > 0) lost_ = status == BT_DISK_FULL ? BT_DISK_FULL : BT_IO_ERROR;
        txn_ = false;
        writes_ = 0;
        if (!broken_) PQclear(PQexec(conn_, "ROLLBACK"));
    }
    return status;
}

int PgStore::run(const std::string &sql, Params &params, Result *result) {
    if (broken_) return BT_IO_ERROR;
    auto found = prepared_.find(sql);
    if (found == prepared_.end()) {
        const std::string name = "q" + std::to_string(++statements_made_);
        Result prepared(PQprepare(conn_, name.c_str(), sql.c_str(), params.count(), nullptr));
        if (!prepared.ok()) return failed(prepared);
        found = prepared_.emplace(sql, name).first;
    }
    Result r(PQexecPrepared(conn_, found->second.c_str(), params.count(), params.values(), params.lengths(),
                            params.formats(), 1));
    if (!r.ok()) return failed(r);
    if (result) *result = std::move(r);
    return BT_OK;
}

int PgStore::run_plain(const std::string &sql, Result *result) {
    if (broken_) return BT_IO_ERROR;
    Result r(PQexec(conn_, sql.c_str()));
    if (!r.ok()) return failed(r);
    if (result) *result = std::move(r);
    return BT_OK;
}

void PgStore::forget_statements_of(const std::string &table) {
    const std::string name = qualified(table);
    for (auto it = prepared_.begin(); it != prepared_.end();) {
        if (it->first.find(name) == std::string::npos) {
            ++it;
            continue;
        }
        PQclear(PQexec(conn_, ("DEALLOCATE " + it->second).c_str()));
        it = prepared_.erase(it);
    }
}

int PgStore::begin_write() {
    if (txn_) return BT_OK;
    if (int status = run_plain("BEGIN"); status != BT_OK) return status;
    txn_ = true;
    writes_ = 0;
    txn_start_ = std::chrono::steady_clock::now();
    return BT_OK;
}

int PgStore::commit() {
    if (lost_ != BT_OK) {
        const int lost = lost_;
        lost_ = BT_OK;
        return lost;
    }
    if (!txn_) return BT_OK;
    const int status = run_plain("COMMIT");
    txn_ = false;
    writes_ = 0;
    if (status == BT_OK) return BT_OK;
    // run_plain saw no transaction open any more: the loss is its status, not lost_.
    lost_ = BT_OK;
    return status == BT_DISK_FULL ? BT_DISK_FULL : BT_IO_ERROR;
}

int PgStore::bootstrap() {
    const std::string s = quote_identifier(schema_);
    // Two workstations may make the same schema at once: the loser of that race tries again.
    for (int tries = 0;; ++tries) {
        const int status = run_plain("CREATE SCHEMA IF NOT EXISTS " + s + "; CREATE TABLE IF NOT EXISTS " + s +
                                     ".qx_files (name text PRIMARY KEY, file_name text NOT NULL, spec bytea NOT NULL, "
                                     "fixed text NOT NULL DEFAULT '', owner text NOT NULL DEFAULT ''); "
                                     "CREATE TABLE IF NOT EXISTS " + s +
                                     ".qx_counters (counter integer PRIMARY KEY, last integer NOT NULL)");
        if (status == BT_OK || broken_ || tries == 2) return status;
        usleep(20000);
    }
}

int PgStore::open_table(const std::string &name, std::unique_ptr<Table> *table) {
    Params p;
    p.text(name);
    Result r;
    const int status = run("SELECT file_name, spec, fixed, owner FROM " + qualified("qx_files") + " WHERE name = $1", p, &r);
    if (status != BT_OK) return status;
    if (r.rows() == 0) return BT_FILE_NOT_FOUND;
    TableInfo info;
    info.name = r.bytes(0, 0);
    const std::string spec = r.bytes(0, 1);
    std::string error;
    if (!parse_file_spec(spec.data(), spec.size(), &info.spec, &error) ||
        !parse_fixed_fields(r.bytes(0, 2), &info.spec.fixed_fields))
        return BT_NOT_A_RECORD_FILE;
    info.owner = r.bytes(0, 3);
    *table = std::make_unique<PgTable>(this, name, std::move(info));
    return BT_OK;
}

int PgStore::create_table(const std::string &name, const std::string &file_name, const std::string &spec_bytes,
                          const FileSpec &spec) {
    int status = begin_write();
    if (status != BT_OK) return status;
    const std::string t = qualified(name);
    std::string ddl = "CREATE TABLE " + t + " (id bigserial PRIMARY KEY, data bytea NOT NULL";
    for (size_t k = 0; k < spec.keys.size(); ++k) ddl += ", k" + std::to_string(k) + " bytea NOT NULL";
    for (const FixedField &f : spec.fixed_fields) ddl += ", " + quote_identifier(to_lower(f.column)) + " bigint";
    ddl += ")";
    for (size_t k = 0; k < spec.keys.size(); ++k) {
        const std::string c = "k" + std::to_string(k);
        const std::string index = quote_identifier(name + "_" + c);
        ddl += spec.keys[k].duplicates ? "; CREATE INDEX " + index + " ON " + t + " (" + c + ", id)"
                                       : "; CREATE UNIQUE INDEX " + index + " ON " + t + " (" + c + ")";
    }
    for (const FixedField &f : spec.fixed_fields) {
        const std::string c = to_lower(f.column);
        ddl += "; CREATE INDEX " + quote_identifier(name + "_" + c) + " ON " + t + " (" + quote_identifier(c) + ")";
    }
    Params p;
    p.text(name);
    p.text(file_name);
    p.bytes(spec_bytes);
    p.text(serialise_fixed_fields(spec.fixed_fields));
    // The catalogue row claims the name first: of two workstations making the same file, the
    // second finds it taken (after waiting for the first to end) instead of failing in the DDL.
    Result claimed;
    status = run("INSERT INTO " + qualified("qx_files") + " (name, file_name, spec, fixed) VALUES ($1, $2, $3, $4) "
                 "ON CONFLICT DO NOTHING RETURNING 1", p, &claimed);
    if (status == BT_OK && claimed.rows() == 0) {
        PQclear(PQexec(conn_, "ROLLBACK"));
        txn_ = false;
        return BT_FILE_ALREADY_EXISTS;
    }
    if (status == BT_OK) status = run_plain(ddl);
    if (status != BT_OK) {
        if (txn_) {
            PQclear(PQexec(conn_, "ROLLBACK"));
            txn_ = false;
        }
        lost_ = BT_OK;   // nothing but the create was in the transaction (the engine committed first)
        return status == BT_DISK_FULL ? BT_DISK_FULL : status == BT_DUPLICATE_KEY ? BT_FILE_ALREADY_EXISTS : BT_CREATE_IO_ERROR;
    }
    wrote();
    return commit() == BT_OK ? BT_OK : BT_CREATE_IO_ERROR;
}

bool PgStore::drop_table(const std::string &name) {
    if (begin_write() != BT_OK) return false;
    Params p;
    p.text(name);
    Result r;
    bool dropped = run("DELETE FROM " + qualified("qx_files") + " WHERE name = $1", p, &r) == BT_OK && r.changed() > 0;
    if (dropped) {
        forget_statements_of(name);
        dropped = run_plain("DROP TABLE IF EXISTS " + qualified(name)) == BT_OK;
    }
    if (!dropped) {
        if (txn_) {
            PQclear(PQexec(conn_, "ROLLBACK"));
            txn_ = false;
        }
        lost_ = BT_OK;
        return false;
    }
    wrote();
    return commit() == BT_OK;
}

std::vector<std::string> PgStore::table_names() {
    std::vector<std::string> names;
    Params p;
    Result r;
    if (run("SELECT file_name FROM " + qualified("qx_files") + " ORDER BY name", p, &r) != BT_OK) return names;
    for (int i = 0; i < r.rows(); ++i) names.push_back(r.bytes(i, 0));
    return names;
}

int PgStore::next_number(int32_t counter, int32_t *number) {
    // One statement outside any transaction: the increment is atomic and committed on its own.
    if (txn_) {
        if (int status = commit(); status != BT_OK) return status;
    }
    Params p;
    p.int64(counter);
    Result r;
    const std::string c = qualified("qx_counters");
    const int status = run("INSERT INTO " + c + " (counter, last) VALUES ($1::bigint::integer, 1) ON CONFLICT (counter) "
                           "DO UPDATE SET last = " + c + ".last + 1 RETURNING last::bigint", p, &r);
    if (status != BT_OK) return status;
    if (r.rows() != 1) return BT_IO_ERROR;
    *number = int32_t(r.int64(0, 0));
    return BT_OK;
}

// ---- table -----------------------------------------------------------------------------------

std::unique_ptr<Finder> PgTable::finder(int key_number, const std::string &filter) {
    return std::make_unique<PgFinder>(store_, table_, key_number, info_.spec.keys[size_t(key_number)],
                                      info_.spec.record_length, filter);
}

std::string PgTable::value_columns() const {
    std::string columns = "data";
    for (size_t k = 0; k < info_.spec.keys.size(); ++k) columns += ", k" + std::to_string(k);
    for (const FixedField &f : info_.spec.fixed_fields) columns += ", " + quote_identifier(to_lower(f.column));
    return columns;
}

void PgTable::add_values(Params *p, const uint8_t *data, size_t size, const std::vector<std::string> &keys) const {
    p->bytes(data, size);
    for (const std::string &k : keys) p->bytes(k);
    for (const FixedField &f : info_.spec.fixed_fields) p->int64(fixed_field_value(f, data, size));
}

int PgTable::insert(const uint8_t *data, size_t size, const std::vector<std::string> &keys, int64_t *id) {
    if (int status = store_->begin_write(); status != BT_OK) return status;
    Params p;
    add_values(&p, data, size, keys);
    std::string values;
    for (int i = 1; i <= p.count(); ++i) values += (i > 1 ? ", $" : "$") + std::to_string(i);
    Result r;
    // A key already there is a duplicate, not an error that would cost the transaction.
    const int status = store_->run("INSERT INTO " + store_->qualified(table_) + " (" + value_columns() + ") VALUES (" +
                                       values + ") ON CONFLICT DO NOTHING RETURNING id",
                                   p, &r);
    if (status != BT_OK) return status;
    if (r.rows() == 0) return BT_DUPLICATE_KEY;
    *id = r.int64(0, 0);
    store_->wrote();
    return BT_OK;
}

int PgTable::update(int64_t id, const std::string &expected, const uint8_t *data, size_t size,
                    const std::vector<std::string> &keys) {
    if (int status = store_->begin_write(); status != BT_OK) return status;
    Params p;
    add_values(&p, data, size, keys);
    const int values = p.count();
    p.int64(id);
    p.bytes(expected);
    const std::string t = store_->qualified(table_);
    std::string sets = "data = $1";
    int n = 1;
    for (size_t k = 0; k < keys.size(); ++k) sets += ", k" + std::to_string(k) + " = $" + std::to_string(++n);
    for (const FixedField &f : info_.spec.fixed_fields) sets += ", " + quote_identifier(to_lower(f.column)) + " = $" + std::to_string(++n);
    const std::string at = "$" + std::to_string(values + 1), was = "$" + std::to_string(values + 2);
    // A unique key taken by another record makes the update change nothing, rather than fail
    // and cost the transaction; the reason is told apart below.
    std::string free_keys;
    for (size_t k = 0; k < keys.size(); ++k) {
        if (info_.spec.keys[k].duplicates) continue;
        const std::string c = "k" + std::to_string(k);
        free_keys += " AND NOT EXISTS (SELECT 1 FROM " + t + " o WHERE o." + c + " = $" + std::to_string(k + 2) +
                     " AND o.id <> " + at + ")";
    }
    Result r;
    int status = store_->run("UPDATE " + t + " SET " + sets + " WHERE id = " + at + " AND data = " + was + free_keys, p, &r);
    if (status != BT_OK) return status;
    if (r.changed() == 1) {
        store_->wrote();
        return BT_OK;
    }
    if (free_keys.empty()) return BT_RECORD_CONFLICT;
    Params q;
    q.int64(id);
    q.bytes(expected);
    Result still;
    status = store_->run("SELECT 1 FROM " + t + " WHERE id = $1 AND data = $2", q, &still);
    if (status != BT_OK) return status;
    // No row changed: the record is no longer as this position last saw it, or its new key is taken.
    return still.rows() == 1 ? BT_DUPLICATE_KEY : BT_RECORD_CONFLICT;
}

int PgTable::remove(int64_t id, const std::string &expected) {
    if (int status = store_->begin_write(); status != BT_OK) return status;
    Params p;
    p.int64(id);
    p.bytes(expected);
    Result r;
    const int status = store_->run("DELETE FROM " + store_->qualified(table_) + " WHERE id = $1 AND data = $2", p, &r);
    if (status != BT_OK) return status;
    if (r.changed() != 1) return BT_RECORD_CONFLICT;
    store_->wrote();
    return BT_OK;
}

int PgTable::set_owner(const std::string &owner) {
    if (int status = store_->begin_write(); status != BT_OK) return status;
    Params p;
    p.text(owner);
    p.text(table_);
    const int status = store_->run("UPDATE " + store_->qualified("qx_files") + " SET owner = $1 WHERE name = $2", p, nullptr);
    if (status != BT_OK) return status;
    store_->wrote();
    info_.owner = owner;
    return BT_OK;
}

int PgTable::select(const std::string &filter, const std::function<void(int64_t, const uint8_t *, size_t)> &row) {
    // In id order, a batch at a time: memory stays flat however many rows match.
    const std::string where = filter.empty() ? "" : " AND (" + filter + ")";
    const std::string sql = "SELECT id, data FROM " + store_->qualified(table_) + " WHERE id > $1" + where +
                            " ORDER BY id LIMIT " + std::to_string(LARGEST_BATCH);
    int64_t after = INT64_MIN;
    for (;;) {
        Params p;
        p.int64(after);
        Result r;
        const int status = store_->run(sql, p, &r);
        if (status != BT_OK) return status;
        for (int i = 0; i < r.rows(); ++i) {
            after = r.int64(i, 0);
            row(after, reinterpret_cast<const uint8_t *>(r.value(i, 1)), r.length(i, 1));
        }
        if (r.rows() < LARGEST_BATCH) return BT_OK;
    }
}

// ---- finder ----------------------------------------------------------------------------------

PgFinder::PgFinder(PgStore *store, std::string table, int key_number, const KeySpec &key, uint32_t record_length,
                   std::string filter)
    : store_(store), table_(std::move(table)), key_number_(key_number), unique_(!key.duplicates),
      key_length_(key.length), filter_(std::move(filter)) {
    most_rows_ = int(std::clamp<size_t>(BATCH_BYTES / std::max<uint32_t>(record_length, 1), 2, LARGEST_BATCH));
    store_->enlist(this);
}

PgFinder::~PgFinder() {
    if (store_) store_->delist(this);
}

bool PgFinder::usable(const Batch &b) const {
    return b.rows.get() && b.generation == store_->generation() &&
           std::chrono::steady_clock::now() - b.fetched < BATCH_FRESH_FOR;
}

int PgFinder::fetch(Direction d, const std::string &key, int64_t id, int limit) {
    Batch &b = batch_[d];
    b = Batch{};
    const std::string k = "k" + std::to_string(key_number_);
    const char *op = d == Forward ? ">" : "<";
    const char *order = d == Forward ? "" : " DESC";
    // A unique key orders the rows by itself: its index alone serves the walk.
    std::string where = unique_ ? k + (d == Forward ? " >= $1 AND (" : " <= $1 AND (") + k + ", id) " + op + " ($1, $2)"
                                : "(" + k + ", id) " + op + " ($1, $2)";
    if (!filter_.empty()) where += " AND (" + filter_ + ")";
    const std::string sql = "SELECT id, data, " + k + " FROM " + store_->qualified(table_) + " WHERE " + where +
                            " ORDER BY " + k + order + (unique_ ? "" : std::string(", id") + order) + " LIMIT $3";
    Params p;
    p.bytes(key);
    p.int64(id);
    p.int64(limit);
    const int status = store_->run(sql, p, &b.rows);
    if (status != BT_OK) {
        b = Batch{};
        return status;
    }
    b.count = b.rows.rows();
    b.from_key = key;
    b.from_id = id;
    b.complete = b.count < limit;
    b.generation = store_->generation();
    b.fetched = std::chrono::steady_clock::now();
    b.limit = limit;
    return BT_OK;
}

int PgFinder::past(Direction d, const std::string &key, int64_t id, int first_limit, Row *row) {
    Batch &b = batch_[d];
    int limit = first_limit;
    if (usable(b) && !ahead(d, key, id, b.from_key, b.from_id)) {
        // The place is inside the stretch the batch covers, or just at its end.
        int lo = 0, hi = b.count;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (ahead(d, key, id, key_at(b, mid), id_at(b, mid))) hi = mid;
            else lo = mid + 1;
        }
        if (lo < b.count || b.complete) {
            if (lo == b.count) return BT_END_OF_FILE;
            row->id = id_at(b, lo);
            row->data = reinterpret_cast<const uint8_t *>(b.rows.value(lo, 1));
            row->size = b.rows.length(lo, 1);
            last_key_ = key_at(b, lo);
            return BT_OK;
        }
        // A walk that ran off the end of its batch goes on with a larger one.
        limit = std::min(most_rows_, b.limit * 4);
    }
    const int status = fetch(d, key, id, std::min(limit, most_rows_));
    if (status != BT_OK) return status;
    Batch &fresh = batch_[d];
    if (fresh.count == 0) return BT_END_OF_FILE;
    row->id = id_at(fresh, 0);
    row->data = reinterpret_cast<const uint8_t *>(fresh.rows.value(0, 1));
    row->size = fresh.rows.length(0, 1);
    last_key_ = key_at(fresh, 0);
    return BT_OK;
}

int PgFinder::seek(Seek how, const std::string &key, int64_t id, Row *row) {
    if (!store_) return BT_FILE_NOT_OPEN;
    switch (how) {
    case Seek::First: return past(Forward, std::string(), INT64_MIN, FIRST_BATCH, row);
    case Seek::Last: return past(Backward, std::string(key_length_ + 1, '\xff'), INT64_MAX, FIRST_BATCH, row);
    case Seek::GreaterOrEqual: return past(Forward, key, INT64_MIN, FIRST_BATCH, row);
    case Seek::Greater: return past(Forward, key, INT64_MAX, FIRST_BATCH, row);
    case Seek::LessOrEqual: return past(Backward, key, INT64_MAX, FIRST_BATCH, row);
    case Seek::Less: return past(Backward, key, INT64_MIN, FIRST_BATCH, row);
    case Seek::After: return past(Forward, key, id, FIRST_BATCH, row);
    case Seek::Before: return past(Backward, key, id, FIRST_BATCH, row);
    case Seek::Equal: {
        const int status = past(Forward, key, INT64_MIN, FIRST_BATCH_FOR_EQUAL, row);
        if (status == BT_OK && last_key_ != key) return BT_KEY_NOT_FOUND;
        return status == BT_END_OF_FILE ? BT_KEY_NOT_FOUND : status;
    }
    }
    return BT_INVALID_OPERATION;
}

// The schema a connection works in: the first of its search_path (made when missing).
std::string schema_of(PGconn *conn) {
    PGresult *r = PQexec(conn, "SELECT current_setting('search_path')");
    std::string path = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    std::string first = path.substr(0, path.find(','));
    while (!first.empty() && first.front() == ' ') first.erase(first.begin());
    while (!first.empty() && first.back() == ' ') first.pop_back();
    if (first.size() >= 2 && first.front() == '"' && first.back() == '"') first = first.substr(1, first.size() - 2);
    if (first == "$user") {
        // The default path: the user's own schema when there is one, else public.
        PGresult *c = PQexec(conn, "SELECT current_schema()");
        first = PQresultStatus(c) == PGRES_TUPLES_OK && PQntuples(c) == 1 && !PQgetisnull(c, 0, 0) ? PQgetvalue(c, 0, 0)
                                                                                                      : "public";
        PQclear(c);
    }
    return first.empty() ? "public" : first;
}

void quiet_notices(void *, const char *) {}

}  // namespace

bool is_server_database(const std::string &database) {
    return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0 ||
           database.find('=') != std::string::npos;
}

std::string server_failure_text() { return g_server_failure; }

int open_postgres_store(const std::string &connection, bool durable, std::unique_ptr<Store> *store) {
    // The connection string comes last, so that what it says wins over these defaults.
    const char *keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char *values[] = {"10", "qxabak", connection.c_str(), nullptr};
    PGconn *conn = PQconnectdbParams(keywords, values, 1);
    if (!conn) {
        g_server_failure = "PostgreSQL server: out of memory";
        return BT_IO_ERROR;
    }
    if (PQstatus(conn) != CONNECTION_OK) {
        g_server_failure = server_name(conn) + ": " + trimmed(PQerrorMessage(conn));
        PQfinish(conn);
        return BT_IO_ERROR;
    }
    PQsetNoticeProcessor(conn, quiet_notices, nullptr);
    const std::string settings = std::string("SET lock_timeout = '15s'; SET client_min_messages = warning") +
                                 (durable ? "" : "; SET synchronous_commit = off");
    PGresult *set = PQexec(conn, settings.c_str());
    const bool set_ok = PQresultStatus(set) == PGRES_COMMAND_OK;
    PQclear(set);
    if (!set_ok) {
        g_server_failure = server_name(conn) + ": " + trimmed(PQerrorMessage(conn));
        PQfinish(conn);
        return BT_IO_ERROR;
    }
    auto made = std::make_unique<PgStore>(conn, schema_of(conn), durable);
    if (int status = made->bootstrap(); status != BT_OK) return status;
    *store = std::move(made);
    return BT_OK;
}

}  // namespace qx::rm
