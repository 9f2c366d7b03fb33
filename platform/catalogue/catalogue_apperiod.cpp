// Catalogue entry of the accounts-period service's settings file "QDAT1210.QXL".
#include "apperiod.h"
#include "catalogue_registry.h"

namespace {

using qx::rm::Collation;
using qx::rm::SpecBuilder;

std::string period_settings_spec() {
    return SpecBuilder(APPERIOD_RECORD_SIZE).key({{APPERIOD_ID, APPERIOD_KEY_SIZE, Collation::Signed}}).bytes();
}

const qx::catalogue::CatalogueRegistration period_settings_file({
    {APPERIOD_FILE_NAME, period_settings_spec, {}},
});

}  // namespace
