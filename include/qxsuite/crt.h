// C-runtime file, time and path calls the module makes, as the runtime the module was written
// for names them. Implemented over POSIX in platform/crt.
#pragma once

#include "suite_api.h"

#include <cstdint>
#include <ctime>

// Open flags.
constexpr int _O_RDONLY = 0x0000;
constexpr int _O_WRONLY = 0x0001;
constexpr int _O_RDWR = 0x0002;
constexpr int _O_APPEND = 0x0008;
constexpr int _O_CREAT = 0x0100;
constexpr int _O_TRUNC = 0x0200;
constexpr int _O_EXCL = 0x0400;
constexpr int _O_TEXT = 0x4000;
constexpr int _O_BINARY = 0x8000;
// Sharing modes (accepted; files are always shared here).
constexpr int _SH_DENYRW = 0x10;
constexpr int _SH_DENYWR = 0x20;
constexpr int _SH_DENYRD = 0x30;
constexpr int _SH_DENYNO = 0x40;
// Permission of a created file.
constexpr int _S_IREAD = 0x0100;
constexpr int _S_IWRITE = 0x0080;

using __time32_t = int32_t;

// Opens `path`; 0 with the descriptor in *fd, or an errno value with *fd = -1. File names are
// matched without case when the exact name does not exist.
QX_SUITE_API int _sopen_dispatch(const char *path, int oflag, int shflag, int pmode, int *fd, int secure);
QX_SUITE_API int _read(int fd, void *buffer, unsigned int count);          // bytes read, 0 at the end, -1 on error
QX_SUITE_API int _write(int fd, const void *buffer, unsigned int count);   // bytes written, -1 on error
QX_SUITE_API int _close(int fd);                                            // 0, or -1
QX_SUITE_API long _filelength(int fd);                                      // length in bytes, or -1
QX_SUITE_API int _commit(int fd);                                           // 0 once the file's data is on disk, or -1
QX_SUITE_API int _unlink(const char *path);                                 // 0, or -1
QX_SUITE_API int _getpid(void);
QX_SUITE_API __time32_t _time32(__time32_t *out);
struct tm *_localtime32(const __time32_t *time);
QX_SUITE_API char *_ctime32(const __time32_t *time);                       // "Wed Jan 02 02:03:55 1980\n"

// Path pieces; both '\' and '/' separate folders. Sizes of the pieces' buffers:
constexpr int MAXPATH = 260;
constexpr int MAXDRIVE = 3;
constexpr int MAXDIR = 256;
constexpr int MAXFILE = 256;
constexpr int MAXEXT = 256;
// Flags fnsplit returns.
constexpr int FN_WILDCARDS = 0x01;
constexpr int FN_EXTENSION = 0x02;
constexpr int FN_FILENAME = 0x04;
constexpr int FN_DIRECTORY = 0x08;
constexpr int FN_DRIVE = 0x10;
QX_SUITE_API int fnsplit(const char *path, char *drive, char *dir, char *name, char *ext);
QX_SUITE_API void fnmerge(char *path, const char *drive, const char *dir, const char *name, const char *ext);

// Windows-1252 text to code page 850, in place.
QX_SUITE_API void wp_ANSItoDOS(char *text);
