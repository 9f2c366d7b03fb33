// Catalogue entries of the account periods "qdat1202.qxl" and the periods used on a chart
// "QDAT3002.QXL".
#include "catalogue_registry.h"
#include "layout_periods.h"

namespace {

using qx::rm::Collation;
using qx::rm::SpecBuilder;

constexpr uint16_t FIXED_LENGTH_FILE = 0;

// Periods are ordered within a business by end date and then by a two-byte period number. The
// second key finds a period by its four-byte id alone.
std::string periods_spec() {
    return SpecBuilder(PERIOD_RECORD_SIZE, 1024, FIXED_LENGTH_FILE)
        .key({{PERIOD_BUSINESS_RECNO, 4, Collation::Signed},
              {PERIOD_END_DATE, 4, Collation::Signed},
              {PERIOD_NUMBER, 2, Collation::Signed}})
        .key({{PERIOD_ID, 4, Collation::Signed}})
        .bytes();
}

// Links are keyed by period (then business and chart) and by business and chart (then period). The
// chart segment is five bytes of NUL-terminated text.
std::string period_links_spec() {
    return SpecBuilder(PERIOD_LINK_RECORD_SIZE, 1024, FIXED_LENGTH_FILE)
        .key({{PERIOD_LINK_PERIOD_ID, 4, Collation::Signed},
              {PERIOD_LINK_BUSINESS_RECNO, 4, Collation::Signed},
              {PERIOD_LINK_CHART, 5, Collation::ZString}})
        .key({{PERIOD_LINK_BUSINESS_RECNO, 4, Collation::Signed},
              {PERIOD_LINK_CHART, 5, Collation::ZString},
              {PERIOD_LINK_PERIOD_ID, 4, Collation::Signed}})
        .bytes();
}

// Only the periods file registers the business column for filters; the links file registers none.
const qx::catalogue::CatalogueRegistration periods({
    {"QDAT1202.QXL", periods_spec, {{"f_bus_recno", PERIOD_BUSINESS_RECNO, 4, true}}},
    {"QDAT3002.QXL", period_links_spec, {}},
});

}  // namespace
