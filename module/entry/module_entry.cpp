// Entry points: the library's instance, the module's session (QXABAKWinMain), a replace outside
// a session (SingleReplaceWinMain) and the host's change of client (QXABAKCurrChange).
#include "catalogue.h"
#include "client_files.h"
#include "dialogs.h"
#include "entry.h"

#include <cstring>
#include <dlfcn.h>

namespace {

// The name passed with __LINE__ to the host's block allocation, release and error reports.
constexpr const char *SOURCE = "module_entry";

// Set by DllMain and compared there, so the dialogs are registered only when the instance changes.
HINSTANCE g_instance = nullptr;

// The library's own handle, as the system loader knows it.
HINSTANCE own_instance() {
    // dladdr on the address of QXABAKWinMain gives the base of the loaded object that holds it; a
    // result of 0 gives nullptr.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&QXABAKWinMain), &info) == 0) return nullptr;
    return info.dli_fbase;
}

// On success the block becomes g_client.control, is marked started, and its session and instance
// are installed; a null block leaves g_client untouched.
qxdllctl *obtain_block(qxdllctl *control) {
    qxdllctl *block = _qxbc_init_struct(control, int(sizeof(qxdllctl)), 0, SOURCE, __LINE__);
    if (!block) return nullptr;
    g_client.control = block;
    block->started = 1;
    g_client.session = block->session;
    qx_setinstance(block->instance);
    return block;
}

void release_block(qxdllctl *control, qxdllctl *block) {
    _qxbc_free_struct(control, block, SOURCE, __LINE__);
    // Cleared so that later publishing sees no control block.
    g_client.control = nullptr;
}

void copy_client_id(const char *id) {
    std::memcpy(g_client.client_id, id, CLIENT_ID_SIZE);
    g_client.client_id[CLIENT_ID_SIZE - 1] = 0;
}

// Builds a SessionRecord from the host's packed session block.
void session_from_block(const unsigned char *b, unsigned char *record) {
    // The record is zeroed, then fields are copied from fixed offsets of the packed block (for
    // example, staff id from 4 bytes at offset 6 and flags from byte 14); the title copies one
    // byte less than its size, so the memset leaves it NUL-terminated.
    std::memset(record, 0, SESSION_RECORD_SIZE);
    session_set16(record, SESSION_USER_WORD, session_get16(b, 0));
    session_set16(record, SESSION_USER_WORD2, session_get16(b, 4));
    session_set32(record, SESSION_STAFF_ID, session_get32(b, 6));
    session_set16(record, SESSION_STD_ENV, session_get16(b, 10));
    record[SESSION_FLAGS_BYTE] = b[14];
    session_set16(record, SESSION_ACCESS_LEVEL, session_get16(b, 15));
    session_set32(record, SESSION_EXTRA_WORD, session_get32(b, 17));
    std::memcpy(record + SESSION_TITLE, b + 25, SESSION_TITLE_SIZE - 1);
}

// Reads the client record unless the file is not open yet, in which case it is opened first.
bool probe_opens(DataFile &file, const void *key, int key_size) {
    // True only when this call opened the file, so the caller closes only what it opened; a file
    // already open, or any other read status, gives false.
    if (ReadDataFile(file, BT_GET_EQUAL, key, key_size) != BT_FILE_NOT_OPEN) return false;
    return OpenCountedFile(file) == BT_OK;
}

}  // namespace

// The system calls this for every load notification; here the library constructor does.
extern "C" int DllMain(HINSTANCE instance, DWORD, void *) {
    // A repeated notification with the same instance registers nothing again.
    if (g_instance != instance) RegisterModuleDialogs(instance);
    g_instance = instance;
    return 1;
}

// Runs when the library loads and calls DllMain in place of the system's notification, with reason
// 1.
__attribute__((constructor)) static void library_loaded() { DllMain(own_instance(), 1, nullptr); }

HINSTANCE ModuleInstance() { return g_instance; }

int32_t QXABAKWinMain(qxdllctl *control, void *) {
    qxdllctl *block = obtain_block(control);
    if (!block) return 0;
    HWND window = wp_getparentwindow();
    // Subclasses the parent window so menu commands reach ModuleWindowProc; the host's procedure
    // is put back after the session, before the block is freed.
    SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&ModuleWindowProc));
    std::memset(&g_start_message, 0, sizeof g_start_message);
    // Takes the first WM_COMMAND waiting for the window so RunSession can post it again once the
    // client is loaded; on error the message is zeroed, so nothing is reposted.
    if (GetMessageA(&g_start_message, window, WM_COMMAND, WM_COMMAND) < 0)
        std::memset(&g_start_message, 0, sizeof g_start_message);
    // A config read failure is reported, but the session still runs.
    if (config_read_conf010(&g_config) == 0) _exgen_error(0, "Failure to read config file", 0, SOURCE, __LINE__);
    const int32_t result = RunSession(block->selection);
    SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(block->host_procedure));
    release_block(control, block);
    return result;
}

void SingleReplaceWinMain(qxdllctl *control) {
    qxdllctl *block = obtain_block(control);
    if (!block) return;
    // The session here comes from the host's control, not the block.
    g_client.session = control->session;
    if (block->selection) copy_client_id(block->selection->client_id);
    OpenClientFiles();
    ReadClientRecord(BT_GET_EQUAL);
    CloseClientFiles();
    ReplaceCommand();
    release_block(control, block);
}

int QXABAKCurrChange(qxdllctl *control) {
    unsigned char *kept = g_client.session;
    unsigned char block[SESSION_BLOCK_SIZE];
    // With no control, a config result other than 1 or no session block, nothing is changed and 0
    // is returned.
    if (!control || config_read_conf010(&g_config) != 1 || GetSessionBlock(block) != 1) {
        g_client.session = kept;
        return 0;
    }
    unsigned char session[SESSION_RECORD_SIZE];
    session_from_block(block, session);
    // g_client.session points at a local array only while this call runs, and the kept pointer is
    // restored before each return.
    g_client.session = session;
    SelectionRecord *selection = control->selection;
    if (selection) copy_client_id(selection->client_id);
    const bool opened_client = probe_opens(g_client_file, g_client.client_id, CLIENT_ID_SIZE);
    unsigned char recno[4];
    put_i32(recno, g_client.business_recno);
    const bool opened_business = probe_opens(g_business_file, recno, sizeof recno);
    ReadClientRecord(BT_GET_EQUAL);
    // Only the files opened by the probes are closed here.
    if (opened_client) CloseCountedFile(g_client_file, 0);
    if (opened_business) CloseCountedFile(g_business_file, 0);
    if (selection) {
        CopyText(g_client.chart_code, CHART_CODE_SIZE, selection->chart_code, 4);
    }
    ap_MenuUpdate(control);
    g_client.session = kept;
    return 0;
}
