// Charts of accounts of the sample practice: standard charts (version 1) and enhanced charts
// (version 2), among them the sector charts, each with its control record "QCHAxxxx" and its
// post-file index "QCHPxxxx" (one link per business on the chart: business record number and
// post-file code).
//
// Description sets: the standard charts keep every business's group descriptions in one set; the
// enhanced charts let their option mask choose a set (or two) per business.
#include "sample_internal.h"
#include "sample_practice_data.h"

#include "catalogue.h"

#include <algorithm>
#include <utility>

namespace qxabak::sample {
namespace {

// Kinds of business a chart serves, as the chart list's filter names them.
constexpr uint32_t SERVES_GROUP = 0x2;
constexpr uint32_t SERVES_LIMITED_COMPANY = 0x8;
constexpr uint32_t SERVES_PARTNERSHIP = 0x10;
constexpr uint32_t SERVES_SOLE_TRADER = 0x20;
constexpr uint32_t SERVES_OTHER = 0x40;
constexpr uint32_t SERVES_LLP = 0x80;
constexpr uint32_t SERVES_INCORPORATED_CHARITY = 0x100;
constexpr uint32_t SERVES_UNINCORPORATED_CHARITY = 0x200;
constexpr uint32_t SERVES_GENERAL = 0x400;
constexpr uint32_t SERVES_ACADEMY = 0x800;

// The chart's client-type mask (a bit per kind of business, as the replace checks it) from the
// kinds the chart list offers the chart for.
uint32_t client_type_mask(uint32_t serves) {
    static constexpr std::pair<uint32_t, uint32_t> BITS[] = {
        {SERVES_LIMITED_COMPANY | SERVES_GROUP, 0x01}, {SERVES_PARTNERSHIP, 0x02}, {SERVES_SOLE_TRADER, 0x04},
        {SERVES_OTHER, 0x08}, {SERVES_LLP, 0x10}, {SERVES_INCORPORATED_CHARITY, 0x20},
        {SERVES_UNINCORPORATED_CHARITY, 0x40},
        // Academy trusts in a group are checked as groups of charities.
        {SERVES_ACADEMY, 0x80 | 0x20}};
    uint32_t mask = 0;
    for (const auto &[kinds, bit] : BITS)
        if (serves & kinds) mask |= bit;
    return mask;
}

}  // namespace

void plan_charts(Practice &practice) {
    constexpr uint32_t unincorporated = SERVES_PARTNERSHIP | SERVES_SOLE_TRADER | SERVES_OTHER | SERVES_LLP;
    // In code order, which is the order the files are found in.
    practice.charts = {
        {"ACAD", "Academy Trusts", 2, "", SERVES_ACADEMY, 2},
        {"ELTD", "Limited Companies (enhanced)", 2, "", SERVES_LIMITED_COMPANY | SERVES_GROUP, 1},
        {"ELTF", "Sole Traders and Firms (enhanced)", 2, "", unincorporated, 1},
        {"GENL", "General Purpose", 1, "", SERVES_GENERAL, 1},
        {"ICHA", "Incorporated Charities", 2, "", SERVES_INCORPORATED_CHARITY, 2},
        {"STDC", "Limited Companies", 1, "", SERVES_LIMITED_COMPANY | SERVES_GROUP, 1},
        {"STDP", "Sole Traders and Firms", 1, "", unincorporated, 1},
        {"UCHA", "Unincorporated Charities", 2, "", SERVES_UNINCORPORATED_CHARITY, 2},
        // The practice's own chart built on a sector chart: its base chart code names that chart.
        {"XLTD", "Practice Company Chart", 2, "ELTD", SERVES_LIMITED_COMPANY, 1},
    };
}

ChartDescriptionSettings chart_description_settings(const std::string &chart_code) {
    // Companies: one set ('l'). Company chart of the practice: two sets ('d' and 'm').
    if (chart_code == "ELTD") return {DESCRIPTION_SET_BY_OPTIONS, 0x100, {28}};
    if (chart_code == "XLTD") return {DESCRIPTION_SET_BY_OPTIONS, 0x201, {13, 28}};
    // Firms ('g' and 'o'), LLPs ('j' and 'p'); other businesses keep the standard set.
    if (chart_code == "ELTF") return {DESCRIPTION_SET_BY_OPTIONS, 0x3048, {2, 14, 16, 29, 31}};
    // Incorporated charities ('y'), academies ('{'), unincorporated charities ('z').
    if (chart_code == "ICHA") return {DESCRIPTION_SET_BY_OPTIONS, 0x40000, {48}};
    if (chart_code == "ACAD") return {DESCRIPTION_SET_BY_OPTIONS, 0x100000, {50}};
    if (chart_code == "UCHA") return {DESCRIPTION_SET_BY_OPTIONS, 0x80000, {49}};
    // The standard charts: the option mask means nothing to the description set.
    if (chart_code == "STDP") return {1, 0x4, {2}};
    return {1, 0, {2}};
}

size_t chart_index(const Practice &practice, const std::string &code) {
    for (size_t i = 0; i < practice.charts.size(); ++i)
        if (practice.charts[i].code == code) return i;
    throw SampleError("no chart " + code);
}

void write_charts(Practice &practice) {
    RecordBuilder record;
    for (size_t c = 0; c < practice.charts.size(); ++c) {
        const ChartPlan &chart = practice.charts[c];
        {
            RecordFile file(practice.data_folder, "QCHA" + chart.code + ".QXL");
            record.reset(CHART_RECORD_SIZE);
            // The control record: record type 0, code 0.
            record.i16(CHART_VERSION, chart.version);
            record.text(CHART_BASE_CODE, 5, chart.base_code);
            record.i32(CHART_LIST_TYPES, int32_t(chart.client_types));
            record.i32(CHART_CLIENT_TYPES, int32_t(client_type_mask(chart.client_types)));
            record.i16(CHART_ANALYSIS_LEVEL, chart.analysis_level);
            const ChartDescriptionSettings sets = chart_description_settings(chart.code);
            record.i32(CHART_OPTIONS, int32_t(sets.options));
            record.i16(CHART_DESCRIPTION_SET, sets.description_set);
            record.text(CHART_NAME, 31, chart.name);
            file.insert(record);
            file.close();
            count_file(practice);
        }
        // Every chart has its post-file index, empty when no business keeps data on it.
        std::vector<const ClientPlan *> linked;
        for (const ClientPlan &client : practice.clients)
            if (client.chart == c) linked.push_back(&client);
        std::sort(linked.begin(), linked.end(), [](const ClientPlan *a, const ClientPlan *b) { return a->recno < b->recno; });
        RecordFile links(practice.data_folder, "QCHP" + chart.code + ".QXL");
        for (const ClientPlan *client : linked) {
            record.reset(CHART_LINK_RECORD_SIZE);
            record.i32(CHART_LINK_RECNO, client->recno);
            record.text(CHART_LINK_POST_CODE, 4, client->post_code);
            links.insert(record);
        }
        links.close();
        count_file(practice);
        ++practice.report.charts;
        if (chart.version >= 2) ++practice.report.enhanced_charts;
    }
}

}  // namespace qxabak::sample
