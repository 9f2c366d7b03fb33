#include "ui.h"

#include <cstdio>

namespace qx::ui {
namespace {

class StderrInterface final : public UserInterface {
public:
    void message(const std::string &title, const std::string &text) override {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    }
};

StderrInterface default_interface;
UserInterface *installed = nullptr;

}  // namespace

UserInterface &current() { return installed ? *installed : default_interface; }

UserInterface *install(UserInterface *ui) {
    UserInterface *previous = installed;
    installed = ui;
    return previous;
}

}  // namespace qx::ui
