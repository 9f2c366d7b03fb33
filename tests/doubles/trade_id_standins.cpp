// Stand-ins of the module's id-update exports: they log what they are called with.
#include "trade_id_standins.h"

#include "interop_exports.h"

#include <cstdio>
#include <cstdlib>

namespace {

void log_call(const char *function, const int *old_ids, const int *new_ids, int count, PMCO_INT_REF client) {
    // Logging is off unless the variable is set. The file is opened in append mode on every call
    // and closed before returning, so each call's line is complete on disk and lines from
    // consecutive calls accumulate.
    const char *path = std::getenv(TRADE_ID_STANDIN_LOG);
    if (!path) return;
    FILE *log = std::fopen(path, "a");
    if (!log) return;
    std::fprintf(log, "%s %d ", function, count);
    // A comma precedes every id but the first, so ids {4,7,9} print as "4,7,9". A count of 0
    // prints no ids, but both separating spaces are still written.
    for (int i = 0; i < count; ++i) std::fprintf(log, i ? ",%d" : "%d", old_ids[i]);
    std::fputc(' ', log);
    for (int i = 0; i < count; ++i) std::fprintf(log, i ? ",%d" : "%d", new_ids[i]);
    std::fputc(' ', log);
    // Each byte is written as two lowercase hexadecimal digits, so a byte of 10 prints as "0a".
    for (unsigned char byte : client.bytes) std::fprintf(log, "%02x", byte);
    std::fputc('\n', log);
    std::fclose(log);
}

}  // namespace

void UpdateBPostings_MultipleTradeIds(int const *const old_ids, int const *const new_ids, int count,
                                      PMCO_INT_REF client) {
    // Each export passes its own name, so the test can tell which of the five wrote the line.
    log_call("UpdateBPostings_MultipleTradeIds", old_ids, new_ids, count, client);
}

void UpdateFixedAssets_MultipleTradeIds(int const *const old_ids, int const *const new_ids, int count,
                                        PMCO_INT_REF client) {
    log_call("UpdateFixedAssets_MultipleTradeIds", old_ids, new_ids, count, client);
}

void UpdateQDAT1204_MultipleTradeIds(int const *const old_ids, int const *const new_ids, int count,
                                     PMCO_INT_REF client) {
    log_call("UpdateQDAT1204_MultipleTradeIds", old_ids, new_ids, count, client);
}

void UpdateQDAT1325_MultipleTradeIds(int const *const old_ids, int const *const new_ids, int count,
                                     PMCO_INT_REF client) {
    log_call("UpdateQDAT1325_MultipleTradeIds", old_ids, new_ids, count, client);
}

void UpdateQDAT1350_MultipleTradeIds(int const *const old_ids, int const *const new_ids, int count,
                                     PMCO_INT_REF client) {
    log_call("UpdateQDAT1350_MultipleTradeIds", old_ids, new_ids, count, client);
}
