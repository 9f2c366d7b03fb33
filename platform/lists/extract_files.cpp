// The suite's list library: the extract files of a folder, as the file picker lists them.
#include "lists.h"

#include "rm_names.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool is_folder(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names of the files (not folders) in `folder` matching `pattern`, in order without case.
std::vector<std::string> matching_files(const std::string &folder, const std::string &pattern) {
    std::vector<std::string> files;
    for (const std::string &name : qx::rm::list_matching(folder, pattern))
        if (!is_folder(qx::rm::join_path(folder, name))) files.push_back(name);
    // Comparing upper-cased copies ignores case. The stable sort keeps names that differ only in
    // case in the order list_matching gave.
    std::stable_sort(files.begin(), files.end(), [](const std::string &a, const std::string &b) {
        return qx::rm::to_upper(a) < qx::rm::to_upper(b);
    });
    return files;
}

std::string without_extension(const std::string &name) {
    const size_t dot = name.rfind('.');
    // Only the last extension goes, so "a.b.txt" gives "a.b". A name whose only dot is its first
    // character, such as ".cfg", is kept whole.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

// The list is emptied first, so every failure leaves it null with count 0. A result of 1 means bad
// arguments or no such folder, and 2 means allocation failed. A result of 0 with an empty list
// means nothing matched.
int find_Extract_Files(ExtractFileList *list, const char *folder, const char *pattern, const char *, int) {
    if (!list) return 1;
    *list = ExtractFileList{nullptr, 0};
    if (!folder || !pattern) return 1;
    std::string where = folder;
    std::replace(where.begin(), where.end(), '\\', '/');
    if (where.empty()) where = ".";
    if (!is_folder(where)) return 1;
    const std::vector<std::string> files = matching_files(where, pattern);
    if (files.empty()) return 0;
    // calloc zero-fills the entries, so copying at most size-1 bytes keeps each name terminated.
    // Longer names are cut.
    auto *entries = static_cast<EXTRACT_FILE_ENTRY *>(std::calloc(files.size(), sizeof(EXTRACT_FILE_ENTRY)));
    if (!entries) return 2;
    for (size_t i = 0; i < files.size(); ++i)
        std::strncpy(entries[i].name, without_extension(files[i]).c_str(), sizeof entries[i].name - 1);
    *list = ExtractFileList{entries, int32_t(files.size())};
    return 0;
}
