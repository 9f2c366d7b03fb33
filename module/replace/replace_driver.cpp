// The replace driver: opens the chart, has the file picked and confirmed (interactive) or checks
// it whole (bulk), arranges the client's post file on the chart, hands every section to its
// restore step in file order, then stamps the post file's control record and reports.
//
// The file was read whole before anything was changed, so its sections are known to be in their
// places and to end where they should: the walk below takes each title's step without the
// guesswork of a file that may be damaged. What a step could not restore ends the replace as a
// failure, never as a success.
#include "replace.h"

#include "catalogue.h"
#include "client_context.h"
#include "client_files.h"
#include "crt.h"
#include "datafile.h"
#include "entry.h"
#include "extractfile.h"
#include "host.h"
#include "layout_post.h"
#include "post_file.h"
#include "replace_steps.h"
#include "section_readers.h"
#include "ui_services.h"
#include "verify.h"
#include "win32.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr const char *HELP_FILE = "KELVABAK.HLP";
constexpr int HELP_CONTEXT = 10000;
constexpr const char *REPLACE_TITLE = "Replace Post File";
constexpr const char *CORRUPT_TEXT = "Extract file cannot be read properly (possible data corruption).";
constexpr const char *FAILED_TEXT = "Replace failed - Unexpected error encountered";
// Limits the whole advice line, prefix included.
constexpr int ADVICE_LIMIT = 78;
// ORed into the control record's flags, so the other flag bits are kept.
constexpr int32_t POST_STATUS_REPLACED = 2;

// One replace's state, passed by reference through every stage from opening to reporting.
struct ReplaceRun {
    bool bulk = false;
    bool second_flag = false;
    // What ReplaceClient returns. It is cleared when the chart cannot be opened, the file is
    // cancelled or refused, or the outcome is a failure.
    bool proceed = true;
    // 0 while all goes well. The first non-zero value stops the section walk, and Finish still
    // runs.
    int result = 0;
    bool chart_open = false;
    bool link_open = false;
    bool group = false;            // the client keeps a group post file
    bool group_file = false;       // the file's post file is a "G" file
    int restore_options = 0;       // value 1: the client's business tax data is being replaced
    ReplaceInput in;
    std::string name;              // file name of the current section's title
};

// Business type 6 gives 5, and every other type gives 2. The value is passed to the iXBRL and
// multiple-trades calls.
int TradeKind() { return g_client.business_type == 6 ? 5 : 2; }

void Progress(const char *text) { ReplaceStatus(text); }

// ---- start-up and the whole-file check -----------------------------------------------------------

void OpenChart(ReplaceRun &run) {
    // On failure `chart_open` stays false, so ReplaceClient does not close a chart it never
    // opened.
    if (OpenChartFile(g_client.chart_code) != BT_OK) {
        run.proceed = false;
        return;
    }
    run.chart_open = true;
    // A control record that cannot be read stops the replace. The chart stays open and is closed
    // at the end.
    if (ReadChartControl() != BT_OK) run.proceed = false;
}

ReplaceTarget TargetOfClient() {
    ReplaceTarget target;
    target.known = true;
    target.group = IsGroupBusinessType(g_client.business_type);
    target.chart_version = g_client.chart_version;
    return target;
}

// What a refusal says: the suitability texts as they are, any other damage as one text.
std::string RefusalText(const VerifyResult &checked) {
    // rfind from position 0 tests for the prefix only.
    if (checked.reason.rfind("Unable to replace", 0) == 0) return checked.reason;
    return CORRUPT_TEXT;
}

}  // namespace

bool CheckExtractWhole(const char *path) {
    VerifyResult checked;
    const bool accepted = VerifyExtractFile(path, TargetOfClient(), &checked);
    // `trades_whole` becomes true only for an accepted file that contains a multiple-trades
    // section. The business-tax step deletes the client's trades only then.
    g_replace.trades_whole = false;
    for (const SectionSummary &section : checked.sections)
        if (section.step == STEP_MULTIPLE_TRADES) g_replace.trades_whole = accepted;
    if (accepted) return true;
    if (g_replace.bulk) {
        // A bulk line reads as the client id, the refusal text, and then the detailed reason with
        // the byte offset in brackets.
        g_replace.log.push_back(std::string(g_client.client_id) + ":  " + RefusalText(checked) + " (" +
                                checked.reason + " at byte " + std::to_string(checked.offset) + ")");
    } else {
        Warning_Anykey_gfor010(REPLACE_TITLE, RefusalText(checked).c_str());
    }
    return false;
}

namespace {

// ---- opening -------------------------------------------------------------------------------------

const char *NextTitle(ReplaceRun &run) {
    // The closing end marker ends the walk through a null title.
    if (SkipEndMarker(run.in)) return nullptr;   // the closing end marker
    const char *title = ReadSectionTitle(run.in.handle);
    // `run.name` changes only when a title was read, so FindStep always sees the latest one.
    if (title) run.name = TitleFileName(title);
    return title;
}

void OpenFile(ReplaceRun &run, const char *path) {
    run.in.handle = OpenExtractFile(0, path);
    // The progress form is opened only for an interactive run with an open file. Finish and
    // CloseReplaceProgress also cope with no form.
    if (!run.bulk && run.in.handle >= 0) OpenReplaceProgress(run.in.handle);
    if (run.in.handle < 0) {
        // Finish still runs and reports the failure.
        run.result = 1;
        return;
    }
    run.in.file_length = _filelength(run.in.handle);
    if (!run.bulk) StartExtractProgress(run.in.file_length);
    // A non-zero header result keeps ReplaceClient from reading any title.
    run.result = ReadExtractHeader(run.in.handle, EXTRACT_FIRST_VOLUME);
    run.in.version = g_extract.header.version;
    if (g_client.sector_tracing) Trace(1, 0, "SECTOR_TRACE", "Replace client %i", g_client.business_recno);
}

// ---- post-file arrangements ----------------------------------------------------------------------

int LookUpPostFileCode() {
    unsigned char key[4];
    // The link file is keyed by the business record number. On success the code is copied into the
    // client context, where the post-file calls pick it up.
    put_i32(key, g_client.business_recno);
    const int status = ReadDataFile(g_chart_link_file, BT_GET_EQUAL, key, sizeof key);
    if (status == BT_OK)
        std::memcpy(g_client.post_file_code, g_chart_link_file.record + CHART_LINK_POST_CODE, POST_FILE_CODE_SIZE);
    return status;
}

void ArrangePostFile(ReplaceRun &run) {
    // A link file that will not open is created and then opened once more.
    int status = OpenDataFile(g_chart_link_file, g_client.chart_code);
    if (status != BT_OK) {
        (void)CreateDataFile(g_chart_link_file, g_client.chart_code);
        status = OpenDataFile(g_chart_link_file, g_client.chart_code);
    }
    run.link_open = status == BT_OK;
    if (!run.link_open) {
        run.result = status;
        return;
    }
    // Without a link record, a code is allocated when the chart suits the business. The second
    // lookup's status then decides: an unsuitable chart or a failed allocation leaves it non-zero
    // and stops the replace.
    if (LookUpPostFileCode() != BT_OK) {
        if (ChartSuitsBusiness(g_client.business_type, g_client.business_recno)) {
            (void)AllocatePostFileCode(g_client.business_recno);
        } else if (!run.bulk) {
            Anykey_gfor010("Chart Unsuitable", "'Enhanced' chart is not set up for use with required client type.");
        } else {
            g_replace.log.push_back(std::string(g_client.client_id) +
                                    ":  'Enhanced' chart is not set up for use with required client type.");
        }
        run.result = LookUpPostFileCode();
    }
    if (run.result != 0) return;
    const PostKind kind = PostKindFor(g_client.business_type);
    // An existing post file is closed again at once, because ClearExistingPostFile reopens it for
    // locking.
    if (OpenPostFile(kind, g_client.chart_code, g_client.post_file_code) == BT_OK) {
        (void)ClosePostFile(kind, 0);
        // Bulk runs set yes_to_all, so only interactive runs can be asked here.
        if (!g_replace.yes_to_all)
            run.result = YesNoYesall_With_Help_gfor010(HELP_FILE, HELP_CONTEXT, REPLACE_TITLE,
                                                       "Client posting file exists for chart\n\nOverwrite existing post file?\n",
                                                       "", &g_replace.yes_to_all);
        // 2 comes back when an entry is in use, and the replace then stops before any section is
        // restored.
        if (run.result == 0) run.result = ClearExistingPostFile();
    }
    PumpMessages();
    // The period list starts empty for the section walk.
    g_replace.period_list.clear();
}

void CloseLinkFile(ReplaceRun &run) {
    // The flag makes the call harmless when repeated: it follows the business-tax step and runs
    // again in Finish.
    if (!run.link_open) return;
    (void)CloseDataFile(g_chart_link_file, 0);
    run.link_open = false;
}

// ---- the business-tax choice -----------------------------------------------------------------------

// Asked once per replace (Confirm_Business_Tax_Replace), unless every question counts as Yes.
void BusinessTaxChoice(ReplaceRun &run) {
    // The answer's status goes to `run.result`, which RunStep checks before it restores the
    // business tax file.
    if (!run.bulk && !g_replace.yes_to_all) run.result = Confirm_Business_Tax_Replace(&g_replace.business_tax_answer);
    if (run.bulk) {
        // An unticked bulk option means the business tax data is kept, as a No would.
        if (!run.second_flag) g_replace.business_tax_answer = 1;
        else run.restore_options |= 1;
    } else if (g_replace.business_tax_answer != -1 && !g_replace.yes_to_all) {
        // Any answer other than -1 clears `second_flag`. The multiple-trades section is then
        // skipped and the client's trades are not deleted.
        run.second_flag = false;
    } else {
        run.restore_options |= 1;
    }
}

// ---- the iXBRL step ----------------------------------------------------------------------------------

int IxbrlStep(ReplaceRun &run) {
    // Without SQL the iXBRL section is read past and nothing is restored.
    if (!CICOREIsUsingSQL()) return SkipIXBRL(run.in) != 0 ? 1 : 0;
    unsigned char delete_first = 0;
    if (AskReplaceClientIxbrl(&delete_first) == 0) {
        return ReplaceIXBRL(run.in, g_client.business_recno, TradeKind(), delete_first != 0) != 0 ? 1 : 0;
    }
    // A refused iXBRL replace still asks whether to go on. Stopping gives 1, and going on skips
    // the section.
    if (AskContinueReplace() != 0) return 1;
    return SkipIXBRL(run.in) != 0 ? 1 : 0;
}

// ---- the section walk ------------------------------------------------------------------------------

int RunStep(ReplaceRun &run, int step) {
    switch (step) {
    case STEP_POST_FILE: {
        const int result = RestorePostFile(run.in, run.group_file);
        PublishClientContext();
        // Only a positive result counts as a failure of a step. Several steps below turn negative
        // results into 0 as well.
        return result < 0 ? 0 : result;
    }
    case STEP_PARTNER_SHARES: return RestorePartnerShares(run.in);
    case STEP_ADJUSTMENTS: return RestoreEntriesPeriodsAdjustments(run.in);
    case STEP_ADJUSTMENT_SHARES: return RestoreManagementPartnerShares(run.in);
    case STEP_POST_TAX:
        BusinessTaxChoice(run);
        return run.result == 0 ? RestoreBusinessTaxFile(run.in) : run.result;
    case STEP_PRACTICE_DATA: {
        const int result = Replace_Business_Tax(&g_replace.business_tax_answer, run.in, run.bulk);
        // The client's trades are deleted only when this step did not fail, the trades option is
        // on, and the whole-file check found an accepted multiple-trades section to restore them
        // from.
        if (result <= 0 && run.second_flag && g_replace.trades_whole) DeleteMultipleTrades(g_client.business_recno, TradeKind());
        return result < 0 ? 0 : result;
    }
    case STEP_F_VARIABLES: return std::max(Replace_Financial_Data(run.in, run.bulk), 0);
    case STEP_IXBRL: return IxbrlStep(run);
    case STEP_DESCRIPTIONS:
        return std::max(Replace_Descriptions_Aliases(run.restore_options, run.in), 0);
    case STEP_FIXED_ASSETS:
        Progress("Restoring fixed assets");
        return std::max(Replace_Fixed_Assets(&g_replace.business_tax_answer, run.in, run.bulk), 0);
    case STEP_SECTORS:
        Progress("Restoring branches, enterprises, funds, activities and grants");
        return std::max(Restore_Sectors_zoze035(run.in), 0);
    case STEP_ALLOCATION_BASIS:
        Progress("Restoring basis of allocation details");
        return std::max(Restore_Basis_Of_Allocation(run.in), 0);
    case STEP_SUPPORT_COSTS: Progress("Restoring support cost details"); return Restore_Support_Costs(run.in);
    case STEP_BUILDING_ALLOWANCES: return RestoreBuildingAllowances(run.in);
    case STEP_LEASED_CARS: return RestoreLeasedCars(run.in);
    case STEP_TRADE_TAX: return RestoreBusinessTaxRecords(run.in);
    case STEP_CLIENT_DATES: return RestoreClientDates(run.in, g_client.business_recno) != 0 ? 1 : 0;
    case STEP_MULTIPLE_TRADES:
        // With the business tax data kept, the client keeps its trades too.
        if (!run.second_flag) return SkipSection(run.in, step);
        return ReplaceMultipleTrades(run.in, g_client.business_recno, TradeKind());
    default: return SkipSection(run.in, step);
    }
}

void WalkSections(ReplaceRun &run, const char *title) {
    // Each search starts from the step last run, so sections are matched in step order.
    int step = STEP_POST_FILE;
    while (title && run.result == 0) {
        step = FindStep(run.name, step, run.group);
        if (step < 0) {
            run.result = 1;   // the check would have refused such a file
            break;
        }
        run.in.section = run.name;
        const int result = RunStep(run, step);
        // A refused section fails the replace and is logged, even when the step itself returned 0.
        if (run.in.refused) {
            g_replace.log.push_back(std::string(g_client.client_id) + ":  " + run.in.reason);
            run.result = 1;
        } else if (result > 0) {
            run.result = result;
        }
        // The comparisons rely on the numeric order of the step constants.
        if (step >= STEP_PARTNER_SHARES) g_replace.period_list.clear();
        if (step >= STEP_POST_TAX) CloseLinkFile(run);
        // The next search starts one past the step just run.
        ++step;
        PumpMessages();
        // After a failure no further title is read, so the loop ends with the file where the
        // failing step left it.
        if (run.result == 0) title = NextTitle(run);
    }
}

// ---- ending ------------------------------------------------------------------------------------------

int StampControlRecord() {
    const PostKind kind = PostKindFor(g_client.business_type);
    int status = OpenPostFile(kind, g_client.chart_code, g_client.post_file_code);
    if (status != BT_OK) return status;
    // 0 means an existing control record is now locked. BT_KEY_NOT_FOUND means there is none, so a
    // new one is inserted. Any other status is returned unchanged.
    const int lock = LockPostRecord(kind, POST_TYPE_CONTROL, 0);
    if (lock == 0 || lock == BT_KEY_NOT_FOUND) {
        unsigned char record[POST_READ_BUFFER] = {};
        uint32_t length = 0;
        if (lock == 0 && ReadPostFile(kind, BT_GET_EQUAL, {POST_TYPE_CONTROL, 0}, 2, record, sizeof record) == BT_OK) {
            // An existing record keeps its own stored length.
            length = PostFile(kind).block.data_length;
        } else {
            // A new record holds the control type, -1 after the items, and a length of the items
            // plus four bytes.
            const int items = kind == PostKind::Group ? GROUP_POST_ITEMS : POST_ITEMS;
            put_i32(record + POST_RECORD_TYPE, POST_TYPE_CONTROL);
            put_i32(record + items, -1);
            length = uint32_t(items) + 4;
        }
        put_i32(record + POST_CONTROL_FLAGS, get_i32(record + POST_CONTROL_FLAGS) | POST_STATUS_REPLACED);
        put_i32(record + POST_CONTROL_REPLACE_TIME, _time32(nullptr));
        const unsigned char *session = g_client.session;
        // With no session, 0 is stored as the staff id.
        put_i32(record + POST_CONTROL_STAFF, session ? get_i32(session + SESSION_STAFF_ID) : 0);
        status = WritePostFile(kind, lock == 0 ? BT_UPDATE : BT_INSERT, record, length);
        // Only a lock that was taken is released.
        if (lock == 0) UnlockPostRecord(kind, POST_TYPE_CONTROL, 0);
    } else {
        status = lock;
    }
    (void)ClosePostFile(kind, 0);
    return status;
}

// The suite's data-mining library learns of the changed postings when it is installed.
void TellDataMining() {
    HMODULE library = LoadLibraryA("KELVAGEN.DLL");
    // Without the library, nothing is told and the replace is unaffected.
    if (!library) return;
    using Init = int (*)(qxdllctl *);
    using Set = int (*)(int32_t);
    using Free = int (*)();
    auto init = reinterpret_cast<Init>(GetProcAddress(library, "ap_init_data_mining"));
    auto set = reinterpret_cast<Set>(GetProcAddress(library, "ap_set_data_mining"));
    auto release = reinterpret_cast<Free>(GetProcAddress(library, "ap_free_data_mining"));
    // All three entry points must exist and init must return 1 before `set` and `release` are
    // called.
    if (init && set && release && init(g_client.control) == 1) {
        set(g_client.business_recno);
        release();
    }
    FreeLibrary(library);
}

std::string Joined(const std::vector<std::string> &items, const char *separator) {
    std::string text;
    // The separator goes only between items: {"a", "b"} with "\n" gives "a\nb".
    for (const std::string &item : items) text += (text.empty() ? "" : separator) + item;
    return text;
}

void ReportOutcome(ReplaceRun &run) {
    // Lost data turns an otherwise clean run into a failure.
    if (run.result == 0 && g_replace.lost > 0) run.result = 1;
    if (run.result != 0) {
        run.proceed = false;
        if (!run.bulk) {
            // An interactive run first shows the collected log lines when data was lost, then the
            // failure text. A bulk run shows nothing and keeps its log.
            if (g_replace.lost > 0) Anykey_gfor010(REPLACE_TITLE, Joined(g_replace.log, "\n").c_str());
            Anykey_gfor010(REPLACE_TITLE, FAILED_TEXT);
        }
        return;
    }
    if (!run.bulk) Anykey_gfor010(REPLACE_TITLE, "Replace completed successfully");
    if (cTrack::IsEnabled()) cMainMenu::Selected("Replace", "Client");
    g_client.posting_entry_id = g_replace.recorded_entry_id;
    g_client.posting_entry_number = g_replace.recorded_entry_number;
    PublishClientContext();
}

void Finish(ReplaceRun &run) {
    // The extract file is closed first, so the later steps and messages never hold it open.
    if (run.in.handle >= 0) {
        (void)CloseExtractFile(0, run.in.handle);
        run.in.handle = -1;
    }
    Progress("Replace Action Ended");
    if (!run.bulk) SetReplaceProgress(100);
    CloseLinkFile(run);
    // The control record is stamped only after a full success, and a stamp that fails turns the
    // outcome into a failure.
    if (run.result == 0 && g_replace.lost == 0) run.result = StampControlRecord();
    if (run.result == 0 && g_replace.lost == 0 && g_replace.data_mining == 1) TellDataMining();
    ReportOutcome(run);
    if (!run.bulk) CloseReplaceProgress();
}

}  // namespace

bool ReplaceClient(bool bulk, bool second_flag, char *path, int length) {
    // A bulk run carries its earlier clients' lines across ResetReplaceState. An interactive run
    // starts with an empty log.
    const std::vector<std::string> earlier_log = bulk ? g_replace.log : std::vector<std::string>{};
    ResetReplaceState();
    g_replace.log = earlier_log;   // a bulk run collects the lines of every client
    g_replace.bulk = bulk;
    // In bulk every question counts as Yes to all, so nothing is asked.
    g_replace.yes_to_all = bulk ? 1 : 0;
    g_extract.quiet = bulk;
    ReplaceRun run;
    run.bulk = bulk;
    run.second_flag = second_flag;
    run.group = IsGroupBusinessType(g_client.business_type);
    OpenChart(run);
    PumpMessages();
    // An interactive run picks and confirms the file. A bulk run only checks that the file is
    // whole.
    if (!bulk && run.proceed) {
        if (ReplaceFilePicker(path, length) != 0) run.proceed = false;
        else if (ConfirmReplaceFromExtract(path) != 0) run.proceed = false;   // it checks the file whole
    } else if (run.proceed && !CheckExtractWhole(path)) {
        run.proceed = false;
    }
    if (run.proceed) {
        OpenFile(run, path);
        const char *title = run.result == 0 && run.in.handle >= 0 ? NextTitle(run) : nullptr;
        // A missing title keeps an earlier non-zero result, or else fails with 1.
        if (!title) run.result = run.result ? run.result : 1;
        // The eighth character of the first title's file name marks a group post file. The name
        // needs at least eight characters.
        if (title) run.group_file = run.name.size() >= 8 && run.name[7] == 'G';
        // A bulk run cannot ask about a chart mismatch, so it logs one and goes on.
        if (title && bulk && run.name.compare(0, 4, g_client.chart_code) != 0)
            g_replace.log.push_back(std::string(g_client.client_id) +
                                    ":  Data on the extract file was taken from chart " + run.name.substr(0, 4) +
                                    " and replaced on to the " + g_client.chart_code + " chart for the selected client.");
        if (run.result == 0) ArrangePostFile(run);
        // The flag is true only while the sections are being walked.
        g_files_deleted_on_purpose = true;
        if (run.result == 0) WalkSections(run, title);
        g_files_deleted_on_purpose = false;
        // Finish runs even after a failure, so the file is closed and the outcome reported.
        Finish(run);
    }
    if (run.chart_open) CloseChartFile();
    // yes_to_all is reset so it does not carry over into the next interactive replace.
    g_replace.yes_to_all = 0;
    g_replace.record_map.clear();
    return run.proceed;
}

int AskContinueReplace() {
    const int answer = YesNoYesall_With_Help_gfor010(HELP_FILE, HELP_CONTEXT, REPLACE_TITLE,
                                                     "Continue with replace action?", "", &g_replace.yes_to_all);
    // Any answer other than 0 means stop.
    return answer != 0 ? 1 : 0;
}

int ShowReplaceAdvice(const char *advice) {
    std::string text = std::string("When replace completed, ") + (advice ? advice : "");
    // The prefix is 24 characters long, so at most 54 characters of advice are shown. Null advice
    // leaves the prefix alone.
    if (text.size() > size_t(ADVICE_LIMIT)) text.resize(size_t(ADVICE_LIMIT));
    ReplaceNotice("Replace Advice", text.c_str());
    return 0;
}

int AskReplaceClientIxbrl(unsigned char *delete_first) {
    *delete_first = 0;
    // With Yes to all set, the mappings are replaced and deleted first, without a question.
    if (g_replace.yes_to_all) {
        *delete_first = 1;
        return 0;
    }
    const int answer = YesNoYesall_With_Help_gfor010(HELP_FILE, HELP_CONTEXT, REPLACE_TITLE,
                                                     "Replace client level iXBRL mappings?", "", &g_replace.yes_to_all);
    // A No is passed back unchanged as the caller's non-zero result.
    if (answer != 0) return answer;
    // A Yes to all given just now also answers the delete-first question.
    if (g_replace.yes_to_all) {
        *delete_first = 1;
    } else {
        const int first = YesNoYesall_With_Help_gfor010(HELP_FILE, HELP_CONTEXT, REPLACE_TITLE,
                                                        "Existing client level iXBRL mappings will be deleted first? OK?",
                                                        "", &g_replace.yes_to_all);
        *delete_first = first == 0 ? 1 : 0;
    }
    return 0;
}

int SkipSection(ReplaceInput &in, int step) {
    SectionSink ignore;
    // The section is read into a sink that keeps nothing: 0 when the read succeeded, 1 when it did
    // not.
    return ReadSection(in, step, false, ignore) ? 0 : 1;
}
