// The user interface for tests: records every call and answers from queues the test fills.
// An empty queue gives the call's default answer (No, Cancel or nothing chosen when it has none),
// so a test can also assert what happens when nobody answers.
#pragma once

#include "ui.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace qx::ui {

class RecordingInterface : public UserInterface {
public:
    enum class Kind {
        Message, Warning, Question, QuestionWithAll, Prompt, Status, ProgressStart, ProgressUpdate,
        ProgressEnd, Folder, FormRun, FormShow, FormClose,
    };
    struct Entry {
        Kind kind = Kind::Message;
        std::string title;
        std::string text;                     // folder chooser: the folder it was given
        char default_answer = 0;              // questions: 'Y', 'N', 0; prompts: the default letter
        bool warning = false;                 // warning questions
        std::vector<std::string> buttons;     // prompts
        int percent = -1;                     // progress updates
        std::string topic;                    // folder chooser: its help topic
        int dialog = 0;                       // forms
        std::vector<FormField> fields;        // forms
    };
    struct Message {
        std::string title, text;
    };

    void message(const std::string &title, const std::string &text) override;
    void warning(const std::string &title, const std::string &text) override;
    Answer ask(const std::string &title, const std::string &text, char default_answer, bool warning,
               bool offer_all) override;
    char prompt(const std::string &title, const std::string &text, const std::vector<std::string> &buttons,
                char default_letter) override;
    void status(const std::string &line) override;
    void progress_start(const std::string &title, const std::string &text) override;
    void progress_update(int percent, const std::string &text) override;
    void progress_end() override;
    bool choose_folder(const std::string &title, const std::string &topic, std::string *folder) override;
    FormResult run_form(const FormRequest &form) override;
    void show_form(const FormRequest &form) override;
    void close_form(int dialog) override;

    // Queues answers: confirm_form ticks the given boxes (id, state) and presses OK.
    void answer(Answer a) { answers.push_back(a); }
    void answer_prompt(char letter) { prompt_letters.push_back(letter); }
    void answer_folder(const std::string &folder) { folders.push_back(folder); }
    void cancel_folder() { folders.push_back(std::nullopt); }
    void confirm_form(std::map<int, bool> ticks = {});
    void cancel_form() { form_results.push_back(FormResult{}); }
    void push_in_form(int field);
    // Chooses the list's row `row` (from 0) and presses OK.
    void select_row_in_form(int row);

    // The entries of one kind, in order.
    std::vector<Entry> of_kind(Kind kind) const;

    std::vector<Entry> entries;               // every call, in order
    std::vector<Message> messages;            // message boxes, warnings, questions and prompts
    std::vector<int> percentages;             // progress updates
    std::deque<Answer> answers;
    std::deque<char> prompt_letters;
    std::deque<std::optional<std::string>> folders;   // nullopt: cancelled
    std::deque<FormResult> form_results;

private:
    Entry &record(Kind kind, const std::string &title, const std::string &text);
    template <class T> static std::optional<T> take(std::deque<T> &queue);
};

}  // namespace qx::ui
