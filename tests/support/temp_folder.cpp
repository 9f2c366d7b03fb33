/*
 * Makes a uniquely named folder under TMPDIR or /tmp with mkdtemp, deepens its working path on
 * demand and removes the whole tree when destroyed; CurrentFolder switches the process's working
 * folder and restores it afterwards.
 */
#include "temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

TempFolder::TempFolder() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/qxtest.XXXXXX";
    // mkdtemp overwrites the XXXXXX in place, so pattern then names the folder it made.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    // root_ stays at the top so the destructor also removes deepened folders.
    root_ = path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void TempFolder::deepen(size_t length) {
    if (length <= path_.size() + 1) throw std::runtime_error("a deeper folder must be longer");
    while (path_.size() < length) {
        const size_t left = length - path_.size() - 1;   // after the separator
        // Never leave a single character for the last folder's separator alone.
        const size_t name = left > 100 ? (left - 100 < 2 ? 98 : 100) : left;
        path_ += "/" + std::string(name, 'd');
        std::filesystem::create_directory(path_);
    }
}

CurrentFolder::CurrentFolder(const std::string &folder) : previous_(std::filesystem::current_path().string()) {
    std::filesystem::current_path(folder);
}

CurrentFolder::~CurrentFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::current_path(previous_, ignored);
}
