// Every module-wide variable back to its start-up value, family by family. The families that keep
// variables of their own reset them themselves; this file names each public one. Left as they
// are: the module's instance (the library's, set once when it is loaded), what is built once from
// constants (field tables, the processor's abilities), and the scratch files a single call opens
// and closes again.
#include "module_state.h"

#include "account_periods.h"
#include "adjustment_shares.h"
#include "adjustments.h"
#include "allocation_basis.h"
#include "asset_records.h"
#include "chart_update.h"
#include "client_context.h"
#include "client_data.h"
#include "client_files.h"
#include "datafile.h"
#include "entry.h"
#include "extract_sections.h"
#include "extractfile.h"
#include "fixed_assets.h"
#include "interop_read.h"
#include "involvement_browse.h"
#include "partner_shares.h"
#include "per_trade_files.h"
#include "period_links.h"
#include "person_file.h"
#include "post_file.h"
#include "post_locks.h"
#include "post_sections.h"
#include "post_tax.h"
#include "replace_steps.h"
#include "share_file.h"
#include "specific_descriptions.h"
#include "support_costs.h"
#include "tax_data.h"
#include "tax_notes.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

namespace {

void reset_session() {
    g_client = ClientContext{};
    g_config = ConfigRecord{};
    g_chart_mode = 0;
    std::fill(std::begin(g_host_words), std::end(g_host_words), 0);
    g_module_word = 0;
    g_start_message = MSG{};
    g_drivers = BUILT_IN_DRIVERS;
    g_last_command_result = -1;
    ResetChartUpdateForm();
}

void reset_record_files() {
    g_files_deleted_on_purpose = false;
    for (DataFile *file : {&g_client_file, &g_business_file, &g_chart_file, &g_chart_link_file, &g_periods_file,
                           &g_period_links_file, &g_client_data_file, &g_tax_data_file, &g_tax_notes_file,
                           &g_person_file, &g_share_file, &g_descriptions_file, &g_policies_file, &g_assets_file,
                           &g_shares_file, &g_adjustments_file, &g_adjustment_shares_file, &g_post_tax_file})
        ResetDataFile(*file);
    ResetPostFiles();
    ResetHandleFile(g_allocation_file);
    ResetHandleFile(g_support_costs_file);
    ResetPostLocks();
}

// The key fields and records last read.
void reset_records_read() {
    g_period = AccountPeriod{};
    g_period_key = PeriodKey{};
    g_period_link_key = PeriodLinkKey{};
    g_client_data_key = ClientDataKey{};
    g_tax_data_key = TaxDataKey{};
    g_tax_note_key = TaxNoteKey{};
    g_description_key = DescriptionKey{};
    g_policy_key = PolicyKey{};
    g_asset_key = AssetKey{};
    g_shares_key = SharesKey{};
    g_adjustment_key = AdjustmentKey{};
    g_adjustment_shares_key = AdjustmentSharesKey{};
    g_post_tax_key = PostTaxKey{};
    g_allocation_key = AllocationKey{};
    g_support_cost_key = AllocationKey{};
    g_involvement = CurrentInvolvement{};
    g_involvement_browse = InvolvementBrowseState{};
}

void reset_extract() {
    FreeInvolvementTable();
    ResetPostSections();
    g_interop_library = INTEROP_LIBRARY;
    ResetExtractFileState();
}

void reset_per_trade_files() {
    ResetLeasedCarFile();
    ResetTradeTaxFile();
    ResetAllowanceFile();
}

}  // namespace

void ResetModuleState() {
    reset_session();
    reset_record_files();
    reset_records_read();
    reset_extract();
    reset_per_trade_files();
    ResetReplaceState();
}
