// Restore steps of the post-file family: the post file ("P", or "G" for a group business), the
// partner shares ("Q"), the entries, periods and adjustments ("M"), the management-accounts
// partner shares ("N") and the business-tax file ("B"). Each step deletes the client's file of its
// kind for the chart, creates it again and writes the section's records into it, undoing what the
// extract made portable: period end dates become this database's account periods (found, or added
// when missing) and, on enhanced charts, account order numbers become this business's traders.
//
// Every step reads its whole section through the section readers, whatever happens to the
// writes: a record that cannot be written is counted as lost, and a file that cannot be made has
// its section read through and counted as lost, so that the next section's title is where the
// driver expects it.
#include "replace_steps.h"

#include "account_periods.h"
#include "adjustment_shares.h"
#include "adjustments.h"
#include "catalogue.h"
#include "client_context.h"
#include "client_files.h"
#include "host.h"
#include "involvement_browse.h"
#include "layout_post.h"
#include "partner_shares.h"
#include "period_links.h"
#include "post_family.h"
#include "post_file.h"
#include "post_tax.h"
#include "ui_services.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr int ENHANCED_CHART_VERSION = 2;
constexpr int MAX_PERIOD_INDEX = 20;
constexpr int32_t TRADING_STATUS = 1;               // the trading involvement, older numbering
constexpr int32_t LAST_INVOLVEMENT_NUMBER = 2147483642;
constexpr int TRADER_KIND_PERSON = 0;
constexpr int TRADER_KIND_TYPE2_PARTY = 1;
constexpr int TRADER_KIND_TYPE5_PARTY = 4;

constexpr const char *POST_FILE_TITLE = "Replace Post File";
constexpr const char *TRADER_WARNING_TITLE = "Replace Warning";
constexpr const char *ACCOUNT_PERIODS_TITLE = "Account Periods";
constexpr const char *ACCOUNT_PERIODS_ADDED =
    "Account period end dates not found will be added to file.\n"
    "When replace process completes, check period end dates are correct.";
constexpr const char *DATE_MISSING = "Account period end date missing - 31/12/90 assumed";
constexpr const char *GROUP_DATE_MISSING = "Account period end date missing - 31/12/90 Assumed";
constexpr const char *SOLE_TRADER_NOT_FOUND =
    "Trader not found. Postings and adjustments for trader will have 'Unknown' account order 0 (zero).";

// The date an entry whose period end date is missing is given.
int32_t AssumedEndDate() { return date_to_int(31, 12, 1990); }

bool EnhancedChart() { return g_client.chart_version >= ENHANCED_CHART_VERSION; }

std::string Number(int64_t value) { return std::to_string(value); }

std::string Plural(int64_t count, const char *one, const char *many) { return Number(count) + " " + (count == 1 ? one : many); }

// ---- items ----------------------------------------------------------------------------------------

// Calls visit(tag, data offset, data size) for each long-tag item (32-bit tag, signed 16-bit
// length, data) from `offset` to the end tag. The walk stays inside the record's `length` bytes
// and stops at an item whose length is negative or runs past the record.
template <class Visit>
void ForEachLongItem(unsigned char *record, int length, int offset, Visit visit) {
    for (int at = offset; at + LONG_ITEM_HEADER <= length;) {
        const uint32_t tag = uint32_t(get_i32(record + at));
        if (tag == LONG_TAG_END) return;
        const int size = get_i16(record + at + 4);
        const int data = at + LONG_ITEM_HEADER;
        if (size < 0 || data + size > length) return;
        visit(tag, data, size);
        at = data + size;
    }
}

// As ForEachLongItem for short-tag items (16-bit tag, 8-bit length, data).
template <class Visit>
void ForEachShortItem(unsigned char *record, int length, int offset, Visit visit) {
    for (int at = offset; at + SHORT_ITEM_HEADER <= length;) {
        const uint16_t tag = uint16_t(get_i16(record + at));
        if (tag == SHORT_TAG_END) return;
        const int size = record[at + 2];
        const int data = at + SHORT_ITEM_HEADER;
        if (data + size > length) return;
        visit(tag, data, size);
        at = data + size;
    }
}

// The data offset of the first 32-bit long-tag item with this tag, or -1.
int FindLongItem(unsigned char *record, int length, int offset, uint32_t wanted) {
    int found = -1;
    ForEachLongItem(record, length, offset, [&](uint32_t tag, int data, int size) {
        if (tag == wanted && size >= 4 && found < 0) found = data;
    });
    return found;
}

// ---- the target file of a step --------------------------------------------------------------------

// How a step reaches its kind of family file.
struct FamilyAccess {
    char letter;
    DataFile *file;
    int (*create)(const char *chart_code, const char *post_code);
    int (*open)(const char *chart_code, const char *post_code);
    int (*close)(int report);
    int (*write)(int operation, const void *record, uint32_t length);
};

const FamilyAccess POST_ACCESS{
    POST_FAMILY_POST,
    &g_post_file,
    [](const char *chart, const char *code) { return CreatePostFile(PostKind::Post, chart, code); },
    [](const char *chart, const char *code) { return OpenPostFile(PostKind::Post, chart, code); },
    [](int report) { return ClosePostFile(PostKind::Post, report); },
    [](int operation, const void *record, uint32_t length) { return WritePostFile(PostKind::Post, operation, record, length); },
};
const FamilyAccess GROUP_POST_ACCESS{
    POST_FAMILY_GROUP,
    &g_group_post_file,
    [](const char *chart, const char *code) { return CreatePostFile(PostKind::Group, chart, code); },
    [](const char *chart, const char *code) { return OpenPostFile(PostKind::Group, chart, code); },
    [](int report) { return ClosePostFile(PostKind::Group, report); },
    [](int operation, const void *record, uint32_t length) { return WritePostFile(PostKind::Group, operation, record, length); },
};
const FamilyAccess SHARES_ACCESS{POST_FAMILY_SHARES, &g_shares_file, CreatePartnerShares, OpenPartnerShares,
                                 ClosePartnerShares, WritePartnerShares};
const FamilyAccess ADJUSTMENTS_ACCESS{POST_FAMILY_ADJUSTMENTS, &g_adjustments_file, CreateAdjustments, OpenAdjustments,
                                      CloseAdjustments, WriteAdjustments};
const FamilyAccess ADJUSTMENT_SHARES_ACCESS{POST_FAMILY_ADJUSTMENT_SHARES, &g_adjustment_shares_file,
                                            CreateAdjustmentShares, OpenAdjustmentShares, CloseAdjustmentShares,
                                            WriteAdjustmentShares};
const FamilyAccess POST_TAX_ACCESS{POST_FAMILY_TAX, &g_post_tax_file, CreatePostTax, OpenPostTax, ClosePostTax,
                                   WritePostTax};

// The client's file of one kind, made afresh for a step, and what could not be written to it.
class TargetFile {
public:
    explicit TargetFile(const FamilyAccess &access) : access_(access) {
        char name[BT_MAX_NAME];
        BuildFileName(access.file->name_template, g_client.chart_code, PostCode().c_str(), name);
        name_ = name;
    }

    // Deletes, creates and opens the file. False when it cannot be had (status() says why; 0
    // when its name could have matched other clients' files, so nothing was touched).
    bool Recreate() {
        const std::string code = PostCode();
        if (!DeletePostFamilyExactly(access_.letter, g_client.chart_code, code.c_str())) return false;
        status_ = access_.create(g_client.chart_code, code.c_str());
        if (status_ == BT_OK) status_ = access_.open(g_client.chart_code, code.c_str());
        open_ = status_ == BT_OK;
        return open_;
    }

    // Inserts a record; a failure is counted (the last status kept) and the step goes on.
    bool Insert(const unsigned char *record, int length) {
        const int status = length > 0 ? access_.write(BT_INSERT, record, uint32_t(length)) : BT_INVALID_RECORD_LENGTH;
        if (status == BT_OK) return true;
        ++failed_;
        failed_status_ = status;
        return false;
    }

    void Close() {
        if (open_) access_.close(0);
        open_ = false;
    }

    // The failed inserts, as one lost count and line.
    void ReportFailedInserts() const {
        if (failed_ == 0) return;
        ReplaceLost(failed_, name_ + ": " + Plural(failed_, "record", "records") +
                                 " could not be written (record manager status " + Number(failed_status_) + ")");
    }

    const std::string &name() const { return name_; }
    int status() const { return status_; }

private:
    static std::string PostCode() { return std::string(g_client.post_file_code, strnlen(g_client.post_file_code, 3)); }

    const FamilyAccess &access_;
    std::string name_;
    int status_ = BT_OK;
    bool open_ = false;
    int64_t failed_ = 0;
    int failed_status_ = BT_OK;
};

// Counts the records of a section read through without being written.
class CountingSink : public SectionSink {
public:
    int64_t count = 0;
    void Record(int, unsigned char *, int) override { ++count; }
    void Entry(unsigned char *, int, bool, int32_t) override { ++count; }
};

// The section of a file that could not be had: read through, and its records counted as lost.
// 0, or 1 when the section itself could not be read.
int ReadThroughLost(ReplaceInput &in, int step, bool group_file, const TargetFile &target, const char *kind) {
    CountingSink counter;
    const bool read = ReadSection(in, step, group_file, counter);
    const std::string why = target.status() == BT_OK
                                ? std::string(" was not replaced: its name could match other clients' files")
                                : " could not be created or opened (record manager status " + Number(target.status()) + ")";
    ReplaceLost(std::max<int64_t>(counter.count, 1), target.name() + why + "; " + kind + " not restored (" +
                                                         Plural(counter.count, "record", "records") + ")");
    return read ? 0 : 1;
}

// ---- account periods ------------------------------------------------------------------------------

// Opens the account periods for a step, creating the file when the practice has none yet (only
// when nobody holds it open: creating opens and closes it).
int OpenPeriodsForStep() {
    if (g_periods_file.open_count == 0) {
        const int created = CreateAccountPeriods();
        if (created != BT_OK) return created;
    }
    return OpenAccountPeriods();
}

// Whether the period with this record number is the current business's, with this end date;
// it is then the current period record.
bool PeriodIsBusinessEnding(int32_t id, int32_t end_date) {
    return id != 0 && ReadPeriodById(id) == BT_OK && g_period.business_recno == g_client.business_recno &&
           g_period.end_date == end_date;
}

// A new period of the current business ending on `end_date`, numbered by the record manager's
// counter. A number the counter gives that a period already has (periods made without the
// counter) is passed over.
int AddAccountPeriod(int32_t end_date) {
    constexpr int ATTEMPTS = 100;
    int status = BT_DUPLICATE_KEY;
    for (int attempt = 0; attempt < ATTEMPTS && status == BT_DUPLICATE_KEY; ++attempt) {
        AccountPeriod period;
        period.id = NewAccountPeriodId();
        if (period.id == 0) return BT_IO_ERROR;
        period.business_recno = g_client.business_recno;
        period.end_date = end_date;
        status = WriteAccountPeriod(BT_INSERT, period);
    }
    return status;
}

// The link of a period to the current business and chart, made when missing.
int EnsurePeriodLink(int32_t period_id) {
    int status = OpenPeriodLinks();
    if (status != BT_OK && CreatePeriodLinks() == BT_OK) status = OpenPeriodLinks();
    if (status != BT_OK) return status;
    PeriodLinkKey link;
    link.period = period_id;
    link.business_recno = g_client.business_recno;
    CopyText(link.chart, sizeof link.chart, g_client.chart_code, 4);
    status = ReadPeriodLinks(BT_GET_EQUAL, link, 3);
    if (status == BT_KEY_NOT_FOUND || status == BT_END_OF_FILE) status = InsertPeriodLink(link);
    const int closed = ClosePeriodLinks(0);
    return status != BT_OK ? status : closed;
}

// The period of the current business with this end date, added when missing: 0 with g_period
// holding it, or a record-manager status.
int FindOrAddPeriod(int *shown, int32_t known, int32_t end_date, bool silent) {
    if (PeriodIsBusinessEnding(known, end_date)) return BT_OK;
    const int found = FindPeriodByEndDate(g_client.business_recno, end_date);
    if (found != BT_KEY_NOT_FOUND && found != BT_END_OF_FILE) return found;
    if (shown && *shown == 0 && !silent) Anykey_gfor010(ACCOUNT_PERIODS_TITLE, ACCOUNT_PERIODS_ADDED);
    if (shown) ++*shown;
    return AddAccountPeriod(end_date);
}

// ---- traders ---------------------------------------------------------------------------------------

InvolvementVariant VariantOfKind(int kind) {
    if (kind == TRADER_KIND_TYPE5_PARTY) return InvolvementVariant::Type5Parties;
    if (kind == TRADER_KIND_TYPE2_PARTY) return InvolvementVariant::Type2Parties;
    return InvolvementVariant::Persons;
}

// The word the trader warning names the business's traders by; null for types that have none.
const char *TraderWord(int business_type) {
    switch (business_type) {
    case BUSINESS_LIMITED_COMPANY:
    case BUSINESS_GROUP: return "director";
    case BUSINESS_PARTNERSHIP: return "partner";
    case BUSINESS_OTHER: return "officer";
    case BUSINESS_LLP: return "member";
    case BUSINESS_INCORPORATED_CHARITY:
    case BUSINESS_UNINCORPORATED_CHARITY:
    case BUSINESS_INCORPORATED_CHARITY_GROUP:
    case BUSINESS_UNINCORPORATED_CHARITY_GROUP: return "trustee";
    default: return nullptr;
    }
}

// The warning given once per replace when a trader is not found; empty for business types that
// give none.
std::string TraderWarning(bool any_trader) {
    if (g_client.business_type == BUSINESS_SOLE_TRADER) return SOLE_TRADER_NOT_FOUND;
    const char *word = TraderWord(g_client.business_type);
    if (!word) return "";
    const std::string w = word;
    if (!any_trader)
        return "Client has NO " + w + "s registered (or one or more are missing).\n\nALL postings and adjustments for " +
               w + "s will be attributed to 'Unknown' (account order 0).";
    return "Client has at least one " + w +
           " missing or with a different account order to that of the extracted client.\n\nPostings and adjustments "
           "that cannot be attributed to any " +
           w + " will be attributed to 'Unknown' (account order 0).";
}

// Walks back through the business's involvements in the role group from (`started`, last
// number), newest first, handing each trading one to `visit` until it returns true. False when a
// step of the walk did not move back (it would meet the same record again).
template <typename Visit>
bool WalkTradingInvolvements(InvolvementVariant variant, int32_t business_recno, int32_t started, Visit visit) {
    int32_t party = business_recno, number = LAST_INVOLVEMENT_NUMBER, status = TRADING_STATUS;
    while (BrowseInvolvements(variant, BT_GET_LESS, INVOLVEMENTS_IN_BUSINESS, party, number, status, started) == BT_OK) {
        const CurrentInvolvement &v = g_involvement;
        if (v.business_id == party && v.involvement_no == number && v.status == status && v.date_started == started)
            return false;
        party = v.business_id;
        number = v.involvement_no;
        status = v.status;
        started = v.date_started;
        if (v.business_id != business_recno || v.status != TRADING_STATUS) continue;
        if (visit(TradingInvolvement{v.date_started, v.involvement_no, v.account_order, v.involved_id})) return true;
    }
    return true;
}

// The business's trading involvements of the role group, newest first, read in one walk the
// first time the replace asks for them.
const TradersOfBusiness &TradersOf(InvolvementVariant variant, int32_t business_recno) {
    const auto [at, added] = g_replace.traders.try_emplace({int(variant), business_recno});
    TradersOfBusiness &traders = at->second;
    if (added)
        traders.complete = WalkTradingInvolvements(variant, business_recno, INT32_MAX, [&](const TradingInvolvement &t) {
            traders.involvements.push_back(t);
            return false;
        });
    return traders;
}

// The trader with this (positive) account order among the business's trading involvements of a
// kind that started by `date`, newest first, or 0. `any_trader` tells whether there was any.
int32_t FindTrader(int kind, int32_t account_order, int32_t date, int32_t business_recno, bool *any_trader) {
    const InvolvementVariant variant = VariantOfKind(kind);
    int32_t trader = 0;
    const auto match = [&](const TradingInvolvement &t) {
        *any_trader = true;
        if (account_order > 0 && t.account_order == account_order) trader = t.involved_id;
        return trader != 0;
    };
    const TradersOfBusiness &known = TradersOf(variant, business_recno);
    if (!known.complete) {
        // The one walk could not be read whole: walk from the date itself, as the list would.
        WalkTradingInvolvements(variant, business_recno, date, match);
        return trader;
    }
    for (const TradingInvolvement &t : known.involvements) {
        // The walk back from (date, last number) meets only the involvements keyed before it.
        if (t.date_started > date || (t.date_started == date && t.involvement_no >= LAST_INVOLVEMENT_NUMBER)) continue;
        if (match(t)) break;
    }
    return trader;
}

// ---- posting items --------------------------------------------------------------------------------

struct TraderSlot {
    uint16_t tag;
    uint32_t mask;        // the slot holds a party (kind 1 and above)
    uint32_t kind4_bit;   // the party is of record type 5
};
constexpr TraderSlot TRADER_SLOTS[] = {
    {LINE_TAG_TRADER1, LINE_FLAG_TRADER1, LINE_FLAG_TRADER1_KIND4},
    {LINE_TAG_TRADER2, LINE_FLAG_TRADER2, LINE_FLAG_TRADER2_KIND4},
    {LINE_TAG_TRADER3, LINE_FLAG_TRADER3, LINE_FLAG_TRADER3_KIND4},
};
constexpr int POSTING_SLOTS = 3;      // posting lines: the three slots the extract mapped
constexpr int ADJUSTMENT_SLOTS = 2;   // adjustments: the first two

// Which of the chart families' posting tags a chart keeps: 1303-1304 (ELTD, EPST), 1305-1306
// (ELTF, EPSF), 1307-1310 (ICHA, UCHA, ACAD). A chart belongs to a family by its own code or
// its base chart code.
struct ChartFamilies {
    bool company = false;
    bool enterprise = false;
    bool charity = false;
};

bool CodeIsOneOf(const std::string &code, std::initializer_list<const char *> codes) {
    for (const char *c : codes)
        if (code == c) return true;
    return false;
}

ChartFamilies FamiliesOfChart() {
    char base[5] = {};
    ReadChartBaseCode(g_client.chart_code, base);
    const std::string own(g_client.chart_code, strnlen(g_client.chart_code, 4)), other(base);
    ChartFamilies f;
    f.company = CodeIsOneOf(own, {"ELTD", "EPST"}) || CodeIsOneOf(other, {"ELTD", "EPST"});
    f.enterprise = CodeIsOneOf(own, {"ELTF", "EPSF"}) || CodeIsOneOf(other, {"ELTF", "EPSF"});
    f.charity = CodeIsOneOf(own, {"ICHA", "UCHA", "ACAD"}) || CodeIsOneOf(other, {"ICHA", "UCHA", "ACAD"});
    return f;
}

// Whether the chart keeps the value of a family tag (tags outside 1303-1310 are no family's).
bool ChartKeepsTag(const ChartFamilies &f, uint16_t tag) {
    if (tag < LINE_TAG_COMPANY_SECTORS || tag > LINE_TAG_CHARITY_SECTORS + 3) return true;
    if (tag < LINE_TAG_ENTERPRISE_SECTORS) return f.company;
    if (tag < LINE_TAG_CHARITY_SECTORS) return f.enterprise;
    return f.charity;
}

// How a posting line or adjustment is translated.
struct PostingRules {
    int slots = POSTING_SLOTS;
    int32_t period_end = 0;                  // 0: unknown, the posting's own date (tag 1005) is used
    const ChartFamilies *families = nullptr; // null: the family tags are left as they are
};

// Turns the account orders of a posting's trader slots into this business's traders (kind 4
// for a slot whose kind-4 bit is set, the bit then cleared; kind 1 for a slot holding a party;
// else a person), clears the family tags the chart does not keep, and writes the posting flags
// back.
void TranslatePosting(unsigned char *record, int length, int items, const PostingRules &rules) {
    int flags_at = -1;
    int32_t posting_date = 0;
    ForEachShortItem(record, length, items, [&](uint32_t tag, int data, int size) {
        if (size < 4) return;
        if (tag == LINE_TAG_FLAGS && flags_at < 0) flags_at = data;
        if (tag == LINE_TAG_DATE && posting_date == 0) posting_date = get_i32(record + data);
    });
    uint32_t flags = flags_at >= 0 ? uint32_t(get_i32(record + flags_at)) : 0;
    const int32_t date = rules.period_end != 0 ? rules.period_end : posting_date;
    ForEachShortItem(record, length, items, [&](uint32_t tag, int data, int size) {
        for (int s = 0; s < rules.slots; ++s) {
            const TraderSlot &slot = TRADER_SLOTS[s];
            if (tag != slot.tag || size < 4) continue;
            int kind = TRADER_KIND_PERSON;
            if (flags & slot.kind4_bit) {
                kind = TRADER_KIND_TYPE5_PARTY;
                flags &= ~slot.kind4_bit;
            } else if (flags & slot.mask) {
                kind = TRADER_KIND_TYPE2_PARTY;
            }
            const int32_t trader =
                LookUpTrader(kind, get_i32(record + data), date, g_client.business_recno, slot.mask, &flags, g_replace.bulk);
            put_i32(record + data, trader);
            return;
        }
        if (rules.families && !ChartKeepsTag(*rules.families, uint16_t(tag))) std::memset(record + data, 0, size_t(size));
    });
    if (flags_at >= 0) put_i32(record + flags_at, int32_t(flags));
}

// ---- "P" and "G" ----------------------------------------------------------------------------------

// Translates and writes the post file's records: posting entries get this database's account
// periods, their postings this business's traders.
class PostFileSink : public SectionSink {
public:
    PostFileSink(TargetFile &target, bool group)
        : target_(target), group_(group), items_(group ? GROUP_POST_ITEMS : POST_ITEMS) {
        if (EnhancedChart() && !group) families_ = FamiliesOfChart();
    }

    void Record(int list, unsigned char *record, int length) override {
        if (list == LIST_POST_LINE) return Posting(record, length);
        target_.Insert(record, length);
    }

    void Entry(unsigned char *record, int length, bool has_date, int32_t end_date) override {
        entry_number_ = get_i32(record + POST_KEY2);
        entry_end_ = 0;
        entry_written_ = false;
        entry_status_ = "Entry " + Number(entry_number_);
        ReplaceStatus(entry_status_.c_str());
        const int period_at = FindLongItem(record, length, items_, ENTRY_TAG_PERIOD);
        NoteDataMining(record, length);
        const int32_t extract_period = period_at >= 0 ? get_i32(record + period_at) : 0;
        if (extract_period < 1) {
            // An entry without an account period was extracted without a date: it is restored as
            // it was, with nothing to translate.
            ++without_period_;
            ReplaceStatus((entry_status_ + " has no account period - restored as it was").c_str());
            entry_written_ = target_.Insert(record, length);
            return;
        }
        const bool dated = has_date && end_date > 0;
        const int32_t date = dated ? end_date : DateMissing();
        if (EnsureAccountPeriod(&shown_, extract_period, date, g_replace.bulk) != BT_OK) {
            ++untranslated_entries_;
            return;
        }
        // The entry's own period, before the other period items make theirs the current one.
        const int32_t target_period = g_period.id;
        const int32_t target_end = g_period.end_date;
        entry_end_ = dated ? target_end : 0;
        if (target_end > latest_end_) {
            latest_end_ = target_end;
            g_replace.recorded_entry_id = target_period;
            g_replace.recorded_entry_number = entry_number_;
        }
        put_i32(record + period_at, target_period);
        TranslateOtherPeriods(record, length);
        entry_written_ = target_.Insert(record, length);
        g_replace.record_map.emplace(extract_period, target_period);
        g_replace.period_list.emplace_back(extract_period, target_period);
    }

    // What the step could not restore, and the entries restored without a period.
    void Report() const {
        if (untranslated_entries_ > 0)
            ReplaceLost(untranslated_entries_ + skipped_postings_,
                        target_.name() + ": " + Plural(untranslated_entries_, "posting entry", "posting entries") +
                            " whose account period could not be found or added were not restored, with their " +
                            Plural(skipped_postings_, "posting", "postings"));
        if (without_period_ > 0 && g_replace.bulk)
            ReplaceNotice(POST_FILE_TITLE, (target_.name() + ": " + Plural(without_period_, "posting entry", "posting entries") +
                                            " without an account period restored as they were")
                                               .c_str());
    }

private:
    // Tag 111 with the value 2: the replace tells the data-mining library that postings changed.
    void NoteDataMining(unsigned char *record, int length) {
        ForEachLongItem(record, length, items_, [&](uint32_t tag, int data, int size) {
            if (tag == ENTRY_TAG_FLAGS && size >= 1 && (record[data] & ENTRY_FLAG_DATA_MINING)) g_replace.data_mining = 1;
        });
    }

    // The other period items (tag 110) hold end dates: each becomes the period with that end date
    // (added when missing), or 0 when none can be had. Values of 0 or less stay.
    void TranslateOtherPeriods(unsigned char *record, int length) {
        ForEachLongItem(record, length, items_, [&](uint32_t tag, int data, int size) {
            if (tag != ENTRY_TAG_OTHER_PERIOD || size < 4) return;
            const int32_t end_date = get_i32(record + data);
            if (end_date <= 0) return;
            const bool found = EnsureAccountPeriod(&shown_, 0, end_date, g_replace.bulk) == BT_OK;
            put_i32(record + data, found ? g_period.id : 0);
        });
    }

    // The end date of an entry that came without one, with its message the first time in the step.
    int32_t DateMissing() {
        if (!date_message_shown_) ReplaceNotice(POST_FILE_TITLE, group_ ? GROUP_DATE_MISSING : DATE_MISSING);
        date_message_shown_ = true;
        return AssumedEndDate();
    }

    void Posting(unsigned char *record, int length) {
        if (!entry_written_) {
            ++skipped_postings_;
            return;
        }
        if (EnhancedChart()) {
            PostingRules rules;
            rules.period_end = entry_end_;
            rules.families = group_ ? nullptr : &families_;
            TranslatePosting(record, length, items_, rules);
        }
        ReplaceStatus((entry_status_ + " Posting " + Number(get_i32(record + POST_KEY2))).c_str());
        target_.Insert(record, length);
    }

    TargetFile &target_;
    const bool group_;
    const int items_;
    ChartFamilies families_;
    int shown_ = 0;                   // account-period messages of the step
    bool date_message_shown_ = false;
    int32_t latest_end_ = 0;
    int32_t entry_number_ = 0;
    int32_t entry_end_ = 0;           // the entry's real period end date; 0 when it came without one
    bool entry_written_ = false;
    std::string entry_status_;
    int64_t without_period_ = 0;
    int64_t untranslated_entries_ = 0;
    int64_t skipped_postings_ = 0;
};

// ---- "Q" --------------------------------------------------------------------------------------------

// Partner shares: the period of a share record (key 1, tag 2) becomes the target period the post
// file's entries gave it; a period no entry named keeps its number.
class PartnerSharesSink : public SectionSink {
public:
    explicit PartnerSharesSink(TargetFile &target) : target_(target) {}

    void Record(int, unsigned char *record, int length) override {
        ReplaceStatus("Partner Shares");
        if (length >= SHARES_KEY_SIZE && get_i32(record + SHARES_KEY1) == SHARES_TYPE_PERIOD_SHARES)
            ForEachLongItem(record, length, SHARES_ITEMS, [&](uint32_t tag, int data, int size) {
                if (tag == SHARES_TAG_PERIOD && size >= 4) TranslatePeriod(record + data);
            });
        target_.Insert(record, length);
    }

    void Report() const {
        if (untranslated_ > 0 && g_replace.bulk)
            ReplaceNotice(POST_FILE_TITLE, (target_.name() + ": " + Plural(untranslated_, "partner share", "partner shares") +
                                            " name an account period no posting entry named; kept as extracted")
                                               .c_str());
    }

private:
    void TranslatePeriod(unsigned char *value) {
        const int32_t period = get_i32(value);
        for (const auto &[extract, target] : g_replace.period_list) {
            if (extract != period) continue;
            put_i32(value, target);
            return;
        }
        ++untranslated_;
    }

    TargetFile &target_;
    int64_t untranslated_ = 0;
};

// ---- "M" --------------------------------------------------------------------------------------------

// Entries, periods and adjustments: an entry record's period (tag 3) becomes the period its posting
// entry got in the post file; adjustments get this business's traders, dated by their period.
class AdjustmentsSink : public SectionSink {
public:
    AdjustmentsSink(TargetFile &target, bool post_file_open) : target_(target), post_file_open_(post_file_open) {}

    void Record(int, unsigned char *record, int length) override {
        const int32_t type = get_i32(record + ADJUST_RECORD_TYPE);
        if (type >= POST_SHORT_TAG_TYPES) return Adjustment(record, length);
        ReplaceStatus(("Entry " + Number(get_i32(record + ADJUST_KEY2))).c_str());
        if (type == ADJUST_TYPE_PERIOD) NotePeriodDate(record, length);
        target_.Insert(record, length);
    }

    void Entry(unsigned char *record, int length, bool has_date, int32_t end_date) override {
        const int32_t entry = get_i32(record + ADJUST_KEY2);
        ReplaceStatus(("Entry " + Number(entry)).c_str());
        const int period_at = FindLongItem(record, length, ADJUST_ITEMS, ADJUST_TAG_PERIOD);
        const int32_t extract_period = period_at >= 0 ? get_i32(record + period_at) : 0;
        if (extract_period < 1) {
            ++without_period_;
            target_.Insert(record, length);
            return;
        }
        const int32_t target_period = TargetPeriod(entry, extract_period, has_date && end_date > 0, end_date);
        if (target_period == 0) {
            ++untranslated_;
            return;
        }
        put_i32(record + period_at, target_period);
        target_.Insert(record, length);
    }

    void Report() const {
        if (untranslated_ > 0)
            ReplaceLost(untranslated_, target_.name() + ": " + Plural(untranslated_, "entry record", "entry records") +
                                           " whose account period could not be found were not restored");
        if (without_period_ > 0 && g_replace.bulk)
            ReplaceNotice(POST_FILE_TITLE, (target_.name() + ": " + Plural(without_period_, "entry record", "entry records") +
                                            " without an account period restored as they were")
                                               .c_str());
    }

private:
    // The period record of a period index (tag 100, 1 to 20) gives the date of its adjustments
    // (tag 102).
    void NotePeriodDate(unsigned char *record, int length) {
        int32_t index = 0, date = 0;
        ForEachLongItem(record, length, ADJUST_ITEMS, [&](uint32_t tag, int data, int size) {
            if (size < 4) return;
            if (tag == ADJUST_TAG_PERIOD_INDEX) index = get_i32(record + data);
            if (tag == ADJUST_TAG_PERIOD_DATE) date = get_i32(record + data);
        });
        if (index >= 1 && index <= MAX_PERIOD_INDEX) dates_[index] = date;
    }

    // The period of the entry's posting entry in the restored post file (0 when there is none):
    // it was translated there from the same extract period.
    int32_t HeaderPeriod(int32_t entry, bool *read) const {
        *read = post_file_open_ &&
                ReadPostFile(PostKind::Post, BT_GET_EQUAL, {POST_TYPE_ENTRY, entry}, 2, nullptr, 0) == BT_OK;
        if (!*read) return 0;
        const int length = int(std::min<uint32_t>(g_post_file.block.data_length, sizeof g_post_file.record));
        const int period_at = FindLongItem(g_post_file.record, length, POST_ITEMS, ENTRY_TAG_PERIOD);
        return period_at >= 0 ? get_i32(g_post_file.record + period_at) : 0;
    }

    // The target period of an entry record, or 0 when none can be found.
    int32_t TargetPeriod(int32_t entry, int32_t extract_period, bool dated, int32_t end_date) {
        bool header_read = false;
        const int32_t header_period = HeaderPeriod(entry, &header_read);
        if (header_read && header_period == extract_period) {
            // The same number on both sides: it stands when it is this business's period of that date.
            if (!dated || PeriodIsBusinessEnding(extract_period, end_date)) return extract_period;
            return FindPeriodByEndDate(g_client.business_recno, end_date) == BT_OK ? g_period.id : 0;
        }
        if (header_read && header_period != 0) return header_period;
        if (dated && FindPeriodByEndDate(g_client.business_recno, end_date) == BT_OK) return g_period.id;
        return 0;
    }

    void Adjustment(unsigned char *record, int length) {
        const int32_t type = get_i32(record + ADJUST_RECORD_TYPE);
        const int32_t index = get_i32(record + ADJUST_KEY2);
        ReplaceStatus(("Entry " + Number(int64_t(type) - POST_LINE_TYPE_BASE) + " Period " + Number(index) + " Adj. " +
                       Number(get_i32(record + ADJUST_KEY3)))
                          .c_str());
        if (EnhancedChart()) {
            PostingRules rules;
            rules.slots = ADJUSTMENT_SLOTS;
            rules.period_end = index >= 1 && index <= MAX_PERIOD_INDEX ? dates_[index] : 0;
            TranslatePosting(record, length, ADJUST_ITEMS, rules);
        }
        target_.Insert(record, length);
    }

    TargetFile &target_;
    const bool post_file_open_;
    int32_t dates_[MAX_PERIOD_INDEX + 1] = {};
    int64_t untranslated_ = 0;
    int64_t without_period_ = 0;
};

// ---- "N" and "B" --------------------------------------------------------------------------------------

// Writes every record as it came.
class CopyingSink : public SectionSink {
public:
    CopyingSink(TargetFile &target, const char *status) : target_(target), status_(status) {}
    void Record(int, unsigned char *record, int length) override {
        ReplaceStatus(status_);
        target_.Insert(record, length);
    }

private:
    TargetFile &target_;
    const char *status_;
};

// A step that writes its section's records as they came, on a file made afresh.
int RunCopyStep(ReplaceInput &in, int step, const FamilyAccess &access, const char *status, const char *kind) {
    TargetFile target(access);
    ReplaceStatus(status);
    if (!target.Recreate()) return ReadThroughLost(in, step, false, target, kind);
    CopyingSink sink(target, status);
    const bool read = ReadSection(in, step, false, sink);
    target.Close();
    target.ReportFailedInserts();
    return read ? 0 : 1;
}

}  // namespace

// ---- the steps --------------------------------------------------------------------------------------

int RestorePostFile(ReplaceInput &in, bool group_file) {
    ForgetRepeatedLookUps();
    TargetFile target(group_file ? GROUP_POST_ACCESS : POST_ACCESS);
    const char *kind = group_file ? "group post file" : "post file";
    g_replace.recorded_entry_id = 0;
    g_replace.recorded_entry_number = 0;
    const int periods = OpenPeriodsForStep();
    if (periods != BT_OK) {
        ReplaceLost(1, "The account periods could not be opened (record manager status " + Number(periods) +
                           "): the " + kind + " was not restored");
        CountingSink counter;
        return ReadSection(in, STEP_POST_FILE, group_file, counter) ? 0 : 1;
    }
    int result;
    if (!target.Recreate()) {
        result = ReadThroughLost(in, STEP_POST_FILE, group_file, target, kind);
    } else {
        PostFileSink sink(target, group_file);
        result = ReadSection(in, STEP_POST_FILE, group_file, sink) ? 0 : 1;
        target.Close();
        target.ReportFailedInserts();
        sink.Report();
    }
    CloseAccountPeriods(0);
    return result;
}

int RestorePartnerShares(ReplaceInput &in) {
    TargetFile target(SHARES_ACCESS);
    ReplaceStatus("Partner Shares");
    if (!target.Recreate()) return ReadThroughLost(in, STEP_PARTNER_SHARES, false, target, "partner shares");
    PartnerSharesSink sink(target);
    const bool read = ReadSection(in, STEP_PARTNER_SHARES, false, sink);
    target.Close();
    target.ReportFailedInserts();
    sink.Report();
    return read ? 0 : 1;
}

int RestoreEntriesPeriodsAdjustments(ReplaceInput &in) {
    ForgetRepeatedLookUps();
    TargetFile target(ADJUSTMENTS_ACCESS);
    const char *kind = "entries, periods and adjustments";
    const int periods = OpenPeriodsForStep();
    if (periods != BT_OK) {
        ReplaceLost(1, "The account periods could not be opened (record manager status " + Number(periods) +
                           "): the " + kind + " were not restored");
        CountingSink counter;
        return ReadSection(in, STEP_ADJUSTMENTS, false, counter) ? 0 : 1;
    }
    int result;
    if (!target.Recreate()) {
        result = ReadThroughLost(in, STEP_ADJUSTMENTS, false, target, kind);
    } else {
        // The restored post file says which period each entry got.
        const bool post_file_open = OpenPostFile(PostKind::Post, g_client.chart_code, g_client.post_file_code) == BT_OK;
        AdjustmentsSink sink(target, post_file_open);
        result = ReadSection(in, STEP_ADJUSTMENTS, false, sink) ? 0 : 1;
        if (post_file_open) ClosePostFile(PostKind::Post, 0);
        target.Close();
        target.ReportFailedInserts();
        sink.Report();
    }
    CloseAccountPeriods(0);
    return result;
}

int RestoreManagementPartnerShares(ReplaceInput &in) {
    return RunCopyStep(in, STEP_ADJUSTMENT_SHARES, ADJUSTMENT_SHARES_ACCESS, "Man. accounts partner shares",
                                    "management-accounts partner shares");
}

int RestoreBusinessTaxFile(ReplaceInput &in) {
    if (g_replace.business_tax_answer < 1)
        return RunCopyStep(in, STEP_POST_TAX, POST_TAX_ACCESS, "Business tax", "business tax data");
    // The user chose to keep the client's business tax data: the section is only read past.
    ReplaceStatus("Business tax");
    SectionSink nothing;
    return ReadSection(in, STEP_POST_TAX, false, nothing) ? 0 : 1;
}

int EnsureAccountPeriod(int *shown, int32_t known, int32_t end_date, bool silent) {
    const PeriodLookUp look_up{g_client.business_recno, known, end_date, g_client.chart_code};
    const auto cached = g_replace.periods.find(look_up);
    if (cached != g_replace.periods.end()) {
        g_period = cached->second;
        return BT_OK;
    }
    const int opened = OpenPeriodsForStep();
    if (opened != BT_OK) return opened;
    int status = FindOrAddPeriod(shown, known, end_date, silent);
    // The period is linked to the chart also when it was there already: it may be used on this
    // chart for the first time.
    if (status == BT_OK) status = EnsurePeriodLink(g_period.id);
    CloseAccountPeriods(0);
    if (status == BT_OK) g_replace.periods.emplace(look_up, g_period);
    return status;
}

void ForgetRepeatedLookUps() {
    g_replace.periods.clear();
    g_replace.traders.clear();
}

int32_t LookUpTrader(int kind, int32_t account_order, int32_t date, int32_t business_recno, uint32_t mask,
                     uint32_t *posting_flags, bool bulk) {
    // Account order 0 is the "Unknown" trader itself: nothing to look up, nothing to warn about.
    if (account_order == 0) return 0;
    bool any_trader = false;
    // A negative order (a trader the extract could not name) matches nobody: the walk then only
    // tells the warning whether the business has traders at all.
    if (account_order > 0 || !g_replace.trader_warning) {
        const int32_t trader = FindTrader(kind, account_order, date, business_recno, &any_trader);
        if (trader != 0) return trader;
    }
    if (!g_replace.trader_warning) {
        // ReplaceNotice shows a box, or in a bulk replace (`bulk`) writes the log line.
        (void)bulk;
        const std::string warning = TraderWarning(any_trader);
        if (!warning.empty()) ReplaceNotice(TRADER_WARNING_TITLE, warning.c_str());
    }
    g_replace.trader_warning = 1;
    if (posting_flags) *posting_flags &= ~mask;
    return 0;
}
