// The field sets and field tables of the 47 per-trade business-tax record types, built once from
// their layouts (layout_trade_tax.h). The field sets are module-wide: every read and write of a
// record of the type goes through its field set.
#include "per_trade_files.h"
#include "per_trade_handle.h"
#include "layout_trade_tax.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

struct TradeTaxTable {
    std::vector<unsigned char> field_set;
    std::vector<FIELD_TABLE> rows;
};

std::array<TradeTaxTable, TRADE_TAX_TYPE_COUNT> build_tables() {
    std::array<TradeTaxTable, TRADE_TAX_TYPE_COUNT> tables;
    for (int i = 0; i < TRADE_TAX_TYPE_COUNT; ++i) {
        const TradeTaxLayout &layout = TRADE_TAX_LAYOUTS[i];
        TradeTaxTable &table = tables[size_t(i)];
        table.field_set.assign(size_t(TradeTaxLayoutSize(layout)), 0);
        std::vector<FieldRow> fields;
        ForEachTradeTaxField(layout, [&fields](const FieldRow &row) { fields.push_back(row); });
        table.rows.resize(fields.size() + 1);
        BuildFieldTable(fields.data(), int(fields.size()), table.field_set.data(), table.rows.data());
    }
    return tables;
}

std::array<TradeTaxTable, TRADE_TAX_TYPE_COUNT> &tables() {
    static std::array<TradeTaxTable, TRADE_TAX_TYPE_COUNT> built = build_tables();
    return built;
}

int type_index(int type) {
    for (int i = 0; i < TRADE_TAX_TYPE_COUNT; ++i)
        if (TRADE_TAX_LAYOUTS[i].type == type) return i;
    return -1;
}

}  // namespace

bool IsTradeTaxType(int type) { return type_index(type) >= 0; }

void ClearTradeTaxFieldSets() {
    for (TradeTaxTable &table : tables()) std::fill(table.field_set.begin(), table.field_set.end(), 0);
}

int TradeTaxFieldSetSize(int type) {
    const int i = type_index(type);
    return i < 0 ? 0 : TradeTaxLayoutSize(TRADE_TAX_LAYOUTS[i]);
}

unsigned char *TradeTaxFieldSet(int type) {
    const int i = type_index(type);
    return i < 0 ? nullptr : tables()[size_t(i)].field_set.data();
}

const FIELD_TABLE *TradeTaxFieldTable(int type) {
    const int i = type_index(type);
    return i < 0 ? nullptr : tables()[size_t(i)].rows.data();
}
