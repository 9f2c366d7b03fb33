// Libraries loaded at run time over dlopen. "NAME.dll" is looked for as "libNAME.so" and as
// given: first in the folder of the suite library, names compared without case there, then
// through the system's search (LD_LIBRARY_PATH, run paths, the cache) with the exact names. A
// name with a folder is looked for in that folder only. Module handles are counted, so a freed
// or made-up handle fails instead of reaching dlsym or dlclose.
#include "win32_state.h"

#include "rm_names.h"

#include <algorithm>
#include <cerrno>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unordered_map>

namespace {

struct Loaded {
    std::mutex lock;
    std::unordered_map<HMODULE, int> loads;   // LoadLibraryA calls not yet freed, per module
};

Loaded &loaded() {
    static Loaded *all = new Loaded;   // never destroyed: calls may come from destructors at exit
    return *all;
}

HMODULE counted(HMODULE module) {
    Loaded &all = loaded();
    std::lock_guard guard(all.lock);
    ++all.loads[module];
    return module;
}

bool is_loaded(HMODULE module) {
    Loaded &all = loaded();
    std::lock_guard guard(all.lock);
    if (all.loads.count(module)) return true;
    qx::win32::set_last_error(EBADF);
    return false;
}

// False when `module` was not loaded (any more).
bool uncounted(HMODULE module) {
    Loaded &all = loaded();
    std::lock_guard guard(all.lock);
    const auto found = all.loads.find(module);
    if (found == all.loads.end()) return false;
    if (--found->second == 0) all.loads.erase(found);
    return true;
}

// The folder that holds the suite library, with its trailing '/'; empty when unknown.
std::string suite_folder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&LoadLibraryA), &info) || !info.dli_fname) return "";
    const std::string path = info.dli_fname;
    const size_t cut = path.rfind('/');
    return cut == std::string::npos ? "" : path.substr(0, cut + 1);
}

std::vector<std::string> file_names(const std::string &name) {
    const bool dll = name.size() > 4 && qx::rm::to_lower(name.substr(name.size() - 4)) == ".dll";
    if (!dll) return {name};
    return {"lib" + name.substr(0, name.size() - 4) + ".so", name};
}

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

HMODULE open_library(const std::string &path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

}  // namespace

using namespace qx::win32;

HMODULE LoadLibraryA(const char *name) {
    if (!name || !*name) {
        set_last_error(EINVAL);
        return nullptr;
    }
    std::string wanted = name, folder, file;
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    qx::rm::split_path(wanted, &folder, &file);
    const std::vector<std::string> names = file_names(file);
    const bool own_folder = folder.empty();
    if (own_folder) folder = suite_folder();
    bool unloadable = false;
    for (const std::string &each : names) {
        const std::string path = qx::rm::resolve_file(folder + each);
        if (folder.empty() || !exists(path)) continue;
        if (HMODULE module = open_library(path)) return counted(module);
        unloadable = true;
    }
    for (const std::string &each : names)
        if (HMODULE module = own_folder ? open_library(each) : nullptr) return counted(module);
    set_last_error(unloadable ? ENOEXEC : ENOENT);
    return nullptr;
}

// `symbol` is the exact exported name: C++ functions by their mangled names. Ordinals are not kept.
FARPROC GetProcAddress(HMODULE module, const char *symbol) {
    if (!symbol || reinterpret_cast<uintptr_t>(symbol) < 0x10000) {
        set_last_error(EINVAL);
        return nullptr;
    }
    if (!is_loaded(module)) return nullptr;
    void *address = dlsym(module, symbol);
    if (!address) set_last_error(ENOENT);
    return reinterpret_cast<FARPROC>(address);
}

BOOL FreeLibrary(HMODULE module) {
    if (!uncounted(module)) {
        set_last_error(EBADF);
        return FALSE;
    }
    return dlclose(module) == 0;
}
