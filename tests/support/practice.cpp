/*
 * Writes test records into the practice's record files. Each adder builds a zero-filled record of
 * the catalogue's size, fills its fields at the catalogue's offsets and hands it to insert. insert
 * creates the file from the catalogue's spec when it can, then opens it, inserts the record and
 * closes it. Every call opens and closes the file itself, so calls keep no state between them.
 * add_client_with_business writes the business before the client that points at it. Each function
 * returns the record manager's status.
 */
#include "practice.h"

#include <algorithm>
#include <cstring>

namespace practice {

// The spec comes from the catalogue by the file's name. When it yields none (length 0 or less),
// the create is skipped and the open must find an existing file. A file that already exists is not
// an error, so repeated inserts into one file keep adding records.
int insert(const std::string &folder, const std::string &file, const std::string &record) {
    char path[BT_MAX_PATH];
    Set_Path_btrv020(path, folder.c_str(), file.c_str());
    unsigned char spec[2048];
    const int spec_length = catalogue_file_spec(file.c_str(), spec, sizeof spec);
    PositionBlock position{};
    if (spec_length > 0) {
        uint32_t length = uint32_t(spec_length);
        const int created = QXWinBTRV(BT_CREATE, &position, spec, &length, path, -1);
        if (created != BT_OK && created != BT_FILE_ALREADY_EXISTS) return created;
    }
    char owner[BT_OWNER_LENGTH] = BT_MODULE_OWNER;
    uint32_t length = sizeof owner;
    int status = QXWinBTRV(BT_OPEN, &position, owner, &length, path, 0);
    if (status != BT_OK) return status;
    std::string data = record;
    unsigned char key[BT_MAX_KEY_LENGTH];
    length = uint32_t(data.size());
    status = QXWinBTRV(BT_INSERT, &position, data.data(), &length, key, 0);
    uint32_t none = 0;
    // The file is closed even when the insert failed. The insert's status wins, so the close's
    // status is returned only when the insert succeeded.
    const int closed = QXWinBTRV(BT_CLOSE, &position, nullptr, &none, nullptr, 0);
    return status != BT_OK ? status : closed;
}

namespace {

std::string blank(size_t size) { return std::string(size, '\0'); }

// Copies at most capacity - 1 bytes, so the field's last byte keeps the zero from blank and the
// text stays terminated; e.g. a 50-character name in the 41-byte name field keeps its first 40
// characters.
void put_text(std::string &record, int offset, const std::string &text, size_t capacity) {
    std::memcpy(&record[size_t(offset)], text.data(), std::min(text.size(), capacity - 1));
}

unsigned char *at(std::string &record, int offset) { return reinterpret_cast<unsigned char *>(&record[size_t(offset)]); }

}  // namespace

int add_client(const std::string &folder, const std::string &client_id, int32_t business_recno, uint32_t flags) {
    std::string r = blank(CLIENT_RECORD_SIZE);
    put_text(r, CLIENT_ID, client_id, CLIENT_KEY_SIZE);
    put_i32(at(r, CLIENT_BUSINESS_RECNO), business_recno);
    put_i32(at(r, CLIENT_FLAGS), int32_t(flags));
    return insert(folder, "QDAT1005.QXL", r);
}

int add_business(const std::string &folder, const Business &b) {
    std::string r = blank(BUSINESS_RECORD_SIZE);
    put_i32(at(r, BUSINESS_RECNO), b.recno);
    put_text(r, BUSINESS_NAME, b.name, 41);
    put_i16(at(r, BUSINESS_TYPE), int16_t(b.type));
    r[BUSINESS_ACADEMY] = b.academy ? 1 : 0;
    return insert(folder, "qdat1201.qxl", r);
}

int add_chart(const std::string &folder, const std::string &code, int version, uint32_t list_types,
              const std::string &name, const std::string &base_code, uint32_t client_types) {
    std::string r = blank(CHART_RECORD_SIZE);
    put_i16(at(r, CHART_VERSION), int16_t(version));
    put_text(r, CHART_BASE_CODE, base_code, 5);
    put_i32(at(r, CHART_LIST_TYPES), int32_t(list_types));
    put_i32(at(r, CHART_CLIENT_TYPES), int32_t(client_types));
    put_text(r, CHART_NAME, name, 31);
    // The file name is built from the chart code, e.g. code "AB" writes QCHAAB.QXL.
    return insert(folder, "QCHA" + code + ".QXL", r);
}

int add_chart_link(const std::string &folder, const std::string &chart, int32_t business_recno,
                   const std::string &post_code) {
    std::string r = blank(CHART_LINK_RECORD_SIZE);
    put_i32(at(r, CHART_LINK_RECNO), business_recno);
    // The post code is copied raw, at most 3 bytes and with no terminator, so a 3-character code
    // fills the field.
    std::memcpy(&r[CHART_LINK_POST_CODE], post_code.data(), std::min<size_t>(3, post_code.size()));
    return insert(folder, "QCHP" + chart + ".QXL", r);
}

int add_client_with_business(const std::string &folder, const std::string &client_id, const Business &business) {
    const int status = add_business(folder, business);
    // A failed business insert is returned at once and no client is written.
    return status != BT_OK ? status : add_client(folder, client_id, business.recno);
}

}  // namespace practice
