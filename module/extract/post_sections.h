// What the post-file family sections share with the extract driver.
#pragma once

// The run's prefill cache over the business's account periods ("qdat1202.qxl"; SQL back end
// only, 0 otherwise). The driver sets it when it opens the account periods and clears it when it
// drops the cache; the posting and adjustment sections announce it before every period they read.
extern int g_extract_periods_prefill;

// No prefill cache and no account periods known: back to the state the module starts in.
void ResetPostSections();
