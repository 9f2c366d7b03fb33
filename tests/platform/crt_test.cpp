// Runtime file, time, path and code-page calls over POSIX.
#include "crt.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- files ----------------------------------------------------------------------------------

class CrtFiles : public ::testing::Test {
protected:
    // A fixed umask makes the created files' permission bits predictable. The old mask is restored
    // afterwards.
    void SetUp() override { saved_umask_ = umask(022); }
    void TearDown() override { umask(saved_umask_); }

    // `_sopen_dispatch` returns an error number and writes the descriptor through the pointer. The
    // descriptor starts at -2, so the check sees whether the call set it: success must come with a
    // non-negative descriptor and failure with a negative one. The error is kept for later checks.
    int open_file(const std::string &path, int oflag, int pmode = _S_IREAD | _S_IWRITE) {
        int fd = -2;
        const int error = _sopen_dispatch(path.c_str(), oflag, _SH_DENYNO, pmode, &fd, 0);
        EXPECT_EQ(error == 0, fd >= 0) << path;
        last_error_ = error;
        return fd;
    }
    // This is an ASSERT inside a helper, so a short write ends only the helper. The calling test
    // goes on.
    void write_text(int fd, const std::string &text) {
        ASSERT_EQ(_write(fd, text.data(), unsigned(text.size())), int(text.size()));
    }
    // Opens in binary read-only mode and reads until `_read` returns 0 at the end, or -1.
    std::string read_all(const std::string &path) {
        const int fd = open_file(path, _O_RDONLY | _O_BINARY);
        std::string text;
        char buffer[7];   // small on purpose: reads come in several pieces
        for (int got; (got = _read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(got));
        EXPECT_EQ(_close(fd), 0);
        return text;
    }
    // Counts directory entries whose name does not start with a dot, so "." and ".." are left out.
    int entries() const {
        int count = 0;
        DIR *dir = opendir(folder_.path().c_str());
        while (dirent *entry = readdir(dir)) count += entry->d_name[0] != '.';
        closedir(dir);
        return count;
    }

    TempFolder folder_;
    int last_error_ = 0;
    mode_t saved_umask_ = 0;
};

// "header and payload" is 18 bytes, so the file length must be 18 before closing.
TEST_F(CrtFiles, CreateWriteReadRoundTrip) {
    const std::string path = folder_.file("EXTRACT.BUP");
    const int fd = open_file(path, _O_CREAT | _O_RDWR | _O_BINARY);
    ASSERT_GE(fd, 0);
    write_text(fd, "header and payload");
    EXPECT_EQ(_filelength(fd), 18);
    EXPECT_EQ(_close(fd), 0);
    EXPECT_EQ(read_all(path), "header and payload");
}

// Once the two bytes are read, a further read returns 0, not an error.
TEST_F(CrtFiles, ReadReturnsZeroAtTheEnd) {
    const int fd = open_file(folder_.file("a"), _O_CREAT | _O_RDWR);
    write_text(fd, "xy");
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    char buffer[8];
    EXPECT_EQ(_read(fd, buffer, sizeof buffer), 2);
    EXPECT_EQ(_read(fd, buffer, sizeof buffer), 0);
    _close(fd);
}

// With `_O_APPEND`, the write lands after "first " even though the position was moved to 0.
TEST_F(CrtFiles, AppendWritesAtTheEndWhereverThePosition) {
    const std::string path = folder_.file("log.trc");
    int fd = open_file(path, _O_CREAT | _O_WRONLY | _O_TEXT);
    write_text(fd, "first ");
    _close(fd);
    fd = open_file(path, _O_WRONLY | _O_APPEND);
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    write_text(fd, "second");
    _close(fd);
    EXPECT_EQ(read_all(path), "first second");
}

// Without append or truncate, reopening starts at offset 0, so "XY" overwrites the first two bytes
// of "abcdef".
TEST_F(CrtFiles, WithoutAppendWritesAtThePosition) {
    const std::string path = folder_.file("f");
    int fd = open_file(path, _O_CREAT | _O_WRONLY);
    write_text(fd, "abcdef");
    _close(fd);
    fd = open_file(path, _O_WRONLY);
    write_text(fd, "XY");
    _close(fd);
    EXPECT_EQ(read_all(path), "XYcdef");
}

// A second exclusive create must fail with -1 and report EEXIST.
TEST_F(CrtFiles, ExclusiveCreateRefusesAnExistingFile) {
    const std::string path = folder_.file("once");
    _close(open_file(path, _O_CREAT | _O_EXCL | _O_WRONLY));
    EXPECT_EQ(open_file(path, _O_CREAT | _O_EXCL | _O_WRONLY), -1);
    EXPECT_EQ(last_error_, EEXIST);
}

// `_O_TRUNC` empties the file on open, so only "new" remains.
TEST_F(CrtFiles, TruncateEmptiesTheFile) {
    const std::string path = folder_.file("t");
    int fd = open_file(path, _O_CREAT | _O_WRONLY);
    write_text(fd, "old contents");
    _close(fd);
    fd = open_file(path, _O_WRONLY | _O_TRUNC);
    EXPECT_EQ(_filelength(fd), 0);
    write_text(fd, "new");
    _close(fd);
    EXPECT_EQ(read_all(path), "new");
}

TEST_F(CrtFiles, MissingFileWithoutCreateFails) {
    EXPECT_EQ(open_file(folder_.file("absent.bup"), _O_RDONLY), -1);
    EXPECT_EQ(last_error_, ENOENT);
}

// The file is created in upper case and must be found under lower and mixed-case spellings.
TEST_F(CrtFiles, NameIsMatchedWithoutCase) {
    const int fd = open_file(folder_.file("QDAT1203.QXL"), _O_CREAT | _O_WRONLY);
    write_text(fd, "record file");
    _close(fd);
    EXPECT_EQ(read_all(folder_.file("qdat1203.qxl")), "record file");
    EXPECT_EQ(read_all(folder_.file("Qdat1203.Qxl")), "record file");
}

// Creating "client.bup" must reopen "CLIENT.BUP" rather than add a second file. An exclusive
// create under a third spelling then fails with EEXIST.
TEST_F(CrtFiles, CreatingUnderAnotherCaseOpensTheExistingFile) {
    _close(open_file(folder_.file("CLIENT.BUP"), _O_CREAT | _O_WRONLY));
    const int fd = open_file(folder_.file("client.bup"), _O_CREAT | _O_WRONLY | _O_APPEND);
    write_text(fd, "one file");
    _close(fd);
    EXPECT_EQ(entries(), 1);
    EXPECT_EQ(read_all(folder_.file("CLIENT.BUP")), "one file");
    EXPECT_EQ(open_file(folder_.file("Client.Bup"), _O_CREAT | _O_EXCL | _O_WRONLY), -1);
    EXPECT_EQ(last_error_, EEXIST);
}

// `stat` with the exact spelling succeeds, so the name on disk keeps the case that was passed in.
TEST_F(CrtFiles, NewFileKeepsTheSpellingGiven) {
    _close(open_file(folder_.file("Mixed.Case"), _O_CREAT | _O_WRONLY));
    struct stat st;
    EXPECT_EQ(stat(folder_.file("Mixed.Case").c_str(), &st), 0);
}

// Backslashes in the path act as folder separators: the file is read back through a forward-slash
// path.
TEST_F(CrtFiles, BackslashSeparatesFolders) {
    ASSERT_EQ(mkdir(folder_.file("Logs").c_str(), 0755), 0);
    const int fd = open_file(folder_.path() + "\\Logs\\bulk.trc", _O_CREAT | _O_WRONLY);
    write_text(fd, "log");
    _close(fd);
    EXPECT_EQ(read_all(folder_.file("Logs/bulk.trc")), "log");
}

// With umask 022, a read-write mode gives 0644 and a read-only mode gives 0444.
TEST_F(CrtFiles, PermissionModeOfACreatedFile) {
    _close(open_file(folder_.file("rw"), _O_CREAT | _O_WRONLY, _S_IREAD | _S_IWRITE));
    _close(open_file(folder_.file("ro"), _O_CREAT | _O_WRONLY, _S_IREAD));
    struct stat st;
    ASSERT_EQ(stat(folder_.file("rw").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(stat(folder_.file("ro").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
}

// Two opens with deny flags that would clash both succeed. The sharing mode does not block a
// second open.
TEST_F(CrtFiles, SharingModesAreAccepted) {
    const std::string path = folder_.file("shared");
    int first = -1, second = -1;
    EXPECT_EQ(_sopen_dispatch(path.c_str(), _O_CREAT | _O_RDWR, _SH_DENYRW, _S_IWRITE, &first, 0), 0);
    EXPECT_EQ(_sopen_dispatch(path.c_str(), _O_RDONLY, _SH_DENYWR, 0, &second, 0), 0);
    EXPECT_EQ(_close(first), 0);
    EXPECT_EQ(_close(second), 0);
}

TEST_F(CrtFiles, ReadOnlyDescriptorRefusesWrites) {
    _close(open_file(folder_.file("r"), _O_CREAT | _O_WRONLY));
    const int fd = open_file(folder_.file("r"), _O_RDONLY);
    EXPECT_EQ(_write(fd, "x", 1), -1);
    _close(fd);
}

// Write-only together with read-write, an unknown flag bit, a null path and a null descriptor
// pointer each give EINVAL. The first case also sets the descriptor to -1. None of the calls
// creates a file.
TEST_F(CrtFiles, InvalidArgumentsAreRefused) {
    int fd = 5;
    EXPECT_EQ(_sopen_dispatch(folder_.file("x").c_str(), _O_WRONLY | _O_RDWR | _O_CREAT, 0, 0, &fd, 0), EINVAL);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(_sopen_dispatch(folder_.file("x").c_str(), 0x10000 | _O_CREAT, 0, 0, &fd, 0), EINVAL);
    EXPECT_EQ(_sopen_dispatch(nullptr, _O_RDONLY, 0, 0, &fd, 0), EINVAL);
    EXPECT_EQ(_sopen_dispatch(folder_.file("x").c_str(), _O_RDONLY, 0, 0, nullptr, 0), EINVAL);
    EXPECT_EQ(entries(), 0);
}

// After a close, every call on the descriptor fails with -1, including a second close.
TEST_F(CrtFiles, ClosedDescriptorFailsEveryCall) {
    const int fd = open_file(folder_.file("c"), _O_CREAT | _O_RDWR);
    ASSERT_EQ(_close(fd), 0);
    char byte;
    EXPECT_EQ(_read(fd, &byte, 1), -1);
    EXPECT_EQ(_write(fd, "x", 1), -1);
    EXPECT_EQ(_filelength(fd), -1);
    EXPECT_EQ(_close(fd), -1);
}

// Just over 3 MiB in one call must be written completely. `write_text` checks the returned count,
// and the file length must match.
TEST_F(CrtFiles, LargeWriteIsComplete) {
    const std::string big(3 * 1024 * 1024 + 17, 'q');
    const int fd = open_file(folder_.file("big"), _O_CREAT | _O_WRONLY);
    write_text(fd, big);
    EXPECT_EQ(_filelength(fd), long(big.size()));
    _close(fd);
}

// ---- time -----------------------------------------------------------------------------------

class CrtTime : public ::testing::Test {
protected:
    // Puts TZ back as it was, or removes it if it was unset. `tzset` makes the runtime read it
    // again.
    void TearDown() override {
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    void use_zone(const char *zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    // Captured when the fixture is built, before any test changes TZ.
    std::optional<std::string> saved_ = getenv("TZ") ? std::optional<std::string>(getenv("TZ")) : std::nullopt;
};

// `_time32` must return and store the same value, lying between two system clock readings. A null
// pointer is accepted.
TEST_F(CrtTime, Time32IsTheSystemClock) {
    const time_t before = time(nullptr);
    __time32_t stored = 0;
    const __time32_t now = _time32(&stored);
    const time_t after = time(nullptr);
    EXPECT_EQ(stored, now);
    EXPECT_LE(before, now);
    EXPECT_GE(after, now);
    EXPECT_GE(_time32(nullptr), now);
}

struct CtimeCase {
    const char *zone;
    __time32_t time;
    const char *text;
};

// The same instant prints differently per zone. In POSIX TZ syntax "XYZ-2" is two hours east of
// UTC and "EST5" five hours west, which moves the text to the previous day. The day of the month
// has two digits with a leading zero. Each text is 24 characters plus a newline.
TEST_F(CrtTime, CtimeTextInLocalTime) {
    const CtimeCase cases[] = {
        {"UTC0", 315626635, "Wed Jan 02 02:03:55 1980\n"},
        {"UTC0", 0, "Thu Jan 01 00:00:00 1970\n"},
        {"UTC0", 1700000000, "Tue Nov 14 22:13:20 2023\n"},
        {"UTC0", INT32_MAX, "Tue Jan 19 03:14:07 2038\n"},
        {"XYZ-2", 315626635, "Wed Jan 02 04:03:55 1980\n"},
        {"EST5", 315626635, "Tue Jan 01 21:03:55 1980\n"},
    };
    for (const CtimeCase &c : cases) {
        use_zone(c.zone);
        const char *text = _ctime32(&c.time);
        ASSERT_NE(text, nullptr) << c.zone << " " << c.time;
        EXPECT_STREQ(text, c.text) << c.zone << " " << c.time;
        EXPECT_EQ(std::strlen(text), 25u);
    }
}

// `tm_year` counts from 1900 and `tm_mon` from 0. `tm_wday` 3 is the Wednesday of the matching
// ctime text.
TEST_F(CrtTime, LocalTimeFields) {
    use_zone("XYZ-2");
    const __time32_t time = 315626635;
    const struct tm *fields = _localtime32(&time);
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(fields->tm_year, 80);
    EXPECT_EQ(fields->tm_mon, 0);
    EXPECT_EQ(fields->tm_mday, 2);
    EXPECT_EQ(fields->tm_hour, 4);
    EXPECT_EQ(fields->tm_min, 3);
    EXPECT_EQ(fields->tm_sec, 55);
    EXPECT_EQ(fields->tm_wday, 3);
}

// A negative time and a null pointer both give null from either call.
TEST_F(CrtTime, TimesBefore1970AreRefused) {
    const __time32_t before = -1;
    EXPECT_EQ(_localtime32(&before), nullptr);
    EXPECT_EQ(_ctime32(&before), nullptr);
    EXPECT_EQ(_localtime32(nullptr), nullptr);
    EXPECT_EQ(_ctime32(nullptr), nullptr);
}

// ---- paths ----------------------------------------------------------------------------------

struct SplitCase {
    const char *path, *drive, *dir, *name, *ext;
    int flags;
};

// The flag bits report which pieces were found. The wildcard bit is set when the name holds '*' or
// '?'. Only the last dot starts the extension, and a leading-dot name is all extension. ".." and
// "/a/." are all folder. A colon makes a drive only after a letter, so "1:x" is one name. Text
// such as "%2f" stays literal.
TEST(CrtPaths, SplitCases) {
    constexpr int D = FN_DRIVE, F = FN_DIRECTORY, N = FN_FILENAME, E = FN_EXTENSION, W = FN_WILDCARDS;
    const SplitCase cases[] = {
        {"C:\\DATA\\CLIENT.BUP", "C:", "\\DATA\\", "CLIENT", ".BUP", D | F | N | E},
        {"/home/u/extracts/A%2f%B.bup", "", "/home/u/extracts/", "A%2f%B", ".bup", F | N | E},
        {"Logs\\run/x.trc", "", "Logs\\run/", "x", ".trc", F | N | E},
        {"file", "", "", "file", "", N},
        {"folder/", "", "folder/", "", "", F},
        {"a.b.c", "", "", "a.b", ".c", N | E},
        {"name.", "", "", "name", ".", N | E},
        {".profile", "", "", "", ".profile", E},
        {"*.bup", "", "", "*", ".bup", W | N | E},
        {"dir/file?.txt", "", "dir/", "file?", ".txt", W | F | N | E},
        {"..", "", "..", "", "", F},
        {"/a/.", "", "/a/.", "", "", F},
        {"C:", "C:", "", "", "", D},
        {"d:name.x", "d:", "", "name", ".x", D | N | E},
        {"1:x", "", "", "1:x", "", N},
        {"", "", "", "", "", 0},
    };
    for (const SplitCase &c : cases) {
        // Each buffer starts as "#", so a piece the call fails to write shows up as a mismatch.
        char drive[MAXDRIVE] = "#", dir[MAXDIR] = "#", name[MAXFILE] = "#", ext[MAXEXT] = "#";
        EXPECT_EQ(fnsplit(c.path, drive, dir, name, ext), c.flags) << c.path;
        EXPECT_STREQ(drive, c.drive) << c.path;
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
    }
}

// Null output buffers are skipped, but the flags still report every piece found. A null path
// returns 0 and leaves the name empty.
TEST(CrtPaths, SplitSkipsPiecesNotWanted) {
    char name[MAXFILE];
    EXPECT_EQ(fnsplit("C:/x/y.z", nullptr, nullptr, name, nullptr), FN_DRIVE | FN_DIRECTORY | FN_FILENAME | FN_EXTENSION);
    EXPECT_STREQ(name, "y");
    EXPECT_EQ(fnsplit(nullptr, nullptr, nullptr, name, nullptr), 0);
    EXPECT_STREQ(name, "");
}

// A 300-character name is cut to MAXFILE-1 characters plus the terminator, and the extension is
// still found.
TEST(CrtPaths, SplitCutsLongPiecesToTheirBuffers) {
    const std::string long_name(300, 'n');
    char name[MAXFILE], ext[MAXEXT];
    fnsplit((long_name + ".e").c_str(), nullptr, nullptr, name, ext);
    EXPECT_EQ(std::strlen(name), size_t(MAXFILE - 1));
    EXPECT_STREQ(ext, ".e");
}

struct MergeCase {
    const char *drive, *dir, *name, *ext, *path;
};

// Merging adds a colon after a bare drive letter, a separator between folder and name, and a dot
// before a bare extension. Per these cases the separator is a backslash after "\DATA" and a slash
// after "/data" or "Logs". Null pieces count as empty.
TEST(CrtPaths, MergeCases) {
    const MergeCase cases[] = {
        {"C:", "\\DATA\\", "CLIENT", ".BUP", "C:\\DATA\\CLIENT.BUP"},
        {"C", "\\DATA", "CLIENT", "BUP", "C:\\DATA\\CLIENT.BUP"},
        {"", "/data", "x", "", "/data/x"},
        {"", "/data/", "", "", "/data/"},
        {"", "", "name", ".ext", "name.ext"},
        {nullptr, nullptr, "name", nullptr, "name"},
        {"", "Logs", "run", ".trc", "Logs/run.trc"},
        {"", "", "", "", ""},
    };
    for (const MergeCase &c : cases) {
        char path[MAXPATH] = "#";
        fnmerge(path, c.drive, c.dir, c.name, c.ext);
        EXPECT_STREQ(path, c.path);
    }
}

// Merging the split folder on its own and the split file name on its own must concatenate back to
// the original path.
TEST(CrtPaths, SplitThenMergeGivesFolderAndFileName) {
    const char *paths[] = {"/data/extracts/C1.BUP", "C:\\x\\y.bup", "plain.bup", "/top/"};
    for (const char *original : paths) {
        char drive[MAXDRIVE], dir[MAXDIR], name[MAXFILE], ext[MAXEXT], folder[MAXPATH], file[MAXPATH];
        fnsplit(original, drive, dir, name, ext);
        fnmerge(folder, drive, dir, "", "");
        fnmerge(file, "", "", name, ext);
        EXPECT_EQ(std::string(folder) + file, original);
    }
}

// The buffer is filled with 'z' past MAXPATH. The result must stop at MAXPATH-1 characters and
// leave the byte at MAXPATH untouched.
TEST(CrtPaths, MergeCutsAtMaxPath) {
    const std::string dir(250, 'd'), name(250, 'n');
    char path[MAXPATH + 8];
    std::memset(path, 'z', sizeof path);
    fnmerge(path, "", dir.c_str(), name.c_str(), ".x");
    EXPECT_EQ(std::strlen(path), size_t(MAXPATH - 1));
    EXPECT_EQ(path[MAXPATH], 'z');
}

// ---- code page ------------------------------------------------------------------------------

struct CodePageCase {
    unsigned char ansi, oem;
};

// Converts one byte in a two-byte string, since the converter works in place on a terminated
// string.
unsigned char converted(unsigned char byte) {
    char text[2] = {static_cast<char>(byte), 0};
    wp_ANSItoDOS(text);
    return static_cast<unsigned char>(text[0]);
}

// Bytes with a counterpart in the other code page map to it. Others fall back to an ASCII
// lookalike such as 'E', a quote, '-' or '.', and a few become '?'.
TEST(CrtCodePage, Cases) {
    const CodePageCase cases[] = {
        {0xE9, 0x82}, {0xFC, 0x81}, {0xA3, 0x9C}, {0xC4, 0x8E}, {0xDF, 0xE1}, {0xD1, 0xA5}, {0xA0, 0xFF},
        {0x83, 0x9F}, {0xFF, 0x98}, {0xC9, 0x90}, {0xB0, 0xF8}, {0xE7, 0x87}, {0xF7, 0xF6}, {0xA9, 0xB8},
        {0x80, 'E'},  {0x92, '\''}, {0x93, '"'},  {0x96, '-'},  {0x97, '-'},  {0x85, '.'},  {0x8A, 'S'},
        {0x9F, 'Y'},  {0x8C, 'O'},  {0x9C, 'o'},  {0x99, 'T'},  {0x81, '?'},  {0x8D, '?'},  {0x9D, '?'},
    };
    for (const CodePageCase &c : cases) EXPECT_EQ(converted(c.ansi), c.oem) << std::hex << int(c.ansi);
}

// Bytes 1 to 0x7F stay as they are. Byte 0 is left out because it ends the string.
TEST(CrtCodePage, AsciiIsUnchanged) {
    for (int byte = 1; byte < 0x80; ++byte) EXPECT_EQ(converted(static_cast<unsigned char>(byte)), byte);
}

// The whole string is converted in place. A null pointer must be accepted.
TEST(CrtCodePage, TextIsConvertedInPlace) {
    char text[] = "Caf\xE9 Zo\xEB \x93M\xFCller\x94";
    wp_ANSItoDOS(text);
    EXPECT_STREQ(text, "Caf\x82 Zo\x89 \"M\x81ller\"");
    wp_ANSItoDOS(nullptr);
}

// Every character both code pages hold must agree with the system's converter.
TEST(CrtCodePage, AgreesWithTheSystemConverter) {
    // iconv converts from CP1252 to CP850 as the reference. Its state is reset before each byte,
    // and bytes it refuses are skipped. Every byte it converts must give one output byte equal to
    // ours, and exactly 97 of the 128 high bytes are compared.
    iconv_t converter = iconv_open("CP850", "CP1252");
    ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
    int compared = 0;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        char in[1] = {static_cast<char>(byte)}, out[4];
        char *in_at = in, *out_at = out;
        size_t in_left = 1, out_left = sizeof out;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        if (iconv(converter, &in_at, &in_left, &out_at, &out_left) == size_t(-1)) continue;
        ASSERT_EQ(out_at - out, 1);
        EXPECT_EQ(converted(static_cast<unsigned char>(byte)), static_cast<unsigned char>(out[0])) << std::hex << byte;
        ++compared;
    }
    iconv_close(converter);
    EXPECT_EQ(compared, 128 - 31);
}

}  // namespace
