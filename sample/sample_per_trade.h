// Per-trade records of the sample practice: the record files "qdat1325.qxl" (leased expensive
// cars), "qdat1350.qxl" (per-trade business-tax records) and "QDAT1327.QXL" (building allowances).
#pragma once

namespace qxabak::sample {

struct Practice;

// Writes the per-trade records of the planned clients that are not groups: leased cars in each of
// their account periods, business-tax records of many of the 47 record types (among them records
// with items of 256 bytes and more) and building allowances.
void write_per_trade(Practice &practice);

}  // namespace qxabak::sample
