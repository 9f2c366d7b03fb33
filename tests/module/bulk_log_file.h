// The log of the last bulk run as the trace facility writes it, read back by the tests.
#pragma once

#include "bulk.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The log's file relative to the folder the run worked in: "Logs/Bulk_..._Log_<time>.trc".
inline std::string BulkLogFile() {
    std::string path = BulkLogPath();
    for (char &c : path)
        if (c == '\\') c = '/';
    return path + ".trc";
}

inline std::string ReadFileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The texts of the log's lines, each without the time the trace facility puts before it
// ("DD/MM/YYYY HH:MM:SS  ").
inline std::vector<std::string> LogTexts(const std::string &path) {
    std::vector<std::string> texts;
    std::istringstream lines(ReadFileText(path));
    for (std::string line; std::getline(lines, line);) texts.push_back(line.size() > 21 ? line.substr(21) : line);
    return texts;
}
