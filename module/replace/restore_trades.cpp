// The restore of the per-trade record files of the current business: building allowances, leased
// expensive cars and per-trade business-tax records. Each step removes the business's records of
// its kind, then reads its section whole and writes every record under the current business,
// translating the references that only meant something in the extract's database: account
// periods (through the posting restore's record numbers, or by end date) and, for leased cars of
// another business, the car record numbers.
//
// A step reads its whole section whatever happens, so that the next title is where the driver
// looks for it; what it cannot restore is counted with a line for the log and the step goes on.
#include "replace_steps.h"

#include "account_periods.h"
#include "catalogue.h"
#include "client_context.h"
#include "fieldtables.h"
#include "layout_trade.h"
#include "layout_trade_tax.h"
#include "per_trade_files.h"
#include "per_trade_handle.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int AMOUNT_SIZE = 8;                         // one double
constexpr int TRADE_TAX_101_AMOUNTS1_COUNT = 8;
constexpr int TRADE_TAX_101_AMOUNTS2_COUNT = 6;
constexpr int TRADE_TAX_102_AMOUNTS_COUNT = 14;
constexpr int TRADE_TAX_102_KIND_SIZE = 256;
constexpr char KIND_COPIED = 'C';
constexpr char KIND_OWN_AMOUNTS = 'A';
constexpr char KIND_KEPT = 'L';
constexpr int16_t TYPE_AMOUNT_SOURCE = 101;
constexpr int16_t TYPE_AMOUNT_USER = 102;

static_assert(TRADE_TAX_101_AMOUNTS1_COUNT + TRADE_TAX_101_AMOUNTS2_COUNT == TRADE_TAX_102_AMOUNTS_COUNT,
              "a type-102 record takes both groups of a type-101 record's amounts");
static_assert(TRADE_TAX_101_IDENTIFIER + 4 <= TradeTaxLayoutSize(*FindTradeTaxLayout(TYPE_AMOUNT_SOURCE)) &&
                  TRADE_TAX_101_AMOUNTS1 + TRADE_TAX_101_AMOUNTS1_COUNT * AMOUNT_SIZE <=
                      TradeTaxLayoutSize(*FindTradeTaxLayout(TYPE_AMOUNT_SOURCE)) &&
                  TRADE_TAX_101_AMOUNTS2 + TRADE_TAX_101_AMOUNTS2_COUNT * AMOUNT_SIZE <=
                      TradeTaxLayoutSize(*FindTradeTaxLayout(TYPE_AMOUNT_SOURCE)),
              "a type-101 field lies outside its field set");
static_assert(TRADE_TAX_102_KIND + TRADE_TAX_102_KIND_SIZE <= TradeTaxLayoutSize(*FindTradeTaxLayout(TYPE_AMOUNT_USER)) &&
                  TRADE_TAX_102_SOURCE + 4 <= TradeTaxLayoutSize(*FindTradeTaxLayout(TYPE_AMOUNT_USER)) &&
                  TRADE_TAX_102_AMOUNTS + TRADE_TAX_102_AMOUNTS_COUNT * AMOUNT_SIZE <=
                      TradeTaxLayoutSize(*FindTradeTaxLayout(TYPE_AMOUNT_USER)),
              "a type-102 field lies outside its field set");

// A line of the replace's log, led by the client as the log's other lines are.
std::string LogLine(const std::string &text) { return std::string(g_client.client_id) + ":  " + text; }

// ---- account periods ----------------------------------------------------------------------------

// The target's account periods for one step, looked up without disturbing the module's current
// period record. When the file cannot be opened no period is found.
class PeriodLookup {
public:
    PeriodLookup() : open_(OpenAccountPeriods() == BT_OK), kept_(g_period) {}
    ~PeriodLookup() {
        g_period = kept_;
        if (open_) CloseAccountPeriods(0);
    }
    PeriodLookup(const PeriodLookup &) = delete;
    PeriodLookup &operator=(const PeriodLookup &) = delete;

    // The record number of the business's period with this end date; 0 when there is none.
    int32_t ByEndDate(int32_t business, int32_t end_date) {
        if (!open_ || FindPeriodByEndDate(business, end_date) != BT_OK) return 0;
        return g_period.id;
    }
    // Whether the period with this record number exists and is the business's.
    bool IsOfBusiness(int32_t id, int32_t business) {
        return open_ && ReadPeriodById(id) == BT_OK && g_period.business_recno == business;
    }

private:
    bool open_;
    AccountPeriod kept_;
};

// ---- what every step shares ---------------------------------------------------------------------------

// Opens a step's file for writing. When it cannot be opened, or the session may not write, the
// kind of data cannot be restored: counted, and false.
bool OpenForRestore(int (*open)(), void (*close)(), const char *what, const char *file) {
    if (open() != BT_OK) {
        ReplaceLost(1, LogLine(std::string(what) + ": " + file + " could not be opened; none were restored"));
        return false;
    }
    if (!WriteAccessGranted()) {
        close();
        ReplaceLost(1, LogLine(std::string(what) + ": no right to change " + file + "; none were restored"));
        return false;
    }
    return true;
}

// Reads a section through without restoring anything: 0, or 1 when it cannot be read.
int ReadThrough(ReplaceInput &in, int step) {
    SectionSink nothing;
    return ReadSection(in, step, false, nothing) ? 0 : 1;
}

// Deletes the records a walk from `key` meets while `ours(key)` holds. Every read goes on from the
// key of the record just read, so a record that cannot be deleted is passed over rather than met
// again. The walk starts at the key itself (get greater or equal): a record keyed with zeros after
// the business is the business's too. The number of records left in place: failed deletes, and
// one for a read that failed before the walk's end.
template <class Ours>
int64_t RemoveRecords(int (*read)(int, unsigned char *, void *), int (*remove)(), unsigned char *key, Ours ours) {
    int64_t left = 0;
    int operation = BT_GET_GREATER_OR_EQUAL;
    int status;
    while ((status = read(operation, key, nullptr)) == BT_OK && ours(key)) {
        operation = BT_GET_GREATER;
        if (remove() != BT_OK) ++left;
    }
    if (status != BT_OK && status != BT_END_OF_FILE && status != BT_KEY_NOT_FOUND) ++left;
    return left;
}

// The items after a record's fixed part into the fields of `table`; false when they cannot be
// unpacked.
bool TakeItems(const FIELD_TABLE *table, const unsigned char *record, int length, int fixed_length) {
    return Set_Fac_Table_gfac010(FTAB_LONG_TAGS, table, record + fixed_length, length - fixed_length) == 0;
}

// What a step could not restore, counted for the log at the step's end.
void ReportLeftInPlace(int64_t count, const char *what) {
    if (count > 0)
        ReplaceLost(count, LogLine(std::string(what) + ": " + std::to_string(count) +
                                   " existing records could not be removed"));
}

void ReportFailedWrites(int64_t count, const char *what) {
    if (count > 0)
        ReplaceLost(count, LogLine(std::string(what) + ": " + std::to_string(count) + " records could not be written"));
}

// Records restored with period 0 because their end date names no period of the business here.
void ReportUntranslatedPeriods(int64_t count, const char *what) {
    if (count > 0)
        g_replace.log.push_back(LogLine(std::string(what) + ": " + std::to_string(count) +
                                        " records whose account period was not found were restored without one"));
}

// ---- building allowances ------------------------------------------------------------------------------

constexpr const char *ALLOWANCES = "Building allowances";

// The target's record number of an allowance's period: the posting restore's translation, else
// the number itself when it names a period of the current business. False when neither holds.
bool TranslateAllowancePeriod(int32_t extract_period, PeriodLookup &periods, int32_t *target) {
    *target = extract_period;
    if (extract_period == 0) return true;
    const auto mapped = g_replace.record_map.find(extract_period);
    if (mapped != g_replace.record_map.end()) {
        *target = mapped->second;
        return true;
    }
    return periods.IsOfBusiness(extract_period, g_client.business_recno);
}

bool CarriesAllowanceItems(int32_t type) { return type >= 1 && type <= 5; }

class AllowanceSink : public SectionSink {
public:
    explicit AllowanceSink(PeriodLookup &periods) : periods_(periods) {}

    void Record(int, unsigned char *record, int length) override {
        if (!CarriesAllowanceItems(get_i32(record + ALLOWANCE_TYPE))) return;
        int32_t period = 0;
        if (!TranslateAllowancePeriod(get_i32(record + ALLOWANCE_PERIOD), periods_, &period)) {
            ++untranslated;
            return;
        }
        unsigned char key[ALLOWANCE_KEY_SIZE];
        std::memcpy(key, record, sizeof key);
        put_i32(key + ALLOWANCE_BUSINESS_RECNO, g_client.business_recno);
        put_i32(key + ALLOWANCE_PERIOD, period);
        if (!TakeItems(AllowanceFieldTable(), record, length, ALLOWANCE_KEY_SIZE) ||
            WriteAllowance(BT_INSERT, key, AllowanceFieldSet()) != BT_OK)
            ++failed;
    }

    int64_t untranslated = 0;
    int64_t failed = 0;

private:
    PeriodLookup &periods_;
};

// ---- leased cars --------------------------------------------------------------------------------------------

constexpr const char *CARS = "Leased cars";

// Car record numbers of another business's cars: the same old number gets the same new number.
class CarNumbers {
public:
    // The new number for an old one; 0 when none could be allocated.
    int32_t NewNumber(int32_t old_number) {
        const auto known = numbers_.find(old_number);
        if (known != numbers_.end()) return known->second;
        int32_t allocated = 0;
        if (Alloc_Recno_mast010(CAR_COUNTER, &allocated) <= 0 || allocated <= 0) return 0;
        numbers_.emplace(old_number, allocated);
        return allocated;
    }

private:
    std::map<int32_t, int32_t> numbers_;
};

class LeasedCarSink : public SectionSink {
public:
    explicit LeasedCarSink(PeriodLookup &periods) : periods_(periods) {}

    void Record(int, unsigned char *record, int length) override {
        if (get_i16(record + CAR_RECORD_TYPE) != CAR_TYPE_CAR) return;
        unsigned char key[CAR_KEY_SIZE];
        if (!BuildKey(record, key)) {
            ++failed;
            return;
        }
        // The read fills the module's field set: the items are taken after it.
        unsigned char probe[CAR_KEY_SIZE];
        std::memcpy(probe, key, sizeof probe);
        const int found = ReadLeasedCar(BT_GET_EQUAL, probe, nullptr);
        if ((found != BT_OK && found != BT_KEY_NOT_FOUND) || !TakeItems(LeasedCarFieldTable(), record, length, CAR_KEY_SIZE) ||
            WriteLeasedCar(found == BT_OK ? BT_UPDATE : BT_INSERT, key, LeasedCarFieldSet()) != BT_OK)
            ++failed;
    }

    int64_t untranslated = 0;
    int64_t failed = 0;

private:
    // The car's key under the current business: its period found by end date, and for a car of
    // another business a car record number of this database. False when no number could be had.
    bool BuildKey(const unsigned char *record, unsigned char *key) {
        const int32_t business = g_client.business_recno;
        std::memcpy(key, record, CAR_KEY_SIZE);
        put_i32(key + CAR_BUSINESS_RECNO, business);
        const int32_t end_date = get_i32(record + CAR_PERIOD);
        if (end_date >= 1) {
            const int32_t period = periods_.ByEndDate(business, end_date);
            if (period == 0) ++untranslated;
            put_i32(key + CAR_PERIOD, period);
        }
        const int32_t car = get_i32(record + CAR_NUMBER);
        if (get_i32(record + CAR_BUSINESS_RECNO) != business && car >= 1) {
            const int32_t renumbered = numbers_.NewNumber(car);
            if (renumbered == 0) return false;
            put_i32(key + CAR_NUMBER, renumbered);
        }
        return true;
    }

    PeriodLookup &periods_;
    CarNumbers numbers_;
};

// ---- per-trade business-tax records ------------------------------------------------------------------------

constexpr const char *TRADE_TAX = "Business-tax records";

// Type-101 records of a sub-number, kept by the identifier type-102 records refer to them by.
struct StoredAmounts {
    std::vector<unsigned char> fields;
    bool used = false;
};
using AmountStore = std::map<int32_t, StoredAmounts>;

// A type-102 record of a sub-number is written self-contained: amounts copied from a type-101
// record (kind C) are taken from the stored one when it is there, the kind becomes A unless it is
// L, and the record no longer refers to another.
void ResolveCopiedAmounts(unsigned char *fields, AmountStore &store) {
    const char kind = char(fields[TRADE_TAX_102_KIND]);
    const int32_t source = get_i32(fields + TRADE_TAX_102_SOURCE);
    const auto stored = kind == KIND_COPIED && source >= 1 ? store.find(source) : store.end();
    if (stored != store.end()) {
        const unsigned char *from = stored->second.fields.data();
        unsigned char *amounts = fields + TRADE_TAX_102_AMOUNTS;
        std::memcpy(amounts, from + TRADE_TAX_101_AMOUNTS1, TRADE_TAX_101_AMOUNTS1_COUNT * AMOUNT_SIZE);
        std::memcpy(amounts + TRADE_TAX_101_AMOUNTS1_COUNT * AMOUNT_SIZE, from + TRADE_TAX_101_AMOUNTS2,
                    TRADE_TAX_101_AMOUNTS2_COUNT * AMOUNT_SIZE);
        stored->second.used = true;
    }
    if (kind != KIND_KEPT) {
        std::memset(fields + TRADE_TAX_102_KIND, 0, TRADE_TAX_102_KIND_SIZE);
        fields[TRADE_TAX_102_KIND] = KIND_OWN_AMOUNTS;
    }
    put_i32(fields + TRADE_TAX_102_SOURCE, 0);
}

class TradeTaxSink : public SectionSink {
public:
    explicit TradeTaxSink(PeriodLookup &periods) : periods_(periods) {}

    void Record(int, unsigned char *record, int length) override {
        const int16_t type = get_i16(record + TRADE_TAX_RECORD_TYPE);
        if (!IsTradeTaxType(type)) return;
        unsigned char key[TRADE_TAX_KEY_SIZE];
        BuildKey(record, key);
        if (!TakeItems(TradeTaxFieldTable(type), record, length, TRADE_TAX_KEY_SIZE)) {
            ++failed;
            return;
        }
        unsigned char *fields = TradeTaxFieldSet(type);
        const bool sub_record = get_i32(key + TRADE_TAX_SUBNUMBER) >= 1;
        if (type == TYPE_AMOUNT_SOURCE && sub_record) {
            Store(fields);
            return;
        }
        if (type == TYPE_AMOUNT_USER && sub_record) ResolveCopiedAmounts(fields, store_);
        if (WriteTradeTaxRecord(BT_INSERT, key, fields) != BT_OK) ++failed;
    }

    // Type-101 records kept for type-102 records that none of them used: they are not written.
    int64_t UnusedAmountSources() const {
        int64_t unused = unusable_;
        for (const auto &stored : store_) unused += stored.second.used ? 0 : 1;
        return unused;
    }

    int64_t untranslated = 0;
    int64_t failed = 0;

private:
    // The key under the current business, its period found by the end date the record carries.
    void BuildKey(const unsigned char *record, unsigned char *key) {
        std::memcpy(key, record, TRADE_TAX_KEY_SIZE);
        put_i32(key + TRADE_TAX_BUSINESS_RECNO, g_client.business_recno);
        const int32_t end_date = get_i32(record + TRADE_TAX_PERIOD);
        const int32_t period = end_date >= 1 ? periods_.ByEndDate(g_client.business_recno, end_date) : 0;
        if (end_date != 0 && period == 0) ++untranslated;
        put_i32(key + TRADE_TAX_PERIOD, period);
    }

    void Store(const unsigned char *fields) {
        const int32_t identifier = get_i32(fields + TRADE_TAX_101_IDENTIFIER);
        if (identifier < 1) {
            ++unusable_;
            return;
        }
        StoredAmounts &stored = store_[identifier];
        if (!stored.fields.empty() && !stored.used) ++unusable_;   // replaced before any record used it
        stored.fields.assign(fields, fields + TradeTaxFieldSetSize(TYPE_AMOUNT_SOURCE));
        stored.used = false;
    }

    PeriodLookup &periods_;
    AmountStore store_;
    int64_t unusable_ = 0;
};

int64_t RemoveTradeTaxRecords() {
    int64_t left = 0;
    for (const TradeTaxType &t : TRADE_TAX_TYPES) {
        unsigned char key[TRADE_TAX_KEY_SIZE] = {};
        put_i16(key + TRADE_TAX_RECORD_TYPE, t.type);
        put_i32(key + TRADE_TAX_BUSINESS_RECNO, g_client.business_recno);
        left += RemoveRecords(ReadTradeTaxRecord, DeleteTradeTaxRecord, key, [&](const unsigned char *found) {
            return get_i16(found + TRADE_TAX_RECORD_TYPE) == t.type &&
                   get_i32(found + TRADE_TAX_BUSINESS_RECNO) == g_client.business_recno;
        });
    }
    return left;
}

}  // namespace

int RestoreBuildingAllowances(ReplaceInput &in) {
    ReplaceStatus("Restoring building allowances");
    if (!OpenForRestore(OpenAllowanceFile, CloseAllowanceFile, ALLOWANCES, "QDAT1327.QXL"))
        return ReadThrough(in, STEP_BUILDING_ALLOWANCES);
    unsigned char key[ALLOWANCE_KEY_SIZE] = {};
    put_i32(key + ALLOWANCE_BUSINESS_RECNO, g_client.business_recno);
    ReportLeftInPlace(RemoveRecords(ReadAllowance, DeleteAllowance, key,
                                    [](const unsigned char *found) {
                                        return get_i32(found + ALLOWANCE_BUSINESS_RECNO) == g_client.business_recno;
                                    }),
                      ALLOWANCES);
    PeriodLookup periods;
    AllowanceSink sink(periods);
    const bool read = ReadSection(in, STEP_BUILDING_ALLOWANCES, false, sink);
    CloseAllowanceFile();
    if (sink.untranslated > 0)
        ReplaceLost(sink.untranslated, LogLine(std::string(ALLOWANCES) + ": " + std::to_string(sink.untranslated) +
                                               " records whose account period is not known here were left out"));
    ReportFailedWrites(sink.failed, ALLOWANCES);
    return read ? 0 : 1;
}

int RestoreLeasedCars(ReplaceInput &in) {
    ReplaceStatus("Restoring leased expensive cars");
    if (!OpenForRestore(OpenLeasedCarFile, CloseLeasedCarFile, CARS, "qdat1325.qxl"))
        return ReadThrough(in, STEP_LEASED_CARS);
    unsigned char key[CAR_KEY_SIZE] = {};
    put_i16(key + CAR_RECORD_TYPE, CAR_TYPE_CAR);
    put_i32(key + CAR_BUSINESS_RECNO, g_client.business_recno);
    ReportLeftInPlace(RemoveRecords(ReadLeasedCar, DeleteLeasedCar, key,
                                    [](const unsigned char *found) {
                                        return get_i16(found + CAR_RECORD_TYPE) == CAR_TYPE_CAR &&
                                               get_i32(found + CAR_BUSINESS_RECNO) == g_client.business_recno;
                                    }),
                      CARS);
    PeriodLookup periods;
    LeasedCarSink sink(periods);
    const bool read = ReadSection(in, STEP_LEASED_CARS, false, sink);
    CloseLeasedCarFile();
    ReportUntranslatedPeriods(sink.untranslated, CARS);
    ReportFailedWrites(sink.failed, CARS);
    return read ? 0 : 1;
}

int RestoreBusinessTaxRecords(ReplaceInput &in) {
    ReplaceStatus("Restoring records");
    if (!OpenForRestore(OpenTradeTaxFile, CloseTradeTaxFile, TRADE_TAX, "qdat1350.qxl"))
        return ReadThrough(in, STEP_TRADE_TAX);
    ReportLeftInPlace(RemoveTradeTaxRecords(), TRADE_TAX);
    PeriodLookup periods;
    TradeTaxSink sink(periods);
    const bool read = ReadSection(in, STEP_TRADE_TAX, false, sink);
    CloseTradeTaxFile();
    ReportUntranslatedPeriods(sink.untranslated, TRADE_TAX);
    ReportFailedWrites(sink.failed, TRADE_TAX);
    if (const int64_t unused = sink.UnusedAmountSources(); unused > 0)
        g_replace.log.push_back(LogLine(std::string(TRADE_TAX) + ": " + std::to_string(unused) +
                                        " type-101 records that no type-102 record took its amounts from "
                                        "were not restored"));
    return read ? 0 : 1;
}
