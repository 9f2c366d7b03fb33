/*
 * Wraps the module's parse-only inspection of extract files for the verify and inspect commands.
 * load_inspector loads the module and resolves the inspect and free entry points, and fails when
 * either is missing. Both commands call the inspector per file, take the report text and hand the
 * buffer back to the module's free function. A non-zero answer from the inspector marks the file
 * refused and turns the exit code into EXIT_FAILED.
 */
#include "inspect.h"

#include "host_run.h"
#include "qxabak.h"

#include <cstdio>
#include <dlfcn.h>

namespace qxabak {
namespace {

using Inspect = decltype(&QXABAKInspectExtractFile);
using FreeReport = decltype(&QXABAKFreeReport);

struct Inspector {
    Inspect inspect = nullptr;
    FreeReport free_report = nullptr;
};

bool load_inspector(Inspector *inspector) {
    std::string error;
    void *module = load_module(&error);
    if (!module) {
        std::fprintf(stderr, "qxabak: %s\n", error.c_str());
        return false;
    }
    inspector->inspect = reinterpret_cast<Inspect>(dlsym(module, "QXABAKInspectExtractFile"));
    inspector->free_report = reinterpret_cast<FreeReport>(dlsym(module, "QXABAKFreeReport"));
    if (inspector->inspect && inspector->free_report) return true;
    std::fprintf(stderr, "qxabak: the module lacks its entry points\n");
    return false;
}

// The report's last line of a refused file: "; refused at byte N: reason".
std::string refusal_of(const std::string &report) {
    // The text from "refused" up to the end is kept, without trailing newlines: "...; refused at
    // byte 40: short\n" gives "refused at byte 40: short". Without the marker the answer is just
    // "refused".
    const size_t at = report.rfind("; refused at ");
    if (at == std::string::npos) return "refused";
    std::string line = report.substr(at + 2);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

}  // namespace

int verify_files(const std::vector<std::string> &files, bool json) {
    Inspector inspector;
    if (!load_inspector(&inspector)) return EXIT_FAILED;
    int result = EXIT_DONE;
    for (const std::string &file : files) {
        char *report = nullptr;
        const int refused = inspector.inspect(file.c_str(), json ? 1 : 0, &report);
        // The text is copied before the buffer is freed, so it stays readable after the free.
        const std::string text = report ? report : "";
        inspector.free_report(report);
        // A refused file does not stop the loop: every file is still checked and printed.
        if (refused) result = EXIT_FAILED;
        // In JSON mode the module's text is written as it came.
        if (json) std::fputs(text.c_str(), stdout);
        else std::printf("%s: %s\n", file.c_str(), refused ? refusal_of(text).c_str() : "OK");
    }
    return result;
}

int inspect_file(const std::string &file, bool json) {
    Inspector inspector;
    if (!load_inspector(&inspector)) return EXIT_FAILED;
    char *report = nullptr;
    const int refused = inspector.inspect(file.c_str(), json ? 1 : 0, &report);
    // The report is printed even for a refused file, so the listing shows how far the file was
    // read.
    if (report) std::fputs(report, stdout);
    inspector.free_report(report);
    return refused ? EXIT_FAILED : EXIT_DONE;
}

}  // namespace qxabak
