// User interface for tests: records every message shown, in order.
#pragma once

#include "ui.h"

#include <string>
#include <vector>

class RecordingUi final : public qx::ui::UserInterface {
public:
    struct Message {
        std::string title, text;
    };
    RecordingUi() { previous_ = qx::ui::install(this); }
    ~RecordingUi() override { qx::ui::install(previous_); }
    void message(const std::string &title, const std::string &text) override {
        messages.push_back({title, text});
    }
    std::vector<Message> messages;

private:
    qx::ui::UserInterface *previous_;
};
