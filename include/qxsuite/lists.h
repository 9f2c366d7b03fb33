// List views on forms and the suite's list library: the messages a module sends a list view (a
// DLG_LIST_VIEW control of a procedural form, reached with SendDlgItemMessageA on the form's
// window), the notifications the form then receives (fp_setnotify), the calls that define its
// columns and add its rows, and the search that lists the extract files of a folder.
//
// A list view holds columns (heading, width, flag) and rows of cells, and selects one row at
// most. It is shown as text: the heading line and one line a row, every column padded to its
// width / 8 characters (or to its longest cell), two blanks between columns.
#pragma once

#include "suite_api.h"

#include "win32.h"

#include <cstdint>

// ---- messages ---------------------------------------------------------------------------------
constexpr UINT LVM_GETITEMCOUNT = 0x1004;              // the number of rows
constexpr UINT LVM_DELETEALLITEMS = 0x1009;            // removes every row and the selection: TRUE
// wparam: the row to search after (-1: from the first); lparam: LVNI_ flags. The next row whose
// state holds every flag (LVNI_ALL: the next row), or -1.
constexpr UINT LVM_GETNEXTITEM = 0x100C;
constexpr UINT LVM_ENSUREVISIBLE = 0x1013;             // wparam: a row; TRUE when it exists
// wparam: a row; lparam: an LVITEMA whose LVIS_ bits of stateMask take the values of state.
// Selecting (or focusing) a row takes the selection (focus) from the row that had it. The row -1
// stands for every row: its bits can be cleared, and setting them does nothing, as one row at
// most is selected. Each row whose state changed is notified (LVN_ITEMCHANGED), those that lost
// the selection first. TRUE, or FALSE for a row that does not exist.
constexpr UINT LVM_SETITEMSTATE = 0x102B;
constexpr UINT LVM_GETITEMSTATE = 0x102C;              // wparam: a row; lparam: LVIS_ mask; its bits
// wparam: a row; lparam: an LVITEMA naming the column (iSubItem) and the buffer (pszText,
// cchTextMax). Copies the cell (cut to fit, NUL-terminated); returns the characters copied.
constexpr UINT LVM_GETITEMTEXTA = 0x102D;
constexpr UINT LVM_GETSELECTEDCOUNT = 0x1032;          // 0 or 1
// wparam: the style bits to change (0: every bit); lparam: their values. The previous style.
// The style is kept and reported; a text display looks the same whatever it holds.
constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = 0x1036;
constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = 0x1037;

constexpr UINT LVNI_ALL = 0x0000;
constexpr UINT LVNI_FOCUSED = 0x0001;
constexpr UINT LVNI_SELECTED = 0x0002;
constexpr UINT LVIS_FOCUSED = 0x0001;
constexpr UINT LVIS_SELECTED = 0x0002;
constexpr UINT LVIF_STATE = 0x0008;
constexpr DWORD LVS_EX_HEADERDRAGDROP = 0x0010;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x0020;
constexpr DWORD LVS_EX_LABELTIP = 0x4000;

struct LVITEMA {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    char *pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};

// ---- notifications ----------------------------------------------------------------------------
// WM_NOTIFY to the form (wparam the list view's id, lparam an NMLISTVIEW) after a row's state
// changed, whoever changed it: the module (LVM_SETITEMSTATE) or the user choosing a row.
constexpr int LVN_ITEMCHANGED = -101;

struct NMLISTVIEW {
    NMHDR hdr;                 // the list view, its id, LVN_ITEMCHANGED
    int iItem;                 // the row
    int iSubItem;              // 0
    UINT uNewState;            // LVIS_ bits after the change
    UINT uOldState;            // and before
    UINT uChanged;             // LVIF_STATE
    POINT ptAction;            // 0, 0
    LPARAM lParam;             // 0
};

// ---- columns and rows -------------------------------------------------------------------------
// A column: its heading, its width in pixels (a text display gives it width / 8 characters) and
// a flag: 1 aligns its cells to the right, anything else to the left.
struct WP_LVCOLUMN {
    const char *heading;
    int width;
    int flag;
};

// Replaces the list view's columns. 0, or -1 for a window that is not a list view.
QX_SUITE_API int wp_lvdefinecolumns(HWND list, const WP_LVCOLUMN *columns, int count);
// Inserts a row at `row` (after the last row when `row` is negative or beyond it; rows below move
// down, the selection with its row). The format and its arguments are printed as by printf, and
// every '@' of the format starts a new cell ("@%s@%s" gives two cells; text before the first '@'
// is a cell too). The row's index, or -1 for a window that is not a list view.
QX_SUITE_API int wp_lvadditem(HWND list, int row, const char *format, ...);
// Restore and save the user's column layout under a settings key and name. A text display lets
// nobody change the layout, so there is nothing to keep: 0 for a list view, -1 otherwise.
QX_SUITE_API int wp_loadlistview(HWND list, int flags, const char *key, const char *name);
QX_SUITE_API int wp_savelistview(HWND list, int flags, const char *key, const char *name);

// ---- extract files ----------------------------------------------------------------------------
// One file found: its name without folder and without extension, NUL-terminated, then zeros.
constexpr int EXTRACT_FILE_ENTRY_SIZE = 264;
struct EXTRACT_FILE_ENTRY {
    char name[EXTRACT_FILE_ENTRY_SIZE];
};
static_assert(sizeof(EXTRACT_FILE_ENTRY) == 264);

// The files found: `count` entries allocated with malloc (null when none), released by the
// caller with free.
struct ExtractFileList {
    EXTRACT_FILE_ENTRY *entries;
    int32_t count;
};

// Lists the files of `folder` (with or without a trailing '/' or '\') whose names match `pattern`
// ('*' and '?', without case: "*.BUP" finds "a.bup"), folders left out, in name order without
// case. `order` and `flags` are taken as the module passes them ("12345678ABC", 0) and change
// nothing. 0 with the list filled; 1 when the folder does not exist (or an argument is null),
// 2 when memory runs out: the list is then empty.
QX_SUITE_API int find_Extract_Files(ExtractFileList *list, const char *folder, const char *pattern, const char *order,
                                    int flags);
