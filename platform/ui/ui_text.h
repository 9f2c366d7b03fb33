// Helpers the user-interface implementations share: button letters, default answers, and the
// text a form shows.
#pragma once

#include "ui.h"

#include <string>
#include <vector>

namespace qx::ui {

// A button's name without its '&' accelerator marks ("&OK" -> "OK").
std::string plain_label(const std::string &label);
// The upper-case first letter of a button ("&Skip" -> 'S'); 0 for an empty one.
char button_letter(const std::string &button);
// The letter of the first button starting with `letter` (either case), 0 when none does.
char find_button(const std::vector<std::string> &buttons, char letter);
// What a prompt answers when nobody chose: its "No" button, else 0.
char refusal_letter(const std::vector<std::string> &buttons);
// The answer a question takes by default: Yes for 'Y', No for 'N' and for no default.
Answer default_or_no(char default_answer);
// Choices of a question as shown: "[Y/n]", "[y/N]", "[y/n]", with "/all" where offered.
std::string question_choices(char default_answer, bool offer_all);
// "yes", "no", "all".
const char *answer_word(Answer answer);
// Texts without a trailing line break (questions often end with one).
std::string without_final_newline(const std::string &text);

// The form's first list, null when it has none: the list the user chooses a row from.
const FormField *first_list(const FormRequest &form);
// False while the form's OK button (id 1) is disabled; true when it has none.
bool ok_enabled(const FormRequest &form);
// A row's first cell; for a list of text rows only, the row up to its first two blanks.
std::string first_cell(const FormField &list, size_t row);

}  // namespace qx::ui
