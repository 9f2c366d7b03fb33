// Runtime file calls over POSIX descriptors. Text and binary modes are the same here (no line-end
// translation) and sharing modes are accepted without effect: files are always shared.
#include "crt.h"

#include "rm_names.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int known_flags = _O_WRONLY | _O_RDWR | _O_APPEND | _O_CREAT | _O_TRUNC | _O_EXCL | _O_TEXT | _O_BINARY;

// Open flags for open(2); -1 when `oflag` holds an unknown bit or access mode. Descriptors are
// not passed on to programs the suite starts.
int posix_flags(int oflag) {
    if ((oflag & ~known_flags) != 0 || ((oflag & _O_WRONLY) && (oflag & _O_RDWR))) return -1;
    int flags = O_CLOEXEC;
    flags |= (oflag & _O_RDWR) ? O_RDWR : (oflag & _O_WRONLY) ? O_WRONLY : O_RDONLY;
    if (oflag & _O_APPEND) flags |= O_APPEND;
    if (oflag & _O_CREAT) flags |= O_CREAT;
    if (oflag & _O_TRUNC) flags |= O_TRUNC;
    if (oflag & _O_EXCL) flags |= O_EXCL;
    return flags;
}

// A created file is read-only unless `pmode` allows writing; the umask applies as usual.
mode_t posix_mode(int pmode) { return (pmode & _S_IWRITE) ? 0644 : 0444; }

// '\' separates folders as '/' does; an existing file whose name differs only in case stands for
// the name given, so that each file exists once whatever spelling the caller uses.
std::string file_on_disk(const char *path) {
    std::string wanted = path;
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    const std::string resolved = qx::rm::resolve_file(wanted);
    struct stat st;
    return stat(resolved.c_str(), &st) == 0 ? resolved : wanted;
}

unsigned int clamp_count(unsigned int count) { return std::min(count, static_cast<unsigned int>(INT_MAX)); }

}  // namespace

int _sopen_dispatch(const char *path, int oflag, int /*shflag*/, int pmode, int *fd, int /*secure*/) {
    if (!fd) return errno = EINVAL;
    *fd = -1;
    const int flags = posix_flags(oflag);
    if (!path || flags < 0) return errno = EINVAL;
    const std::string target = file_on_disk(path);
    std::optional<qx::rm::FolderChange> change;
    if (flags & O_CREAT) change.emplace(target);   // the folder's kept listing learns of a new file
    const int opened = open(target.c_str(), flags, posix_mode(pmode));
    if (opened < 0) return errno;
    *fd = opened;
    return 0;
}

int _read(int fd, void *buffer, unsigned int count) {
    ssize_t got;
    do got = read(fd, buffer, clamp_count(count));
    while (got < 0 && errno == EINTR);
    return static_cast<int>(got);
}

int _write(int fd, const void *buffer, unsigned int count) {
    const char *bytes = static_cast<const char *>(buffer);
    unsigned int done = 0;
    count = clamp_count(count);
    while (done < count) {
        const ssize_t put = write(fd, bytes + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return -1;
        done += static_cast<unsigned int>(put);
    }
    return static_cast<int>(done);
}

int _close(int fd) { return close(fd) == 0 ? 0 : -1; }

int _commit(int fd) {
    int synced;
    do synced = fsync(fd);
    while (synced != 0 && errno == EINTR);
    return synced == 0 ? 0 : -1;
}

int _unlink(const char *path) {
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    const std::string target = file_on_disk(path);
    const qx::rm::FolderChange change(target);
    return unlink(target.c_str()) == 0 ? 0 : -1;
}

int _getpid(void) { return static_cast<int>(getpid()); }

long _filelength(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    return static_cast<long>(st.st_size);
}
