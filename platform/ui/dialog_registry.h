// The dialog resources modules register (fp_register_dialogs), as the forms read them.
#pragma once

#include "ui.h"

#include <optional>
#include <string>
#include <vector>

namespace qx::ui {

struct DialogControl {
    int id = 0;
    int type = 0;                             // DIALOG_CONTROL_TYPE
    std::string text;
    int capacity = 0;
};

struct Dialog {
    int id = 0;
    void *instance = nullptr;
    std::string title;
    std::vector<DialogControl> controls;
};

std::optional<Dialog> find_dialog(int id);
// How a control of the given DIALOG_CONTROL_TYPE shows in a form request.
FormField::Type field_type(int control_type);

}  // namespace qx::ui
