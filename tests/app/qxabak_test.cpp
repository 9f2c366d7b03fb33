// The qxabak program as a user runs it: help, exit codes and what it says.
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct Outcome {
    int exit_code = -1;
    std::string output;   // standard output and standard error together
};

// Runs qxabak with arguments (already quoted for the shell that runs the test) and no input.
Outcome run_qxabak(const std::string &arguments) {
    const std::string command = std::string("'") + QXABAK_PROGRAM + "' " + arguments + " </dev/null 2>&1";
    Outcome outcome;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return outcome;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) outcome.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

TEST(Qxabak, HelpListsTheCommandsAndExitCodes) {
    const Outcome o = run_qxabak("--help");
    EXPECT_EQ(o.exit_code, 0);
    for (const char *text : {"extract", "replace", "bulk-extract", "bulk-replace", "--data", "--yes-to-all",
                             "Exit codes: 0 done, 1 the operation failed or was refused, 2 bad usage."})
        EXPECT_NE(o.output.find(text), std::string::npos) << text;
}

TEST(Qxabak, EveryCommandHasHelpWithAnExample) {
    const struct {
        const char *command, *option;
    } cases[] = {{"extract", "--to"}, {"replace", "--from"}, {"bulk-extract", "--to"}, {"bulk-replace", "--from"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        const Outcome o = run_qxabak(std::string(c.command) + " --help");
        EXPECT_EQ(o.exit_code, 0);
        EXPECT_NE(o.output.find(c.option), std::string::npos);
        EXPECT_NE(o.output.find("Example:\n  qxabak"), std::string::npos);
    }
}

TEST(Qxabak, BadUsageExitsTwo) {
    for (const char *arguments : {"", "frobnicate", "extract --bogus", "--backend mysql extract", "--yes --no extract"}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(run_qxabak(arguments).exit_code, 2);
    }
}

TEST(Qxabak, ExtractForAnUnknownClientFailsWithSelectClient) {
    TempFolder data;
    const Outcome o = run_qxabak("--data '" + data.path() + "' extract --client NOBODY --yes");
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_NE(o.output.find("No Client: Select client"), std::string::npos) << o.output;
}

}  // namespace
