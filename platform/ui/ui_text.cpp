/*
 * Turns button labels and form fields into the plain text, letters and answer words a text prompt
 * shows; the letter helpers all build on plain_label's '&' rules.
 */
#include "ui_text.h"

#include <cctype>

namespace qx::ui {

std::string plain_label(const std::string &label) {
    std::string plain;
    for (size_t i = 0; i < label.size(); ++i) {
        // A lone '&' before another character is dropped; a trailing '&' has nothing after it and
        // is kept, so "Save&" stays "Save&".
        if (label[i] == '&' && i + 1 < label.size() && label[i + 1] != '&') continue;
        // Steps to the second '&' so only one is added: "A&&B" gives "A&B".
        if (label[i] == '&' && i + 1 < label.size()) ++i;   // "&&" is a literal '&'
        plain += label[i];
    }
    return plain;
}

char button_letter(const std::string &button) {
    const std::string plain = plain_label(button);
    return plain.empty() ? 0 : char(std::toupper(static_cast<unsigned char>(plain[0])));
}

char find_button(const std::vector<std::string> &buttons, char letter) {
    // Upper-casing both sides lets 'n' find "&No"; a zero letter never matches.
    const char wanted = char(std::toupper(static_cast<unsigned char>(letter)));
    for (const std::string &b : buttons)
        if (wanted && button_letter(b) == wanted) return wanted;
    return 0;
}

char refusal_letter(const std::vector<std::string> &buttons) { return find_button(buttons, 'N'); }

Answer default_or_no(char default_answer) { return default_answer == 'Y' ? Answer::Yes : Answer::No; }

std::string question_choices(char default_answer, bool offer_all) {
    // Only upper-case 'Y' or 'N' marks a default; any other value, lower case included, gives
    // "[y/n".
    std::string choices = default_answer == 'Y' ? "[Y/n" : default_answer == 'N' ? "[y/N" : "[y/n";
    return choices + (offer_all ? "/all]" : "]");
}

const char *answer_word(Answer answer) {
    switch (answer) {
    case Answer::Yes: return "yes";
    case Answer::YesToAll: return "all";
    case Answer::No: break;
    }
    return "no";
}

std::string without_final_newline(const std::string &text) {
    if (!text.empty() && text.back() == '\n') return text.substr(0, text.size() - 1);
    return text;
}

const FormField *first_list(const FormRequest &form) {
    for (const FormField &f : form.fields)
        if (f.type == FormField::Type::List) return &f;
    return nullptr;
}

bool ok_enabled(const FormRequest &form) {
    for (const FormField &f : form.fields)
        if (f.type == FormField::Type::Button && f.id == 1) return f.enabled;
    return true;
}

std::string first_cell(const FormField &list, size_t row) {
    // Cells take precedence over text rows; a row with no cells gives "".
    if (row < list.cells.size()) return list.cells[row].empty() ? "" : list.cells[row][0];
    if (row >= list.rows.size()) return "";
    // With no double blank, find gives npos and the whole row is returned; "abc  def" gives "abc".
    return list.rows[row].substr(0, list.rows[row].find("  "));
}

}  // namespace qx::ui
