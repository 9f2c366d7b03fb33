/*
 * Splits a command line into arguments: the program name by its simpler quote rules, then each
 * further argument by the backslash and quote rules, skipping the blanks between them.
 */
#include "win32_command_line.h"

#include <algorithm>

namespace qx::win32 {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

size_t skip_blanks(std::string_view line, size_t at) {
    while (at < line.size() && is_blank(line[at])) ++at;
    return at;
}

std::string program_name(std::string_view line, size_t *at) {
    std::string name;
    bool quoted = false;
    for (; *at < line.size() && (quoted || !is_blank(line[*at])); ++*at) {
        if (line[*at] == '"') quoted = !quoted;
        else name += line[*at];
    }
    return name;
}

std::string argument(std::string_view line, size_t *at) {
    std::string text;
    bool quoted = false;
    size_t i = *at;
    while (i < line.size() && (quoted || !is_blank(line[i]))) {
        // Measures the run of backslashes at i; find_first_not_of gives npos when the run reaches
        // the end, hence the clamp.
        const size_t run_end = std::min(line.find_first_not_of('\\', i), line.size());
        const size_t backslashes = run_end - i;
        i = run_end;
        if (i < line.size() && line[i] == '"') {
            // Before a quote, each pair of backslashes gives one: three backslashes and a quote
            // give one backslash and a literal quote.
            text.append(backslashes / 2, '\\');
            if (backslashes % 2 == 1) {
                text += '"';
                ++i;
            } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                text += '"';
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
        } else if (backslashes > 0) {
            // Backslashes not followed by a quote are all kept as they stand.
            text.append(backslashes, '\\');
        } else {
            text += line[i++];
        }
    }
    *at = i;
    return text;
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view line) {
    std::vector<std::string> arguments;
    size_t at = skip_blanks(line, 0);
    // A blank-only line gives no arguments rather than an empty program name.
    if (at == line.size()) return arguments;
    arguments.push_back(program_name(line, &at));
    while ((at = skip_blanks(line, at)) < line.size()) arguments.push_back(argument(line, &at));
    return arguments;
}

}  // namespace qx::win32
