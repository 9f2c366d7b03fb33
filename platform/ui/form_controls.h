// The control windows of procedural forms. Each control is a child window of its form with the
// control's id, handled by the procedure of its kind; what it holds (tick state, bar position,
// animation clip, list view rows) lives in a ControlState its form owns, reached through
// GWL_USERDATA. Kinds are a table of procedures and readers.
#pragma once

#include "list_view.h"
#include "ui.h"
#include "win32.h"

#include <memory>
#include <string>
#include <vector>

namespace qx::ui {

// Messages the controls answer.
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT PBM_SETRANGE = 0x0401;     // lparam: low word lower bound, high word upper bound
constexpr UINT PBM_SETPOS = 0x0402;       // returns the previous position
constexpr UINT PBM_DELTAPOS = 0x0403;
constexpr UINT PBM_SETRANGE32 = 0x0406;
constexpr UINT PBM_GETPOS = 0x0408;
constexpr UINT ACM_OPENA = 0x0464;        // lparam: the clip's file name
constexpr UINT ACM_PLAY = 0x0465;
constexpr UINT ACM_STOP = 0x0466;

// The status bar wp_statusbar adds to a window, and its control type.
constexpr int STATUS_BAR_ID = 0x7F00;
constexpr int STATUS_BAR_TYPE = 100;

struct ControlState {
    bool checked = false;                     // tick boxes
    int position = 0, lower = 0, upper = 100; // progress bars
    std::string clip;                         // animations
    bool playing = false;
    ListViewState list;                       // list views
};

// Makes the control window of a DIALOG_CONTROL_TYPE in `form`; its state goes into `states`.
HWND create_control(HWND form, int id, int type, const std::string &text, std::vector<std::unique_ptr<ControlState>> *states);
// The control as a form request shows it.
FormField read_control(HWND control, int id, int type);

}  // namespace qx::ui
