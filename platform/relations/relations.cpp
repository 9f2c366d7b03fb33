// The relation browser: the involvements of a party listed one per row (account order, name of
// the involved party, role and dates); choosing a row shows that involvement in full, Cancel
// closes the browser.
#include "relations.h"

#include "catalogue.h"
#include "host_api.h"
#include "host.h"
#include "layout_people.h"
#include "practicedb.h"
#include "rm_engine.h"
#include "ui.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int RELATIONS_DIALOG = 9120;
// Field id of the form's only list; the console turns each of its rows into a choice that
// confirms.
constexpr int RELATIONS_LIST = 1;

// One involvement of the party, copied out of the fixed record and its variable part so that rows
// and details can be built from the vector alone.
struct Relation {
    int involved_type = 0;
    int32_t involved_id = 0;
    int type = 0;
    int32_t started = 0;
    int32_t ended = 0;
    int32_t account_order = 0;
    std::string occupation;
};

// Takes at most width - 1 bytes and stops at the first NUL, so a field without a terminator still
// gives a bounded string: a field of width 4 holding "ABCD" gives "ABC".
std::string text_field(const unsigned char *p, size_t width) {
    return std::string(reinterpret_cast<const char *>(p), strnlen(reinterpret_cast<const char *>(p), width - 1));
}

std::string date_text(int32_t date) {
    char text[16];
    return Date_to_Char_genr010(date, text, "/");
}

const std::string &data_folder() { return qx::rm::environment().data_folder; }

// Title, forenames and surname of a person of the persons file; empty when unknown.
std::string person_name(int32_t number) {
    // Opens the persons file for this one lookup and closes it again. Empty parts are skipped and
    // the rest joined by single spaces, so no title, forenames "Ann" and surname "Lee" give "Ann
    // Lee".
    char path[BT_MAX_PATH];
    Set_Path_btrv020(path, data_folder().c_str(), "qdat1101.qxl");
    PositionBlock position{};
    char owner[BT_OWNER_LENGTH] = BT_MODULE_OWNER;
    uint32_t length = sizeof owner;
    if (QXWinBTRV(BT_OPEN, &position, owner, &length, path, 0) != BT_OK) return {};
    unsigned char record[PERSON_RECORD_SIZE + 64] = {}, key[BT_MAX_KEY_LENGTH] = {};
    put_i32(key, number);
    length = sizeof record;
    std::string name;
    if (QXWinBTRV(BT_GET_EQUAL, &position, record, &length, key, 0) == BT_OK) {
        for (const std::string &part : {text_field(record + PERSON_TITLE, PERSON_TITLE_SIZE),
                                        text_field(record + PERSON_FORENAMES, PERSON_FORENAMES_SIZE),
                                        text_field(record + PERSON_SURNAME, PERSON_SURNAME_SIZE)}) {
            if (part.empty()) continue;
            if (!name.empty()) name += ' ';
            name += part;
        }
    }
    length = 0;
    // Read only: a commit failure this close meets belongs to the files that wrote, which answer with it.
    (void)QXWinBTRV(BT_CLOSE, &position, nullptr, &length, nullptr, 0);
    return name;
}

// Persons come from the persons file and businesses from the catalogue; any other involved type is
// not looked up and is named by its number. An empty result becomes the number in brackets, so a
// business 42 that cannot be read shows as "(42)".
std::string party_name(int involved_type, int32_t id) {
    std::string name;
    if (involved_type == PARTY_PERSON) {
        name = person_name(id);
    } else if (involved_type == PARTY_BUSINESS) {
        qx::catalogue::Business business;
        if (qx::catalogue::read_business(data_folder(), id, &business)) name = business.name;
    } else {
        name = "Organisation " + std::to_string(id);
    }
    return name.empty() ? "(" + std::to_string(id) + ")" : name;
}

// The involvements within the party, in the order of key 1 (type, date started, number).
int read_relations(int record_type, int32_t internal_id, std::vector<Relation> *relations) {
    // Fills the key-1 fields after the party with their smallest values, so the greater-or-equal
    // read lands on the party's first involvement. The loop then ends at the first record of
    // another party, at the end of the file or at a failed read.
    unsigned char *record = nullptr, *key = nullptr, *variable = nullptr;
    PM_DBASE database(&record, &key, &variable);
    // When the file does not open, nothing is read and its status goes back to the caller
    // unchanged.
    if (database.open_status() != BT_OK) return database.open_status();
    FA_BASIC *access = database.access_pointer();
    std::memset(key, 0, INVOLVEMENT_KEY_BUFFER_SIZE);
    key[INVOLVEMENT_KEY1_TYPE] = uint8_t(record_type);
    put_i32(key + INVOLVEMENT_KEY1_ID, internal_id);
    put_i16(key + INVOLVEMENT_KEY1_INVOLVEMENT_TYPE, INT16_MIN);
    put_i32(key + INVOLVEMENT_KEY1_DATE, INT32_MIN);
    put_i32(key + INVOLVEMENT_KEY1_NUMBER, INT32_MIN);
    int status = access->fa_get(BT_GET_GREATER_OR_EQUAL, 1, 0, 0, faba001_constants::FA_NO_REPORT);
    while (status == BT_OK && record[INVOLVEMENT_BUSINESS_TYPE] == uint8_t(record_type) &&
           get_i32(record + INVOLVEMENT_BUSINESS_ID) == internal_id) {
        Relation r;
        r.involved_type = record[INVOLVEMENT_INVOLVED_TYPE];
        r.involved_id = get_i32(record + INVOLVEMENT_INVOLVED_ID);
        r.type = get_i16(record + INVOLVEMENT_TYPE);
        r.started = get_i32(record + INVOLVEMENT_DATE_STARTED);
        // Date ended, account order and occupation come from the variable part; the other values
        // come from the fixed record.
        r.ended = get_i32(variable + INVOLVEMENT_DATE_ENDED);
        r.account_order = get_i32(variable + INVOLVEMENT_ACCOUNT_ORDER);
        r.occupation = text_field(variable + INVOLVEMENT_OCCUPATION, INVOLVEMENT_OCCUPATION_SIZE);
        relations->push_back(r);
        status = access->fa_get(BT_GET_NEXT, 1, 0, 0, faba001_constants::FA_NO_REPORT);
    }
    // Running off the end, or finding no key, only means the party has no more involvements, so
    // both count as success. Any other status is returned, with the rows read so far left in the
    // vector.
    return status == BT_OK || status == BT_END_OF_FILE || status == BT_KEY_NOT_FOUND ? BT_OK : status;
}

// With account order 2, name "Ann Lee" and role "Director" the row starts "2  Ann Lee  Director
// from ". An ended date of 0 marks an involvement still running and adds no " to" part.
std::string row_of(const Relation &r) {
    std::string row = std::to_string(r.account_order) + "  " + party_name(r.involved_type, r.involved_id);
    if (!r.occupation.empty()) row += "  " + r.occupation;
    row += "  from " + date_text(r.started);
    if (r.ended != 0) row += " to " + date_text(r.ended);
    return row;
}

// An account order of 0 is shown as "none" and an ended date of 0 as a dash, matching the row's
// use of 0 for no end.
std::string details_of(const Relation &r) {
    std::string text = "Name: " + party_name(r.involved_type, r.involved_id);
    text += "\nRole: " + (r.occupation.empty() ? std::string("-") : r.occupation);
    text += "\nInvolvement type: " + std::to_string(r.type);
    text += "\nAccount order: " + (r.account_order != 0 ? std::to_string(r.account_order) : std::string("none"));
    text += "\nStarted: " + date_text(r.started);
    text += "\nEnded: " + (r.ended != 0 ? date_text(r.ended) : std::string("-"));
    return text;
}

}  // namespace

int BrowseRelations_glue010(int record_type, int32_t internal_id) {
    std::vector<Relation> relations;
    // All involvements are read before anything is shown; a read failure returns its status and no
    // form appears.
    const int status = read_relations(record_type, internal_id, &relations);
    if (status != BT_OK) return status;
    qx::ui::FormRequest form;
    form.dialog = RELATIONS_DIALOG;
    form.title = "Relations";
    // Only a business party gets its name in the title.
    if (record_type == PARTY_BUSINESS) {
        qx::catalogue::Business business;
        if (qx::catalogue::read_business(data_folder(), internal_id, &business)) form.title += " - " + business.name;
    }
    qx::ui::FormField list;
    list.id = RELATIONS_LIST;
    list.type = qx::ui::FormField::Type::List;
    list.text = relations.empty() ? "No involvements" : "Involvements";
    // Rows are added in the order of the vector, so a selected row number indexes the same
    // involvement.
    for (const Relation &r : relations) list.rows.push_back(row_of(r));
    form.fields.push_back(list);
    // Each chosen row shows its details and then the list again. An unconfirmed form, or a row
    // number outside the vector, ends the browser with 0.
    for (;;) {
        qx::ui::commit_before_waiting();
        const qx::ui::FormResult result = qx::ui::current().run_form(form);
        if (!result.confirmed || result.selected_row < 0 || size_t(result.selected_row) >= relations.size()) return 0;
        qx::ui::current().message(form.title, details_of(relations[size_t(result.selected_row)]));
    }
}
