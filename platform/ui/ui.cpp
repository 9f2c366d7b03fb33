#include "ui.h"

#include <cstdio>

namespace qx::ui {
namespace {

// Used until the host installs its own: writes every text to standard error and answers each
// question with its default (No when there is none), never waiting.
class WriteOnlyInterface final : public UserInterface {
public:
    void message(const std::string &title, const std::string &text) override {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    }
    Answer ask(const std::string &title, const std::string &text, char default_answer, bool, bool) override {
        message(title, text);
        return default_answer == 'Y' ? Answer::Yes : Answer::No;
    }
    char prompt(const std::string &title, const std::string &text, const std::vector<std::string> &,
                char default_letter) override {
        message(title, text);
        return default_letter;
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

}  // namespace

UserInterface &current() { return installed ? *installed : default_interface; }

UserInterface *install(UserInterface *ui) {
    UserInterface *previous = installed;
    installed = ui;
    return previous;
}

}  // namespace qx::ui
