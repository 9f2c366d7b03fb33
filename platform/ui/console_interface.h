// The user interface for a person at a terminal. Boxes and questions are written to `out` and
// answered from lines read from `in`; the status line and progress bar are drawn on `err`, and
// only when it is a terminal. End of input answers No / Cancel, so a closed input never hangs.
#pragma once

#include "ui.h"

#include <chrono>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qx::ui {

class ConsoleInterface : public UserInterface {
public:
    // Standard input and output; status and progress on standard error when it is a terminal.
    ConsoleInterface();
    ConsoleInterface(std::istream &in, std::ostream &out, std::ostream &err, bool err_is_terminal);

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

    struct Choice;   // one numbered choice of a form

private:
    void box(const std::string &heading, const std::string &text);
    std::optional<std::string> read_reply(const std::string &prompt);
    void draw(const std::string &line);
    void clear_line();
    std::vector<Choice> form_choices(const FormRequest &form) const;
    void print_form(const FormRequest &form, const std::vector<Choice> &choices);
    std::optional<size_t> read_choice(const std::vector<Choice> &choices, std::optional<size_t> fallback);

    std::istream &in_;
    std::ostream &out_;
    std::ostream &err_;
    bool terminal_;
    bool line_drawn_ = false;
    // When the status line was last drawn: a terminal is redrawn at most every STATUS_REDRAW.
    std::optional<std::chrono::steady_clock::time_point> status_drawn_;
    std::string progress_title_;
    std::map<int, FormRequest> shown_;        // forms on screen, as last drawn
};

}  // namespace qx::ui
