/*
 * Creates the child windows of form controls and reads them back as form fields. A table maps each
 * control type to a window class, an optional procedure that answers the type's messages from its
 * ControlState, and an optional reader that copies that state into a FormField. create_control
 * allocates the state and links it to the window; the procedures and read_control find it again
 * from the window and fall back to default handling when none is linked.
 */
#include "form_controls.h"

#include "dialog_registry.h"
#include "forms.h"

#include <algorithm>

namespace qx::ui {
namespace {

ControlState *state_of(HWND control) { return reinterpret_cast<ControlState *>(GetWindowLongA(control, GWL_USERDATA)); }

LRESULT tick_procedure(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    ControlState *state = state_of(control);
    if (state && message == BM_GETCHECK) return state->checked ? 1 : 0;
    if (state && message == BM_SETCHECK) {
        // Only wparam 1 ticks the box; any other value clears it.
        state->checked = wparam == 1;
        return 0;
    }
    return DefWindowProcA(control, message, wparam, lparam);
}

// The bar's position, kept within its range; messages return the previous position.
LRESULT progress_procedure(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    ControlState *state = state_of(control);
    if (!state) return DefWindowProcA(control, message, wparam, lparam);
    const int previous = state->position;
    const auto move_to = [state](int position) { state->position = std::clamp(position, state->lower, state->upper); };
    switch (message) {
    case PBM_SETPOS: move_to(int(wparam)); return previous;
    case PBM_DELTAPOS: move_to(previous + int(wparam)); return previous;
    case PBM_GETPOS: return previous;
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
        // The old range is packed with lower in the low word and upper in the high word, each cut
        // to 16 bits.
        const LRESULT old_range = LRESULT(MAKEWPARAM(WORD(state->lower), WORD(state->upper)));
        state->lower = message == PBM_SETRANGE ? LOWORD(uintptr_t(lparam)) : int(wparam);
        state->upper = message == PBM_SETRANGE ? HIWORD(uintptr_t(lparam)) : int(lparam);
        // An upper bound below the lower one is raised to it, and the position is clamped into the
        // new range: range 60..40 becomes 60..60, and position 50 becomes 60.
        state->upper = std::max(state->upper, state->lower);
        move_to(previous);
        return old_range;
    }
    }
    return DefWindowProcA(control, message, wparam, lparam);
}

LRESULT animation_procedure(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
    ControlState *state = state_of(control);
    if (!state) return DefWindowProcA(control, message, wparam, lparam);
    switch (message) {
    case ACM_OPENA:   // a name, or a resource number
        // lparam values below 0x10000 are taken as a number and stored as "#" followed by it;
        // larger values are read as a pointer to a name. Opening also stops playback.
        state->clip = uintptr_t(lparam) < 0x10000 ? "#" + std::to_string(lparam) : reinterpret_cast<const char *>(lparam);
        state->playing = false;
        return TRUE;
    // Playing needs a clip; the reply tells whether it started.
    case ACM_PLAY: state->playing = !state->clip.empty(); return state->playing;
    case ACM_STOP: state->playing = false; return TRUE;
    }
    return DefWindowProcA(control, message, wparam, lparam);
}

void read_progress(const ControlState &state, FormField *field) {
    const int span = state.upper - state.lower;
    // Percent of the range covered: lower 0, upper 200 and position 50 give 25; an empty range
    // reads 0.
    field->position = span > 0 ? (state.position - state.lower) * 100 / span : 0;
}

struct ControlKind {
    int type;
    const char *class_name;
    WNDPROC procedure;                                    // null: DefWindowProcA
    void (*read)(const ControlState &, FormField *);      // null: the window text is all
};

const ControlKind kinds[] = {
    {DLG_TEXT, "Edit", nullptr, nullptr},
    {DLG_TICK, "Button", tick_procedure, [](const ControlState &s, FormField *f) { f->ticked = s.checked; }},
    {DLG_LINK, "SysLink", nullptr, nullptr},
    {DLG_STATIC, "Static", nullptr, nullptr},
    {DLG_BUTTON, "Button", nullptr, nullptr},
    {DLG_LIST_VIEW, "SysListView32", list_view_procedure, [](const ControlState &s, FormField *f) { read_list_view(s.list, f); }},
    {DLG_PROGRESS_BAR, "msctls_progress32", progress_procedure, read_progress},
    {DLG_ANIMATION, "SysAnimate32", animation_procedure, [](const ControlState &s, FormField *f) { f->text = s.clip; }},
    {STATUS_BAR_TYPE, "msctls_statusbar32", nullptr, nullptr},
};

const ControlKind &kind_of(int type) {
    for (const ControlKind &kind : kinds)
        if (kind.type == type) return kind;
    return kinds[3];   // anything else shows as a fixed text
}

std::string window_text(HWND window) {
    std::string text(8192, '\0');
    // Text is cut to fit the 8192-byte buffer, and the string is shrunk to the count the call
    // reports.
    text.resize(size_t(std::max(0, GetWindowTextA(window, text.data(), int(text.size())))));
    return text;
}

}  // namespace

HWND create_control(HWND form, int id, int type, const std::string &text, std::vector<std::unique_ptr<ControlState>> *states) {
    const ControlKind &kind = kind_of(type);
    HWND control = qx_create_window(kind.class_name, text.c_str(), form, id, kind.procedure);
    if (!control) return nullptr;
    // States are held by unique_ptr, so the address stored in the window stays valid while the
    // vector grows; a window that failed to be made gets no state.
    states->push_back(std::make_unique<ControlState>());
    if (type == DLG_ANIMATION) states->back()->clip = text;   // the dialog may name its clip
    if (type == DLG_LIST_VIEW) register_list_view(control, &states->back()->list);
    SetWindowLongA(control, GWL_USERDATA, reinterpret_cast<LONG_PTR>(states->back().get()));
    return control;
}

FormField read_control(HWND control, int id, int type) {
    // The status bar has its own field type; other types map as field_type maps them.
    FormField field = form_field(id, type == STATUS_BAR_TYPE ? FormField::Type::StatusBar : field_type(type), "");
    const ControlKind &kind = kind_of(type);
    // An animation's text is its clip, set by the reader, not its window text.
    if (kind.type != DLG_ANIMATION) field.text = window_text(control);
    field.enabled = IsWindowEnabled(control);
    if (const ControlState *state = state_of(control); state && kind.read) kind.read(*state, &field);
    return field;
}

}  // namespace qx::ui
