// The suite's relation browser: the involvements of a party (directors, partners, officers,
// members, trustees and the like), for the user to look through and put right.
#pragma once

#include "suite_api.h"

#include <cstdint>

// Opens the browser on the party of `record_type` (2 for a business of the business file) and
// `internal_id` (the business record number) and returns when the user closes it. 0, or the
// record manager's status when the involvements cannot be read.
QX_SUITE_API int BrowseRelations_glue010(int record_type, int32_t internal_id);
