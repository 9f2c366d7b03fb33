// Record manager throughput against a bare SQLite loop doing the same work, in the same run.
//
//   bench_recordmanager [--records N] [--backend file|sql|both] [--folder DIR]
//
// Inserts N records of about 200 bytes (composite signed key: business, sequence), in a shuffled
// order, then walks them all with get-greater from the key just read. The bare loop stores the
// same bytes and the same sortable key in the same schema with the same journal settings and
// commit batches, and walks with a prepared "key > ? ORDER BY key LIMIT 1" statement.
#include "recordmanager.h"
#include "rm_engine.h"
#include "rm_spec.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// Every record in both loops is exactly this many bytes, and the walks read it back into 4096-byte
// buffers.
constexpr int RECORD_SIZE = 200;
// The key is two 4-byte fields, business then sequence, as encode_key writes them and the spec
// declares them.
constexpr int KEY_SIZE = 8;
// Only the bare loop commits in batches; the record manager loop is timed up to its flush_all
// instead.
constexpr int COMMIT_BATCH = 4096;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Stores the value little-endian through its unsigned form, so negatives keep their two's
// complement bytes: -500 is written as 0C FE FF FF.
void put32(uint8_t *p, int32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(uint32_t(v) >> (8 * i));
}

// Record n: business n / 1000 - 500 (negative and positive), sequence n % 1000, then text,
// numbers and zeros as in real client records.
void make_record(int n, uint8_t *r) {
    // Zeroing first leaves every gap and the tail after the text as zeros, so the same n always
    // gives the same 200 bytes.
    std::memset(r, 0, RECORD_SIZE);
    // For n = 1234 this gives business -499 and sequence 234. Each n maps to its own (n / 1000, n
    // % 1000) pair, so the keys are unique, and 1,000,000 records span businesses -500 to 499.
    put32(r, n / 1000 - 500);
    put32(r + 4, n % 1000);
    // The 41-byte limit includes the terminator, so the text stays in bytes 8 to 48, before the
    // numbers that start at byte 60.
    std::snprintf(reinterpret_cast<char *>(r + 8), 41, "Posting line %d of the benchmark", n);
    for (int i = 0; i < 12; ++i) put32(r + 60 + 4 * i, n * (i + 1));
    for (int i = 108; i < RECORD_SIZE; i += 7) r[i] = uint8_t(n + i);
}

// The sortable form of the key: big-endian with the sign bit flipped, per field.
void encode_key(const uint8_t *r, uint8_t *k) {
    // Reversing each little-endian field and flipping its top bit makes byte order follow signed
    // order: -1 becomes 7F FF FF FF and 0 becomes 80 00 00 00. SQLite's bytewise blob comparison
    // therefore sorts the keys as signed pairs.
    for (int f = 0; f < 2; ++f) {
        for (int i = 0; i < 4; ++i) k[f * 4 + i] = r[f * 4 + 3 - i];
        k[f * 4] ^= 0x80;
    }
}

std::vector<int> shuffled_order(int count) {
    std::vector<int> order(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) order[size_t(i)] = i;
    // The fixed seed gives the same shuffle on every run, and both loops receive this one vector,
    // so they insert in an identical order.
    std::shuffle(order.begin(), order.end(), std::mt19937(12345));
    return order;
}

struct Rates {
    double insert_per_second = 0;
    double walk_per_second = 0;
    double scan_per_second = 0;   // bare only: one statement stepped over every row
    // run compares this count with the record count, so a walk that stops early fails the run.
    long walked = 0;
};

// Treats OK, DONE and ROW as success; any other code prints the message and exits the process, so
// the bare loop never returns an error.
void check(int rc, const char *what, sqlite3 *db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "bare loop: %s failed: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

Rates bare_sqlite(const std::string &path, const std::vector<int> &order) {
    sqlite3 *db = nullptr;
    check(sqlite3_open(path.c_str(), &db), "open", db);
    // The unique index on k0 is what each insert must maintain and what the "k0 > ?" walk seeks
    // in.
    check(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr), "pragma", db);
    check(sqlite3_exec(db, "CREATE TABLE records (id INTEGER PRIMARY KEY, data BLOB NOT NULL, k0 BLOB NOT NULL);"
                           "CREATE UNIQUE INDEX records_k0 ON records (k0);",
                       nullptr, nullptr, nullptr),
          "create", db);
    Rates rates;
    uint8_t record[RECORD_SIZE], key[KEY_SIZE];
    sqlite3_stmt *insert = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO records (data, k0) VALUES (?1, ?2)", -1, &insert, nullptr), "prepare", db);
    auto start = Clock::now();
    int pending = 0;
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int n : order) {
        make_record(n, record);
        encode_key(record, key);
        // SQLITE_STATIC lets SQLite read record and key in place. This holds because both buffers
        // are rewritten only after this row's step has finished.
        sqlite3_bind_blob(insert, 1, record, RECORD_SIZE, SQLITE_STATIC);
        sqlite3_bind_blob(insert, 2, key, KEY_SIZE, SQLITE_STATIC);
        check(sqlite3_step(insert), "insert", db);
        sqlite3_reset(insert);
        if (++pending == COMMIT_BATCH) {
            sqlite3_exec(db, "COMMIT; BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            pending = 0;
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // The elapsed time includes the final COMMIT.
    rates.insert_per_second = double(order.size()) / seconds_since(start);
    sqlite3_finalize(insert);

    sqlite3_stmt *next = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT data, k0 FROM records WHERE k0 > ?1 ORDER BY k0 LIMIT 1", -1, &next, nullptr),
          "prepare", db);
    uint8_t last_key[KEY_SIZE] = {};
    uint8_t buffer[4096];
    start = Clock::now();
    sqlite3_bind_blob(next, 1, "", 0, SQLITE_STATIC);
    // LIMIT 1 yields at most one row per step. Reset and rebinding with the key just read fetches
    // the next row, and the loop ends when a step finds no greater key.
    while (sqlite3_step(next) == SQLITE_ROW) {
        std::memcpy(buffer, sqlite3_column_blob(next, 0), size_t(sqlite3_column_bytes(next, 0)));
        // The key is copied out before the reset, because the column pointer is not kept across a
        // reset.
        std::memcpy(last_key, sqlite3_column_blob(next, 1), KEY_SIZE);
        ++rates.walked;
        sqlite3_reset(next);
        sqlite3_bind_blob(next, 1, last_key, KEY_SIZE, SQLITE_STATIC);
    }
    rates.walk_per_second = double(rates.walked) / seconds_since(start);
    sqlite3_finalize(next);

    sqlite3_stmt *scan = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT data, k0 FROM records ORDER BY k0", -1, &scan, nullptr), "prepare", db);
    long scanned = 0;
    start = Clock::now();
    // One statement steps through the index in order without re-seeking, which is why run prints
    // this rate as the ceiling of any walk.
    while (sqlite3_step(scan) == SQLITE_ROW) {
        std::memcpy(buffer, sqlite3_column_blob(scan, 0), size_t(sqlite3_column_bytes(scan, 0)));
        std::memcpy(last_key, sqlite3_column_blob(scan, 1), KEY_SIZE);
        ++scanned;
    }
    rates.scan_per_second = double(scanned) / seconds_since(start);
    sqlite3_finalize(scan);
    sqlite3_close(db);
    return rates;
}

Rates record_manager(const std::string &path, const std::vector<int> &order) {
    using qx::rm::Collation;
    // The two signed 4-byte segments at offsets 0 and 4 match the fields that put32 writes. The
    // record manager is given raw records, with none of the encode_key transformation.
    const std::string spec =
        qx::rm::SpecBuilder(KEY_SIZE).key({{0, 4, Collation::Signed}, {4, 4, Collation::Signed}}).bytes();
    PositionBlock position{};
    // These are mutable copies, because the call takes non-const pointers for its data and key
    // buffers.
    std::string spec_copy = spec, name = path;
    uint32_t length = uint32_t(spec_copy.size());
    if (QXWinBTRV(BT_CREATE, &position, spec_copy.data(), &length, name.data(), -1) != BT_OK) {
        std::fprintf(stderr, "record manager: cannot create %s\n", path.c_str());
        std::exit(1);
    }
    char owner[BT_OWNER_LENGTH] = {};
    length = sizeof owner;
    if (QXWinBTRV(BT_OPEN, &position, owner, &length, name.data(), 0) != BT_OK) std::exit(1);
    Rates rates;
    uint8_t record[RECORD_SIZE], key[BT_MAX_KEY_LENGTH] = {};
    auto start = Clock::now();
    for (int n : order) {
        make_record(n, record);
        length = RECORD_SIZE;
        if (QXWinBTRV(BT_INSERT, &position, record, &length, key, 0) != BT_OK) {
            std::fprintf(stderr, "record manager: insert failed\n");
            std::exit(1);
        }
    }
    qx::rm::CommitFailure failure;
    // Timing runs until flush_all succeeds, so the insert rate includes writing out, as the bare
    // rate includes its last COMMIT.
    if (qx::rm::flush_all(&failure) != BT_OK) {
        std::fprintf(stderr, "%s\n", qx::rm::commit_failure_text(failure).c_str());
        std::exit(1);
    }
    rates.insert_per_second = double(order.size()) / seconds_since(start);

    uint8_t buffer[4096];
    std::memset(key, 0, sizeof key);
    // Both fields start at INT32_MIN, below every business (at least -500) and every sequence, so
    // the first get-greater returns the first record.
    put32(key, INT32_MIN);
    put32(key + 4, INT32_MIN);
    start = Clock::now();
    for (;;) {
        length = sizeof buffer;
        // Any status other than BT_OK ends the walk. Whether it stopped at the end or failed, the
        // count check in run catches a short walk.
        if (QXWinBTRV(BT_GET_GREATER, &position, buffer, &length, key, 0) != BT_OK) break;
        ++rates.walked;   // the key buffer now holds the key just read
    }
    rates.walk_per_second = double(rates.walked) / seconds_since(start);
    length = 0;
    if (QXWinBTRV(BT_CLOSE, &position, nullptr, &length, nullptr, 0) != BT_OK) {
        std::fprintf(stderr, "record manager: close failed\n");
        std::exit(1);
    }
    return rates;
}

void run(qx::rm::Backend backend, const std::string &folder, int count) {
    const char *label = backend == qx::rm::Backend::File ? "file back end" : "SQL back end";
    // The folder is emptied before each back end and deleted afterwards, so whatever --folder
    // names is removed.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    qx::rm::Environment env;
    env.backend = backend;
    env.data_folder = folder;
    env.sql_database = folder + "/practice.db";
    qx::rm::configure(env);
    const auto order = shuffled_order(count);
    // The bare loop runs first, then the record manager, both from the same order vector.
    const Rates bare = bare_sqlite(folder + "/bare.db", order);
    const Rates ours = record_manager(folder + "/BENCH.QXL", order);
    if (bare.walked != count || ours.walked != count) {
        std::fprintf(stderr, "walk saw %ld (bare) and %ld (record manager) of %d records\n", bare.walked, ours.walked,
                     count);
        std::exit(1);
    }
    std::printf("%s, %d records of %d bytes\n", label, count, RECORD_SIZE);
    // A ratio above 1 means bare SQLite was faster: 200000/s bare against 100000/s ours prints
    // 2.00x.
    std::printf("  insert       record manager %10.0f/s   bare SQLite %10.0f/s   bare/ours %.2fx\n",
                ours.insert_per_second, bare.insert_per_second, bare.insert_per_second / ours.insert_per_second);
    std::printf("  get-greater  record manager %10.0f/s   bare SQLite %10.0f/s   bare/ours %.2fx\n",
                ours.walk_per_second, bare.walk_per_second, bare.walk_per_second / ours.walk_per_second);
    std::printf("  (bare SQLite single ordered scan, the ceiling of any walk: %10.0f/s, %.2fx of ours)\n",
                bare.scan_per_second, bare.scan_per_second / ours.walk_per_second);
    qx::rm::configure(qx::rm::Environment{});
    std::filesystem::remove_all(folder);
}

}  // namespace

int main(int argc, char **argv) {
    int count = 1000000;
    std::string backend = "both";
    std::string folder = (std::filesystem::temp_directory_path() / "qxabak-bench").string();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // atoi turns a non-numeric value into 0, which the count check below rejects.
        if (arg == "--records" && i + 1 < argc) count = std::atoi(argv[++i]);
        else if (arg == "--backend" && i + 1 < argc) backend = argv[++i];
        else if (arg == "--folder" && i + 1 < argc) folder = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--records N] [--backend file|sql|both] [--folder DIR]\n", argv[0]);
            return 2;
        }
    }
    if (count <= 0) {
        std::fprintf(stderr, "--records must be positive\n");
        return 2;
    }
    // With "both", the file back end runs first and then the SQL back end, each in a freshly
    // cleared folder.
    if (backend == "file" || backend == "both") run(qx::rm::Backend::File, folder, count);
    if (backend == "sql" || backend == "both") run(qx::rm::Backend::Sql, folder, count);
    return 0;
}
