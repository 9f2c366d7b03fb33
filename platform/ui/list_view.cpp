// List views: rows of cells under columns, one selected row at most, changes of a row's state
// told to the form (WM_NOTIFY, LVN_ITEMCHANGED), and the text lines a form request shows.
#include "list_view.h"

#include "lists.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace qx::ui {
namespace {

// The list views alive, by window. A destroyed window's handle is never handed out again.
std::map<HWND, ListViewState *> &list_views() {
    // Pointers are not owned here; WM_DESTROY removes a window's entry, and the state must outlive
    // the window.
    static std::map<HWND, ListViewState *> all;
    return all;
}

ListViewState *list_view(HWND control) {
    const auto found = list_views().find(control);
    // A handle still in the map but no longer a window counts as no list view.
    return found != list_views().end() && IsWindow(control) ? found->second : nullptr;
}

bool has_row(const ListViewState &list, int row) { return row >= 0 && size_t(row) < list.rows.size(); }

UINT state_of(const ListViewState &list, int row) {
    // State is derived from the two indices, so each bit is held by one row at most; e.g. selected
    // 2 and focused 2 give row 2 both bits.
    return (row == list.selected ? LVIS_SELECTED : 0) | (row == list.focused ? LVIS_FOCUSED : 0);
}

void notify_changed(HWND control, int row, UINT new_state, UINT old_state) {
    const int id = int(GetWindowLongA(control, GWL_ID));
    NMLISTVIEW change{};
    change.hdr = NMHDR{control, UINT_PTR(id), LVN_ITEMCHANGED};
    change.iItem = row;
    change.uNewState = new_state;
    change.uOldState = old_state;
    change.uChanged = LVIF_STATE;
    // Sent, not posted, so the parent's handler runs before set_item_state goes on to the next
    // row.
    SendMessageA(GetParent(control), WM_NOTIFY, WPARAM(id), reinterpret_cast<LPARAM>(&change));
}

// One LVIS_ bit of `row` set or cleared; `holder` is the row that has it (-1 none).
void apply_bit(int *holder, int row, UINT bit, const LVITEMA &item) {
    // Bits outside stateMask stay as they are. Row -1 means every row: setting then changes
    // nothing, clearing takes the bit from whichever row holds it; clearing row 5 while row 3
    // holds it leaves row 3.
    if (!(item.stateMask & bit)) return;
    if (item.state & bit) {
        if (row >= 0) *holder = row;
    } else if (row < 0 || *holder == row) {
        *holder = -1;
    }
}

LRESULT set_item_state(HWND control, ListViewState &list, int row, const LVITEMA *item) {
    // Row -1 is allowed and stands for every row; any other row must exist.
    if (!item || (row != -1 && !has_row(list, row))) return FALSE;
    std::vector<int> touched;
    // Only the old selected row, the old focused row and the target can change, each listed once
    // and -1 skipped; before is read before any bit moves.
    for (int r : {list.selected, list.focused, row})
        if (r >= 0 && std::find(touched.begin(), touched.end(), r) == touched.end()) touched.push_back(r);
    std::vector<UINT> before;
    for (int r : touched) before.push_back(state_of(list, r));
    apply_bit(&list.selected, row, LVIS_SELECTED, *item);
    apply_bit(&list.focused, row, LVIS_FOCUSED, *item);
    // Losses first, so that the last notification names the row that now holds the selection.
    for (int gained = 0; gained < 2; ++gained) {
        for (size_t i = 0; i < touched.size(); ++i) {
            const UINT after = state_of(list, touched[i]);
            // E.g. selection moving from row 1 to row 4: row 1 only loses and is told in the first
            // pass, row 4 gains and is told in the second.
            const bool gains = (after & ~before[i]) != 0;
            if (after != before[i] && gains == (gained == 1)) notify_changed(control, touched[i], after, before[i]);
        }
    }
    return TRUE;
}

LRESULT next_item(const ListViewState &list, int after, UINT flags) {
    // After -1 starts at row 0; a row matches when it has every flag asked for, so flags 0 matches
    // the next row.
    for (int row = std::max(after + 1, 0); has_row(list, row); ++row)
        if ((state_of(list, row) & flags) == flags) return row;
    return -1;
}

LRESULT item_text(const ListViewState &list, int row, LVITEMA *item) {
    if (!item || !item->pszText || item->cchTextMax <= 0) return 0;
    // Emptied before the remaining checks, so any failure after this leaves an empty string.
    item->pszText[0] = 0;
    if (!has_row(list, row) || item->iSubItem < 0) return 0;
    const std::vector<std::string> &cells = list.rows[size_t(row)];
    if (size_t(item->iSubItem) >= cells.size()) return 0;
    const std::string &cell = cells[size_t(item->iSubItem)];
    // One character is kept for the terminator: cell "hello" with cchTextMax 4 copies "hel" and
    // returns 3.
    const size_t length = std::min(cell.size(), size_t(item->cchTextMax - 1));
    std::memcpy(item->pszText, cell.data(), length);
    item->pszText[length] = 0;
    return LRESULT(length);
}

LRESULT set_extended_style(ListViewState &list, DWORD mask, DWORD style) {
    const DWORD previous = list.extended_style;
    // Mask 0 replaces the whole style; the style before the change is returned either way.
    if (mask == 0) mask = ~DWORD(0);
    list.extended_style = (previous & ~mask) | (style & mask);
    return previous;
}

// Each row keeps its selection and focus when a row is put in above it.
void insert_row(ListViewState &list, size_t at, std::vector<std::string> cells) {
    list.rows.insert(list.rows.begin() + std::ptrdiff_t(at), std::move(cells));
    for (int *holder : {&list.selected, &list.focused})
        if (*holder >= int(at)) ++*holder;
}

// The cells of a printed row: each '@' of the format became a separator no text holds.
constexpr char kCellBreak = '\x1f';

std::vector<std::string> split_cells(const std::string &printed, bool leading_break) {
    // One cell to start, so "a@b" gives "a" and "b", and an empty print gives one empty cell.
    std::vector<std::string> cells(1);
    for (char c : printed) {
        if (c == kCellBreak) cells.emplace_back();
        else cells.back() += c;
    }
    // A format opening with '@' makes an empty first cell, dropped here: "@a@b" gives "a" and "b".
    if (leading_break) cells.erase(cells.begin());
    return cells;
}

std::string print_row(const char *format, va_list args) {
    std::string marked = format;
    // Only the format is marked, so an '@' printed from an argument stays inside its cell.
    std::replace(marked.begin(), marked.end(), '@', kCellBreak);
    va_list copy;
    // The first vsnprintf only measures and consumes its va_list, hence the copy; the second
    // prints from args itself.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, marked.c_str(), copy);
    va_end(copy);
    // A format error or empty output gives an empty row text.
    if (length <= 0) return "";
    std::string printed(size_t(length) + 1, '\0');
    std::vsnprintf(printed.data(), printed.size(), marked.c_str(), args);
    printed.resize(size_t(length));
    return printed;
}

// ---- the text a form shows ----

// Characters of each column: its width / 8, or its longest cell (heading included).
std::vector<size_t> column_widths(const ListViewState &list) {
    std::vector<size_t> widths;
    for (const ListColumn &column : list.columns)
        widths.push_back(std::max(size_t(std::max(column.width, 0) / 8), column.heading.size()));
    for (const auto &cells : list.rows) {
        // Rows with more cells than there are columns add columns of width 0 that then grow to the
        // cells.
        if (cells.size() > widths.size()) widths.resize(cells.size(), 0);
        for (size_t c = 0; c < cells.size(); ++c) widths[c] = std::max(widths[c], cells[c].size());
    }
    return widths;
}

std::string aligned_line(const std::vector<std::string> &cells, const std::vector<size_t> &widths,
                         const std::vector<ListColumn> &columns) {
    std::string line;
    for (size_t c = 0; c < widths.size(); ++c) {
        const std::string cell = c < cells.size() ? cells[c] : "";
        const std::string padding(widths[c] - std::min(widths[c], cell.size()), ' ');
        // Flag 1 pads on the left; cells are joined by two spaces and missing cells are blank.
        const bool right = c < columns.size() && columns[c].flag == 1;
        if (c) line += "  ";
        line += right ? padding + cell : cell + padding;
    }
    // Trailing spaces go; an all-space line gives npos + 1 = 0 and so an empty line.
    return line.erase(line.find_last_not_of(' ') + 1);
}

}  // namespace

LRESULT list_view_procedure(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    ListViewState *list = list_view(control);
    if (!list) return DefWindowProcA(control, message, wparam, lparam);
    // For item messages wparam is the row; going through intptr_t keeps -1 as -1.
    const int row = int(intptr_t(wparam));
    switch (message) {
    case LVM_GETITEMCOUNT: return LRESULT(list->rows.size());
    case LVM_DELETEALLITEMS:
        list->rows.clear();
        list->selected = list->focused = -1;
        return TRUE;
    case LVM_GETNEXTITEM: return next_item(*list, row, LOWORD(uintptr_t(lparam)));
    // Nothing scrolls; the answer only says whether the row exists.
    case LVM_ENSUREVISIBLE: return has_row(*list, row);
    case LVM_SETITEMSTATE: return set_item_state(control, *list, row, reinterpret_cast<const LVITEMA *>(lparam));
    // Lparam is the mask of the bits asked for.
    case LVM_GETITEMSTATE: return has_row(*list, row) ? LRESULT(state_of(*list, row) & UINT(lparam)) : 0;
    case LVM_GETITEMTEXTA: return item_text(*list, row, reinterpret_cast<LVITEMA *>(lparam));
    case LVM_GETSELECTEDCOUNT: return list->selected >= 0 ? 1 : 0;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: return set_extended_style(*list, DWORD(wparam), DWORD(lparam));
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return LRESULT(list->extended_style);
    // The entry goes, then the message still reaches DefWindowProcA below.
    case WM_DESTROY: list_views().erase(control); break;
    }
    return DefWindowProcA(control, message, wparam, lparam);
}

void register_list_view(HWND control, ListViewState *state) { list_views()[control] = state; }

void read_list_view(const ListViewState &list, FormField *field) {
    const std::vector<size_t> widths = column_widths(list);
    std::vector<std::string> headings;
    for (const ListColumn &column : list.columns) headings.push_back(column.heading);
    // Without columns there is no heading line and field->text keeps what it had.
    if (!list.columns.empty()) field->text = aligned_line(headings, widths, list.columns);
    field->rows.clear();
    for (const auto &cells : list.rows) field->rows.push_back(aligned_line(cells, widths, list.columns));
    field->cells = list.rows;
    field->selected = list.selected;
}

}  // namespace qx::ui

using qx::ui::list_view;

int wp_lvdefinecolumns(HWND list, const WP_LVCOLUMN *columns, int count) {
    qx::ui::ListViewState *state = list_view(list);
    // -1 for a control never registered or already destroyed; otherwise the columns are replaced
    // as a whole.
    if (!state) return -1;
    state->columns.clear();
    // Null columns or a count of 0 leave no columns; a null heading becomes an empty one.
    for (int i = 0; columns && i < count; ++i)
        state->columns.push_back({columns[i].heading ? columns[i].heading : "", columns[i].width, columns[i].flag});
    return 0;
}

int wp_lvadditem(HWND list, int row, const char *format, ...) {
    qx::ui::ListViewState *state = list_view(list);
    if (!state || !format) return -1;
    va_list args;
    va_start(args, format);
    const std::string printed = qx::ui::print_row(format, args);
    va_end(args);
    // A negative row appends, a row beyond the end is clamped to it; the index used is returned.
    const size_t at = row < 0 ? state->rows.size() : std::min(size_t(row), state->rows.size());
    qx::ui::insert_row(*state, at, qx::ui::split_cells(printed, format[0] == '@'));
    return int(at);
}

// Only checks the control is a list view; nothing is read or written.
int wp_loadlistview(HWND list, int, const char *, const char *) { return list_view(list) ? 0 : -1; }

// As with loading, only the registration check has an effect.
int wp_savelistview(HWND list, int, const char *, const char *) { return list_view(list) ? 0 : -1; }
