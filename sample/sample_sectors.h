// Sectors of the sample practice: the record file "QDAT3009.QXL".
#pragma once

namespace qxabak::sample {

struct Practice;

// Writes the sectors of the planned clients: every sector type for the charity and academy
// clients (business types 8 to 11), branches for the clients on a company sector chart and
// enterprises for those on a firms sector chart.
void write_sectors(Practice &practice);

}  // namespace qxabak::sample
