// The parse-only pass: an extract file is read from its header to its last byte by the same
// section readers the restore steps use, and nothing else happens (no question, no delete, no
// write). A file is accepted only when it would restore whole.
#pragma once

#include "extractfile.h"

#include <cstdint>
#include <string>
#include <vector>

// What the file must suit; unknown when the pass runs for a file alone (`qxabak verify`): the
// first section's kind then decides whether the client was a group.
struct ReplaceTarget {
    bool known = false;
    bool group = false;        // business types 5, 10 and 11
    int chart_version = 0;     // 2 or more: an enhanced chart
};

struct SectionSummary {
    int step = -1;
    std::string title;         // as written (the folder included)
    int64_t offset = 0;        // of the title
    int64_t bytes = 0;         // title and data
    int64_t records = 0;       // records and values read
};

struct VerifyResult {
    bool header_read = false;
    ExtractHeader header;
    std::vector<SectionSummary> sections;
    bool accepted = false;
    std::string reason;        // why the file was refused
    int64_t offset = 0;        // where
    int64_t file_length = 0;
};

// Reads the whole file. True when it is accepted.
bool VerifyExtractFile(const char *path, const ReplaceTarget &target, VerifyResult *result);

// The pass's findings as text (one line per section) or as one JSON object.
std::string ExtractFileReport(const char *path, const VerifyResult &result, bool json);
