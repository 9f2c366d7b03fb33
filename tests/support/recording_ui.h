// The recording user interface, installed for the life of the object: every message, question,
// progress step and form of the code under test lands in `entries` (and the boxes and questions
// also in `messages`); answers come from the queues (see qx::ui::RecordingInterface).
#pragma once

#include "recording_interface.h"

class RecordingUi final : public qx::ui::RecordingInterface {
public:
    RecordingUi();
    ~RecordingUi() override;
    RecordingUi(const RecordingUi &) = delete;
    RecordingUi &operator=(const RecordingUi &) = delete;

private:
    qx::ui::UserInterface *previous_;
};
