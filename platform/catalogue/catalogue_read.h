// Reads of the practice database that the suite's own services make (title bar, chart pickers,
// academy test), through the record manager and the catalogue's layouts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx::catalogue {

struct Business {
    int32_t recno = 0;
    std::string name;
    int type = 0;
    bool academy = false;
};

struct Chart {
    std::string code;
    std::string name;
    int version = 0;
    std::string base_code;
    uint32_t client_types = 0;
};

struct Client {
    std::string id;
    int32_t business_recno = 0;
    uint32_t flags = 0;
};

// Every client of the client file, in identifier order.
std::vector<Client> list_clients(const std::string &data_folder);
// The business of a client (by identifier, without case); false when either is missing.
bool read_client_business(const std::string &data_folder, const std::string &client_id, Business *business);
bool read_business(const std::string &data_folder, int32_t recno, Business *business);
// Every chart of the data folder with its control record, in code order.
std::vector<Chart> list_charts(const std::string &data_folder);

}  // namespace qx::catalogue
