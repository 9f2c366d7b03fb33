// Host state shared by the host-library services (not for the module).
#pragma once

#include "host_state.h"

namespace qx::host {

bool load_settings();
unsigned char *session();
HWND main_window();
const ClientPicker &client_picker();
// The oldest stop reason posted; removed when `remove`.
bool take_stop_reason(int *reason, int32_t *parameter, bool remove);
// "1", "yes", "true" (any case).
bool setting_is_on(const std::string &key);

}  // namespace qx::host
