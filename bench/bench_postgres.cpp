// Extract and replace of one large client on a PostgreSQL server, timed side by side with the
// same client on the file back end, at two sizes, to show what the server costs against local
// files and that the peak memory of a run on the server does not grow with the client.
//
//     bench_postgres --database CONNINFO [--entries N] [--lines N] [--runs N] [--folder DIR]
//
// CONNINFO is a libpq connection string (keyword=value pairs) or URI (postgresql://...); it may
// be given in QX_BENCH_POSTGRES instead. For each size (N/4 and N posting entries) the same
// one-client practice is built twice: in a folder on the file back end, and on the server in a
// schema of its own, benchpg_SIZE (dropped first when it exists; both are left for a look after).
// Then, as a user runs them (child processes; wall time and peak resident memory from wait4; best
// time and highest peak of --runs), each run:
//   - `qxabak extract` on the file back end, on the server, and on the server with
//     QX_SQL_PREFILL=off in the child's environment (every read on the ordinary path);
//   - `qxabak replace` of the client from its own extract file on each back end (it must end
//     with 0 and "Replace completed successfully");
//   - the sections of the three extract files (`qxabak inspect` without its header lines) must be
//     the same, else the benchmark stops with the first line that differs.
// An untimed extract on each back end comes first (and must give the same sections too): an
// extract marks the post file as extracted, so the timed extracts all read the same data.
// It prints one line per size: the seconds of each run, the server's ratio to the file back end,
// and the peak memory of each run on the server.
#include "bench_child.h"
#include "host_api.h"
#include "sample.h"

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <strings.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int EXIT_NO_SERVER = 2;

const char *const USAGE =
    "bench_postgres: give the PostgreSQL server to measure on, as a libpq connection string or URI:\n"
    "    bench_postgres --database 'host=/tmp/pg user=me dbname=postgres' [--entries N] [--lines N] [--runs N] "
    "[--folder DIR]\n"
    "or in the environment: QX_BENCH_POSTGRES='postgresql://me@localhost/postgres' bench_postgres\n"
    "Each size is built in a schema of its own, benchpg_SIZE, dropped first when it exists.\n";

struct Settings {
    std::string database;
    int entries = 20000;
    int lines = 10;
    int runs = 3;
    std::string root = (fs::temp_directory_path() / "qxabak-bench-postgres").string();
};

// One practice as qxabak is told where it is: its data folder and, on the server, its database.
struct Practice {
    std::string name;
    std::string folder;
    std::vector<std::string> where;   // qxabak's options naming the practice
};

// The best (shortest) time and the highest peak memory of the runs of one command.
struct Measure {
    double seconds = 1e9;
    long peak_kb = 0;
    void add(const ChildRun &run) {
        seconds = std::min(seconds, run.seconds);
        peak_kb = std::max(peak_kb, run.peak_kb);
    }
    double peak_mb() const { return peak_kb / 1024.0; }
};

bool is_uri(const std::string &conninfo) {
    return conninfo.rfind("postgresql://", 0) == 0 || conninfo.rfind("postgres://", 0) == 0;
}

// What the record manager takes for a server: anything else would name an SQLite file.
bool names_a_server(const std::string &conninfo) {
    return is_uri(conninfo) || conninfo.find('=') != std::string::npos;
}

// The connection string with `schema` first in its search_path: the practice the record manager
// works in on that server.
std::string in_schema(const std::string &conninfo, const std::string &schema) {
    if (is_uri(conninfo))
        return conninfo + (conninfo.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema;
    return conninfo + " options=-csearch_path=" + schema;
}

void quiet_notices(void *, const char *) {}

bool drop_schema(const std::string &conninfo, const std::string &schema, std::string *error) {
    PGconn *conn = PQconnectdb(conninfo.c_str());
    PQsetNoticeProcessor(conn, quiet_notices, nullptr);   // "does not exist, skipping"
    bool dropped = false;
    if (PQstatus(conn) != CONNECTION_OK) {
        *error = PQerrorMessage(conn);
    } else if (char *quoted = PQescapeIdentifier(conn, schema.c_str(), schema.size())) {
        PGresult *result = PQexec(conn, ("DROP SCHEMA IF EXISTS " + std::string(quoted) + " CASCADE").c_str());
        dropped = PQresultStatus(result) == PGRES_COMMAND_OK;
        if (!dropped) *error = PQerrorMessage(conn);
        PQclear(result);
        PQfreemem(quoted);
    } else {
        *error = PQerrorMessage(conn);
    }
    PQfinish(conn);
    return dropped;
}

bool build(const qxabak::sample::Target &target, const Settings &settings, int entries, const char *backend) {
    qxabak::sample::Sizes sizes;
    sizes.clients = 1;
    sizes.entries = entries;
    sizes.lines = settings.lines;
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    if (!qxabak::sample::build_practice(target, sizes, nullptr, &error)) {
        std::fprintf(stderr, "bench_postgres: building the practice on %s: %s\n", backend, error.c_str());
        return false;
    }
    std::fprintf(stderr, "bench_postgres: %d entries built on %s in %.1f s\n", entries, backend,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return true;
}

std::vector<std::string> qxabak_command(const Practice &practice, const std::string &client,
                                        const std::vector<std::string> &command) {
    std::vector<std::string> arguments = {QXABAK_PROGRAM};
    arguments.insert(arguments.end(), practice.where.begin(), practice.where.end());
    arguments.insert(arguments.end(), {"--client", client, "--yes"});
    arguments.insert(arguments.end(), command.begin(), command.end());
    return arguments;
}

// Extracts the client into `out`, which then holds its one extract file; that file, or empty.
std::string extract(const Practice &practice, const std::string &client, const std::string &out, const char *label,
                    const std::vector<std::string> &environment, Measure *measure) {
    fs::remove_all(out);
    fs::create_directories(out);
    const ChildRun run =
        run_program(qxabak_command(practice, client, {"extract", "--to", out}), out + ".log", environment);
    std::vector<std::string> files;
    for (const auto &entry : fs::directory_iterator(out))
        if (strcasecmp(entry.path().extension().c_str(), ".BUP") == 0) files.push_back(entry.path().string());
    if (run.exit_code != 0 || files.size() != 1) {
        std::fprintf(stderr, "bench_postgres: qxabak extract on %s ended with %d, %zu extract files\n%s", label,
                     run.exit_code, files.size(), run.output.c_str());
        return std::string();
    }
    measure->add(run);
    return files.front();
}

bool replace(const Practice &practice, const std::string &client, const std::string &file, const char *label,
             Measure *measure) {
    const ChildRun run =
        run_program(qxabak_command(practice, client, {"replace", "--file", file}), file + ".replace.log");
    if (run.exit_code != 0 || run.output.find("Replace completed successfully") == std::string::npos) {
        std::fprintf(stderr, "bench_postgres: qxabak replace on %s ended with %d\n%s", label, run.exit_code,
                     run.output.c_str());
        return false;
    }
    measure->add(run);
    return true;
}

// The section lines of `qxabak inspect` (the header lines start with ';'), or empty when it failed.
std::vector<std::string> sections(const std::string &file) {
    const ChildRun run = run_program({QXABAK_PROGRAM, "inspect", file}, file + ".inspect");
    std::vector<std::string> lines;
    if (run.exit_code != 0) return lines;
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.front() != ';') lines.push_back(line);
    return lines;
}

// Whether two extract files hold the same sections; else it says where they part.
bool same_sections(const std::string &expected_file, const std::string &file) {
    const std::vector<std::string> expected = sections(expected_file), got = sections(file);
    if (!expected.empty() && expected == got) return true;
    size_t at = 0;
    while (at < expected.size() && at < got.size() && expected[at] == got[at]) ++at;
    std::fprintf(stderr,
                 "bench_postgres: the extract files hold different sections (%zu and %zu section lines)\n"
                 "  %s: %s\n  %s: %s\n",
                 expected.size(), got.size(), expected_file.c_str(),
                 at < expected.size() ? expected[at].c_str() : "(no more)", file.c_str(),
                 at < got.size() ? got[at].c_str() : "(no more)");
    return false;
}

bool parse(int argc, char **argv, Settings *settings) {
    if (const char *database = std::getenv("QX_BENCH_POSTGRES")) settings->database = database;
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc) return false;
        if (!std::strcmp(argv[i], "--database")) settings->database = argv[i + 1];
        else if (!std::strcmp(argv[i], "--entries")) settings->entries = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--lines")) settings->lines = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs")) settings->runs = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--folder")) settings->root = argv[i + 1];
        else return false;
    }
    return names_a_server(settings->database) && settings->entries >= 4 && settings->runs >= 1;
}

void print_header() {
    std::printf("%-8s %-5s | %-42s | %-26s | %s\n", "", "", "extract", "replace", "peak MB on PostgreSQL");
    std::printf("%-8s %-5s | %8s %8s %7s %9s %7s | %8s %8s %7s | %8s %9s %8s\n", "entries", "lines", "file s", "PG s",
                "ratio", "PG -pf s", "ratio", "file s", "PG s", "ratio", "extract", "extr -pf", "replace");
}

struct Row {
    Measure file_extract, pg_extract, pg_extract_plain, file_replace, pg_replace;
};

void print_row(int entries, int lines, const Row &r) {
    std::printf("%-8d %-5d | %8.3f %8.3f %6.2fx %9.3f %6.2fx | %8.3f %8.3f %6.2fx | %8.1f %9.1f %8.1f\n", entries,
                lines, r.file_extract.seconds, r.pg_extract.seconds, r.pg_extract.seconds / r.file_extract.seconds,
                r.pg_extract_plain.seconds, r.pg_extract_plain.seconds / r.file_extract.seconds,
                r.file_replace.seconds, r.pg_replace.seconds, r.pg_replace.seconds / r.file_replace.seconds,
                r.pg_extract.peak_mb(), r.pg_extract_plain.peak_mb(), r.pg_replace.peak_mb());
    std::fflush(stdout);
}

// Builds the same one-client practice on both back ends; the client's identifier, or empty.
std::string build_both(const Settings &settings, int entries, const Practice &file, const Practice &pg,
                       const std::string &schema, const std::string &database) {
    fs::remove_all(file.folder);
    fs::remove_all(pg.folder);
    std::string error;
    if (!drop_schema(settings.database, schema, &error)) {
        std::fprintf(stderr, "bench_postgres: cannot drop schema %s: %s", schema.c_str(), error.c_str());
        return std::string();
    }
    if (!build({file.folder, "", false, ""}, settings, entries, file.name.c_str()) ||
        !build({pg.folder, "", true, database}, settings, entries, pg.name.c_str()))
        return std::string();
    const auto clients = qx::catalogue::list_clients(file.folder);
    if (clients.empty()) std::fprintf(stderr, "bench_postgres: no client in %s\n", file.folder.c_str());
    return clients.empty() ? std::string() : clients.front().id;
}

// One run of every command on both back ends; false when anything failed.
bool measure_run(const Practice &file, const Practice &pg, const std::string &client, const std::string &out,
                 Row *row) {
    const std::string file_bup = extract(file, client, out + "-file", file.name.c_str(), {}, &row->file_extract);
    const std::string pg_bup = extract(pg, client, out + "-pg", pg.name.c_str(), {}, &row->pg_extract);
    const std::string plain_bup = extract(pg, client, out + "-pg-noprefill", "PostgreSQL without prefills",
                                          {"QX_SQL_PREFILL=off"}, &row->pg_extract_plain);
    if (file_bup.empty() || pg_bup.empty() || plain_bup.empty()) return false;
    if (!same_sections(file_bup, pg_bup) || !same_sections(file_bup, plain_bup)) return false;
    return replace(file, client, file_bup, file.name.c_str(), &row->file_replace) &&
           replace(pg, client, pg_bup, pg.name.c_str(), &row->pg_replace);
}

// Builds both practices of one size and measures them; false when anything failed.
bool measure_size(const Settings &settings, int entries, Row *row) {
    const std::string size = std::to_string(entries);
    const std::string schema = "benchpg_" + size;
    const std::string database = in_schema(settings.database, schema);
    Practice file{"the file back end", settings.root + "/file-" + size, {}};
    Practice pg{"PostgreSQL", settings.root + "/pg-" + size, {}};
    file.where = {"--data", file.folder, "--backend", "file"};
    pg.where = {"--data", pg.folder, "--backend", "sql", "--database", database};
    const std::string client = build_both(settings, entries, file, pg, schema, database);
    if (client.empty()) return false;
    const std::string out = settings.root + "/out-" + size;
    // An extract marks the client's post file as extracted: one untimed extract on each back end
    // first, so that every timed extract reads the same data.
    Measure untimed;
    const std::string file_first = extract(file, client, out + "-file-first", file.name.c_str(), {}, &untimed);
    const std::string pg_first = extract(pg, client, out + "-pg-first", pg.name.c_str(), {}, &untimed);
    if (file_first.empty() || pg_first.empty() || !same_sections(file_first, pg_first)) return false;
    for (int r = 0; r < settings.runs; ++r)
        if (!measure_run(file, pg, client, out, row)) return false;
    return true;
}

// The server's version and the settings the figures depend on, for the notes under the table.
std::string server_settings(const std::string &conninfo) {
    PGconn *conn = PQconnectdb(conninfo.c_str());
    std::string text;
    PGresult *result = PQexec(conn, "SELECT 'PostgreSQL ' || current_setting('server_version') || ', fsync=' || "
                                    "current_setting('fsync') || ', synchronous_commit=' || "
                                    "current_setting('synchronous_commit') || ', shared_buffers=' || "
                                    "current_setting('shared_buffers')");
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1) text = PQgetvalue(result, 0, 0);
    PQclear(result);
    PQfinish(conn);
    return text.empty() ? "server settings unknown" : text;
}

}  // namespace

int main(int argc, char **argv) {
    Settings settings;
    if (!parse(argc, argv, &settings)) {
        std::fputs(USAGE, stderr);
        return EXIT_NO_SERVER;
    }
    print_header();
    for (const int entries : {settings.entries / 4, settings.entries}) {
        Row row;
        if (!measure_size(settings, entries, &row)) return 1;
        print_row(entries, settings.lines, row);
    }
    std::printf("Best of %d runs; PostgreSQL -pf: with QX_SQL_PREFILL=off. Peak MB: the highest of the runs.\n"
                "Server: %s.\n",
                settings.runs, server_settings(settings.database).c_str());
    return 0;
}
