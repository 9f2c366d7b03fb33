// Last error and the kernel objects behind handles.
#include "win32_state.h"

#include <cerrno>
#include <mutex>
#include <unordered_map>

namespace qx::win32 {

namespace {

thread_local DWORD last_error = 0;

struct Objects {
    std::mutex lock;
    std::unordered_map<HANDLE, std::unique_ptr<KernelObject>> live;
};

Objects &objects() {
    static Objects *all = new Objects;   // never destroyed: calls may come from destructors at exit
    return *all;
}

}  // namespace

void set_last_error(DWORD code) { last_error = code; }

HANDLE add_object(std::unique_ptr<KernelObject> object) {
    Objects &all = objects();
    std::lock_guard guard(all.lock);
    HANDLE handle = object.get();
    all.live.emplace(handle, std::move(object));
    return handle;
}

KernelObject *find_object(HANDLE handle) {
    Objects &all = objects();
    std::lock_guard guard(all.lock);
    const auto found = all.live.find(handle);
    return found == all.live.end() ? nullptr : found->second.get();
}

void remove_object(HANDLE handle) {
    std::unique_ptr<KernelObject> doomed;   // destroyed after the lock is released
    Objects &all = objects();
    std::lock_guard guard(all.lock);
    const auto found = all.live.find(handle);
    if (found == all.live.end()) return;
    doomed = std::move(found->second);
    all.live.erase(found);
}

}  // namespace qx::win32

DWORD GetLastError(void) { return qx::win32::last_error; }
