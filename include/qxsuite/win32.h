// The Windows user-interface and kernel calls the module makes, with the types they use.
// Implemented in platform/win32: an in-process window registry and message queue, file
// searches, processes and dynamic libraries over POSIX.
#pragma once

#include "suite_api.h"

#include <cstdint>

using BOOL = int;
using UINT = uint32_t;
using DWORD = uint32_t;
using WORD = uint16_t;
using UINT_PTR = uintptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using LONG_PTR = intptr_t;
using HANDLE = void *;
using HMODULE = void *;
using HINSTANCE = void *;
using HWND = struct qx_window *;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using FARPROC = void (*)();

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(intptr_t(-1)))

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_NOTIFY = 0x004E;    // a control tells its parent: wparam its id, lparam an NMHDR
constexpr UINT WM_COMMAND = 0x0111;   // 273
constexpr UINT WM_USER = 0x0400;

constexpr int GWL_WNDPROC = -4;
constexpr int GWL_ID = -12;
constexpr int GWL_USERDATA = -21;
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

inline WORD LOWORD(uintptr_t v) { return WORD(v & 0xffff); }
inline WORD HIWORD(uintptr_t v) { return WORD((v >> 16) & 0xffff); }
inline WPARAM MAKEWPARAM(WORD low, WORD high) { return WPARAM(low) | (WPARAM(high) << 16); }

struct POINT {
    int32_t x, y;
};

// What every WM_NOTIFY carries first: the control, its id and the notification code.
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    int code;
};
constexpr int NM_CLICK = -2;
constexpr int NM_DBLCLK = -3;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// ---- windows and messages -----------------------------------------------------------------
// Creates a window (a top-level window, or a control of `parent` with the id `id`) handled by
// `procedure` (DefWindowProcA when null). The host and the forms library make their windows here.
QX_SUITE_API HWND qx_create_window(const char *class_name, const char *title, HWND parent, int id, WNDPROC procedure);
QX_SUITE_API BOOL DestroyWindow(HWND window);
QX_SUITE_API BOOL IsWindow(HWND window);

QX_SUITE_API LONG_PTR SetWindowLongA(HWND window, int index, LONG_PTR value);   // returns the previous value
QX_SUITE_API LONG_PTR GetWindowLongA(HWND window, int index);
QX_SUITE_API LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wparam, LPARAM lparam);
QX_SUITE_API LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Takes the first queued message for `window` (null: any) within [first, last] (0, 0: all).
// Returns 1 with a message, 0 for WM_QUIT, -1 when no such message is queued: nothing else
// can post one in this process, so waiting would never end.
QX_SUITE_API BOOL GetMessageA(MSG *message, HWND window, UINT first, UINT last);
QX_SUITE_API BOOL PeekMessageA(MSG *message, HWND window, UINT first, UINT last, UINT remove);
QX_SUITE_API BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
QX_SUITE_API void PostQuitMessage(int exit_code);
QX_SUITE_API BOOL TranslateMessage(const MSG *message);
QX_SUITE_API LRESULT DispatchMessageA(const MSG *message);
QX_SUITE_API LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
QX_SUITE_API LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam);
QX_SUITE_API HWND GetDlgItem(HWND dialog, int id);
QX_SUITE_API BOOL SetWindowTextA(HWND window, const char *text);
QX_SUITE_API int GetWindowTextA(HWND window, char *text, int capacity);
QX_SUITE_API BOOL ShowWindow(HWND window, int command);
QX_SUITE_API BOOL IsWindowVisible(HWND window);
// Windows start enabled. EnableWindow returns non-zero when the window was disabled before.
QX_SUITE_API BOOL EnableWindow(HWND window, BOOL enable);
QX_SUITE_API BOOL IsWindowEnabled(HWND window);
// The window a control belongs to; null for a top-level or dead window.
QX_SUITE_API HWND GetParent(HWND window);

// ---- file searches --------------------------------------------------------------------------
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
struct FILETIME {
    DWORD dwLowDateTime, dwHighDateTime;
};
struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime, ftLastAccessTime, ftLastWriteTime;
    DWORD nFileSizeHigh, nFileSizeLow;
    DWORD dwReserved0, dwReserved1;
    char cFileName[260];
    char cAlternateFileName[14];
};
// "folder/*.bup": names matched without case ('*', '?'); both '\' and '/' separate folders.
QX_SUITE_API HANDLE FindFirstFileA(const char *pattern, WIN32_FIND_DATAA *found);
QX_SUITE_API BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA *found);
QX_SUITE_API BOOL FindClose(HANDLE search);

// Renames a file. MOVEFILE_REPLACE_EXISTING lets it take the place of an existing file in one step
// (a reader sees the old file or the new one, never neither); MOVEFILE_WRITE_THROUGH returns only
// once the rename is on disk. Names are resolved without case as the other file calls do.
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;
QX_SUITE_API BOOL MoveFileExA(const char *existing, const char *new_name, DWORD flags);

// ---- processes ------------------------------------------------------------------------------
struct STARTUPINFOA {
    DWORD cb;
    DWORD dwFlags;
    WORD wShowWindow;
};
struct PROCESS_INFORMATION {
    HANDLE hProcess, hThread;
    DWORD dwProcessId, dwThreadId;
};
// Starts a program without a shell: the command line is split into arguments, never
// interpreted. "notepad" opens the user's editor ($VISUAL, $EDITOR) or else a pager.
QX_SUITE_API BOOL CreateProcessA(const char *application, char *command_line, void *process_attributes,
                    void *thread_attributes, BOOL inherit_handles, DWORD flags, void *environment,
                    const char *folder, STARTUPINFOA *startup, PROCESS_INFORMATION *process);
QX_SUITE_API BOOL CloseHandle(HANDLE handle);

// ---- dynamic libraries ----------------------------------------------------------------------
// "NAME.dll" is looked for as "libNAME.so" (and as given) beside the suite library, then on the
// library path.
QX_SUITE_API HMODULE LoadLibraryA(const char *name);
QX_SUITE_API FARPROC GetProcAddress(HMODULE module, const char *symbol);
QX_SUITE_API BOOL FreeLibrary(HMODULE module);

QX_SUITE_API DWORD GetLastError(void);
