// Catalogue entries of the interop library's record files: the iXBRL mappings "QDAT4101.QXL" and
// the trades "QDAT4102.QXL" of each client.
#include "catalogue_registry.h"

#include "layout_interop.h"

namespace {

using qx::rm::Collation;
using qx::rm::SpecBuilder;

constexpr uint16_t PAGE_SIZE = 1024;
constexpr uint16_t FIXED_LENGTH_FILE = 0;

std::string ixbrl_spec() {
    return SpecBuilder(IXBRL_RECORD_SIZE, PAGE_SIZE, FIXED_LENGTH_FILE)
        .key({{IXBRL_RECNO, 4, Collation::Signed},
              {IXBRL_KIND, 4, Collation::Signed},
              {IXBRL_ACCOUNT, 4, Collation::Signed}})
        .bytes();
}

std::string trade_spec() {
    return SpecBuilder(TRADE_RECORD_SIZE, PAGE_SIZE, FIXED_LENGTH_FILE)
        .key({{TRADE_RECNO, 4, Collation::Signed}, {TRADE_KIND, 4, Collation::Signed}, {TRADE_ID, 4, Collation::Signed}})
        .key({{TRADE_ID, 4, Collation::Signed}})
        .bytes();
}

const qx::catalogue::CatalogueRegistration interop_files({
    {IXBRL_FILE, ixbrl_spec, {{"f_bus_recno", IXBRL_RECNO, 4, true}}},
    {TRADE_FILE, trade_spec, {{"f_bus_recno", TRADE_RECNO, 4, true}}},
});

}  // namespace
