// A program run as a user runs it, in a child process of the benchmark: its wall time, its peak
// resident memory (from wait4) and its exit code. Its output goes to `output_file` (then read back
// into `output`), or to /dev/null. `settings` ("NAME=VALUE") are added to the child's environment
// only, over any of the same name.
#pragma once

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

struct ChildRun {
    double seconds = 0;
    long peak_kb = 0;
    int exit_code = -1;
    std::string output;   // standard output and error together, when kept in a file
};

// The environment of this process with `settings` put over it, for execve.
inline std::vector<std::string> child_environment(const std::vector<std::string> &settings) {
    std::vector<std::string> entries;
    for (char **e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string &s : settings) replaced = replaced || s.compare(0, name.size(), name) == 0;
        if (!replaced) entries.push_back(entry);
    }
    entries.insert(entries.end(), settings.begin(), settings.end());
    return entries;
}

inline ChildRun run_program(const std::vector<std::string> &arguments, const std::string &output_file = "",
                            const std::vector<std::string> &settings = {}) {
    std::vector<char *> argv;
    for (const std::string &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> environment = child_environment(settings);
    std::vector<char *> envp;
    for (const std::string &e : environment) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        const int out = output_file.empty() ? null : open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null >= 0) dup2(null, 0);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    ChildRun run;
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peak_kb = usage.ru_maxrss;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!output_file.empty()) {
        std::ifstream in(output_file, std::ios::binary);
        run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return run;
}
