// Catalogue entry of the record-lock file "qdat0007.qxl".
#include "catalogue_registry.h"
#include "layout_locks.h"

namespace {

using qx::rm::Collation;
using qx::rm::SpecBuilder;

// Passed as SpecBuilder's third argument, after the 1024 that the interop entries pass under the
// name PAGE_SIZE.
constexpr uint16_t FIXED_LENGTH_FILE = 0;

// One key: the two-byte lock class and then LOCK_KEY_CAPACITY raw bytes, so all locks of one class
// lie together in key order.
std::string locks_spec() {
    return SpecBuilder(LOCK_RECORD_SIZE, 1024, FIXED_LENGTH_FILE)
        .key({{LOCK_CLASS, 2, Collation::Signed}, {LOCK_KEY, LOCK_KEY_CAPACITY, Collation::Bytes}})
        .bytes();
}

const qx::catalogue::CatalogueRegistration locks({
    {"QDAT0007.QXL", locks_spec, {}},
});

}  // namespace
