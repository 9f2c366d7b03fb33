// Sections whose restore is not built yet: read through, and named when the replace ends, so
// that nobody takes the client's old data of those kinds for the extract's.
#include "replace_steps.h"

#include <algorithm>

int ReadSectionThrough(ReplaceInput &in, int step) {
    SectionSink ignore;
    if (!ReadSection(in, step, false, ignore)) return 1;
    const std::string kind = StepName(step);
    std::vector<std::string> &kinds = g_replace.not_replaced;
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
    return 0;
}
