// Catalogue entries of the support-cost file "QDAT3013.qxl" and the basis-of-allocation file
// "QDAT3014.qxl".
#include "catalogue_registry.h"
#include "layout_allocation.h"

namespace {

using qx::rm::Collation;
using qx::rm::SpecBuilder;

// One six-part key: record type, a 1-byte unsigned owner kind, then the business record number and
// three further fields, each a signed 4-byte value.
std::string allocation_spec() {
    return SpecBuilder(ALLOCATION_ITEMS)
        .key({{ALLOCATION_RECORD_TYPE, 4, Collation::Signed},
              {ALLOCATION_OWNER_KIND, 1, Collation::Unsigned},
              {ALLOCATION_BUSINESS_RECNO, 4, Collation::Signed},
              {ALLOCATION_FIELD1, 4, Collation::Signed},
              {ALLOCATION_FIELD2, 4, Collation::Signed},
              {ALLOCATION_FIELD3, 4, Collation::Signed}})
        .bytes();
}

// Both files take the same spec function, so they are created with identical record length and
// key.
const qx::catalogue::CatalogueRegistration allocation_files({
    {"QDAT3013.QXL", allocation_spec, {}},
    {"QDAT3014.QXL", allocation_spec, {}},
});

}  // namespace
