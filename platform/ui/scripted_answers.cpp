/*
 * Reads scripted answers: AnswerBook collects "title | answer" lines from a stream and hands each
 * one out once, to the first title asking for it. The parse functions turn an answer text into a
 * question Answer, a button letter or a FormAnswer, giving nullopt or 0 when the text does not
 * fit, and form_answer_text writes a FormAnswer back in the same words.
 */
#include "scripted_answers.h"

#include "ui_text.h"

#include <cctype>
#include <istream>
#include <sstream>

namespace qx::ui {
namespace {

std::string trim(const std::string &s) {
    size_t begin = 0, end = s.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(s[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(s[end - 1]))) --end;
    return s.substr(begin, end - begin);
}

std::string lower(std::string s) {
    for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::optional<int> field_id(const std::string &text) {
    // Digits only and at most 9 of them, so stoi cannot overflow; "", "-1" and "+2" fail, and
    // "007" gives 7.
    if (text.empty() || text.size() > 9) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    return std::stoi(text);
}

// "1202=on" into the answer's ticks, "row=3" into its row.
bool read_setting(const std::string &word, FormAnswer *answer) {
    const size_t equals = word.find('=');
    if (equals == std::string::npos) return false;
    const std::string value = lower(word.substr(equals + 1));
    if (lower(word.substr(0, equals)) == "row") {
        const std::optional<int> row = field_id(value);
        // Row starts from 1 and is accepted only after ok: "cancel row=1" and "push 5 row=2" both
        // fail.
        if (!row || *row < 1 || answer->push || !answer->confirm) return false;
        answer->row = *row;
        return true;
    }
    const std::optional<int> id = field_id(word.substr(0, equals));
    if (!id || (value != "on" && value != "off")) return false;
    // A repeated id keeps its last setting.
    answer->ticks[*id] = value == "on";
    return true;
}

}  // namespace

std::optional<Answer> parse_question_answer(const std::string &answer, bool offer_all) {
    const std::string a = lower(trim(answer));
    if (a == "y" || a == "yes") return Answer::Yes;
    if (a == "n" || a == "no") return Answer::No;
    // All where it is not offered counts as Yes.
    if (a == "a" || a == "all") return offer_all ? Answer::YesToAll : Answer::Yes;
    return std::nullopt;
}

char parse_prompt_answer(const std::string &answer, const std::vector<std::string> &buttons) {
    const std::string a = lower(trim(answer));
    if (a.empty()) return 0;
    for (const std::string &b : buttons)
        if (lower(plain_label(b)) == a || (a.size() == 1 && find_button({b}, a[0]))) return button_letter(b);
    return 0;
}

std::optional<FormAnswer> parse_form_answer(const std::string &answer) {
    std::istringstream words(answer);
    std::string word;
    FormAnswer result;
    if (!(words >> word)) return std::nullopt;
    word = lower(word);
    if (word == "select") {
        // Everything after select is the answer, trimmed, with no settings read from it.
        std::getline(words, result.select);
        result.select = trim(result.select);
        if (result.select.empty()) return std::nullopt;
        return result;
    }
    if (word == "cancel") {
        result.confirm = false;
    } else if (word == "push") {
        std::string id;
        words >> id;
        // Push needs a numeric id after it; a bare "push" fails.
        if (!field_id(id)) return std::nullopt;
        result.confirm = false;
        result.push = *field_id(id);
    } else if (word != "ok") {
        return std::nullopt;
    }
    // Any word that is not a valid setting rejects the whole answer.
    while (words >> word)
        if (!read_setting(word, &result)) return std::nullopt;
    return result;
}

std::string form_answer_text(const FormAnswer &answer) {
    if (!answer.select.empty()) return "select " + answer.select;
    std::string text = answer.push ? "push " + std::to_string(answer.push) : answer.confirm ? "ok" : "cancel";
    if (answer.row) text += " row=" + std::to_string(answer.row);
    // Ticks come out in ascending id order, so "OK 12=ON row=2" is written back as "ok row=2
    // 12=on".
    for (const auto &[id, on] : answer.ticks) text += " " + std::to_string(id) + (on ? "=on" : "=off");
    return text;
}

// All or nothing: a file with a bad line adds none of its answers.
bool AnswerBook::read(std::istream &in, const std::string &source, std::string *error) {
    std::vector<Line> read;
    std::string text;
    // Number counts every line, blank and comment lines too, so where names the line as it stands
    // in the file.
    for (int number = 1; std::getline(in, text); ++number) {
        const std::string line = trim(text);
        if (line.empty() || line[0] == '#') continue;
        // Split at the first bar, so an answer may itself hold '|'.
        const size_t bar = line.find('|');
        const std::string where = source + ":" + std::to_string(number);
        if (bar == std::string::npos || trim(line.substr(0, bar)).empty() || trim(line.substr(bar + 1)).empty()) {
            if (error) *error = where + ": expected \"title | answer\"";
            return false;
        }
        read.push_back({trim(line.substr(0, bar)), trim(line.substr(bar + 1)), where, false});
    }
    lines_.insert(lines_.end(), read.begin(), read.end());
    return true;
}

std::optional<std::string> AnswerBook::take(const std::string &title) {
    // Lines are searched in file order and "*" matches any title, so a wildcard placed earlier
    // takes a title before its own line does.
    const std::string wanted = trim(title);
    for (Line &line : lines_) {
        if (line.used || (line.title != wanted && line.title != "*")) continue;
        line.used = true;
        return line.answer;
    }
    return std::nullopt;
}

std::vector<AnswerBook::Line> AnswerBook::unused() const {
    // Copies, each with its where, for reporting answers no call asked for.
    std::vector<Line> left;
    for (const Line &line : lines_)
        if (!line.used) left.push_back(line);
    return left;
}

}  // namespace qx::ui
