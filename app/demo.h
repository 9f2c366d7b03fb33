// `qxabak demo`: builds a sample practice database in a folder.
#pragma once

#include "sample.h"

namespace qxabak {

// Builds the practice and says what it holds. The program's exit code: 0 done, 1 failed.
int run_demo(const sample::Target &target, const sample::Sizes &sizes);

}  // namespace qxabak
