// The account periods used on a chart "QDAT3002.QXL": one record per period, business and chart
// (layout_periods.h).
#pragma once

#include "datafile.h"

struct PeriodLinkKey {
    int32_t period = 0;
    int32_t business_recno = 0;
    char chart[5] = {};        // 4 characters and NUL
};

extern DataFile g_period_links_file;
extern PeriodLinkKey g_period_link_key;   // key fields of the last record read

int OpenPeriodLinks();
int ClosePeriodLinks(int report);
int CreatePeriodLinks();
// On key 0 (period, business, chart), with up to 3 leading key fields compared.
int ReadPeriodLinks(int operation, const PeriodLinkKey &key, int leading);
// Inserts the link record of a period, business and chart. The status.
int InsertPeriodLink(const PeriodLinkKey &link);
// Delete (4) of the record last read.
int DeletePeriodLink();
