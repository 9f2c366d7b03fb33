// Catalogue entries of the practice-database files held per business and account period:
// "QDAT1203.qxl", "qdat1204.qxl" and "qdat1205.qxl".
#include "catalogue_registry.h"
#include "layout_practice.h"

namespace {

using qx::rm::Collation;
using qx::rm::SpecBuilder;

// Client data is ordered by business record number, then kind, period and sequence, so one
// business's records of a kind come in period order.
std::string client_data_spec() {
    return SpecBuilder(CLIENT_DATA_ITEMS)
        .key({{CLIENT_DATA_RECNO, 4, Collation::Signed},
              {CLIENT_DATA_KIND, 4, Collation::Signed},
              {CLIENT_DATA_PERIOD, 4, Collation::Signed},
              {CLIENT_DATA_SEQUENCE, 4, Collation::Signed}})
        .bytes();
}

// The tax data key is a four-byte period, a two-byte field and a four-byte trade id, ten bytes in
// all.
std::string tax_data_spec() {
    return SpecBuilder(TAX_DATA_ITEMS)
        .key({{TAX_DATA_PERIOD, 4, Collation::Signed}, {TAX_DATA_FIELD, 2, Collation::Signed}, {TAX_DATA_TRADE_ID, 4, Collation::Signed}})
        .bytes();
}

// Notes are ordered by type, subfield, period and number; three of the four segments are two bytes
// wide.
std::string tax_notes_spec() {
    return SpecBuilder(TAX_NOTE_ITEMS)
        .key({{TAX_NOTE_TYPE, 2, Collation::Signed},
              {TAX_NOTE_SUBFIELD, 2, Collation::Signed},
              {TAX_NOTE_PERIOD, 4, Collation::Signed},
              {TAX_NOTE_NUMBER, 2, Collation::Signed}})
        .bytes();
}

// Only client data registers f_bus_recno for filters; the tax data and tax notes files register no
// column.
const qx::catalogue::CatalogueRegistration practice_files({
    {"QDAT1203.QXL", client_data_spec, {{"f_bus_recno", CLIENT_DATA_RECNO, 4, true}}},
    {"QDAT1204.QXL", tax_data_spec, {}},
    {"QDAT1205.QXL", tax_notes_spec, {}},
});

}  // namespace
