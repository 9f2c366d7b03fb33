// Runs one menu command of the module the way the suite's host does: loads the module, fills
// the host's structures, posts the command to the main window and hands over to the module.
#pragma once

#include "host_api.h"
#include "qxabak.h"

#include <string>

namespace qxabak {

struct CommandRun {
    int command = 0;             // 1107 extract, 1108 replace, 1135 bulk extract, 1136 bulk replace
    std::string client;          // client identifier (empty: none selected)
    std::string chart;           // chart code (empty: none selected)
    qx::host::Options options;   // data folder, post-file folder, back end
    // Bulk runs: told of each client as it ends; the run's log as the module names it.
    QXABAKBulkObserver bulk_observer = nullptr;
    void *bulk_context = nullptr;
    std::string *bulk_log = nullptr;
};

// Exit codes of the program.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// The module library: $QXABAK_MODULE, else libqxabak.so in the program's run path (../lib
// beside the program's folder), else on the library path. Empty with `error` when it cannot be loaded.
void *load_module(std::string *error);

// Runs the command inside a module session. EXIT_DONE when the module reports the command
// done, EXIT_FAILED when it failed or was refused (or the module could not be loaded).
int run_command(const CommandRun &run);

}  // namespace qxabak
