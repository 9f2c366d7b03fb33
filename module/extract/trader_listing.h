// The traders of a business for the extract's involvement table: one 25-byte entry per trading
// involvement (a person or another party) with the account order number its postings travel
// under, the check that no two traders share an account order number, and the growable tables
// both this listing and the partner-share listing build.
#pragma once

#include <cstdint>

// Involvement table entry, 25 bytes, little-endian:
//   0  kind (32-bit)            0 a person; value 1 a party of record type 2, value 4 a party of
//                               record type 5 (value 2 marks a person whose own date ended a share)
//   4  trader (32-bit)          the involved party's internal id, as posting lines store it
//   8  account order (32-bit)   the number written into the extract in its place
//   12 start (32-bit), 16 end (32-bit)
//   20 flag byte                the person record's trader flag byte
constexpr int ACCOUNT_ENTRY_SIZE = 25;
constexpr int ACCOUNT_ENTRY_KIND = 0;
constexpr int ACCOUNT_ENTRY_TRADER = 4;
constexpr int ACCOUNT_ENTRY_ORDER = 8;
constexpr int ACCOUNT_ENTRY_START = 12;
constexpr int ACCOUNT_ENTRY_END = 16;
constexpr int ACCOUNT_ENTRY_FLAG = 20;

constexpr int32_t TRADER_KIND_TYPE2_PARTY = 1;
constexpr int32_t TRADER_KIND_CEASED = 2;
constexpr int32_t TRADER_KIND_TYPE5_PARTY = 4;
// The kind bits that make an entry a party rather than a person.
constexpr int32_t TRADER_KIND_PARTY_BITS = TRADER_KIND_TYPE2_PARTY | TRADER_KIND_TYPE5_PARTY;

struct AccountEntry {
    int32_t kind = 0;
    int32_t trader = 0;
    int32_t account_order = 0;
    int32_t start = 0;
    int32_t end = 0;
    uint8_t flag = 0;
};

// Entry `index` of a table of entries `entry_size` bytes apart (the first 25 bytes of a
// partner-share entry have the same layout).
AccountEntry GetAccountEntry(const unsigned char *table, int index, int entry_size = ACCOUNT_ENTRY_SIZE);
void PutAccountEntry(unsigned char *table, int index, const AccountEntry &entry, int entry_size = ACCOUNT_ENTRY_SIZE);

// Makes room for entry `count` (the table then holds count + 1 entries, the new one zeroed): 0.
// When memory runs out the table is freed and set to null, `No_Memory_gmen020` shows `context`,
// and the result is 1.
int GrowAccountTable(unsigned char **table, int count, int entry_size = ACCOUNT_ENTRY_SIZE,
                     const char *context = "Account Tables");
void FreeAccountTable(unsigned char **table);

// Sorts the entries by the signed 32-bit field at `field_offset`, ascending, by passes of
// neighbour swaps until a pass swaps nothing: entries with equal values keep their order.
void SortAccountTable(unsigned char *table, int count, int entry_size, int field_offset);

// Appends an entry for each trading involvement (status 1) of the current business: persons,
// then type-2 parties (kind 1), then type-5 parties (kind 4), taken when they overlap the period
// (start, end; an end of 0 leaves the period open). Persons without an account order number are
// left out unless `include_without_order` is set; nobody without one is listed for partnerships
// and LLPs. Then the table is sorted by start date. 0, or 1 when the table could not grow (the
// table is then gone).
int ListTraderInvolvements(unsigned char **table, int *count, int32_t period_start, int32_t period_end,
                           int include_without_order);

// Looks for traders that share an account order number, or one trader under two numbers (not for
// partnerships and LLPs). Each clash is reported for the later entry of the pair, at most one per
// earlier entry: sole traders are told once that more than one person is nominated; other
// businesses are shown the trader's name with the choice to open the involvements. `quiet`
// (bulk runs) shows nothing. 0 and the table sorted by account order number, or 1 and the table
// left as it was.
int CheckAccountOrders(unsigned char *table, int count, int quiet = 0);

// The name a trader is shown under: a person's display name, a type-2 party's business name, or
// "Organisation" and its id for a type-5 party (the practice keeps no record of those); the id
// in decimal when the record cannot be read. `out` holds at least 48 bytes.
void TraderDisplayName(int32_t kind, int32_t trader, char *out, int capacity);
