// A replace gives back what the extract took: every client of a practice extracted, replaced from
// its own file and extracted again gives the same file, but for what the replace itself changes
// (the header's creation time, the post file's control record stamped as replaced, and the
// business-tax records whose amounts came from another record, which the replace makes whole);
// a second round changes nothing more. Damaged files are refused before anything is changed.
#include "replace_practice_fixture.h"

#include "extract_file_bytes.h"
#include "record_file.h"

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

// Every record of every record file of a practice folder, read through the record manager on the
// back end in force: file name to its records in key-0 order, or to the status that stopped the
// read (a file that cannot be opened or read belongs to the practice's state as well).
using PracticeRecords = std::map<std::string, std::vector<std::string>>;

PracticeRecords practice_records(const std::string &folder) {
    PracticeRecords all;
    for (const std::string &name : qx::rm::record_files(folder, "*.QXL")) {
        std::vector<std::string> &records = all[name];
        RecordFile file;
        int status = file.open(folder + "/" + name, BT_MODULE_OWNER);
        if (status == BT_INVALID_OWNER) status = file.open(folder + "/" + name);
        if (status == BT_OK) {
            for (status = file.get(BT_GET_FIRST, 0, "", BT_MAX_RECORD_LENGTH); status == BT_OK;
                 status = file.get(BT_GET_NEXT, 0, "", BT_MAX_RECORD_LENGTH))
                records.push_back(file.record);
            if (status == BT_END_OF_FILE) continue;
        }
        records.push_back("status " + std::to_string(status));
    }
    return all;
}

// The names of the record files whose records differ between two readings (or that are in one only).
std::vector<std::string> changed_files(const PracticeRecords &before, const PracticeRecords &after) {
    std::vector<std::string> names;
    for (const auto &[name, records] : before)
        if (!after.count(name) || after.at(name) != records) names.push_back(name);
    for (const auto &[name, records] : after)
        if (!before.count(name)) names.push_back(name);
    return names;
}

// Where a cut falls inside the first unit of a section's data that suits `wanted`: a literal of at
// least four bytes (two bytes into its data), or a run (between its control byte and its byte).
// 0 when the section has no such unit.
enum class UnitKind { Literal, Run };
size_t cut_inside_unit(const Bytes &file, const SectionSummary &section, UnitKind wanted) {
    size_t at = size_t(section.offset) + EXTRACT_TITLE_SIZE;
    const size_t end = size_t(section.offset + section.bytes);
    while (at < end) {
        const unsigned control = file[at];
        if (control == 0) {
            ++at;
        } else if (control < 128) {
            if (wanted == UnitKind::Literal && control >= 4) return at + 1 + 2;
            at += 1 + control;
        } else {
            if (wanted == UnitKind::Run) return at + 1;
            at += 2;
        }
    }
    return 0;
}

}  // namespace

class ReplaceRoundTripTest : public ReplacePracticeTest {
protected:
    TempFolder second, third;
};

// A practice the size of the demo's main job: fifty clients, every kind of business among them.
class ReplaceRoundTripFiftyTest : public ReplaceRoundTripTest {
protected:
    qxabak::sample::Sizes practice_sizes() const override {
        qxabak::sample::Sizes sizes = ReplaceRoundTripTest::practice_sizes();
        sizes.clients = 50;
        return sizes;
    }
};

TEST_P(ReplaceRoundTripFiftyTest, EveryClientComesBackAsItWasExtracted) {
    for (const auto &client : clients()) {
        SCOPED_TRACE(client.id);
        select(client.id);
        const std::string first = extract_to(out.path());
        ASSERT_TRUE(replace_from(first)) << (g_replace.log.empty() ? "" : g_replace.log.back());
        select(client.id);
        const std::string again = extract_to(second.path());
        const std::vector<std::string> changed = differing_sections(first, again);
        // Sectors the client's chart or analysis level does not take are not restored; the log
        // says so.
        const bool sectors_not_taken = std::any_of(g_replace.log.begin(), g_replace.log.end(), [&](const std::string &line) {
            return line.rfind(std::string(g_client.client_id) + ":  Sectors: ", 0) == 0 &&
                   line.find("not restored: the client's chart or analysis level does not take them") != std::string::npos;
        });
        for (const std::string &name : changed) {
            if (name == "QDAT3009.qxl" && sectors_not_taken) continue;
            EXPECT_EQ(name, "qdat1350.qxl") << "only resolved amounts may change";
        }
        ASSERT_TRUE(replace_from(again));
        select(client.id);
        EXPECT_TRUE(differing_sections(again, extract_to(third.path())).empty()) << "a second round changes nothing";
    }
}

struct DamageCase {
    std::string name;
    std::function<void(Bytes &file)> damage;
    const char *refusal;   // what the log says after "<client id>:  "
};

// A damaged file, or one that does not suit the client, is refused by the whole-file check before
// the replace changes anything: the log names the refusal, and every record of every record file
// of the practice reads as it did before. The client is a limited company on an enhanced chart,
// so that its file with the enhanced-chart flag cleared is a standard chart's file for it.
TEST_P(ReplaceRoundTripTest, ADamagedFileIsRefusedBeforeAnythingChanges) {
    std::string client;
    for (const auto &c : clients()) {
        qx::catalogue::Business business;
        if (!qx::catalogue::read_business(data.path(), c.business_recno, &business) ||
            business.type != BUSINESS_LIMITED_COMPANY)
            continue;
        select(c.id);
        ASSERT_EQ(OpenChartFile(g_client.chart_code), BT_OK);
        const bool enhanced = g_client.chart_version >= 2;
        CloseChartFile();
        if (enhanced) {
            client = c.id;
            break;
        }
    }
    ASSERT_FALSE(client.empty()) << "the sample practice has a limited company on an enhanced chart";
    select(client);
    const std::string good = extract_to(out.path());
    VerifyResult layout;
    ASSERT_TRUE(VerifyExtractFile(good.c_str(), ReplaceTarget{}, &layout));
    ASSERT_GE(layout.sections.size(), 5u);
    ASSERT_NE(layout.header.flags & EXTRACT_FLAG_ENHANCED_CHART, 0u);
    const Bytes good_bytes = ReadFileBytes(good);
    const auto section = [&](size_t i) { return layout.sections.at(i); };
    const SectionSummary &last = layout.sections.back();
    const size_t closing_marker = size_t(last.offset + last.bytes);
    ASSERT_EQ(closing_marker + 1, good_bytes.size()) << "one closing end marker after the last section";
    const auto cut_at = [](size_t at) { return [at](Bytes &f) { f.resize(at); }; };
    // The file name that ends a section's title, where it starts in the file.
    const auto title_name_at = [&](size_t i) {
        const size_t title = size_t(section(i).offset);
        const std::string text(reinterpret_cast<const char *>(&good_bytes[title]));
        return title + text.find_last_of("/\\") + 1;
    };
    const char *corrupt = "Extract file cannot be read properly (possible data corruption).";

    std::vector<DamageCase> cases;
    for (size_t i = 0; i < layout.sections.size(); ++i)
        cases.push_back({"cut where section " + std::to_string(i) + " (" + TitleFileName(section(i).title.c_str()) +
                             ") begins",
                         cut_at(size_t(section(i).offset)), corrupt});
    // Each unit kind is looked for in the first section that has one, the post file first.
    for (const auto &[kind, what] : {std::pair{UnitKind::Literal, "a literal unit"}, std::pair{UnitKind::Run, "a run unit"}}) {
        size_t at = 0;
        for (size_t i = 0; i < layout.sections.size() && at == 0; ++i) at = cut_inside_unit(good_bytes, section(i), kind);
        ASSERT_NE(at, 0u) << "the file holds " << what;
        cases.push_back({std::string("cut inside ") + what, cut_at(at), corrupt});
    }
    const std::vector<DamageCase> others = {
        {"closing end marker missing (cut just before it)", cut_at(closing_marker), corrupt},
        {"cut inside a record", cut_at(size_t(section(0).offset + 200)), corrupt},
        {"closing end marker replaced by data", [](Bytes &f) { f.back() = 0x81; }, corrupt},
        {"bytes after the end", [](Bytes &f) { f.push_back('x'); }, corrupt},
        {"format version 7", [](Bytes &f) { f[0] = 7; }, corrupt},
        {"a title's kind letter damaged", [&](Bytes &f) { f[title_name_at(2) + 7] = '#'; }, corrupt},
        {"a title's file name cut short", [&](Bytes &f) { f[title_name_at(2) + 4] = 0; }, corrupt},
        {"a title's file name garbled",
         [&](Bytes &f) { std::fill_n(f.begin() + long(title_name_at(layout.sections.size() - 2)), 4, '?'); }, corrupt},
        // The post file's title names its chart too, but a file taken on another chart is replaced
        // onto the client's own: only the kind letter makes that title a post file's.
        {"the first title's kind letter damaged", [&](Bytes &f) { f[title_name_at(0) + 7] = 'X'; }, corrupt},
        {"two sections swapped",
         [&](Bytes &f) {
             const size_t a = size_t(section(1).offset), b = size_t(section(2).offset), end = size_t(b + section(2).bytes);
             Bytes swapped(f.begin() + long(b), f.begin() + long(end));
             swapped.insert(swapped.end(), f.begin() + long(a), f.begin() + long(b));
             std::copy(swapped.begin(), swapped.end(), f.begin() + long(a));
         },
         corrupt},
        {"a standard chart's file onto an enhanced chart", [](Bytes &f) { f[8] &= uint8_t(~EXTRACT_FLAG_ENHANCED_CHART); },
         "Unable to replace - extract is using standard chart"},
    };
    cases.insert(cases.end(), others.begin(), others.end());

    const PracticeRecords before = practice_records(data.path());
    ASSERT_GT(before.size(), 10u) << "the practice's record files are listed";
    ASSERT_TRUE(before.count(family_name('P'))) << family_name('P');
    EXPECT_GT(before.at(family_name('P')).size(), 1u) << "the client's post file is read record by record";
    for (const DamageCase &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = good_bytes;
        c.damage(file);
        ASSERT_NE(file, good_bytes);
        const std::string damaged = third.file("DAMAGED.BUP");
        write_file(damaged, file);
        select(client);
        g_replace.log.clear();
        EXPECT_FALSE(replace_from(damaged));
        ASSERT_FALSE(g_replace.log.empty());
        EXPECT_EQ(g_replace.log.front().rfind(client + ":  " + c.refusal, 0), 0u) << g_replace.log.front();
        EXPECT_EQ(changed_files(before, practice_records(data.path())), std::vector<std::string>{})
            << "record files changed";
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
INSTANTIATE_TEST_SUITE_P(Backends, ReplaceRoundTripFiftyTest, both_backends(), backend_name);
