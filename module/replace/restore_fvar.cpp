// The client's F variables from the financial-data section.
// Read through until its restore is built.
#include "replace_steps.h"

int Replace_Financial_Data(ReplaceInput &in, bool) { return ReadSectionThrough(in, STEP_F_VARIABLES); }
