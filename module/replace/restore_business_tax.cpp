// The client's business tax data from the practice-data section ("qdat1204.qxl", with the
// sub-sections "qdat1205" and "QDAT1203"): the tax data and the tax notes of each account period,
// the business-tax record and the tax shares of each period. When the user chose to replace it,
// the client's own data of those kinds is deleted and the section's records are written under
// the current business, each period group's records under the account period of this business
// with the group's end date (found, or added when missing). Otherwise the section is read past.
//
// The section is read whole through the shared section reader whatever happens to the writes: a
// record that cannot be written, a file that cannot be opened, a period that cannot be had or an
// old record that cannot be removed is counted as lost with a line for the log, so that the
// replace ends as a failure without leaving the next section's title unread.
#include "replace_steps.h"

#include "account_periods.h"
#include "catalogue.h"
#include "client_context.h"
#include "client_data.h"
#include "host.h"
#include "layout_practice.h"
#include "replace.h"
#include "tax_data.h"
#include "tax_notes.h"
#include "ui_services.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char *HELP_FILE = "KELVABAK.HLP";
constexpr int HELP_CONTEXT = 10000;
constexpr const char *REPLACE_TITLE = "Replace Post File";
constexpr const char *OUT_OF_MEMORY_CONTEXT = "Post File Replace";
constexpr int WORK_BUFFER_SIZE = CLIENT_DATA_MAX_RECORD;   // the largest record of the section
constexpr int16_t NOTE_SUBFIELD = 1;
constexpr int16_t NOTE_TYPE_LONG_TAGS = 2;
constexpr int32_t NO_KNOWN_PERIOD = -1;

std::string Number(int64_t value) { return std::to_string(value); }

// A line of the replace's log, led by the client as the log's other lines are.
std::string LogLine(const std::string &text) { return std::string(g_client.client_id) + ":  " + text; }

// A period end date as the status lines show it.
std::string DateText(int32_t date) { return Date_to_Char_genr010(date, nullptr, "/"); }

// ---- the three files -------------------------------------------------------------------------------

// One of the step's files: opened (created first when missing), and what could not be done to it.
struct Target {
    const char *name;
    const char *kind;            // what its records are, for the log
    int (*open_file)();
    int (*create)();
    int (*close)(int report);
    int (*write)(int operation, const void *record, uint32_t length);
    bool was_open = false;       // held open already (an extract leaves QDAT1203 open): used, left open
    bool open = false;
    int status = BT_OK;          // the failed open's status
    int64_t unwritten = 0;       // records of the section not written because the file is not open
    int64_t failed = 0;          // inserts that failed
    int failed_status = BT_OK;
    int64_t left = 0;            // old records that could not be removed

    void Open(DataFile &file) {
        was_open = file.block.position.position != nullptr;
        if (was_open) {
            open = true;
            return;
        }
        status = open_file();
        if (status != BT_OK) {
            status = create();
            if (status == BT_OK) status = open_file();
        }
        open = status == BT_OK;
    }
    void Close() {
        if (open && !was_open) close(0);
        open = false;
    }
    void Insert(const unsigned char *record, int length) {
        if (!open) {
            ++unwritten;
            return;
        }
        const int result = length > 0 ? write(BT_INSERT, record, uint32_t(length)) : BT_INVALID_RECORD_LENGTH;
        if (result == BT_OK) return;
        ++failed;
        failed_status = result;
    }
    void Report() const {
        if (status != BT_OK)
            ReplaceLost(std::max<int64_t>(unwritten, 1),
                        LogLine(std::string(name) + " could not be opened (record manager status " + Number(status) +
                                "); " + kind + " not restored (" + Number(unwritten) + " records)"));
        if (failed > 0)
            ReplaceLost(failed, LogLine(std::string(name) + ": " + Number(failed) +
                                        " records could not be written (record manager status " +
                                        Number(failed_status) + ")"));
        if (left > 0)
            ReplaceLost(left, LogLine(std::string(name) + ": " + Number(left) + " existing records could not be removed"));
    }
};

// ---- deleting the client's data -------------------------------------------------------------------------

// Deletes the records a walk from `key` meets while they are the ones wanted. Every read goes on
// from the key of the record just read, so a record whose delete fails is passed over rather than
// met again. `show` is called with each record's key before its delete. The records left in place:
// failed deletes, and one for a read that failed before the walk's end.
template <class Key, class Read, class Show>
int64_t RemoveRecords(Key key, int first_operation, Read read, const Key &last_key, Show show,
                      int (*remove)(int, const void *, uint32_t)) {
    int64_t left = 0;
    int operation = first_operation;
    int status;
    while ((status = read(operation, key)) == BT_OK) {
        operation = BT_GET_GREATER;
        key = last_key;
        show(key);
        if (remove(BT_DELETE, nullptr, 0) != BT_OK) ++left;
    }
    if (status != BT_END_OF_FILE && status != BT_KEY_NOT_FOUND) ++left;
    return left;
}

// The current business's account periods: (record number, end date), in end-date order. False
// when the walk could not be finished.
bool BusinessPeriods(std::vector<std::pair<int32_t, int32_t>> *periods) {
    const int32_t business = g_client.business_recno;
    int32_t end_date = 0;
    int16_t number = 0;
    int operation = BT_GET_GREATER_OR_EQUAL;
    int status;
    while ((status = ReadPeriodByBusiness(operation, business, end_date, number, 1)) == BT_OK) {
        periods->emplace_back(g_period.id, g_period.end_date);
        operation = BT_GET_GREATER;
        end_date = g_period_key.end_date;
        number = g_period_key.number;
    }
    return status == BT_END_OF_FILE || status == BT_KEY_NOT_FOUND;
}

void DeleteNotes(Target &notes, int16_t type, int32_t period, const std::string &date) {
    notes.left += RemoveRecords(
        TaxNoteKey{type, NOTE_SUBFIELD, period, 0}, BT_GET_GREATER,
        [](int operation, const TaxNoteKey &key) { return ReadTaxNotes(operation, key, 3, nullptr, 0); },
        g_tax_note_key,
        [&](const TaxNoteKey &key) { ReplaceStatus(("Deleting notes " + date + Number(key.number)).c_str()); },
        WriteTaxNotes);
}

void DeleteClientData(Target &client_data, int32_t type) {
    client_data.left += RemoveRecords(
        ClientDataKey{g_client.business_recno, type, 0, 0}, BT_GET_GREATER_OR_EQUAL,
        [](int operation, const ClientDataKey &key) { return ReadClientData(operation, key, 2, nullptr, 0); },
        g_client_data_key, [](const ClientDataKey &) {}, WriteClientData);
}

// The client's tax data, its notes of types 2 and 3 (sub-field 1) of every period, and its
// business-tax and tax-share records. Periods the walk could not reach are counted.
void DeleteExisting(Target &tax_data, Target &notes, Target &client_data) {
    std::vector<std::pair<int32_t, int32_t>> periods;
    if (!BusinessPeriods(&periods))
        ReplaceLost(1, LogLine("The account periods could not be read through: the business tax data of some "
                               "periods may not have been removed"));
    if (tax_data.open)
        for (const auto &[period, end_date] : periods) {
            ReplaceStatus(("Deleting data " + DateText(end_date)).c_str());
            tax_data.left += RemoveRecords(
                TaxDataKey{period, 0, 0}, BT_GET_GREATER_OR_EQUAL,
                [](int operation, const TaxDataKey &key) { return ReadTaxData(operation, key, 1, nullptr, 0); },
                g_tax_data_key, [](const TaxDataKey &) {}, WriteTaxData);
        }
    if (notes.open)
        for (int16_t type : {NOTE_TYPE_LONG_TAGS, TAX_NOTE_SHORT_TAG_TYPE})
            for (const auto &[period, end_date] : periods) DeleteNotes(notes, type, period, DateText(end_date));
    if (client_data.open) {
        ReplaceStatus("Deleting data ");
        DeleteClientData(client_data, CLIENT_DATA_BUSINESS_TAX);
        DeleteClientData(client_data, CLIENT_DATA_TAX_SHARES);
    }
}

// ---- writing the section's records ------------------------------------------------------------------------

// Receives the section's records. Replacing: each is written under the current business and the
// account period of its group; skipping: only the status lines are shown.
class PracticeDataSink : public SectionSink {
public:
    PracticeDataSink(bool replacing, bool silent, unsigned char *work, Target *tax_data, Target *notes,
                     Target *client_data)
        : replacing_(replacing), silent_(silent), work_(work), files_{tax_data, notes, client_data, client_data} {}

    void PeriodStart(int list, int32_t end_date) override {
        (void)list;
        end_date_ = end_date;
        checked_ = false;
        period_id_ = 0;
    }

    void Record(int list, unsigned char *record, int length) override {
        if (list < LIST_TAX_DATA || list > LIST_TAX_SHARES) return;
        if (list >= LIST_BUSINESS_TAX) ShowClientDataStart();
        const bool grouped = list != LIST_BUSINESS_TAX;
        if (replacing_ && grouped && !checked_) {
            // The group's period is looked for (or added) at its first record only, so that an
            // empty group adds no period.
            checked_ = true;
            const int status = EnsureAccountPeriod(&shown_, NO_KNOWN_PERIOD, end_date_, silent_);
            period_id_ = status == BT_OK ? g_period.id : 0;
            if (status != BT_OK) period_status_ = status;
        }
        ReplaceStatus(StatusLine(list, record).c_str());
        if (!replacing_) return;
        if (length < KeySize(list) || length > WORK_BUFFER_SIZE) {
            ++unreadable_;
            return;
        }
        if (grouped && period_id_ == 0) {
            ++without_period_;
            return;
        }
        std::memcpy(work_, record, size_t(length));
        switch (list) {
        case LIST_TAX_DATA: put_i32(work_ + TAX_DATA_PERIOD, period_id_); break;
        case LIST_TAX_NOTES: put_i32(work_ + TAX_NOTE_PERIOD, period_id_); break;
        case LIST_BUSINESS_TAX: put_i32(work_ + CLIENT_DATA_RECNO, g_client.business_recno); break;
        default:
            put_i32(work_ + CLIENT_DATA_RECNO, g_client.business_recno);
            put_i32(work_ + CLIENT_DATA_PERIOD, period_id_);
        }
        files_[list]->Insert(work_, length);
    }

    void Report() const {
        if (without_period_ > 0)
            ReplaceLost(without_period_,
                        LogLine("Business tax data: " + Number(without_period_) +
                                " records whose account period could not be found or added were not restored "
                                "(record manager status " + Number(period_status_) + ")"));
        if (unreadable_ > 0)
            ReplaceLost(unreadable_, LogLine("Business tax data: " + Number(unreadable_) +
                                             " records too short or too long for their file were not restored"));
    }

private:
    static int KeySize(int list) {
        switch (list) {
        case LIST_TAX_DATA: return TAX_DATA_KEY_SIZE;
        case LIST_TAX_NOTES: return TAX_NOTE_KEY_SIZE;
        default: return CLIENT_DATA_KEY_SIZE;
        }
    }

    // "Add" or "Skip", the kind, then what names the record; the period's date only when
    // replacing.
    std::string StatusLine(int list, const unsigned char *record) const {
        std::string line = replacing_ ? "Add" : "Skip";
        const std::string date = replacing_ ? DateText(end_date_) : std::string();
        switch (list) {
        case LIST_TAX_DATA: return line + " tax data " + date;
        case LIST_TAX_NOTES:
            return line + " tax notes " + Number(get_i16(record + TAX_NOTE_TYPE)) + (replacing_ ? date + " " : "") +
                   Number(get_i16(record + TAX_NOTE_NUMBER));
        case LIST_BUSINESS_TAX: return line + " tax data ";
        default:
            return line + " tax shares " + (replacing_ ? date + " " : "") + Number(get_i32(record + CLIENT_DATA_SEQUENCE));
        }
    }

    void ShowClientDataStart() {
        if (client_data_shown_) return;
        client_data_shown_ = true;
        ReplaceStatus(replacing_ ? "Add tax data " : "Skip tax data ");
    }

    const bool replacing_;
    const bool silent_;
    unsigned char *work_;
    Target *files_[4];
    int shown_ = 0;                  // the account-period message of the step
    int32_t end_date_ = 0;
    bool checked_ = false;
    int32_t period_id_ = 0;
    int period_status_ = BT_OK;
    bool client_data_shown_ = false;
    int64_t without_period_ = 0;
    int64_t unreadable_ = 0;
};

// The account periods for the step, the file created when the practice has none yet (only when
// nobody holds it open: creating opens and closes it).
int OpenPeriods() {
    if (g_periods_file.open_count == 0) {
        const int created = CreateAccountPeriods();
        if (created != BT_OK) return created;
    }
    return OpenAccountPeriods();
}

int Restore(ReplaceInput &in, bool silent, unsigned char *work) {
    ForgetRepeatedLookUps();
    Target tax_data{"qdat1204.qxl", "tax data", OpenTaxData, CreateTaxData, CloseTaxData, WriteTaxData};
    Target notes{"qdat1205.qxl", "tax notes", OpenTaxNotes, CreateTaxNotes, CloseTaxNotes, WriteTaxNotes};
    Target client_data{"QDAT1203.qxl", "business-tax and tax-share records", OpenClientData, CreateClientData,
                       CloseClientData, WriteClientData};
    tax_data.Open(g_tax_data_file);
    notes.Open(g_tax_notes_file);
    client_data.Open(g_client_data_file);

    const int periods = OpenPeriods();
    bool read;
    if (periods != BT_OK) {
        // Without the account periods no group can be placed: nothing is deleted, and every
        // record of the section is counted as lost.
        ReplaceLost(1, LogLine("The account periods could not be opened (record manager status " + Number(periods) +
                               "): the business tax data was not replaced"));
        for (Target *target : {&tax_data, &notes, &client_data}) target->Close();
        SectionSink nothing;
        return ReadSection(in, STEP_PRACTICE_DATA, false, nothing) ? 0 : 1;
    }
    DeleteExisting(tax_data, notes, client_data);
    PracticeDataSink sink(true, silent, work, &tax_data, &notes, &client_data);
    read = ReadSection(in, STEP_PRACTICE_DATA, false, sink);
    CloseAccountPeriods(0);
    for (Target *target : {&tax_data, &notes, &client_data}) {
        target->Close();
        target->Report();
    }
    sink.Report();
    return read ? 0 : 1;
}

}  // namespace

int Confirm_Business_Tax_Replace(int32_t *business_tax_answer) {
    const char *default_answer = "Y";
    int result = 0;
    for (;;) {
        result = YesNoYesall_With_Help_gfor010(HELP_FILE, HELP_CONTEXT, REPLACE_TITLE,
                                               "Replace 'Business Tax' data with extract file data?", default_answer,
                                               &g_replace.yes_to_all);
        default_answer = "N";
        if (result == 0 && !g_replace.yes_to_all) {
            result = YesNoYesall_With_Help_gfor010(HELP_FILE, HELP_CONTEXT, REPLACE_TITLE,
                                                   "Existing 'Business Tax' data will be deleted first. O.K.?", "Y",
                                                   &g_replace.yes_to_all);
            // Not O.K.: the first question again.
            if (result != 0) continue;
        }
        if (result != 2) break;
    }
    if (result == 0) {
        *business_tax_answer = -1;
        return 0;
    }
    // Declined: the answer stays positive whatever the box gave for No, so that no later step
    // takes it for a Yes.
    *business_tax_answer = result > 0 ? result : 1;
    return AskContinueReplace();
}

int Replace_Business_Tax(int32_t *business_tax_answer, ReplaceInput &in, bool bulk) {
    unsigned char *work = new (std::nothrow) unsigned char[WORK_BUFFER_SIZE];
    if (!work) {
        if (!bulk) No_Memory_gmen020(OUT_OF_MEMORY_CONTEXT);
        return 1;
    }
    int result;
    if (*business_tax_answer < 1) {
        result = Restore(in, bulk, work);
    } else {
        // The user chose to keep the client's business tax data: the section is only read past.
        PracticeDataSink sink(false, bulk, work, nullptr, nullptr, nullptr);
        result = ReadSection(in, STEP_PRACTICE_DATA, false, sink) ? 0 : 1;
    }
    delete[] work;
    return result;
}
