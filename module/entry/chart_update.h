// The accounts-chart update pass after a new installation.
#pragma once

// The chart codes of the data folder (or the SQL database), upper case, in search order.
#include <string>
#include <vector>
std::vector<std::string> ListChartCodes();

// Closes the pass's form if it is still shown and clears its text: back to the state the module
// starts in.
void ResetChartUpdateForm();
