// The extract driver: checks that the client has a post file on the chart, asks for the folder,
// lets the accounts-period service confirm, creates the extract file, writes every section in
// its fixed order, closes the file, stamps the post file's control record and reports.
#include "extract.h"

#include "account_periods.h"
#include "adjustment_shares.h"
#include "adjustments.h"
#include "apperiod.h"
#include "catalogue.h"
#include "client_context.h"
#include "client_files.h"
#include "crt.h"
#include "datafile.h"
#include "entry.h"
#include "extract_sections.h"
#include "extractfile.h"
#include "host.h"
#include "layout_post.h"
#include "partner_shares.h"
#include "post_family.h"
#include "post_file.h"
#include "post_sections.h"
#include "post_tax.h"
#include "recordmanager.h"
#include "section_writing.h"
#include "ui_services.h"

#include <algorithm>
#include <cstring>

namespace {

// The state of one run.
struct ExtractRun {
    bool bulk = false;
    bool forget = false;
    bool ok = true;                          // false once the chart could not be opened or read
    ExtractOutcome outcome = ExtractOutcome::NothingToExtract;
    bool quiet = false;
    int status = 0;
    int32_t period_id = 0;
    uint32_t header_flags = 0;
    char path[QX_PATH_BUFFER] = {};          // the extract path, ".BUP" appended by the create
    int handle = -1;
    int prefill = 0;
    bool periods_open = false;
    bool link_open = false;
    bool chart_open = false;
};

PostKind post_kind() { return PostKindFor(g_client.business_type); }
bool group_business() { return IsGroupBusinessType(g_client.business_type); }

void show_progress(const ExtractRun &run, int percent, const char *text) {
    if (!run.bulk) Update_Progress_Bar_prog010(percent, text);
}

// The chart's link file, reference counted, opened quietly.
int open_link_file() {
    if (g_chart_link_file.open_count == 0) {
        const int status = OpenDataFile(g_chart_link_file, g_client.chart_code);
        if (status != BT_OK) return status;
    }
    ++g_chart_link_file.open_count;
    return BT_OK;
}

// The chart, its link file and the business's post-file code.
void open_chart_and_link(ExtractRun &run) {
    if (OpenChartFile(g_client.chart_code) != BT_OK) {
        run.ok = false;
        run.quiet = true;
    } else if (ReadChartControl() != BT_OK) {
        CloseChartFile();
        run.ok = false;
        run.quiet = true;
    } else {
        run.chart_open = true;
    }
    run.header_flags = g_client.chart_version >= 2 ? EXTRACT_FLAG_ENHANCED_CHART : 0;
    // Opened without a report: a chart without its link file is not an error of the extract.
    int status = open_link_file();
    if (status != BT_OK && run.ok) {
        CreateDataFile(g_chart_link_file, g_client.chart_code);
        status = open_link_file();
    }
    run.link_open = status == BT_OK;
    run.status = status;
    if (run.status == 0 && run.ok) {
        unsigned char key[4];
        put_i32(key, g_client.business_recno);
        run.status = ReadDataFile(g_chart_link_file, BT_GET_EQUAL, key, sizeof key);
        if (run.status == BT_OK)
            std::memcpy(g_client.post_file_code, g_chart_link_file.record + CHART_LINK_POST_CODE, POST_FILE_CODE_SIZE);
    }
}

// The first posting entry that names an account period gives the period identifier.
void find_period_identifier(ExtractRun &run) {
    const PostKind kind = post_kind();
    run.status = OpenPostFile(kind, g_client.chart_code, g_client.post_file_code);
    if (run.status != BT_OK) return;
    // A post file without a posting entry that names a period gives 0: whatever the client
    // context held before (another client's entry) must not reach the accounts-period service.
    int32_t entry = 0;
    run.period_id = 0;
    while (ReadPostingEntry(kind, BT_GET_GREATER, entry) == BT_OK) {
        entry = g_client.posting_entry_number;
        run.period_id = g_client.posting_entry_id;
        if (run.period_id != 0) break;
    }
    ClosePostFile(kind, 0);
}

// The accounts-period service may want the extract confirmed.
void confirm_with_period_service(ExtractRun &run) {
    uint32_t flags = 0;
    unsigned char result[8] = {};
    if (ap_check_BAP_status(run.period_id, g_client.chart_code, &flags, 0, 0, result, 0) == 1 && (flags & 4) != 0 &&
        ap_inform_BAP_extracted_extended(run.period_id, 0, result, g_client.chart_code, run.bulk ? 1 : 0,
                                         run.forget ? 1 : 0) == 0)
        run.status = 1;
}

// The extract path and the file with its header. The folder and the file name are
// joined with the host's separator; a folder that ends in either separator gets none added.
void create_extract_file(ExtractRun &run, const char *destination) {
    std::string path = destination;
    if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += '/';
    path += EncodeFileName(g_client.client_id);
    // A path too long for the buffer fills it without a terminator, which the create refuses.
    std::memcpy(run.path, path.c_str(), std::min(path.size() + 1, sizeof run.path));
    run.status = CreateExtractFile(run.header_flags + EXTRACT_FLAG_WRITTEN_HERE, run.path, sizeof run.path,
                                   run.bulk ? 1 : 0);
}

// The account periods held open (with their prefill cache) and the append handle.
void open_for_sections(ExtractRun &run) {
    if (OpenAccountPeriods() == BT_OK) {
        run.periods_open = true;
        run.prefill = StartPeriodsPrefill(g_client.business_recno);
    }
    g_extract_periods_prefill = run.prefill;
    run.handle = OpenExtractFile(1, run.path);
    if (run.handle < 0) run.status = FirstFailure(run.status, 1);
}

// A family file of the post file: its title path when it exists (the file is closed again).
bool family_title(DataFile &file, char *title) {
    if (OpenPostFamilyFile(file, g_client.chart_code, g_client.post_file_code, false) != BT_OK) return false;
    PostFamilyTitlePath(file, title);
    ClosePostFamilyFile(file, 0);
    return true;
}

int interop_kind() { return g_client.business_type == 6 ? 5 : 2; }

// The sections, in the order the replace reads them.
void write_sections(ExtractRun &run) {
    const int h = run.handle;
    char title[BT_MAX_PATH] = {};
    auto step = [&](int percent, const char *text) {
        PumpMessages();
        if (run.status != 0) return false;
        if (percent > 0) show_progress(run, percent, text);
        return true;
    };

    if (step(5, "Posting Entries")) {
        BuildInvolvementTable(run.bulk ? 1 : 0);
        PostFileTitlePath(post_kind(), title);
        run.status = WritePostingSection(h, title);
    }
    if (!group_business()) {
        if (step(10, "Partner shares") && family_title(g_shares_file, title))
            run.status = WritePartnerSharesSection(h, title);
        bool adjustments_written = false;
        if (step(15, "Posting Entry Adjustments") && family_title(g_adjustments_file, title)) {
            run.status = WriteAdjustmentsSection(h, title);
            adjustments_written = run.status == 0;
        }
        if (adjustments_written && step(20, "Partner shares") && family_title(g_adjustment_shares_file, title))
            run.status = WriteAdjustmentSharesSection(h, title);
        if (step(25, "Business tax data") && family_title(g_post_tax_file, title)) {
            run.status = WritePostTaxSection(h, title);
            if (step(0, nullptr)) run.status = WritePeriodPracticeData(h, run.prefill);
        }
    }
    if (step(30, "Data screens")) run.status = WriteFVariables(h, run.prefill);
    if (step(35, "iXBRL")) run.status = ExtractIXBRL(h, g_client.business_recno, interop_kind());
    if (step(40, "Specific Descriptions")) run.status = WriteSpecificDescriptions(1, h);
    if (!group_business() && step(45, "Fixed Assets")) run.status = WriteFixedAssets(h, run.prefill);
    if (step(50, "Sectors")) run.status = WriteSectors(h);
    if (step(55, "Extracting basis of allocation")) run.status = WriteBasisOfAllocation(h);
    if (step(60, "Extracting support costs")) run.status = WriteSupportCosts(h);
    if (step(65, "Extracting trade specific buildings")) run.status = WriteBuildingAllowances(h);
    if (step(70, "Extracting leased expensive cars")) run.status = WriteLeasedCars(h);
    if (step(75, "Extracting records")) run.status = WriteBusinessTax(h);
    if (step(0, nullptr) && WriteClientDates(h, g_client.business_recno) != 0) run.status = FirstFailure(run.status, 1);
    if (step(80, "Multiple Trades")) run.status = ExtractMultipleTrades(h, g_client.business_recno, interop_kind());
}

// A control record made from nothing: its fixed fields zero and an empty item list.
uint32_t new_control_record(PostKind kind, unsigned char *record) {
    const int items = kind == PostKind::Group ? GROUP_POST_ITEMS : POST_ITEMS;
    std::memset(record, 0, static_cast<size_t>(items) + 4);
    put_i32(record + POST_RECORD_TYPE, POST_TYPE_CONTROL);
    put_i32(record + items, -1);
    return static_cast<uint32_t>(items) + 4;
}

// The post file's control record marked as extracted, under the record's lock.
void stamp_post_file(ExtractRun &run) {
    const PostKind kind = post_kind();
    DataFile &file = PostFile(kind);
    run.status = OpenPostFile(kind, g_client.chart_code, g_client.post_file_code);
    if (run.status != BT_OK) return;
    const int lock = LockPostRecord(kind, POST_TYPE_CONTROL, 0);
    if (lock == 0 || lock == BT_KEY_NOT_FOUND) {
        unsigned char record[POST_READ_BUFFER] = {};
        uint32_t length = 0;
        if (lock == 0 && ReadPostFile(kind, BT_GET_EQUAL, {POST_TYPE_CONTROL, 0}, 2, record, sizeof record) == BT_OK) {
            length = file.block.data_length;
        } else {
            length = new_control_record(kind, record);
        }
        put_i32(record + POST_CONTROL_FLAGS, get_i32(record + POST_CONTROL_FLAGS) | 1);
        put_i32(record + POST_CONTROL_EXTRACT_TIME, _time32(nullptr));
        const unsigned char *session = g_client.session;
        put_i32(record + POST_CONTROL_STAFF, session ? get_i32(session + SESSION_STAFF_ID) : 0);
        run.status = WritePostFile(kind, lock == 0 ? BT_UPDATE : BT_INSERT, record, length);
        if (lock == 0) UnlockPostRecord(kind, POST_TYPE_CONTROL, 0);
    } else {
        run.status = lock;
    }
    ClosePostFile(kind, 0);
}

void report_outcome(ExtractRun &run) {
    if (run.status == 0) {
        run.outcome = ExtractOutcome::Completed;
        if (run.bulk) return;
        if (cTrack::IsEnabled()) cMainMenu::Selected("Client", "Extract");
        const std::string text = std::string("Post file and associated data extracted successfully to:\n\n") + run.path;
        Anykey_gfor010("Extract Completed", text.c_str());
    } else {
        run.outcome = ExtractOutcome::Failed;
        if (run.bulk) return;
        beep();
        Anykey_gfor010("Extract Failed", "Extract file (if any) CANNOT be trusted - DO NOT USE");
    }
}

// A post file that answers "file not open" ends the extract without a word; with the chart read,
// the client still counts as extracted.
void report_nothing_to_extract(ExtractRun &run) {
    if (run.status == BT_FILE_NOT_OPEN) {
        run.outcome = run.ok ? ExtractOutcome::Abandoned : ExtractOutcome::NothingToExtract;
        return;
    }
    run.outcome = ExtractOutcome::NothingToExtract;
    if (run.bulk || run.quiet) return;
    beep();
    Anykey_gfor010("Extract Ignored", "No post file found for this business on this chart");
}

void finish(ExtractRun &run) {
    if (run.link_open) CloseCountedFile(g_chart_link_file, 0);
    if (run.chart_open) CloseChartFile();
    FreeInvolvementTable();
}

}  // namespace

ExtractOutcome RunExtract(bool bulk, bool forget, char *destination, int destination_size) {
    ExtractRun run;
    run.bulk = bulk;
    run.forget = forget;
    FreeInvolvementTable();
    g_extract_periods_prefill = 0;

    open_chart_and_link(run);
    if (run.ok) find_period_identifier(run);
    if (run.status != 0 || !run.ok) {
        report_nothing_to_extract(run);
        finish(run);
        return run.outcome;
    }
    PumpMessages();
    if (!bulk) {
        if (!destination || destination_size <= 0) {
            run.status = 1;
        } else {
            run.status = ChooseFolder(destination, "Extract file to directory.");
        }
    }
    PumpMessages();
    if (run.status == 0) confirm_with_period_service(run);
    const bool confirmed = run.status == 0;
    if (confirmed) create_extract_file(run, destination ? destination : "");
    if (run.status != 0) {
        // A cancelled prompt, a refused confirmation or a declined overwrite backs out; a file
        // that could not be made is a failed extract.
        if (!confirmed || ExtractOverwriteDeclined()) run.outcome = ExtractOutcome::BackedOut;
        else report_outcome(run);
        finish(run);
        return run.outcome;
    }

    open_for_sections(run);
    write_sections(run);
    // A failed extract is closed without the closing end marker, so that its file never looks
    // complete; it is removed below in any case.
    if (run.handle >= 0 && CloseExtractFile(run.status == 0 ? 1 : 0, run.handle) != 0 && run.status == 0)
        run.status = 1;
    clrdsp();
    show_progress(run, 90, "Updating posting file...");
    if (!forget && run.status == 0) stamp_post_file(run);
    // The new file takes the place of the previous extract only when everything succeeded; a
    // failure leaves the previous extract as it was and no part of the new one.
    if (run.status == 0) run.status = CommitExtractFile();
    else DiscardExtractFile();
    DropPrefill(run.prefill);
    g_extract_periods_prefill = 0;
    if (run.periods_open) CloseAccountPeriods(0);
    report_outcome(run);
    finish(run);
    return run.outcome;
}
