/*
 * Ends a session by releasing the post-file locks and then closing each record file in turn. The
 * status of every call is ignored.
 */
#include "close_files.h"

#include "account_periods.h"
#include "adjustment_shares.h"
#include "adjustments.h"
#include "allocation_basis.h"
#include "asset_records.h"
#include "client_data.h"
#include "fixed_assets.h"
#include "partner_shares.h"
#include "period_links.h"
#include "per_trade_files.h"
#include "person_file.h"
#include "post_file.h"
#include "post_locks.h"
#include "post_tax.h"
#include "share_file.h"
#include "specific_descriptions.h"
#include "support_costs.h"
#include "tax_data.h"
#include "tax_notes.h"

void CloseRecordFiles() {
    // The lock list is released before any post file closes.
    ReleasePostLocks();
    ClosePostFile(PostKind::Post, 0);
    ClosePostFile(PostKind::Group, 0);
    ClosePartnerShares(0);
    CloseAdjustments(0);
    CloseAdjustmentShares(0);
    ClosePostTax(0);
    // The -1 call and then the 0 call close the account periods whatever their open count.
    CloseAccountPeriods(-1);
    CloseAccountPeriods(0);
    CloseClientData(0);
    CloseTaxData(0);
    CloseTaxNotes(0);
    CloseAssets(0);
    ClosePeriodLinks(0);
    ClosePolicies(0);
    CloseDescriptions(0);
    CloseSupportCosts();
    CloseAllocationBasis();
    // The person and share files are closed with -1, the argument the other record files do not
    // get.
    ClosePersonFile(-1);
    CloseShareFile(-1);
    CloseLeasedCarFile();
    CloseTradeTaxFile();
    CloseAllowanceFile();
}
