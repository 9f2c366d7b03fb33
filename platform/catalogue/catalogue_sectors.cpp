// Catalogue entry of the sectors file "QDAT3009.QXL".
#include "catalogue_registry.h"
#include "sectors.h"

namespace {

using qx::rm::Collation;
using qx::rm::SpecBuilder;

// Sectors are ordered by type, a one-byte unsigned owner kind, business and number; the key is
// 4+1+4+4 = 13 bytes.
std::string sectors_spec() {
    return SpecBuilder(SECTOR_ITEMS)
        .key({{SECTOR_TYPE, 4, Collation::Signed},
              {SECTOR_OWNER_KIND, 1, Collation::Unsigned},
              {SECTOR_BUSINESS_RECNO, 4, Collation::Signed},
              {SECTOR_NUMBER, 4, Collation::Signed}})
        .bytes();
}

// Two filter columns are registered: the business number and the sector type, both four-byte
// fields that also appear in the key.
const qx::catalogue::CatalogueRegistration sectors_file({
    {SECTORS_FILE_NAME,
     sectors_spec,
     {{"f_bus_recno", SECTOR_BUSINESS_RECNO, 4, true}, {"f_record_type", SECTOR_TYPE, 4, true}}},
});

}  // namespace
