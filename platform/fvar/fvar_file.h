// One record file of the financial-variable library, open for the life of the object: the file
// of that name in the record manager's data folder, with its own position, record buffer and key
// buffer.
#pragma once

#include "recordmanager.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qx::fvar {

class FvarFile {
public:
    explicit FvarFile(const char *name);
    ~FvarFile();
    FvarFile(const FvarFile &) = delete;
    FvarFile &operator=(const FvarFile &) = delete;

    // Opens the file; with `create`, a missing file is first made from the catalogue. The
    // status (BT_FILE_NOT_FOUND for a missing file without `create`).
    int open(bool create);
    // A get with `operation` from `key` (key-buffer form, `key_size` bytes); the record lands in
    // record() / length().
    int get(int operation, int key_number, const unsigned char *key, int key_size);
    int insert(const unsigned char *data, uint32_t length);
    // Update or delete of the record last read.
    int update(const unsigned char *data, uint32_t length, int key_number);
    int remove(int key_number);

    const unsigned char *record() const { return record_.data(); }
    uint32_t length() const { return length_; }

private:
    int close();

    std::string name_;
    char path_[BT_MAX_PATH] = {};
    PositionBlock position_{};
    std::vector<unsigned char> record_;
    uint32_t length_ = 0;
    unsigned char key_[BT_MAX_KEY_LENGTH] = {};
};

}  // namespace qx::fvar
