/*
 * Reads clients, businesses and charts from the practice database through QXWinBTRV calls. Lookup
 * opens one named file in its constructor, serves equal-key reads (key 0 by default) and closes
 * the file when destroyed, so each read opens and closes its files within the call. list_clients
 * walks the client file itself so that it can report a status. read_client_business turns a client
 * identifier into a business record number and hands it to read_business. list_charts takes
 * QCHA*.QXL names from SQL or from the folder and reads each file's control record.
 */
#include "host_api.h"

#include "catalogue.h"
#include "recordmanager.h"
#include "rm_engine.h"
#include "rm_names.h"

#include <algorithm>
#include <cstring>

namespace qx::catalogue {
namespace {

// A record file opened for one look-up.
class Lookup {
public:
    // When the open fails, open_ stays false and every get_equal on this object returns false
    // without calling the record manager.
    Lookup(const std::string &folder, const std::string &name) {
        char path[BT_MAX_PATH];
        Set_Path_btrv020(path, folder.c_str(), name.c_str());
        char owner[BT_OWNER_LENGTH] = BT_MODULE_OWNER;
        uint32_t length = sizeof owner;
        open_ = QXWinBTRV(BT_OPEN, &position_, owner, &length, path, 0) == BT_OK;
    }
    ~Lookup() {
        uint32_t length = 0;
        // Read only: a commit failure this close meets belongs to the files that wrote, which answer with it.
        if (open_) (void)QXWinBTRV(BT_CLOSE, &position_, nullptr, &length, nullptr, 0);
    }
    // The key is copied into a zeroed buffer of the maximum key length, so a shorter key arrives
    // padded with zeros and a longer one is cut. The result is true only for BT_OK.
    bool get_equal(const void *key_value, size_t key_size, unsigned char *record, uint32_t size, int key_number = 0) {
        if (!open_) return false;
        unsigned char key[BT_MAX_KEY_LENGTH] = {};
        std::memcpy(key, key_value, std::min<size_t>(key_size, sizeof key));
        uint32_t length = size;
        return QXWinBTRV(BT_GET_EQUAL, &position_, record, &length, key, key_number) == BT_OK;
    }

private:
    PositionBlock position_{};
    bool open_ = false;
};

// Yields at most `size` bytes and stops at the first NUL, so a field filled to its width without a
// terminator gives all `size` bytes.
std::string text_field(const unsigned char *p, size_t size) {
    return std::string(reinterpret_cast<const char *>(p), strnlen(reinterpret_cast<const char *>(p), size));
}

}  // namespace

// When given, status receives the outcome. A missing client file counts as BT_OK with an empty
// list, and so does reaching the end of the file. Any other code ends the walk and is kept, and
// the clients read so far are still returned.
std::vector<Client> list_clients(const std::string &data_folder, int *status) {
    std::vector<Client> clients;
    int ignored;
    int &outcome = status ? *status : ignored;
    char path[BT_MAX_PATH];
    Set_Path_btrv020(path, data_folder.c_str(), "QDAT1005.QXL");
    PositionBlock position{};
    char owner[BT_OWNER_LENGTH] = BT_MODULE_OWNER;
    uint32_t length = sizeof owner;
    outcome = QXWinBTRV(BT_OPEN, &position, owner, &length, path, 0);
    if (outcome != BT_OK) {
        if (outcome == BT_FILE_NOT_FOUND) outcome = BT_OK;
        return clients;
    }
    unsigned char record[CLIENT_RECORD_SIZE + 256], key[BT_MAX_KEY_LENGTH];
    length = sizeof record;
    int s;
    // length is passed in and out on every call, so it is reset to the buffer size before each
    // read.
    for (s = QXWinBTRV(BT_GET_FIRST, &position, record, &length, key, 0); s == BT_OK;
         length = sizeof record, s = QXWinBTRV(BT_GET_NEXT, &position, record, &length, key, 0)) {
        Client client;
        client.id = text_field(record + CLIENT_ID, CLIENT_KEY_SIZE);
        client.business_recno = get_i32(record + CLIENT_BUSINESS_RECNO);
        client.flags = uint32_t(get_i32(record + CLIENT_FLAGS));
        clients.push_back(client);
    }
    outcome = s == BT_END_OF_FILE ? BT_OK : s;
    length = 0;
    // Read only: a commit failure this close meets belongs to the files that wrote, which answer with it.
    (void)QXWinBTRV(BT_CLOSE, &position, nullptr, &length, nullptr, 0);
    return clients;
}

bool read_business(const std::string &data_folder, int32_t recno, Business *business) {
    // The record number is written into four bytes by put_i32 and looked up on key 0 of the
    // business file.
    Lookup file(data_folder, "qdat1201.qxl");
    unsigned char key[4], record[BUSINESS_RECORD_SIZE + 256] = {};
    put_i32(key, recno);
    if (!file.get_equal(key, sizeof key, record, sizeof record)) return false;
    business->recno = recno;
    // The name is read from at most 41 bytes; academy is true only when its byte is exactly 1.
    business->name = text_field(record + BUSINESS_NAME, 41);
    business->type = get_i16(record + BUSINESS_TYPE);
    business->academy = record[BUSINESS_ACADEMY] == 1;
    return true;
}

// The identifier is upper-cased and cut to CLIENT_KEY_SIZE - 1 characters with zero padding, so
// the caller's spelling of case does not matter. The result is false when no client matches or
// when its business record is missing.
bool read_client_business(const std::string &data_folder, const std::string &client_id, Business *business) {
    Lookup file(data_folder, "QDAT1005.QXL");
    char key[CLIENT_KEY_SIZE] = {};
    std::strncpy(key, qx::rm::to_upper(client_id).c_str(), CLIENT_KEY_SIZE - 1);
    unsigned char record[CLIENT_RECORD_SIZE + 256] = {};
    if (!file.get_equal(key, sizeof key, record, sizeof record)) return false;
    return read_business(data_folder, get_i32(record + CLIENT_BUSINESS_RECNO), business);
}

std::vector<Chart> list_charts(const std::string &data_folder) {
    std::vector<std::string> names;
    if (CICOREIsUsingSQL()) {
        names = qx::rm::sql_file_names("QCHA*.QXL");
    } else {
        ffblk found{};
        const std::string pattern = qx::rm::join_path(data_folder, "QCHA*.QXL");
        for (int rc = findfirst(pattern.c_str(), &found, 0); rc == 0; rc = findnext(&found)) names.push_back(found.ff_name);
    }
    std::vector<Chart> charts;
    for (const std::string &name : names) {
        const std::string upper = qx::rm::to_upper(name);
        // The code is characters five to eight of the upper-cased name; for example, QCHAABCD.QXL
        // gives ABCD. Shorter names, and files whose control record read fails, are left out.
        if (upper.size() < 8) continue;
        Chart chart;
        chart.code = upper.substr(4, 4);
        Lookup file(data_folder, name);
        unsigned char key[CHART_KEY_SIZE] = {}, record[CHART_RECORD_SIZE + 256] = {};
        if (!file.get_equal(key, sizeof key, record, sizeof record)) continue;
        chart.version = get_i16(record + CHART_VERSION);
        chart.base_code = text_field(record + CHART_BASE_CODE, 5);
        chart.client_types = uint32_t(get_i32(record + CHART_LIST_TYPES));
        chart.name = text_field(record + CHART_NAME, 31);
        charts.push_back(chart);
    }
    // Sorting by code makes the result independent of the order of the folder or SQL listing.
    std::sort(charts.begin(), charts.end(), [](const Chart &a, const Chart &b) { return a.code < b.code; });
    return charts;
}

}  // namespace qx::catalogue
