/*
 * Implements a user interface for runs with no person present: each dialog call writes a tagged
 * line to the error stream, then looks for its answer in a fixed order. The answer book comes
 * first, and taking a line by its title uses it up. Then come the options (a folder, or a
 * per-dialog form answer), then the answer mode. With no answer, fail() marks the run failed and
 * the dialog returns a refusal. Forms go through write_form, form_answer and chosen_row before the
 * result is built. show_form keeps the last copy of each dialog in shown_ so that later showings
 * write only changed texts. Status and progress calls remember what they last saw so that repeats
 * are dropped.
 */
#include "scripted_interface.h"

#include "ui_text.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>

namespace qx::ui {
namespace {

// Joins each button's plain label with '|' between them, giving the "[Skip|Overwrite]" part of a
// prompt line; with no buttons the result is empty.
std::string button_names(const std::vector<std::string> &buttons) {
    std::string names;
    for (const std::string &b : buttons) names += (names.empty() ? "" : "|") + plain_label(b);
    return names;
}

// A prompt's letter under an answer mode: its Yes (or No) button, else its default.
char mode_letter(const std::vector<std::string> &buttons, char wanted, char default_letter) {
    // A zero from find_button falls through to the default letter; if that matches nothing either,
    // 0 comes back and prompt reports "no answer given".
    if (const char letter = find_button(buttons, wanted)) return letter;
    return find_button(buttons, default_letter);
}

// Writes one control as an indented line. Buttons and animations write nothing, and texts are
// written only when they are not empty. A list writes its heading only when it holds more than
// spaces, then each row numbered from 1, with the selected row marked "> ".
void write_field(std::ostream &err, const FormField &f) {
    using Type = FormField::Type;
    const std::string label = plain_label(f.text);
    switch (f.type) {
    case Type::Text:
    case Type::Static:
    case Type::StatusBar:
        if (!f.text.empty()) err << "  " << without_final_newline(f.text) << "\n";
        break;
    case Type::Tick: err << "  " << (f.ticked ? "[x] " : "[ ] ") << label << " (" << f.id << ")\n"; break;
    case Type::Link: err << "  " << label << " (" << f.id << ")\n"; break;
    case Type::Progress: err << "  [" << f.position << "%]\n"; break;
    case Type::List:
        if (f.text.find_first_not_of(' ') != std::string::npos) err << "  " << f.text << "\n";
        // Rows are 0-based here and shown as row + 1; a selected value of -1 marks no row.
        for (size_t row = 0; row < f.rows.size(); ++row)
            err << (int(row) == f.selected ? "  > " : "    ") << row + 1 << ") " << f.rows[row] << "\n";
        break;
    case Type::Button:
    case Type::Animation: break;
    }
}

// Lengths are compared first, so std::equal never reads past the end of b. The cast to unsigned
// char keeps tolower defined for bytes above 127.
bool same_without_case(const std::string &a, const std::string &b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The row of the form's list an answer chooses: -1 for none; nullopt when the list has no such row.
std::optional<int> chosen_row(const FormRequest &form, const FormAnswer &answer) {
    const FormField *list = first_list(form);
    // With no row and no select text, an OK answer without a push on a list form takes the list's
    // own selection, which may be -1; any other answer gives -1. For example, "cancel" on a list
    // form gives -1.
    if (!answer.row && answer.select.empty()) return list && answer.confirm && !answer.push ? list->selected : -1;
    // A row number or select text cannot fit a form that has no list.
    if (!list) return std::nullopt;
    // Rows count from 1: with 5 rows, row=3 gives index 2 and row=6 gives nullopt.
    if (answer.row) return size_t(answer.row) <= list->rows.size() ? std::optional(answer.row - 1) : std::nullopt;
    // The first row whose first cell matches wins; with no match the answer does not fit.
    for (size_t row = 0; row < list->rows.size(); ++row)
        if (same_without_case(first_cell(*list, row), answer.select)) return int(row);
    return std::nullopt;
}

// What --yes answers a form: OK as shown; for a list, its selected row while OK works, else
// nothing (the form stays unanswered).
std::optional<FormAnswer> default_form_answer(const FormRequest &form) {
    const FormField *list = first_list(form);
    if (!list) return FormAnswer{};
    // A nullopt here reaches run_form with fits still true, so it reports "no answer given".
    if (list->selected < 0 || !ok_enabled(form)) return std::nullopt;
    FormAnswer answer;
    // The row is stored 1-based so that chosen_row maps it back to the same index: selected 2
    // gives row=3, which gives index 2.
    answer.row = list->selected + 1;
    return answer;
}

}  // namespace

// Delegates to the other constructor with std::cerr as the error stream.
ScriptedInterface::ScriptedInterface(ScriptedOptions options) : ScriptedInterface(std::move(options), std::cerr) {}

ScriptedInterface::ScriptedInterface(ScriptedOptions options, std::ostream &err)
    : options_(std::move(options)), err_(err) {
    for (auto &[dialog, answer] : options_.forms) answer.push = 0;   // a push every time would never end
}

bool ScriptedInterface::load_answers(const std::string &path, std::string *error) {
    std::ifstream in(path);
    if (!in) {
        if (error) *error = path + ": cannot be read";
        return false;
    }
    // The path becomes the source name recorded in each line's "file:line".
    return load_answers(in, path, error);
}

bool ScriptedInterface::load_answers(std::istream &in, const std::string &source, std::string *error) {
    // Each call adds more lines to the book, so several answers files can be loaded one after
    // another.
    return book_.read(in, source, error);
}

// Every unanswered or ill-fitting dialog ends here, and failed_ is never reset. The flush puts the
// line out before any later output.
void ScriptedInterface::fail(const std::string &why, const std::string &title, const std::string &text) {
    err_ << why << " for \"" << title << "\": " << without_final_newline(text) << "\n" << std::flush;
    failed_ = true;
}

void ScriptedInterface::message(const std::string &title, const std::string &text) {
    err_ << "[message] " << title << ": " << without_final_newline(text) << "\n" << std::flush;
}

void ScriptedInterface::warning(const std::string &title, const std::string &text) {
    err_ << "[warning] " << title << ": " << without_final_newline(text) << "\n" << std::flush;
}

// A taken line that does not parse fails and answers No, and that line stays used up. Without a
// line, the mode decides: YesToAll becomes plain Yes when offer_all is false, and mode None fails.
Answer ScriptedInterface::ask(const std::string &title, const std::string &text, char default_answer, bool,
                              bool offer_all) {
    std::optional<Answer> answer;
    if (const std::optional<std::string> given = book_.take(title)) {
        answer = parse_question_answer(*given, offer_all);
        if (!answer) {
            fail("answer \"" + *given + "\" does not fit", title, text);
            return Answer::No;
        }
    } else if (options_.mode == AnswerMode::Yes) {
        answer = Answer::Yes;
    } else if (options_.mode == AnswerMode::YesToAll) {
        answer = offer_all ? Answer::YesToAll : Answer::Yes;
    } else if (options_.mode == AnswerMode::No) {
        answer = Answer::No;
    } else {
        fail("no answer given", title, text);
        return Answer::No;
    }
    // Written only when an answer was found; the failure paths have already written their own line
    // through fail.
    err_ << "[question] " << title << ": " << without_final_newline(text) << " "
         << question_choices(default_answer, offer_all) << " -> " << answer_word(*answer) << "\n" << std::flush;
    return *answer;
}

// A letter of 0 means no answer. Mode None reaches the check below with 0, and so does a mode
// where neither the wanted button nor the default exists.
char ScriptedInterface::prompt(const std::string &title, const std::string &text,
                               const std::vector<std::string> &buttons, char default_letter) {
    char letter = 0;
    if (const std::optional<std::string> given = book_.take(title)) {
        letter = parse_prompt_answer(*given, buttons);
        if (!letter) {
            fail("answer \"" + *given + "\" does not fit", title, text);
            return refusal_letter(buttons);
        }
    } else if (options_.mode == AnswerMode::Yes || options_.mode == AnswerMode::YesToAll) {
        // YesToAll has no counterpart on a prompt and acts as Yes.
        letter = mode_letter(buttons, 'Y', default_letter);
    } else if (options_.mode == AnswerMode::No) {
        letter = mode_letter(buttons, 'N', default_letter);
    }
    if (!letter) {
        fail("no answer given", title, text);
        return refusal_letter(buttons);
    }
    err_ << "[prompt] " << title << ": " << without_final_newline(text) << " [" << button_names(buttons) << "] -> "
         << letter << "\n" << std::flush;
    return letter;
}

void ScriptedInterface::status(const std::string &line) {
    // Compared with the last line asked for, not the last line written. A line dropped by the
    // interval and then repeated is therefore never written. Clearing resets the comparison, so
    // the same line can appear again afterwards.
    if (line == last_status_) return;
    last_status_ = line;
    if (line.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    // With an interval of 500 ms, lines at 0, 200 and 600 ms: the first and third are written and
    // the second is dropped. With an interval of 0 the difference is never below it, so every
    // change is written.
    if (last_status_written_ && now - *last_status_written_ < options_.status_interval) return;
    last_status_written_ = now;
    err_ << "[status] " << line << "\n" << std::flush;
}

void ScriptedInterface::progress_start(const std::string &title, const std::string &text) {
    // Reset so that the first update of a new bar is written even if it repeats the previous bar's
    // last percent and text.
    last_progress_.reset();
    err_ << "[progress] " << title << ": " << text << "\n" << std::flush;
}

void ScriptedInterface::progress_update(int percent, const std::string &text) {
    // Only an exact repeat of both percent and text is dropped.
    if (last_progress_ && *last_progress_ == std::make_pair(percent, text)) return;
    last_progress_ = {percent, text};
    err_ << "[progress] " << percent << "% " << text << "\n" << std::flush;
}

void ScriptedInterface::progress_end() { err_ << "[progress] done\n" << std::flush; }

bool ScriptedInterface::choose_folder(const std::string &title, const std::string &, std::string *folder) {
    std::optional<std::string> chosen;
    // The book answer "cancel" cancels; any other text is taken as the folder.
    if (const std::optional<std::string> given = book_.take(title)) {
        if (*given != "cancel") chosen = *given;
    } else if (options_.folder) {
        chosen = options_.folder;
    } else if (options_.mode != AnswerMode::No) {
        fail("no answer given", title, "choose a folder");
        return false;
    }
    err_ << "[folder] " << title << " -> " << (chosen ? *chosen : "cancelled") << "\n" << std::flush;
    // The folder pointer may be null; it is written only when a folder was chosen.
    if (chosen && folder) *folder = *chosen;
    return chosen.has_value();
}

// Does not flush; every caller flushes after it.
void ScriptedInterface::write_form(const FormRequest &form) {
    err_ << "[form " << form.dialog << "] " << form.title << "\n";
    for (const FormField &f : form.fields) write_field(err_, f);
}

// The answer for a form: the answers file, the options for its dialog, then the answer mode.
std::optional<FormAnswer> ScriptedInterface::form_answer(const FormRequest &form, bool *fits) {
    *fits = true;
    // A line that does not parse sets fits to false, so run_form does not write a second failure
    // for the same form.
    if (const std::optional<std::string> given = book_.take(form.title)) {
        std::optional<FormAnswer> answer = parse_form_answer(*given);
        if (!answer) {
            *fits = false;
            fail("answer \"" + *given + "\" does not fit", form.title, "form " + std::to_string(form.dialog));
        }
        return answer;
    }
    if (auto it = options_.forms.find(form.dialog); it != options_.forms.end()) return it->second;
    if (options_.mode == AnswerMode::Yes || options_.mode == AnswerMode::YesToAll) return default_form_answer(form);
    // Mode No cancels the form: confirm is false, with no push and no ticks.
    if (options_.mode == AnswerMode::No) return FormAnswer{false, 0, {}};
    // Reached only in mode None; run_form reports it as unanswered.
    return std::nullopt;
}

FormResult ScriptedInterface::run_form(const FormRequest &form) {
    write_form(form);
    err_ << std::flush;
    bool fits = true;
    const std::optional<FormAnswer> answer = form_answer(form, &fits);
    FormResult result;
    if (!answer) {
        if (fits) fail("no answer given", form.title, "form " + std::to_string(form.dialog));
        // Failures return the default result: not confirmed, no ticks, row -1, nothing pushed.
        return result;
    }
    const std::optional<int> row = chosen_row(form, *answer);
    if (!row) {
        fail("answer \"" + form_answer_text(*answer) + "\" does not fit", form.title, "form " + std::to_string(form.dialog));
        return result;
    }
    // Ticks start from the form's own states and are then overridden by the answer's, so boxes the
    // answer does not name keep their state. An id named only in the answer is still added.
    for (const FormField &f : form.fields)
        if (f.type == FormField::Type::Tick) result.ticks[f.id] = f.ticked;
    for (const auto &[id, on] : answer->ticks) result.ticks[id] = on;
    // A push is never a confirmation, even when the answer also says "ok".
    result.confirmed = answer->confirm && !answer->push;
    result.pushed = answer->push;
    result.selected_row = *row;
    err_ << "  -> " << form_answer_text(*answer);
    // A select answer echoes the row it resolved to, counted from 1.
    if (!answer->select.empty()) err_ << " (row " << *row + 1 << ")";
    err_ << "\n" << std::flush;
    return result;
}

void ScriptedInterface::show_form(const FormRequest &form) {
    // The first showing writes the whole form and keeps a copy. Later showings compare only Text
    // and StatusBar fields, matched by id and type, where the last match wins. They write each
    // non-empty text that is new or changed, then replace the copy, so the next comparison is
    // against this showing.
    auto it = shown_.find(form.dialog);
    if (it == shown_.end()) {
        write_form(form);
        err_ << std::flush;
        shown_[form.dialog] = form;
        return;
    }
    for (const FormField &f : form.fields) {
        if (f.type != FormField::Type::Text && f.type != FormField::Type::StatusBar) continue;
        const FormField *before = nullptr;
        for (const FormField &old : it->second.fields)
            if (old.id == f.id && old.type == f.type) before = &old;
        if (!f.text.empty() && (!before || before->text != f.text))
            err_ << "[form " << form.dialog << "] " << without_final_newline(f.text) << "\n";
    }
    err_ << std::flush;
    it->second = form;
}

// After closing, the next show_form of this dialog writes the whole form again.
void ScriptedInterface::close_form(int dialog) { shown_.erase(dialog); }

}  // namespace qx::ui
