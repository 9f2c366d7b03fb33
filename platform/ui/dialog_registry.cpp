/*
 * Keeps a process-wide table of dialog resources by id. fp_register_dialogs fills the table, and
 * fp_unregister_dialogs empties it per instance. find_dialog hands out copies, so callers never
 * hold references into the table.
 */
#include "dialog_registry.h"

#include "forms.h"

#include <map>

namespace qx::ui {
namespace {

std::map<int, Dialog> &dialogs() {
    static std::map<int, Dialog> all;
    return all;
}

// Every string is copied into the Dialog, so the table does not rely on the resource's memory
// after registration; a null title or control text becomes empty.
Dialog copy_of(void *instance, const DIALOG_RESOURCE &resource) {
    Dialog dialog{resource.id, instance, resource.title ? resource.title : "", {}};
    for (int i = 0; resource.controls && i < resource.control_count; ++i) {
        const DIALOG_CONTROL &c = resource.controls[i];
        dialog.controls.push_back({c.id, c.type, c.text ? c.text : "", c.capacity});
    }
    return dialog;
}

}  // namespace

std::optional<Dialog> find_dialog(int id) {
    const auto found = dialogs().find(id);
    if (found == dialogs().end()) return std::nullopt;
    return found->second;
}

FormField::Type field_type(int control_type) {
    using Type = FormField::Type;
    switch (control_type) {
    case DLG_TEXT: return Type::Text;
    case DLG_TICK: return Type::Tick;
    case DLG_LINK: return Type::Link;
    case DLG_BUTTON: return Type::Button;
    case DLG_LIST_VIEW: return Type::List;
    case DLG_PROGRESS_BAR: return Type::Progress;
    case DLG_ANIMATION: return Type::Animation;
    }
    return Type::Static;
}

}  // namespace qx::ui

void fp_register_dialogs(void *instance, const DIALOG_RESOURCE *dialogs, int count) {
    // A dialog id registered again replaces the earlier entry, whichever instance it came from.
    for (int i = 0; dialogs && i < count; ++i) qx::ui::dialogs()[dialogs[i].id] = qx::ui::copy_of(instance, dialogs[i]);
}

void fp_unregister_dialogs(void *instance) {
    std::erase_if(qx::ui::dialogs(), [instance](const auto &entry) { return entry.second.instance == instance; });
}
