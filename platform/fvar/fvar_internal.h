// What the financial-variable library's sources share: the value record, its keys, the bridges.
#pragma once

#include "fvar.h"
#include "fvar_file.h"
#include "layout_fvar.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qx::fvar {

inline void put_u32(unsigned char *p, uint32_t v) { put_i32(p, int32_t(v)); }
inline uint32_t get_u32(const unsigned char *p) { return uint32_t(get_i32(p)); }

// A value record unpacked.
struct Value {
    int32_t period_id = 0;
    int16_t kind = FVAR_KIND_ORDINARY;
    uint32_t number = 0;
    int32_t type = 0;
    int32_t reference_type = 0;
    std::string data;
};

Value unpack_value(const unsigned char *record, uint32_t size);
std::vector<unsigned char> pack_value(const Value &value);

// Keys in key-buffer form.
std::vector<unsigned char> value_key0(int32_t period_id, int16_t kind, uint32_t number);
std::vector<unsigned char> value_key1(int32_t period_id, uint32_t number);

// Get equal on key 1 of an open values file: BT_OK with the record in the file's buffer.
int find_value(FvarFile &values, int32_t period_id, uint32_t number);

struct Bridge {
    int32_t version = 0;
    uint32_t from = 0;
    uint32_t to = 0;
};

// The bridges in version order (then by from-number); false when the file cannot be read.
bool read_bridges(std::vector<Bridge> *bridges);

}  // namespace qx::fvar
