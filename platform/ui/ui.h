// User-interface services of the suite: every message the platform shows goes through the
// implementation the host installs (console, scripted or, in tests, recording).
#pragma once

#include <string>

namespace qx::ui {

class UserInterface {
public:
    virtual ~UserInterface() = default;
    // A message box with a title and a text, acknowledged by the user.
    virtual void message(const std::string &title, const std::string &text) = 0;
};

// The implementation in force; by default messages go to standard error.
UserInterface &current();
// Installs an implementation (null: the default); returns the one it replaces.
UserInterface *install(UserInterface *ui);

}  // namespace qx::ui
