// The one message queue of the process. Posted messages wait in order; a quit request is kept
// apart and delivered once no posted message matches, whatever the filter, as WM_QUIT is.
// Nothing can post while a caller waits (window procedures run on the caller's thread), so
// GetMessageA returns -1 instead of waiting when no message matches.
#include "win32_state.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>

namespace qx::win32 {

namespace {

struct Queue {
    std::mutex lock;
    std::deque<MSG> posted;
    bool quit_pending = false;
    int quit_code = 0;
};

Queue &queue() {
    static Queue *all = new Queue;   // never destroyed: calls may come from destructors at exit
    return *all;
}

DWORD milliseconds_now() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// A window filter takes the window's messages and those of its descendants; the range 0, 0
// takes every message.
bool matches(const MSG &message, HWND window, UINT first, UINT last) {
    if (window && !window_within(message.hwnd, window)) return false;
    return (first == 0 && last == 0) || (message.message >= first && message.message <= last);
}

// Copies the first matching message into `out`, removing it when `remove`.
bool take(MSG *out, HWND window, UINT first, UINT last, bool remove) {
    Queue &q = queue();
    std::lock_guard guard(q.lock);
    const auto found = std::find_if(q.posted.begin(), q.posted.end(),
                                    [&](const MSG &m) { return matches(m, window, first, last); });
    if (found != q.posted.end()) {
        *out = *found;
        if (remove) q.posted.erase(found);
        return true;
    }
    if (!q.quit_pending) return false;
    *out = MSG{nullptr, WM_QUIT, WPARAM(q.quit_code), 0, milliseconds_now(), {0, 0}};
    if (remove) q.quit_pending = false;
    return true;
}

bool valid_filter(const MSG *message, HWND window) {
    if (!message) {
        set_last_error(EINVAL);
        return false;
    }
    if (window && !IsWindow(window)) {
        set_last_error(EBADF);
        return false;
    }
    return true;
}

}  // namespace

void forget_messages(const std::vector<HWND> &windows) {
    Queue &q = queue();
    std::lock_guard guard(q.lock);
    std::erase_if(q.posted, [&](const MSG &m) { return std::find(windows.begin(), windows.end(), m.hwnd) != windows.end(); });
}

}  // namespace qx::win32

using namespace qx::win32;

BOOL GetMessageA(MSG *message, HWND window, UINT first, UINT last) {
    if (!valid_filter(message, window)) return -1;
    if (!take(message, window, first, last, true)) {
        set_last_error(EWOULDBLOCK);
        return -1;
    }
    return message->message == WM_QUIT ? 0 : 1;
}

BOOL PeekMessageA(MSG *message, HWND window, UINT first, UINT last, UINT remove) {
    return valid_filter(message, window) && take(message, window, first, last, (remove & PM_REMOVE) != 0);
}

// A null window posts a message for the thread, which only an unfiltered read takes.
BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (window && !IsWindow(window)) {
        set_last_error(EBADF);
        return FALSE;
    }
    Queue &q = queue();
    std::lock_guard guard(q.lock);
    q.posted.push_back(MSG{window, message, wparam, lparam, milliseconds_now(), {0, 0}});
    return TRUE;
}

void PostQuitMessage(int exit_code) {
    Queue &q = queue();
    std::lock_guard guard(q.lock);
    q.quit_pending = true;
    q.quit_code = exit_code;
}

// There are no key messages to turn into characters.
BOOL TranslateMessage(const MSG * /*message*/) { return TRUE; }

LRESULT DispatchMessageA(const MSG *message) {
    if (!message || !message->hwnd) return 0;
    const WNDPROC procedure = window_procedure(message->hwnd);
    return procedure ? procedure(message->hwnd, message->message, message->wParam, message->lParam) : 0;
}
