// The client's fixed-asset data: the depreciation policies of the chart, the asset records of
// every account period and the fixed-asset defaults. The step shares the business-tax answer:
// once the user accepted replacing the business-tax data nothing is asked here. When replacing,
// the client's old data of each kind is removed first; the section is then read whole, its
// records taken under the current business (assets under the period of this database with the
// same end date, found or added) and written. Declined, the section is read through and only
// the status lines say what was skipped.
//
// The section is read whatever happens, so that the next title is where the driver looks for
// it; what cannot be written is counted with a line for the log and the replace then fails.
#include "replace_steps.h"

#include "account_periods.h"
#include "asset_records.h"
#include "catalogue.h"
#include "client_context.h"
#include "client_data.h"
#include "client_files.h"
#include "fixed_assets.h"
#include "host.h"
#include "layout_assets.h"
#include "layout_practice.h"
#include "replace.h"
#include "ui_services.h"

#include <cstring>
#include <new>
#include <string>

namespace {

constexpr const char *HELP_FILE = "KELVABAK.HLP";
constexpr int HELP_CONTEXT = 10000;
constexpr const char *REPLACE_TITLE = "Replace Post File";
constexpr const char *OUT_OF_MEMORY_CONTEXT = "Post File Replace";
constexpr int WORK_BUFFER_SIZE = 16400;
constexpr const char *WHAT = "Fixed assets";

std::string LogLine(const std::string &text) { return std::string(g_client.client_id) + ":  " + text; }

std::string DateText(int32_t date) {
    const char *text = Date_to_Char_genr010(date, nullptr, "/");
    return text ? text : "";
}

// The user's choice: 0 to replace (also stored in the business-tax answer), else the answer of
// "Continue with replace action?" (non-zero: stop) with a positive business-tax answer.
int Confirm(int32_t *business_tax_answer) {
    const char *default_answer = "Y";
    int answer = 0;
    for (;;) {
        answer = YesNoYesall_With_Help_gfor010(HELP_FILE, HELP_CONTEXT, REPLACE_TITLE,
                                               "Replace fixed asset data with extract file data?", default_answer,
                                               &g_replace.yes_to_all);
        if (answer != 0 || g_replace.yes_to_all) break;
        if (YesNoYesall_With_Help_gfor010(HELP_FILE, HELP_CONTEXT, REPLACE_TITLE,
                                          "Existing fixed asset data will be deleted first. O.K.?", "Y",
                                          &g_replace.yes_to_all) == 0)
            break;
        default_answer = "N";
    }
    *business_tax_answer = answer == 0 ? 0 : 1;
    return answer == 0 ? 0 : AskContinueReplace();
}

// The three files the step writes, open for the step; each is made when missing.
class FixedAssetFiles {
public:
    FixedAssetFiles() {
        policies_ = OpenOrCreateDataFile(g_policies_file, g_client.chart_code) == BT_OK;
        assets_ = policies_ && OpenOrCreateDataFile(g_assets_file) == BT_OK;
        client_data_ = assets_ && OpenOrCreateDataFile(g_client_data_file) == BT_OK;
    }
    ~FixedAssetFiles() {
        if (client_data_) CloseClientData(0);
        if (policies_) ClosePolicies(0);
        if (assets_) CloseAssets(0);
    }
    FixedAssetFiles(const FixedAssetFiles &) = delete;
    FixedAssetFiles &operator=(const FixedAssetFiles &) = delete;

    bool Open() const { return client_data_; }
    // The name of the first file that could not be opened.
    std::string Failed() const {
        if (!policies_) {
            char name[BT_MAX_PATH];
            BuildFileName(g_policies_file.name_template, g_client.chart_code, "", name);
            return name;
        }
        return assets_ ? "QDAT1203.QXL" : "qdat3101.qxl";
    }

private:
    bool policies_ = false, assets_ = false, client_data_ = false;
};

// ---- removing the client's old data ---------------------------------------------------------------

// Every walk goes on from the key of the record just read, so a record that cannot be deleted is
// passed over rather than met again. The number of records left in place.
int64_t RemovePolicies(const char *word) {
    int64_t left = 0;
    PolicyKey key;
    key.business_recno = g_client.business_recno;
    int operation = BT_GET_GREATER_OR_EQUAL;
    int status;
    while ((status = ReadPolicies(operation + BT_LOCK_BIAS, key, 1, 1, nullptr, 0)) == BT_OK) {
        operation = BT_GET_GREATER;
        key = g_policy_key;
        ReplaceStatus((std::string("Deleting ") + word + " " + std::to_string(key.group) + " Policy " +
                       std::to_string(key.policy)).c_str());
        if (WritePolicies(BT_DELETE, nullptr, 0) != BT_OK) ++left;
    }
    if (status != BT_KEY_NOT_FOUND && status != BT_END_OF_FILE) ++left;
    return left;
}

int64_t RemovePeriodAssets(const AccountPeriod &period) {
    int64_t left = 0;
    AssetKey key;
    key.period = period.id;
    std::memcpy(key.chart, g_client.chart_code, strnlen(g_client.chart_code, sizeof key.chart - 1));
    const std::string date = DateText(period.end_date);
    int operation = BT_GET_GREATER_OR_EQUAL;
    int status;
    while ((status = ReadAssets(operation + BT_LOCK_BIAS, key, 1, 2, nullptr, 0)) == BT_OK) {
        operation = BT_GET_GREATER;
        key = g_asset_key;
        ReplaceStatus(("Deleting period " + date + std::to_string(key.asset)).c_str());
        if (WriteAssets(BT_DELETE, nullptr, 0) != BT_OK) ++left;
    }
    if (status != BT_KEY_NOT_FOUND && status != BT_END_OF_FILE) ++left;
    return left;
}

// The asset records of every account period of the client on the chart.
int64_t RemoveAssets() {
    if (OpenAccountPeriods() != BT_OK) return 1;
    const AccountPeriod kept = g_period;
    int64_t left = 0;
    int32_t end_date = 0;
    int16_t number = 0;
    int operation = BT_GET_GREATER_OR_EQUAL;
    int status;
    while ((status = ReadPeriodByBusiness(operation, g_client.business_recno, end_date, number, 1)) == BT_OK) {
        operation = BT_GET_GREATER;
        end_date = g_period_key.end_date;
        number = g_period_key.number;
        left += RemovePeriodAssets(g_period);
    }
    if (status != BT_KEY_NOT_FOUND && status != BT_END_OF_FILE) ++left;
    g_period = kept;
    CloseAccountPeriods(0);
    return left;
}

int64_t RemoveDefaults() {
    ReplaceStatus("Deleting data");
    int64_t left = 0;
    ClientDataKey key{g_client.business_recno, CLIENT_DATA_ASSET_DEFAULTS, 0, 0};
    int operation = BT_GET_GREATER_OR_EQUAL;
    int status;
    while ((status = ReadClientData(operation + BT_LOCK_BIAS, key, 2, nullptr, 0)) == BT_OK) {
        operation = BT_GET_GREATER;
        key = g_client_data_key;
        if (WriteClientData(BT_DELETE, nullptr, 0) != BT_OK) ++left;
    }
    if (status != BT_KEY_NOT_FOUND && status != BT_END_OF_FILE) ++left;
    return left;
}

// ---- the section's records ------------------------------------------------------------------------

class FixedAssetSink : public SectionSink {
public:
    FixedAssetSink(bool replacing, bool silent, bool accounts, unsigned char *work)
        : replacing_(replacing), silent_(silent), word_(accounts ? " account " : " group "),
          accounts_(accounts), work_(work) {}

    void Record(int list, unsigned char *record, int length) override {
        switch (list) {
        case LIST_POLICIES: Policy(record, length); break;
        case LIST_ASSETS: Asset(record, length); break;
        case LIST_ASSET_DEFAULTS: Defaults(record, length); break;
        default: break;
        }
    }
    void PeriodStart(int list, int32_t end_date) override {
        if (list != LIST_ASSETS) return;
        end_date_ = end_date;
        period_checked_ = false;
        period_found_ = false;
    }

    int64_t failed = 0;            // records that could not be written
    int64_t period_failures = 0;   // records whose account period could not be found or added

private:
    void Policy(unsigned char *record, int length) {
        if (!policy_advice_ && replacing_ && !silent_)
            ShowReplaceAdvice(accounts_ ? "Check Chart Account/Policies" : "Check Chart Group/Policies");
        policy_advice_ = true;
        put_i32(record + POLICY_BUSINESS_RECNO, g_client.business_recno);
        ReplaceStatus((std::string(replacing_ ? "Add" : "Skip") + word_ + std::to_string(get_i32(record + POLICY_GROUP)) +
                       " Policy " + std::to_string(get_i32(record + POLICY_NUMBER)))
                          .c_str());
        if (!replacing_) return;
        const int kept = TerminateItems(record, length, POLICY_ITEMS, false);
        if (kept < 0 || WritePolicies(BT_INSERT, record, uint32_t(kept)) != BT_OK) ++failed;
    }

    void Asset(unsigned char *record, int length) {
        if (replacing_ && !period_checked_) {
            // The period is looked for (and added when missing) only for a group with records.
            period_checked_ = true;
            period_found_ = EnsureAccountPeriod(&shown_, -1, end_date_, silent_) == BT_OK;
            period_id_ = g_period.id;
        }
        if (!asset_advice_ && replacing_ && !silent_) ShowReplaceAdvice("Check Assets");
        asset_advice_ = true;
        std::memset(record + ASSET_CHART, 0, ASSET_PERIOD - ASSET_CHART);
        std::memcpy(record + ASSET_CHART, g_client.chart_code, strnlen(g_client.chart_code, 4));
        if (period_found_) put_i32(record + ASSET_PERIOD, period_id_);
        ReplaceStatus(((replacing_ ? DateText(end_date_) + " Add" : std::string("Skip")) + word_ +
                       std::to_string(get_i32(record + ASSET_GROUP)) + " asset " +
                       std::to_string(get_i32(record + ASSET_NUMBER)))
                          .c_str());
        if (!replacing_) return;
        if (!period_found_) {
            ++period_failures;
            return;
        }
        const int kept = TerminateItems(record, length, ASSET_ITEMS, false);
        if (kept < 0 || WriteAssets(BT_INSERT, record, uint32_t(kept)) != BT_OK) ++failed;
    }

    void Defaults(unsigned char *record, int length) {
        ReplaceStatus(replacing_ ? "Add defaults" : "Skip defaults");
        if (!replacing_) return;
        if (length > WORK_BUFFER_SIZE) length = WORK_BUFFER_SIZE;
        std::memcpy(work_, record, size_t(length));
        put_i32(work_ + CLIENT_DATA_RECNO, g_client.business_recno);
        // Only the defaults record belongs to this step: a record of another kind is not written
        // over the client's data of that kind.
        const int kept = TerminateItems(work_, length, CLIENT_DATA_ITEMS, true);
        if (kept < 0 || get_i32(work_ + CLIENT_DATA_KIND) != CLIENT_DATA_ASSET_DEFAULTS ||
            WriteClientData(BT_INSERT, work_, uint32_t(kept)) != BT_OK)
            ++failed;
    }

    bool replacing_, silent_;
    const char *word_;
    bool accounts_;
    unsigned char *work_;
    bool policy_advice_ = false, asset_advice_ = false;
    int32_t end_date_ = 0;
    bool period_checked_ = false, period_found_ = false;
    int32_t period_id_ = 0;
    int shown_ = 0;
};

}  // namespace

int Replace_Fixed_Assets(int32_t *business_tax_answer, ReplaceInput &in, bool bulk) {
    unsigned char *work = new (std::nothrow) unsigned char[WORK_BUFFER_SIZE];
    if (!work) {
        No_Memory_gmen020(OUT_OF_MEMORY_CONTEXT);
        return 1;
    }
    int result = 0;
    if (*business_tax_answer >= 0) result = Confirm(business_tax_answer);
    if (result != 0) {
        delete[] work;
        return result;
    }
    const bool replacing = *business_tax_answer < 1;
    int level = 0;
    (void)ReadChartAnalysisLevel(g_client.chart_code, &level);
    const bool accounts = level >= 2;

    // Declined, nothing is written: the files are not needed.
    FixedAssetFiles *files = replacing ? new (std::nothrow) FixedAssetFiles : nullptr;
    bool writing = replacing;
    if (replacing && (!files || !files->Open())) {
        ReplaceLost(1, LogLine(std::string(WHAT) + ": " + (files ? files->Failed() : std::string("the files")) +
                               " could not be opened; none were restored"));
        writing = false;
    }
    if (writing) {
        int64_t left = RemovePolicies(accounts ? "account" : "group");
        left += RemoveAssets();
        if (in.version >= 3) left += RemoveDefaults();
        if (left > 0)
            ReplaceLost(left, LogLine(std::string(WHAT) + ": " + std::to_string(left) +
                                      " existing records could not be removed"));
    }
    FixedAssetSink sink(writing, bulk, accounts, work);
    if (!writing) {
        // Read through: nothing is written, and the status lines say so.
        SectionSink nothing;
        result = ReadSection(in, STEP_FIXED_ASSETS, false, replacing ? nothing : static_cast<SectionSink &>(sink)) ? 0 : 1;
    } else {
        result = ReadSection(in, STEP_FIXED_ASSETS, false, sink) ? 0 : 1;
    }
    delete files;
    delete[] work;
    if (sink.period_failures > 0)
        ReplaceLost(sink.period_failures,
                    LogLine(std::string(WHAT) + ": " + std::to_string(sink.period_failures) +
                            " asset records whose account period could not be found or added were not restored"));
    if (sink.failed > 0)
        ReplaceLost(sink.failed, LogLine(std::string(WHAT) + ": " + std::to_string(sink.failed) +
                                         " records could not be written"));
    return result;
}
