#include "rm_names.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <sys/stat.h>

namespace qx::rm {

std::string to_upper(std::string text) {
    for (char &c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string to_lower(std::string text) {
    for (char &c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool wildcard_match(const char *pattern, const char *name) {
    // Iterative matcher with one backtrack point: linear in practice, never recursive.
    const char *star = nullptr, *resume = nullptr;
    while (*name) {
        const unsigned char p = static_cast<unsigned char>(*pattern);
        const unsigned char n = static_cast<unsigned char>(*name);
        if (p == '*') {
            star = pattern++;
            resume = name;
        } else if (p && (p == '?' || std::toupper(p) == std::toupper(n))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    // "NAME.*" also matches a bare "NAME", as on the system the names come from.
    if (pattern[0] == '.' && pattern[1] == '*' && pattern[2] == 0) return true;
    return *pattern == 0;
}

int pattern_specificity(const char *pattern) {
    int count = 0;
    for (; pattern && *pattern; ++pattern)
        if (*pattern != '*' && *pattern != '?') ++count;
    return count;
}

void split_path(const std::string &path, std::string *folder, std::string *name) {
    const auto cut = path.find_last_of("/\\");
    if (cut == std::string::npos) {
        folder->clear();
        *name = path;
    } else {
        *folder = path.substr(0, cut + 1);
        *name = path.substr(cut + 1);
    }
}

std::string join_path(const std::string &folder, const std::string &name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    if (last == '/' || last == '\\') return folder + name;
    return folder + "/" + name;
}

namespace {

std::vector<std::string> folder_names(const std::string &folder) {
    std::vector<std::string> names;
    DIR *dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return names;
    while (dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::string resolve_file(const std::string &path) {
    std::string folder, name;
    split_path(path, &folder, &name);
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return path;
    const std::string wanted = to_upper(name);
    for (const std::string &candidate : folder_names(folder)) {
        if (to_upper(candidate) == wanted) return folder + candidate;
    }
    return folder + wanted;
}

std::vector<std::string> list_matching(const std::string &folder, const std::string &pattern) {
    std::vector<std::string> found;
    for (const std::string &name : folder_names(folder))
        if (wildcard_match(pattern.c_str(), name.c_str())) found.push_back(name);
    return found;
}

std::string table_name_for(const std::string &path) {
    std::string folder, name;
    split_path(path, &folder, &name);
    const auto dot = name.find('.');
    if (dot != std::string::npos) name.resize(dot);
    std::string table;
    for (char c : to_lower(name))
        table += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
    if (table.empty() || std::isdigit(static_cast<unsigned char>(table[0]))) table = "t_" + table;
    return table;
}

}  // namespace qx::rm
