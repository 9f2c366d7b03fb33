/*
 * Wraps the record manager's call QXWinBTRV for one file, keeping the file's path, position block,
 * record buffer and key buffer together. The constructor builds the path in the record manager's
 * data folder. open attaches the position block and can first create the file from its catalogue
 * spec, and the destructor closes it. get copies the caller's key into the object's own key buffer
 * and fills the record buffer. insert, update and remove pass that same key buffer and position
 * block, so update and remove act on the record the last successful get reached.
 */
#include "fvar_file.h"

#include "catalogue.h"
#include "rm_engine.h"

#include <algorithm>
#include <cstring>

namespace qx::fvar {

namespace {

constexpr int CREATE_SPEC_CAPACITY = 1024;

int create_file(const char *name, char *path) {
    unsigned char spec[CREATE_SPEC_CAPACITY];
    const int spec_length = catalogue_file_spec(name, spec, sizeof spec);
    // A name with no catalogue spec is reported as a missing file.
    if (spec_length <= 0) return BT_FILE_NOT_FOUND;
    PositionBlock creating{};
    uint32_t length = uint32_t(spec_length);
    const int status = QXWinBTRV(BT_CREATE, &creating, spec, &length, path, -1);
    // A file that already exists counts as made, so the open that follows goes ahead.
    return status == BT_FILE_ALREADY_EXISTS ? BT_OK : status;
}

}  // namespace

FvarFile::FvarFile(const char *name) : name_(name), record_(BT_MAX_RECORD_LENGTH) {
    Set_Path_btrv020(path_, qx::rm::environment().data_folder.c_str(), name);
}

FvarFile::~FvarFile() { close(); }

int FvarFile::open(bool create) {
    char owner[BT_OWNER_LENGTH] = BT_MODULE_OWNER;
    uint32_t length = sizeof owner;
    int status = QXWinBTRV(BT_OPEN, &position_, owner, &length, path_, 0);
    // Without `create`, or for any status but not found, the first open's status is returned as it
    // is.
    if (status != BT_FILE_NOT_FOUND || !create) return status;
    status = create_file(name_.c_str(), path_);
    if (status != BT_OK) return status;
    // The length is set again because the first open took it by pointer.
    length = sizeof owner;
    return QXWinBTRV(BT_OPEN, &position_, owner, &length, path_, 0);
}

int FvarFile::close() {
    // A zero position field is taken as a file never opened, so destroying an object whose open
    // failed makes no close call.
    if (!position_.position) return BT_OK;
    uint32_t length = 0;
    return QXWinBTRV(BT_CLOSE, &position_, nullptr, &length, nullptr, 0);
}

int FvarFile::get(int operation, int key_number, const unsigned char *key, int key_size) {
    std::memset(key_, 0, sizeof key_);
    // The key buffer is zeroed first so that bytes beyond `key_size` are zero; a key longer than
    // the buffer is cut to its size.
    if (key && key_size > 0) std::memcpy(key_, key, size_t(std::min<int>(key_size, sizeof key_)));
    uint32_t length = uint32_t(record_.size());
    const int status = QXWinBTRV(operation, &position_, record_.data(), &length, key_, key_number);
    // After a failed get, length() is 0 while record() still holds whatever was there before.
    length_ = status == BT_OK ? length : 0;
    return status;
}

int FvarFile::insert(const unsigned char *data, uint32_t length) {
    // The call is handed a private copy of the data rather than the caller's const buffer,
    // together with the key buffer of the last get.
    std::vector<unsigned char> copy(data, data + length);
    return QXWinBTRV(BT_INSERT, &position_, copy.data(), &length, key_, 0);
}

int FvarFile::update(const unsigned char *data, uint32_t length, int key_number) {
    std::vector<unsigned char> copy(data, data + length);
    return QXWinBTRV(BT_UPDATE, &position_, copy.data(), &length, key_, key_number);
}

int FvarFile::remove(int key_number) {
    uint32_t length = 0;
    return QXWinBTRV(BT_DELETE, &position_, nullptr, &length, key_, key_number);
}

}  // namespace qx::fvar
