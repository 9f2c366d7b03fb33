// Path pieces in the old runtime's way: "C:" drive (only when the path names one), folder with its
// separators, name, and extension with its dot. '\' and '/' both separate folders.
#include "crt.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace {

bool has_drive(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

bool ends_with_separator(std::string_view text) { return !text.empty() && (text.back() == '\\' || text.back() == '/'); }

// Copies `piece` into `to` (when given), cut to fit `size` bytes with the terminating NUL.
void put_piece(char *to, int size, std::string_view piece) {
    if (!to) return;
    const size_t length = std::min(piece.size(), static_cast<size_t>(size - 1));
    piece.copy(to, length);
    to[length] = 0;
}

// The separator a folder already uses, so that a joined path keeps one style.
char separator_of(std::string_view folder) {
    const size_t last = folder.find_last_of("\\/");
    return last == std::string_view::npos ? '/' : folder[last];
}

}  // namespace

int fnsplit(const char *path, char *drive, char *dir, char *name, char *ext) {
    std::string_view rest = path ? path : "";
    const std::string_view drive_part = has_drive(rest) ? rest.substr(0, 2) : std::string_view{};
    rest.remove_prefix(drive_part.size());
    const size_t last = rest.find_last_of("\\/");
    size_t name_start = last == std::string_view::npos ? 0 : last + 1;
    if (rest.substr(name_start) == "." || rest.substr(name_start) == "..") name_start = rest.size();
    const std::string_view dir_part = rest.substr(0, name_start);
    const std::string_view file = rest.substr(name_start);
    const size_t dot = file.rfind('.');
    const std::string_view name_part = file.substr(0, dot);
    const std::string_view ext_part = dot == std::string_view::npos ? std::string_view{} : file.substr(dot);

    put_piece(drive, MAXDRIVE, drive_part);
    put_piece(dir, MAXDIR, dir_part);
    put_piece(name, MAXFILE, name_part);
    put_piece(ext, MAXEXT, ext_part);
    int flags = 0;
    if (std::string_view(path ? path : "").find_first_of("*?") != std::string_view::npos) flags |= FN_WILDCARDS;
    if (!ext_part.empty()) flags |= FN_EXTENSION;
    if (!name_part.empty()) flags |= FN_FILENAME;
    if (!dir_part.empty()) flags |= FN_DIRECTORY;
    if (!drive_part.empty()) flags |= FN_DRIVE;
    return flags;
}

// Adds the ':' after a drive letter, a separator after a folder and the dot before an extension
// when they are missing. The result is cut to MAXPATH bytes.
void fnmerge(char *path, const char *drive, const char *dir, const char *name, const char *ext) {
    if (!path) return;
    std::string merged;
    if (drive && *drive) {
        merged += drive;
        if (merged.back() != ':') merged += ':';
    }
    if (dir && *dir) {
        merged += dir;
        if (!ends_with_separator(dir)) merged += separator_of(dir);
    }
    if (name) merged += name;
    if (ext && *ext) {
        if (*ext != '.') merged += '.';
        merged += ext;
    }
    put_piece(path, MAXPATH, merged);
}
