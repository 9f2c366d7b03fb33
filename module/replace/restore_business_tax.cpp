// The client's business tax data from the practice-data section.
// Read through until its restore is built.
#include "replace_steps.h"

int Replace_Business_Tax(int32_t *, ReplaceInput &in, bool) { return ReadSectionThrough(in, STEP_PRACTICE_DATA); }
