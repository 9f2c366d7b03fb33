// The practice data of the sample practice kept per business and account period beside the
// post files: the practice-database records "QDAT1203.qxl" (business-tax record, client dates,
// fixed-asset defaults, tax shares), the tax data "qdat1204.qxl" and notes "qdat1205.qxl", the
// specific descriptions of each chart "QCHSxxxx", the depreciation policies "QCHFxxxx" and asset
// records "qdat3101.qxl", and the support costs "QDAT3013.qxl" and basis of allocation
// "QDAT3014.qxl" of charities and academies.
#pragma once

#include "sample_internal.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qxabak::sample {

// A chart's description-set code of 9999 lets its option mask choose each business's set.
constexpr int16_t DESCRIPTION_SET_BY_OPTIONS = 9999;

// The description-set settings of a chart's control record, and the record types under which the
// chart's businesses keep group descriptions (charts.cpp).
struct ChartDescriptionSettings {
    int16_t description_set = 1;
    uint32_t options = 0;
    std::vector<uint32_t> set_record_types;
};
ChartDescriptionSettings chart_description_settings(const std::string &chart_code);

// Writes the files above for the planned clients, periods and charts.
void write_practice_data(Practice &practice);

}  // namespace qxabak::sample
