// Finds the charts of accounts that hold data for a business.
#pragma once

#include <cstdint>

// -1: no chart holds data for the business; 0: one found, its code in `chart_code` (5 bytes);
// 1 or more: several qualify, the first found in `chart_code`.
int FindClientCharts(char *chart_code, int32_t business_recno);
