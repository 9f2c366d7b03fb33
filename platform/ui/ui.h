// User-interface services of the suite: every message box, question, prompt, status line,
// progress bar, folder chooser and form goes through the implementation the host installs:
// console (a person at a terminal), scripted (non-interactive runs) or recording (tests).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qx::ui {

// One control of a form, as the form shows it.
struct FormField {
    enum class Type { Text, Tick, Link, Static, Button, List, Progress, Animation, StatusBar };
    int id = 0;
    Type type = Type::Static;
    std::string text;                         // label, the field's text, an animation's clip
    bool ticked = false;                      // tick boxes
    int position = 0;                         // progress bars: 0 to 100
    std::vector<std::string> rows;            // list views: one line per row; `text` its heading line
    std::vector<std::vector<std::string>> cells;  // list views: each row's cells (empty: rows only)
    int selected = -1;                        // list views: the row selected, the default choice
    bool enabled = true;                      // buttons: false while pressing does nothing

    bool operator==(const FormField &) const = default;
};

inline FormField form_field(int id, FormField::Type type, std::string text) {
    FormField field;
    field.id = id;
    field.type = type;
    field.text = std::move(text);
    return field;
}

struct FormRequest {
    int dialog = 0;                           // dialog resource id (or form name as a number)
    std::string title;
    std::vector<FormField> fields;

    bool operator==(const FormRequest &) const = default;
};

struct FormResult {
    bool confirmed = false;                   // OK (true) or Cancel / closed (false)
    std::map<int, bool> ticks;                // tick box states on return, by field id
    int selected_row = -1;                    // list views: the row chosen, -1 none
    int pushed = 0;                           // a link or button pushed, 0 none (then not confirmed)
};

enum class Answer { Yes, No, YesToAll };

class UserInterface {
public:
    virtual ~UserInterface() = default;
    // Message boxes, acknowledged by the user.
    virtual void message(const std::string &title, const std::string &text) = 0;
    virtual void warning(const std::string &title, const std::string &text) { message(title, text); }
    // Yes/No question; `default_answer` is 'Y', 'N' or 0 (none). `offer_all` adds "Yes to all".
    virtual Answer ask(const std::string &title, const std::string &text, char default_answer, bool warning,
                       bool offer_all) = 0;
    // Prompt box with buttons ("Skip", "Overwrite"): the first letter of the button chosen.
    virtual char prompt(const std::string &title, const std::string &text, const std::vector<std::string> &buttons,
                        char default_letter) = 0;
    // Status line; an empty line clears it.
    virtual void status(const std::string &line) = 0;
    virtual void progress_start(const std::string &title, const std::string &text) = 0;
    virtual void progress_update(int percent, const std::string &text) = 0;
    virtual void progress_end() = 0;
    // Folder chooser: true with the folder chosen, false when cancelled. `topic` names the help topic.
    virtual bool choose_folder(const std::string &title, const std::string &topic, std::string *folder) = 0;
    // Shows a form and lets the user work with it until OK or Cancel.
    virtual FormResult run_form(const FormRequest &form) = 0;
    // Shows a form without waiting (progress forms) or shows it again after its fields changed;
    // close_form takes it down.
    virtual void show_form(const FormRequest &form) { (void)form; }
    virtual void close_form(int dialog) { (void)dialog; }
};

// Commits every pending write of the record manager before the program waits for the user. Writes
// that could not be committed are reported first ("Record Manager Error"), so that nobody answers
// a question believing them saved.
void commit_before_waiting();

// The implementation in force; by default a console that only writes (see install). During an
// unattended run (Set_Unattended_gfor010) it shows nothing that waits for a person.
UserInterface &current();
bool running_unattended();
// Installs an implementation (null: the default); returns the one it replaces.
UserInterface *install(UserInterface *ui);

// Installs an implementation for the life of this object, then puts the previous one back.
class ScopedInstall {
public:
    explicit ScopedInstall(UserInterface &ui) : previous_(install(&ui)) {}
    ~ScopedInstall() { install(previous_); }
    ScopedInstall(const ScopedInstall &) = delete;
    ScopedInstall &operator=(const ScopedInstall &) = delete;

private:
    UserInterface *previous_;
};

}  // namespace qx::ui
