// Catalogue entries of the post-file family: "P", "G", "Q", "M", "N" and "B" files of every chart
// and post-file code ("ABCD0A1P.QXL", ...).
#include "catalogue_registry.h"
#include "layout_post.h"

namespace {

using qx::rm::Collation;
using qx::rm::SpecBuilder;

// The post and group post files share this key, record type and then second key, and differ only
// in the fixed length their callers pass.
std::string post_spec(uint16_t fixed_length) {
    return SpecBuilder(fixed_length)
        .key({{POST_RECORD_TYPE, 4, Collation::Signed}, {POST_KEY2, 4, Collation::Signed}})
        .bytes();
}

std::string post_file_spec() { return post_spec(POST_ITEMS); }
std::string group_post_file_spec() { return post_spec(GROUP_POST_ITEMS); }

// Shares and adjustments each use one three-part key of four-byte signed values, twelve bytes in
// all.
std::string shares_spec() {
    return SpecBuilder(SHARES_ITEMS)
        .key({{SHARES_KEY1, 4, Collation::Signed}, {SHARES_KEY2, 4, Collation::Signed}, {SHARES_KEY3, 4, Collation::Signed}})
        .bytes();
}

std::string adjustments_spec() {
    return SpecBuilder(ADJUST_ITEMS)
        .key({{ADJUST_RECORD_TYPE, 4, Collation::Signed}, {ADJUST_KEY2, 4, Collation::Signed}, {ADJUST_KEY3, 4, Collation::Signed}})
        .bytes();
}

// Adjustment shares use one segment more than adjustments: four four-byte signed values, sixteen
// bytes.
std::string adjustment_shares_spec() {
    return SpecBuilder(ADJUST_SHARES_ITEMS)
        .key({{ADJUST_SHARES_KEY1, 4, Collation::Signed},
              {ADJUST_SHARES_KEY2, 4, Collation::Signed},
              {ADJUST_SHARES_KEY3, 4, Collation::Signed},
              {ADJUST_SHARES_KEY4, 4, Collation::Signed}})
        .bytes();
}

// This key mixes widths: record type and the third segment are two bytes, the rest four, for
// 2+4+2+4+4 = 16 bytes.
std::string post_tax_spec() {
    return SpecBuilder(POST_TAX_ITEMS)
        .key({{POST_TAX_RECORD_TYPE, 2, Collation::Signed},
              {POST_TAX_KEY2, 4, Collation::Signed},
              {POST_TAX_KEY3, 2, Collation::Signed},
              {POST_TAX_KEY4, 4, Collation::Signed},
              {POST_TAX_KEY5, 4, Collation::Signed}})
        .bytes();
}

// The P and G entries share this field, so filters on both see the record type at POST_RECORD_TYPE
// as column f_record_type.
const qx::rm::FixedField RECORD_TYPE_FIELD{"f_record_type", POST_RECORD_TYPE, 4, true};

// Each pattern's seven '?' stand for the chart and post-file code, and its eighth letter picks the
// family; for example, ABCD0A1P.QXL matches the first entry.
const qx::catalogue::CatalogueRegistration post_family({
    {"???????P.QXL", post_file_spec, {RECORD_TYPE_FIELD}},
    {"???????G.QXL", group_post_file_spec, {RECORD_TYPE_FIELD}},
    {"???????Q.QXL", shares_spec, {}},
    {"???????M.QXL", adjustments_spec, {}},
    {"???????N.QXL", adjustment_shares_spec, {}},
    {"???????B.QXL", post_tax_spec, {}},
});

}  // namespace
