#include "rm_engine.h"

#include "recordmanager.h"
#include "rm_names.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The per-open state behind a position block.
struct RmPosition;

namespace qx::rm {
namespace {

// A record file open in this process, shared by every position on it.
struct OpenFile {
    std::string identity;            // canonical path (file back end) or table (SQL back end)
    std::string name;                // for failures: its path, or its file name on the SQL back end
    std::unique_ptr<Store> own_store;
    Store *store = nullptr;
    std::unique_ptr<Table> table;
    int positions = 0;
    bool uncommitted = false;        // written since its store last committed
    CommitFailure failure;           // sticky: every operation answers with it while the file is open
};

// A prefill of the SQL back end: the records of one file that a filter picks, walked on one key
// by a finder of their own. The reads announced for it are served from that walk, which fetches
// ahead of them; memory does not grow with the number of records.
struct Prefill {
    OpenFile *file = nullptr;
    RmPosition *owner = nullptr;
    int key_number = 0;
    std::unique_ptr<Finder> finder;
};

// A connection of the file back end kept open after the last position on its file closed, for
// the next open of the same file: opening a record file costs far more than reading a few of
// its records. Everything written through it was committed and checkpointed before it was kept.
// It stands for the file it was opened on (device and inode): a file removed or replaced since,
// by this process or another, is never read through it. A process forked from the one that
// kept it neither uses nor closes it: a connection belongs to the process that opened it.
struct IdleStore {
    std::string identity;
    dev_t device = 0;
    ino_t inode = 0;
    pid_t owner = getpid();
    std::unique_ptr<Store> store;

    IdleStore(std::string path, const struct stat &st, std::unique_ptr<Store> kept)
        : identity(std::move(path)), device(st.st_dev), inode(st.st_ino), store(std::move(kept)) {}
    IdleStore(const IdleStore &) = delete;
    IdleStore &operator=(const IdleStore &) = delete;
    ~IdleStore() {
        if (!store) return;
        if (owner != getpid()) (void)store.release();   // the parent's: left to the parent
        else if (!names_its_file()) store->keep_journal_names();
    }
    bool usable() const { return owner == getpid() && names_its_file(); }
    bool names_its_file() const {
        struct stat st;
        return stat(identity.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
    }
};

// Enough for every record file one client's extract opens.
constexpr size_t IDLE_STORES = 64;

struct Registry {
    Environment environment;
    std::map<std::string, std::unique_ptr<OpenFile>> files;
    std::list<IdleStore> idle;       // most recently kept first
    std::unique_ptr<Store> sql;
    std::vector<std::pair<std::string, FixedField>> fixed_fields;
    std::vector<std::string> file_patterns;
    std::map<int, Prefill> prefills;
    int next_prefill = 1;
    uint64_t epoch = 1;              // changes when every file is closed under the positions
    CommitFailure first_failure;
};

Registry &registry();

// The last commit, at exit: a failure would be lost with the process, so it is written to
// standard error and the exit status becomes 1.
void flush_at_exit() {
    registry().idle.clear();   // the kept connections close as their files' last ones would
    CommitFailure failure;
    if (flush_all(&failure) == BT_OK) return;
    std::fprintf(stderr, "%s\n", commit_failure_text(failure).c_str());
    std::fflush(nullptr);
    _exit(1);
}

Registry &registry() {
    // Never destroyed: positions may still be closed from static destructors of the host.
    static Registry *r = [] {
        auto *created = new Registry;
        std::atexit(flush_at_exit);
        return created;
    }();
    return *r;
}

}  // namespace
}  // namespace qx::rm

struct RmPosition {
    qx::rm::OpenFile *file = nullptr;
    uint64_t epoch = 0;
    std::vector<std::unique_ptr<qx::rm::Finder>> finders;
    bool placed = false;             // a place in the file to go on from (next / previous)
    int64_t place_id = 0;
    std::string place_data;          // the record as it was when the place was taken
    int place_key = -1;
    std::string place_encoded;       // its encoded key on place_key
    bool current = false;            // the placed record exists as last seen (update / delete)
    std::string stored;              // the record as last seen in the file
    int prefill = 0;                 // announced prefill cache for the next read
    std::string sought;              // the encoded key of the last get by key (reused buffer)
};

namespace qx::rm {
namespace {

std::string with_default_extension(const std::string &path) {
    std::string folder, name;
    split_path(path, &folder, &name);
    if (name.find('.') == std::string::npos) return path + ".QXL";
    return path;
}

std::string c_text(const void *p, size_t capacity) {
    if (!p) return std::string();
    const char *s = static_cast<const char *>(p);
    return std::string(s, strnlen(s, capacity));
}

// The files whose writes a failed commit of `store` lost: those written since its last commit,
// else every file open on it, else (no file open) the SQL back end's database.
std::string lost_files(const Store *store) {
    Registry &r = registry();
    std::string written, open;
    for (const auto &entry : r.files) {
        const OpenFile &f = *entry.second;
        if (f.store != store) continue;
        std::string &names = f.uncommitted ? written : open;
        names += (names.empty() ? "" : ", ") + f.name;
    }
    if (!written.empty()) return written;
    return open.empty() ? r.environment.sql_database : open;
}

// Commits a store. A failure becomes the failure of every file open on it and, when it is the
// first, the process's; it is returned too.
CommitFailure commit_store(Store *store) {
    Registry &r = registry();
    CommitFailure failure;
    failure.status = store->commit();
    if (failure.status != BT_OK) failure.file = lost_files(store);
    for (auto &entry : r.files) {
        OpenFile &f = *entry.second;
        if (f.store != store) continue;
        f.uncommitted = false;
        if (failure.status != BT_OK && f.failure.status == BT_OK) f.failure = failure;
    }
    if (failure.status != BT_OK) keep_commit_failure(failure);
    return failure;
}

// Commits the transactions that are due. The clock is read at most once per call, and only every
// few calls: a walk makes hundreds of thousands of calls a second, a transaction lives 20 ms.
// A failure stays with the files it concerns (commit_store), whose next operation answers with it.
void commit_due_stores() {
    static unsigned calls = 0;
    if (++calls % 16 != 0) return;
    Registry &r = registry();
    const auto now = std::chrono::steady_clock::now();
    if (r.sql && r.sql->commit_due(now)) (void)commit_store(r.sql.get());
    for (auto &entry : r.files) {
        OpenFile &f = *entry.second;
        if (f.own_store && f.own_store->commit_due(now)) (void)commit_store(f.own_store.get());
    }
}

// Keeps the connection of a file whose last position closed. One that cannot be settled (or
// whose file is gone) is closed here instead, as before; the oldest kept one goes when too many are.
void keep_idle(const std::string &identity, std::unique_ptr<Store> store) {
    Registry &r = registry();
    struct stat st;
    if (!store->settle_for_idle() || stat(identity.c_str(), &st) != 0) return;
    r.idle.emplace_front(identity, st, std::move(store));
    while (r.idle.size() > IDLE_STORES) r.idle.pop_back();
}

// The kept connection of the file at `identity`, when it still stands for that file; one that
// does not is closed.
std::unique_ptr<Store> take_idle(const std::string &identity) {
    Registry &r = registry();
    for (auto it = r.idle.begin(); it != r.idle.end(); ++it) {
        if (it->identity != identity) continue;
        std::unique_ptr<Store> store;
        if (it->usable()) store = std::move(it->store);
        r.idle.erase(it);
        return store;
    }
    return nullptr;
}

// Closes the kept connection of the file at `path`, before this process removes or replaces it.
void close_idle(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return;
    registry().idle.remove_if([&st](const IdleStore &kept) { return kept.device == st.st_dev && kept.inode == st.st_ino; });
}

// Takes one position off a file; the last one closes it, committing its store. The file's
// failure, if it has one (that commit's included), is the status.
int release_file(OpenFile *file) {
    Registry &r = registry();
    if (--file->positions > 0) return file->failure.status;
    file->table.reset();
    if (file->store) (void)commit_store(file->store);   // a failure lands in file->failure
    const int status = file->failure.status;
    for (auto it = r.prefills.begin(); it != r.prefills.end();)
        it = it->second.file == file ? r.prefills.erase(it) : std::next(it);
    if (file->own_store && status == BT_OK) keep_idle(file->identity, std::move(file->own_store));
    r.files.erase(file->identity);   // destroys the file and its own store, unless kept
    return status;
}

bool position_usable(const PositionBlock *position) {
    return position && position->position && position->position->file &&
           position->position->epoch == registry().epoch;
}

// Closes a position: BT_OK, or the failure of the file it was on.
int close_position(PositionBlock *position) {
    RmPosition *p = position->position;
    position->position = nullptr;
    if (!p) return BT_OK;
    auto &prefills = registry().prefills;
    for (auto it = prefills.begin(); it != prefills.end();)
        it = it->second.owner == p ? prefills.erase(it) : std::next(it);
    p->finders.clear();
    int status = BT_OK;
    if (p->file && p->epoch == registry().epoch) status = release_file(p->file);
    delete p;
    return status;
}

int open_store_table(const std::string &path, OpenFile **out) {
    Registry &r = registry();
    std::string identity;
    std::unique_ptr<Store> own;
    Store *store = nullptr;
    std::string table_name;
    if (r.environment.backend == Backend::File) {
        identity = resolve_file(with_default_extension(path));
        if (access(identity.c_str(), F_OK) != 0) {
            (void)take_idle(identity);
            return BT_FILE_NOT_FOUND;
        }
    } else {
        table_name = table_name_for(path);
        identity = "sql:" + table_name;
    }
    auto found = r.files.find(identity);
    if (found != r.files.end()) {
        *out = found->second.get();
        return BT_OK;
    }
    if (r.environment.backend == Backend::File) {
        own = take_idle(identity);
        if (!own) {
            const int status = open_sqlite_store(identity, true, false, &own, r.environment.durable);
            if (status != BT_OK) return status;
        }
        store = own.get();
    } else {
        int status;
        store = sql_store(&status);
        if (!store) return status;
    }
    auto file = std::make_unique<OpenFile>();
    const int status = store->open_table(table_name, &file->table);
    if (status != BT_OK) return status;
    file->identity = identity;
    file->name = r.environment.backend == Backend::File ? identity : file->table->info().name;
    file->own_store = std::move(own);
    file->store = store;
    *out = file.get();
    r.files[identity] = std::move(file);
    return BT_OK;
}

int do_open(PositionBlock *position, void *data, uint32_t *data_length, void *key) {
    // A block still open is closed first; a failure of the file it was on answers the open.
    if (position->position) {
        const int closed = close_position(position);
        if (closed != BT_OK) return closed;
    }
    const std::string path = c_text(key, BT_MAX_PATH);
    if (path.empty()) return BT_INVALID_FILE_NAME;
    OpenFile *file = nullptr;
    const int status = open_store_table(path, &file);
    if (status != BT_OK) return status;
    if (file->failure.status != BT_OK) return file->failure.status;
    const std::string owner =
        c_text(data, data_length ? std::min<uint32_t>(*data_length, BT_OWNER_LENGTH) : BT_OWNER_LENGTH);
    const std::string &required = file->table->info().owner;
    if (!required.empty() && required != owner) {
        if (file->positions == 0) {
            // Opened for this refusal only: nothing was written through it. A failure of the
            // shared store's commit stays with the other files open on it.
            file->positions = 1;
            (void)release_file(file);
        }
        return BT_INVALID_OWNER;
    }
    auto *p = new RmPosition;
    p->file = file;
    p->epoch = registry().epoch;
    p->finders.resize(file->table->info().spec.keys.size());
    ++file->positions;
    position->position = p;
    return BT_OK;
}

// An empty database left by a create that was cut short is made a record file; anything else
// that exists is left alone.
int recover_interrupted_create(const std::string &target, const std::string &name, const std::string &spec_bytes,
                               const FileSpec &spec) {
    std::unique_ptr<Store> probe;
    std::unique_ptr<Table> table;
    if (open_sqlite_store(target, true, false, &probe) == BT_OK &&
        probe->open_table("", &table) == BT_NOT_A_RECORD_FILE) {
        table.reset();
        return probe->create_table("", name, spec_bytes, spec);
    }
    return BT_FILE_ALREADY_EXISTS;
}

// A record file's path with those of its journals, for the folder listing to learn of them.
std::vector<std::string> journal_family(const std::vector<std::string> &paths) {
    std::vector<std::string> family;
    for (const std::string &path : paths) {
        family.push_back(path);
        for (const char *suffix : {"-wal", "-shm", "-journal"}) family.push_back(path + suffix);
    }
    return family;
}

bool sync_file(const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

// A new record file is built under a private name and then put in place in one step, so that
// a file of the record file's name is always complete. Building it needs no syncing but the
// one before it is put in place.
int create_record_file(const std::string &target, const std::string &name, const std::string &spec_bytes,
                       const FileSpec &spec, bool keep_existing) {
    const std::string building = target + ".creating-" + std::to_string(getpid());
    const FolderChange change(journal_family({target, building}));
    unlink(building.c_str());
    int status;
    {
        std::unique_ptr<Store> store;
        status = open_sqlite_store(building, true, true, &store, false);
        if (status == BT_OK) status = store->create_table("", name, spec_bytes, spec);
        else if (status == BT_FILE_NOT_FOUND) status = BT_CREATE_IO_ERROR;
    }
    for (const char *suffix : {"-wal", "-shm", "-journal"}) unlink((building + suffix).c_str());
    if (status == BT_OK && registry().environment.durable && !sync_file(building)) status = BT_CREATE_IO_ERROR;
    if (status == BT_OK) {
        if (keep_existing) {
            // link() never replaces: a file made meanwhile by another process wins.
            if (link(building.c_str(), target.c_str()) != 0) status = errno == EEXIST ? BT_FILE_ALREADY_EXISTS : BT_CREATE_IO_ERROR;
        } else {
            for (const char *suffix : {"-wal", "-shm", "-journal"}) unlink((target + suffix).c_str());
            if (rename(building.c_str(), target.c_str()) != 0) status = BT_CREATE_IO_ERROR;
        }
    }
    unlink(building.c_str());
    return status;
}

int do_create(void *data, uint32_t *data_length, void *key, int key_number) {
    Registry &r = registry();
    const std::string path = c_text(key, BT_MAX_PATH);
    if (path.empty()) return BT_INVALID_FILE_NAME;
    if (!data || !data_length) return BT_INVALID_RECORD_LENGTH;
    const std::string spec_bytes(static_cast<const char *>(data), *data_length);
    FileSpec spec;
    std::string error;
    if (!parse_file_spec(spec_bytes.data(), spec_bytes.size(), &spec, &error))
        return spec.record_length == 0 ? BT_INVALID_RECORD_LENGTH : BT_INVALID_KEY_SPEC;
    std::string folder, name;
    split_path(with_default_extension(path), &folder, &name);
    name = to_upper(name);
    spec.fixed_fields = fixed_fields_for(name);
    const bool keep_existing = key_number == -1;

    if (r.environment.backend == Backend::File) {
        const std::string target = resolve_file(with_default_extension(path));
        close_idle(target);
        if (access(target.c_str(), F_OK) == 0) {
            if (keep_existing) return recover_interrupted_create(target, name, spec_bytes, spec);
            if (r.files.count(target)) return BT_FILE_LOCKED;
        }
        return create_record_file(target, name, spec_bytes, spec, keep_existing);
    }
    int status;
    Store *store = sql_store(&status);
    if (!store) return status;
    const std::string table = table_name_for(path);
    if (!keep_existing && r.files.count("sql:" + table)) return BT_FILE_LOCKED;
    // The create commits on its own: the writes of the open files are committed first, so
    // that a failure of the create's commit costs only the create.
    if (const CommitFailure pending = commit_store(store); pending.status != BT_OK) return pending.status;
    if (!keep_existing) store->drop_table(table);
    return store->create_table(table, name, spec_bytes, spec);
}

// Copies a found record out to the caller and makes it the position's place.
int deliver(RmPosition *p, int key_number, int64_t id, const uint8_t *row, size_t size, void *data,
            uint32_t *data_length, void *key) {
    const FileSpec &spec = p->file->table->info().spec;
    p->placed = true;
    p->current = true;
    p->place_id = id;
    p->place_data.assign(reinterpret_cast<const char *>(row), size);
    p->stored = p->place_data;
    p->place_key = key_number;
    encode_record_key(spec, key_number, row, size, &p->place_encoded);
    if (key) extract_key(spec, key_number, row, size, static_cast<uint8_t *>(key));
    const uint32_t capacity = *data_length;
    if (size > capacity) {
        if (data && capacity) std::memcpy(data, row, capacity);
        return BT_DATA_BUFFER_TOO_SHORT;
    }
    if (size) std::memcpy(data, row, size);
    *data_length = uint32_t(size);
    return BT_OK;
}

bool serve_from_prefill(RmPosition *p, Seek how, int key_number, const std::string &key, int64_t id,
                        int *status, void *data, uint32_t *data_length, void *user_key) {
    Registry &r = registry();
    auto it = r.prefills.find(p->prefill);
    p->prefill = 0;
    if (it == r.prefills.end()) return false;
    Prefill &cache = it->second;
    if (cache.owner != p || cache.key_number != key_number) return false;
    Row row;
    const int found = cache.finder->seek(how, key, id, &row);
    if (found == BT_OK) {
        *status = deliver(p, key_number, row.id, row.data, row.size, data, data_length, user_key);
        return true;
    }
    if (found == BT_END_OF_FILE || found == BT_KEY_NOT_FOUND) {
        *status = found;
        return true;
    }
    // A filter the database cannot run, or a failed read: this read and the later ones take
    // the ordinary path, which reports a failure of its own.
    r.prefills.erase(it);
    return false;
}

int do_get(RmPosition *p, int operation, void *data, uint32_t *data_length, void *key,
           int key_number) {
    const FileSpec &spec = p->file->table->info().spec;
    if (key_number < 0 || size_t(key_number) >= spec.keys.size()) return BT_INVALID_KEY_NUMBER;
    if (!data_length) return BT_DATA_BUFFER_TOO_SHORT;
    // The key sought: the place's own for next / previous (read in place, not copied), else the
    // caller's, encoded into the position's scratch buffer that every get reuses.
    const std::string *encoded = &p->sought;
    int64_t id = 0;
    Seek how;
    switch (operation) {
    case BT_GET_FIRST: how = Seek::First; break;
    case BT_GET_LAST: how = Seek::Last; break;
    case BT_GET_NEXT:
    case BT_GET_PREVIOUS:
        if (!p->placed) return BT_INVALID_POSITIONING;
        how = operation == BT_GET_NEXT ? Seek::After : Seek::Before;
        id = p->place_id;
        if (p->place_key != key_number) {
            // Going on along another key: the place on that key is where the record was.
            encode_record_key(spec, key_number, reinterpret_cast<const uint8_t *>(p->place_data.data()),
                              p->place_data.size(), &p->place_encoded);
            p->place_key = key_number;
        }
        encoded = &p->place_encoded;
        break;
    default: {
        if (!key) return BT_KEY_BUFFER_TOO_SHORT;
        p->sought.clear();
        encode_key(spec, key_number, static_cast<const uint8_t *>(key), &p->sought);
        how = operation == BT_GET_EQUAL               ? Seek::Equal
              : operation == BT_GET_GREATER           ? Seek::Greater
              : operation == BT_GET_GREATER_OR_EQUAL  ? Seek::GreaterOrEqual
              : operation == BT_GET_LESS              ? Seek::Less
                                                      : Seek::LessOrEqual;
    }
    }
    int status;
    if (p->prefill &&
        serve_from_prefill(p, how, key_number, *encoded, id, &status, data, data_length, key))
        return status;
    auto &finder = p->finders[size_t(key_number)];
    if (!finder) finder = p->file->table->finder(key_number);
    Row row;
    status = finder->seek(how, *encoded, id, &row);
    if (status != BT_OK) return status;
    return deliver(p, key_number, row.id, row.data, row.size, data, data_length, key);
}

int check_record(const FileSpec &spec, const void *data, const uint32_t *data_length) {
    if (!data || !data_length) return BT_DATA_BUFFER_TOO_SHORT;
    if (*data_length < spec.record_length || *data_length < spec.min_length ||
        *data_length > BT_MAX_RECORD_LENGTH)
        return BT_DATA_BUFFER_TOO_SHORT;
    return BT_OK;
}

// Accounts a write through a file. A write that failed may have cost the whole open transaction
// (SQLite rolls it back when it cannot write): that is a failed commit, and its status answers.
int settle_write(OpenFile *file, int status) {
    if (status == BT_OK) {
        file->uncommitted = true;
        return BT_OK;
    }
    if (file->store->in_transaction()) return status;
    const CommitFailure lost = commit_store(file->store);
    return lost.status != BT_OK ? lost.status : status;
}

void encode_all_keys(const FileSpec &spec, const uint8_t *record, size_t size,
                     std::vector<std::string> *keys) {
    keys->resize(spec.keys.size());
    for (size_t k = 0; k < spec.keys.size(); ++k) encode_record_key(spec, int(k), record, size, &(*keys)[k]);
}

int do_insert(RmPosition *p, void *data, uint32_t *data_length, void *key, int key_number) {
    const FileSpec &spec = p->file->table->info().spec;
    if (key_number < 0 || size_t(key_number) >= spec.keys.size()) return BT_INVALID_KEY_NUMBER;
    if (int status = check_record(spec, data, data_length); status != BT_OK) return status;
    const auto *record = static_cast<const uint8_t *>(data);
    std::vector<std::string> keys;
    encode_all_keys(spec, record, *data_length, &keys);
    int64_t id = 0;
    const int status = settle_write(p->file, p->file->table->insert(record, *data_length, keys, &id));
    if (status != BT_OK) return status;
    uint32_t length = *data_length;
    std::string copy(reinterpret_cast<const char *>(record), length);
    // The inserted record becomes the position's place; the caller's buffer is left as it was.
    return deliver(p, key_number, id, reinterpret_cast<const uint8_t *>(copy.data()), copy.size(), data,
                   &length, key);
}

int do_update(RmPosition *p, void *data, uint32_t *data_length, void *key, int key_number) {
    const FileSpec &spec = p->file->table->info().spec;
    if (key_number < 0 || size_t(key_number) >= spec.keys.size()) return BT_INVALID_KEY_NUMBER;
    if (!p->current) return BT_INVALID_POSITIONING;
    if (int status = check_record(spec, data, data_length); status != BT_OK) return status;
    const auto *record = static_cast<const uint8_t *>(data);
    std::vector<std::string> keys;
    encode_all_keys(spec, record, *data_length, &keys);
    std::string old;
    for (size_t k = 0; k < spec.keys.size(); ++k) {
        if (spec.keys[k].modifiable) continue;
        encode_record_key(spec, int(k), reinterpret_cast<const uint8_t *>(p->stored.data()), p->stored.size(),
                          &old);
        if (old != keys[k]) return BT_KEY_NOT_MODIFIABLE;
    }
    const int status = settle_write(p->file, p->file->table->update(p->place_id, p->stored, record, *data_length, keys));
    if (status != BT_OK) return status;
    // The place stays where the record was read, so next / previous go on from there.
    p->stored.assign(reinterpret_cast<const char *>(record), *data_length);
    if (key) extract_key(spec, key_number, record, *data_length, static_cast<uint8_t *>(key));
    return BT_OK;
}

int do_delete(RmPosition *p) {
    if (!p->current) return BT_INVALID_POSITIONING;
    const int status = settle_write(p->file, p->file->table->remove(p->place_id, p->stored));
    if (status != BT_OK) return status;
    p->current = false;
    return BT_OK;
}

int do_set_owner(RmPosition *p, void *data) {
    const std::string owner = c_text(data, BT_OWNER_LENGTH);
    return settle_write(p->file, p->file->table->set_owner(owner));
}

int dispatch(int operation, PositionBlock *position, void *data, uint32_t *data_length, void *key,
             int key_number) {
    if (operation < 0) return BT_INVALID_OPERATION;
    const int base = operation % BT_LOCK_BIAS;   // lock biases are accepted on every operation
    switch (base) {
    case BT_OPEN: return position ? do_open(position, data, data_length, key) : BT_INVALID_OPERATION;
    case BT_CREATE: return do_create(data, data_length, key, key_number);
    default: break;
    }
    if (!position_usable(position)) {
        // A position left from before close_all holds no file: closing it cannot fail.
        if (position && position->position) (void)close_position(position);
        return BT_FILE_NOT_OPEN;
    }
    RmPosition *p = position->position;
    if (base == BT_CLOSE) return close_position(position);
    if (p->file->failure.status != BT_OK) return p->file->failure.status;
    switch (base) {
    case BT_INSERT: return do_insert(p, data, data_length, key, key_number);
    case BT_UPDATE: return do_update(p, data, data_length, key, key_number);
    case BT_DELETE: return do_delete(p);
    case BT_GET_EQUAL:
    case BT_GET_NEXT:
    case BT_GET_PREVIOUS:
    case BT_GET_GREATER:
    case BT_GET_GREATER_OR_EQUAL:
    case BT_GET_LESS:
    case BT_GET_LESS_OR_EQUAL:
    case BT_GET_FIRST:
    case BT_GET_LAST: return do_get(p, base, data, data_length, key, key_number);
    case BT_UNLOCK: return BT_OK;
    case BT_SET_OWNER: return do_set_owner(p, data);
    default: return BT_INVALID_OPERATION;
    }
}

}  // namespace

void configure(const Environment &environment) {
    // A failure stays in first_commit_failure, which the program's exit reports.
    (void)close_all();
    Registry &r = registry();
    r.sql.reset();
    r.environment = environment;
}

const Environment &environment() { return registry().environment; }

int flush_all(CommitFailure *failure) {
    Registry &r = registry();
    CommitFailure first;
    auto keep = [&first](const CommitFailure &f) {
        if (first.status == BT_OK) first = f;
    };
    for (auto &entry : r.files)
        if (entry.second->own_store) keep(commit_store(entry.second->own_store.get()));
    if (r.sql) keep(commit_store(r.sql.get()));
    for (auto &entry : r.files) keep(entry.second->failure);
    if (failure) *failure = first;
    return first.status;
}

int close_all(CommitFailure *failure) {
    Registry &r = registry();
    const int status = flush_all(failure);
    // What this process wrote reaches the database files even where another process keeps a
    // connection open, which would stop the close from checkpointing it.
    for (auto &entry : r.files)
        if (entry.second->own_store) (void)entry.second->own_store->settle_for_idle();
    r.prefills.clear();
    r.files.clear();
    r.idle.clear();
    if (!r.environment.durable) {
        r.sql.reset();
        sync();   // what a bulk load wrote reaches the disk once, here
    }
    ++r.epoch;
    return status;
}

CommitFailure first_commit_failure() { return registry().first_failure; }

void keep_commit_failure(const CommitFailure &failure) {
    Registry &r = registry();
    if (r.first_failure.status == BT_OK) r.first_failure = failure;
}

void register_fixed_field(const std::string &name_pattern, const FixedField &field) {
    registry().fixed_fields.emplace_back(name_pattern, field);
}

void register_file_pattern(const std::string &name_pattern) { registry().file_patterns.push_back(name_pattern); }

std::vector<FixedField> fixed_fields_for(const std::string &file_name) {
    // Only the patterns that name the file most closely count: a chart file whose code ends in
    // a family letter must not take the post file's fields.
    int best = -1;
    for (const auto &entry : registry().fixed_fields)
        if (wildcard_match(entry.first.c_str(), file_name.c_str()))
            best = std::max(best, pattern_specificity(entry.first.c_str()));
    for (const std::string &pattern : registry().file_patterns)
        if (wildcard_match(pattern.c_str(), file_name.c_str())) best = std::max(best, pattern_specificity(pattern.c_str()));
    std::vector<FixedField> fields;
    for (const auto &entry : registry().fixed_fields) {
        const std::string &pattern = entry.first;
        const FixedField &field = entry.second;
        if (!wildcard_match(pattern.c_str(), file_name.c_str())) continue;
        if (pattern_specificity(pattern.c_str()) != best) continue;
        const bool known = std::any_of(fields.begin(), fields.end(),
                                       [&field](const FixedField &f) { return f.column == field.column; });
        if (!known) fields.push_back(field);
    }
    return fields;
}

std::string canonical_file_name(const std::string &name) {
    std::string folder, base;
    split_path(with_default_extension(name), &folder, &base);
    return to_upper(base);
}

int execute(int operation, PositionBlock *position, void *data, uint32_t *data_length, void *key,
            int key_number) {
    const int status = dispatch(operation, position, data, data_length, key, key_number);
    commit_due_stores();
    // A commit that failed right after the operation lost its writes too: the operation answers
    // with the failure (an open leaves that to the position's next operation).
    if (status == BT_OK && operation % BT_LOCK_BIAS != BT_OPEN && position_usable(position))
        return position->position->file->failure.status;
    return status;
}

Store *sql_store(int *status) {
    Registry &r = registry();
    *status = BT_OK;
    if (r.environment.backend != Backend::Sql) return nullptr;
    // A forked child opens a connection of its own; its parent's stays the parent's.
    if (r.sql && !r.sql->belongs_to_this_process()) (void)r.sql.release();
    if (!r.sql) {
        if (r.environment.sql_database.empty()) {
            *status = BT_FILE_NOT_FOUND;
            return nullptr;
        }
        const std::string &database = r.environment.sql_database;
        *status = is_server_database(database) ? open_postgres_store(database, r.environment.durable, &r.sql)
                                               : open_sqlite_store(database, false, true, &r.sql, r.environment.durable);
        if (*status != BT_OK) return nullptr;
    }
    return r.sql.get();
}

bool is_open(const std::string &path) {
    Registry &r = registry();
    if (r.environment.backend == Backend::Sql) return r.files.count("sql:" + table_name_for(path)) > 0;
    return r.files.count(resolve_file(with_default_extension(path))) > 0;
}

namespace {

bool has_wildcards(const std::string &pattern) { return pattern.find_first_of("*?") != std::string::npos; }

// Whether a deletion's pattern names a record file of the SQL back end (by its file name as
// created): a wildcard pattern by matching it, a literal name only as a record file (".QXL", which
// a name without extension gets). A name of another kind is a file on disk, never a table.
bool names_table(const std::string &pattern, const std::string &file_name) {
    if (has_wildcards(pattern)) return wildcard_match(with_default_extension(pattern).c_str(), file_name.c_str());
    const std::string literal = canonical_file_name(pattern);
    return wildcard_match("*.QXL", literal.c_str()) && literal == to_upper(file_name);
}

}  // namespace

int delete_files(const std::string &folder, const std::string &pattern) {
    Registry &r = registry();
    int deleted = 0;
    if (r.environment.backend == Backend::Sql) {
        int status;
        Store *store = sql_store(&status);
        if (!store) return 0;
        // A drop commits on its own; the open files' writes are committed first, so that a
        // failure there stays with them (commit_store) and the drops go on.
        (void)commit_store(store);
        for (const std::string &name : store->table_names()) {
            if (!names_table(pattern, name)) continue;
            if (r.files.count("sql:" + table_name_for(name))) continue;
            if (store->drop_table(table_name_for(name))) ++deleted;
        }
        // Files that are no record files (extract files) live on disk on this back end too; a
        // ".QXL" file there is a stray of the file back end and is left alone.
        for (const std::string &name : list_matching(folder, pattern)) {
            if (wildcard_match("*.QXL", name.c_str())) continue;
            const std::string path = join_path(folder, name);
            const FolderChange change(path);
            if (unlink(path.c_str()) == 0) ++deleted;
        }
        return deleted;
    }
    for (const std::string &name : list_matching(folder, pattern)) {
        const std::string path = join_path(folder, name);
        if (r.files.count(path)) continue;      // in use here: left alone, as an open file is
        close_idle(path);
        const FolderChange change(journal_family({path}));
        if (unlink(path.c_str()) == 0) ++deleted;
        for (const char *suffix : {"-wal", "-shm", "-journal"}) unlink((path + suffix).c_str());
    }
    return deleted;
}

int delete_records(const std::string &path, const std::string &column, int64_t value,
                   const std::function<bool(const uint8_t *, size_t)> &which, int *deleted) {
    if (deleted) *deleted = 0;
    OpenFile *file = nullptr;
    int status = open_store_table(path, &file);
    if (status != BT_OK) return status;
    ++file->positions;   // held while the records are deleted, released below
    status = file->failure.status;
    if (status == BT_OK) {
        std::string filter;
        for (const FixedField &field : file->table->info().spec.fixed_fields)
            if (to_lower(field.column) == to_lower(column))
                filter = "(" + field.column + " = " + std::to_string(value) + ")";
        // The rows are taken first: none is deleted under the selection that reads them.
        std::vector<std::pair<int64_t, std::string>> rows;
        status = file->table->select(filter, [&](int64_t id, const uint8_t *data, size_t size) {
            if (which(data, size)) rows.emplace_back(id, std::string(reinterpret_cast<const char *>(data), size));
        });
        for (size_t i = 0; status == BT_OK || status == BT_RECORD_CONFLICT; ++i) {
            if (i == rows.size()) break;
            const int removed = settle_write(file, file->table->remove(rows[i].first, rows[i].second));
            if (removed == BT_OK && deleted) ++*deleted;
            // A record changed since it was selected stays; any other failure ends the deletion.
            if (removed != BT_OK && (status == BT_OK || removed != BT_RECORD_CONFLICT)) status = removed;
        }
    }
    const int released = release_file(file);
    return status != BT_OK ? status : released;
}

std::vector<std::string> sql_file_names(const std::string &pattern) {
    std::vector<std::string> names;
    int status;
    Store *store = sql_store(&status);
    if (!store) return names;
    std::string folder, base;
    split_path(pattern, &folder, &base);
    for (const std::string &name : store->table_names())
        if (wildcard_match(base.c_str(), name.c_str())) names.push_back(name);
    return names;
}

std::vector<std::string> record_files(const std::string &folder, const std::string &pattern) {
    std::vector<std::string> names = registry().environment.backend == Backend::Sql ? sql_file_names(pattern)
                                                                                   : list_matching(folder, pattern);
    std::sort(names.begin(), names.end());
    return names;
}

int prefill_start(PositionBlock *position, int key_number, const std::string &filter) {
    Registry &r = registry();
    if (r.environment.backend != Backend::Sql || !position_usable(position)) return 0;
    // QX_SQL_PREFILL=off leaves every read to the ordinary path: for measuring what the
    // prefills save, and for telling a fault of theirs from one of the walk.
    static const bool prefills_off = [] {
        const char *setting = std::getenv("QX_SQL_PREFILL");
        return setting && std::strcmp(setting, "off") == 0;
    }();
    if (prefills_off) return 0;
    RmPosition *p = position->position;
    const FileSpec &spec = p->file->table->info().spec;
    if (key_number < 0 || size_t(key_number) >= spec.keys.size()) return 0;
    Prefill cache;
    cache.file = p->file;
    cache.owner = p;
    cache.key_number = key_number;
    cache.finder = p->file->table->finder(key_number, filter);
    const int handle = r.next_prefill++;
    r.prefills.emplace(handle, std::move(cache));
    return handle;
}

int prefill_announce(int prefill) {
    Registry &r = registry();
    auto it = r.prefills.find(prefill);
    if (it == r.prefills.end()) return -1;
    // The next read on the position the cache was filled for is served from it.
    it->second.owner->prefill = prefill;
    return 0;
}

int prefill_drop(int prefill) {
    registry().prefills.erase(prefill);
    return 0;
}

}  // namespace qx::rm

namespace qx::rm {

std::string server_reason(int status) {
    const Environment &env = registry().environment;
    if (env.backend != Backend::Sql || !is_server_database(env.sql_database)) return std::string();
    switch (status) {
    case BT_IO_ERROR:
    case BT_DISK_FULL:
    case BT_ACCESS_DENIED:
    case BT_FILE_LOCKED:
    case BT_CREATE_IO_ERROR: return server_failure_text();
    default: return std::string();
    }
}

int prefill_live_count() { return static_cast<int>(registry().prefills.size()); }

}  // namespace qx::rm
