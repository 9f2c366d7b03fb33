// What `qxabak bulk-extract` and `bulk-replace` say about their clients: one line per client on
// standard error (or one JSON object per client on standard output with --json), then the
// summary and where the log is.
#pragma once

#include "qxabak.h"

#include <string>

namespace qxabak {

struct BulkReport {
    bool json = false;
    bool lines = true;            // a line per client on standard error (not at a terminal, where
                                  // the progress bar shows the client and only failures get a line)
    const char *verb = "";        // "extracted" or "replaced"
    int done = 0;
    int failed = 0;
    int ignored = 0;
};

// The module's observer: `context` is the BulkReport.
void report_bulk_client(const QXABAKBulkClient *client, void *context);
// The summary at the end of the run: `log` is the log as the module names it, `data_folder` the
// folder it is under. Returns the log file's path.
void report_bulk_summary(const BulkReport &report, const std::string &log, const std::string &data_folder);

}  // namespace qxabak
