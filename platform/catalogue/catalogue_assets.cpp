// Catalogue entries of the fixed-asset files: the policies of each chart "qchfxxxx.qxl" and the
// asset records "qdat3101.qxl".
#include "catalogue_registry.h"
#include "layout_assets.h"

namespace {

using qx::rm::Collation;
using qx::rm::SpecBuilder;

// Both keys hold the same six parts. Key 1 swaps the first two so it leads with the business,
// which makes a walk on key 1 meet each business's policies together.
std::string policies_spec() {
    const SpecBuilder::Part first{POLICY_FIRST_FIELD, 4, Collation::Signed};
    const SpecBuilder::Part business{POLICY_BUSINESS_RECNO, 4, Collation::Signed};
    const SpecBuilder::Part group{POLICY_GROUP, 4, Collation::Signed};
    const SpecBuilder::Part further1{POLICY_FURTHER1, 4, Collation::Signed};
    const SpecBuilder::Part further2{POLICY_FURTHER2, 4, Collation::Signed};
    const SpecBuilder::Part policy{POLICY_NUMBER, 4, Collation::Signed};
    return SpecBuilder(POLICY_ITEMS)
        .key({first, business, group, further1, further2, policy})
        .key({business, first, group, further1, further2, policy})
        .bytes();
}

// The chart is a 5-byte zero-terminated string. Key 0 orders assets by chart, then period. Key 1
// leads with the period, so one period's assets across every chart lie together.
std::string assets_spec() {
    const SpecBuilder::Part chart{ASSET_CHART, 5, Collation::ZString};
    const SpecBuilder::Part period{ASSET_PERIOD, 4, Collation::Signed};
    const SpecBuilder::Part group{ASSET_GROUP, 4, Collation::Signed};
    const SpecBuilder::Part asset{ASSET_NUMBER, 4, Collation::Signed};
    return SpecBuilder(ASSET_ITEMS).key({chart, period, group, asset}).key({period, chart, group, asset}).bytes();
}

const qx::catalogue::CatalogueRegistration fixed_assets({
    {"QCHF????.QXL", policies_spec, {{"f_bus_recno", POLICY_BUSINESS_RECNO, 4, true}}},
    {"QDAT3101.QXL", assets_spec, {}},
});

}  // namespace
