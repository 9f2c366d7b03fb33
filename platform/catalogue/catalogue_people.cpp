// The catalogue's people files: persons, involvements and the partners' share records.
#include "catalogue_registry.h"
#include "layout_people.h"
#include "rm_spec.h"

#include <string>

namespace {

using qx::rm::Collation;
using qx::rm::SpecBuilder;

// A person is found by their four-byte number, or through the second key by surname then
// forenames, each compared as NUL-terminated text. The extra true flags on those segments and on
// that key are passed as SpecBuilder defines them.
std::string person_spec() {
    return SpecBuilder(PERSON_RECORD_SIZE)
        .key({{PERSON_NUMBER, 4, Collation::Signed}})
        .key({{PERSON_SURNAME, PERSON_SURNAME_SIZE, Collation::ZString, true},
              {PERSON_FORENAMES, PERSON_FORENAMES_SIZE, Collation::ZString, true}},
             true)
        .bytes();
}

// Two keys reach one involvement: from the involved party (type, id) and from the business (type,
// id, involvement type). Both end with start date and then number, so one party's or one
// business's entries come in date order, with ties broken by number.
std::string involvement_spec() {
    return SpecBuilder(INVOLVEMENT_RECORD_SIZE)
        .key({{INVOLVEMENT_INVOLVED_TYPE, 1, Collation::Unsigned},
              {INVOLVEMENT_INVOLVED_ID, 4, Collation::Signed},
              {INVOLVEMENT_DATE_STARTED, 4, Collation::Signed},
              {INVOLVEMENT_NUMBER, 4, Collation::Signed}})
        .key({{INVOLVEMENT_BUSINESS_TYPE, 1, Collation::Unsigned},
              {INVOLVEMENT_BUSINESS_ID, 4, Collation::Signed},
              {INVOLVEMENT_TYPE, 2, Collation::Signed},
              {INVOLVEMENT_DATE_STARTED, 4, Collation::Signed},
              {INVOLVEMENT_NUMBER, 4, Collation::Signed}})
        .bytes();
}

// Both keys start with the kind. The business, date and partner segments then appear in two
// orders, so a kind's records can be walked per business or per partner, each in date order.
std::string share_spec() {
    return SpecBuilder(SHARE_FIXED_SIZE)
        .key({{SHARE_KIND, 4, Collation::Signed},
              {SHARE_BUSINESS_RECNO, 4, Collation::Signed},
              {SHARE_DATE, 4, Collation::Signed},
              {SHARE_PARTNER_ID, 4, Collation::Signed}})
        .key({{SHARE_KIND, 4, Collation::Signed},
              {SHARE_PARTNER_ID, 4, Collation::Signed},
              {SHARE_DATE, 4, Collation::Signed},
              {SHARE_BUSINESS_RECNO, 4, Collation::Signed}})
        .bytes();
}

// Only the share file exposes a filter column, f_bus_recno, read from the four bytes at
// SHARE_BUSINESS_RECNO.
const qx::catalogue::CatalogueRegistration people_files({
    {"QDAT1101.QXL", person_spec, {}},
    {"QDAT2021.QXL", involvement_spec, {}},
    {"QDAT3001.QXL", share_spec, {{"f_bus_recno", SHARE_BUSINESS_RECNO, 4, true}}},
});

}  // namespace
