// Extract of one large client, timed side by side with a bare SQLite scan of the same record
// files, at two sizes, to show the extract's speed against the ceiling of any reader and that its
// peak memory does not grow with the client.
//
//     bench_extract [--entries N] [--lines N] [--folder DIR] [--runs N]
//
// For each size (N/4 and N entries) it builds a one-client practice, runs `qxabak extract` on
// it as a user would (a child process; wall time and peak resident memory from wait4), then
// reads every record of every record file of the practice with plain SQLite statements
// (SELECT data FROM records, rows summed) and prints both times, their ratio and the peak memory.
#include "bench_child.h"
#include "host_api.h"
#include "sample.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every record of every record file in the folder, read with a prepared statement per file:
// in table order, or in the order of key 0 (through its index, as any reader in key order must).
double bare_scan(const std::string &folder, bool key_order, long long *records, long long *bytes) {
    *records = 0;
    *bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto &entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 4 || strcasecmp(name.c_str() + name.size() - 4, ".QXL") != 0) continue;
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(entry.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            continue;
        }
        sqlite3_stmt *statement = nullptr;
        const char *sql = key_order ? "SELECT data FROM records ORDER BY k0, id" : "SELECT data FROM records";
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                ++*records;
                *bytes += sqlite3_column_bytes(statement, 0);
            }
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char **argv) {
    int entries = 20000, lines = 10, runs = 3;
    std::string root = (fs::temp_directory_path() / "qxabak-bench-extract").string();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--entries")) entries = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--lines")) lines = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--folder")) root = argv[i + 1];
        else if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
    }
    std::printf("%-8s %-6s %10s %12s %8s %12s %8s %10s %9s %9s\n", "entries", "lines", "extract s", "bare key s",
                "ratio", "bare table s", "ratio", "records", "MB read", "peak MB");
    for (const int size : {entries / 4, entries}) {
        const std::string folder = root + "/practice-" + std::to_string(size);
        const std::string out = root + "/out-" + std::to_string(size);
        fs::remove_all(folder);
        fs::remove_all(out);
        fs::create_directories(out);
        qxabak::sample::Sizes sizes;
        sizes.clients = 1;
        sizes.entries = size;
        sizes.lines = lines;
        std::string error;
        if (!qxabak::sample::build_practice({folder, "", false, ""}, sizes, nullptr, &error)) {
            std::fprintf(stderr, "bench_extract: %s\n", error.c_str());
            return 1;
        }
        const auto clients = qx::catalogue::list_clients(folder);
        if (clients.empty()) {
            std::fprintf(stderr, "bench_extract: no client in %s\n", folder.c_str());
            return 1;
        }
        double best_extract = 1e9, best_bare = 1e9, best_table = 1e9;
        long peak = 0;
        long long records = 0, bytes = 0;
        for (int r = 0; r < runs; ++r) {
            const ChildRun run = run_program({QXABAK_PROGRAM, "--data", folder, "--client", clients.front().id,
                                              "--yes", "extract", "--to", out});
            if (run.exit_code != 0) {
                std::fprintf(stderr, "bench_extract: qxabak extract ended with %d\n", run.exit_code);
                return 1;
            }
            best_extract = std::min(best_extract, run.seconds);
            peak = std::max(peak, run.peak_kb);
            best_bare = std::min(best_bare, bare_scan(folder, true, &records, &bytes));
            best_table = std::min(best_table, bare_scan(folder, false, &records, &bytes));
        }
        std::printf("%-8d %-6d %10.3f %12.3f %7.2fx %12.3f %7.2fx %10lld %9.1f %9.1f\n", size, lines, best_extract,
                    best_bare, best_extract / best_bare, best_table, best_extract / best_table, records, bytes / 1e6,
                    peak / 1024.0);
    }
    return 0;
}
