// File searches: a pattern's folder is read at once, the names matching its last component
// (wildcards '*' and '?', without case; "." and ".." never) are kept in an order that ignores
// case, and handed out one by one from a search object that FindClose frees.
#include "win32_state.h"

#include "rm_names.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Search : qx::win32::KernelObject {
    std::vector<WIN32_FIND_DATAA> found;
    size_t next = 0;
};

// 100-nanosecond steps since 1601, as file times count.
FILETIME file_time(const timespec &time) {
    constexpr int64_t seconds_1601_to_1970 = 11644473600;
    const uint64_t ticks = uint64_t((time.tv_sec + seconds_1601_to_1970) * 10000000 + time.tv_nsec / 100);
    return FILETIME{DWORD(ticks), DWORD(ticks >> 32)};
}

// What a search reports of one file; the file's creation time is not kept here, so its last
// change stands for it. A link that leads nowhere is reported as itself.
std::optional<WIN32_FIND_DATAA> describe(const std::string &folder, const std::string &name) {
    const std::string path = qx::rm::join_path(folder, name);
    struct stat st;
    if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0) return std::nullopt;
    WIN32_FIND_DATAA data{};
    const bool directory = S_ISDIR(st.st_mode);
    data.dwFileAttributes = directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    const uint64_t size = directory ? 0 : uint64_t(st.st_size);
    data.nFileSizeHigh = DWORD(size >> 32);
    data.nFileSizeLow = DWORD(size);
    data.ftCreationTime = data.ftLastWriteTime = file_time(st.st_mtim);
    data.ftLastAccessTime = file_time(st.st_atim);
    std::strncpy(data.cFileName, name.c_str(), sizeof data.cFileName - 1);
    return data;
}

std::vector<WIN32_FIND_DATAA> matching_files(const char *pattern) {
    std::string wanted = pattern;
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    std::string folder, name_pattern;
    qx::rm::split_path(wanted, &folder, &name_pattern);
    std::vector<std::string> names = qx::rm::list_matching(folder, name_pattern);
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string &a, const std::string &b) { return qx::rm::to_upper(a) < qx::rm::to_upper(b); });
    std::vector<WIN32_FIND_DATAA> found;
    for (const std::string &name : names)
        if (auto data = describe(folder, name)) found.push_back(*data);
    return found;
}

}  // namespace

using namespace qx::win32;

HANDLE FindFirstFileA(const char *pattern, WIN32_FIND_DATAA *found) {
    if (!pattern || !found) {
        set_last_error(EINVAL);
        return INVALID_HANDLE_VALUE;
    }
    auto search = std::make_unique<Search>();
    search->found = matching_files(pattern);
    if (search->found.empty()) {
        set_last_error(ENOENT);
        return INVALID_HANDLE_VALUE;
    }
    *found = search->found[search->next++];
    return add_object(std::move(search));
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA *found) {
    Search *search = object_as<Search>(handle);
    if (!search || !found) return FALSE;
    if (search->next == search->found.size()) {
        set_last_error(ENOENT);
        return FALSE;
    }
    *found = search->found[search->next++];
    return TRUE;
}

BOOL FindClose(HANDLE handle) {
    if (!object_as<Search>(handle)) return FALSE;
    remove_object(handle);
    return TRUE;
}

namespace {

// The path a name stands for on disk: '\' as '/', and an existing file whose name differs only in
// case in place of the name given.
std::string on_disk(const char *path) {
    std::string wanted = path;
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    const std::string resolved = qx::rm::resolve_file(wanted);
    struct stat st;
    return lstat(resolved.c_str(), &st) == 0 ? resolved : wanted;
}

// Makes a rename in `folder` durable: the folder's own entry list is synced.
bool sync_folder(const std::string &folder) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

}  // namespace

BOOL MoveFileExA(const char *existing, const char *new_name, DWORD flags) {
    if (!existing || !new_name) {
        set_last_error(EINVAL);
        return FALSE;
    }
    const std::string from = on_disk(existing);
    const std::string to = on_disk(new_name);
    struct stat st;
    if (!(flags & MOVEFILE_REPLACE_EXISTING) && lstat(to.c_str(), &st) == 0) {
        set_last_error(EEXIST);
        return FALSE;
    }
    {
        const qx::rm::FolderChange leaving(from), arriving(to);
        if (rename(from.c_str(), to.c_str()) != 0) {
            set_last_error(DWORD(errno));
            return FALSE;
        }
    }
    if (flags & MOVEFILE_WRITE_THROUGH) {
        std::string folder, name;
        qx::rm::split_path(to, &folder, &name);
        if (!sync_folder(folder)) {
            set_last_error(DWORD(errno));
            return FALSE;
        }
    }
    return TRUE;
}
