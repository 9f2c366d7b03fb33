// Extract files for the restore steps' tests: a section written by an extract writer (or unit by
// unit), followed by a section of another title so that a step that reads past its own section's
// end is caught, then opened as the replace reads it.
#pragma once

#include "crt.h"
#include "extractfile.h"
#include "replace_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// A new extract file `<folder>/<stem><number>` holding what `body` writes, then a section titled
// `next_title`; its path.
inline std::string WriteSectionFile(const std::string &folder, const char *stem, int number,
                                    const std::function<void(int handle)> &body, const char *next_title) {
    std::vector<char> path(QX_PATH_BUFFER, 0);
    std::snprintf(path.data(), path.size(), "%s/%s%d", folder.c_str(), stem, number);
    EXPECT_EQ(0, CreateExtractFile(EXTRACT_FLAG_WRITTEN_HERE, path.data(), path.size(), 0));
    const int handle = OpenExtractFile(1, path.data());
    EXPECT_GE(handle, 0);
    body(handle);
    EXPECT_EQ(0, WriteSectionTitle(handle, next_title));
    EXPECT_EQ(0, EndSection(handle));
    EXPECT_EQ(0, CloseExtractFile(1, handle));
    EXPECT_EQ(0, CommitExtractFile());
    return path.data();
}

// Opens `path` into `in` as the replace reads it, past its header.
inline void OpenForReplace(ReplaceInput &in, const std::string &path) {
    in = ReplaceInput{};
    in.handle = OpenExtractFile(0, path.c_str());
    ASSERT_GE(in.handle, 0);
    in.file_length = _filelength(in.handle);
    ASSERT_EQ(0, ReadExtractHeader(in.handle, EXTRACT_FIRST_VOLUME));
    in.version = g_extract.header.version;
}

// Reads the next title as the replace's walk does; it must end with `name`.
inline void ExpectSectionTitle(ReplaceInput &in, const std::string &name) {
    const char *title = ReadSectionTitle(in.handle);
    ASSERT_NE(nullptr, title);
    in.section = TitleFileName(title);
    EXPECT_EQ(name, in.section);
}
