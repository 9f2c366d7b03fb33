// The window registry. A window handle is a number the registry hands out once and never again:
// a destroyed window's handle finds nothing (last error EBADF) and is never dereferenced.
// Top-level windows start hidden until ShowWindow; controls start visible. All start enabled.
#include "win32_state.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace qx::win32 {

namespace {

struct Window {
    std::string class_name;
    std::string title;
    HWND parent = nullptr;
    int id = 0;
    WNDPROC procedure = nullptr;
    bool visible = false;
    bool enabled = true;
    bool destroying = false;
    LONG_PTR user_data = 0;
    std::vector<HWND> children;
};

struct Registry {
    std::mutex lock;
    std::unordered_map<HWND, Window> windows;
    uintptr_t next_handle = 0x10000;
};

Registry &registry() {
    static Registry *all = new Registry;   // never destroyed: calls may come from destructors at exit
    return *all;
}

std::unique_lock<std::mutex> lock_registry() { return std::unique_lock(registry().lock); }

// The live window behind `handle`, with the registry locked by the caller.
Window *find_window(HWND handle) {
    auto &windows = registry().windows;
    const auto found = windows.find(handle);
    if (found != windows.end()) return &found->second;
    set_last_error(EBADF);
    return nullptr;
}

// `root` and every window below it, parents before their children.
std::vector<HWND> subtree(HWND root) {
    std::vector<HWND> all{root};
    for (size_t at = 0; at < all.size(); ++at) {
        const Window *window = find_window(all[at]);
        if (window) all.insert(all.end(), window->children.begin(), window->children.end());
    }
    return all;
}

// Marks the windows about to be destroyed (those not going already); false when `root` is dead
// or already going.
bool mark_destroying(HWND root, std::vector<HWND> *doomed) {
    auto guard = lock_registry();
    Window *window = find_window(root);
    if (!window || window->destroying) return false;
    for (HWND each : subtree(root)) {
        Window *going = find_window(each);
        if (!std::exchange(going->destroying, true)) doomed->push_back(each);
    }
    return true;
}

// Removes `root` and what is below it now (windows made during WM_DESTROY included), unless a
// destruction higher up removed them during WM_DESTROY.
std::vector<HWND> unregister(HWND root) {
    auto guard = lock_registry();
    auto &windows = registry().windows;
    const auto found = windows.find(root);
    if (found == windows.end()) return {};
    const HWND parent = found->second.parent;
    if (parent) std::erase(windows.at(parent).children, root);
    const std::vector<HWND> doomed = subtree(root);
    for (HWND each : doomed) windows.erase(each);
    return doomed;
}

LRESULT copy_title(HWND handle, char *buffer, size_t capacity) {
    auto guard = lock_registry();
    const Window *window = find_window(handle);
    if (!window || !buffer || capacity == 0) return 0;
    const size_t length = std::min(window->title.size(), capacity - 1);
    std::memcpy(buffer, window->title.data(), length);
    buffer[length] = 0;
    return LRESULT(length);
}

LRESULT set_title(HWND handle, const char *text) {
    auto guard = lock_registry();
    Window *window = find_window(handle);
    if (!window) return FALSE;
    window->title = text ? text : "";
    return TRUE;
}

}  // namespace

bool window_within(HWND window, HWND ancestor) {
    auto guard = lock_registry();
    for (const Window *at; window; window = at->parent) {
        if (window == ancestor) return true;
        if (!(at = find_window(window))) return false;
    }
    return false;
}

WNDPROC window_procedure(HWND handle) {
    auto guard = lock_registry();
    const Window *window = find_window(handle);
    if (!window) return nullptr;
    return window->procedure ? window->procedure : DefWindowProcA;
}

}  // namespace qx::win32

using namespace qx::win32;

HWND qx_create_window(const char *class_name, const char *title, HWND parent, int id, WNDPROC procedure) {
    auto guard = lock_registry();
    Window *parent_window = nullptr;
    if (parent && !(parent_window = find_window(parent))) return nullptr;
    Registry &all = registry();
    HWND handle = reinterpret_cast<HWND>(all.next_handle);
    all.next_handle += 0x10;
    Window &window = all.windows[handle];
    window.class_name = class_name ? class_name : "";
    window.title = title ? title : "";
    window.parent = parent;
    window.id = id;
    window.procedure = procedure ? procedure : DefWindowProcA;
    window.visible = parent != nullptr;
    if (parent_window) parent_window->children.push_back(handle);
    return handle;
}

// Each window of the tree gets WM_DESTROY (parents first) while it still works; then the tree
// and its queued messages go.
BOOL DestroyWindow(HWND window) {
    std::vector<HWND> doomed;
    if (!mark_destroying(window, &doomed)) return FALSE;
    for (HWND each : doomed) SendMessageA(each, WM_DESTROY, 0, 0);
    forget_messages(unregister(window));
    return TRUE;
}

BOOL IsWindow(HWND window) {
    auto guard = lock_registry();
    return registry().windows.count(window) != 0;
}

LONG_PTR SetWindowLongA(HWND handle, int index, LONG_PTR value) {
    auto guard = lock_registry();
    Window *window = find_window(handle);
    if (!window) return 0;
    switch (index) {
    case GWL_WNDPROC:
        return reinterpret_cast<LONG_PTR>(std::exchange(window->procedure, reinterpret_cast<WNDPROC>(value)));
    case GWL_ID:
        return std::exchange(window->id, int(value));
    case GWL_USERDATA:
        return std::exchange(window->user_data, value);
    }
    set_last_error(EINVAL);
    return 0;
}

LONG_PTR GetWindowLongA(HWND handle, int index) {
    auto guard = lock_registry();
    const Window *window = find_window(handle);
    if (!window) return 0;
    switch (index) {
    case GWL_WNDPROC:
        return reinterpret_cast<LONG_PTR>(window->procedure);
    case GWL_ID:
        return window->id;
    case GWL_USERDATA:
        return window->user_data;
    }
    set_last_error(EINVAL);
    return 0;
}

LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return procedure ? procedure(window, message, wparam, lparam) : 0;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SETTEXT:
        return set_title(window, reinterpret_cast<const char *>(lparam));
    case WM_GETTEXT:
        return copy_title(window, reinterpret_cast<char *>(lparam), wparam);
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    }
    return 0;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    const WNDPROC procedure = window_procedure(window);
    return procedure ? procedure(window, message, wparam, lparam) : 0;
}

HWND GetDlgItem(HWND dialog, int id) {
    auto guard = lock_registry();
    const Window *window = find_window(dialog);
    if (!window) return nullptr;
    for (HWND child : window->children)
        if (find_window(child)->id == id) return child;
    set_last_error(ENOENT);
    return nullptr;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SendMessageA(item, message, wparam, lparam) : 0;
}

// Both go through the window's procedure, so a subclassed window sees WM_SETTEXT / WM_GETTEXT.
BOOL SetWindowTextA(HWND window, const char *text) {
    return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

int GetWindowTextA(HWND window, char *text, int capacity) {
    if (!text || capacity <= 0) return 0;
    text[0] = 0;
    return int(SendMessageA(window, WM_GETTEXT, WPARAM(capacity), reinterpret_cast<LPARAM>(text)));
}

// Returns whether the window was visible before.
BOOL ShowWindow(HWND handle, int command) {
    auto guard = lock_registry();
    Window *window = find_window(handle);
    if (!window) return FALSE;
    return std::exchange(window->visible, command != SW_HIDE);
}

// Visible when the window and every window above it are.
BOOL IsWindowVisible(HWND handle) {
    auto guard = lock_registry();
    for (const Window *window; handle; handle = window->parent)
        if (!(window = find_window(handle)) || !window->visible) return FALSE;
    return TRUE;
}

BOOL EnableWindow(HWND handle, BOOL enable) {
    auto guard = lock_registry();
    Window *window = find_window(handle);
    if (!window) return FALSE;
    return !std::exchange(window->enabled, enable != FALSE);
}

BOOL IsWindowEnabled(HWND handle) {
    auto guard = lock_registry();
    const Window *window = find_window(handle);
    return window && window->enabled;
}

HWND GetParent(HWND handle) {
    auto guard = lock_registry();
    const Window *window = find_window(handle);
    return window ? window->parent : nullptr;
}
