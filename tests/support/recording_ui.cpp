#include "recording_ui.h"
