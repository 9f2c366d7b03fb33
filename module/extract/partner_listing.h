// The partner share listing of a partnership or LLP: one entry per dated share record of the
// share records file ("qdat3001.qxl") that falls into an accounting period, each backed by a
// current involvement of the partner in the business.
#pragma once

#include <cstdint>

// Listing entry, 125 bytes, little-endian; other bytes are 0. The first 25 bytes have the layout
// of an involvement table entry (trader_listing.h).
constexpr int PARTNER_ENTRY_SIZE = 125;
constexpr int PARTNER_ENTRY_JOINT = 21;          // 32-bit joint partner (persons only)
constexpr int PARTNER_ENTRY_RESERVED = 37;       // 32-bit, 0
constexpr int PARTNER_ENTRY_SHARE = 49;          // double; only when the end date is not 0
constexpr int PARTNER_ENTRY_DAYS = 57;           // 32-bit: end - start + 1
constexpr int PARTNER_ENTRY_PERIOD_DAYS = 61;    // 32-bit: period end - period start + 1
constexpr int PARTNER_ENTRY_FLAGS = 65;          // 32-bit share flags
constexpr int PARTNER_ENTRY_SPLIT_FIRST = 93;    // double (joint shares)
constexpr int PARTNER_ENTRY_SPLIT_SECOND = 101;  // double (joint shares)

// Share flags.
constexpr int32_t PARTNER_SHARE_UNDATED = 1;          // the entry has no dates within the period
constexpr int32_t PARTNER_SHARE_NOT_SPECIFIED = 4;    // the share is negative (-1.0: not specified)

constexpr double PARTNER_SHARE_UNSPECIFIED_VALUE = -1.0;
constexpr double PARTNER_EVEN_SPLIT = 50.0;

struct PartnerShareEntry {
    int32_t kind = 0;             // 1 type-2 party, 4 type-5 party, 2 a person whose own date ended it
    int32_t trader = 0;           // the partner's internal id
    int32_t account_order = 0;
    int32_t start = 0;
    int32_t end = 0;
    uint8_t flag = 0;             // the person record's trader flag byte
    int32_t joint_partner = 0;
    double share = 0.0;
    int32_t days = 0;
    int32_t period_days = 0;
    int32_t share_flags = 0;
    double split_first = 0.0;
    double split_second = 0.0;
};

PartnerShareEntry GetPartnerShareEntry(const unsigned char *list, int index);
void PutPartnerShareEntry(unsigned char *list, int index, const PartnerShareEntry &entry);

// Quiet flags: bit 0 set shows no message.
constexpr int PARTNER_LISTING_QUIET = 1;

// Lists the current business's partner shares that fall into the period (start, end) into a
// growable list (start it null with a count of 0; free it with FreeAccountTable). Persons, then
// type-2 parties, then type-5 parties; sorted by start date at the end. Messages show only when
// bit 0 of `quiet` is clear and `bulk` is 0 (a question not asked counts as Yes). 0, or 1 when a
// share has no matching involvement, the list could not grow (the list is then freed), the user
// stopped at the question, or there is nothing to list.
int ListPartnerShares(unsigned char **list, int *count, int32_t period_start, int32_t period_end, int quiet, int bulk);
