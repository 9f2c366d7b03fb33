// The sample-data generator: builds a whole practice database (clients of every business type,
// charts, persons and their involvements, partners' dated shares, account periods and the
// post-file families) through the record manager, deterministically for a seed.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace qxabak::sample {

// How much to make. The same seed gives the same records, byte for byte, in a fresh folder.
struct Sizes {
    int clients = 40;         // clients (one business each)
    int entries = 20;         // posting entries per client
    int lines = 5;            // posting lines per entry
    uint64_t seed = 1;
};

// Bounds of the sizes: post-file codes run out beyond MAX_CLIENTS. Adjustments (and their
// shares) are keyed by entry in a range that ends at entry MAX_ADJUSTED_ENTRY, so only entries up
// to it are adjusted.
constexpr int MIN_CLIENTS = 1;
constexpr int MAX_CLIENTS = 40000;
constexpr int MAX_ENTRIES = 100000;
constexpr int MAX_ADJUSTED_ENTRY = 5000;
constexpr int MAX_LINES = 1000;

// Where to build it.
struct Target {
    std::string data_folder;      // made when missing; must not hold record files yet
    std::string post_folder;      // empty: the data folder
    bool sql = false;             // the SQL back end: every record file a table of sql_database
    std::string sql_database;     // empty: DATA/practice.db
};

// What was built.
struct Report {
    int clients = 0;
    std::map<int, int> clients_by_type;   // business type -> clients
    int academies = 0;
    int charts = 0;
    int enhanced_charts = 0;
    int persons = 0;
    int involvements = 0;
    int traders = 0;              // involvements with an account order number
    int shares = 0;               // dated share records
    int periods = 0;
    int entries = 0;
    int lines = 0;
    int adjustments = 0;
    int record_files = 0;
};

// Checks the sizes; false with the reason when one is out of bounds.
bool check_sizes(const Sizes &sizes, std::string *error);

// Builds the practice. False with the reason when the sizes are out of bounds, the folder holds
// record files already, or a record file cannot be made or written. The record manager is left
// configured on the target (durable again) with every file closed.
bool build_practice(const Target &target, const Sizes &sizes, Report *report, std::string *error);

// Name of a business type as the listings show it.
const char *business_type_name(int type);

}  // namespace qxabak::sample
