/*
 * Installs itself while alive and restores the previously installed interface on destruction.
 */
#include "recording_ui.h"

RecordingUi::RecordingUi() : previous_(qx::ui::install(this)) {}

RecordingUi::~RecordingUi() { qx::ui::install(previous_); }
