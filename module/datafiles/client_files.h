// The client, business, chart and chart-link files.
#pragma once

#include "datafile.h"

extern DataFile g_client_file;       // "QDAT1005.QXL": clients by identifier
extern DataFile g_business_file;     // "qdat1201.qxl": businesses by record number
extern DataFile g_chart_file;        // "qchaxxxx.qxl": the chart of accounts
extern DataFile g_chart_link_file;   // "qchpxxxx.qxl": post-file code of each business

// Opens a chart's file and reads its control record; the chart version number goes to the
// client context. The record-manager status (the file stays closed on failure).
int OpenChartFile(const char *chart_code);
void CloseChartFile();
// Reads the control record of the open chart file into g_chart_file.record.
int ReadChartControl();
// The base chart code of a chart (up to 4 characters and a NUL into `base_code`, 5 bytes; empty
// for a chart that has none), read through a file block of its own so that an open chart file is
// left as it is. The record-manager status.
int ReadChartBaseCode(const char *chart_code, char *base_code);
// The analysis level of a chart (its control record), read as ReadChartBaseCode reads; 0 in
// *level when the control record cannot be read. The record-manager status.
int ReadChartAnalysisLevel(const char *chart_code, int *level);
// The post-file code (3 characters) of a business on a chart; the record-manager status.
int ReadChartLink(const char *chart_code, int32_t business_recno, char *post_code);
// Replaces an enhanced chart by a copy of its base chart that again names itself the enhanced
// chart (its version number and base chart code). The record-manager status.
int RebuildEnhancedChart(const char *chart_code, int version, const char *base_code);
