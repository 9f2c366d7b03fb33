// The suite's forms: the dialog resources a module registers, form classes (fp_FORM and its
// fields) and procedural forms (open_form, fp_openVV, fp_proc, ...). Every form is shown and
// answered through the user-interface services, so a console, a script or a test answers it.
#pragma once

#include "suite_api.h"

#include "win32.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// ---- dialog resources -------------------------------------------------------------------------
// A module describes its dialogs once, at load time: title and controls in the order they show.
enum DIALOG_CONTROL_TYPE {
    DLG_TEXT = 1,          // a text field (its text can be set by the program)
    DLG_TICK,              // a tick box; the text is its label
    DLG_LINK,              // a link the user can push
    DLG_STATIC,            // a fixed text
    DLG_BUTTON,            // a push button; id 1 confirms (OK), id 2 cancels
    DLG_LIST_VIEW,         // rows of cells under column headings (lists.h); the user chooses a row
    DLG_PROGRESS_BAR,
    DLG_ANIMATION,
};

struct DIALOG_CONTROL {
    int id;
    int type;              // DIALOG_CONTROL_TYPE
    const char *text;      // label or initial text; may be null
    int capacity;          // text fields: characters it holds (0: no limit)
};

struct DIALOG_RESOURCE {
    int id;
    const char *title;
    const DIALOG_CONTROL *controls;
    int control_count;
};

// Registers (copies) dialogs of a module instance; a dialog id registered again is replaced.
QX_SUITE_API void fp_register_dialogs(void *instance, const DIALOG_RESOURCE *dialogs, int count);
// Forgets every dialog the instance registered (when the module is unloaded).
QX_SUITE_API void fp_unregister_dialogs(void *instance);

constexpr int FP_BUTTON_OK = 1;
constexpr int FP_BUTTON_CANCEL = 2;

// ---- form classes -----------------------------------------------------------------------------
// A small string for field values.
class QX_SUITE_API cLBW_STRING {
public:
    cLBW_STRING() = default;
    cLBW_STRING(const char *text) : text_(text ? text : "") {}
    explicit cLBW_STRING(std::string text) : text_(std::move(text)) {}
    const char *c_str() const { return text_.c_str(); }
    size_t length() const { return text_.size(); }
    bool operator==(const cLBW_STRING &) const = default;

private:
    std::string text_;
};

class fp_FORM;

// A field of a form: a member of the derived form, constructed with the form it belongs to.
class QX_SUITE_API fp_FIELD {
public:
    enum class Kind { String, Tick, Link };
    int id() const { return id_; }
    Kind kind() const { return kind_; }
    fp_FIELD(const fp_FIELD &) = delete;
    fp_FIELD &operator=(const fp_FIELD &) = delete;

protected:
    fp_FIELD(fp_FORM *form, int id, Kind kind);
    ~fp_FIELD();

private:
    fp_FORM *form_;
    int id_;
    Kind kind_;
};

class QX_SUITE_API fp_STRING_FIELD : public fp_FIELD {
public:
    fp_STRING_FIELD(fp_FORM *form, int id, int capacity);
    // The text shown; cut to the field's capacity. Until set, the dialog's own text shows.
    void set(const cLBW_STRING &text);
    const cLBW_STRING &get() const { return text_; }
    bool is_set() const { return set_; }
    int capacity() const { return capacity_; }

private:
    int capacity_;
    cLBW_STRING text_;
    bool set_ = false;
};

class QX_SUITE_API fp_TICK_FIELD : public fp_FIELD {
public:
    fp_TICK_FIELD(fp_FORM *form, int id);
    void set(bool ticked) { ticked_ = ticked; }
    bool get() const { return ticked_; }

private:
    bool ticked_ = false;
};

class QX_SUITE_API fp_LINK_FIELD : public fp_FIELD {
public:
    fp_LINK_FIELD(fp_FORM *form, int id);
};

// A form made from a registered dialog. process() shows it until the user confirms (true) or
// cancels (false); a pushed link or button calls field_pushed, and the form stays up while that
// returns 0 (non-zero ends the form as if confirmed). Tick boxes take the user's states only
// when the form is confirmed. The virtual functions keep this order: modules rely on it.
class QX_SUITE_API fp_FORM {
public:
    fp_FORM(int dialog, void *instance);
    fp_FORM(const fp_FORM &) = delete;
    fp_FORM &operator=(const fp_FORM &) = delete;

    virtual ~fp_FORM();
    virtual bool process();
    virtual int common_field_entered(int field);
    virtual int common_field_exited(int field);
    virtual int field_entry(int field);
    virtual int field_exit(int field);
    virtual int field_pushed(int field);
    virtual int field_browser(int field);
    virtual bool field_validate(int field);
    virtual bool form_exit(bool confirmed);
    virtual int key_pressed(int key);
    virtual LRESULT dialog_procedure(UINT message, WPARAM wparam, LPARAM lparam);
    virtual const char *registry_key();
    virtual LRESULT notify(UINT message, WPARAM wparam, LPARAM lparam);

    // Prepares the form; false when its dialog is not registered (it still runs, untitled).
    bool open(bool modal);
    int dialog() const { return dialog_; }
    void *instance() const { return instance_; }

private:
    friend class fp_FIELD;
    void attach(fp_FIELD *field);
    void detach(fp_FIELD *field);

    int dialog_;
    void *instance_;
    bool modal_ = true;
    std::vector<fp_FIELD *> fields_;
};

// ---- procedural forms -------------------------------------------------------------------------
// A form handle. One form per dialog id: opening a dialog's form again gives the same handle,
// which stays valid until close_form. Calls given a handle that is not (or no longer) a form
// return -1 (null for handles) and do nothing.
using FPFORM = struct qx_form *;

// Loads the form named by its dialog id as text ("8001"); null when no such dialog is registered.
QX_SUITE_API FPFORM open_form(const char *name);
// Builds the loaded form's window and controls; returns the form.
QX_SUITE_API FPFORM fpg_pfm2form(FPFORM form);
// Closes the form (if shown) and unloads it: its handle is dead from then on.
QX_SUITE_API int close_form(const char *name);

// Shows the form without waiting for the user (a progress form, a picker before fp_proc).
QX_SUITE_API int fp_openVV(int mode, int flags, FPFORM form);
QX_SUITE_API int Disp_Form_gfor010(FPFORM form, int mode, int flags);
// Takes the form down; the form stays loaded and can be shown again.
QX_SUITE_API int fp_close(FPFORM form);
// Runs the form until the user closes it: 0 in the low 16 bits when cancelled or closed, else
// the id of the button that ended it (1 for OK) or of the link pushed.
// A form with list views: the user chooses a row of the first one (the row selected is the
// default choice), which becomes its selected row, with the notifications that brings
// (lists.h); the choice then presses OK. While OK (control 1) is disabled, pressing it does
// nothing: when the choice just changed the selection the form runs again (showing what the
// notification procedure wrote, in the status bar for example), else the run ends as closed.
QX_SUITE_API int fp_proc(FPFORM form, int first_field);

// The form's notification procedure: it receives the WM_NOTIFY messages of the form's controls
// (wparam the control's id, lparam its NMHDR, or a larger structure beginning with one) and
// answers 0. Null removes it. 0, or -1 for a dead handle.
using FP_NOTIFY_PROC = int (*)(UINT message, WPARAM wparam, LPARAM lparam);
QX_SUITE_API int fp_setnotify(FPFORM form, FP_NOTIFY_PROC procedure);
// Presses a key in the form that has the focus. The text interfaces press the form's default
// button themselves when the user chooses a row, so the forced Enter (0xD0D) a module sends on a
// double click has nothing left to do: returns 0.
QX_SUITE_API int wp_forcekeypress(int key);

// The form's window (its controls are child windows with their ids, so SendDlgItemMessageA on
// it reaches them: a progress bar takes PBM_SETPOS, a tick box BM_SETCHECK).
QX_SUITE_API HWND fp_formwpid(FPFORM form, int a, int b, int c, int d);
// Binds a text field to the caller's buffer; fp_dispfield then shows the buffer's current text.
QX_SUITE_API int fp_bindfield(FPFORM form, int field, const char *buffer, int capacity);
// Shows the field's current text (and redraws the form when it is on screen).
QX_SUITE_API int fp_dispfield(FPFORM form, int field);
// Shows the current texts of every bound field of the forms on screen.
QX_SUITE_API void Update_Fields_gfor010(void);

// Window layout on resize: remembered, no effect on a text display.
QX_SUITE_API int fp_resizable(FPFORM form);
QX_SUITE_API int fp_resizable_ralign(FPFORM form, int control);
QX_SUITE_API int fp_resizable_stretch(FPFORM form, int control, int horizontal, int vertical);

// Gives a window a status bar; wp_displaytrivial shows a text in it (display codes such as
// "^e" are left out). Both return 0, or -1 for a window without one.
QX_SUITE_API int wp_statusbar(HWND window, int a, int b, int c, int d);
QX_SUITE_API int wp_displaytrivial(HWND window, const char *text);
// Lets the forms on screen draw: redraws them and handles the messages queued for them,
// without waiting.
QX_SUITE_API int wp_proceasynowait(void);
