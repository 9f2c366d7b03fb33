// Replace of one large client, timed side by side with bare SQLite inserts of the same records,
// at two sizes, to show the replace's speed against the ceiling of any writer and that its peak
// memory does not grow with the client.
//
//     bench_replace [--entries N] [--small N] [--lines N] [--folder DIR] [--runs N]
//
// For each size (--small and --entries posting entries) it builds a one-client practice, extracts
// the client with `qxabak extract`, then runs `qxabak replace` from that file as a user would (a
// child process; wall time and peak resident memory from wait4; it must end with 0 and "Replace
// completed successfully"). The bare baseline reads every row of the client's post-file family
// (each .QXL an SQLite database) and inserts the rows into fresh databases of the same schema
// (tables and indexes), with prepared statements and one transaction per file, in WAL mode with
// synchronous=NORMAL as the record manager writes. It prints both times, their ratio and the
// peak memory of the replace.
#include "bench_child.h"
#include "host_api.h"
#include "layout_post.h"
#include "sample.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <fcntl.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The client's post-file family in the folder: chart code, three-character post-file code and a
// family letter (the practice holds one client).
std::vector<fs::path> post_family(const std::string &folder) {
    std::set<std::string> charts;
    for (const qx::catalogue::Chart &chart : qx::catalogue::list_charts(folder)) charts.insert(chart.code);
    const std::string letters = {POST_FAMILY_POST,   POST_FAMILY_GROUP,
                                 POST_FAMILY_SHARES, POST_FAMILY_ADJUSTMENTS,
                                 POST_FAMILY_ADJUSTMENT_SHARES, POST_FAMILY_TAX};
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != 12 || strcasecmp(name.c_str() + 8, ".QXL") != 0) continue;
        if (charts.count(name.substr(0, 4)) && letters.find(name[7]) != std::string::npos)
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool exec(sqlite3 *db, const std::string &sql) {
    char *message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    std::fprintf(stderr, "bench_replace: %s: %s\n", sql.c_str(), message ? message : "?");
    sqlite3_free(message);
    return false;
}

// Copies every row of every file into a fresh database of the same schema in `to`: one
// transaction per file, one prepared insert per file. The seconds taken, or a negative number.
double bare_insert(const std::vector<fs::path> &files, const std::string &to, long long *records, long long *bytes) {
    *records = 0;
    *bytes = 0;
    fs::remove_all(to);
    fs::create_directories(to);
    const auto start = std::chrono::steady_clock::now();
    for (const fs::path &file : files) {
        sqlite3 *source = nullptr, *target = nullptr;
        const std::string target_path = (fs::path(to) / file.filename()).string();
        if (sqlite3_open_v2(file.c_str(), &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
            sqlite3_open_v2(target_path.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
                SQLITE_OK) {
            sqlite3_close(source);
            sqlite3_close(target);
            return -1;
        }
        bool ok = exec(target, "PRAGMA journal_mode=WAL") && exec(target, "PRAGMA synchronous=NORMAL");
        // The schema first (the table, then its indexes), as the record manager makes a file.
        std::vector<std::string> schema;
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(source,
                               "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL "
                               "ORDER BY type = 'index', rowid",
                               -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW)
                schema.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        for (const std::string &sql : schema) ok = ok && exec(target, sql);
        // The rows, every column but the row id, in row-id order.
        std::string columns, values;
        int count = 0;
        if (sqlite3_prepare_v2(source, "SELECT * FROM records LIMIT 0", -1, &statement, nullptr) == SQLITE_OK)
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                const std::string name = sqlite3_column_name(statement, c);
                if (name == "id") continue;
                columns += (count ? ", \"" : "\"") + name + "\"";
                values += (count ? ", ?" : "?") + std::to_string(count + 1);
                ++count;
            }
        sqlite3_finalize(statement);
        sqlite3_stmt *select = nullptr, *insert = nullptr;
        ok = ok && count > 0 &&
             sqlite3_prepare_v2(source, ("SELECT " + columns + " FROM records ORDER BY id").c_str(), -1, &select,
                                nullptr) == SQLITE_OK &&
             sqlite3_prepare_v2(target, ("INSERT INTO records (" + columns + ") VALUES (" + values + ")").c_str(),
                                -1, &insert, nullptr) == SQLITE_OK &&
             exec(target, "BEGIN");
        while (ok && sqlite3_step(select) == SQLITE_ROW) {
            for (int c = 0; c < count; ++c) sqlite3_bind_value(insert, c + 1, sqlite3_column_value(select, c));
            ok = sqlite3_step(insert) == SQLITE_DONE;
            sqlite3_reset(insert);
            ++*records;
            *bytes += sqlite3_column_bytes(select, 0);
        }
        ok = ok && exec(target, "COMMIT");
        sqlite3_finalize(select);
        sqlite3_finalize(insert);
        sqlite3_close(source);
        sqlite3_close(target);
        if (!ok) return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char **argv) {
    int entries = 20000, small = 2000, lines = 10, runs = 3;
    std::string root = (fs::temp_directory_path() / "qxabak-bench-replace").string();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--entries")) entries = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--small")) small = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--lines")) lines = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--folder")) root = argv[i + 1];
        else if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
    }
    std::printf("%-8s %-6s %10s %8s %8s %10s %9s %9s %9s\n", "entries", "lines", "replace s", "bare s", "ratio",
                "records", "MB rows", "BUP MB", "peak MB");
    for (const int size : {small, entries}) {
        const std::string folder = root + "/practice-" + std::to_string(size);
        const std::string out = root + "/out-" + std::to_string(size);
        const std::string bare = root + "/bare-" + std::to_string(size);
        const std::string log = root + "/qxabak-" + std::to_string(size) + ".log";
        fs::remove_all(folder);
        fs::remove_all(out);
        fs::create_directories(out);
        qxabak::sample::Sizes sizes;
        sizes.clients = 1;
        sizes.entries = size;
        sizes.lines = lines;
        std::string error;
        if (!qxabak::sample::build_practice({folder, "", false, ""}, sizes, nullptr, &error)) {
            std::fprintf(stderr, "bench_replace: %s\n", error.c_str());
            return 1;
        }
        const auto clients = qx::catalogue::list_clients(folder);
        if (clients.empty()) {
            std::fprintf(stderr, "bench_replace: no client in %s\n", folder.c_str());
            return 1;
        }
        const std::string id = clients.front().id;
        const ChildRun extract =
            run_program({QXABAK_PROGRAM, "--data", folder, "--client", id, "--yes", "extract", "--to", out}, log);
        std::vector<fs::path> extracts;
        for (const auto &entry : fs::directory_iterator(out))
            if (strcasecmp(entry.path().extension().c_str(), ".BUP") == 0) extracts.push_back(entry.path());
        if (extract.exit_code != 0 || extracts.size() != 1) {
            std::fprintf(stderr, "bench_replace: qxabak extract ended with %d, %zu extract files\n%s",
                         extract.exit_code, extracts.size(), extract.output.c_str());
            return 1;
        }
        const std::vector<fs::path> family = post_family(folder);
        if (family.empty()) {
            std::fprintf(stderr, "bench_replace: no post-file family in %s\n", folder.c_str());
            return 1;
        }
        double best_replace = 1e9, best_bare = 1e9;
        long peak = 0;
        long long records = 0, bytes = 0;
        for (int r = 0; r < runs; ++r) {
            const ChildRun run = run_program({QXABAK_PROGRAM, "--data", folder, "--client", id, "--yes", "replace",
                                              "--file", extracts.front().string()},
                                             log);
            if (run.exit_code != 0 || run.output.find("Replace completed successfully") == std::string::npos) {
                std::fprintf(stderr, "bench_replace: qxabak replace ended with %d\n%s", run.exit_code,
                             run.output.c_str());
                return 1;
            }
            best_replace = std::min(best_replace, run.seconds);
            peak = std::max(peak, run.peak_kb);
            const double seconds = bare_insert(family, bare, &records, &bytes);
            if (seconds < 0) {
                std::fprintf(stderr, "bench_replace: the bare inserts failed\n");
                return 1;
            }
            best_bare = std::min(best_bare, seconds);
        }
        std::printf("%-8d %-6d %10.3f %8.3f %7.2fx %10lld %9.1f %9.1f %9.1f\n", size, lines, best_replace, best_bare,
                    best_replace / best_bare, records, bytes / 1e6, double(fs::file_size(extracts.front())) / 1e6,
                    peak / 1024.0);
    }
    return 0;
}
