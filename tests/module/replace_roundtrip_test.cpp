// A replace gives back what the extract took: every client of a practice extracted, replaced from
// its own file and extracted again gives the same file, but for what the replace itself changes
// (the header's creation time, the post file's control record stamped as replaced, and the
// business-tax records whose amounts came from another record, which the replace makes whole);
// a second round changes nothing more. Damaged files are refused before anything is changed.
#include "extract_fixture.h"

#include "extract_file_bytes.h"

#include "extract.h"
#include "replace.h"
#include "replace_steps.h"
#include "section_readers.h"
#include "verify.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <map>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

void write_file(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// The section's data keyed by its file name; the post file's control record (its first record)
// has its stamp fields (status, extract and replace times, staff) left out.
std::map<std::string, Bytes> sections_of(const std::string &path) {
    VerifyResult result;
    EXPECT_TRUE(VerifyExtractFile(path.c_str(), ReplaceTarget{}, &result)) << path << ": " << result.reason;
    const Bytes file = ReadFileBytes(path);
    std::map<std::string, Bytes> sections;
    for (const SectionSummary &section : result.sections) {
        Bytes data = DecodeSection(file, section);
        if (section.step == STEP_POST_FILE && data.size() >= 24) std::fill(data.begin() + 8, data.begin() + 24, 0);
        sections[TitleFileName(section.title.c_str())] = data;
    }
    return sections;
}

// The names of the sections that differ (or are in one file only).
std::vector<std::string> differing_sections(const std::string &a, const std::string &b) {
    const auto first = sections_of(a), second = sections_of(b);
    std::vector<std::string> names;
    for (const auto &[name, data] : first)
        if (!second.count(name) || second.at(name) != data) names.push_back(name);
    for (const auto &[name, data] : second)
        if (!first.count(name)) names.push_back(name);
    return names;
}

}  // namespace

class ReplaceRoundTripTest : public ExtractPracticeTest {
protected:
    std::string extract_to(const std::string &folder) {
        char destination[QX_PATH_BUFFER] = {};
        std::strcpy(destination, folder.c_str());
        EXPECT_EQ(RunExtract(true, true, destination, QX_PATH_BUFFER), ExtractOutcome::Completed);
        return folder + "/" + EncodeFileName(g_client.client_id) + ".BUP";
    }
    bool replace_from(const std::string &path) {
        char buffer[QX_PATH_BUFFER] = {};
        std::strcpy(buffer, path.c_str());
        return ReplaceClient(true, true, buffer, QX_PATH_BUFFER);
    }
    TempFolder second, third;
};

TEST_P(ReplaceRoundTripTest, EveryClientComesBackAsItWasExtracted) {
    for (const auto &client : clients()) {
        SCOPED_TRACE(client.id);
        select(client.id);
        const std::string first = extract_to(out.path());
        ASSERT_TRUE(replace_from(first)) << (g_replace.log.empty() ? "" : g_replace.log.back());
        select(client.id);
        const std::string again = extract_to(second.path());
        const std::vector<std::string> changed = differing_sections(first, again);
        for (const std::string &name : changed) EXPECT_EQ(name, "qdat1350.qxl") << "only resolved amounts may change";
        ASSERT_TRUE(replace_from(again));
        select(client.id);
        EXPECT_TRUE(differing_sections(again, extract_to(third.path())).empty()) << "a second round changes nothing";
    }
}

struct DamageCase {
    const char *name;
    std::function<void(Bytes &file, const VerifyResult &sections)> damage;
};

TEST_P(ReplaceRoundTripTest, ADamagedFileIsRefusedBeforeAnythingChanges) {
    select(client_of_type(BUSINESS_LIMITED_COMPANY));
    const std::string good = extract_to(out.path());
    VerifyResult layout;
    ASSERT_TRUE(VerifyExtractFile(good.c_str(), ReplaceTarget{}, &layout));
    ASSERT_GE(layout.sections.size(), 5u);
    const auto section = [&](size_t i) { return layout.sections.at(i); };
    const std::vector<DamageCase> cases = {
        {"cut at a section boundary", [&](Bytes &f, const VerifyResult &) { f.resize(size_t(section(3).offset)); }},
        {"cut inside a record", [&](Bytes &f, const VerifyResult &) { f.resize(size_t(section(0).offset + 200)); }},
        {"closing end marker missing", [](Bytes &f, const VerifyResult &) { f.pop_back(); }},
        {"bytes after the end", [](Bytes &f, const VerifyResult &) { f.push_back('x'); }},
        {"format version 7", [](Bytes &f, const VerifyResult &) { f[0] = 7; }},
        {"a title's kind letter damaged",
         [&](Bytes &f, const VerifyResult &) {
             const size_t title = size_t(section(2).offset);
             const std::string text(reinterpret_cast<const char *>(&f[title]));
             f[title + text.find_last_of('/') + 1 + 7] = '#';
         }},
        {"two sections swapped",
         [&](Bytes &f, const VerifyResult &) {
             const size_t a = size_t(section(1).offset), b = size_t(section(2).offset), end = size_t(b + section(2).bytes);
             Bytes swapped(f.begin() + long(b), f.begin() + long(end));
             swapped.insert(swapped.end(), f.begin() + long(a), f.begin() + long(b));
             std::copy(swapped.begin(), swapped.end(), f.begin() + long(a));
         }},
    };
    const std::string client = g_client.client_id;
    select(client);
    const std::string before_extract = extract_to(second.path());
    for (const DamageCase &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = ReadFileBytes(good);
        c.damage(file, layout);
        const std::string damaged = third.file("DAMAGED.BUP");
        write_file(damaged, file);
        select(client);
        g_replace.log.clear();
        EXPECT_FALSE(replace_from(damaged));
        ASSERT_FALSE(g_replace.log.empty());
        EXPECT_EQ(g_replace.log.front().rfind(client + ":  Extract file cannot be read properly (possible data corruption).", 0),
                  0u)
            << g_replace.log.front();
        select(client);
        EXPECT_TRUE(differing_sections(before_extract, extract_to(third.path())).empty()) << "the client's data changed";
    }
}

TEST_P(ReplaceRoundTripTest, AFileThatDoesNotSuitTheClientIsRefused) {
    select(client_of_type(BUSINESS_LIMITED_COMPANY));
    const std::string post_file = extract_to(out.path());
    select(client_of_type(BUSINESS_GROUP));
    g_replace.log.clear();
    EXPECT_FALSE(replace_from(post_file));
    ASSERT_FALSE(g_replace.log.empty());
    EXPECT_EQ(g_replace.log.front().rfind(std::string(g_client.client_id) + ":  Unable to replace - extract is not a group client", 0),
              0u)
        << g_replace.log.front();
}

INSTANTIATE_TEST_SUITE_P(Backends, ReplaceRoundTripTest, both_backends(), backend_name);
