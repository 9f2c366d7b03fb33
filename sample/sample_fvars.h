// F variables of the sample practice: the financial-variable library's values, dictionary and
// bridges.
#pragma once

#include "sample_internal.h"

namespace qxabak::sample {

// Gives every client F variables in each of its account periods, client-related and ordinary
// (some with data longer than 255 bytes), and writes the dictionary naming every variable used
// and two bridges (database version 2). Written after the account periods are planned.
void write_fvars(Practice &practice);

}  // namespace qxabak::sample
