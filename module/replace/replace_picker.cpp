// The replace's file picker: the folder, then a list of its extract files with the client, the
// business, the chart and the creation time of each; Select is enabled only for a file that
// suits the client's chart and group kind.
#include "replace.h"

#include "client_context.h"
#include "dialogs.h"
#include "extractfile.h"
#include "forms.h"
#include "host.h"
#include "lists.h"
#include "replace_stream.h"
#include "ui_services.h"
#include "win32.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Longest name FullPath reads from a list entry; strnlen stops there, so a name without a
// terminator still gives a bounded path.
constexpr int ENTRY_NAME_LIMIT = 256;
constexpr DWORD PICKER_LIST_STYLES = LVS_EX_LABELTIP | LVS_EX_HEADERDRAGDROP | LVS_EX_FULLROWSELECT;
// The four columns match the four '@'-separated fields that each row is added with.
constexpr WP_LVCOLUMN PICKER_COLUMNS[] = {{"Identifier", 130, 0},
                                          {"Business (extract file for)", 250, 0},
                                          {"From Chart", 90, 1},
                                          {"Extract file created", 130, 0}};

// Shared by the picker's functions: the chosen folder, the extract files found there, and the open
// form, which is null outside ReplaceFilePicker's form block.
struct Picker {
    std::string folder;
    ExtractFileList files{};
    FPFORM form = nullptr;
} g_picker;

// What the list shows of one file, read from its header and first title.
struct FileFacts {
    ExtractHeader header;
    std::string chart;     // the first 4 characters of the first title's file name
    char kind = 0;         // the first title's file name's 8th character
    bool titled = false;
};

// The result is the folder, then a '/' unless the folder is empty or already ends in a separator,
// then the name and ".BUP"; folder "dir" and name "A1" give "dir/A1.BUP".
std::string FullPath(const char *name) {
    std::string path = g_picker.folder;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    return path + std::string(name, strnlen(name, ENTRY_NAME_LIMIT)) + ".BUP";
}

// "Jan 02 1980 02:03" and blanks, as the details form shows it.
std::string CreatedText(uint32_t created) {
    // Twenty blanks and a terminator, returned as they are when the time cannot be converted or
    // formatted.
    char text[21];
    std::memset(text, ' ', 20);
    text[20] = 0;
    const time_t when = time_t(created);
    struct tm parts {};
    char full[32];
    // The format is 24 characters only with a four-digit year: month and day at 4, time at 11,
    // year at 20; these are copied to 0, 12 and 7, with blanks between and after.
    if (localtime_r(&when, &parts) && std::strftime(full, sizeof full, "%a %b %d %H:%M:%S %Y", &parts) == 24) {
        std::memcpy(text, full + 4, 6);
        std::memcpy(text + 7, full + 20, 4);
        std::memcpy(text + 12, full + 11, 5);
    }
    return text;
}

// The header and first title of a file; false when it cannot be opened or has no header.
bool ReadFileFacts(const std::string &path, FileFacts *facts) {
    // The quiet flag is global, so it is put back after the close whatever the outcome.
    const bool was_quiet = g_extract.quiet;
    g_extract.quiet = true;   // a wrong volume is just a file that does not suit
    const int handle = OpenExtractFile(0, path.c_str());
    bool read = false;
    if (handle >= 0) {
        read = ReadExtractHeader(handle, EXTRACT_FIRST_VOLUME) == 0;
        facts->header = g_extract.header;
        if (read) {
            if (const char *title = ReadSectionTitle(handle)) {
                const std::string name = TitleFileName(title);
                facts->chart = name.substr(0, 4);
                // A name shorter than 8 characters leaves kind 0, which neither the 'G' nor the
                // 'P' test matches.
                facts->kind = name.size() >= 8 ? name[7] : 0;
                facts->titled = true;
            }
        }
        (void)CloseExtractFile(0, handle);
    }
    g_extract.quiet = was_quiet;
    return read;
}

// Why a file cannot be chosen for the current client, or null when it can.
const char *Unsuitability(const FileFacts &facts) {
    // A client below chart version 2 takes only standard files; from version 2 on it takes only
    // enhanced ones, and a titled file's kind must not be 'P' for a group business nor 'G' for
    // another.
    const bool enhanced_file = (facts.header.flags & EXTRACT_FLAG_ENHANCED_CHART) != 0;
    if (g_client.chart_version < 2) return enhanced_file ? "^eUnable to replace - extract is using enhanced chart" : nullptr;
    if (!enhanced_file) return "^eUnable to replace - extract is using standard chart";
    if (!facts.titled) return nullptr;
    const bool group = IsGroupBusinessType(g_client.business_type);
    if (group && facts.kind == 'P') return "^eUnable to replace - extract is not a group client";
    if (!group && facts.kind == 'G') return "^eUnable to replace - extract is a group client";
    return nullptr;
}

// Chooses which row FillReplaceFileList selects first: a standard file for a client below chart
// version 2, otherwise an enhanced file or one whose kind is 'G' for a group business or 'P' for
// another.
bool Preselects(const FileFacts &facts) {
    const bool enhanced_file = (facts.header.flags & EXTRACT_FLAG_ENHANCED_CHART) != 0;
    if (g_client.chart_version < 2) return !enhanced_file;
    const bool group = IsGroupBusinessType(g_client.business_type);
    return enhanced_file || (group && facts.kind == 'G') || (!group && facts.kind == 'P');
}

HWND PickerWindow() { return fp_formwpid(g_picker.form, 0, 0, 0, 0); }

// A file that cannot be listed goes to the replace's trace log.
void TraceUnlisted(const std::string &path, const char *why) {
    const std::string text = "Unable to load file \"" + path + "\":\n" + why + " \nSomevalue: ";
    Trace(1, 0, "Logs\\ClientReplace", "%s", text.c_str());
}

void FillReplaceFileList(int count) {
    HWND list = GetDlgItem(PickerWindow(), REPLACE_PICKER_LIST);
    if (!list) return;
    const LRESULT style = SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LPARAM(DWORD(style) | PICKER_LIST_STYLES));
    wp_lvdefinecolumns(list, PICKER_COLUMNS, int(sizeof PICKER_COLUMNS / sizeof PICKER_COLUMNS[0]));
    wp_loadlistview(list, 0, "Dudazuvu Zaveravere\\Replace File Picker", "ListView Settings");
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    int chosen = -1;
    int row = 0;
    // row counts only listed files, so it falls behind i by the number skipped; EntryOfRow repeats
    // the same skip test to map back.
    for (int i = 0; i < count; ++i) {
        const std::string path = FullPath(g_picker.files.entries[i].name);
        FileFacts facts;
        if (!ReadFileFacts(path, &facts)) continue;
        // Files that opened with a header but had no readable first title are traced; files that
        // could not be read at all are skipped silently.
        if (!facts.titled) {
            TraceUnlisted(path, "File corrupted unable to read header");
            continue;
        }
        wp_lvadditem(list, row, "@%s@%s@%s@%s", PrintableName(facts.header.client_id).c_str(),
                     PrintableName(facts.header.business_name).c_str(), PrintableName(facts.chart).c_str(),
                     CreatedText(facts.header.created).c_str());
        // Only the first row that qualifies is chosen; if rows 0 and 2 qualify, row 0 is selected
        // and scrolled into view.
        if (chosen < 0 && Preselects(facts)) chosen = row;
        ++row;
    }
    LVITEMA item{};
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, WPARAM(chosen), LPARAM(&item));
    SendMessageA(list, LVM_ENSUREVISIBLE, WPARAM(chosen), 0);
}

// The rows that were listed: the entry of a row, as the list skipped files it could not read.
int EntryOfRow(int wanted) {
    // Reopens the files in order and skips the ones FillReplaceFileList skipped; with entry 0
    // unreadable and entries 1 and 2 listed, row 1 maps to entry 2; -1 when the row is past the
    // last listed file.
    for (int i = 0, row = 0; i < g_picker.files.count; ++i) {
        FileFacts facts;
        if (!ReadFileFacts(FullPath(g_picker.files.entries[i].name), &facts) || !facts.titled) continue;
        if (row++ == wanted) return i;
    }
    return -1;
}

int OnReplaceFileListNotify(UINT message, WPARAM wparam, LPARAM lparam) {
    // Only notifications from the picker's list that carry a header are handled, and 0 is returned
    // in every case.
    if (message != WM_NOTIFY || int(wparam) != REPLACE_PICKER_LIST || !lparam) return 0;
    const NMHDR *header = reinterpret_cast<const NMHDR *>(lparam);
    if (header->code == NM_DBLCLK) {
        wp_forcekeypress(0xD0D);   // a double click selects, as Enter does
        return 0;
    }
    if (header->code != LVN_ITEMCHANGED) return 0;
    HWND window = PickerWindow();
    const int row = int(SendDlgItemMessageA(window, REPLACE_PICKER_LIST, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
    const int entry = row >= 0 ? EntryOfRow(row) : -1;
    const char *problem = nullptr;
    FileFacts facts;
    if (entry >= 0 && ReadFileFacts(FullPath(g_picker.files.entries[entry].name), &facts)) problem = Unsuitability(facts);
    if (problem) wp_displaytrivial(window, problem);
    else wp_displaytrivial(window, " ");
    // The status line shows the reason, or a blank to clear it, and Select is enabled exactly when
    // no reason was found, which includes no selection or a file that could not be read again.
    EnableWindow(GetDlgItem(window, FP_BUTTON_OK), problem ? FALSE : TRUE);
    return 0;
}

void ReleaseFiles() {
    // Freeing a null list does nothing, so this runs alike before a search, after a failed one and
    // at the end.
    std::free(g_picker.files.entries);
    g_picker.files = ExtractFileList{};
}

}  // namespace

int ReplaceFilePicker(char *path, int length) {
    // A non-zero return from the folder dialog ends the picker with 1; otherwise path holds the
    // chosen folder.
    if (Save_File_With_Help_file010(path, length, "Replace from extract file in directory", "KELVABAK", "ReplacePostFile",
                                    "KELVABAK.HLP", 10000) != 0)
        return 1;
    g_picker.folder = path;
    ReleaseFiles();
    // On failure the partial list is freed before the memory message and 1 is returned.
    if (find_Extract_Files(&g_picker.files, g_picker.folder.c_str(), "*.BUP", "12345678ABC", 0) != 0) {
        ReleaseFiles();
        No_Memory_gmen020("Post File List");
        return 1;
    }
    int result = 1;
    g_picker.form = fpg_pfm2form(open_form("3011"));
    if (g_picker.form) {
        fp_openVV(1, 195, g_picker.form);
        fp_resizable(g_picker.form);
        wp_statusbar(PickerWindow(), 1, 1, 100, 0);
        fp_resizable_ralign(g_picker.form, FP_BUTTON_OK);
        fp_resizable_ralign(g_picker.form, FP_BUTTON_CANCEL);
        fp_resizable_stretch(g_picker.form, REPLACE_PICKER_LIST, 1, 1);
        fp_setnotify(g_picker.form, OnReplaceFileListNotify);
        FillReplaceFileList(g_picker.files.count);
        // Counts the rows actually listed, which is 0 when files were found but none could be
        // read.
        const int rows = int(SendDlgItemMessageA(PickerWindow(), REPLACE_PICKER_LIST, LVM_GETITEMCOUNT, 0, 0));
        if (rows == 0) {
            Nothing_to_List_gmen020("Extract files");
        } else if ((fp_proc(g_picker.form, REPLACE_PICKER_LIST) & 0xFFFF) != 0) {
            HWND window = PickerWindow();
            const int row = int(SendDlgItemMessageA(window, REPLACE_PICKER_LIST, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED));
            const int entry = row >= 0 ? EntryOfRow(row) : -1;
            if (entry >= 0) {
                const std::string chosen = FullPath(g_picker.files.entries[entry].name);
                // Copied with its terminator only when it fits in length bytes; otherwise the
                // result stays 1.
                if (chosen.size() < size_t(length)) {
                    std::memcpy(path, chosen.c_str(), chosen.size() + 1);
                    result = 0;
                }
            }
        }
        // The handler is detached before the form closes.
        fp_setnotify(g_picker.form, nullptr);
        fp_close(g_picker.form);
        close_form("3011");
        g_picker.form = nullptr;
    }
    // Frees the file list on each way out: accepted, empty, cancelled or without a form.
    ReleaseFiles();
    return result;
}
