// Catalogue entries of the financial-variable library's files: values "QDAT3005.QXL", dictionary
// "QDAT3006.QXL" and bridges "QDAT3007.QXL".
#include "catalogue_registry.h"
#include "layout_fvar.h"

namespace {

using qx::rm::Collation;
using qx::rm::SpecBuilder;

// The values passed as SpecBuilder's third argument: the values file is built with
// VARIABLE_LENGTH, the dictionary and bridges files with FIXED_LENGTH.
constexpr uint16_t VARIABLE_LENGTH = 1;
constexpr uint16_t FIXED_LENGTH = 0;

// Key 0 orders values by period, kind, then number. Key 1 drops the kind, ordering by period and
// then number alone.
std::string values_spec() {
    return SpecBuilder(FVAR_VALUE_FIXED_SIZE, 4096, VARIABLE_LENGTH)
        .key({{FVAR_VALUE_PERIOD, 4, Collation::Signed},
              {FVAR_VALUE_KIND, 2, Collation::Signed},
              {FVAR_VALUE_NUMBER, 4, Collation::Unsigned}})
        .key({{FVAR_VALUE_PERIOD, 4, Collation::Signed}, {FVAR_VALUE_NUMBER, 4, Collation::Unsigned}})
        .bytes();
}

std::string dictionary_spec() {
    return SpecBuilder(FVAR_DICT_RECORD_SIZE, 1024, FIXED_LENGTH)
        .key({{FVAR_DICT_NUMBER, 4, Collation::Unsigned}})
        .bytes();
}

std::string bridges_spec() {
    return SpecBuilder(FVAR_BRIDGE_RECORD_SIZE, 1024, FIXED_LENGTH)
        .key({{FVAR_BRIDGE_VERSION, 4, Collation::Signed}, {FVAR_BRIDGE_FROM, 4, Collation::Unsigned}})
        .bytes();
}

// Only the values file declares a fixed field, "f_period_id" at FVAR_VALUE_PERIOD, for SQL
// filters.
const qx::catalogue::CatalogueRegistration fvar_files({
    {FVAR_VALUES_FILE, values_spec, {{"f_period_id", FVAR_VALUE_PERIOD, 4, true}}},
    {FVAR_DICTIONARY_FILE, dictionary_spec, {}},
    {FVAR_BRIDGES_FILE, bridges_spec, {}},
});

}  // namespace
