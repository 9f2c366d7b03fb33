// Starting programs with posix_spawnp: the command line is split into arguments and never
// given to a shell. "notepad" (the log viewer of Windows) stands for the user's editor; as a
// terminal editor or pager takes over the terminal, that call returns once it has ended. Other
// programs run alongside; a process whose handle is closed before it ends is collected without
// waiting by a later CreateProcessA or CloseHandle.
#include "win32_command_line.h"
#include "win32_state.h"

#include "rm_names.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

using qx::win32::split_command_line;

struct Unreaped {
    std::mutex lock;
    std::vector<pid_t> pids;
};

Unreaped &unreaped() {
    static Unreaped *all = new Unreaped;   // never destroyed: calls may come from destructors at exit
    return *all;
}

// Collects the ended children among those nobody waits for any more.
void reap_finished() {
    Unreaped &all = unreaped();
    std::lock_guard guard(all.lock);
    std::erase_if(all.pids, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

void reap_later(pid_t pid) {
    {
        Unreaped &all = unreaped();
        std::lock_guard guard(all.lock);
        all.pids.push_back(pid);
    }
    reap_finished();
}

// Behind both handles of a started program; the process handle owns the collection of the child.
struct Child : qx::win32::KernelObject {
    Child(pid_t id, bool owns) : pid(id), owns_child(owns) {}
    ~Child() override {
        if (owns_child) reap_later(pid);
    }
    pid_t pid;
    bool owns_child;
};

bool is_notepad(const std::string &program) {
    const std::string name = qx::rm::to_lower(program.substr(program.find_last_of("\\/") + 1));
    return name == "notepad" || name == "notepad.exe";
}

bool found_on_path(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const size_t cut = std::min(rest.find(':'), rest.size());
        const std::string folder(cut == 0 ? "." : rest.substr(0, cut));
        if (access((folder + "/" + program).c_str(), X_OK) == 0) return true;
        rest.remove_prefix(std::min(cut + 1, rest.size()));
    }
    return false;
}

// $VISUAL, else $EDITOR (a command with its own arguments), else a pager on the PATH.
std::vector<std::string> editor_command() {
    for (const char *variable : {"VISUAL", "EDITOR"}) {
        const char *value = std::getenv(variable);
        if (value && *value) return split_command_line(value);
    }
    for (const char *pager : {"less", "more"})
        if (found_on_path(pager)) return {pager};
    return {};
}

// The editor's command followed by the files to show, their '\' turned into '/'.
std::vector<std::string> editor_arguments(const std::vector<std::string> &notepad_arguments) {
    std::vector<std::string> arguments = editor_command();
    if (arguments.empty()) return arguments;
    for (size_t i = 1; i < notepad_arguments.size(); ++i) {
        std::string file = notepad_arguments[i];
        std::replace(file.begin(), file.end(), '\\', '/');
        arguments.push_back(file);
    }
    return arguments;
}

// "NAME=value" strings of an environment block ("A=1\0B=2\0\0").
std::vector<std::string> environment_strings(const char *block) {
    std::vector<std::string> strings;
    for (; *block; block += strings.back().size() + 1) strings.emplace_back(block);
    return strings;
}

std::vector<char *> pointers_to(std::vector<std::string> &strings) {
    std::vector<char *> pointers;
    for (std::string &text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts the program; 0 with its id, or an errno value.
int spawn(std::vector<std::string> arguments, const char *folder, const void *environment, pid_t *pid) {
    std::vector<char *> argv = pointers_to(arguments);
    std::vector<std::string> variables;
    if (environment) variables = environment_strings(static_cast<const char *>(environment));
    std::vector<char *> envp = pointers_to(variables);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string start_folder = folder ? folder : "";
    std::replace(start_folder.begin(), start_folder.end(), '\\', '/');
    if (!start_folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, start_folder.c_str());
    const int error = posix_spawnp(pid, argv[0], &actions, nullptr, argv.data(), environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

void wait_for(pid_t pid) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void describe(pid_t pid, bool collected, PROCESS_INFORMATION *process) {
    process->hProcess = qx::win32::add_object(std::make_unique<Child>(pid, !collected));
    process->hThread = qx::win32::add_object(std::make_unique<Child>(pid, false));
    process->dwProcessId = process->dwThreadId = DWORD(pid);
}

// The arguments to start with, the program first; empty when there is no program.
std::vector<std::string> arguments_of(const char *application, const char *command_line) {
    std::vector<std::string> arguments = split_command_line(command_line ? command_line : "");
    if (application && *application) {
        if (arguments.empty()) arguments.push_back(application);
        arguments[0] = application;
    }
    return arguments;
}

}  // namespace

using namespace qx::win32;

BOOL CreateProcessA(const char *application, char *command_line, void * /*process_attributes*/,
                    void * /*thread_attributes*/, BOOL /*inherit_handles*/, DWORD /*flags*/, void *environment,
                    const char *folder, STARTUPINFOA * /*startup*/, PROCESS_INFORMATION *process) {
    reap_finished();
    std::vector<std::string> arguments = arguments_of(application, command_line);
    if (arguments.empty() || arguments[0].empty()) {
        set_last_error(EINVAL);
        return FALSE;
    }
    const bool editor = is_notepad(arguments[0]);
    if (editor && (arguments = editor_arguments(arguments)).empty()) {
        set_last_error(ENOENT);
        return FALSE;
    }
    pid_t pid = 0;
    if (const int error = spawn(arguments, folder, environment, &pid)) {
        set_last_error(DWORD(error));
        return FALSE;
    }
    if (editor) wait_for(pid);
    if (process) describe(pid, editor, process);
    else if (!editor) reap_later(pid);
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    if (!object_as<Child>(handle)) return FALSE;
    remove_object(handle);
    return TRUE;
}
