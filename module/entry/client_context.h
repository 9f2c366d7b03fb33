// The module-wide state of the current client: who is selected, on which chart, and the
// session it runs in. One instance, read by every part of the module.
#pragma once

#include <cstddef>
#include <cstdint>

struct qxdllctl;

constexpr int CLIENT_ID_SIZE = 11;        // 10 characters and NUL
constexpr int CHART_CODE_SIZE = 8;        // 4 characters and NUL, in an 8-byte buffer
constexpr int BUSINESS_NAME_SIZE = 41;    // 40 characters and NUL
constexpr int POST_FILE_CODE_SIZE = 3;

struct ClientContext {
    int32_t owner_flag = 0;                           // set: records keyed by owner use kind 2
    int32_t business_recno = 0;                       // 0: no client
    char client_id[CLIENT_ID_SIZE] = {};              // upper case
    char chart_code[CHART_CODE_SIZE] = {};            // upper case; empty: none
    int32_t business_type = 0;
    int32_t posting_entry_number = 0;
    int32_t posting_entry_id = 0;
    char post_file_code[POST_FILE_CODE_SIZE] = {};    // not NUL-terminated
    unsigned char *session = nullptr;                 // the SessionRecord in force
    qxdllctl *control = nullptr;                      // the working block
    int32_t development_mode = 0;
    int32_t sector_tracing = 0;
    char business_name[BUSINESS_NAME_SIZE] = {};
    uint32_t client_flags = 0;                        // bit 0: selected for bulk extract
    int32_t chart_version = 0;                        // 2 or more: enhanced chart
};

extern ClientContext g_client;

// Business types.
constexpr int BUSINESS_LIMITED_COMPANY = 1;
constexpr int BUSINESS_PARTNERSHIP = 2;
constexpr int BUSINESS_SOLE_TRADER = 3;
constexpr int BUSINESS_OTHER = 4;
constexpr int BUSINESS_GROUP = 5;
constexpr int BUSINESS_LLP = 7;
constexpr int BUSINESS_INCORPORATED_CHARITY = 8;
constexpr int BUSINESS_UNINCORPORATED_CHARITY = 9;
constexpr int BUSINESS_INCORPORATED_CHARITY_GROUP = 10;
constexpr int BUSINESS_UNINCORPORATED_CHARITY_GROUP = 11;

// Types 5, 10 and 11 keep their postings in the group post file.
bool IsGroupBusinessType(int business_type);
// "Limited Company", ... "Not Specified".
const char *BusinessTypeName(int business_type);

// The access level of the session in force (0 without a session).
int SessionAccessLevel();

// Copies at most `limit` characters of `text` into `out` (capacity bytes), filling the rest with
// zeros; the result is always NUL-terminated.
void CopyText(char *out, size_t capacity, const char *text, size_t limit);
