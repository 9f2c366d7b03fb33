// Section 7 of an extract: the client's F variables, taken from the financial-variable library.
//
// Layout: the client identifier (11 bytes), the library's database version (4 bytes), then two
// period group lists, the client-related values first and the ordinary ones second. Each value is
// its 20-byte descriptor (the address slot written as 0) followed by its data; each of these is
// one encoded unit, so that the replace reads it back with one ReadField.
#include "extract_sections.h"

#include "account_periods.h"
#include "client_context.h"
#include "datafile.h"
#include "extractfile.h"
#include "fvar.h"
#include "section_writing.h"

#include <string>

namespace {

constexpr const char *FVAR_SECTION_FILE = "qdat3005.qxl";

// A walk of the library over one period's values: its first and next calls.
using FvarGet = int (*)(FVAR_APP, int32_t, int, FVARDATA *, int);
struct FvarWalk {
    FvarGet first;
    FvarGet next;
};

FvarWalk client_walk = {fvbb_client_data_get_first, fvbb_client_data_get_next};
FvarWalk ordinary_walk = {fvbb_data_get_first, fvbb_data_get_next};

int WriteFvarItem(int handle, const FVARDATA &item) {
    unsigned char descriptor[FVARDATA_FILE_SIZE];
    FvarPackDescriptor(item, descriptor);
    int status = WriteUnit(handle, descriptor, FVARDATA_FILE_SIZE);
    if (status == 0 && item.length > 0) status = WriteUnit(handle, item.data, int(item.length));
    return status;
}

// The values of one period along one walk; the descriptor is zapped at the end.
int WriteFvarPeriod(int handle, const AccountPeriod &period, void *context) {
    const FvarWalk &walk = *static_cast<FvarWalk *>(context);
    FVARDATA item;
    int status = 0;
    int found = walk.first(FVAR_APP_ACCOUNTS, period.id, 1, &item, 0);
    while (found && status == 0) {
        status = WriteFvarItem(handle, item);
        if (status == 0) found = walk.next(FVAR_APP_ACCOUNTS, period.id, 1, &item, 0);
    }
    fvbb_FVARDATA_zap(&item);
    return status;
}

// The data folder as the record manager writes it, followed by the library's file name.
std::string FvarSectionTitle() {
    char folder[BT_MAX_PATH];
    Set_Path_btrv020(folder, g_config.paths.data_folder, "");
    return std::string(folder) + FVAR_SECTION_FILE;
}

}  // namespace

int WriteFVariables(int handle, int prefill) {
    const int titled = WriteSectionTitle(handle, FvarSectionTitle().c_str());
    if (titled != 0) return titled;
    int status = WriteUnit(handle, g_client.client_id, CLIENT_ID_SIZE);
    status = FirstFailure(status, WriteValue32(handle, fvbb_database_version(FVAR_APP_ACCOUNTS)));
    if (status != 0) return status;
    status = WritePeriodGroupList(handle, prefill, WriteFvarPeriod, &client_walk);
    if (status != 0) return status;
    return WritePeriodGroupList(handle, prefill, WriteFvarPeriod, &ordinary_walk);
}
