/*
 * Implements the test interface declared in recording_interface.h: each call first goes through
 * record, which appends an Entry and hands it back so the call can add its own fields. Calls that
 * need an answer then take the front of their queue, falling back to a default when the test
 * queued nothing. Message boxes, warnings, questions and prompts also land in messages, progress
 * updates in percentages. The form helpers at the end only fill form_results for later run_form
 * calls.
 */
#include "recording_interface.h"

#include "ui_text.h"

namespace qx::ui {

using Kind = RecordingInterface::Kind;

RecordingInterface::Entry &RecordingInterface::record(Kind kind, const std::string &title, const std::string &text) {
    Entry entry;
    entry.kind = kind;
    entry.title = title;
    entry.text = text;
    entries.push_back(std::move(entry));
    // The reference is valid only until the next push, since entries may reallocate.
    return entries.back();
}

template <class T> std::optional<T> RecordingInterface::take(std::deque<T> &queue) {
    // Empty queue gives nullopt, and each caller picks its own default.
    if (queue.empty()) return std::nullopt;
    T front = std::move(queue.front());
    queue.pop_front();
    return front;
}

void RecordingInterface::message(const std::string &title, const std::string &text) {
    record(Kind::Message, title, text);
    messages.push_back({title, text});
}

void RecordingInterface::warning(const std::string &title, const std::string &text) {
    record(Kind::Warning, title, text);
    messages.push_back({title, text});
}

Answer RecordingInterface::ask(const std::string &title, const std::string &text, char default_answer, bool warning,
                               bool offer_all) {
    Entry &entry = record(offer_all ? Kind::QuestionWithAll : Kind::Question, title, text);
    entry.default_answer = default_answer;
    entry.warning = warning;
    messages.push_back({title, text});
    const Answer a = take(answers).value_or(default_or_no(default_answer));
    // A queued YesToAll for a question without the all choice counts as Yes.
    return a == Answer::YesToAll && !offer_all ? Answer::Yes : a;
}

char RecordingInterface::prompt(const std::string &title, const std::string &text,
                                const std::vector<std::string> &buttons, char default_letter) {
    Entry &entry = record(Kind::Prompt, title, text);
    entry.default_answer = default_letter;
    entry.buttons = buttons;
    messages.push_back({title, text});
    // A queued letter comes back as queued, whether or not a button carries it.
    if (std::optional<char> letter = take(prompt_letters)) return *letter;
    return default_letter ? default_letter : refusal_letter(buttons);
}

void RecordingInterface::status(const std::string &line) { record(Kind::Status, "", line); }

void RecordingInterface::progress_start(const std::string &title, const std::string &text) {
    record(Kind::ProgressStart, title, text);
}

void RecordingInterface::progress_update(int percent, const std::string &text) {
    record(Kind::ProgressUpdate, "", text).percent = percent;
    percentages.push_back(percent);
}

void RecordingInterface::progress_end() { record(Kind::ProgressEnd, "", ""); }

bool RecordingInterface::choose_folder(const std::string &title, const std::string &topic, std::string *folder) {
    // Text keeps the folder the caller passed in, or "" for a null folder.
    record(Kind::Folder, title, folder ? *folder : "").topic = topic;
    std::optional<std::optional<std::string>> chosen = take(folders);
    // An empty queue and a queued cancel both give false and leave folder untouched.
    if (!chosen || !*chosen) return false;
    if (folder) *folder = **chosen;
    return true;
}

FormResult RecordingInterface::run_form(const FormRequest &form) {
    Entry &entry = record(Kind::FormRun, form.title, "");
    entry.dialog = form.dialog;
    entry.fields = form.fields;
    // An empty queue gives a default FormResult, the same value cancel_form queues.
    return take(form_results).value_or(FormResult{});
}

void RecordingInterface::show_form(const FormRequest &form) {
    Entry &entry = record(Kind::FormShow, form.title, "");
    entry.dialog = form.dialog;
    entry.fields = form.fields;
}

void RecordingInterface::close_form(int dialog) { record(Kind::FormClose, "", "").dialog = dialog; }

void RecordingInterface::confirm_form(std::map<int, bool> ticks) {
    FormResult result;
    // OK is pressed with exactly the given ticks and no row.
    result.confirmed = true;
    result.ticks = std::move(ticks);
    form_results.push_back(std::move(result));
}

void RecordingInterface::push_in_form(int field) {
    FormResult result;
    // Only pushed is set, so the form is not confirmed.
    result.pushed = field;
    form_results.push_back(std::move(result));
}

void RecordingInterface::select_row_in_form(int row) {
    FormResult result;
    result.confirmed = true;
    result.selected_row = row;
    form_results.push_back(std::move(result));
}

std::vector<RecordingInterface::Entry> RecordingInterface::of_kind(Kind kind) const {
    // Entries are copied, so changes to the result leave entries as it was.
    std::vector<Entry> found;
    for (const Entry &e : entries)
        if (e.kind == kind) found.push_back(e);
    return found;
}

}  // namespace qx::ui
