// Post-file codes for many clients at once: forty clients of one chart lose their post files and
// their links on the chart, then each is replaced from its own extract in a bulk run. Every
// business is given a code of three characters of [0-9A-Z], no two the same, and every client's
// data comes back under its new code as it was extracted.
#include "replace_practice_fixture.h"

#include "bulk_log_file.h"
#include "extract_contents.h"

#include "catalogue.h"
#include "client_files.h"
#include "entry.h"
#include "extract.h"
#include "layout_post.h"
#include "post_family.h"
#include "replace.h"
#include "replace_steps.h"
#include "section_readers.h"
#include "verify.h"

#include <map>
#include <regex>
#include <set>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr size_t CLIENTS_REPLACED = 40;

int32_t le32(const unsigned char *p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

}  // namespace

class ReplaceAllocationTest : public ReplacePracticeTest {
protected:
    // Enough clients that one standard chart serves forty of them.
    qxabak::sample::Sizes practice_sizes() const override {
        qxabak::sample::Sizes sizes = ExtractPracticeTest::practice_sizes();
        sizes.clients = 300;
        sizes.entries = 3;
        sizes.lines = 2;
        return sizes;
    }
    // The link records of a chart: business record number to post-file code.
    static std::map<int32_t, std::string> chart_links(const std::string &chart) {
        std::map<int32_t, std::string> links;
        EXPECT_EQ(OpenDataFile(g_chart_link_file, chart.c_str()), BT_OK);
        unsigned char key[4] = {};
        for (int op = BT_GET_FIRST; ReadDataFile(g_chart_link_file, op, key, sizeof key) == BT_OK; op = BT_GET_NEXT)
            links[le32(g_chart_link_file.record + CHART_LINK_RECNO)] =
                std::string(reinterpret_cast<const char *>(g_chart_link_file.record + CHART_LINK_POST_CODE), 3);
        EXPECT_EQ(CloseDataFile(g_chart_link_file, 0), BT_OK);
        return links;
    }
    TempFolder second;
};

// The chart's link records of the forty businesses and their post families are removed from the
// practice the extracts came from (the sample practice gives no simpler way to a practice without
// them: a second practice built from the same seed would hold the same files), so that every
// replace must allocate a code while the chart's other businesses keep theirs.
TEST_P(ReplaceAllocationTest, FortyClientsWithoutPostFilesOnTheirChartEachGetADistinctCodeAndTheirDataBack) {
    // The clients by the chart their data is on; the standard chart that serves the most of them.
    std::map<std::string, std::vector<std::string>> by_chart;
    for (const auto &c : clients()) {
        select(c.id);
        by_chart[g_client.chart_code].push_back(c.id);
    }
    // A standard chart: the client-type mask of an enhanced chart is read otherwise by the replace
    // than by the chart list (see the test below), which would refuse some of the clients.
    std::string chart, counts;
    for (const auto &[code, ids] : by_chart) {
        ASSERT_EQ(OpenChartFile(code.c_str()), BT_OK) << code;
        const bool standard = g_client.chart_version < 2;
        CloseChartFile();
        counts += " " + code + ":" + std::to_string(ids.size()) + (standard ? "" : "e");
        if (standard && (chart.empty() || ids.size() > by_chart.at(chart).size())) chart = code;
    }
    ASSERT_FALSE(chart.empty());
    ASSERT_GE(by_chart.at(chart).size(), CLIENTS_REPLACED) << "one standard chart of the sample practice serves forty clients:" << counts;
    const std::vector<std::string> ids(by_chart.at(chart).begin(), by_chart.at(chart).begin() + long(CLIENTS_REPLACED));

    // Each client's first extract, and its client context as a session holds it (the chart is
    // found through the link, which is removed below).
    std::map<std::string, ClientContext> contexts;
    std::map<std::string, std::string> first;
    std::set<int32_t> businesses;
    for (const std::string &id : ids) {
        select(id);
        first[id] = extract_to(out.path());
        contexts[id] = g_client;
        businesses.insert(g_client.business_recno);
    }
    ASSERT_EQ(businesses.size(), CLIENTS_REPLACED) << "one business per client";

    const std::map<int32_t, std::string> links_before = chart_links(chart);
    for (const std::string &id : ids) {
        g_client = contexts.at(id);
        const std::string code(g_client.post_file_code, 3);
        ASSERT_EQ(links_before.at(g_client.business_recno), code) << id;
        for (char letter : std::string("PGQMNB")) (void)DeletePostFamilyExactly(letter, chart.c_str(), code.c_str());
        EXPECT_EQ(qx::rm::record_files(data.path(), chart + code + "?.QXL"), std::vector<std::string>{})
            << id << ": the post family is removed";
    }
    ASSERT_EQ(OpenDataFile(g_chart_link_file, chart.c_str()), BT_OK);
    for (const int32_t business : businesses) {
        unsigned char key[4];
        put_i32(key, business);
        ASSERT_EQ(ReadDataFile(g_chart_link_file, BT_GET_EQUAL, key, sizeof key), BT_OK) << business;
        ASSERT_EQ(WriteDataFile(g_chart_link_file, BT_DELETE, nullptr, 0), BT_OK) << business;
    }
    ASSERT_EQ(CloseDataFile(g_chart_link_file, 0), BT_OK);
    std::map<int32_t, std::string> others = links_before;
    for (const int32_t business : businesses) others.erase(business);
    ASSERT_EQ(chart_links(chart), others);

    // One Bulk Replace of the folder of extracts: each file names its client.
    {
        const CurrentFolder in_data(data.path());
        BulkFileList files;
        ASSERT_TRUE(ScanExtractFolder(&files, out.path().c_str()));
        ASSERT_EQ(files.size(), CLIENTS_REPLACED);
        BulkReplace(true, out.path().c_str(), &files);
        EXPECT_TRUE(LastBulkRunComplete()) << ReadFileText(data.file(BulkLogFile()));
        EXPECT_TRUE(ui.messages.empty()) << ui.messages.front().title << ": " << ui.messages.front().text;
    }

    const std::map<int32_t, std::string> links_after = chart_links(chart);
    const std::regex code_form("[0-9A-Z]{3}");
    std::set<std::string> codes;
    for (const auto &[business, code] : links_after) {
        EXPECT_TRUE(std::regex_match(code, code_form)) << business << ": " << code;
        EXPECT_TRUE(codes.insert(code).second) << business << ": code " << code << " given twice";
    }
    for (const int32_t business : businesses) EXPECT_TRUE(links_after.count(business)) << business << " has a code";
    for (const auto &[business, code] : others) EXPECT_EQ(links_after.at(business), code) << "codes in use are kept";
    EXPECT_EQ(links_after.size(), others.size() + CLIENTS_REPLACED);

    for (const std::string &id : ids) {
        SCOPED_TRACE(id);
        select(id);
        const ExtractContents before = contents_of(first.at(id)), after = contents_of(extract_to(second.path()));
        EXPECT_EQ(std::string(g_client.post_file_code, 3), links_after.at(g_client.business_recno))
            << "the extract takes the client's data from under its new code";
        ExpectSameClientData(before, after);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ReplaceAllocationTest, both_backends(), backend_name);

// A client without a post-file code on its chart gets one when it is replaced, on an enhanced
// chart too, as long as the chart serves the client's kind of business: the chart the chart list
// offers the client (its list mask matched by the list's filter) must suit it for the replace
// as well (its client-type mask). One client of each kind of business on each enhanced chart of the sample
// practice loses its link and is replaced from its own extract.
class ReplaceEnhancedChartTest : public ReplaceAllocationTest {
protected:
    qxabak::sample::Sizes practice_sizes() const override { return ExtractPracticeTest::practice_sizes(); }
};

TEST_P(ReplaceEnhancedChartTest, AClientOfAKindTheChartListOffersTheChartForGetsACodeOnIt) {
    std::set<std::pair<std::string, int>> tried;   // chart, business type
    for (const auto &c : clients()) {
        select(c.id);
        const std::string chart = g_client.chart_code;
        const int type = g_client.business_type;
        ASSERT_EQ(OpenChartFile(chart.c_str()), BT_OK) << chart;
        const bool enhanced = g_client.chart_version >= 2;
        const uint32_t mask = uint32_t(get_i32(g_chart_file.record + CHART_LIST_TYPES));
        CloseChartFile();
        if (!enhanced || !tried.insert({chart, type}).second) continue;
        SCOPED_TRACE(c.id + " (business type " + std::to_string(type) + ") on " + chart);
        ASSERT_NE(mask & ChartListFilter(type, g_client.business_recno), 0u) << "the chart list offers the chart";
        const std::string file = extract_to(out.path());
        const ClientContext context = g_client;

        ASSERT_EQ(OpenDataFile(g_chart_link_file, chart.c_str()), BT_OK);
        unsigned char key[4];
        put_i32(key, context.business_recno);
        ASSERT_EQ(ReadDataFile(g_chart_link_file, BT_GET_EQUAL, key, sizeof key), BT_OK);
        ASSERT_EQ(WriteDataFile(g_chart_link_file, BT_DELETE, nullptr, 0), BT_OK);
        ASSERT_EQ(CloseDataFile(g_chart_link_file, 0), BT_OK);

        g_client = context;
        g_replace.log.clear();
        EXPECT_TRUE(replace_from(file)) << (g_replace.log.empty() ? "" : g_replace.log.front());
        const auto links = chart_links(chart);
        const auto link = links.find(context.business_recno);
        if (link == links.end()) {
            ADD_FAILURE() << "the business has no code on the chart";
            continue;
        }
        EXPECT_TRUE(std::regex_match(link->second, std::regex("[0-9A-Z]{3}"))) << link->second;
    }
    EXPECT_GE(tried.size(), 4u) << "kinds of business on enhanced charts";
}

INSTANTIATE_TEST_SUITE_P(Backends, ReplaceEnhancedChartTest, both_backends(), backend_name);
