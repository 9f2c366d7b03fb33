// `qxabak clients`: one row per client of the practice database.
#pragma once

#include "host_api.h"

#include <string>

namespace qxabak {

// Lists the clients (identifier, business type name, business name, the chart holding the
// client's data) as a table or as JSON. The program's exit code.
int list_clients(const qx::host::Options &options, bool json);

// Text as a JSON string, quotes included.
std::string json_string(const std::string &text);

}  // namespace qxabak
