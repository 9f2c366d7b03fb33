// The user interfaces a host installs (host_api.h): one console or one scripted interface at a
// time, owned here, and the previous interface kept to be put back.
#include "host_api.h"

#include "console_interface.h"
#include "scripted_interface.h"
#include "ui.h"

#include <memory>

namespace qx::ui {
namespace {

// Owned holds the installed interface; scripted points into owned only when that interface is a
// ScriptedInterface; previous is the interface the first install replaced; active tells whether
// previous is worth putting back.
struct Installed {
    std::unique_ptr<UserInterface> owned;
    ScriptedInterface *scripted = nullptr;
    UserInterface *previous = nullptr;
    bool active = false;
};

Installed &installed() {
    static Installed state;
    return state;
}

void put_in_force(std::unique_ptr<UserInterface> ui, ScriptedInterface *scripted) {
    Installed &state = installed();
    UserInterface *replaced = install(ui.get());
    // Only the first install after an uninstall records what it replaced, so console followed by
    // scripted still returns to the interface that was there before either.
    if (!state.active) state.previous = replaced;
    // The replaced owned interface is freed only now, after install has already switched away from
    // it.
    state.owned = std::move(ui);
    state.scripted = scripted;
    state.active = true;
}

}  // namespace

void install_console() { put_in_force(std::make_unique<ConsoleInterface>(), nullptr); }

bool install_scripted(const ScriptedSetup &setup, std::string *error) {
    ScriptedOptions options;
    options.mode = setup.mode;
    options.folder = setup.folder;
    options.status_interval = std::chrono::milliseconds(setup.status_interval_ms);
    auto scripted = std::make_unique<ScriptedInterface>(options);
    // On a bad answers file, error is filled by load_answers, nothing is installed and the current
    // interface stays.
    if (!setup.answers_file.empty() && !scripted->load_answers(setup.answers_file, error)) return false;
    ScriptedInterface *raw = scripted.get();
    put_in_force(std::move(scripted), raw);
    return true;
}

bool scripted_run_failed() {
    const Installed &state = installed();
    return state.scripted && state.scripted->failed();
}

void uninstall() {
    Installed &state = installed();
    if (!state.active) return;
    // Put back first, so the current interface never names the one reset frees.
    install(state.previous);
    state.owned.reset();
    state.scripted = nullptr;
    state.previous = nullptr;
    state.active = false;
}

int choose_row(int dialog, const std::string &title, const std::vector<std::string> &rows) {
    FormField list;
    list.id = 1;
    list.type = FormField::Type::List;
    list.rows = rows;
    const FormResult result = current().run_form({dialog, title, {list}});
    // -1 for cancel, no row chosen or a row beyond the list; e.g. three rows and selected_row 3
    // gives -1.
    if (!result.confirmed || result.selected_row < 0 || size_t(result.selected_row) >= rows.size()) return -1;
    return result.selected_row;
}

}  // namespace qx::ui
