#include "ui.h"

#include "ui_services.h"

#include <cstdio>

namespace qx::ui {
namespace {

// An interface nobody answers: a question or prompt is told as a message and takes its default
// (No when there is none).
class DefaultAnswers : public UserInterface {
public:
    Answer ask(const std::string &title, const std::string &text, char default_answer, bool, bool) override {
        message(title, text);
        return default_answer == 'Y' ? Answer::Yes : Answer::No;
    }
    char prompt(const std::string &title, const std::string &text, const std::vector<std::string> &,
                char default_letter) override {
        message(title, text);
        return default_letter;
    }
};

// Used until the host installs its own: writes every text to standard error, never waiting.
class WriteOnlyInterface final : public DefaultAnswers {
public:
    void message(const std::string &title, const std::string &text) override {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    }
    void status(const std::string &) override {}
    void progress_start(const std::string &, const std::string &) override {}
    void progress_update(int, const std::string &) override {}
    void progress_end() override {}
    bool choose_folder(const std::string &, const std::string &, std::string *) override { return false; }
    FormResult run_form(const FormRequest &) override { return FormResult{}; }
};

WriteOnlyInterface default_interface;
UserInterface *installed = nullptr;

// An unattended run: the interface in force keeps its status line and progress bar, but nothing
// is shown that a person would have to acknowledge or answer. Texts go to the run's sink, and
// each question takes its default answer (No when it has none).
class UnattendedInterface final : public DefaultAnswers {
public:
    UNATTENDED_SINK sink = nullptr;
    UserInterface *inner = nullptr;

    void message(const std::string &title, const std::string &text) override { sink(title.c_str(), text.c_str()); }
    void status(const std::string &line) override { inner->status(line); }
    void progress_start(const std::string &title, const std::string &text) override { inner->progress_start(title, text); }
    void progress_update(int percent, const std::string &text) override { inner->progress_update(percent, text); }
    void progress_end() override { inner->progress_end(); }
    bool choose_folder(const std::string &title, const std::string &, std::string *) override {
        message(title, "");
        return false;
    }
    FormResult run_form(const FormRequest &form) override {
        message(form.title, "");
        return FormResult{};
    }
    void show_form(const FormRequest &form) override { inner->show_form(form); }
    void close_form(int dialog) override { inner->close_form(dialog); }
};

UnattendedInterface unattended;

}  // namespace

UserInterface &current() {
    UserInterface &in_force = installed ? *installed : default_interface;
    if (!unattended.sink) return in_force;
    unattended.inner = &in_force;
    return unattended;
}

bool running_unattended() { return unattended.sink != nullptr; }

UserInterface *install(UserInterface *ui) {
    UserInterface *previous = installed;
    installed = ui;
    return previous;
}

}  // namespace qx::ui

void Set_Unattended_gfor010(UNATTENDED_SINK sink) { qx::ui::unattended.sink = sink; }
