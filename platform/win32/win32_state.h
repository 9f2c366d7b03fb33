// Shared ground of the window and kernel calls: the calling thread's last error, the registry of
// kernel objects behind HANDLEs, and the window registry queries the message queue needs.
#pragma once

#include "win32.h"

#include <memory>
#include <vector>

namespace qx::win32 {

// Codes are errno values.
void set_last_error(DWORD code);

// An object a HANDLE stands for. Handles are checked against the live objects, so a closed or
// made-up handle fails (last error EBADF) instead of being dereferenced.
struct KernelObject {
    virtual ~KernelObject() = default;
};
HANDLE add_object(std::unique_ptr<KernelObject> object);
KernelObject *find_object(HANDLE handle);
void remove_object(HANDLE handle);

template <typename T> T *object_as(HANDLE handle) {
    T *object = dynamic_cast<T *>(find_object(handle));
    if (!object) set_last_error(EBADF);
    return object;
}

// True when `window` is `ancestor` or one of its descendants.
bool window_within(HWND window, HWND ancestor);
// The procedure messages for `window` go to; null (last error EBADF) for a dead handle.
WNDPROC window_procedure(HWND window);
// Drops the queued messages of windows being destroyed.
void forget_messages(const std::vector<HWND> &windows);

}  // namespace qx::win32
