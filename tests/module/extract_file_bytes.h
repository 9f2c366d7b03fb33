// An extract file's bytes as the tests look at them: the whole file, and one section's data
// decoded unit by unit (an end marker as the byte 0xE0, which no run or literal stands for here).
#pragma once

#include "extractfile.h"
#include "verify.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<unsigned char> ReadFileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<unsigned char> DecodeSection(const std::vector<unsigned char> &file, const SectionSummary &section) {
    std::vector<unsigned char> out;
    size_t at = size_t(section.offset) + EXTRACT_TITLE_SIZE;
    const size_t end = size_t(section.offset + section.bytes);
    while (at < end) {
        const unsigned control = file[at++];
        if (control == 0) {
            out.push_back(0xE0);
        } else if (control < 128) {
            out.insert(out.end(), file.begin() + long(at), file.begin() + long(at + control));
            at += control;
        } else {
            out.insert(out.end(), control - 128, file[at++]);
        }
    }
    return out;
}
