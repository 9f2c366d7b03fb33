// The client's sectors, basis of allocation and support costs.
// Read through until its restore is built.
#include "replace_steps.h"

int Restore_Sectors_zoze035(ReplaceInput &in) { return ReadSectionThrough(in, STEP_SECTORS); }
int Restore_Basis_Of_Allocation(ReplaceInput &in) { return ReadSectionThrough(in, STEP_ALLOCATION_BASIS); }
int Restore_Support_Costs(ReplaceInput &in) { return ReadSectionThrough(in, STEP_SUPPORT_COSTS); }
