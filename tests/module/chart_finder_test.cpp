// Finding the charts that hold a business's data, on both back ends.
#include "catalogue.h"
#include "chart_finder.h"
#include "datafile.h"
#include "entry.h"
#include "host_state.h"
#include "module_state.h"
#include "practice.h"
#include "rm_engine.h"
#include "sql_database.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The business record number that every chart link and description in these tests names. Tests
// pass BUSINESS + 1 or 0 to look for a business that has nothing.
constexpr int32_t BUSINESS = 5;

// Each test runs once per back end. The parameter is "file" or "sql", and SetUp hands it to the
// host options.
class ChartFinderTest : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override {
        // Module and host state are reset before the options are set, so nothing from the previous
        // test or back end carries over. Reading the configuration must return 1.
        ResetModuleState();
        qx::host::reset();
        qx::host::Options options;
        options.data_folder = data.path();
        options.backend = GetParam();
        options.sql_database = test_sql_database(data.path());
        qx::host::set_options(options);
        ASSERT_EQ(config_read_conf010(&g_config), 1);
    }
    void TearDown() override {
        // Files the finder opened are closed before the record-manager environment and the host
        // are reset.
        CloseAllFiles();
        qx::rm::configure(qx::rm::Environment{});
        qx::host::reset();
    }
    bool sql() const { return std::string(GetParam()) == "sql"; }
    void charts(const std::vector<std::string> &codes) {
        // An ASSERT inside a helper returns only from the helper: the calling test body goes on
        // after a failed add.
        for (const std::string &code : codes) ASSERT_EQ(practice::add_chart(data.path(), code, 1, 0x8), BT_OK);
    }
    // Links the chart to BUSINESS under the client code "0A1".
    void link(const std::string &chart) { ASSERT_EQ(practice::add_chart_link(data.path(), chart, BUSINESS, "0A1"), BT_OK); }
    // A specific description of an account (record type 1) for the business on a chart.
    void describe(const std::string &chart, uint32_t type = 1) {
        // The record is the fixed part up to DESCRIPTION_ITEMS with the type and business set,
        // then four 0xFF bytes that end an empty item list. It goes into the chart's file, named
        // e.g. "QCHSBBBB.QXL" for chart "BBBB".
        std::string r(DESCRIPTION_ITEMS + 4, '\0');
        put_i32(reinterpret_cast<unsigned char *>(&r[DESCRIPTION_TYPE]), int32_t(type));
        put_i32(reinterpret_cast<unsigned char *>(&r[DESCRIPTION_RECNO]), BUSINESS);
        std::memset(&r[DESCRIPTION_ITEMS], 0xFF, 4);
        ASSERT_EQ(practice::insert(data.path(), "QCHS" + chart + ".QXL", r), BT_OK);
    }
    int find(std::string *chart, int32_t business = BUSINESS) {
        // Zero-filled, so a call that writes no code leaves an empty string; the buffer holds
        // seven characters and a terminator.
        char out[8] = {};
        const int result = FindClientCharts(out, business);
        *chart = out;
        return result;
    }
    TempFolder data;
};

TEST_P(ChartFinderTest, NoChartFilesAtAll) {
    std::string chart;
    // With no chart files the finder returns -1 and writes no code.
    EXPECT_EQ(find(&chart), -1);
    EXPECT_EQ(chart, "");
}

TEST_P(ChartFinderTest, OneChartWithoutALinkIsNone) {
    charts({"ABCD"});
    std::string chart;
    EXPECT_EQ(find(&chart), -1);
    // On the file back end the only chart's code comes back even though the result is -1.
    if (!sql()) {
        EXPECT_EQ(chart, "ABCD") << "the one chart's code is filled in all the same";
    }
}

TEST_P(ChartFinderTest, LinkedOnTheSecondOfTwoChartsOnly) {
    charts({"AAAA", "BBBB"});
    link("BBBB");
    std::string chart;
    EXPECT_EQ(find(&chart), 0);
    EXPECT_EQ(chart, "BBBB");
}

TEST_P(ChartFinderTest, LinkedOnAllThreeCharts) {
    charts({"AAAA", "BBBB", "CCCC"});
    for (const char *code : {"AAAA", "BBBB", "CCCC"}) link(code);
    std::string chart;
    // The file back end answers 0 with the first linked chart, "AAAA"; the SQL back end answers
    // -1.
    if (sql()) {
        EXPECT_EQ(find(&chart), -1) << "the database names no single chart and no descriptions decide";
    } else {
        EXPECT_EQ(find(&chart), 0);
        EXPECT_EQ(chart, "AAAA") << "the first in search order";
    }
}

TEST_P(ChartFinderTest, NoLinkButDescriptionsOnOneChart) {
    charts({"AAAA", "BBBB"});
    describe("BBBB", 46);   // a type late in the order of types looked at
    std::string chart;
    EXPECT_EQ(find(&chart), 0);
    EXPECT_EQ(chart, "BBBB");
}

TEST_P(ChartFinderTest, DescriptionsOnSeveralChartsDifferBetweenTheBackEnds) {
    charts({"AAAA", "BBBB", "CCCC"});
    describe("BBBB");
    describe("CCCC");
    std::string chart;
    // Both back ends write "BBBB", the first chart with descriptions. The file back end returns 0,
    // the SQL back end 2.
    EXPECT_EQ(find(&chart), sql() ? 2 : 0) << "the SQL back end lets the user choose";
    EXPECT_EQ(chart, "BBBB");
}

TEST_P(ChartFinderTest, DescriptionsOfAnotherBusinessDoNotCount) {
    charts({"AAAA", "BBBB"});
    describe("BBBB");
    std::string chart;
    // Only business 5 has descriptions, so a search for business 6 finds no chart.
    EXPECT_EQ(find(&chart, BUSINESS + 1), -1);
}

TEST_P(ChartFinderTest, SeveralChartsAndNoBusiness) {
    charts({"AAAA", "BBBB"});
    std::string chart;
    // With business 0 the file back end returns 1 and the first chart, "AAAA"; the SQL back end
    // returns -1.
    if (sql()) {
        EXPECT_EQ(find(&chart, 0), -1);
    } else {
        EXPECT_EQ(find(&chart, 0), 1);
        EXPECT_EQ(chart, "AAAA");
    }
}

// The name generator turns the parameters into the test-name suffixes "File" and "Sql".
INSTANTIATE_TEST_SUITE_P(BothBackEnds, ChartFinderTest, ::testing::Values("file", "sql"),
                         [](const auto &info) { return std::string(info.param) == "sql" ? "Sql" : "File"; });

}  // namespace
