// Before a replace changes anything: the file's details and the questions about it, the check
// of the whole file, the removal of the client's post-file family (only when none of its entries
// is in use), the progress form, and the post-file code of a business new to the chart.
#include "replace.h"

#include "catalogue.h"
#include "client_context.h"
#include "client_files.h"
#include "crt.h"
#include "dialogs.h"
#include "extractfile.h"
#include "forms.h"
#include "host.h"
#include "layout_post.h"
#include "post_family.h"
#include "post_file.h"
#include "record_locks.h"
#include "replace_steps.h"
#include "ui_services.h"
#include "win32.h"

#include <cctype>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

namespace {

constexpr const char *HELP_FILE = "KELVABAK.HLP";
constexpr int HELP_CONTEXT = 10000;
constexpr const char *REPLACE_TITLE = "Replace Post File";
constexpr UINT PBM_SETPOS = 0x402;
constexpr int HEADER_READ_TRIES = 3;
constexpr int POST_CODE_COUNT = 36 * 36 * 36;
constexpr int32_t POST_ENTRY_TYPE = 2;

// The details form's texts and the progress form.
struct ReplaceForms {
    char client[11] = {};
    char business[41] = {};
    char type_name[41] = {};
    char created[21] = {};
    FPFORM progress = nullptr;
    int last_percent = -1;
} g_forms;

// "Jan 02 1980 02:03" and blanks: month and day, year, hours and minutes of the creation time,
// read as unsigned seconds since 1970; blanks when it cannot be shown.
void BuildCreatedText(uint32_t created, char out[21]) {
    // The buffer is 20 blanks and a terminator before anything else, so every early return still
    // leaves a text of fixed width for the form.
    std::memset(out, ' ', 20);
    out[20] = 0;
    const time_t when = time_t(created);
    struct tm parts {};
    char text[32];
    // The format always yields 24 characters for a four-digit year, such as "Wed Jan 02 02:03:04
    // 1980". Any other length, from a wider year or from day and month names of another width,
    // leaves the blanks, because the copies below rely on fixed offsets.
    if (!localtime_r(&when, &parts) || std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &parts) != 24) return;
    // From "Wed Jan 02 02:03:04 1980", offset 4 gives "Jan 02", offset 20 gives "1980" and offset
    // 11 gives "02:03". The result is "Jan 02 1980 02:03" followed by three blanks.
    std::memcpy(out, text + 4, 6);
    std::memcpy(out + 7, text + 20, 4);
    std::memcpy(out + 12, text + 11, 5);
}

// The header of the file, read again while the user says the right volume is in place (a few
// times at most): the reader's result.
int ReadHeaderOf(const char *path, int *handle) {
    int result = 1;
    // Each try opens the file afresh. A failed open returns -2 straight away. A non-negative
    // header result is returned with the handle left open, and a negative one closes the handle
    // before the next try.
    for (int tries = 0; tries < HEADER_READ_TRIES; ++tries) {
        *handle = OpenExtractFile(0, path);
        if (*handle < 0) return -2;
        result = ReadExtractHeader(*handle, EXTRACT_FIRST_VOLUME);
        if (result >= 0) return result;
        (void)CloseExtractFile(0, *handle);
    }
    *handle = OpenExtractFile(0, path);
    // After the last failed try the file is opened once more, so the caller still has a handle for
    // reading the section title. The result of 1 then skips the details form and the chart
    // question.
    return *handle < 0 ? -2 : 1;
}

std::string Upper(std::string text) {
    // The cast to unsigned char keeps std::toupper defined for bytes above 127.
    for (char &c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// True when a file-name part may go into a delete pattern: no wildcard and no separator.
bool LiteralNamePart(const char *part, size_t length) {
    // The scan stops at `length` or at the first terminator, whichever comes first, so a short
    // code is checked only up to its end.
    for (size_t i = 0; i < length && part[i]; ++i)
        if (std::strchr("*?/\\", part[i])) return false;
    return true;
}

// Every posting entry of the open post file locked for this replace; 2 when one is in use.
// The locks are taken in one batch (one commit) and hold once it ends.
int LockEveryEntry(PostKind kind) {
    // The first read asks for the key after {POST_ENTRY_TYPE, INT32_MIN}, so the walk starts at
    // the lowest entry number.
    int32_t entry = INT32_MIN;
    unsigned char record[POST_READ_BUFFER];
    bool in_use = false;
    LockBatch batch;
    // Each read continues from the key just seen. The loop ends at the first entry whose lock
    // fails or when no further record is found.
    while (!in_use && ReadPostFile(kind, BT_GET_GREATER, {POST_ENTRY_TYPE, entry}, 1, record, sizeof record) == BT_OK) {
        entry = g_post_key.key2;
        in_use = LockPostRecordRead(POST_ENTRY_TYPE, entry) != 0;
    }
    // A commit that fails counts as an entry in use, because the locks taken are then not known to
    // hold.
    const int committed = batch.end();
    if (in_use || committed != BT_OK) {
        // Nothing is deleted without every lock; the box waits only once the lock file is free.
        Anykey_gfor010(REPLACE_TITLE, "Post file entries are in use. Request ignored");
        return 2;
    }
    return 0;
}

}  // namespace

int ShowExtractDetailsForm(int options, const char *question, const char *default_answer) {
    const ExtractHeader &header = g_extract.header;
    const int32_t saved_type = g_client.business_type;
    // The client's business type holds the file's type while the form and the questions run. It is
    // restored before the only return, and `saved_type` keeps the client's own type for the
    // comparison below.
    g_client.business_type = header.business_type;
    CopyText(g_forms.client, sizeof g_forms.client, header.client_id, 10);
    CopyText(g_forms.business, sizeof g_forms.business, header.business_name, 40);
    CopyText(g_forms.type_name, sizeof g_forms.type_name, BusinessTypeName(header.business_type), 40);
    BuildCreatedText(header.created, g_forms.created);
    FPFORM form = fpg_pfm2form(open_form("8001"));
    if (form) {
        wp_statusbar(fp_formwpid(form, 0, 0, 0, 0), 1, 1, 100, 0);
        fp_bindfield(form, EXTRACT_DETAILS_CLIENT, g_forms.client, sizeof g_forms.client);
        fp_bindfield(form, EXTRACT_DETAILS_BUSINESS, g_forms.business, sizeof g_forms.business);
        fp_bindfield(form, EXTRACT_DETAILS_TYPE, g_forms.type_name, sizeof g_forms.type_name);
        fp_bindfield(form, EXTRACT_DETAILS_CREATED, g_forms.created, sizeof g_forms.created);
        Disp_Form_gfor010(form, 1, (header.flags & EXTRACT_FLAG_IDENTITY_FROM_ELSEWHERE) ? 3 : 4);
    }
    bool yes;
    // Bit 2 of `options` picks the prompt box with help, which defaults to the first letter of
    // `default_answer` and counts only 'Y' as yes. Otherwise the plain yes/no box is used, where 0
    // means yes.
    if (options & 2) {
        const char letter = default_answer && *default_answer ? default_answer[0] : 0;
        yes = wp_promptbox_with_help(HELP_FILE, HELP_CONTEXT, "Extract File", "^e^W%s", "Yes|No", letter, 0, question) == 'Y';
    } else {
        yes = Yesno_gfor010("Extract File", question, default_answer ? default_answer : "") == 0;
    }
    // A header whose business type was not filled cannot be compared.
    const bool type_known = (header.flags & EXTRACT_FLAG_IDENTITY_FROM_ELSEWHERE) == 0;
    // Bit 1 adds the different-type question. It is asked only after a yes, with a known type that
    // differs from the client's, and while no earlier answer was Yes to all. That answer can
    // itself set yes_to_all for later questions.
    if ((options & 1) && yes && type_known && int32_t(header.business_type) != saved_type && !g_replace.yes_to_all)
        yes = YesNoYesall_With_Help_gfor010(HELP_FILE, HELP_CONTEXT, "Extract File",
                                            "Businesses are of DIFFERENT type - O.K. to replace?\n", "N",
                                            &g_replace.yes_to_all) == 0;
    if (form) close_form("8001");
    g_client.business_type = saved_type;
    return yes ? 0 : 1;
}

int ConfirmReplaceFromExtract(const char *path) {
    int handle = -1;
    int result = ReadHeaderOf(path, &handle);
    // -2 means the file would not open, so nothing is shown and the replace stops.
    if (result == -2) return 1;
    const std::string question = std::string("Information contained in the displayed extract file will") +
                                 "\noverwrite existing information for client " + g_client.client_id +
                                 ".\n\nOK to replace from this extract file?";
    // The details and the question appear only when the header was read (0). Options 3 asks both
    // the main question and the different-type question.
    if (result == 0 && ShowExtractDetailsForm(3, question.c_str(), "") != 0) result = 1;
    // The title is read even after a No, so a file too damaged to give one is still reported.
    const char *title = ReadSectionTitle(handle);
    if (!title) {
        (void)CloseExtractFile(0, handle);
        Warning_Anykey_gfor010(REPLACE_TITLE, "Extract file cannot be read properly (possible data corruption).");
        return 1;
    }
    const std::string name = Upper(TitleFileName(title));
    // The first four characters of the upper-cased title file name are compared with the client's
    // chart code.
    const std::string chart = name.substr(0, 4);
    if (!g_replace.yes_to_all && result == 0 && chart != g_client.chart_code) {
        const std::string text = "Data on the extract file was taken from chart (" + chart +
                                 ").\nThe chart for the selected client is (" + g_client.chart_code +
                                 ")\n\nOK to continue with replace?\n";
        result = YesNoYesall_With_Help_gfor010(HELP_FILE, HELP_CONTEXT, REPLACE_TITLE, text.c_str(), "N",
                                               &g_replace.yes_to_all);
    }
    (void)CloseExtractFile(0, handle);
    // The whole file is read whatever was answered: a damaged file is said to be so.
    if (!CheckExtractWhole(path) && result == 0) result = 1;
    // 0 only when the header was read, every question was answered yes and the whole file passed
    // the check.
    return result;
}

int ClearExistingPostFile() {
    const PostKind kind = PostKindFor(g_client.business_type);
    // Both codes go into file-name patterns for deletion, so a wildcard or a separator in either
    // one refuses the removal. The loss is recorded and 2 is returned, which stops the replace in
    // the driver.
    if (!LiteralNamePart(g_client.chart_code, 4) || !LiteralNamePart(g_client.post_file_code, POST_FILE_CODE_SIZE)) {
        ReplaceLost(1, std::string(g_client.client_id) + ":  the chart or post-file code cannot name files");
        return 2;
    }
    int result = 0;
    // When the post file will not open there is nothing to lock, and the deletions below still
    // run.
    if (OpenPostFile(kind, g_client.chart_code, g_client.post_file_code) == BT_OK) {
        result = LockEveryEntry(kind);
        (void)ClosePostFile(kind, 0);
    }
    if (result == 2) return 2;
    // The family files of the letters N, M and Q are removed first, then the post file itself.
    for (char letter : {'N', 'M', 'Q'}) DeletePostFamily(letter, g_client.chart_code, g_client.post_file_code);
    DeletePostFile(kind, g_client.chart_code, g_client.post_file_code);
    return 0;
}

int OpenReplaceProgress(int handle) {
    g_forms.progress = fpg_pfm2form(open_form("8002"));
    if (g_forms.progress) {
        fp_bindfield(g_forms.progress, REPLACE_PROGRESS_TEXT, g_replace.progress_text, sizeof g_replace.progress_text);
        fp_openVV(1, 0, g_forms.progress);
    }
    // Resetting to -1 lets the call with 0 below draw the form.
    g_forms.last_percent = -1;
    std::snprintf(g_replace.progress_text, sizeof g_replace.progress_text, "%s", "Replace In Progress - Please Wait");
    StartExtractProgress(_filelength(handle));
    // While the form is open, the extract reader reports its progress through SetReplaceProgress.
    // CloseReplaceProgress removes this callback again.
    g_extract_progress = SetReplaceProgress;
    SetReplaceProgress(0);
    return 0;
}

int SetReplaceProgress(int percent) {
    // Only rising values up to 100 are drawn. For calls of 5, 5, 4 and 6, only 5 and 6 reach the
    // form.
    if (percent > 100 || percent <= g_forms.last_percent) return 0;
    g_forms.last_percent = percent;
    // The value is kept even without a form, so a bulk run or a form that failed to open still
    // filters repeats.
    if (!g_forms.progress) return 0;
    SendDlgItemMessageA(fp_formwpid(g_forms.progress, 0, 0, 0, 0), REPLACE_PROGRESS_BAR, PBM_SETPOS, WPARAM(percent), 0);
    fp_dispfield(g_forms.progress, REPLACE_PROGRESS_TEXT);
    Update_Fields_gfor010();
    return 0;
}

int CloseReplaceProgress() {
    // The callback is removed before the form closes, so no further progress report can reach it.
    g_extract_progress = nullptr;
    if (!g_forms.progress) return 0;
    fp_close(g_forms.progress);
    close_form("8002");
    g_forms.progress = nullptr;
    return 0;
}

bool ChartSuitsBusiness(int business_type, int32_t business_recno) {
    // A chart below version 2 has no client-type mask, so every business type suits it.
    if (g_client.chart_version < 2) return true;
    const uint32_t mask = uint32_t(get_i32(g_chart_file.record + CHART_CLIENT_TYPES));
    switch (business_type) {
    case 1:
    // Types 1 and 5 share bit 0x01, and types 9 and 11 share bit 0x40. Unlisted types always suit.
    case 5: return (mask & 0x01) != 0;
    case 2: return (mask & 0x02) != 0;
    case 3: return (mask & 0x04) != 0;
    case 4: return (mask & 0x08) != 0;
    case 7: return (mask & 0x10) != 0;
    // When Is_An_Academy_Client_accp952 returns false, type 8 always suits. Otherwise the mask
    // needs bit 0x20 or bit 0x80.
    case 8: return !Is_An_Academy_Client_accp952(business_recno) || (mask & (0x20 | 0x80)) != 0;
    case 9: return (mask & 0x40) != 0;
    case 10: return (mask & 0x20) != 0;
    case 11: return (mask & 0x40) != 0;
    default: return true;
    }
}

std::string PostFileCodeOf(int number) {
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string code(3, '0');
    // The digits are filled from the right. For 37: 37 % 36 = 1 goes last, 37 / 36 = 1 gives the
    // middle 1, and 0 comes first, so the code is "011". 46655 gives "ZZZ".
    for (int i = 2; i >= 0; --i) {
        code[size_t(i)] = digits[number % 36];
        number /= 36;
    }
    return code;
}

int AllocatePostFileCode(int32_t business_recno) {
    std::set<std::string> used;
    int operation = BT_GET_FIRST;
    unsigned char key[4] = {};
    // Every record of the link file is read from the first, and the code of each is collected.
    while (ReadDataFile(g_chart_link_file, operation, key, sizeof key) == BT_OK) {
        operation = BT_GET_NEXT;
        used.insert(std::string(reinterpret_cast<const char *>(g_chart_link_file.record + CHART_LINK_POST_CODE), 3));
    }
    // The lowest free number wins. With "000" and "001" in use, "002" is written.
    for (int number = 0; number < POST_CODE_COUNT; ++number) {
        const std::string code = PostFileCodeOf(number);
        if (used.count(code)) continue;
        // Apart from the business record number and the code, the new record is zeros.
        unsigned char record[CHART_LINK_RECORD_SIZE] = {};
        put_i32(record + CHART_LINK_RECNO, business_recno);
        std::memcpy(record + CHART_LINK_POST_CODE, code.data(), 3);
        return WriteDataFile(g_chart_link_file, BT_INSERT, record, sizeof record);
    }
    // All 46656 codes are taken.
    return BT_DUPLICATE_KEY;
}
