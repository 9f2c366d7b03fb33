// The partner share listing: the dated share records of the current business turned into one
// entry per share and partner within an accounting period.
#include "partner_listing.h"

#include "catalogue.h"
#include "client_context.h"
#include "host.h"
#include "involvement_browse.h"
#include "layout_people.h"
#include "person_file.h"
#include "share_file.h"
#include "trader_listing.h"
#include "ui_services.h"

#include <climits>
#include <string>

namespace {

constexpr const char *SHARE_ERROR_TITLE = "Share Allocation Error";
constexpr const char *SHARE_CONFLICT = "Partnership/share date conflict OR account order error";
constexpr const char *NO_PARTNERS = "No partners or partner shares set up; account period possibly unspecified/invalid";
constexpr const char *GROWTH_CONTEXT = "Profit Share Calculation";
constexpr int32_t LAST_PARTNER_KEY = 2147483642;
// Only involvements with this status can back a share.
constexpr int32_t TRADING_STATUS = 1;
constexpr int DATE_TEXT_CAPACITY = 16;

// One pass: the share record kind, the browse variant of its partners.
struct SharePass {
    int32_t kind;
    InvolvementVariant variant;
};

// The state shared by the three passes: the growing output list and its count, the period's
// bounds, and whether warnings may be shown.
struct Listing {
    unsigned char **list;
    int *count;
    int32_t period_start;
    int32_t period_end;
    bool messages;
};

// The involvement that backs a share.
struct Backing {
    int32_t account_order = 0;
    int32_t start = 0;
    int32_t end = 0;
    int32_t party_type = 0;
};

// Both bounds are inclusive.
bool within(const Listing &l, int32_t date) { return date >= l.period_start && date <= l.period_end; }

// Walks the involvements of a party (key 0) for one in the current business, trading, current on
// `date`, and with an account order number (or, `with_order` false, without one).
bool find_backing(InvolvementVariant variant, int32_t party, int32_t date, bool with_order, Backing *backing) {
    const int32_t business = g_client.business_recno;
    // The key parts start at INT32_MIN so the first read returns the party's first involvement.
    // Each later read continues from the number and start date just returned.
    int32_t number = INT32_MIN, started = INT32_MIN;
    while (BrowseInvolvements(variant, BT_GET_GREATER, INVOLVEMENTS_OF_PARTY, party, number, 0, started) == BT_OK) {
        const CurrentInvolvement &v = g_involvement;
        number = v.involvement_no;
        started = v.date_started;
        if (v.business_id != business || v.status != TRADING_STATUS) continue;
        // with_order true asks for a nonzero account order. False asks for none, which is the test
        // applied to a joint partner.
        if ((v.account_order != 0) != with_order) continue;
        // The involvement must be current on the date. For one that started 100 and ended 200,
        // date 200 passes and 201 does not; an end of 0 means open-ended.
        if (v.date_started > date || (v.date_ended != 0 && v.date_ended < date)) continue;
        if (backing) *backing = {v.account_order, v.date_started, v.date_ended, v.involved_type};
        return true;
    }
    return false;
}

// The date of the partner's next share record in this business, or false when there is none.
bool next_share_date(const ShareRecord &share, int32_t *date) {
    const int32_t business = g_client.business_recno;
    int32_t from_date = share.date, from_business = business;
    ShareRecord next;
    // Records of other businesses are skipped, each read continuing from the date and business of
    // the record just read.
    while (ReadShareRecord(BT_GET_GREATER, 1, share.kind, share.partner_id, from_date, from_business, &next) == BT_OK) {
        if (next.business_recno == business) {
            *date = next.date;
            return true;
        }
        from_date = next.date;
        from_business = next.business_recno;
    }
    return false;
}

// Person shares, and any other party type, get kind 0.
int32_t party_kind(int32_t party_type) {
    if (party_type == PARTY_BUSINESS) return TRADER_KIND_TYPE2_PARTY;
    if (party_type == PARTY_ORGANISATION) return TRADER_KIND_TYPE5_PARTY;
    return 0;
}

// A partner counts as listed when the trader and the party bits match. This is used only for
// shares outside the period, so each such partner appears once.
bool listed(const Listing &l, const PartnerShareEntry &entry) {
    for (int i = 0; i < *l.count; ++i) {
        const PartnerShareEntry e = GetPartnerShareEntry(*l.list, i);
        if (e.trader == entry.trader && (e.kind & TRADER_KIND_PARTY_BITS) == (entry.kind & TRADER_KIND_PARTY_BITS))
            return true;
    }
    return false;
}

// Completes the entry from its dates and the share record and appends it: 0, or 1 when the list
// could not grow (it is then gone).
int add_entry(const Listing &l, PartnerShareEntry entry, const ShareRecord &share) {
    // The day counts are inclusive and computed in 64 bits. For example, start 10 and end 19 give
    // 10 days.
    entry.days = int32_t(int64_t(entry.end) - entry.start + 1);
    entry.period_days = int32_t(int64_t(l.period_end) - l.period_start + 1);
    // Only dated entries take the share. An end of 0 marks the entry undated, and a negative share
    // is flagged as not specified.
    if (entry.end != 0)
        entry.share = (share.flags & SHARE_NOT_SPECIFIED) ? PARTNER_SHARE_UNSPECIFIED_VALUE : share.share;
    if (entry.end == 0)
        entry.share_flags = PARTNER_SHARE_UNDATED;
    else if (entry.share < 0)
        entry.share_flags = PARTNER_SHARE_NOT_SPECIFIED;
    // Splits are set only for joint partners. Both stored splits at 0.0 mean an even split.
    if (entry.joint_partner != 0) {
        const bool unsplit = share.split_first == 0.0 && share.split_second == 0.0;
        entry.split_first = unsplit ? PARTNER_EVEN_SPLIT : share.split_first;
        entry.split_second = unsplit ? PARTNER_EVEN_SPLIT : share.split_second;
    }
    if (GrowAccountTable(l.list, *l.count, PARTNER_ENTRY_SIZE, GROWTH_CONTEXT) != 0) {
        *l.count = 0;
        return 1;
    }
    PutPartnerShareEntry(*l.list, *l.count, entry);
    ++*l.count;
    return 0;
}

// Lists one share record: 0, or 1 when the listing fails.
int list_share(const Listing &l, const SharePass &pass, const ShareRecord &share) {
    const bool person = pass.kind == SHARE_KIND_PERSON;
    Backing backing;
    // Only a person share with a joint partner needs that partner to have a trading involvement
    // without an account order, current on the share's date.
    const bool joint_backed = !person || share.joint_partner == 0 ||
                              find_backing(InvolvementVariant::Persons, share.joint_partner, share.date, false, nullptr);
    // Either missing backing aborts the whole listing, with a warning when messages are allowed.
    if (!joint_backed || !find_backing(pass.variant, share.partner_id, share.date, true, &backing)) {
        if (l.messages) Warning_Anykey_gfor010(SHARE_ERROR_TITLE, SHARE_CONFLICT);
        return 1;
    }
    int32_t next_date = 0;
    const bool has_next = next_share_date(share, &next_date);
    // For example, with the period starting at 1000 and the next share dated 1000, this record
    // never applies within the period.
    if (has_next && next_date <= l.period_start) return 0;   // superseded before the period

    PersonDetails details;
    if (person) ReadPerson(share.partner_id, &details);   // unread: flag byte and date stay 0

    PartnerShareEntry entry;
    entry.kind = party_kind(backing.party_type);
    entry.trader = share.partner_id;
    entry.account_order = backing.account_order == 0 ? 1 : backing.account_order;
    if (person) {
        entry.flag = details.trader_flag;
        entry.joint_partner = share.joint_partner;
    }
    // The entry lies outside the period when the involvement starts after it, the share is dated
    // after it, or the involvement ended before it. Such an entry is added without dates, once per
    // trader and party.
    const bool outside = backing.start > l.period_end || share.date > l.period_end ||
                         (backing.end != 0 && backing.end < l.period_start);
    if (outside) return listed(l, entry) ? 0 : add_entry(l, entry, share);

    // The entry starts on the share's date when that falls inside the period after its first day,
    // otherwise on the period's start.
    entry.start = within(l, share.date) && share.date > l.period_start ? share.date : l.period_start;
    entry.end = l.period_end;
    // A date shortens the entry only when it is nonzero, inside the period, before the current end
    // and not before the start. The checks run in order: the involvement's end, then the ceasing
    // date (marked ceased), then the day before the next share (ceased cleared). With a period of
    // 1 to 365, an end of 300, ceased 200 and a next share at 150, the entry ends at 149 and is
    // not ceased.
    auto ends_share = [&](int32_t date) { return date != 0 && within(l, date) && date < entry.end && date >= entry.start; };
    if (ends_share(backing.end)) entry.end = backing.end;
    if (person && ends_share(details.date_ceased)) {
        entry.end = details.date_ceased;
        entry.kind |= TRADER_KIND_CEASED;
    }
    if (has_next && ends_share(next_date - 1)) {
        entry.end = next_date - 1;
        entry.kind &= ~TRADER_KIND_CEASED;
    }
    return add_entry(l, entry, share);
}

// Walks the business's share records of one kind backwards from the end of the period.
int list_pass(const Listing &l, const SharePass &pass) {
    const int32_t business = g_client.business_recno;
    // The date is one past the period's end, held at INT32_MAX so the addition cannot overflow.
    int32_t date = l.period_end == INT32_MAX ? INT32_MAX : l.period_end + 1;
    int32_t partner = LAST_PARTNER_KEY;
    ShareRecord share;
    // The walk goes backwards from the starting key, each read continuing from the date and
    // partner just read. The first share that fails to list stops the pass.
    while (ReadShareRecord(BT_GET_LESS, 0, pass.kind, business, date, partner, &share) == BT_OK) {
        date = share.date;
        partner = share.partner_id;
        if (list_share(l, pass, share) != 0) return 1;
    }
    return 0;
}

// The reference-counted open of the share records, without a report when the file is missing
// (a practice where no share was ever entered has none): whether it is open.
bool open_share_file() {
    // The file is opened only when nobody holds it. Each successful call adds one to the count,
    // which the caller gives back through CloseShareFile.
    if (g_share_file.open_count == 0 && OpenDataFile(g_share_file) != BT_OK) return false;
    ++g_share_file.open_count;
    return true;
}

bool all_undated(const Listing &l) {
    for (int i = 0; i < *l.count; ++i) {
        const PartnerShareEntry e = GetPartnerShareEntry(*l.list, i);
        if (e.start != 0 || e.end != 0) return false;
    }
    return true;
}

// "No shares for period <start> to <end>" (without the start when it is 0).
std::string no_shares_text(const Listing &l) {
    char date[DATE_TEXT_CAPACITY];
    std::string text = "No shares for period ";
    // The start date and " to " are left out when the period starts at 0.
    if (l.period_start != 0) text += std::string(Date_to_Char_genr010(l.period_start, date, "/")) + " to ";
    text += Date_to_Char_genr010(l.period_end, date, "/");
    return text;
}

// What is said when nothing, or nothing dated, was listed for the period: the result.
int check_period_listing(const Listing &l) {
    std::string text = no_shares_text(l);
    if (*l.count > 0) {
        if (!all_undated(l)) return 0;
        text += " - Continue?";
        if (!l.messages) return 0;
        return Warning_Yesno_gfor010(SHARE_ERROR_TITLE, text.c_str(), "N") == 0 ? 0 : 1;
    }
    if (l.messages) Warning_Anykey_gfor010(SHARE_ERROR_TITLE, text.c_str());
    return 1;
}

}  // namespace

// The head fields come through GetAccountEntry at the partner stride. The rest are read at their
// PARTNER_ENTRY offsets, with the doubles little-endian.
PartnerShareEntry GetPartnerShareEntry(const unsigned char *list, int index) {
    const AccountEntry head = GetAccountEntry(list, index, PARTNER_ENTRY_SIZE);
    const unsigned char *e = list + size_t(index) * PARTNER_ENTRY_SIZE;
    PartnerShareEntry entry;
    entry.kind = head.kind;
    entry.trader = head.trader;
    entry.account_order = head.account_order;
    entry.start = head.start;
    entry.end = head.end;
    entry.flag = head.flag;
    entry.joint_partner = get_i32(e + PARTNER_ENTRY_JOINT);
    entry.share = get_double_le(e + PARTNER_ENTRY_SHARE);
    entry.days = get_i32(e + PARTNER_ENTRY_DAYS);
    entry.period_days = get_i32(e + PARTNER_ENTRY_PERIOD_DAYS);
    entry.share_flags = get_i32(e + PARTNER_ENTRY_FLAGS);
    entry.split_first = get_double_le(e + PARTNER_ENTRY_SPLIT_FIRST);
    entry.split_second = get_double_le(e + PARTNER_ENTRY_SPLIT_SECOND);
    return entry;
}

void PutPartnerShareEntry(unsigned char *list, int index, const PartnerShareEntry &entry) {
    AccountEntry head;
    head.kind = entry.kind;
    head.trader = entry.trader;
    head.account_order = entry.account_order;
    head.start = entry.start;
    head.end = entry.end;
    head.flag = entry.flag;
    PutAccountEntry(list, index, head, PARTNER_ENTRY_SIZE);
    unsigned char *e = list + size_t(index) * PARTNER_ENTRY_SIZE;
    put_i32(e + PARTNER_ENTRY_JOINT, entry.joint_partner);
    // The reserved field is always written as 0.
    put_i32(e + PARTNER_ENTRY_RESERVED, 0);
    put_double_le(e + PARTNER_ENTRY_SHARE, entry.share);
    put_i32(e + PARTNER_ENTRY_DAYS, entry.days);
    put_i32(e + PARTNER_ENTRY_PERIOD_DAYS, entry.period_days);
    put_i32(e + PARTNER_ENTRY_FLAGS, entry.share_flags);
    put_double_le(e + PARTNER_ENTRY_SPLIT_FIRST, entry.split_first);
    put_double_le(e + PARTNER_ENTRY_SPLIT_SECOND, entry.split_second);
}

// Persons, type-2 parties and type-5 parties are listed in that order into the same list. Messages
// show only when neither quiet nor bulk is set.
int ListPartnerShares(unsigned char **list, int *count, int32_t period_start, int32_t period_end, int quiet, int bulk) {
    static constexpr SharePass passes[] = {
        {SHARE_KIND_PERSON, InvolvementVariant::Persons},
        {SHARE_KIND_BUSINESS, InvolvementVariant::Type2Parties},
        {SHARE_KIND_ORGANISATION, InvolvementVariant::Type5Parties},
    };
    const Listing l{list, count, period_start, period_end, (quiet & PARTNER_LISTING_QUIET) == 0 && bulk == 0};
    const bool opened = open_share_file();
    int result = 0;
    for (const SharePass &pass : passes) {
        result = list_pass(l, pass);
        if (result != 0) break;
    }
    // The period check runs only when period_end is nonzero.
    if (result == 0 && period_end != 0) result = check_period_listing(l);
    // After the passes and the check succeed, an empty list fails with a warning, and a non-empty
    // one is sorted on ACCOUNT_ENTRY_START.
    if (result == 0) {
        if (*count == 0) {
            if (l.messages) Warning_Anykey_gfor010(SHARE_ERROR_TITLE, NO_PARTNERS);
            result = 1;
        } else {
            SortAccountTable(*list, *count, PARTNER_ENTRY_SIZE, ACCOUNT_ENTRY_START);
        }
    }
    // The share file is closed only when this call opened it.
    if (opened) CloseShareFile(0);
    return result;
}
