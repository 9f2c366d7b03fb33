// The host side of the suite kept inside it: what the host keeps while the module runs (stop
// reasons for its loop, toolbar, menu and title state) and the configuration file's values.
// What a host sets up itself (options, session, window, client picker) is in host_api.h.
#pragma once

#include "host.h"
#include "host_api.h"

#include <functional>
#include <map>
#include <string>

namespace qx::host {

// Values of the configuration file as last read (empty when absent).
std::string setting(const std::string &key);
// Changes one value in the configuration file, keeping the others.
bool save_setting(const std::string &key, const std::string &value);

// The next call of the host's loop reports a stop reason with its parameter.
void post_stop_reason(int reason, int32_t parameter);

// What the host saw, for tests and the host's own display.
struct Observed {
    int menu_updates = 0;
    int toolbar_refreshes = 0;
    int selection_callbacks = 0;
    int posting_starts = 0;
    std::string last_error;
};
Observed &observed();

// Forgets everything above (between tests, and when the host starts over).
void reset();

}  // namespace qx::host
