/*
 * Holds the one ClientContext and small helpers around it: the group business-type test,
 * business-type names, the access level of the session in force, and a bounded text copy.
 */
#include "client_context.h"

#include <algorithm>
#include <cstring>

ClientContext g_client;

bool IsGroupBusinessType(int business_type) {
    return business_type == BUSINESS_GROUP || business_type == BUSINESS_INCORPORATED_CHARITY_GROUP ||
           business_type == BUSINESS_UNINCORPORATED_CHARITY_GROUP;
}

// Any code not listed, such as 6 or 0, gives "Not Specified".
const char *BusinessTypeName(int business_type) {
    switch (business_type) {
    case BUSINESS_LIMITED_COMPANY: return "Limited Company";
    case BUSINESS_PARTNERSHIP: return "Partnership";
    case BUSINESS_SOLE_TRADER: return "Sole Trader";
    case BUSINESS_OTHER: return "Other";
    case BUSINESS_GROUP: return "Group";
    case BUSINESS_LLP: return "Limited Liability Partnership";
    case BUSINESS_INCORPORATED_CHARITY: return "Incorporated Charity";
    case BUSINESS_UNINCORPORATED_CHARITY: return "Unincorporated Charity";
    case BUSINESS_INCORPORATED_CHARITY_GROUP: return "Incorporated Charity Group";
    case BUSINESS_UNINCORPORATED_CHARITY_GROUP: return "Unincorporated Charity Group";
    default: return "Not Specified";
    }
}

int SessionAccessLevel() {
    if (!g_client.session) return 0;
    // The level is a little-endian 16-bit value at bytes 333 and 334 of the session record. For
    // example, bytes 0x05 and 0x01 give 261.
    return g_client.session[333] | (g_client.session[334] << 8);
}

void CopyText(char *out, size_t capacity, const char *text, size_t limit) {
    // A null or zero-capacity output is left untouched. A null text leaves the output all zeros.
    if (!out || capacity == 0) return;
    std::memset(out, 0, capacity);
    if (!text) return;
    // At most capacity - 1 bytes are copied, stopping at a NUL, so the last byte keeps the
    // memset's zero. For example, capacity 8, limit 20 and "ABCDEFGHIJ" give 7 characters and the
    // NUL.
    const size_t n = strnlen(text, std::min(limit, capacity - 1));
    std::memcpy(out, text, n);
}
