#include "rm_names.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <map>
#include <mutex>
#include <set>
#include <time.h>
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

// ---- Folder listings
//
// Each operation that looks for a name lists its folder at most once: a folder's names are kept
// with the folder's identity and times, and are read again when a time changes (another
// process, or SQLite, made or removed a file there). A listing taken while the folder's
// time is still within the clock's resolution of the present is used once and read again next
// time, since a change made in the same tick would leave the time as it is. Changes this process
// makes through the platform calls update the kept listing in place (FolderChange), so that
// making many files in one folder does not read the folder again for each. The change time
// counts as well as the modification time: it moves with every entry made or removed, and no
// program can set it back.

struct Listing {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{};
    bool settled = false;                                   // a later change moves `changed`
    std::set<std::string> names;                            // sorted as the bytes compare
    std::map<std::string, std::set<std::string>> by_upper;  // spellings of each upper-case name
};

constexpr size_t KEPT_FOLDERS = 64;

std::mutex g_listings_mutex;
std::map<std::string, Listing> g_listings;

std::string folder_key(const std::string &folder) {
    std::string key = folder.empty() ? "." : folder;
    while (key.size() > 1 && (key.back() == '/' || key.back() == '\\')) key.pop_back();
    return key;
}

int64_t nanoseconds(const timespec &t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

bool same_time(const timespec &a, const timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool same_folder_state(const Listing &l, const struct stat &st) {
    return l.device == st.st_dev && l.inode == st.st_ino && same_time(l.modified, st.st_mtim) &&
           same_time(l.changed, st.st_ctim);
}

void take_folder_times(Listing *l, const struct stat &st) {
    l->modified = st.st_mtim;
    l->changed = st.st_ctim;
}

// Whether a folder last changed at `changed` is read at `now` late enough that any later change
// gets another time: more than a clock tick after, or two seconds on file systems that keep
// whole seconds only.
bool settled_at(const timespec &changed, const timespec &now) {
    const int64_t margin = changed.tv_nsec == 0 ? 2000000000 : 50000000;
    return nanoseconds(now) > nanoseconds(changed) + margin;
}

void add_name(Listing *l, const std::string &name) {
    if (l->names.insert(name).second) l->by_upper[to_upper(name)].insert(name);
}

void remove_name(Listing *l, const std::string &name) {
    if (l->names.erase(name) == 0) return;
    auto spellings = l->by_upper.find(to_upper(name));
    if (spellings == l->by_upper.end()) return;
    spellings->second.erase(name);
    if (spellings->second.empty()) l->by_upper.erase(spellings);
}

bool read_folder(const std::string &key, Listing *l) {
    DIR *dir = opendir(key.c_str());
    if (!dir) return false;
    while (dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        add_name(l, name);
    }
    closedir(dir);
    return true;
}

// The folder's listing as it is now, read again when it changed; null when the folder cannot be
// read. Called with g_listings_mutex held.
const Listing *current_listing(const std::string &key) {
    struct stat st;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (stat(key.c_str(), &st) != 0) {
        g_listings.erase(key);
        return nullptr;
    }
    auto kept = g_listings.find(key);
    if (kept != g_listings.end() && kept->second.settled && same_folder_state(kept->second, st)) return &kept->second;
    if (kept == g_listings.end() && g_listings.size() >= KEPT_FOLDERS) g_listings.clear();
    Listing fresh;
    fresh.device = st.st_dev;
    fresh.inode = st.st_ino;
    take_folder_times(&fresh, st);
    fresh.settled = settled_at(st.st_ctim, now);
    if (!read_folder(key, &fresh)) {
        g_listings.erase(key);
        return nullptr;
    }
    return &(g_listings[key] = std::move(fresh));
}

}  // namespace

FolderChange::FolderChange(const std::string &path) : FolderChange(std::vector<std::string>{path}) {}

FolderChange::FolderChange(std::vector<std::string> paths) : paths_(std::move(paths)) {
    if (paths_.empty()) return;
    std::string name;
    split_path(paths_.front(), &folder_, &name);
    const std::string key = folder_key(folder_);
    std::lock_guard<std::mutex> lock(g_listings_mutex);
    auto kept = g_listings.find(key);
    if (kept == g_listings.end()) return;
    struct stat st;
    // A listing the folder has moved on from is read again at its next use, not updated.
    if (stat(key.c_str(), &st) != 0 || !kept->second.settled || !same_folder_state(kept->second, st)) {
        g_listings.erase(kept);
        return;
    }
    tracked_ = true;
}

FolderChange::~FolderChange() {
    if (!tracked_) return;
    const std::string key = folder_key(folder_);
    std::lock_guard<std::mutex> lock(g_listings_mutex);
    auto kept = g_listings.find(key);
    if (kept == g_listings.end()) return;
    struct stat st, file;
    if (stat(key.c_str(), &st) != 0 || kept->second.device != st.st_dev || kept->second.inode != st.st_ino) {
        g_listings.erase(kept);
        return;
    }
    for (const std::string &path : paths_) {
        std::string folder, name;
        split_path(path, &folder, &name);
        if (folder_key(folder) != key) {
            g_listings.erase(kept);   // a path of another folder: the listing is no longer known
            return;
        }
        if (lstat(path.c_str(), &file) == 0) add_name(&kept->second, name);
        else remove_name(&kept->second, name);
    }
    take_folder_times(&kept->second, st);
}

std::string resolve_file(const std::string &path) {
    std::string folder, name;
    split_path(path, &folder, &name);
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return path;
    const std::string wanted = to_upper(name);
    // The upper-case spelling sorts before every other spelling of the name: when it exists it
    // is the one a listing would give, and no listing is needed.
    if (stat((folder + wanted).c_str(), &st) == 0) return folder + wanted;
    std::lock_guard<std::mutex> lock(g_listings_mutex);
    if (const Listing *listing = current_listing(folder_key(folder))) {
        auto spellings = listing->by_upper.find(wanted);
        if (spellings != listing->by_upper.end()) return folder + *spellings->second.begin();
    }
    return folder + wanted;
}

std::vector<std::string> list_matching(const std::string &folder, const std::string &pattern) {
    std::vector<std::string> found;
    std::lock_guard<std::mutex> lock(g_listings_mutex);
    if (const Listing *listing = current_listing(folder_key(folder)))
        for (const std::string &name : listing->names)
            if (wildcard_match(pattern.c_str(), name.c_str())) found.push_back(name);
    return found;
}

bool next_matching(const std::string &folder, const std::string &pattern, const std::string &after,
                   std::string *name) {
    std::lock_guard<std::mutex> lock(g_listings_mutex);
    const Listing *listing = current_listing(folder_key(folder));
    if (!listing) return false;
    for (auto it = listing->names.upper_bound(after); it != listing->names.end(); ++it) {
        if (!wildcard_match(pattern.c_str(), it->c_str())) continue;
        *name = *it;
        return true;
    }
    return false;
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
