// The list view control of procedural forms: what it holds, the procedure that answers its
// messages (lists.h) and how a form request shows it.
#pragma once

#include "ui.h"
#include "win32.h"

#include <string>
#include <vector>

namespace qx::ui {

struct ListColumn {
    std::string heading;
    int width = 0;                            // pixels
    int flag = 0;                             // 1: cells aligned to the right
};

struct ListViewState {
    std::vector<ListColumn> columns;
    std::vector<std::vector<std::string>> rows;
    int selected = -1;                        // one row at most
    int focused = -1;
    DWORD extended_style = 0;
};

LRESULT list_view_procedure(HWND control, UINT message, WPARAM wparam, LPARAM lparam);
// Makes `control` a list view holding `state` for the wp_lv... calls, until it is destroyed.
void register_list_view(HWND control, ListViewState *state);
// Heading line, rows as aligned text lines, cells and the selected row.
void read_list_view(const ListViewState &state, FormField *field);

}  // namespace qx::ui
