// Splitting a command line into arguments the way Windows programs do, without any shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qx::win32 {

// Blanks and tabs outside double quotes separate arguments. In the program name (the first
// argument) quotes only protect blanks and backslashes are plain. In the other arguments, 2n
// backslashes before a quote give n backslashes and the quote opens or closes a quoted part,
// 2n+1 give n backslashes and a literal quote, backslashes elsewhere are plain, and "" inside a
// quoted part is a literal quote. An unclosed quote runs to the end of the line.
std::vector<std::string> split_command_line(std::string_view line);

}  // namespace qx::win32
