/*
 * Keeps the period links file and the key of its last read. A record here is just its key bytes
 * with the rest zeroed, so pack builds both the read key and the inserted record. Deletion acts on
 * whichever record the last read positioned on.
 */
#include "period_links.h"

#include "catalogue.h"
#include "layout_periods.h"

#include <cstring>

DataFile g_period_links_file{"QDAT3002.QXL", FileFolder::Data, PERIOD_LINK_RECORD_SIZE, {}, 0, {}, {}};
PeriodLinkKey g_period_link_key;

namespace {

constexpr int CHART_SIZE = 5;
// Bytes compared for 0 to 3 leading fields: none, the period, period and business, then the whole
// key including the chart.
constexpr int LEADING_BYTES[] = {0, 4, 8, PERIOD_LINK_KEY_SIZE};

void pack(const PeriodLinkKey &key, unsigned char *out) {
    // Zeroing the whole record first pads a chart shorter than 4 characters with NULs and leaves
    // every non-key byte zero.
    std::memset(out, 0, PERIOD_LINK_RECORD_SIZE);
    put_i32(out + PERIOD_LINK_PERIOD_ID, key.period);
    put_i32(out + PERIOD_LINK_BUSINESS_RECNO, key.business_recno);
    // At most 4 chart characters are stored, even when key.chart has no terminator.
    std::memcpy(out + PERIOD_LINK_CHART, key.chart, strnlen(key.chart, CHART_SIZE - 1));
}

}  // namespace

int OpenPeriodLinks() { return OpenDataFile(g_period_links_file); }

int ClosePeriodLinks(int report) { return CloseDataFile(g_period_links_file, report); }

int CreatePeriodLinks() { return CreateDataFile(g_period_links_file); }

int ReadPeriodLinks(int operation, const PeriodLinkKey &key, int leading) {
    unsigned char wanted[PERIOD_LINK_RECORD_SIZE];
    pack(key, wanted);
    // leading is clamped to 0..3, so -1 compares nothing and 5 compares the whole key.
    const int compared = LEADING_BYTES[leading < 0 ? 0 : leading > 3 ? 3 : leading];
    const int status = ReadMatching(g_period_links_file, operation, wanted, PERIOD_LINK_KEY_SIZE, compared);
    if (status == BT_OK || status == BT_KEY_NOT_FOUND) {
        const unsigned char *k = g_period_links_file.key;
        g_period_link_key.period = get_i32(k + PERIOD_LINK_PERIOD_ID);
        g_period_link_key.business_recno = get_i32(k + PERIOD_LINK_BUSINESS_RECNO);
        std::memset(g_period_link_key.chart, 0, CHART_SIZE);
        // The stored chart is 4 bytes with no terminator of its own. The fifth byte stays the NUL
        // set just above.
        std::memcpy(g_period_link_key.chart, k + PERIOD_LINK_CHART, CHART_SIZE - 1);
    }
    return status;
}

int InsertPeriodLink(const PeriodLinkKey &link) {
    unsigned char record[PERIOD_LINK_RECORD_SIZE];
    pack(link, record);
    return WriteDataFile(g_period_links_file, BT_INSERT, record, sizeof record);
}

int DeletePeriodLink() { return WriteDataFile(g_period_links_file, BT_DELETE, nullptr, 0); }
