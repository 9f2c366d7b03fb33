// fp_FORM and its fields: a form made from a registered dialog, run through the user interface.
#include "dialog_registry.h"
#include "forms.h"
#include "host_api.h"
#include "ui.h"

#include <algorithm>
#include <map>

using qx::ui::FormField;
using qx::ui::FormRequest;
using qx::ui::FormResult;

namespace {

using Ticks = std::map<int, bool>;

// String fields show as text.
FormField::Type type_of(fp_FIELD::Kind kind) {
    switch (kind) {
    case fp_FIELD::Kind::Tick: return FormField::Type::Tick;
    case fp_FIELD::Kind::Link: return FormField::Type::Link;
    case fp_FIELD::Kind::String: break;
    }
    return FormField::Type::Text;
}

// A control as the form shows it: the dialog's text unless a field of the form says otherwise.
void apply_field(const fp_FIELD &field, const Ticks &ticks, FormField *shown) {
    // Only a string field that was given a value overrides the dialog's text; a tick field always
    // takes its state from the tick map, which must hold its id.
    if (field.kind() == fp_FIELD::Kind::String) {
        const auto &text = static_cast<const fp_STRING_FIELD &>(field);
        if (text.is_set()) shown->text = text.get().c_str();
    } else if (field.kind() == fp_FIELD::Kind::Tick) {
        shown->ticked = ticks.at(field.id());
    }
}

// Builds the request in the dialog's control order: each control takes at most one field with its
// id, and that field is then used up; fields matching no control, or all fields when the dialog is
// not registered, follow at the end with empty text.
FormRequest request_for(int dialog, const std::vector<fp_FIELD *> &fields, const Ticks &ticks) {
    FormRequest request;
    request.dialog = dialog;
    std::vector<const fp_FIELD *> unplaced(fields.begin(), fields.end());
    if (const std::optional<qx::ui::Dialog> resource = qx::ui::find_dialog(dialog)) {
        request.title = resource->title;
        for (const qx::ui::DialogControl &control : resource->controls) {
            FormField shown = qx::ui::form_field(control.id, qx::ui::field_type(control.type), control.text);
            for (auto it = unplaced.begin(); it != unplaced.end(); ++it) {
                if ((*it)->id() != control.id) continue;
                apply_field(**it, ticks, &shown);
                unplaced.erase(it);
                break;
            }
            request.fields.push_back(std::move(shown));
        }
    }
    for (const fp_FIELD *field : unplaced) {
        FormField shown = qx::ui::form_field(field->id(), type_of(field->kind()), "");
        apply_field(*field, ticks, &shown);
        request.fields.push_back(std::move(shown));
    }
    return request;
}

// Snapshot of every tick field's current state, keyed by field id; with two tick fields of one id,
// the later one wins.
Ticks ticks_of(const std::vector<fp_FIELD *> &fields) {
    Ticks ticks;
    for (const fp_FIELD *field : fields)
        if (field->kind() == fp_FIELD::Kind::Tick) ticks[field->id()] = static_cast<const fp_TICK_FIELD *>(field)->get();
    return ticks;
}

// Takes the states the user set, for the tick boxes the form has.
void take_ticks(const Ticks &from, Ticks *into) {
    // Ids missing from `into` are skipped, so `into` keeps exactly the tick ids of the form's
    // fields.
    for (const auto &[id, on] : from)
        if (into->count(id)) (*into)[id] = on;
}

// Forms the host answers itself, by dialog id: their tick states.
std::map<int, Ticks> &host_answers() {
    static std::map<int, Ticks> answers;
    return answers;
}

}  // namespace

namespace qx::ui {

// Replaces any answer stored earlier for the dialog; it applies to every later process() of that
// dialog until clear_form_answers.
void answer_form(int dialog, const std::map<int, bool> &ticks) { host_answers()[dialog] = ticks; }

void clear_form_answers() { host_answers().clear(); }

}  // namespace qx::ui

// ---- fields -----------------------------------------------------------------------------------

fp_FIELD::fp_FIELD(fp_FORM *form, int id, Kind kind) : form_(form), id_(id), kind_(kind) {
    // Registering with the form here and leaving it in the destructor keep the form's field list
    // to fields that still exist.
    if (form_) form_->attach(this);
}

fp_FIELD::~fp_FIELD() {
    if (form_) form_->detach(this);
}

fp_STRING_FIELD::fp_STRING_FIELD(fp_FORM *form, int id, int capacity)
    : fp_FIELD(form, id, Kind::String), capacity_(capacity) {}

void fp_STRING_FIELD::set(const cLBW_STRING &text) {
    std::string value = text.c_str();
    // A positive capacity cuts the text: capacity 5 turns "abcdefgh" into "abcde"; a capacity of
    // zero or less keeps it whole.
    if (capacity_ > 0 && value.size() > size_t(capacity_)) value.resize(size_t(capacity_));
    text_ = cLBW_STRING(std::move(value));
    set_ = true;
}

fp_TICK_FIELD::fp_TICK_FIELD(fp_FORM *form, int id) : fp_FIELD(form, id, Kind::Tick) {}

fp_LINK_FIELD::fp_LINK_FIELD(fp_FORM *form, int id) : fp_FIELD(form, id, Kind::Link) {}

// ---- the form ---------------------------------------------------------------------------------

fp_FORM::fp_FORM(int dialog, void *instance) : dialog_(dialog), instance_(instance) {}

fp_FORM::~fp_FORM() = default;

void fp_FORM::attach(fp_FIELD *field) { fields_.push_back(field); }

void fp_FORM::detach(fp_FIELD *field) { std::erase(fields_, field); }

bool fp_FORM::open(bool modal) {
    modal_ = modal;
    // Opening succeeds exactly when the dialog id is registered.
    return qx::ui::find_dialog(dialog_).has_value();
}

bool fp_FORM::process() {
    // Ticks start from the fields and collect the user's changes across reruns of the loop below;
    // fields are written back only when the form ends confirmed or by a button.
    Ticks ticks = ticks_of(fields_);
    if (auto given = host_answers().find(dialog_); given != host_answers().end()) {
        // The host gave the answer: the form is shown as answered and confirmed without waiting.
        take_ticks(given->second, &ticks);
        qx::ui::current().show_form(request_for(dialog_, fields_, ticks));
        for (fp_FIELD *field : fields_)
            if (field->kind() == fp_FIELD::Kind::Tick) static_cast<fp_TICK_FIELD *>(field)->set(ticks.at(field->id()));
        return true;
    }
    for (;;) {
        qx::ui::commit_before_waiting();   // nothing stays uncommitted while the user looks at the form
        const FormResult result = qx::ui::current().run_form(request_for(dialog_, fields_, ticks));
        take_ticks(result.ticks, &ticks);
        // A pushed button keeps the form running when field_pushed returns 0, which the default
        // handler always does; the ticks chosen so far carry into the next run.
        if (result.pushed && field_pushed(result.pushed) == 0) continue;
        // When cancelled, tick fields keep the states they had before the form was run.
        if (!result.pushed && !result.confirmed) return false;
        for (fp_FIELD *field : fields_)
            if (field->kind() == fp_FIELD::Kind::Tick) static_cast<fp_TICK_FIELD *>(field)->set(ticks.at(field->id()));
        return true;
    }
}

// Each default handler has no effect and returns 0, or true for validation and exit; process
// consults only field_pushed.
int fp_FORM::common_field_entered(int) { return 0; }
int fp_FORM::common_field_exited(int) { return 0; }
int fp_FORM::field_entry(int) { return 0; }
int fp_FORM::field_exit(int) { return 0; }
int fp_FORM::field_pushed(int) { return 0; }
int fp_FORM::field_browser(int) { return 0; }
bool fp_FORM::field_validate(int) { return true; }
bool fp_FORM::form_exit(bool) { return true; }
int fp_FORM::key_pressed(int) { return 0; }
LRESULT fp_FORM::dialog_procedure(UINT, WPARAM, LPARAM) { return 0; }
const char *fp_FORM::registry_key() { return nullptr; }
LRESULT fp_FORM::notify(UINT, WPARAM, LPARAM) { return 0; }
