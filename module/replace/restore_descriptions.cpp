// The client's specific descriptions and aliases.
// Read through until its restore is built.
#include "replace_steps.h"

int Replace_Descriptions_Aliases(int, ReplaceInput &in) { return ReadSectionThrough(in, STEP_DESCRIPTIONS); }
