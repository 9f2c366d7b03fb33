// User interface for tests: records every call, answers from queues.
#pragma once

#include "ui.h"

#include <deque>
#include <string>
#include <vector>

class RecordingUi final : public qx::ui::UserInterface {
public:
    struct Message {
        std::string title, text;
    };
    RecordingUi() { previous_ = qx::ui::install(this); }
    ~RecordingUi() override { qx::ui::install(previous_); }
    void message(const std::string &title, const std::string &text) override { messages.push_back({title, text}); }
    qx::ui::Answer ask(const std::string &title, const std::string &text, char, bool, bool) override {
        messages.push_back({title, text});
        if (answers.empty()) return qx::ui::Answer::No;
        const qx::ui::Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    char prompt(const std::string &title, const std::string &text, const std::vector<std::string> &, char d) override {
        messages.push_back({title, text});
        return d;
    }
    void status(const std::string &) override {}
    void progress_start(const std::string &, const std::string &) override {}
    void progress_update(int percent, const std::string &) override { percentages.push_back(percent); }
    void progress_end() override {}
    bool choose_folder(const std::string &, const std::string &, std::string *) override { return false; }
    qx::ui::FormResult run_form(const qx::ui::FormRequest &) override { return {}; }

    std::vector<Message> messages;
    std::deque<qx::ui::Answer> answers;
    std::vector<int> percentages;

private:
    qx::ui::UserInterface *previous_;
};
