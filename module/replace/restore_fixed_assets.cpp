// The client's fixed assets: policies, assets per period, defaults.
// Read through until its restore is built.
#include "replace_steps.h"

int Replace_Fixed_Assets(int32_t *, ReplaceInput &in, bool) { return ReadSectionThrough(in, STEP_FIXED_ASSETS); }
