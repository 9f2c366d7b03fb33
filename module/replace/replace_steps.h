// The replace's module-wide state and its restore steps. The driver (replace_driver.cpp) reads
// each section's title and hands the section to its step; every step reads its whole section
// through section_readers.h (so the parse-only pass and the restore read it alike) with a sink
// that translates and writes what it is given.
//
// A step never stops reading its section because a write failed: it counts what it could not
// restore in g_replace.lost (with a line for the log) and goes on, and the driver then ends the
// replace as a failure. A step returns 0, or a positive value when the replace must stop (the
// user chose to, or the section could not be read).
#pragma once

#include "account_periods.h"
#include "replace_stream.h"
#include "section_readers.h"

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// Extract account-period record number -> target account-period record number. An insert of a
// key already there leaves its value.
using RecordNumberMap = std::map<int32_t, int32_t>;

// An account period looked up for an entry: the business, the period number tried first and the
// end date (the chart is the replace's own for the whole run).
struct PeriodLookUp {
    int32_t business_recno = 0;
    int32_t known = 0;
    int32_t end_date = 0;
    std::string chart;
    bool operator<(const PeriodLookUp &o) const {
        return std::tie(business_recno, known, end_date, chart) < std::tie(o.business_recno, o.known, o.end_date, o.chart);
    }
};

// A trading involvement of a business as the trader look-up walks them: newest first.
struct TradingInvolvement {
    int32_t date_started = 0;
    int32_t involvement_no = 0;
    int32_t account_order = 0;
    int32_t involved_id = 0;
};
// The trading involvements of one business for one role group (its involvement variant), or
// nothing yet when the walk met a record it could not step past.
struct TradersOfBusiness {
    bool complete = false;
    std::vector<TradingInvolvement> involvements;
};

struct ReplaceState {
    bool bulk = false;
    int32_t yes_to_all = 0;                  // while 1, every question of the replace counts as Yes
    char progress_text[71] = {};             // the progress form's text (70 characters)
    int32_t data_mining = 0;                 // a restored posting entry's flags item held 2
    int32_t trader_warning = 0;              // the trader warning was given in this replace
    std::vector<std::pair<int32_t, int32_t>> period_list;   // (extract period, target period)
    RecordNumberMap record_map;
    int32_t recorded_entry_id = 0;           // the posting entry whose period ends latest
    int32_t recorded_entry_number = 0;
    int32_t business_tax_answer = 0;         // -1: business tax data is to be replaced
    bool trades_whole = false;               // the check found the multiple-trades section whole
    // What could not be restored: records whose write failed, a file that could not be opened.
    // Any of it ends the replace as a failure; `log` says what, one line each.
    int64_t lost = 0;
    std::vector<std::string> log;
    // What the restore steps look up again and again, kept for the run: every entry names its
    // account period and every posting line up to three traders, and neither the periods once
    // found (or added) and linked to the chart nor the business's traders change while the
    // post-file family is restored.
    std::map<PeriodLookUp, AccountPeriod> periods;
    std::map<std::pair<int, int32_t>, TradersOfBusiness> traders;   // (variant, business)
};
extern ReplaceState g_replace;

// Puts the replace state back to its start-up value.
void ResetReplaceState();

// Counts what a step could not restore and keeps its line for the log (bulk) or the user.
void ReplaceLost(int64_t count, const std::string &line);
// A message of a restore step: a box (title and text) in an interactive replace, a line of the
// log in a bulk one.
void ReplaceNotice(const char *title, const char *text);
// Sets the progress text and shows it on the status line.
void ReplaceStatus(const char *text);

// ---- the post-file family (restore_posting.cpp) ------------------------------------------------
// Each deletes the client's file of its kind for the chart, creates it again and writes the
// section's records into it, translating account periods and traders.
int RestorePostFile(ReplaceInput &in, bool group_file);                    // "P" or "G"
int RestorePartnerShares(ReplaceInput &in);                                // "Q"
int RestoreEntriesPeriodsAdjustments(ReplaceInput &in);                    // "M"
int RestoreManagementPartnerShares(ReplaceInput &in);                      // "N"
int RestoreBusinessTaxFile(ReplaceInput &in);                              // "B"
// The period of the current business with this end date, made when missing (the first time in a
// step with a message unless silent), and linked to the chart: 0 with g_period holding it, else
// a record-manager status. `known`: a period number to try first.
int EnsureAccountPeriod(int *shown, int32_t known, int32_t end_date, bool silent);
// The identifier of the trader with this account order in the business's role group of `kind`
// (0, 1 or 4), or 0 with the once-per-replace warning.
int32_t LookUpTrader(int kind, int32_t account_order, int32_t date, int32_t business_recno, uint32_t mask,
                     uint32_t *posting_flags, bool bulk);
// Forgets the periods and traders the run has looked up, so that the next look-ups read them
// again: each step that looks them up starts from what the files hold.
void ForgetRepeatedLookUps();

// ---- per-trade files (restore_trades.cpp) ------------------------------------------------------
int RestoreBuildingAllowances(ReplaceInput &in);
int RestoreLeasedCars(ReplaceInput &in);
int RestoreBusinessTaxRecords(ReplaceInput &in);

// ---- interop data and client dates (restore_interop.cpp) ---------------------------------------
// The iXBRL section: restored through the interop library (SQL back end, when the user agrees),
// else read through. 0, or 1 when the section could not be read or the library refused it.
int ReplaceIXBRL(ReplaceInput &in, int32_t business_recno, int kind, bool delete_first);
int SkipIXBRL(ReplaceInput &in);
// The client's multiple trades: deleted (before the business-tax data is restored) and restored
// from the last section. ReplaceMultipleTrades returns 1 when its section could not be read.
void DeleteMultipleTrades(int32_t business_recno, int kind);
int ReplaceMultipleTrades(ReplaceInput &in, int32_t business_recno, int kind);
// The three client dates into the business's kind-6 practice record, the record's other fields
// kept. 0, or 1 when the section could not be read or the record not written.
int RestoreClientDates(ReplaceInput &in, int32_t business_recno);

// ---- business tax data (restore_business_tax.cpp) --------------------------------------------
// The client's business tax data: tax data and notes per period, business-tax and tax-share
// records. `business_tax_answer`: below 1 (-1: the user chose to, 0: not asked) the client's data
// of those kinds is replaced; above 0 the section is only read past. 0, or 1 when the section
// could not be read.
int Replace_Business_Tax(int32_t *business_tax_answer, ReplaceInput &in, bool bulk);
// Asks whether the business tax data is to be replaced: -1 in *business_tax_answer and 0 when
// it is; else a positive answer and whether to go on at all (non-zero stops the replace).
int Confirm_Business_Tax_Replace(int32_t *business_tax_answer);

// ---- F variables (restore_fvar.cpp) -------------------------------------------------------------
int Replace_Financial_Data(ReplaceInput &in, bool bulk);
// Whether to skip an F variable of an older file that the chart's dictionary does not know: 0 to
// skip it and go on, non-zero to stop. With `silent` set it is skipped without a question.
int Confirm_Skip_FVariable(uint32_t number, bool silent);

// ---- specific descriptions and aliases (restore_descriptions.cpp) ------------------------------
// `restore_options`: 1 when the client's business tax data is being replaced.
int Replace_Descriptions_Aliases(int restore_options, ReplaceInput &in);
// The record types of the group descriptions a client keeps: type 2, unless the chart's group
// structure setting is 9999, when the business type and the chart's options choose one group
// structure, or two (any of the options 0x7F), each with its record type (without repeats).
std::vector<uint32_t> GroupDescriptionTypes(int16_t setting, int business_type, uint32_t options,
                                            int32_t business_recno);

// ---- fixed assets (restore_fixed_assets.cpp) ------------------------------------------------------
int Replace_Fixed_Assets(int32_t *business_tax_answer, ReplaceInput &in, bool bulk);

// ---- sectors, basis of allocation, support costs (restore_sectors.cpp) --------------------------
int Restore_Sectors_zoze035(ReplaceInput &in);
int Restore_Basis_Of_Allocation(ReplaceInput &in);
int Restore_Support_Costs(ReplaceInput &in);
// The length of a record whose tagged items begin at `items` (16-bit tags and 8-bit lengths, or
// with `long_tags` 32-bit tags and 16-bit lengths), up to and with its end tag; an end tag
// 0xFFFFFFFE becomes the suite's own 0xFFFFFFFF, so that the record reads alike everywhere. -1
// when an item runs past `length` or no end tag comes.
int TerminateItems(unsigned char *record, int length, int items, bool long_tags);

// ---- sections the run does not restore (replace_driver.cpp) ----------------------------------
// Reads the section of `step` to its end without restoring it: 0, or 1 when it cannot be read.
int SkipSection(ReplaceInput &in, int step);
