// Procedural forms: one form per registered dialog, with a window whose controls are child
// windows. Showing goes through show_form (again whenever what it shows changed), running
// through run_form, taking down through close_form of the user interface in force. The form's
// window passes the notifications of its controls to the form's notification procedure.
#include "box_format.h"
#include "dialog_registry.h"
#include "form_controls.h"
#include "forms.h"
#include "lists.h"
#include "ui.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>

using qx::ui::ControlState;
using qx::ui::FormRequest;

// One open form: its copied dialog resource, its window once made, and what survives between calls
// (bound buffers, the last request shown, resize settings and the notification procedure). The
// control states belong to the current window and are dropped with it.
struct qx_form {
    qx::ui::Dialog resource;
    HWND window = nullptr;
    std::vector<std::unique_ptr<ControlState>> states;
    // Per field id, the caller's buffer and its capacity; the buffer is read again on each
    // refresh, so it must outlive the binding.
    std::map<int, std::pair<const char *, int>> bound;    // text fields shown from callers' buffers
    bool displayed = false;
    std::optional<FormRequest> last_shown;
    bool resizable = false;
    std::set<int> right_aligned;
    std::map<int, std::pair<int, int>> stretched;
    FP_NOTIFY_PROC notify = nullptr;
};

namespace {

// Forms by dialog id: there is at most one form per dialog, and erasing an entry destroys its
// form.
std::map<int, std::unique_ptr<qx_form>> &forms() {
    static std::map<int, std::unique_ptr<qx_form>> all;
    return all;
}

// The form behind a handle, or null for a handle that is not a live form.
qx_form *live(FPFORM handle) {
    // Handles are checked by a scan, so a handle to a form that close_form erased yields null
    // rather than a dangling pointer.
    for (const auto &[dialog, form] : forms())
        if (form.get() == handle) return form.get();
    return nullptr;
}

qx_form *form_of_window(HWND window) {
    for (const auto &[dialog, form] : forms())
        if (window && form->window == window) return form.get();
    return nullptr;
}

std::optional<int> dialog_of_name(const char *name) {
    // A form name is 1 to 9 decimal digits, which keeps atoi within int: "120" gives 120, while
    // "12a", "" or a ten-digit name give nothing.
    if (!name || !*name || std::strlen(name) > 9) return std::nullopt;
    for (const char *p = name; *p; ++p)
        if (*p < '0' || *p > '9') return std::nullopt;
    return std::atoi(name);
}

LRESULT form_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Only WM_NOTIFY goes to the form's procedure; every other message, and any window with no
    // form or no procedure, gets default handling.
    if (message == WM_NOTIFY)
        if (qx_form *form = form_of_window(window); form && form->notify) return form->notify(message, wparam, lparam);
    return DefWindowProcA(window, message, wparam, lparam);
}

void ensure_window(qx_form &form) {
    // A window destroyed elsewhere is recreated, and the states of its old controls are dropped
    // first, since only the old controls pointed at them.
    if (form.window && IsWindow(form.window)) return;
    form.states.clear();
    form.window = qx_create_window("QxForm", form.resource.title.c_str(), nullptr, form.resource.id, form_procedure);
    if (!form.window) return;
    for (const qx::ui::DialogControl &c : form.resource.controls) {
        std::string text = c.text;
        // Text controls start with the dialog's text cut to their capacity.
        if (c.type == DLG_TEXT && c.capacity > 0 && text.size() > size_t(c.capacity)) text.resize(size_t(c.capacity));
        qx::ui::create_control(form.window, c.id, c.type, text, &form.states);
    }
}

// Copies a bound buffer into its text field.
void refresh(qx_form &form, int field) {
    const auto found = form.bound.find(field);
    if (found == form.bound.end() || !form.window) return;
    const auto [buffer, capacity] = found->second;
    // A positive capacity bounds the read, so a buffer filled to capacity needs no terminator;
    // otherwise the buffer must be terminated.
    const std::string text(buffer, capacity > 0 ? strnlen(buffer, size_t(capacity)) : std::strlen(buffer));
    SetWindowTextA(GetDlgItem(form.window, field), text.c_str());
}

void refresh_all(qx_form &form) {
    for (const auto &[field, binding] : form.bound) refresh(form, field);
}

FormRequest request_of(const qx_form &form) {
    FormRequest request{form.resource.id, form.resource.title, {}};
    for (const qx::ui::DialogControl &c : form.resource.controls) {
        // Controls with a window are read live; without a window, the field shows the resource
        // text. A status bar, if one was added, comes last.
        HWND control = form.window ? GetDlgItem(form.window, c.id) : nullptr;
        if (control) request.fields.push_back(qx::ui::read_control(control, c.id, c.type));
        else request.fields.push_back(qx::ui::form_field(c.id, qx::ui::field_type(c.type), c.text));
    }
    if (HWND bar = form.window ? GetDlgItem(form.window, qx::ui::STATUS_BAR_ID) : nullptr)
        request.fields.push_back(qx::ui::read_control(bar, qx::ui::STATUS_BAR_ID, qx::ui::STATUS_BAR_TYPE));
    return request;
}

// Shows the form again when what it shows changed.
void present(qx_form &form) {
    if (!form.displayed) return;
    FormRequest request = request_of(form);
    // Skipping an unchanged request keeps repeated refreshes from redrawing the interface.
    if (form.last_shown && *form.last_shown == request) return;
    qx::ui::current().show_form(request);
    form.last_shown = std::move(request);
}

int display(FPFORM handle) {
    qx_form *form = live(handle);
    if (!form) return -1;
    ensure_window(*form);
    refresh_all(*form);
    if (form->window) ShowWindow(form->window, SW_SHOW);
    // displayed is set before present, which does nothing for forms that are not displayed.
    form->displayed = true;
    present(*form);
    return 0;
}

// Tick boxes take the states the user left them in.
void take_ticks(qx_form &form, const FormRequest &request, const qx::ui::FormResult &result) {
    // Only ids that are tick boxes in the request shown are set; other ids in the result are
    // ignored.
    for (const auto &[id, on] : result.ticks)
        for (const qx::ui::FormField &f : request.fields)
            if (f.id == id && f.type == qx::ui::FormField::Type::Tick)
                SendDlgItemMessageA(form.window, id, qx::ui::BM_SETCHECK, on ? 1 : 0, 0);
}

// Selects and focuses the row the user chose in the form's first list view, as a click would;
// true when that changed the selection.
bool select_row(qx_form &form, int row) {
    for (const qx::ui::DialogControl &c : form.resource.controls) {
        if (c.type != DLG_LIST_VIEW) continue;
        HWND list = GetDlgItem(form.window, c.id);
        // Only the first list view of the dialog is considered; a row past its end, or a row that
        // is already the selected one, changes nothing.
        if (!list || row >= SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)) return false;
        if (SendMessageA(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED) == row) return false;
        LVITEMA item{};
        item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(list, LVM_SETITEMSTATE, WPARAM(row), reinterpret_cast<LPARAM>(&item));
        return true;
    }
    return false;
}

bool ok_enabled(const qx_form &form) {
    HWND ok = GetDlgItem(form.window, FP_BUTTON_OK);
    // A form with no OK button counts as enabled.
    return !ok || IsWindowEnabled(ok);
}

}  // namespace

FPFORM open_form(const char *name) {
    const std::optional<int> dialog = dialog_of_name(name);
    if (!dialog) return nullptr;
    // Opening a name again returns the existing form, with its bindings and settings.
    if (const auto found = forms().find(*dialog); found != forms().end()) return found->second.get();
    std::optional<qx::ui::Dialog> resource = qx::ui::find_dialog(*dialog);
    if (!resource) return nullptr;
    auto form = std::make_unique<qx_form>();
    form->resource = std::move(*resource);
    // The form has no window yet; display, fp_proc, fpg_pfm2form and fp_formwpid create it.
    return (forms()[*dialog] = std::move(form)).get();
}

FPFORM fpg_pfm2form(FPFORM handle) {
    qx_form *form = live(handle);
    if (form) ensure_window(*form);
    return form;
}

int close_form(const char *name) {
    const std::optional<int> dialog = dialog_of_name(name);
    const auto found = dialog ? forms().find(*dialog) : forms().end();
    if (found == forms().end()) return -1;
    // fp_close runs first because it finds the form only while the form is still in the table.
    fp_close(found->second.get());
    forms().erase(found);
    return 0;
}

int fp_openVV(int, int, FPFORM form) { return display(form); }

int Disp_Form_gfor010(FPFORM form, int, int) { return display(form); }

int fp_close(FPFORM handle) {
    qx_form *form = live(handle);
    if (!form) return -1;
    // Clearing last_shown makes the next display send the form again, even if nothing changed.
    if (form->displayed) qx::ui::current().close_form(form->resource.id);
    form->displayed = false;
    form->last_shown.reset();
    if (form->window && IsWindow(form->window)) DestroyWindow(form->window);
    form->window = nullptr;
    form->states.clear();
    return 0;
}

int fp_proc(FPFORM handle, int) {
    qx_form *form = live(handle);
    if (!form) return -1;
    ensure_window(*form);
    refresh_all(*form);
    for (;;) {
        const FormRequest request = request_of(*form);
        qx::ui::commit_before_waiting();   // nothing stays uncommitted while the user looks at the form
        const qx::ui::FormResult result = qx::ui::current().run_form(request);
        if (!live(handle) || !form->window) return 0;   // closed meanwhile
        // If the form was neither confirmed nor ended by a button, it ends with 0.
        if (!result.confirmed && !result.pushed) return 0;
        take_ticks(*form, request, result);
        // Ticks and the chosen row are applied to the controls before OK is checked, so the check
        // sees the user's choices.
        const bool moved = result.selected_row >= 0 && select_row(*form, result.selected_row);
        if (!live(handle) || !form->window) return 0;   // closed by its notification procedure
        if (!result.pushed && !ok_enabled(*form)) {
            if (moved) continue;   // the user sees why OK does nothing and chooses again
            return 0;
        }
        present(*form);
        // Returns the pushed button's id, or FP_BUTTON_OK for a plain confirm; the form is shown
        // again first if the choices changed it.
        return result.pushed ? result.pushed : FP_BUTTON_OK;
    }
}

int fp_setnotify(FPFORM handle, FP_NOTIFY_PROC procedure) {
    qx_form *form = live(handle);
    if (!form) return -1;
    form->notify = procedure;
    return 0;
}

int wp_forcekeypress(int) { return 0; }

HWND fp_formwpid(FPFORM handle, int, int, int, int) {
    qx_form *form = live(handle);
    if (!form) return nullptr;
    ensure_window(*form);
    return form->window;
}

int fp_bindfield(FPFORM handle, int field, const char *buffer, int capacity) {
    qx_form *form = live(handle);
    if (!form || !buffer) return -1;
    // Binding a field again replaces its buffer; the text is copied into the control by display,
    // fp_proc, fp_dispfield and Update_Fields_gfor010.
    form->bound[field] = {buffer, capacity};
    return 0;
}

int fp_dispfield(FPFORM handle, int field) {
    qx_form *form = live(handle);
    if (!form) return -1;
    refresh(*form, field);
    present(*form);
    return 0;
}

void Update_Fields_gfor010(void) {
    for (const auto &[dialog, form] : forms()) {
        if (!form->displayed) continue;
        refresh_all(*form);
        present(*form);
    }
}

int fp_resizable(FPFORM handle) {
    qx_form *form = live(handle);
    if (!form) return -1;
    form->resizable = true;
    return 0;
}

int fp_resizable_ralign(FPFORM handle, int control) {
    qx_form *form = live(handle);
    if (!form) return -1;
    form->right_aligned.insert(control);
    return 0;
}

int fp_resizable_stretch(FPFORM handle, int control, int horizontal, int vertical) {
    qx_form *form = live(handle);
    if (!form) return -1;
    form->stretched[control] = {horizontal, vertical};
    return 0;
}

int wp_statusbar(HWND window, int, int, int, int) {
    if (!IsWindow(window)) return -1;
    // A window that already has a status bar is left as it is.
    if (GetDlgItem(window, qx::ui::STATUS_BAR_ID)) return 0;
    qx_form *form = form_of_window(window);
    // On a form's window, the bar is made like the form's controls and its state is kept with
    // theirs; any other window gets a plain status window.
    if (form) qx::ui::create_control(window, qx::ui::STATUS_BAR_ID, qx::ui::STATUS_BAR_TYPE, "", &form->states);
    else qx_create_window("msctls_statusbar32", "", window, qx::ui::STATUS_BAR_ID, nullptr);
    if (form) present(*form);
    return 0;
}

int wp_displaytrivial(HWND window, const char *text) {
    HWND bar = IsWindow(window) ? GetDlgItem(window, qx::ui::STATUS_BAR_ID) : nullptr;
    if (!bar) return -1;
    SetWindowTextA(bar, qx::ui::without_display_codes(text).c_str());
    if (qx_form *form = form_of_window(window)) present(*form);
    return 0;
}

int wp_proceasynowait(void) {
    // Windows are gathered first because dispatching can close forms and change the table being
    // walked.
    std::vector<HWND> windows;
    for (const auto &[dialog, form] : forms())
        if (form->displayed && form->window) windows.push_back(form->window);
    for (HWND window : windows) {
        MSG message;
        while (IsWindow(window) && PeekMessageA(&message, window, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {   // not ours to take: the host's loop ends on it
                PostQuitMessage(int(message.wParam));
                break;
            }
            DispatchMessageA(&message);
        }
    }
    // Afterwards every form is offered to present, which shows again only displayed forms whose
    // state changed.
    for (const auto &[dialog, form] : forms()) present(*form);
    return 0;
}
