// The suite's trace facility and error reports.
#include "host_internal.h"

#include "ui.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace {

// Backslashes become slashes and ".trc" is added, so a name "logs\app" gives "logs/app.trc".
std::string trace_path(const char *name) {
    std::string path = name ? name : "";
    for (char &c : path)
        if (c == '\\') c = '/';
    return path + ".trc";
}

bool make_folders_for(const std::string &path) {
    // Each folder before a slash is made in turn, so "a/b/c.trc" makes "a" and then "a/b".
    // Starting at index 1 skips a leading root slash, and a folder that already exists is no
    // failure.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string folder = path.substr(0, at);
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

std::string now_text() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d/%m/%Y %H:%M:%S", &local);
    return text;
}

}  // namespace

// Returns 0 when the line was written and 1 otherwise. A null or empty name or a null format
// writes nothing, and text past 4095 characters is cut by vsnprintf.
int Trace(int kind, int, const char *name, const char *format, ...) {
    if (!name || !*name || !format) return 1;
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string line = text;
    // An empty message of kind 1 or 3 is written as the start or end marker.
    if (line.empty() && kind == 1) line = "Log started";
    if (line.empty() && kind == 3) line = "Log ended";
    const std::string path = trace_path(name);
    if (!make_folders_for(path)) return 1;
    FILE *out = std::fopen(path.c_str(), "a");
    if (!out) return 1;
    const bool written = std::fprintf(out, "%s  %s\n", now_text().c_str(), line.c_str()) > 0;
    return (std::fclose(out) == 0 && written) ? 0 : 1;
}

void _exgen_error(int severity, const char *text, int, const char *, int) {
    const std::string message = text ? text : "";
    qx::host::observed().last_error = message;
    qx::ui::commit_before_waiting();
    qx::ui::current().message("Error", message);
    // The message is shown first, and a nonzero severity then throws after the user has seen it.
    if (severity != 0) throw std::runtime_error(message);
}

// Cuts trailing copies of blank in place, so "ab  " with ' ' becomes "ab". A null text is returned
// as it is.
char *strip_trail(char *text, char blank) {
    if (!text) return text;
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == blank) text[--n] = 0;
    return text;
}
