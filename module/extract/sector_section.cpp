// Section 11 of an extract: the business's sectors from "QDAT3009.qxl", type by type.
#include "extract_sections.h"
#include "section_writing.h"

#include "catalogue.h"
#include "client_context.h"
#include "datafile.h"
#include "extractfile.h"
#include "recordmanager.h"
#include "sectors.h"

#include <cstdio>
#include <cstring>

namespace {

// The order the sector types go into the section (and come back in a replace).
constexpr int32_t SECTION_TYPES[] = {SECTOR_BRANCH,   SECTOR_ENTERPRISE,    SECTOR_FUND,          SECTOR_ACTIVITY,
                                     SECTOR_GRANT,    SECTOR_MATERIAL_FUND, SECTOR_GRANT_CATEGORY};

// Big enough for any record the sectors library returns; its own are at most SECTOR_MAX_RECORD.
constexpr uint32_t SECTOR_BUFFER_SIZE = 2048;

bool SameOwner(const unsigned char *key, int32_t type, uint8_t owner, int32_t business) {
    return get_i32(key + SECTOR_TYPE) == type && key[SECTOR_OWNER_KIND] == owner &&
           get_i32(key + SECTOR_BUSINESS_RECNO) == business;
}

// Writes the business's sectors of one type: 0, or 1 when a record could not be read whole or
// written (the type then ends).
int WriteSectorType(int handle, int32_t type, uint8_t owner, int32_t business) {
    unsigned char key[SECTOR_KEY_SIZE] = {};
    put_i32(key + SECTOR_TYPE, type);
    key[SECTOR_OWNER_KIND] = owner;
    put_i32(key + SECTOR_BUSINESS_RECNO, business);
    unsigned char record[SECTOR_BUFFER_SIZE];
    for (;;) {
        uint32_t length = sizeof record;
        const int status = Read_Sector_To_Buffer_accp952(BT_GET_GREATER, key, record, &length);
        if (status == BT_END_OF_FILE) return 0;
        // Any other failure leaves the key where it was: the walk cannot go on, and a section
        // with sectors missing must not pass for a whole one. A record too long for the buffer
        // has its key back, and counts only when it is one of the business's.
        if (status != BT_OK && status != BT_DATA_BUFFER_TOO_SHORT) return 1;
        if (!SameOwner(key, type, owner, business)) return 0;
        if (status != BT_OK) return 1;
        const int cut = TaggedRecordLength(record, int(length), SECTOR_ITEMS, ItemForm::LongTagsEitherEnd);
        if (WriteUnit(handle, record, cut) != 0) return 1;
    }
}

}  // namespace

int WriteSectors(int handle) {
    if (Open_Sectors_File_accp952_ex(g_client.sector_tracing) != BT_OK) return 0;
    static constexpr char TITLE_NAME[] = "QDAT3009.qxl";
    char folder[BT_MAX_PATH], title[BT_MAX_PATH + sizeof TITLE_NAME];
    Set_Path_btrv020(folder, g_config.paths.data_folder, "");
    std::snprintf(title, sizeof title, "%s%s", folder, TITLE_NAME);
    int status = WriteSectionTitle(handle, title);
    if (status == 0) {
        const uint8_t owner = OwnerKind();
        for (int32_t type : SECTION_TYPES)
            status = FirstFailure(status, WriteSectorType(handle, type, owner, g_client.business_recno));
        if (status == 0 && EndSection(handle) != 0) status = 1;
    }
    Close_Sectors_File_accp952();
    return status;
}
