// The involvement table of one extract run: entry 0 (all zero: the "unknown" trader, account
// order 0) followed by one entry per trader of the business, through which the posting sections
// turn the trader identifiers of posting lines into account order numbers.
#include "extract_sections.h"

#include "client_context.h"
#include "partner_listing.h"
#include "trader_listing.h"

#include <cstring>

namespace {

unsigned char *g_table = nullptr;
int g_table_count = 0;

// The whole time range the partner listing is asked for.
constexpr int32_t ALL_TIME_START = 0;
constexpr int32_t ALL_TIME_END = 2147483641;

bool is_partnership(int business_type) { return business_type == BUSINESS_PARTNERSHIP || business_type == BUSINESS_LLP; }

// Appends the first 25 bytes of each partner-share entry; 1 when the table could not grow.
int append_partners(unsigned char **table, int *count, int bulk) {
    unsigned char *list = nullptr;
    int listed = 0;
    int result = 0;
    if (ListPartnerShares(&list, &listed, ALL_TIME_START, ALL_TIME_END, 0, bulk) == 0) {
        for (int i = 0; i < listed; ++i) {
            result = GrowAccountTable(table, *count);
            if (result != 0) break;
            std::memcpy(*table + size_t(*count) * ACCOUNT_ENTRY_SIZE, list + size_t(i) * PARTNER_ENTRY_SIZE,
                        ACCOUNT_ENTRY_SIZE);
            ++*count;
        }
    }
    FreeAccountTable(&list);
    return result;
}

}  // namespace

int BuildInvolvementTable(int bulk) {
    FreeInvolvementTable();
    unsigned char *table = nullptr;
    int count = 0;
    if (GrowAccountTable(&table, count) != 0) return 1;
    count = 1;
    const int failed = is_partnership(g_client.business_type) ? append_partners(&table, &count, bulk)
                                                               : ListTraderInvolvements(&table, &count, 0, 0, 0);
    if (failed != 0) {
        FreeAccountTable(&table);
        return 1;
    }
    CheckAccountOrders(table, count, bulk);
    g_table = table;
    g_table_count = count;
    return 0;
}

void FreeInvolvementTable() {
    FreeAccountTable(&g_table);
    g_table_count = 0;
}

uint32_t LookUpInvolvement(int mode, int32_t trader, int32_t *kind) {
    for (int i = 0; i < g_table_count; ++i) {
        const AccountEntry entry = GetAccountEntry(g_table, i);
        const bool party = (entry.kind & TRADER_KIND_PARTY_BITS) != 0;
        if (entry.trader != trader || party != (mode == 0)) continue;
        if (kind) *kind = entry.kind;
        return uint32_t(entry.account_order);
    }
    return 0xFFFFFFFFu;
}
