// The module's state as one whole, for a process that runs the module's parts one after another
// and must start each from where the module starts (the tests first of all).
#pragma once

// Puts every module-wide variable back to its start-up value: the client context, configuration,
// session words, drivers and last command result; the record files and the key fields and
// records last read; the post locks listed; the extract's involvement table, known periods,
// prefill and interop library; the extract file's state and seams; the per-trade handles and
// field sets; the chart update's form. What they hold is given back first (open files closed,
// positions the record manager closed already freed, the involvement table freed). Lock records
// and files on disk stay as they are: a listed lock is forgotten, not released, and an extract's
// work file is not removed.
void ResetModuleState();
