// The client's financial data: the values of its F variables, restored through the
// financial-variable library. After the user agrees, the values of every account period of the
// client are removed; then each value of the section is written into the client's account period
// with the same end date (added when missing), and at the end the library brings the client's
// values up to its current database version along its bridges.
//
// Files of format version 4 and later carry each value as its descriptor and data; older ones
// carry records of the older F-variable layout, whose client-related list cannot be restored and
// whose values are carried along the bridges as they are written.
//
// The section is read whole whatever happens. A value that cannot be written is counted with a
// line for the log and the step goes on, so the replace ends as a failure but restores the rest.
#include "replace_steps.h"

#include "account_periods.h"
#include "catalogue.h"
#include "client_context.h"
#include "fvar.h"
#include "host.h"
#include "recordmanager.h"
#include "replace.h"
#include "ui_services.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace {

constexpr const char *HELP_FILE = "KELVABAK.HLP";
constexpr int HELP_CONTEXT = 10000;
constexpr const char *REPLACE_TITLE = "Replace Post File";
constexpr const char *ADVICE_TITLE = "Replace Advice";
constexpr const char *REPLACE_QUESTION = "Replace financial data with extract file data?";
constexpr const char *DELETE_QUESTION = "Any existing financial data will be deleted first. O.K.?";
constexpr const char *UPDATE_FAILED = "Financial data update failed.\n\nCheck financial data when replace completed.";
constexpr const char *FILE_CORRUPT =
    "Financial data update failed (extract file corrupt).\n\nCheck financial data when replace completed.";
constexpr const char *REDUNDANT_ADVICE =
    "Redundant financial data not transferred. Check 'trading as' and\n\nextended names using change client when "
    "replace completed.";
constexpr const char *CLIENT_RELATED_ADVICE =
    "Extract file contains client related financial data. It cannot be replaced.\n\nCheck all financial data is "
    "correct when replace completed.";
constexpr const char *WHAT = "F variables";

constexpr uint32_t TRADING_AS_VARIABLE = 21001;
constexpr uint32_t EXTENDED_NAME_VARIABLE = 99999;
constexpr int OLD_ITEMS = 4;                 // an older record's items start after its number
constexpr int OLD_VALUE_TAG = 3;
constexpr int OLD_END_TAG = 0xFFFF;
constexpr uint32_t OLD_VALUE_SIZE = 4;       // the value item's 32-bit number

// A line of the replace's log, led by the client as the log's other lines are.
std::string LogLine(const std::string &text) { return std::string(g_client.client_id) + ":  " + text; }

// A message of this step: a box, or in a bulk replace a line of the log.
void Notice(bool silent, const char *title, const char *text) {
    if (silent) {
        g_replace.log.push_back(LogLine(text));
        return;
    }
    Anykey_gfor010(title, text);
}

// The two questions before anything is removed: true when the replacement is accepted. No to the
// second asks the first again, now with No as its default answer.
bool ConfirmReplacement() {
    const char *default_answer = "Y";
    for (;;) {
        if (YesNoYesall_With_Help_gfor010(HELP_FILE, HELP_CONTEXT, REPLACE_TITLE, REPLACE_QUESTION, default_answer,
                                          &g_replace.yes_to_all) != 0)
            return false;
        if (YesNoYesall_With_Help_gfor010(HELP_FILE, HELP_CONTEXT, REPLACE_TITLE, DELETE_QUESTION, "",
                                          &g_replace.yes_to_all) == 0)
            return true;
        default_answer = "N";
    }
}

// ---- removing the client's values -----------------------------------------------------------------

// The record numbers of the business's account periods (the file is open). Each read goes on from
// the key of the period just read. False when a read failed before the walk's end.
bool PeriodsOfBusiness(int32_t business, std::vector<int32_t> *ids) {
    int operation = BT_GET_GREATER_OR_EQUAL;
    int32_t end_date = INT32_MIN;
    int16_t number = INT16_MIN;
    int status;
    while ((status = ReadPeriodByBusiness(operation, business, end_date, number, 1)) == BT_OK) {
        ids->push_back(g_period.id);
        operation = BT_GET_GREATER;
        end_date = g_period_key.end_date;
        number = g_period_key.number;
    }
    return status == BT_KEY_NOT_FOUND || status == BT_END_OF_FILE;
}

// Removes the values of one account period: the number of values (or, on the SQL back end, of
// periods) left in place. The tidy walk goes on after the number just returned, so a value that
// cannot be removed is passed over rather than met again.
int64_t RemovePeriodValues(int32_t period_id) {
    if (CICOREIsUsingSQL()) {
        ReplaceStatus("Removing F variables");
        int removed = 0;
        const int status = CICOREDeleteFVARPeriodData(period_id, &removed);
        ReplaceStatus("");
        return status == BT_OK ? 0 : 1;
    }
    int64_t left = 0;
    FVARDATA item;
    for (int found = fvbb_data_get_first_for_tidy(FVAR_APP_ACCOUNTS, period_id, &item, 0); found == 1;
         found = fvbb_data_get_next_for_tidy(FVAR_APP_ACCOUNTS, period_id, &item, 0)) {
        ReplaceStatus(("Removing F variable " + std::to_string(item.number)).c_str());
        if (fvbb_data_remove_for_tidy(FVAR_APP_ACCOUNTS, item.number, period_id, 0) != 1) ++left;
    }
    fvbb_FVARDATA_zap(&item);
    return left;
}

void RemoveClientValues() {
    std::vector<int32_t> ids;
    const bool walked = PeriodsOfBusiness(g_client.business_recno, &ids);
    int64_t left = 0;
    for (const int32_t id : ids) left += RemovePeriodValues(id);
    if (!walked)
        ReplaceLost(1, LogLine(std::string(WHAT) + ": the account periods could not all be read; the values of "
                                                   "some may not have been removed"));
    if (left > 0)
        ReplaceLost(left, LogLine(std::string(WHAT) + ": " + std::to_string(left) +
                                  " existing values could not be removed"));
}

// ---- the values of the section --------------------------------------------------------------------------

// Counts the values of a section read through.
class ValueCounter : public SectionSink {
public:
    void FvarValue(int, const unsigned char *, const unsigned char *, uint32_t) override { ++count; }
    void FvarOldValue(int, unsigned char *, int, int32_t, int16_t) override { ++count; }
    int64_t count = 0;
};

// The reference type of an older entry from its kind. For kinds 1, 2 and 4 the value items are
// walked: a positive value marks the value as entered; one of 0 or less is made positive in the
// record and the walk goes on.
FVAR_REFERENCE_TYPE OldReferenceType(int16_t kind, unsigned char *record, int length) {
    if (kind == 3) return FVAR_REFERENCE_CALCULATED;
    if (kind != 1 && kind != 2 && kind != 4) return FVAR_REFERENCE_NONE;
    for (int at = OLD_ITEMS; at + 3 <= length;) {
        const int tag = record[at] | record[at + 1] << 8;
        const int size = record[at + 2];
        if (tag == OLD_END_TAG || at + 3 + size > length) break;
        if (tag == OLD_VALUE_TAG && size >= int(OLD_VALUE_SIZE)) {
            const int32_t value = get_i32(record + at + 3);
            if (value > 0) return FVAR_REFERENCE_ENTERED;
            put_i32(record + at + 3, int32_t(0u - uint32_t(value)));
        }
        at += 3 + size;
    }
    return FVAR_REFERENCE_CALCULATED;
}

// Where the data of an older record's first value item starts; -1 when it has none.
int OldValueAt(const unsigned char *record, int length) {
    for (int at = OLD_ITEMS; at + 3 <= length;) {
        const int tag = record[at] | record[at + 1] << 8;
        const int size = record[at + 2];
        if (tag == OLD_END_TAG || at + 3 + size > length) return -1;
        if (tag == OLD_VALUE_TAG && size >= int(OLD_VALUE_SIZE)) return at + 3;
        at += 3 + size;
    }
    return -1;
}

class FvarSink : public SectionSink {
public:
    FvarSink(bool silent, bool declined) : silent_(silent), declined_(declined) {}

    bool WantsData() const override { return true; }

    void FvarHeader(const unsigned char *, bool has_version, int32_t version) override {
        version_ = has_version ? version : 0;
        no_version_ = has_version ? 0 : 1;
    }

    void PeriodStart(int, int32_t end_date) override {
        end_date_ = end_date;
        period_checked_ = false;
        period_found_ = false;
        prefix_ = declined_ ? std::string(" Skipping") : std::string(Date_to_Char_genr010(end_date, nullptr, "/")) + " Add";
        prefix_ += " F variable ";
    }

    void FvarValue(int, const unsigned char *descriptor, const unsigned char *data, uint32_t length) override {
        if (stopped) return;
        const FVARDATA item = FvarUnpackDescriptor(descriptor);
        if (!EnsurePeriod()) return;
        ReplaceStatus((prefix_ + std::to_string(item.number)).c_str());
        if (declined_) return;
        // A value of no bytes is an empty text: one zero byte stands for it.
        static const unsigned char empty = 0;
        const int written = fvbb_data_write_by_type(FVAR_APP_ACCOUNTS, item.number, period_id_, FVAR_FORM_TYPED, 1,
                                                    item.reference_type, item.type, length > 0 ? data : &empty, length,
                                                    1, &written_, &refused_);
        if (written == 0) WriteFailed();
    }

    void FvarOldValue(int list, unsigned char *record, int length, int32_t format, int16_t kind) override {
        if (stopped) return;
        const uint32_t number = uint32_t(get_i32(record));
        if (list == LIST_FVAR_CLIENT) return ClientRelated(number);
        if (!EnsurePeriod()) return;
        ReplaceStatus((prefix_ + std::to_string(number)).c_str());
        if (declined_) return;
        FVAR_REFERENCE_TYPE reference = OldReferenceType(kind, record, length);
        FVARDICT entry;
        if (fvbb_dictionary_get(FVAR_APP_ACCOUNTS, number, 1, 1, &entry, 0) != 1) {
            fvbb_FVARDICT_zap(&entry);
            if (Confirm_Skip_FVariable(number, silent_) != 0) {
                stopped = true;
                return;
            }
            ++skipped_;
            return;
        }
        if (entry.reference_type == FVAR_REFERENCE_CLIENT) reference = FVAR_REFERENCE_CLIENT;
        fvbb_FVARDICT_zap(&entry);
        const int at = OldValueAt(record, length);
        if (at < 0) return;
        const int written = fvbb_data_write_by_type_and_bridge(FVAR_APP_ACCOUNTS, number, period_id_, FVAR_FORM_NUMBER,
                                                               0, reference, FVAR_TYPE(format), record + at,
                                                               OLD_VALUE_SIZE, 1, &written_, &refused_);
        if (written == 0) WriteFailed();
    }

    // What the step could not restore, and what it passed over, for the log.
    void Report() const {
        if (failed_ > 0) {
            // The library says why, one line per value: the first of them goes with the count.
            const std::string why = refused_.substr(0, refused_.find('\n'));
            ReplaceLost(failed_, LogLine(std::string(WHAT) + ": " + std::to_string(failed_) +
                                         " values could not be written (" + why + ")"));
        }
        if (unplaced_ > 0)
            ReplaceLost(unplaced_, LogLine(std::string(WHAT) + ": " + std::to_string(unplaced_) +
                                           " values whose account period could not be found or added were not restored"));
        if (skipped_ > 0 && silent_)
            g_replace.log.push_back(LogLine(std::string(WHAT) + ": " + std::to_string(skipped_) +
                                            " values of F variables the dictionary does not hold were skipped"));
    }

    int32_t version() const { return version_; }
    int no_version() const { return no_version_; }

    bool stopped = false;   // the user chose to stop the replace

private:
    // The period of the current group, found or added at its first value: false when it could
    // not be had, the value then counted as not restored.
    bool EnsurePeriod() {
        if (!period_checked_) {
            period_checked_ = true;
            period_found_ = EnsureAccountPeriod(&shown_, -1, end_date_, silent_) == BT_OK;
            period_id_ = period_found_ ? g_period.id : 0;
        }
        if (!period_found_ && !declined_) ++unplaced_;
        return period_found_;
    }

    // A failed write: said once, counted every time.
    void WriteFailed() {
        if (failed_++ == 0) Notice(silent_, REPLACE_TITLE, UPDATE_FAILED);
    }

    // An older file's client-related value cannot be restored: the advice is given once of each
    // kind.
    void ClientRelated(uint32_t number) {
        ReplaceStatus(("Skipping F variable " + std::to_string(number)).c_str());
        if (declined_) return;
        const bool redundant = number == TRADING_AS_VARIABLE || number == EXTENDED_NAME_VARIABLE;
        int &given = redundant ? redundant_advice_ : client_advice_;
        if (given++ == 0) Notice(silent_, ADVICE_TITLE, redundant ? REDUNDANT_ADVICE : CLIENT_RELATED_ADVICE);
    }

    const bool silent_;
    const bool declined_;
    int32_t version_ = 0;
    int no_version_ = 1;
    int32_t end_date_ = 0;
    bool period_checked_ = false;
    bool period_found_ = false;
    int32_t period_id_ = 0;
    int shown_ = 0;                 // the added-periods message, once per step
    std::string prefix_;
    int redundant_advice_ = 0;
    int client_advice_ = 0;
    int64_t failed_ = 0;
    int64_t unplaced_ = 0;
    int64_t skipped_ = 0;
    FVAR_TEXT written_;             // what the library notes of its writes
    FVAR_TEXT refused_;
};

// Opens the account periods for the step, creating the file when the practice has none yet.
int OpenPeriods() {
    if (g_periods_file.open_count == 0) {
        const int created = CreateAccountPeriods();
        if (created != BT_OK) return created;
    }
    return OpenAccountPeriods();
}

}  // namespace

int Confirm_Skip_FVariable(uint32_t number, bool silent) {
    if (silent) return 0;
    const std::string text = "Extracted F variable " + std::to_string(number) +
                             " is NOT same type and/or format.\n\nSkip this F variable and continue replace?";
    return Yesno_gfor010(REPLACE_TITLE, text.c_str(), "Y") == 0 ? 0 : 1;
}

int Replace_Financial_Data(ReplaceInput &in, bool bulk) {
    const bool declined = !ConfirmReplacement();
    if (declined && AskContinueReplace() != 0) return 1;

    const int opened = OpenPeriods();
    if (opened != BT_OK) {
        // Nothing can be restored without the account periods: the section is read through and
        // its values counted as not restored.
        ValueCounter counter;
        const bool read = ReadSection(in, STEP_F_VARIABLES, false, counter);
        if (!declined)
            ReplaceLost(std::max<int64_t>(counter.count, 1),
                        LogLine(std::string(WHAT) + ": qdat1202.qxl could not be opened (record manager status " +
                                std::to_string(opened) + "); none were restored (" + std::to_string(counter.count) +
                                " values)"));
        return read ? 0 : 1;
    }
    if (!declined) RemoveClientValues();

    FvarSink sink(bulk, declined);
    const bool read = ReadSection(in, STEP_F_VARIABLES, false, sink);
    CloseAccountPeriods(0);
    sink.Report();
    if (!read) {
        Notice(bulk, REPLACE_TITLE, FILE_CORRUPT);
        return 1;
    }
    if (sink.stopped) return 1;
    if (fvbb_apply_bridges_to_client(FVAR_APP_ACCOUNTS, g_client.business_recno, sink.version(), sink.no_version()) == 0)
        ReplaceLost(1, LogLine(std::string(WHAT) + ": the bridges could not be applied to the client's values"));
    return 0;
}
