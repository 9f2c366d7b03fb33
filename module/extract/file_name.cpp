// Client identifiers as file names. Characters a file name may not hold are written as
// "%hh%" and the identifier's own percent signs are doubled, so that the encoding can be undone.
#include "extract.h"

#include <cstdio>
#include <cstring>

namespace {

bool needs_escape(char c) { return c != '\0' && std::strchr("\\/:*?\"<>|", c) != nullptr; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string EncodeFileName(const std::string &text) {
    std::string encoded;
    for (char c : text) {
        if (c == '%') {
            encoded += "%%";
        } else if (needs_escape(c)) {
            char code[8];
            std::snprintf(code, sizeof code, "%%%02x%%", static_cast<unsigned char>(c));
            encoded += code;
        } else {
            encoded += c;
        }
    }
    return encoded;
}

std::string DecodeFileName(const std::string &name) {
    // The name without its extension; then "%" opens an escape and the next "%" closes it: "%%"
    // is a percent sign, "%hh%" the character of that code, anything else stays as it was.
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    std::string text, collected;
    bool escape = false;
    for (char c : stem) {
        if (!escape) {
            if (c == '%') escape = true;
            else text += c;
            continue;
        }
        if (c != '%') {
            collected += c;
            continue;
        }
        escape = false;
        if (collected.empty()) {
            text += '%';
        } else if (collected.size() == 2 && hex_value(collected[0]) >= 0 && hex_value(collected[1]) >= 0) {
            text += static_cast<char>(hex_value(collected[0]) * 16 + hex_value(collected[1]));
        } else {
            text += '%' + collected + '%';
        }
        collected.clear();
    }
    if (escape) text += '%' + collected;
    return text;
}
