// The traders of the current business (persons, type-2 and type-5 parties) with their account
// order numbers, and the check that those numbers tell the traders apart.
#include "trader_listing.h"

#include "catalogue.h"
#include "client_context.h"
#include "datafile.h"
#include "involvement_browse.h"
#include "layout_people.h"
#include "person_file.h"
#include "relations.h"
#include "ui_services.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *ACCOUNT_ORDER_TITLE = "Account Order Number";
constexpr const char *SOLE_TRADER_CLASH = "More than one person nominated as trader";
constexpr const char *NOT_UNIQUE = "has not been allocated a unique order number";
constexpr int32_t TRADING_STATUS = 1;   // the trading involvement, in the older numbering
constexpr int NAME_CAPACITY = 64;

bool is_partnership(int business_type) { return business_type == BUSINESS_PARTNERSHIP || business_type == BUSINESS_LLP; }

// One pass of the listing: the involvement browse variant and the kind its entries get.
struct TraderPass {
    InvolvementVariant variant;
    int32_t kind;
};

// What a person adds to an entry: the date the person ceased and the trader flag byte.
struct PersonPart {
    int32_t ceased = 0;
    uint8_t flag = 0;
};

// A person record that cannot be read adds nothing: no cease date, so the entry is kept, and a
// flag of 0.
PersonPart read_person_part(int32_t person) {
    PersonDetails details;
    if (ReadPerson(person, &details) != BT_OK) return {};
    return {details.date_ceased, details.trader_flag};
}

// The entry of the involvement just browsed, or false when it is not taken.
bool entry_of_involvement(const TraderPass &pass, int32_t period_start, int32_t period_end,
                          int include_without_order, AccountEntry *entry) {
    const CurrentInvolvement &v = g_involvement;
    // An involvement is taken only when it overlaps the period. With a period of 100 to 200, one
    // started at 250 or ended at 90 is dropped. An end of 0, on either side, leaves that side
    // open.
    if (period_end != 0 && v.date_started > period_end) return false;
    if (v.date_ended != 0 && v.date_ended < period_start) return false;
    const bool person = pass.kind == 0;
    PersonPart part;
    if (person) {
        part = read_person_part(v.involved_id);
        if (part.ceased != 0 && part.ceased < period_start) return false;
    }
    // Partnerships and LLPs drop every involvement without an account order number, parties as
    // well as persons. Other businesses drop only persons without one, and keep them when
    // `include_without_order` is set.
    if (v.account_order == 0 && is_partnership(g_client.business_type)) return false;
    if (person && v.account_order == 0 && !include_without_order) return false;

    entry->kind = pass.kind;
    entry->trader = v.involved_id;
    // A person's order number below 1 is stored as 0; a party without one is stored as 1.
    if (person)
        entry->account_order = v.account_order < 1 ? 0 : v.account_order;
    else
        entry->account_order = v.account_order == 0 ? 1 : v.account_order;
    // The entry covers the overlap. A period of 100 to 200 and an involvement from 50 to 150 give
    // 100 to 150. The same involvement with no end gives 100 to 200. When the period is open as
    // well, the end stays 0.
    entry->start = v.date_started > period_start ? v.date_started : period_start;
    // A period end of 0 leaves the period open: an end date of the involvement then stands.
    const bool ended_inside = v.date_ended != 0 && (period_end == 0 || v.date_ended < period_end);
    entry->end = ended_inside ? v.date_ended : period_end;
    if (person) {
        // A person who ceased before that end ends the entry there: ceased 120 above gives 100 to
        // 120. An open end of 0 takes the cease date.
        if (part.ceased != 0 && (entry->end == 0 || part.ceased < entry->end)) entry->end = part.ceased;
        entry->flag = part.flag;
    }
    return true;
}

// Walks the business's trading involvements of one variant; 1 when the table could not grow.
int list_pass(const TraderPass &pass, unsigned char **table, int *count, int32_t period_start, int32_t period_end,
              int include_without_order) {
    const int32_t business = g_client.business_recno;
    // The browse key starts at involvement number 0, status 1 and start 0. It is set from each
    // involvement read before that involvement is judged, so skipped ones still move the walk on.
    // The first involvement that is not trading ends the pass.
    int32_t number = 0, status = TRADING_STATUS, started = 0;
    while (BrowseInvolvements(pass.variant, BT_GET_GREATER, INVOLVEMENTS_IN_BUSINESS, business, number, status,
                              started) == BT_OK) {
        if (g_involvement.status != TRADING_STATUS) break;
        number = g_involvement.involvement_no;
        status = g_involvement.status;
        started = g_involvement.date_started;
        AccountEntry entry;
        if (!entry_of_involvement(pass, period_start, period_end, include_without_order, &entry)) continue;
        // On failure GrowAccountTable has already freed the table and set it to null; `*count`
        // keeps its old value.
        if (GrowAccountTable(table, *count) != 0) return 1;
        PutAccountEntry(*table, *count, entry);
        ++*count;
    }
    return 0;
}

bool same_trader(const AccountEntry &a, const AccountEntry &b) {
    // Only the party bits decide. A person marked ceased (kind 2) is the same trader as the
    // unmarked person with that id. A person and a party with the same id are different traders.
    return a.trader == b.trader && (a.kind & TRADER_KIND_PARTY_BITS) == (b.kind & TRADER_KIND_PARTY_BITS);
}

bool clash(const AccountEntry &a, const AccountEntry &b) {
    // Person 7 under orders 1 and 2 is a clash: one trader, two numbers. Person 7 and person 9
    // both under order 3 are also a clash: two traders, one number.
    return same_trader(a, b) ? a.account_order != b.account_order : a.account_order == b.account_order;
}

// Shows the clash of `entry`; `told` keeps the sole trader's message to one per check.
void report_clash(const AccountEntry &entry, bool *told) {
    // A sole trader's clash is shown once however many pairs clash. `told` lives in the calling
    // check, so each check starts afresh.
    if (g_client.business_type == BUSINESS_SOLE_TRADER) {
        if (!*told) Anykey_gfor010(ACCOUNT_ORDER_TITLE, SOLE_TRADER_CLASH);
        *told = true;
        return;
    }
    char name[NAME_CAPACITY];
    TraderDisplayName(entry.kind, entry.trader, name, sizeof name);
    // The role, the name and the second text make the one line the prompt's "^e%s" shows.
    char text[NAME_CAPACITY + 96];
    std::snprintf(text, sizeof text, g_client.business_type == BUSINESS_OTHER ? "Officer %s %s" : "Director %s %s", name,
                  NOT_UNIQUE);
    // 'C' is the default answer. 'I' or 'i' opens the relations of the current business.
    const char answer = wp_promptbox(ACCOUNT_ORDER_TITLE, "^e%s", "Involvements|Cancel", 'C', text);
    if (answer == 'I' || answer == 'i') BrowseRelations_glue010(PARTY_BUSINESS, g_client.business_recno);
}

// The name of a business of the business file, read without touching the module's business
// record (which holds the current business).
bool read_business_name(int32_t recno, char *out, int capacity) {
    // Static, so the file description and its record buffer outlive the call; the file is still
    // opened and closed on each call.
    static DataFile businesses{"qdat1201.qxl", FileFolder::Data, BUSINESS_RECORD_SIZE, {}, 0, {}, {}};
    if (OpenDataFile(businesses) != BT_OK) return false;
    unsigned char key[4];
    put_i32(key, recno);
    const bool found = ReadDataFile(businesses, BT_GET_EQUAL, key, sizeof key) == BT_OK;
    // The name is copied only when the record was found; otherwise `out` is left as it was.
    if (found)
        CopyText(out, size_t(capacity), reinterpret_cast<const char *>(businesses.record + BUSINESS_NAME),
                 BUSINESS_NAME_SIZE - 1);
    CloseDataFile(businesses, 0);
    return found;
}

}  // namespace

AccountEntry GetAccountEntry(const unsigned char *table, int index, int entry_size) {
    const unsigned char *e = table + size_t(index) * size_t(entry_size);
    AccountEntry entry;
    entry.kind = get_i32(e + ACCOUNT_ENTRY_KIND);
    entry.trader = get_i32(e + ACCOUNT_ENTRY_TRADER);
    entry.account_order = get_i32(e + ACCOUNT_ENTRY_ORDER);
    entry.start = get_i32(e + ACCOUNT_ENTRY_START);
    entry.end = get_i32(e + ACCOUNT_ENTRY_END);
    entry.flag = e[ACCOUNT_ENTRY_FLAG];
    return entry;
}

void PutAccountEntry(unsigned char *table, int index, const AccountEntry &entry, int entry_size) {
    unsigned char *e = table + size_t(index) * size_t(entry_size);
    put_i32(e + ACCOUNT_ENTRY_KIND, entry.kind);
    put_i32(e + ACCOUNT_ENTRY_TRADER, entry.trader);
    put_i32(e + ACCOUNT_ENTRY_ORDER, entry.account_order);
    put_i32(e + ACCOUNT_ENTRY_START, entry.start);
    put_i32(e + ACCOUNT_ENTRY_END, entry.end);
    e[ACCOUNT_ENTRY_FLAG] = entry.flag;
}

// The new size must fit an int: with 25-byte entries, `count` + 1 may reach INT_MAX / 25, which is
// 85899345. A null table grows from nothing, because realloc then allocates. A negative count or
// any failure frees the table.
int GrowAccountTable(unsigned char **table, int count, int entry_size, const char *context) {
    void *grown = nullptr;
    if (count >= 0 && entry_size > 0 && int64_t(count) + 1 <= INT_MAX / entry_size)
        grown = std::realloc(*table, size_t(count + 1) * size_t(entry_size));
    if (!grown) {
        FreeAccountTable(table);
        No_Memory_gmen020(context);
        return 1;
    }
    *table = static_cast<unsigned char *>(grown);
    std::memset(*table + size_t(count) * size_t(entry_size), 0, size_t(entry_size));
    return 0;
}

void FreeAccountTable(unsigned char **table) {
    std::free(*table);
    *table = nullptr;
}

// When there is no memory for the swap entry, the table is left unsorted and nothing reports it.
void SortAccountTable(unsigned char *table, int count, int entry_size, int field_offset) {
    if (!table || count < 2) return;
    unsigned char *swap = static_cast<unsigned char *>(std::malloc(size_t(entry_size)));
    if (!swap) return;
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = 0; i + 1 < count; ++i) {
            unsigned char *a = table + size_t(i) * size_t(entry_size);
            unsigned char *b = a + entry_size;
            // Equal values are never swapped, which keeps the sort stable.
            if (get_i32(a + field_offset) <= get_i32(b + field_offset)) continue;
            std::memcpy(swap, a, size_t(entry_size));
            std::memcpy(a, b, size_t(entry_size));
            std::memcpy(b, swap, size_t(entry_size));
            swapped = true;
        }
    }
    std::free(swap);
}

// Entries are appended after the `*count` already in the table. Persons are listed before parties,
// and the stable sort by start keeps that order among entries with the same start.
int ListTraderInvolvements(unsigned char **table, int *count, int32_t period_start, int32_t period_end,
                           int include_without_order) {
    static constexpr TraderPass passes[] = {
        {InvolvementVariant::Persons, 0},
        {InvolvementVariant::Type2Parties, TRADER_KIND_TYPE2_PARTY},
        {InvolvementVariant::Type5Parties, TRADER_KIND_TYPE5_PARTY},
    };
    for (const TraderPass &pass : passes)
        if (list_pass(pass, table, count, period_start, period_end, include_without_order) != 0) return 1;
    SortAccountTable(*table, *count, ACCOUNT_ENTRY_SIZE, ACCOUNT_ENTRY_START);
    return 0;
}

// Each earlier entry is compared with every later one. Only the first clash found for an earlier
// entry is reported, and the rest of its pairs are skipped. Partnerships and LLPs are not checked
// and are always sorted. A null or empty table gives 0 and is not sorted.
int CheckAccountOrders(unsigned char *table, int count, int quiet) {
    if (!table || count < 1) return 0;
    int result = 0;
    if (!is_partnership(g_client.business_type)) {
        bool told = false;
        for (int i = 0; i < count; ++i) {
            const AccountEntry earlier = GetAccountEntry(table, i);
            for (int j = i + 1; j < count; ++j) {
                const AccountEntry later = GetAccountEntry(table, j);
                if (!clash(earlier, later)) continue;
                result = 1;
                if (!quiet) report_clash(later, &told);
                break;
            }
        }
    }
    if (result == 0) SortAccountTable(table, count, ACCOUNT_ENTRY_SIZE, ACCOUNT_ENTRY_ORDER);
    return result;
}

// The type-2 bit is tested first, so a kind with both party bits is named as a type-2 party. Any
// kind without party bits is read as a person, including a ceased person.
void TraderDisplayName(int32_t kind, int32_t trader, char *out, int capacity) {
    if (!out || capacity <= 0) return;
    out[0] = 0;
    if (kind & TRADER_KIND_TYPE2_PARTY) {
        if (read_business_name(trader, out, capacity)) return;
    } else if (kind & TRADER_KIND_TYPE5_PARTY) {
        std::snprintf(out, size_t(capacity), "Organisation %d", trader);
        return;
    } else {
        PersonDetails details;
        if (ReadPerson(trader, &details) == BT_OK) {
            CopyText(out, size_t(capacity), details.display_name, PERSON_DISPLAY_NAME_LENGTH);
            return;
        }
    }
    // Reached when the business or person record cannot be read: the id alone, in decimal.
    std::snprintf(out, size_t(capacity), "%d", trader);
}
