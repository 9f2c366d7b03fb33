// The sample-data generator: plans the whole practice in memory, then writes it file by file
// (clients, charts, people, periods, post files, practice data, F variables, sectors, per-trade
// records, iXBRL mappings and multiple trades), each file kept open while it is filled and its
// records inserted in key order. The record manager runs without syncing during the build and
// syncs once at the end.
#include "sample_internal.h"
#include "sample_fvars.h"
#include "sample_interop.h"
#include "sample_per_trade.h"
#include "sample_practice_data.h"
#include "sample_sectors.h"

#include "host_api.h"
#include "recordmanager.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace qxabak::sample {
namespace {

// ("data", "practice.db") gives "data/practice.db"; a folder that is empty or ends in '/' is
// joined without adding a slash.
std::string join_path(const std::string &folder, const std::string &name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// Makes each prefix of the path in turn: "a/b/c" tries "a", "a/b", then "a/b/c". The search starts
// one past the last slash, so a leading '/' is never made on its own. EEXIST is accepted at every
// step, and the stat afterwards catches a file standing where the folder should be.
bool make_folder(const std::string &path, std::string *error) {
    std::string sofar;
    size_t at = 0;
    while (at != std::string::npos) {
        at = path.find('/', at + 1);
        sofar = path.substr(0, at);
        // Only an empty path gives an empty prefix.
        if (sofar.empty()) continue;
        if (mkdir(sofar.c_str(), 0777) != 0 && errno != EEXIST) {
            *error = "cannot make the folder " + sofar + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = path + " is not a folder";
        return false;
    }
    return true;
}

// The record files already in a folder (file back end) or database (SQL back end).
std::vector<std::string> record_files(const Target &target, const std::string &folder) {
    // With the SQL back end the folder is passed empty, so the record manager looks in its
    // database instead.
    return qx::rm::record_files(target.sql ? "" : folder, "*.QXL");
}

}  // namespace

// Type 6 and any other unlisted value give "Not Specified".
const char *business_type_name(int type) {
    switch (type) {
    case 1: return "Limited Company";
    case 2: return "Partnership";
    case 3: return "Sole Trader";
    case 4: return "Other";
    case 5: return "Group";
    case 7: return "Limited Liability Partnership";
    case 8: return "Incorporated Charity";
    case 9: return "Unincorporated Charity";
    case 10: return "Incorporated Charity Group";
    case 11: return "Unincorporated Charity Group";
    default: return "Not Specified";
    }
}

// All three ranges include both ends; on failure *error must be writable.
bool check_sizes(const Sizes &sizes, std::string *error) {
    if (sizes.clients < MIN_CLIENTS || sizes.clients > MAX_CLIENTS) {
        *error = "the number of clients must be from " + std::to_string(MIN_CLIENTS) + " to " + std::to_string(MAX_CLIENTS);
        return false;
    }
    if (sizes.entries < 0 || sizes.entries > MAX_ENTRIES) {
        *error = "the number of entries must be from 0 to " + std::to_string(MAX_ENTRIES);
        return false;
    }
    if (sizes.lines < 0 || sizes.lines > MAX_LINES) {
        *error = "the number of lines must be from 0 to " + std::to_string(MAX_LINES);
        return false;
    }
    return true;
}

bool build_practice(const Target &target, const Sizes &sizes, Report *report, std::string *error) {
    std::string ignored;
    // A null error pointer is swapped for a local string, so later code can always write *error.
    if (!error) error = &ignored;
    if (!check_sizes(sizes, error)) return false;
    if (target.data_folder.empty()) {
        *error = "no data folder given";
        return false;
    }
    Practice practice;
    practice.sizes = sizes;
    practice.data_folder = target.data_folder;
    // With no post folder given, post files go into the data folder.
    practice.post_folder = target.post_folder.empty() ? target.data_folder : target.post_folder;
    if (!make_folder(practice.data_folder, error)) return false;
    // Only the file back end needs the post folder on disk.
    if (!target.sql && !make_folder(practice.post_folder, error)) return false;

    qx::rm::Environment environment;
    environment.backend = target.sql ? qx::rm::Backend::Sql : qx::rm::Backend::File;
    environment.data_folder = practice.data_folder;
    environment.sql_database =
        target.sql_database.empty() ? join_path(practice.data_folder, "practice.db") : target.sql_database;
    // Writes are not synced during the build; durability is restored after close_all.
    environment.durable = false;
    qx::rm::configure(environment);

    bool built = false;
    std::string occupied;
    // Both folders are checked, and only the first one found occupied is reported. When they are
    // the same folder, it is checked twice.
    for (const std::string &folder : {practice.data_folder, practice.post_folder}) {
        const std::vector<std::string> existing = record_files(target, folder);
        if (!existing.empty() && occupied.empty())
            occupied = (target.sql ? environment.sql_database : folder) + " holds record files already (" +
                       existing.front() + "); the sample practice is built only where there are none";
    }
    if (!occupied.empty()) {
        *error = occupied;
    } else {
        try {
            // The plans must come first: clients look up charts, and the writers read all the
            // plans. Any throw skips the rest, but the files are still closed below.
            plan_charts(practice);
            plan_clients(practice);
            plan_periods(practice);
            plan_people(practice);
            write_clients(practice);
            write_charts(practice);
            write_people(practice);
            write_periods(practice);
            write_post_files(practice);
            write_practice_data(practice);
            write_fvars(practice);
            write_sectors(practice);
            write_per_trade(practice);
            write_interop(practice);
            built = true;
        } catch (const SampleError &e) {
            *error = e.what();
        } catch (const std::exception &e) {
            *error = std::string("the sample practice could not be built: ") + e.what();
        }
    }
    // Everything written reaches the disk here, once; then the record manager is durable again.
    Close_File_mast010(0);
    qx::rm::CommitFailure failure;
    // A commit failure replaces the message only when the build otherwise succeeded, so an earlier
    // error is kept.
    if (qx::rm::close_all(&failure) != BT_OK && built) {
        *error = "the sample practice could not be saved: " + qx::rm::commit_failure_text(failure);
        built = false;
    }
    environment.durable = true;
    qx::rm::configure(environment);
    // The report is filled only on success.
    if (built && report) *report = practice.report;
    return built;
}

}  // namespace qxabak::sample
