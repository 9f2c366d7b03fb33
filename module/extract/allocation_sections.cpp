// Sections 12 and 13 of an extract: the basis of allocation "QDAT3014.qxl" and the support costs
// "QDAT3013.qxl" of the business, one list of two record types each. A file that does not exist
// gives no section.
#include "extract_sections.h"

#include "allocation_basis.h"
#include "client_context.h"
#include "datafile.h"
#include "extractfile.h"
#include "section_writing.h"
#include "support_costs.h"
#include "ui_services.h"

#include <algorithm>

namespace {

// One pass over the records of a type: the status line shown first and the record type.
struct AllocationPass {
    const char *status_line;
    int32_t record_type;
};

constexpr AllocationPass ALLOCATION_PASSES[] = {
    {"backing up basis of allocation ratios", ALLOCATION_RATIO},
    {"backing up basis of allocation details", ALLOCATION_DETAIL},
};
constexpr AllocationPass SUPPORT_COST_PASSES[] = {
    {"backing up support cost group detail", SUPPORT_COST_GROUP},
    {"backing up support cost account details", SUPPORT_COST_ACCOUNT},
};

// Opens an existing file only (opening through the access module would create a missing one).
bool open_existing(HandleFile &file) {
    const int status = _btopen(&file.handle, 0, file.fixed_length, file.record_capacity, file.fixed_length,
                               g_config.paths.data_folder, file.name, BT_MODULE_OWNER, 0, file.source, __LINE__, 0);
    if (status == BT_OK) return true;
    (void)_btclose(&file.handle, file.source, __LINE__, 0);   // frees the handle; the open's status answers
    return false;
}

// The business's records of one type in key order: 0, or 1 when a write failed (the pass ends
// there, so that a full disk is reported once).
int write_pass(HandleFile &file, const AllocationPass &pass, int handle) {
    dsp(pass.status_line);
    AllocationKey wanted;
    wanted.record_type = pass.record_type;
    wanted.owner_kind = OwnerKind();
    wanted.business_recno = g_client.business_recno;
    unsigned char key[ALLOCATION_KEY_SIZE];
    PackAllocationKey(wanted, key);
    unsigned char record[ALLOCATION_MAX_RECORD];
    int read;
    while ((read = ReadHandleFile(file, BT_GET_GREATER, key, AllocationLeadingBytes(3), record, sizeof record)) ==
           BT_OK) {
        const int length = std::min<int>(int(file.handle->data_length), ALLOCATION_MAX_RECORD);
        if (WriteUnit(handle, record, TaggedRecordLength(record, length, ALLOCATION_ITEMS, ItemForm::LongTagsEitherEnd)) != 0)
            return 1;
    }
    return WalkEndStatus(read) != 0 ? 1 : 0;
}

int write_allocation_file(HandleFile &file, const AllocationPass (&passes)[2], int handle) {
    if (!open_existing(file)) return 0;
    char title[BT_MAX_PATH];
    HandleFileTitlePath(file, title);
    int status = 0;
    if (WriteSectionTitle(handle, title) != 0) {
        status = 1;
    } else {
        for (const AllocationPass &pass : passes) status = FirstFailure(status, write_pass(file, pass, handle));
        if (status == 0 && EndSection(handle) != 0) status = 1;
    }
    CloseHandleFile(file);
    return status;
}

}  // namespace

int WriteBasisOfAllocation(int handle) { return write_allocation_file(g_allocation_file, ALLOCATION_PASSES, handle); }

int WriteSupportCosts(int handle) { return write_allocation_file(g_support_costs_file, SUPPORT_COST_PASSES, handle); }
