// The suite's user-interface calls, over the interface in force.
#include "ui_services.h"

#include "box_format.h"
#include "rm_engine.h"
#include "ui.h"

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

using qx::ui::Answer;
using qx::ui::current;

namespace {

// A null C string becomes an empty string.
std::string text_of(const char *s) { return s ? s : ""; }

// A null or empty default means none (0). Any first letter other than y or Y counts as 'N', so "x"
// gives 'N'.
char default_of(const char *answer) {
    if (!answer || !*answer) return 0;
    return answer[0] == 'y' || answer[0] == 'Y' ? 'Y' : 'N';
}

// Nothing may stay uncommitted while the program waits for a person.
void before_waiting() { qx::ui::commit_before_waiting(); }

// Splits at '|' and keeps empty items: "Skip||Go" gives three buttons, the middle one empty.
std::vector<std::string> split_buttons(const char *buttons) {
    std::vector<std::string> list;
    std::string item;
    for (const char *p = buttons ? buttons : ""; *p; ++p) {
        if (*p == '|') {
            list.push_back(item);
            item.clear();
        } else {
            item += *p;
        }
    }
    // A trailing '|' drops the final empty item. A null or empty string gives a single empty
    // button, so the list is never empty.
    if (!item.empty() || list.empty()) list.push_back(item);
    return list;
}

char run_prompt(const char *title, const char *format, const char *buttons, char default_letter, va_list args) {
    // The text is formatted before committing, and the commit happens before the prompt can wait.
    const std::string text = qx::ui::format_box_text(format, args);
    before_waiting();
    return current().prompt(text_of(title), text, split_buttons(buttons), default_letter);
}

// Folders come back ending with a separator, so that a file name can be appended directly.
std::string as_folder(std::string folder) {
    // An empty folder stays empty, so the caller rejects it.
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder;
}

}  // namespace

namespace qx::ui {

void commit_before_waiting() {
    if (running_unattended()) return;   // nobody waits: the writes are committed as usual
    qx::rm::CommitFailure failure;
    // A failed commit is reported through the interface in force before the waiting dialog
    // appears.
    if (qx::rm::flush_all(&failure) != BT_OK) current().message("Record Manager Error", qx::rm::commit_failure_text(failure));
}

}  // namespace qx::ui

void Anykey_gfor010(const char *title, const char *text) {
    before_waiting();
    current().message(text_of(title), text_of(text));
}

void Warning_Anykey_gfor010(const char *title, const char *text) {
    before_waiting();
    current().warning(text_of(title), text_of(text));
}

int Yesno_gfor010(const char *title, const char *text, const char *default_answer) {
    before_waiting();
    // Returns 0 for Yes and 1 for any other answer.
    return current().ask(text_of(title), text_of(text), default_of(default_answer), false, false) == Answer::Yes ? 0 : 1;
}

int Warning_Yesno_gfor010(const char *title, const char *text, const char *default_answer) {
    before_waiting();
    return current().ask(text_of(title), text_of(text), default_of(default_answer), true, false) == Answer::Yes ? 0 : 1;
}

int YesNoYesall_With_Help_gfor010(const char *, int, const char *title, const char *text, const char *default_answer,
                                  int *yes_to_all) {
    // Once the flag is set, returns Yes at once, without committing or asking.
    if (yes_to_all && *yes_to_all) return 0;
    before_waiting();
    const Answer a = current().ask(text_of(title), text_of(text), default_of(default_answer), false, true);
    if (a == Answer::YesToAll && yes_to_all) *yes_to_all = 1;
    // YesToAll counts as Yes (0); the flag is set only when a pointer was given.
    return a == Answer::No ? 1 : 0;
}

char wp_promptbox(const char *title, const char *format, const char *buttons, char default_letter, ...) {
    va_list args;
    va_start(args, default_letter);
    const char c = run_prompt(title, format, buttons, default_letter, args);
    va_end(args);
    return c;
}

char wp_promptbox_with_help(const char *, int, const char *title, const char *format, const char *buttons,
                            char default_letter, ...) {
    va_list args;
    va_start(args, default_letter);
    const char c = run_prompt(title, format, buttons, default_letter, args);
    va_end(args);
    return c;
}

void dsp(const char *line) { current().status(text_of(line)); }

void clrdsp(void) { current().status(""); }

void Start_Progress_Bar_prog010(const char *title, const char *text) { current().progress_start(text_of(title), text_of(text)); }

void Update_Progress_Bar_prog010(int percent, const char *text) { current().progress_update(percent, text_of(text)); }

void End_Progress_Bar_prog010(void) { current().progress_end(); }

int Save_File_With_Help_file010(char *path, int size, const char *title, const char *, const char *help_topic,
                                const char *, int) {
    // Returns 1 for bad arguments, a cancel or a folder that does not fit. The buffer's current
    // text, up to size bytes or its terminator, is the starting folder passed to choose_folder.
    if (!path || size <= 0) return 1;
    before_waiting();
    std::string folder(path, strnlen(path, size_t(size)));
    if (!current().choose_folder(text_of(title), text_of(help_topic), &folder)) return 1;
    folder = as_folder(folder);
    // Room is kept for the terminator: with size 10, at most 9 characters fit, and memcpy copies
    // the terminator too.
    if (folder.empty() || int(folder.size()) >= size) return 1;
    std::memcpy(path, folder.c_str(), folder.size() + 1);
    return 0;
}

void No_Memory_gmen020(const char *context) {
    before_waiting();
    current().message(text_of(context), "There is not enough memory to complete this operation.");
}

void Nothing_to_List_gmen020(const char *context) {
    before_waiting();
    current().message(text_of(context), "There is nothing to list.");
}

// Makes no sound in any interface.
void beep(void) {}
