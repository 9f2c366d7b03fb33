// The interop library's data in the sample practice:
//   "QDAT4101.QXL": for every client, four to nine iXBRL mappings of chart accounts to tagged
//       elements, under the charities' taxonomy for charities and academies, else FRS-102;
//   "QDAT4102.QXL": for every client that is not a group, its trades (sample_trade_ids), the
//       first of them the main trade, the third (where there is one) ceased.
// Both under the kind the interop library keeps the client under: 5 for business type 6, else 2.
#include "sample_interop.h"

#include "sample_internal.h"

#include "layout_interop.h"

#include <iterator>

namespace qxabak::sample {
namespace {

constexpr uint64_t STREAM_IXBRL = 0x1B0C1;
constexpr uint64_t STREAM_TRADES = 0x1B0C2;

struct MappingPlan {
    int32_t account;
    int16_t sign;
    const char *element;
    const char *dimension;
};

// Chart accounts with the element each is tagged with, in account order.
const MappingPlan MAPPINGS[] = {
    {1000, 1, "TurnoverRevenue", ""},
    {1100, 1, "OtherOperatingIncome", ""},
    {2000, -1, "CostSales", ""},
    {3000, -1, "AdministrativeExpenses", ""},
    {3100, -1, "WagesSalaries", "EmployeeCategoryDimension:Directors"},
    {3110, -1, "WagesSalaries", "EmployeeCategoryDimension:Staff"},
    {3200, -1, "SocialSecurityCosts", ""},
    {3300, -1, "DepreciationExpenseProperty", "PropertyPlantEquipmentClassesDimension:OfficeEquipment"},
    {4000, -1, "InterestPayableSimilarCharges", ""},
    {5000, 1, "CashBankOnHand", ""},
    {5100, 1, "TradeDebtorsTradeReceivables", ""},
    {6000, -1, "TradeCreditorsTradePayables", ""},
    {7000, -1, "CalledUpShareCapital", ""},
};

const char *const TRADE_NAMES[] = {"Retail shop", "Workshop", "Consultancy", "Lettings", "Cafe", "Haulage"};
const int32_t ACTIVITY_CODES[] = {47190, 33120, 70229, 68209, 56102, 49410};

bool is_charity(const ClientPlan &client) { return client.type >= INCORPORATED_CHARITY || client.academy; }

int32_t kind_of(const ClientPlan &client) { return client.type == 6 ? INTEROP_KIND_TYPE6 : INTEROP_KIND_BUSINESS; }

int32_t first_start(const ClientPlan &client) { return client.periods.empty() ? 0 : client.periods.front().start; }

void write_mappings(Practice &practice) {
    RecordFile file(practice.data_folder, IXBRL_FILE);
    RecordBuilder record;
    for (const ClientPlan &client : practice.clients) {
        Random random(practice.sizes.seed, STREAM_IXBRL, uint64_t(client.index));
        const int wanted = random.between(4, 9);
        const int total = int(std::size(MAPPINGS));
        int left = wanted;
        for (int i = 0; i < total && left > 0; ++i) {
            // Every mapping has the same chance, and exactly `wanted` are taken.
            if (random.below(total - i) >= left) continue;
            --left;
            const MappingPlan &m = MAPPINGS[i];
            record.reset(IXBRL_RECORD_SIZE);
            record.i32(IXBRL_RECNO, client.recno);
            record.i32(IXBRL_KIND, kind_of(client));
            record.i32(IXBRL_ACCOUNT, m.account);
            record.i16(IXBRL_SIGN, m.sign);
            record.text(IXBRL_TAXONOMY, IXBRL_TAXONOMY_SIZE, is_charity(client) ? "Charities" : "FRS-102");
            record.text(IXBRL_CONCEPT, IXBRL_CONCEPT_SIZE, m.element);
            record.text(IXBRL_DIMENSION, IXBRL_DIMENSION_SIZE, m.dimension);
            file.insert(record);
        }
    }
    file.close();
    count_file(practice);
}

void write_trades(Practice &practice) {
    RecordFile file(practice.data_folder, TRADE_FILE);
    RecordBuilder record;
    for (const ClientPlan &client : practice.clients) {
        Random random(practice.sizes.seed, STREAM_TRADES, uint64_t(client.index));
        const std::vector<int32_t> ids = sample_trade_ids(client);
        for (size_t t = 0; t < ids.size(); ++t) {
            const int kind = random.below(int(std::size(TRADE_NAMES)));
            record.reset(TRADE_RECORD_SIZE);
            record.i32(TRADE_RECNO, client.recno);
            record.i32(TRADE_KIND, kind_of(client));
            record.i32(TRADE_ID, ids[t]);
            record.text(TRADE_NAME, TRADE_NAME_SIZE, TRADE_NAMES[kind]);
            record.i32(TRADE_ACTIVITY, ACTIVITY_CODES[kind]);
            record.i32(TRADE_STARTED, first_start(client) + int32_t(t) * 365);
            if (t == 2 && !client.periods.empty()) record.i32(TRADE_CEASED, client.periods.back().end);
            record.i16(TRADE_FLAGS, int16_t(t == 0 ? TRADE_MAIN : 0));
            file.insert(record);
        }
    }
    file.close();
    count_file(practice);
}

}  // namespace

std::vector<int32_t> sample_trade_ids(const ClientPlan &client) {
    if (is_group_type(client.type)) return {};
    const int count = 1 + client.index % 3;
    std::vector<int32_t> ids;
    for (int k = 1; k <= count; ++k) ids.push_back(client.recno * 10 + k);
    return ids;
}

void write_interop(Practice &practice) {
    write_mappings(practice);
    write_trades(practice);
}

}  // namespace qxabak::sample
