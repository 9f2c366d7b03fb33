// Creating, opening and closing extract files, and splitting the paths their titles hold.
//
// A new extract file is written under a work name beside its own and put in place only once it
// is complete, so that the previous extract of the client stays whole until then and a failed
// extract leaves nothing that looks usable.
#include "extractfile.h"
#include "extractfile_internal.h"

#include "client_context.h"
#include "crt.h"
#include "ui_services.h"
#include "win32.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr char OVERWRITE_QUESTION[] = "EXTRACT file already EXISTS for selected client. Overwrite it?";
constexpr char EXTENSION[] = ".BUP";
constexpr char WORK_SUFFIX[] = ".partial";

// The file being written: the extract file's name and the work name it is written under.
std::string g_final_path;
std::string g_work_path;
// Whether the last create stopped because the user would not have the existing file replaced.
bool g_declined = false;

bool AppendExtension(char *path, size_t path_size) {
    if (!path) return false;
    const size_t used = strnlen(path, path_size);
    if (used + sizeof EXTENSION > path_size) return false;
    std::memcpy(path + used, EXTENSION, sizeof EXTENSION);
    return true;
}

// The header of an existing file, only so that its details can be shown before it is replaced.
// False when the name belongs to a folder, which an extract file cannot replace.
bool LoadHeaderForDisplay(int handle) {
    errno = 0;
    const int got = g_extract_read(handle, g_extract.buffer, EXTRACT_HEADER_SIZE);
    if (got < 0) return errno != EISDIR;
    if (got >= EXTRACT_HEADER_SIZE) UnpackExtractHeader(g_extract.buffer, &g_extract.header);
    return true;
}

void FillHeader(uint32_t flags) {
    ExtractHeader &h = g_extract.header;
    h = ExtractHeader{};
    h.version = EXTRACT_FORMAT_VERSION;
    h.volume = EXTRACT_FIRST_VOLUME;
    h.created = static_cast<uint32_t>(_time32(nullptr));
    h.flags = flags;
    h.business_recno = g_client.business_recno;
    std::memcpy(h.client_id, g_client.client_id, sizeof h.client_id);
    std::memcpy(h.business_name, g_client.business_name, sizeof h.business_name);
    h.business_type = static_cast<uint16_t>(g_client.business_type);
}

// Creates the work file (a stale one of this process's name is overwritten) holding only the
// header; it is removed again when the header cannot be written.
int WriteNewFile(const std::string &path) {
    int handle = -1;
    const int oflag = _O_BINARY | _O_RDWR | _O_APPEND | _O_CREAT | _O_TRUNC;
    if (_sopen_dispatch(path.c_str(), oflag, _SH_DENYNO, _S_IREAD | _S_IWRITE, &handle, 0) != 0 || handle < 0) {
        Anykey_gfor010("Extract Error", "Cannot CREATE extract file");
        return 1;
    }
    unsigned char raw[EXTRACT_HEADER_SIZE];
    PackExtractHeader(g_extract.header, raw);
    const int result = extractfile::RawWrite(handle, raw, sizeof raw);
    _close(handle);
    if (result != 0) _unlink(path.c_str());
    return result;
}

}  // namespace

int CreateExtractFile(uint32_t flags, char *path, size_t path_size, int bulk) {
    DiscardExtractFile();
    g_declined = false;
    if (!AppendExtension(path, path_size)) {
        Anykey_gfor010("Extract Error", "Cannot CREATE extract file");
        return 1;
    }
    int result = 0;
    int existing = -1;
    if (_sopen_dispatch(path, _O_BINARY | _O_RDONLY, _SH_DENYNO, 0, &existing, 0) == 0 && existing >= 0) {
        const bool replaceable = LoadHeaderForDisplay(existing);
        _close(existing);
        if (!replaceable) return 1;
        if (!bulk) result = g_extract_overwrite_question(0, OVERWRITE_QUESTION, "N");
    }
    FillHeader(flags);
    if (result != 0) {
        g_declined = true;
        return result;
    }
    const std::string work = std::string(path) + "." + std::to_string(_getpid()) + WORK_SUFFIX;
    result = WriteNewFile(work);
    if (result == 0) {
        g_final_path = path;
        g_work_path = work;
    }
    return result;
}

int OpenExtractFile(int mode, const char *path) {
    g_extract.carried = 0;
    g_extract.carry_kept = false;
    g_extract.block_start = 0;
    g_extract.fill = 0;
    g_extract.position = 0;
    g_extract.read_error = 0;
    if (!path) return -1;
    if (mode == 1 && !g_work_path.empty() && g_final_path == path) path = g_work_path.c_str();
    const int oflag = mode == 1 ? _O_BINARY | _O_RDWR | _O_APPEND : _O_BINARY | _O_RDONLY;
    int handle = -1;
    if (_sopen_dispatch(path, oflag, _SH_DENYNO, _S_IREAD | _S_IWRITE, &handle, 0) != 0) return -1;
    return handle < 0 ? -1 : handle;
}

int CloseExtractFile(int mode, int handle) {
    int result = mode == 1 ? EndSection(handle) : 0;
    if (mode == 1 && result == 0 && _commit(handle) != 0) {
        Anykey_gfor010("Extract Failed", "Write to extract file failed - Disk full?");
        result = 1;
    }
    if (_close(handle) != 0) result = 1;
    g_extract.fill = 0;
    g_extract.position = 0;
    g_extract.carried = 0;
    g_extract.carry_kept = false;
    return result;
}

int CommitExtractFile(void) {
    if (g_work_path.empty()) return 1;
    const bool moved = MoveFileExA(g_work_path.c_str(), g_final_path.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
    if (!moved) {
        Anykey_gfor010("Extract Error", "Cannot CREATE extract file");
        DiscardExtractFile();
        return 1;
    }
    g_work_path.clear();
    g_final_path.clear();
    return 0;
}

void DiscardExtractFile(void) {
    if (!g_work_path.empty()) _unlink(g_work_path.c_str());
    g_work_path.clear();
    g_final_path.clear();
}

const char *ExtractWorkPath(void) { return g_work_path.c_str(); }

int ExtractOverwriteDeclined(void) { return g_declined ? 1 : 0; }

void ResetExtractFileState() {
    extractfile::ResetIoState();
    g_final_path.clear();
    g_work_path.clear();
    g_declined = false;
}

void SplitPath(const char *path, char *folder, char *name) {
    char drive[MAXDRIVE], dir[MAXDIR], file[MAXFILE], ext[MAXEXT];
    fnsplit(path ? path : "", drive, dir, file, ext);
    fnmerge(folder, drive, dir, "", "");
    fnmerge(name, "", "", file, ext);
}
