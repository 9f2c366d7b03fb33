// libFuzzer harness for the parse-only pass over a whole extract file.
//
// Input: the bytes of an extract file, as `qxabak verify` would find them on disk. The pass
// (VerifyExtractFile with no target) opens the file, reads the header and walks every section
// with the replace's section readers; the file is accepted or refused, and the harness checks
// only that the answer is consistent (a refusal has a reason and an offset inside the file, an
// acceptance has neither) and that both reports can be written.
//
// The harness is linked with the pass, the section readers, the checked reads and the extract
// file sources, not with the suite: the file calls they name are stood in for below. Opening
// the file hands out one handle on the input in memory, reads go through the container's read
// seam, and the length is the input's. Nothing else of the suite is reachable from the pass
// (no question, no message, no write); reaching one of the others is a harness error.
#include "extractfile.h"
#include "verify.h"

#include "client_context.h"
#include "crt.h"
#include "ui_services.h"
#include "win32.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int INPUT_HANDLE = 7;
constexpr char INPUT_PATH[] = "fuzz-input.BUP";

const uint8_t *g_file = nullptr;
size_t g_file_size = 0, g_file_at = 0;
int g_open = 0;   // handles handed out and not closed

int MemoryRead(int fd, void *buffer, unsigned int count) {
    if (fd != INPUT_HANDLE || g_open != 1) std::abort();
    const size_t n = std::min<size_t>(count, g_file_size - g_file_at);
    if (n) std::memcpy(buffer, g_file + g_file_at, n);
    g_file_at += n;
    return int(n);
}

int NoWrite(int, const void *, unsigned int) { std::abort(); }

int NoProgress(int) { std::abort(); }   // the pass is quiet

void Expect(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    g_file = data;
    g_file_size = size;
    g_file_at = 0;
    g_open = 0;
    g_extract_read = MemoryRead;
    g_extract_write = NoWrite;
    g_extract_progress = NoProgress;
    g_extract.quiet = false;

    VerifyResult result;
    const bool accepted = VerifyExtractFile(INPUT_PATH, ReplaceTarget{}, &result);
    Expect(g_open == 0);                  // the file was closed
    Expect(!g_extract.quiet);             // and the quiet flag given back
    Expect(accepted == result.accepted);
    Expect(result.file_length == int64_t(size));
    if (accepted) {
        Expect(result.reason.empty());
        Expect(!result.sections.empty());
    } else {
        Expect(!result.reason.empty());
        Expect(result.offset >= 0 && result.offset <= int64_t(size));
    }
    for (const SectionSummary &s : result.sections) {
        Expect(s.offset >= 0 && s.offset <= int64_t(size));
        Expect(s.bytes >= 0 && s.offset + s.bytes <= int64_t(size));
        Expect(s.records >= 0);
    }
    const std::string text = ExtractFileReport(INPUT_PATH, result, false);
    const std::string json = ExtractFileReport(INPUT_PATH, result, true);
    Expect(!text.empty() && json.size() > 2 && json.front() == '{');
    return 0;
}

// Stand-ins for the suite calls the linked sources name.
int _sopen_dispatch(const char *path, int oflag, int, int, int *fd, int) {
    // Only the input, and only for reading.
    if (!path || std::strcmp(path, INPUT_PATH) != 0 || (oflag & (_O_RDWR | _O_WRONLY | _O_CREAT)) != 0) std::abort();
    if (g_open != 0) std::abort();
    g_open = 1;
    *fd = INPUT_HANDLE;
    return 0;
}
int _close(int fd) {
    if (fd != INPUT_HANDLE || g_open != 1) std::abort();
    g_open = 0;
    return 0;
}
long _filelength(int fd) {
    if (fd != INPUT_HANDLE || g_open != 1) std::abort();
    return long(g_file_size);
}
int _read(int, void *, unsigned int) { std::abort(); }
int _write(int, const void *, unsigned int) { std::abort(); }
int _commit(int) { std::abort(); }
int _unlink(const char *) { std::abort(); }
int _getpid(void) { std::abort(); }
__time32_t _time32(__time32_t *) { std::abort(); }
int fnsplit(const char *, char *, char *, char *, char *) { std::abort(); }
void fnmerge(char *, const char *, const char *, const char *, const char *) { std::abort(); }
BOOL MoveFileExA(const char *, const char *, DWORD) { std::abort(); }
void Anykey_gfor010(const char *, const char *) { std::abort(); }
int Yesno_gfor010(const char *, const char *, const char *) { std::abort(); }
ClientContext g_client;
