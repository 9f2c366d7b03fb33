// What an extract holds, compared as a round trip compares it: the header without its creation
// time, and each section's decoded data by its step (the post family's titles carry the post-file
// code, which a replace may change), the post file's control-record stamp (bytes 8 to 23 of its
// first record) left out.
#pragma once

#include "extract_file_bytes.h"

#include "section_readers.h"
#include "verify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ExtractContents {
    ExtractHeader header;
    std::map<int, std::vector<unsigned char>> sections;
    std::map<int, int64_t> records;
};

inline ExtractContents contents_of(const std::string &path) {
    ExtractContents contents;
    VerifyResult result;
    EXPECT_TRUE(VerifyExtractFile(path.c_str(), ReplaceTarget{}, &result)) << path << ": " << result.reason;
    contents.header = result.header;
    contents.header.created = 0;
    const std::vector<unsigned char> file = ReadFileBytes(path);
    for (const SectionSummary &section : result.sections) {
        std::vector<unsigned char> data = DecodeSection(file, section);
        if (section.step == STEP_POST_FILE && data.size() >= 24) std::fill(data.begin() + 8, data.begin() + 24, 0);
        EXPECT_FALSE(contents.sections.count(section.step)) << "one section per step: " << section.title;
        contents.sections[section.step] = data;
        contents.records[section.step] = section.records;
    }
    return contents;
}

// A client's re-extract after a replace against its first extract. The first replace makes the
// business-tax records whose amounts came from another record self-contained: the records they
// took them from are not written again, and their amounts may change. Every other section comes
// back as it was, except sectors the client's chart does not take (`sectors_not_taken`: the
// replace said so), which are not restored.
inline void ExpectSameClientData(const ExtractContents &before, const ExtractContents &after,
                                 bool sectors_not_taken = false) {
    EXPECT_EQ(after.header.version, before.header.version);
    EXPECT_EQ(after.header.flags, before.header.flags);
    EXPECT_EQ(after.header.business_recno, before.header.business_recno);
    EXPECT_STREQ(after.header.client_id, before.header.client_id);
    EXPECT_EQ(after.header.business_type, before.header.business_type);
    ASSERT_TRUE(before.records.count(STEP_TRADE_TAX) && after.records.count(STEP_TRADE_TAX));
    EXPECT_LE(after.records.at(STEP_TRADE_TAX), before.records.at(STEP_TRADE_TAX));
    std::map<int, int64_t> counts_before = before.records, counts_after = after.records;
    for (const int step : {int(STEP_TRADE_TAX), sectors_not_taken ? int(STEP_SECTORS) : -1}) {
        counts_before.erase(step);
        counts_after.erase(step);
    }
    ASSERT_EQ(counts_after, counts_before) << "the same sections with as many records";
    for (const auto &[step, data] : before.sections) {
        if (step == STEP_TRADE_TAX || (sectors_not_taken && step == STEP_SECTORS)) continue;
        const std::vector<unsigned char> &again = after.sections.at(step);
        if (again == data) continue;
        size_t at = 0;
        while (at < data.size() && at < again.size() && data[at] == again[at]) ++at;
        ADD_FAILURE() << StepName(step) << ": differs from byte " << at << " of " << data.size() << " (now "
                      << again.size() << " bytes)";
    }
}

// The contents with every occurrence of one folder's name in them (the sub-section titles name the
// files they came from) written as another folder's name of the same length: a practice and its
// copy then compare alike.
inline ExtractContents with_folder_as(ExtractContents contents, const std::string &folder, const std::string &as) {
    if (folder.size() != as.size() || folder.empty()) return contents;
    for (auto &[step, data] : contents.sections) {
        auto at = data.begin();
        while ((at = std::search(at, data.end(), folder.begin(), folder.end())) != data.end()) {
            std::copy(as.begin(), as.end(), at);
            at += long(as.size());
        }
    }
    return contents;
}
