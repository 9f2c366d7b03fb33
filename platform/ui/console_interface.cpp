/*
 * Runs the program's messages, questions and forms as plain text on a console. Boxes, prompts and
 * forms are written to the output stream and answered by whole lines from the input stream. Status
 * and progress lines go to the error stream only when it is a terminal and are redrawn in place;
 * each box or prompt clears such a line first, so the two never run together. A form becomes a
 * numbered list of choices built once by form_choices, printed by print_form and read by
 * read_choice until a choice confirms, cancels or pushes; ticks are flipped in a copy of the form.
 * End of input counts as a refusal or a cancel, and show_form keeps each shown dialog by number so
 * that later showings only redraw the status line.
 */
#include "console_interface.h"

#include "ui_text.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>

namespace qx::ui {

// One numbered line of a form's menu: what choosing it does, the field id it acts for and the text
// shown.
struct ConsoleInterface::Choice {
    enum class Action { Confirm, Cancel, Toggle, Push, Select } action;
    int id;
    std::string label;
    int row = -1;   // Select: the list row chosen (and confirmed)
};

namespace {

// Replies are compared after trimming and lowering, so " Yes " matches "yes".
std::string trimmed_lower(const std::string &s) {
    size_t begin = 0, end = s.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(s[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(s[end - 1]))) --end;
    std::string r = s.substr(begin, end - begin);
    for (char &c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

std::string heading(const std::string &title, bool warning) {
    return warning ? "!! " + title + " !!" : "== " + title + " ==";
}

// "[########------------]  40%"
std::string bar(int percent) {
    // A value of 103 is drawn as 100. Each of the 20 cells stands for 5 percent, so 42 fills 8
    // cells, and the number is right-aligned in three places.
    percent = std::clamp(percent, 0, 100);
    std::string number = std::to_string(percent);
    return "[" + std::string(size_t(percent / 5), '#') + std::string(size_t(20 - percent / 5), '-') + "] " +
           std::string(3 - number.size(), ' ') + number + "%";
}

// "(S)kip, (O)verwrite"
std::string button_list(const std::vector<std::string> &buttons) {
    // Buttons whose plain label is empty are skipped. The first character of the plain label is
    // replaced by the button's letter in brackets.
    std::string list;
    for (const std::string &b : buttons) {
        const std::string plain = plain_label(b);
        if (plain.empty()) continue;
        if (!list.empty()) list += ", ";
        list += "(" + std::string(1, button_letter(b)) + ")" + plain.substr(1);
    }
    return list;
}

// "S or O", "S, O or C"
std::string letter_list(const std::vector<std::string> &buttons) {
    // Buttons without a letter are skipped. The last two letters are joined by " or ", the others
    // by commas.
    std::vector<char> letters;
    for (const std::string &b : buttons)
        if (button_letter(b)) letters.push_back(button_letter(b));
    std::string list;
    for (size_t i = 0; i < letters.size(); ++i) {
        if (i) list += i + 1 == letters.size() ? " or " : ", ";
        list += letters[i];
    }
    return list;
}

std::map<int, bool> ticks_of(const FormRequest &form) {
    // Maps each tick's id to its state; when an id repeats, the last field's state is kept.
    std::map<int, bool> ticks;
    for (const FormField &f : form.fields)
        if (f.type == FormField::Type::Tick) ticks[f.id] = f.ticked;
    return ticks;
}

}  // namespace

// Status lines are drawn only when the error stream is a terminal.
ConsoleInterface::ConsoleInterface() : ConsoleInterface(std::cin, std::cout, std::cerr, isatty(STDERR_FILENO) == 1) {}

ConsoleInterface::ConsoleInterface(std::istream &in, std::ostream &out, std::ostream &err, bool err_is_terminal)
    : in_(in), out_(out), err_(err), terminal_(err_is_terminal) {}

void ConsoleInterface::box(const std::string &head, const std::string &text) {
    // Any status line is cleared first, so the box starts on an empty line.
    clear_line();
    out_ << head << "\n";
    if (!text.empty()) out_ << without_final_newline(text) << "\n";
    out_.flush();
}

// End of input gives no reply, after a newline that ends the unanswered prompt. A trailing
// carriage return from CRLF input is dropped.
std::optional<std::string> ConsoleInterface::read_reply(const std::string &prompt) {
    clear_line();
    out_ << prompt << std::flush;
    std::string line;
    if (!std::getline(in_, line)) {
        out_ << "\n" << std::flush;
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void ConsoleInterface::draw(const std::string &line) {
    if (!terminal_) return;
    // The carriage return goes back to the start of the line, and the erase code clears whatever a
    // longer earlier line left behind.
    err_ << "\r" << line << "\033[K" << std::flush;
    line_drawn_ = true;
}

void ConsoleInterface::clear_line() {
    if (!line_drawn_) return;
    err_ << "\r\033[K" << std::flush;
    line_drawn_ = false;
}

void ConsoleInterface::message(const std::string &title, const std::string &text) { box(heading(title, false), text); }

void ConsoleInterface::warning(const std::string &title, const std::string &text) { box(heading(title, true), text); }

Answer ConsoleInterface::ask(const std::string &title, const std::string &text, char default_answer, bool warning,
                             bool offer_all) {
    // End of input answers No. An empty reply takes the default only when one is given, and "all"
    // is accepted only when it is offered.
    box(heading(title, warning), text);
    for (;;) {
        const std::optional<std::string> reply = read_reply(question_choices(default_answer, offer_all) + " ");
        if (!reply) return Answer::No;
        const std::string r = trimmed_lower(*reply);
        if (r.empty() && default_answer) return default_or_no(default_answer);
        if (r == "y" || r == "yes") return Answer::Yes;
        if (r == "n" || r == "no") return Answer::No;
        if (offer_all && (r == "a" || r == "all")) return Answer::YesToAll;
        out_ << (offer_all ? "Please answer y, n or all.\n" : "Please answer y or n.\n");
    }
}

char ConsoleInterface::prompt(const std::string &title, const std::string &text,
                              const std::vector<std::string> &buttons, char default_letter) {
    box(heading(title, false), text);
    // An empty reply takes the default only when its letter is among the buttons. Otherwise the
    // first character of the reply is looked up among the buttons, and end of input gives the
    // refusal letter.
    const char fallback = find_button(buttons, default_letter);
    const std::string question =
        button_list(buttons) + (fallback ? " [" + std::string(1, fallback) + "]" : std::string()) + "? ";
    for (;;) {
        const std::optional<std::string> reply = read_reply(question);
        if (!reply) return refusal_letter(buttons);
        const std::string r = trimmed_lower(*reply);
        if (r.empty() && fallback) return fallback;
        if (!r.empty() && find_button(buttons, r[0])) return find_button(buttons, r[0]);
        out_ << "Please answer " << letter_list(buttons) << ".\n";
    }
}

void ConsoleInterface::status(const std::string &line) {
    // An empty line clears the status line at once, without the throttle.
    if (line.empty()) return clear_line();
    // A long run changes its status with every record; a person reads a few lines a second.
    constexpr auto STATUS_REDRAW = std::chrono::milliseconds(50);
    const auto now = std::chrono::steady_clock::now();
    // A line that arrives within 50 ms of the last drawn one is dropped, not drawn later.
    if (status_drawn_ && now - *status_drawn_ < STATUS_REDRAW) return;
    status_drawn_ = now;
    draw(line);
}

// Progress lines are not throttled. The title is kept so that each update repeats it.
void ConsoleInterface::progress_start(const std::string &title, const std::string &text) {
    progress_title_ = title;
    draw(title + " " + bar(0) + " " + text);
}

void ConsoleInterface::progress_update(int percent, const std::string &text) {
    draw(progress_title_ + " " + bar(percent) + " " + text);
}

void ConsoleInterface::progress_end() {
    clear_line();
    progress_title_.clear();
}

// The second argument is not used. An empty reply keeps the folder given, and only an existing
// directory is taken; a failing directory check counts as no folder, as the error-code form does
// not throw.
bool ConsoleInterface::choose_folder(const std::string &title, const std::string &, std::string *folder) {
    box(heading(title, false), "");
    const std::string given = folder ? *folder : "";
    const std::string question = given.empty() ? "Folder: " : "Folder [" + given + "]: ";
    for (;;) {
        const std::optional<std::string> reply = read_reply(question);
        if (!reply) return false;
        if (reply->empty() && !given.empty()) return true;
        std::error_code error;
        if (!reply->empty() && std::filesystem::is_directory(*reply, error)) {
            if (folder) *folder = *reply;
            return true;
        }
        out_ << (reply->empty() ? "Please enter a folder (end of input cancels).\n" : "No such folder: " + *reply + "\n");
    }
}

// Choices come in this order: list rows, enabled buttons, ticks, then links. Button 1 confirms,
// button 2 cancels and any other pushes. When there are list rows, button 1 is left out and a
// Cancel is added if the form has none. A list with no rows counts as no list here.
std::vector<ConsoleInterface::Choice> ConsoleInterface::form_choices(const FormRequest &form) const {
    using Action = Choice::Action;
    std::vector<Choice> choices;
    // A list is chosen from by its rows: each row is a choice of its own that confirms, so the
    // list's form needs no OK among its choices.
    if (const FormField *list = first_list(form))
        for (size_t row = 0; row < list->rows.size(); ++row)
            choices.push_back({Action::Select, list->id, list->rows[row], int(row)});
    const bool lists = !choices.empty();
    bool cancel = false;
    for (const FormField &f : form.fields) {
        if (f.type != FormField::Type::Button || !f.enabled || (lists && f.id == 1)) continue;
        const Action action = f.id == 1 ? Action::Confirm : f.id == 2 ? Action::Cancel : Action::Push;
        cancel = cancel || action == Action::Cancel;
        choices.push_back({action, f.id, plain_label(f.text)});
    }
    if (lists && !cancel) {
        choices.push_back({Action::Cancel, 2, "Cancel"});
    } else if (choices.empty()) {
        choices.push_back({Action::Confirm, 1, "OK"});
        choices.push_back({Action::Cancel, 2, "Cancel"});
    }
    for (const FormField &f : form.fields)
        if (f.type == FormField::Type::Tick) choices.push_back({Action::Toggle, f.id, plain_label(f.text)});
    for (const FormField &f : form.fields)
        if (f.type == FormField::Type::Link) choices.push_back({Action::Push, f.id, "Open " + plain_label(f.text)});
    return choices;
}

namespace {

// What Enter takes: the selected row of a list while OK works, else the first confirming choice.
std::optional<size_t> default_choice(const FormRequest &form, const std::vector<ConsoleInterface::Choice> &choices) {
    using Action = ConsoleInterface::Choice::Action;
    // When the form's list has no rows there is no default at all, even with an OK button, because
    // the list still exists.
    const FormField *list = first_list(form);
    for (size_t i = 0; i < choices.size(); ++i) {
        if (list && choices[i].action == Action::Select && choices[i].row == list->selected && ok_enabled(form)) return i;
        if (!list && choices[i].action == Action::Confirm) return i;
    }
    return std::nullopt;
}

// Choosing again the row whose selection disabled OK would press a button that does nothing.
bool refused(const FormRequest &form, const ConsoleInterface::Choice &choice) {
    const FormField *list = first_list(form);
    return choice.action == ConsoleInterface::Choice::Action::Select && list && choice.row == list->selected &&
           !ok_enabled(form);
}

// One control as text; links carry the number that pushes them.
void print_field(std::ostream &out, const FormField &f, int link_number) {
    using Type = FormField::Type;
    switch (f.type) {
    case Type::Text:
    case Type::Static:
    case Type::StatusBar:
        if (!f.text.empty()) out << without_final_newline(f.text) << "\n";
        break;
    case Type::Tick: out << (f.ticked ? "[x] " : "[ ] ") << plain_label(f.text) << "\n"; break;
    case Type::Link:
        out << plain_label(f.text);
        if (link_number) out << " [" << link_number << "]";
        out << "\n";
        break;
    case Type::Progress: out << bar(f.position) << "\n"; break;
    case Type::List:
        // A heading made only of spaces is not printed.
        if (!f.text.empty() && f.text.find_first_not_of(' ') != std::string::npos) out << f.text << "\n";
        break;   // its rows are the numbered choices
    case Type::Button:
    case Type::Animation: break;
    }
}

}  // namespace

// Each link shows the number of the last choice that carries its id; that is its Push choice,
// since links come last.
void ConsoleInterface::print_form(const FormRequest &form, const std::vector<Choice> &choices) {
    box(heading(form.title, false), "");
    for (const FormField &f : form.fields) {
        int number = 0;
        for (size_t i = 0; i < choices.size(); ++i)
            if (f.type == FormField::Type::Link && choices[i].id == f.id) number = int(i + 1);
        print_field(out_, f, number);
    }
    const std::map<int, bool> ticks = ticks_of(form);
    for (size_t i = 0; i < choices.size(); ++i) {
        const Choice &c = choices[i];
        std::string label = c.label;
        // Tick states come from the form being shown, so a tick just toggled reads "Untick" on the
        // next print.
        if (c.action == Choice::Action::Toggle) label = (ticks.at(c.id) ? "Untick: " : "Tick: ") + label;
        out_ << i + 1 << ") " << label << "\n";
    }
}

// Only replies of one to five digits are read as numbers, which keeps stoul within range. The
// fallback is shown counted from 1.
std::optional<size_t> ConsoleInterface::read_choice(const std::vector<Choice> &choices, std::optional<size_t> fallback) {
    const std::string question = fallback ? "Choice [" + std::to_string(*fallback + 1) + "]: " : "Choice: ";
    for (;;) {
        const std::optional<std::string> reply = read_reply(question);
        if (!reply) return std::nullopt;
        const std::string r = trimmed_lower(*reply);
        if (r.empty() && fallback) return fallback;
        if (!r.empty() && r.size() < 6 && std::all_of(r.begin(), r.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            const size_t n = std::stoul(r);
            if (n >= 1 && n <= choices.size()) return n - 1;
        }
        out_ << "Please choose a number from 1 to " << choices.size() << ".\n";
    }
}

FormResult ConsoleInterface::run_form(const FormRequest &form) {
    using Action = Choice::Action;
    // Ticks are flipped in this copy, while the choices stay those built from the form as passed
    // in.
    FormRequest shown = form;
    const std::vector<Choice> choices = form_choices(form);
    for (;;) {
        print_form(shown, choices);
        const std::optional<size_t> picked = read_choice(choices, default_choice(shown, choices));
        FormResult result;
        result.ticks = ticks_of(shown);
        // End of input returns with only the current ticks set: nothing is selected, confirmed or
        // pushed.
        if (!picked) return result;
        const Choice &c = choices[*picked];
        // A refused row prints a note and shows the form again.
        if (refused(shown, c)) {
            out_ << "This row cannot be selected.\n";
            continue;
        }
        if (c.action == Action::Toggle) {
            for (FormField &f : shown.fields)
                if (f.type == FormField::Type::Tick && f.id == c.id) f.ticked = !f.ticked;
            continue;
        }
        // Choosing a row confirms the form as well as selecting the row.
        result.confirmed = c.action == Action::Confirm || c.action == Action::Select;
        if (c.action == Action::Push) result.pushed = c.id;
        if (c.action == Action::Select) result.selected_row = c.row;
        return result;
    }
}

// The first showing of a dialog is printed in full and remembered. Later showings only redraw the
// status line, which needs a terminal.
void ConsoleInterface::show_form(const FormRequest &form) {
    auto it = shown_.find(form.dialog);
    if (it == shown_.end()) {
        box(heading(form.title, false), "");
        for (const FormField &f : form.fields) print_field(out_, f, 0);
        out_.flush();
        shown_[form.dialog] = form;
        return;
    }
    // Later showings only move the bar and the texts, on the status line.
    std::string line = form.title;
    for (const FormField &f : form.fields)
        if (f.type == FormField::Type::Progress) line += " " + bar(f.position);
    for (const FormField &f : form.fields)
        if ((f.type == FormField::Type::Text || f.type == FormField::Type::StatusBar) && !f.text.empty())
            line += " " + without_final_newline(f.text);
    draw(line);
    it->second = form;
}

// Forgetting the dialog makes its next showing print in full again.
void ConsoleInterface::close_form(int dialog) {
    shown_.erase(dialog);
    clear_line();
}

}  // namespace qx::ui
