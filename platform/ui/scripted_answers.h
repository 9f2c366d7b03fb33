// Answers for scripted runs: the answers file and the texts of single answers.
//
// Answers file, one answer a line:
//     <title> | <answer>
// A dialog (question, prompt, folder chooser or form) takes the first unused line whose title
// equals its own (blanks around both parts are ignored; the title "*" matches any dialog); the
// line is then used up, so the same title can be answered differently each time it comes up.
// Blank lines and lines starting with '#' are skipped. The answer is read by the kind of dialog:
//     question      yes | no | all          (y, n, a; "all" is Yes where yes-to-all is not offered)
//     prompt        a button, by its name or first letter ("Overwrite", "o")
//     folder        the folder, or "cancel"
//     form          ok | cancel | push <field id>, then tick boxes to set: <field id>=on|off
//                   ("ok 1202=off", "push 1204")
//     form with a list of rows (numbered from 1 as they are written):
//                   ok row=<number>   choose that row and press OK ("ok row=3")
//                   select <text>     choose the first row whose first cell is <text>, compared
//                                     without case ("select ABC123")
//                   ok                press OK with the row the form selected (none: no row)
//                   A choice that leaves OK disabled is refused by the form, which runs again
//                   and takes the next answer.
// For example:
//     # bulk replace of last year's extracts
//     VANT Dudazuvu Zaveravere Bulk Replace | ok 1203=off
//     Select folder that contains extract files. | /srv/extracts/2025/
//     Replace Post File | all
#pragma once

#include "ui.h"

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qx::ui {

// The answer to a form: OK or Cancel, or a link or button pushed; tick boxes set on the way;
// the row of its list to choose, by number or by its first cell.
struct FormAnswer {
    bool confirm = true;
    int push = 0;
    std::map<int, bool> ticks;
    int row = 0;                              // from 1; 0: the row the form selected
    std::string select{};                     // not empty: the row whose first cell this is
};

std::optional<Answer> parse_question_answer(const std::string &answer, bool offer_all);
// The letter of the button named, 0 when none fits.
char parse_prompt_answer(const std::string &answer, const std::vector<std::string> &buttons);
std::optional<FormAnswer> parse_form_answer(const std::string &answer);
// "ok 1202=off", "cancel", "push 1204", "ok row=3", "select ABC123".
std::string form_answer_text(const FormAnswer &answer);

class AnswerBook {
public:
    struct Line {
        std::string title, answer;
        std::string where;                    // "file:line"
        bool used = false;
    };
    // Adds the lines of an answers file; false with `error` naming the first bad line.
    bool read(std::istream &in, const std::string &source, std::string *error);
    // The first unused answer for `title`, then used up.
    std::optional<std::string> take(const std::string &title);
    std::vector<Line> unused() const;

private:
    std::vector<Line> lines_;
};

}  // namespace qx::ui
