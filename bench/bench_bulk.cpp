// Bulk Extract of a whole practice at two sizes, to show that its cost grows linearly with the
// number of clients: the time of a practice ten times larger must stay within eleven times.
//
//     bench_bulk [--clients N] [--entries N] [--lines N] [--folder DIR] [--runs N]
//
// For N/10 and N clients (default 100 and 1,000) it builds a practice, runs `qxabak bulk-extract`
// on it as a user would (a child process; wall time and peak resident memory from wait4), best of
// the runs, and prints both times, the time per client extracted and the ratio of the two runs.
#include "bench_child.h"
#include "host_api.h"
#include "sample.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Size {
    int clients = 0;
    size_t files = 0;
    double seconds = 1e9;
    long peak_kb = 0;
};

bool measure(const std::string &root, int runs, const qxabak::sample::Sizes &sizes, Size *size) {
    const std::string folder = root + "/practice-" + std::to_string(sizes.clients);
    const std::string out = root + "/out-" + std::to_string(sizes.clients);
    fs::remove_all(folder);
    std::string error;
    if (!qxabak::sample::build_practice({folder, "", false, ""}, sizes, nullptr, &error)) {
        std::fprintf(stderr, "bench_bulk: %s\n", error.c_str());
        return false;
    }
    size->clients = sizes.clients;
    for (int r = 0; r < runs; ++r) {
        fs::remove_all(out);
        // --forget: every run finds the practice as the first did.
        const ChildRun run = run_program({QXABAK_PROGRAM, "--data", folder, "bulk-extract", "--to", out, "--forget"});
        if (run.exit_code != 0) {
            std::fprintf(stderr, "bench_bulk: qxabak bulk-extract ended with %d\n", run.exit_code);
            return false;
        }
        size->seconds = std::min(size->seconds, run.seconds);
        size->peak_kb = std::max(size->peak_kb, run.peak_kb);
        size->files = size_t(std::distance(fs::directory_iterator(out), fs::directory_iterator{}));
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    int clients = 1000, runs = 3;
    qxabak::sample::Sizes sizes;
    sizes.entries = 5;
    sizes.lines = 3;
    std::string root = (fs::temp_directory_path() / "qxabak-bench-bulk").string();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--clients")) clients = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--entries")) sizes.entries = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--lines")) sizes.lines = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--folder")) root = argv[i + 1];
        else if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
    }
    std::printf("%-8s %-8s %-6s %8s %12s %13s %9s\n", "clients", "entries", "lines", "files", "bulk s",
                "ms per file", "peak MB");
    Size small, large;
    sizes.clients = std::max(1, clients / 10);
    if (!measure(root, runs, sizes, &small)) return 1;
    sizes.clients = clients;
    if (!measure(root, runs, sizes, &large)) return 1;
    for (const Size *s : {&small, &large})
        std::printf("%-8d %-8d %-6d %8zu %12.3f %13.2f %9.1f\n", s->clients, sizes.entries, sizes.lines, s->files,
                    s->seconds, 1000.0 * s->seconds / double(std::max<size_t>(1, s->files)), s->peak_kb / 1024.0);
    const double ratio = large.seconds / small.seconds;
    std::printf("t(%d)/t(%d) = %.2f (goal: at most 11)\n", large.clients, small.clients, ratio);
    return 0;
}
