// The user interface for runs without a person: every text goes to `err` (standard error) in a
// stable form, answers come from the options and the answers file (scripted_answers.h).
// A dialog nobody answered never waits: it answers No / Cancel, says
//     no answer given for "<title>": <text>
// and marks the run failed, so that the host can end with exit code 1.
//
// What is written, one item a line (texts as they are, line breaks included):
//     [message] <title>: <text>                     [warning] <title>: <text>
//     [question] <title>: <text> [y/N] -> yes       [prompt] <title>: <text> [Skip|Overwrite] -> S
//     [status] <line>                               (a line repeated or cleared is not written,
//                                                    nor one within the status interval)
//     [progress] <title>: <text>  /  [progress] 40% <text>  /  [progress] done
//     [folder] <title> -> <folder>  (or -> cancelled)
//     [form 2001] <title>, then one line a control ("  <text>", "  [x] <label> (1202)",
//     "  <link> (1204)", "  [40%]"; a list: its heading, then its rows numbered from 1, the
//     selected one marked "  > 2) <row>"), then "  -> ok 1202=off" (or cancel, push 1204,
//     ok row=2, select <text> (row 2));
//     a form shown again writes only its changed texts: "[form 8002] <text>"
#pragma once

#include "host_api.h"
#include "scripted_answers.h"
#include "ui.h"

#include <chrono>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qx::ui {

struct ScriptedOptions {
    // Yes and YesToAll press OK on forms; on a list's form with the row it selected (a list
    // with none selected, or whose OK is disabled, is left unanswered).
    AnswerMode mode = AnswerMode::None;
    std::optional<std::string> folder;        // what every folder chooser returns
    std::map<int, FormAnswer> forms;          // by dialog id, every time it runs (pushes ignored)
    // A status line changes with every record a long run writes: with an interval, a line is
    // written only when the interval has passed since the last one written (0: every change).
    std::chrono::milliseconds status_interval{0};
};

class ScriptedInterface : public UserInterface {
public:
    explicit ScriptedInterface(ScriptedOptions options = {});
    ScriptedInterface(ScriptedOptions options, std::ostream &err);

    // Adds an answers file; false with `error` when it cannot be read or a line is malformed.
    bool load_answers(const std::string &path, std::string *error);
    bool load_answers(std::istream &in, const std::string &source, std::string *error);
    // True once a dialog had no answer (or an answer that did not fit it).
    bool failed() const { return failed_; }
    // Lines of the answers file no dialog asked for.
    std::vector<AnswerBook::Line> unused_answers() const { return book_.unused(); }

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

private:
    void fail(const std::string &why, const std::string &title, const std::string &text);
    void write_form(const FormRequest &form);
    std::optional<FormAnswer> form_answer(const FormRequest &form, bool *fits);

    ScriptedOptions options_;
    std::ostream &err_;
    AnswerBook book_;
    bool failed_ = false;
    std::string last_status_;
    std::optional<std::chrono::steady_clock::time_point> last_status_written_;
    std::optional<std::pair<int, std::string>> last_progress_;
    std::map<int, FormRequest> shown_;
};

}  // namespace qx::ui
