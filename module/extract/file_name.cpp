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
    // Left to right: "%%" is a percent sign, "%hh%" the character of that code.
    std::string text;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && i + 1 < name.size() && name[i + 1] == '%') {
            text += '%';
            ++i;
            continue;
        }
        if (name[i] == '%' && i + 3 < name.size() && name[i + 3] == '%') {
            const int high = hex_value(name[i + 1]), low = hex_value(name[i + 2]);
            if (high >= 0 && low >= 0) {
                text += static_cast<char>(high * 16 + low);
                i += 3;
                continue;
            }
        }
        text += name[i];
    }
    return text;
}
