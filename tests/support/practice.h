// A small practice database for tests: clients, businesses, charts and chart links written
// through the record manager with the catalogue's layouts.
#pragma once

#include "catalogue.h"
#include "recordmanager.h"

#include <cstdint>
#include <string>

namespace practice {

struct Business {
    int32_t recno;
    std::string name;
    int type;
    bool academy = false;
};

// Creates the file (from the catalogue) when missing and inserts one record.
int insert(const std::string &folder, const std::string &file, const std::string &record);

int add_client(const std::string &folder, const std::string &client_id, int32_t business_recno, uint32_t flags = 0);
int add_business(const std::string &folder, const Business &business);
// `list_types`: the chart list's mask; `client_types`: the client-type mask (every kind by default).
int add_chart(const std::string &folder, const std::string &code, int version, uint32_t list_types,
              const std::string &name = "Chart", const std::string &base_code = "", uint32_t client_types = 0xFF);
int add_chart_link(const std::string &folder, const std::string &chart, int32_t business_recno,
                   const std::string &post_code);
// A client with its business in one call.
int add_client_with_business(const std::string &folder, const std::string &client_id, const Business &business);

}  // namespace practice
