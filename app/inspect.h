// `qxabak verify` and `qxabak inspect`: the module's parse-only pass over extract files.
#pragma once

#include <string>
#include <vector>

namespace qxabak {

// One line per file: "FILE: OK" or "FILE: refused at byte N: reason" (one JSON object per file
// with `json`). EXIT_DONE only when every file would restore whole.
int verify_files(const std::vector<std::string> &files, bool json);

// The header and the sections of one file in order, with their offsets, bytes and record counts,
// like a restore's table of contents. EXIT_DONE when the file would restore whole.
int inspect_file(const std::string &file, bool json);

}  // namespace qxabak
