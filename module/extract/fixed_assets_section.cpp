// Section 10 of an extract: the business's fixed-asset data. Three titled sub-sections: the
// depreciation policies of the chart "qchfxxxx.qxl", the asset records of each account period
// "qdat3101.qxl" and the fixed-asset defaults "QDAT1203.qxl". A file that does not exist yet
// holds no records; its sub-section is still written.
#include "extract_sections.h"

#include "account_periods.h"
#include "asset_records.h"
#include "client_context.h"
#include "client_data.h"
#include "extractfile.h"
#include "fixed_assets.h"
#include "layout_assets.h"
#include "layout_practice.h"
#include "section_writing.h"
#include "ui_services.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// One work buffer is shared by all three sub-sections. Every read is given this size as its
// capacity, and record_length clips the stored length to it.
constexpr int WORK_BUFFER_SIZE = 16400;
constexpr char OUT_OF_MEMORY_CONTEXT[] = "Post File Extract";

// Passed as the void* context through WritePeriodGroupList to write_period_assets. Each period's
// walk reuses the shared buffer and does nothing when the assets file was missing.
struct AssetWalk {
    unsigned char *buffer;
    bool file_open;
};

// The length the file block reports, clipped to the buffer so TaggedRecordLength never looks past
// it. For example, a data_length of 20000 with a capacity of 16400 gives 16400.
int record_length(const DataFile &file, int capacity) { return std::min<int>(int(file.block.data_length), capacity); }

// Opens a file for a sub-section: 0 when open or missing (`*open` tells which), else the status.
int open_optional(int status, bool *open) {
    *open = status == BT_OK;
    // A missing file counts as success with *open false. The caller then writes the title and the
    // end marker around no records.
    return status == BT_FILE_NOT_FOUND ? BT_OK : status;
}

int write_policies_section(int handle, unsigned char *buffer) {
    char title[BT_MAX_PATH];
    PoliciesTitlePath(title);
    if (WriteSectionTitle(handle, title) != 0) return 1;
    bool file_open = false;
    int status = open_optional(OpenPolicies(g_client.chart_code), &file_open);
    if (status != BT_OK) return status;
    if (file_open) {
        const int prefill = StartPoliciesPrefill(g_client.business_recno);
        PolicyKey key;
        key.business_recno = g_client.business_recno;
        // Each BT_GET_GREATER read continues from the key of the record before, copied from
        // g_policy_key. The walk stops at the first status other than BT_OK, and WalkEndStatus
        // turns that status into the section's result.
        for (;;) {
            AnnouncePrefill(prefill);
            const int read = ReadPolicies(BT_GET_GREATER, key, 1, 1, buffer, WORK_BUFFER_SIZE);
            if (read != BT_OK) {
                status = WalkEndStatus(read);
                break;
            }
            key = g_policy_key;
            const int length = TaggedRecordLength(buffer, record_length(g_policies_file, WORK_BUFFER_SIZE),
                                                  POLICY_ITEMS, ItemForm::ShortTags);
            if (WriteUnit(handle, buffer, length) != 0) {
                status = 1;
                break;
            }
        }
        // The prefill is dropped and the file closed on both ways out of the loop, including a
        // failed write.
        DropPrefill(prefill);
        ClosePolicies(0);
    }
    // The end marker is written only after success. A failure returns its status with the section
    // left open.
    if (status == 0 && EndSection(handle) != 0) status = 1;
    return status;
}

// The asset records of one period on the business's chart.
int write_period_assets(int handle, const AccountPeriod &period, void *context) {
    const AssetWalk &walk = *static_cast<const AssetWalk *>(context);
    if (!walk.file_open) return 0;
    AssetKey key;
    key.period = period.id;
    // At most sizeof key.chart - 1 bytes of the chart code are copied, so the key's last chart
    // byte is never written here.
    std::memcpy(key.chart, g_client.chart_code, strnlen(g_client.chart_code, sizeof key.chart - 1));
    for (;;) {
        // The leading ASSET_CLEARED_BEFORE_READ bytes are zeroed before every read, so a record
        // shorter than that leaves zeros there, not bytes of the previous record.
        std::memset(walk.buffer, 0, ASSET_CLEARED_BEFORE_READ);
        const int read = ReadAssets(BT_GET_GREATER, key, 1, 2, walk.buffer, WORK_BUFFER_SIZE);
        if (read != BT_OK) return WalkEndStatus(read);
        key = g_asset_key;
        const int length = TaggedRecordLength(walk.buffer, record_length(g_assets_file, WORK_BUFFER_SIZE),
                                              ASSET_ITEMS, ItemForm::ShortTags);
        if (WriteUnit(handle, walk.buffer, length) != 0) return 1;
    }
}

int write_assets_section(int handle, int prefill, unsigned char *buffer) {
    char title[BT_MAX_PATH];
    AssetsTitlePath(title);
    if (WriteSectionTitle(handle, title) != 0) return 1;
    AssetWalk walk{buffer, false};
    int status = open_optional(OpenAssets(), &walk.file_open);
    // Periods are listed when the file opened or was missing. For a missing file each period
    // writes nothing, because write_period_assets returns 0 at once.
    if (status == BT_OK) status = WritePeriodGroupList(handle, prefill, write_period_assets, &walk);
    // The assets file is closed whatever the walk returned.
    if (walk.file_open) CloseAssets(0);
    return status;
}

// The fixed-asset defaults. The file stays open for the end of the session.
int write_defaults_section(int handle) {
    char title[BT_MAX_PATH];
    ClientDataTitlePath(title);
    if (WriteSectionTitle(handle, title) != 0) return 1;
    bool file_open = false;
    int status = open_optional(OpenClientData(), &file_open);
    if (status != BT_OK) return status;
    const ClientDataKey key{g_client.business_recno, CLIENT_DATA_ASSET_DEFAULTS, 0, 0};
    // This is a single equal-key read. A missing record or a failed read leaves the status at
    // BT_OK, so only the title and the end marker are written.
    if (file_open && ReadClientData(BT_GET_EQUAL, key, 4, nullptr, 0) == BT_OK) {
        const int length = TaggedRecordLength(g_client_data_file.record,
                                              record_length(g_client_data_file, CLIENT_DATA_MAX_RECORD),
                                              CLIENT_DATA_ITEMS, ItemForm::LongTagsEitherEnd);
        status = WriteUnit(handle, g_client_data_file.record, length);
    }
    if (status == 0 && EndSection(handle) != 0) status = 1;
    return status;
}

}  // namespace

// The nothrow allocation fails without an exception. It is reported and returns 1 before anything
// is written. Each sub-section runs only after the one before returned 0, and the buffer is freed
// on every path after allocation.
int WriteFixedAssets(int handle, int prefill) {
    unsigned char *buffer = new (std::nothrow) unsigned char[WORK_BUFFER_SIZE];
    if (!buffer) {
        No_Memory_gmen020(OUT_OF_MEMORY_CONTEXT);
        return 1;
    }
    int status = write_policies_section(handle, buffer);
    if (status == 0) status = write_assets_section(handle, prefill, buffer);
    if (status == 0) status = write_defaults_section(handle);
    delete[] buffer;
    return status;
}
