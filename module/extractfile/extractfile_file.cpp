// Creating, opening and closing extract files, and splitting the paths their titles hold.
#include "extractfile.h"
#include "extractfile_internal.h"

#include "client_context.h"
#include "crt.h"
#include "recordmanager.h"
#include "ui_services.h"

#include <cstring>

namespace {

constexpr char OVERWRITE_QUESTION[] = "EXTRACT file already EXISTS for selected client. Overwrite it?";
constexpr char EXTENSION[] = ".BUP";

bool AppendExtension(char *path, size_t path_size) {
    if (!path) return false;
    const size_t used = strnlen(path, path_size);
    if (used + sizeof EXTENSION > path_size) return false;
    std::memcpy(path + used, EXTENSION, sizeof EXTENSION);
    return true;
}

// The header of an existing file, only so that its details can be shown before it is replaced.
void LoadHeaderForDisplay(int handle) {
    if (extractfile::Refill(handle) && g_extract.fill >= EXTRACT_HEADER_SIZE)
        UnpackExtractHeader(g_extract.buffer, &g_extract.header);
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

// Creates the file (it must not exist) holding only the header.
int WriteNewFile(const char *path) {
    int handle = -1;
    const int oflag = _O_BINARY | _O_RDWR | _O_APPEND | _O_CREAT | _O_EXCL;
    if (_sopen_dispatch(path, oflag, _SH_DENYNO, _S_IREAD | _S_IWRITE, &handle, 0) != 0 || handle < 0) {
        Anykey_gfor010("Extract Error", "Cannot CREATE extract file");
        return 1;
    }
    unsigned char raw[EXTRACT_HEADER_SIZE];
    PackExtractHeader(g_extract.header, raw);
    const int result = extractfile::RawWrite(handle, raw, sizeof raw);
    _close(handle);
    return result;
}

}  // namespace

int CreateExtractFile(uint32_t flags, char *path, size_t path_size, int bulk) {
    if (!AppendExtension(path, path_size)) {
        Anykey_gfor010("Extract Error", "Cannot CREATE extract file");
        return 1;
    }
    int result = 0;
    int existing = -1;
    if (_sopen_dispatch(path, _O_BINARY | _O_RDONLY, _SH_DENYNO, 0, &existing, 0) == 0 && existing >= 0) {
        LoadHeaderForDisplay(existing);
        _close(existing);
        if (!bulk) result = g_extract_overwrite_question(0, OVERWRITE_QUESTION, "N");
        if (result == 0) {
            char folder[MAXPATH], name[MAXPATH];
            SplitPath(path, folder, name);
            if (Delete_File_file010(folder, name) == 0) result = 1;
        }
    }
    FillHeader(flags);
    if (result == 0) result = WriteNewFile(path);
    return result;
}

int OpenExtractFile(int mode, const char *path) {
    g_extract.pending_ff = 0;
    g_extract.fill = 0;
    g_extract.position = 0;
    const int oflag = mode == 1 ? _O_BINARY | _O_RDWR | _O_APPEND : _O_BINARY | _O_RDONLY;
    int handle = -1;
    if (!path || _sopen_dispatch(path, oflag, _SH_DENYNO, _S_IREAD | _S_IWRITE, &handle, 0) != 0) return -1;
    return handle < 0 ? -1 : handle;
}

int CloseExtractFile(int mode, int handle) {
    int result = mode == 1 ? EndSection(handle) : 0;
    if (_close(handle) != 0) result = 1;
    g_extract.fill = 0;
    g_extract.position = 0;
    g_extract.pending_ff = 0;
    return result;
}

void SplitPath(const char *path, char *folder, char *name) {
    char drive[MAXDRIVE], dir[MAXDIR], file[MAXFILE], ext[MAXEXT];
    fnsplit(path ? path : "", drive, dir, file, ext);
    fnmerge(folder, drive, dir, "", "");
    fnmerge(name, "", "", file, ext);
}
