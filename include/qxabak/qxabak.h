// What libqxabak.so exports: the module's entry points, called by the suite's host, and the
// helpers the qxabak host program uses for its listings. The library is built with hidden
// visibility; only what is declared here with QXABAK_API can be found in it.
#pragma once

#include "client_reference.h"
#include "host.h"

#include <cstdint>

#define QXABAK_API __attribute__((visibility("default")))

extern "C" {

// The module's session: runs the menu command the host posted to its main window, then returns.
QXABAK_API int32_t QXABAKWinMain(qxdllctl *control, void *unused);
// A replace started outside a session, for the client the host has selected.
QXABAK_API void SingleReplaceWinMain(qxdllctl *control);
// The host's current client changed: the module follows it. 0 when it did.
QXABAK_API int QXABAKCurrChange(qxdllctl *control);
// How the last menu command ended, for a host that reports it: 0 done, 1 failed or refused,
// -1 no command ran.
QXABAK_API int QXABAKLastCommandResult(void);

// For the host's client listing: the charts of accounts that hold data for a business. -1 none;
// 0 one, its code in `chart_code` (5 bytes); 1 or more: several, the first found in `chart_code`;
// -2 when the configuration cannot be read.
QXABAK_API int QXABAKFindClientCharts(char *chart_code, int32_t business_recno);
// For the host's listings: the name of a business type ("Limited Company", ... "Not Specified").
QXABAK_API const char *QXABAKBusinessTypeName(int business_type);

// For `qxabak verify` and `qxabak inspect`: reads a whole extract file as a replace would check
// it, and changes nothing. 0 when the file would restore whole, 1 when it is refused. *report
// gets the header, the sections in order (offset, bytes, records) and, for a refused file, the
// reason and the byte offset, as text or as one JSON object; release it with QXABAKFreeReport.
QXABAK_API int QXABAKInspectExtractFile(const char *path, int json, char **report);
QXABAK_API void QXABAKFreeReport(char *report);

// For a host that reports bulk runs client by client (qxabak --json): each client or extract file
// of a Bulk Extract or Bulk Replace as it ends. The texts live until the observer returns.
struct QXABAKBulkClient {
    const char *client_id;   // the client; for a file the folder scan left out, what its name decodes to
    const char *file;        // the extract file written or read (folder and name)
    const char *outcome;     // "extracted", "replaced", "failed" or "ignored" (left out by the scan)
    const char *reason;      // the run's log lines about it, one per line; empty when there are none
};
typedef void (*QXABAKBulkObserver)(const struct QXABAKBulkClient *client, void *context);
// Null stops the reports.
QXABAK_API void QXABAKSetBulkObserver(QXABAKBulkObserver observer, void *context);
// The log of the last bulk run, as the trace facility names it: "Logs\\Bulk_Replace_Log_<time>"
// (without ".trc", relative to the current folder); empty before any run.
QXABAK_API const char *QXABAKBulkLogPath(void);

}

// The multiple-trade id updates, with C++ linkage: after a client's trades were given new ids
// outside the module (the interop library rebuilds them), each rewrites the trade ids its files
// keep for that client from old_ids[i] to new_ids[i] (the first entry of an old id listed twice
// wins): tax data "qdat1204.qxl" (ids not in the list get fresh ids above every id in use, so
// that no two records meet on one key), leased cars "qdat1325.qxl", per-trade business-tax
// records of types 65, 215 and 251 "qdat1350.qxl", the fixed-asset policies of the current chart
// and the client's post-file business-tax records (family "b"). `client` names the business
// (bytes 1 to 4); the chart is the module's current chart. A count of 0 or less, or a null list,
// changes nothing. A failed update is reported, in a bulk replace counted for its log.
QXABAK_API void UpdateQDAT1204_MultipleTradeIds(const int *const old_ids, const int *const new_ids, int count,
                                                PMCO_INT_REF client);
QXABAK_API void UpdateQDAT1325_MultipleTradeIds(const int *const old_ids, const int *const new_ids, int count,
                                                PMCO_INT_REF client);
QXABAK_API void UpdateQDAT1350_MultipleTradeIds(const int *const old_ids, const int *const new_ids, int count,
                                                PMCO_INT_REF client);
QXABAK_API void UpdateFixedAssets_MultipleTradeIds(const int *const old_ids, const int *const new_ids, int count,
                                                   PMCO_INT_REF client);
QXABAK_API void UpdateBPostings_MultipleTradeIds(const int *const old_ids, const int *const new_ids, int count,
                                                 PMCO_INT_REF client);
