// The multiple-trade id updates (accpExtractReplace_MultipleTrades): after a client's trades were
// given new ids outside the module, every trade id the module's files keep for that client is
// rewritten from its old value to its new one. Each export opens what it needs, rewrites the
// client's records and closes again; nothing survives a call.
//
// Where the trade id is part of the key (tax data, per-trade business-tax records) a walk that
// changed records as it met them could meet a moved record again, and a swap (5 and 6) or a chain
// (5 to 6 to 7) would collide with, or map again, a record not yet moved. So those two first
// collect the client's records, then move the ids to be changed to temporary ids above every id
// in use and listed, and only then give them their new ids.
#include "qxabak.h"

#include "account_periods.h"
#include "catalogue.h"
#include "client_context.h"
#include "datafile.h"
#include "fieldtables.h"
#include "fixed_assets.h"
#include "layout_assets.h"
#include "layout_post.h"
#include "layout_practice.h"
#include "layout_trade.h"
#include "per_trade_files.h"
#include "post_tax.h"
#include "replace_steps.h"
#include "tax_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

// ---- the caller's lists -------------------------------------------------------------------------------

// Old id i becomes new id i; an old id listed twice is mapped by its first entry.
class TradeIdMap {
public:
    TradeIdMap(const int *old_ids, const int *new_ids, int count)
        : old_(old_ids, old_ids + count), new_(new_ids, new_ids + count) {}
    // The first entry of an old id, or -1.
    int entry_of(int32_t old_id) const {
        const auto found = std::find(old_.begin(), old_.end(), old_id);
        return found == old_.end() ? -1 : int(found - old_.begin());
    }
    int32_t new_id(int entry) const { return new_[size_t(entry)]; }
    int size() const { return int(old_.size()); }
    // The largest new id; 0 when none is larger.
    int32_t top_new_id() const { return std::max(0, *std::max_element(new_.begin(), new_.end())); }

private:
    std::vector<int32_t> old_, new_;
};

int32_t business_of(PMCO_INT_REF client) { return get_i32(client.bytes + PMCO_BUSINESS_RECNO); }

// A call that can change anything: a list to map and a business to map it for.
bool usable(const int *old_ids, const int *new_ids, int count, PMCO_INT_REF client) {
    return count > 0 && old_ids && new_ids && business_of(client) > 0;
}

// The files lie in the configured data folder: read the configuration when no session of the
// module has read it yet. False when it cannot be read (no file is then looked for anywhere).
bool configured() {
    if (g_config.paths.data_folder[0]) return true;
    return config_read_conf010(&g_config) == 1 && g_config.paths.data_folder[0];
}

// ---- failures ------------------------------------------------------------------------------------------

// A failed update or close of a file: shown with the record manager's error report, or in a bulk
// replace, which shows no box, counted as data it could not restore, with a line for its log.
void report_failure(const char *path, int status) {
    if (status == BT_OK) return;
    if (g_replace.bulk) {
        char line[BT_MAX_PATH + 120];
        std::snprintf(line, sizeof line,
                      "%s:  Trade ids: record manager status %d on %s; trade ids there may be left unchanged",
                      g_client.client_id, status, path);
        ReplaceLost(1, line);
        return;
    }
    FileBlock block{};
    std::snprintf(block.path, sizeof block.path, "%s", path);
    block.status = status;
    Report_BOP_Error_btrv020(&block);
}

int report_close(DataFile &file, int (*close)(int report)) {
    const int status = close(g_replace.bulk ? 0 : 1);
    if (g_replace.bulk && status != BT_OK && status != BT_FILE_NOT_OPEN) report_failure(file.block.path, status);
    return status;
}

// Opens a per-trade file (created when missing). A failure is shown by the open, or in a bulk
// replace counted as report_failure counts it.
bool open_per_trade_file(int (*open)(), int (*open_quietly)(), const char *name) {
    if (!g_replace.bulk) return open() == BT_OK;
    const int status = open_quietly();
    report_failure(name, status);
    return status == BT_OK;
}

// ---- temporary ids -------------------------------------------------------------------------------------

// Hands out ids above every id in use and listed, one after the other.
class TemporaryIds {
public:
    TemporaryIds(int32_t top_in_use, const TradeIdMap &map, int64_t wanted)
        : next_(int64_t(std::max(top_in_use, map.top_new_id())) + 1), last_(next_ + wanted - 1),
          entry_ids_(size_t(map.size()), 0) {}
    // Whether the ids wanted all fit in 32 bits.
    bool enough() const { return last_ <= std::numeric_limits<int32_t>::max(); }
    // The temporary id of a list entry, the same for every record of that entry.
    int32_t of_entry(int entry) {
        int32_t &id = entry_ids_[size_t(entry)];
        if (id == 0) id = fresh();
        return id;
    }
    int32_t fresh() { return int32_t(next_++); }

private:
    int64_t next_, last_;
    std::vector<int32_t> entry_ids_;
};

// ---- "qdat1204.qxl": tax data per account period ---------------------------------------------------------

struct TaxDataMove {
    TaxDataKey key;       // as the record is keyed now
    int entry;            // its old id's list entry, or -1
};

// Whether account periods belong to the business, each looked up once. The module's current
// period record, which the lookups overwrite, is put back when the object goes.
class PeriodsOfBusiness {
public:
    explicit PeriodsOfBusiness(int32_t business) : business_(business), kept_(g_period), kept_key_(g_period_key) {}
    ~PeriodsOfBusiness() {
        g_period = kept_;
        g_period_key = kept_key_;
    }
    PeriodsOfBusiness(const PeriodsOfBusiness &) = delete;
    PeriodsOfBusiness &operator=(const PeriodsOfBusiness &) = delete;
    bool owns(int32_t period) {
        const auto known = owned_.find(period);
        if (known != owned_.end()) return known->second;
        const bool owned = ReadPeriodById(period) == BT_OK && g_period.business_recno == business_;
        owned_.emplace(period, owned);
        return owned;
    }

private:
    int32_t business_;
    AccountPeriod kept_;
    PeriodKey kept_key_;
    std::map<int32_t, bool> owned_;
};

// The records that take part: a trade id other than 0 and an account period of the business.
// The largest trade id among them goes to *top.
std::vector<TaxDataMove> collect_tax_data(int32_t business, const TradeIdMap &map, int32_t *top) {
    std::vector<TaxDataMove> records;
    PeriodsOfBusiness periods(business);
    *top = 0;
    for (int status = ReadTaxData(BT_GET_FIRST, {}, 0, nullptr, 0); status == BT_OK;
         status = ReadTaxData(BT_GET_NEXT, {}, 0, nullptr, 0)) {
        const TaxDataKey key = g_tax_data_key;
        if (key.trade_id == 0 || !periods.owns(key.period)) continue;
        records.push_back({key, map.entry_of(key.trade_id)});
        *top = std::max(*top, key.trade_id);
    }
    return records;
}

// Gives the tax data record keyed `key` the trade id `id`; false (reported) when it cannot.
bool retag_tax_data(TaxDataKey &key, int32_t id) {
    int status = ReadTaxData(BT_GET_EQUAL, key, 3, nullptr, 0);
    if (status == BT_OK) {
        put_i32(g_tax_data_file.record + TAX_DATA_TRADE_ID, id);
        status = WriteTaxData(BT_UPDATE, g_tax_data_file.record, g_tax_data_file.block.data_length);
    }
    report_failure(g_tax_data_file.block.path, status);
    if (status != BT_OK) return false;
    key.trade_id = id;
    return true;
}

void update_tax_data(int32_t business, const TradeIdMap &map) {
    int32_t top = 0;
    std::vector<TaxDataMove> records = collect_tax_data(business, map, &top);
    TemporaryIds temporary(top, map, int64_t(records.size()));
    if (!temporary.enough()) {
        report_failure(g_tax_data_file.block.path, BT_DUPLICATE_KEY);   // no ids left above those in use
        return;
    }
    // Every record leaves its id first, so that no new id can meet an old one on a key; a record
    // whose id is not listed keeps the fresh id it gets here.
    std::vector<bool> moved(records.size(), false);
    for (size_t i = 0; i < records.size(); ++i) {
        TaxDataMove &record = records[i];
        const int32_t id = record.entry >= 0 ? temporary.of_entry(record.entry) : temporary.fresh();
        moved[i] = retag_tax_data(record.key, id);
    }
    for (size_t i = 0; i < records.size(); ++i)
        if (moved[i] && records[i].entry >= 0) retag_tax_data(records[i].key, map.new_id(records[i].entry));
}

// ---- "qdat1350.qxl": per-trade business-tax records of types 65, 215 and 251 -----------------------------

constexpr int16_t TRADE_ID_TYPES[] = {65, 215, 251};

struct TradeTaxMove {
    unsigned char key[TRADE_TAX_KEY_SIZE];
    int entry;
};

// The client's records of the three types whose trade id is listed; every trade id of the client's
// records of those types, listed or not, counts for *top.
std::vector<TradeTaxMove> collect_trade_tax(int32_t business, const TradeIdMap &map, int32_t *top) {
    std::vector<TradeTaxMove> records;
    *top = 0;
    for (int16_t type : TRADE_ID_TYPES) {
        unsigned char key[TRADE_TAX_KEY_SIZE] = {};
        put_i16(key + TRADE_TAX_RECORD_TYPE, type);
        put_i32(key + TRADE_TAX_BUSINESS_RECNO, business);
        for (int status = ReadTradeTaxRecord(BT_GET_GREATER_OR_EQUAL, key, nullptr);
             status == BT_OK && get_i16(key + TRADE_TAX_RECORD_TYPE) == type &&
             get_i32(key + TRADE_TAX_BUSINESS_RECNO) == business;
             status = ReadTradeTaxRecord(BT_GET_GREATER, key, nullptr)) {
            const int32_t id = get_i32(key + TRADE_TAX_SUBNUMBER);
            *top = std::max(*top, id);
            const int entry = map.entry_of(id);
            if (entry < 0) continue;
            TradeTaxMove record{{}, entry};
            std::memcpy(record.key, key, sizeof key);
            records.push_back(record);
        }
    }
    return records;
}

// Gives the record keyed `key` the trade id `id` in its key field; the rest of the record stays as
// read. False (reported) when it cannot.
bool retag_trade_tax(unsigned char *key, int32_t id) {
    unsigned char wanted[TRADE_TAX_KEY_SIZE];
    std::memcpy(wanted, key, sizeof wanted);
    int status = ReadTradeTaxRecord(BT_GET_EQUAL, wanted, nullptr);
    BtHandle *handle = TradeTaxHandle();
    if (status == BT_OK) {
        put_i32(handle->record + TRADE_TAX_SUBNUMBER, id);
        status = _bt(BT_UPDATE, handle, 0);
    }
    report_failure(handle->path, status);
    if (status != BT_OK) return false;
    put_i32(key + TRADE_TAX_SUBNUMBER, id);
    return true;
}

void update_trade_tax(int32_t business, const TradeIdMap &map) {
    int32_t top = 0;
    std::vector<TradeTaxMove> records = collect_trade_tax(business, map, &top);
    TemporaryIds temporary(top, map, map.size());
    if (!temporary.enough()) {
        report_failure(TradeTaxHandle()->path, BT_DUPLICATE_KEY);
        return;
    }
    std::vector<bool> moved(records.size(), false);
    for (size_t i = 0; i < records.size(); ++i)
        moved[i] = retag_trade_tax(records[i].key, temporary.of_entry(records[i].entry));
    for (size_t i = 0; i < records.size(); ++i)
        if (moved[i]) retag_trade_tax(records[i].key, map.new_id(records[i].entry));
}

// ---- "qdat1325.qxl": leased car records ------------------------------------------------------------------

// The trade id is an item of the car's field set, outside the key: each car is rewritten as the
// walk meets it.
void update_leased_cars(int32_t business, const TradeIdMap &map) {
    unsigned char key[CAR_KEY_SIZE] = {};
    put_i16(key + CAR_RECORD_TYPE, CAR_TYPE_CAR);
    put_i32(key + CAR_BUSINESS_RECNO, business);
    for (int status = ReadLeasedCar(BT_GET_GREATER_OR_EQUAL, key, nullptr);
         status == BT_OK && get_i16(key + CAR_RECORD_TYPE) == CAR_TYPE_CAR &&
         get_i32(key + CAR_BUSINESS_RECNO) == business;
         status = ReadLeasedCar(BT_GET_GREATER, key, nullptr)) {
        unsigned char *fields = LeasedCarFieldSet();
        const int entry = map.entry_of(get_i32(fields + CAR_FIELD_TRADE_ID));
        if (entry < 0) continue;
        put_i32(fields + CAR_FIELD_TRADE_ID, map.new_id(entry));
        BtHandle *handle = LeasedCarHandle();
        int written = Set_TLD_Rec_gfac010(handle, LeasedCarFieldTable());
        if (written == BT_OK) written = _bt(BT_UPDATE, handle, 0);
        report_failure(handle->path, written);
    }
}

// ---- short-tag items: the trade id of policy and post-file business-tax records ----------------------------

constexpr int SHORT_HEADER = 3;   // 16-bit tag, 8-bit length
constexpr uint16_t SHORT_END = 0xFFFF;

// Calls visit(tag, item offset, data size) for each item from `items` to the end tag, inside the
// record's `length` bytes. The offset after the last item visited (the end tag's, when whole).
template <class Visit>
int for_each_short_item(const unsigned char *record, int length, int items, Visit visit) {
    int at = items;
    while (at + 2 <= length && uint16_t(get_i16(record + at)) != SHORT_END && at + SHORT_HEADER <= length) {
        const int size = record[at + 2];
        if (at + SHORT_HEADER + size > length) break;
        visit(uint16_t(get_i16(record + at)), at, size);
        at += SHORT_HEADER + size;
    }
    return at;
}

// The trade id as the field tables read it: the item's first 4 bytes (a shorter item zero-
// extended), the last item of the tag winning; 0 without one.
int32_t short_item_id(const unsigned char *record, int length, int items, uint16_t tag) {
    int32_t id = 0;
    for_each_short_item(record, length, items, [&](uint16_t found, int at, int size) {
        if (found != tag) return;
        unsigned char value[4] = {};
        std::memcpy(value, record + at + SHORT_HEADER, size_t(std::min(size, 4)));
        id = get_i32(value);
    });
    return id;
}

// Every item of the tag becomes a 4-byte item holding `id`; the other items, and any bytes after
// them, stay as they were. The record's new length, or -1 when it would not fit `capacity`.
int put_short_item_id(unsigned char *record, int length, int items, uint16_t tag, int32_t id, int capacity) {
    std::vector<unsigned char> rebuilt(record, record + items);
    const int end = for_each_short_item(record, length, items, [&](uint16_t found, int at, int size) {
        if (found != tag) {
            rebuilt.insert(rebuilt.end(), record + at, record + at + SHORT_HEADER + size);
            return;
        }
        unsigned char item[SHORT_HEADER + 4];
        put_i16(item, int16_t(tag));
        item[2] = 4;
        put_i32(item + SHORT_HEADER, id);
        rebuilt.insert(rebuilt.end(), item, item + sizeof item);
    });
    rebuilt.insert(rebuilt.end(), record + end, record + length);
    if (int(rebuilt.size()) > capacity) return -1;
    std::memcpy(record, rebuilt.data(), rebuilt.size());
    return int(rebuilt.size());
}

// Rewrites the trade id item of the record last read into `file` when its id (not 0) is listed.
void retag_short_item_record(DataFile &file, int items, uint16_t tag, int capacity, const TradeIdMap &map,
                             int (*write)(int operation, const void *record, uint32_t length)) {
    const int length = int(file.block.data_length);
    const int32_t id = short_item_id(file.record, length, items, tag);
    const int entry = id == 0 ? -1 : map.entry_of(id);
    if (entry < 0) return;
    const int rebuilt = put_short_item_id(file.record, length, items, tag, map.new_id(entry), capacity);
    const int status = rebuilt < 0 ? BT_DATA_BUFFER_TOO_SHORT : write(BT_UPDATE, file.record, uint32_t(rebuilt));
    report_failure(file.block.path, status);
}

// ---- fixed-asset policies of the chart ---------------------------------------------------------------------

void update_policies(const char *chart_code, int32_t business, const TradeIdMap &map) {
    if (OpenPolicies(chart_code) != BT_OK) return;
    PolicyKey key;
    key.business_recno = business;
    constexpr int BUSINESS_ONLY = 1;
    for (int status = ReadPolicies(BT_GET_GREATER_OR_EQUAL, key, 1, BUSINESS_ONLY, nullptr, 0); status == BT_OK;
         status = ReadPolicies(BT_GET_NEXT, key, 1, BUSINESS_ONLY, nullptr, 0))
        retag_short_item_record(g_policies_file, POLICY_ITEMS, POLICY_TAG_TRADE_ID, POLICY_MAX_RECORD, map,
                                WritePolicies);
    report_close(g_policies_file, ClosePolicies);
}

// ---- the post-file business-tax file (family "b") ------------------------------------------------------------

// The post-file code of the business on the chart (from the chart's own link file "qchpxxxx.qxl"),
// through a file block of its own so that a link file open elsewhere is left alone. False when
// the business has none there.
bool post_file_code_on_chart(const char *chart_code, int32_t business, char *post_code) {
    static DataFile link{"qchpxxxx.qxl", FileFolder::Data, CHART_LINK_RECORD_SIZE, {}, 0, {}, {}};
    if (OpenDataFile(link, chart_code) != BT_OK) return false;
    unsigned char key[4];
    put_i32(key, business);
    const int status = ReadDataFile(link, BT_GET_EQUAL, key, sizeof key);
    if (status == BT_OK) std::memcpy(post_code, link.record + CHART_LINK_POST_CODE, POST_FILE_CODE_SIZE);
    // Read only: nothing of its own to lose at this close.
    (void)BOP(BT_CLOSE, &link.block, 0);
    return status == BT_OK && post_code[0] != 0;
}

void update_post_tax(const char *chart_code, int32_t business, const TradeIdMap &map) {
    char post_code[POST_FILE_CODE_SIZE + 1] = {};
    if (!post_file_code_on_chart(chart_code, business, post_code)) return;
    if (OpenPostTax(chart_code, post_code) != BT_OK) return;
    for (int status = ReadPostTax(BT_GET_FIRST, {}, 0, nullptr, 0); status == BT_OK;
         status = ReadPostTax(BT_GET_NEXT, {}, 0, nullptr, 0))
        retag_short_item_record(g_post_tax_file, POST_TAX_ITEMS, POST_TAX_TAG_TRADE_ID, POST_TAX_MAX_RECORD, map,
                                WritePostTax);
    report_close(g_post_tax_file, ClosePostTax);
}

// The chart the module works on, for the chart's files; null without one.
const char *current_chart() { return g_client.chart_code[0] ? g_client.chart_code : nullptr; }

}  // namespace

void UpdateQDAT1204_MultipleTradeIds(const int *const old_ids, const int *const new_ids, int count,
                                     PMCO_INT_REF client) {
    if (!usable(old_ids, new_ids, count, client) || !configured()) return;
    if (OpenAccountPeriods() != BT_OK) return;
    if (OpenTaxData() == BT_OK) {
        update_tax_data(business_of(client), TradeIdMap(old_ids, new_ids, count));
        report_close(g_tax_data_file, CloseTaxData);
    }
    CloseAccountPeriods(0);
}

void UpdateQDAT1325_MultipleTradeIds(const int *const old_ids, const int *const new_ids, int count,
                                     PMCO_INT_REF client) {
    if (!usable(old_ids, new_ids, count, client) || !configured()) return;
    if (!open_per_trade_file(OpenLeasedCarFile, OpenLeasedCarFileQuietly, "qdat1325.qxl")) return;
    update_leased_cars(business_of(client), TradeIdMap(old_ids, new_ids, count));
    if (g_replace.bulk)
        report_failure("qdat1325.qxl", CloseLeasedCarFileQuietly());
    else
        CloseLeasedCarFile();
}

void UpdateQDAT1350_MultipleTradeIds(const int *const old_ids, const int *const new_ids, int count,
                                     PMCO_INT_REF client) {
    if (!usable(old_ids, new_ids, count, client) || !configured()) return;
    if (!open_per_trade_file(OpenTradeTaxFile, OpenTradeTaxFileQuietly, "qdat1350.qxl")) return;
    update_trade_tax(business_of(client), TradeIdMap(old_ids, new_ids, count));
    if (g_replace.bulk)
        report_failure("qdat1350.qxl", CloseTradeTaxFileQuietly());
    else
        CloseTradeTaxFile();
}

void UpdateFixedAssets_MultipleTradeIds(const int *const old_ids, const int *const new_ids, int count,
                                        PMCO_INT_REF client) {
    const char *chart = current_chart();
    if (!usable(old_ids, new_ids, count, client) || !chart || !configured()) return;
    update_policies(chart, business_of(client), TradeIdMap(old_ids, new_ids, count));
}

void UpdateBPostings_MultipleTradeIds(const int *const old_ids, const int *const new_ids, int count,
                                      PMCO_INT_REF client) {
    const char *chart = current_chart();
    if (!usable(old_ids, new_ids, count, client) || !chart || !configured()) return;
    update_post_tax(chart, business_of(client), TradeIdMap(old_ids, new_ids, count));
}
