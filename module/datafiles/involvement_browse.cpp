#include "involvement_browse.h"

#include "catalogue.h"
#include "client_context.h"
#include "client_files.h"
#include "practicedb.h"

#include <cstring>

CurrentInvolvement g_involvement;
InvolvementBrowseState g_involvement_browse;

namespace {

constexpr int FILTER_PERSONS = 1;
constexpr int FILTER_ONE_PARTY_TYPE = 2;
constexpr int FILTER_NONE = 3;

// Record type byte of each key selector (1, 2, 3) and the filter of each variant.
void set_browse_state(InvolvementVariant variant, int key_selector) {
    struct Setting {
        uint8_t record_type[3];
        int mode;
        int value;
    };
    static constexpr Setting persons{{PARTY_PERSON, PARTY_BUSINESS, PARTY_ORGANISATION}, FILTER_PERSONS, 0};
    static constexpr Setting all{{PARTY_PERSON, PARTY_BUSINESS, PARTY_ORGANISATION}, FILTER_NONE, 0};
    static constexpr Setting type2{{PARTY_BUSINESS, PARTY_BUSINESS, PARTY_BUSINESS}, FILTER_ONE_PARTY_TYPE, PARTY_BUSINESS};
    static constexpr Setting type5{{PARTY_ORGANISATION, PARTY_BUSINESS, PARTY_ORGANISATION}, FILTER_ONE_PARTY_TYPE,
                                   PARTY_ORGANISATION};
    const Setting *setting = &all;
    switch (variant) {
    case InvolvementVariant::Persons: setting = &persons; break;
    case InvolvementVariant::All: setting = &all; break;
    case InvolvementVariant::Type2Parties: setting = &type2; break;
    case InvolvementVariant::Type5Parties: setting = &type5; break;
    }
    g_involvement_browse.record_type = setting->record_type[key_selector - 1];
    g_involvement_browse.filter_mode = setting->mode;
    if (setting->mode == FILTER_ONE_PARTY_TYPE) g_involvement_browse.filter_value = setting->value;
}

// Whether the filter steps over a record whose involved party has this record type.
bool filtered_out(int involved_type) {
    switch (g_involvement_browse.filter_mode) {
    case FILTER_PERSONS: return involved_type != PARTY_PERSON;
    case FILTER_ONE_PARTY_TYPE:
        return involved_type == PARTY_PERSON ||
               (involved_type == PARTY_BUSINESS && g_involvement_browse.filter_value == PARTY_ORGANISATION) ||
               (involved_type == PARTY_ORGANISATION && g_involvement_browse.filter_value == PARTY_BUSINESS);
    default: return false;
    }
}

// The business file during one browse: it reads the party's business, and afterwards reads the
// business it held before back (opening the file for the browse when it was not open, and
// closing it again).
class BusinessHeld {
public:
    explicit BusinessHeld(int32_t party_id) {
        std::memcpy(saved_, g_business_file.record, sizeof saved_);
        saved_length_ = g_business_file.block.data_length;
        recno_ = get_i32(g_business_file.record + BUSINESS_RECNO);
        if (read(party_id) == BT_FILE_NOT_OPEN && OpenCountedFile(g_business_file) == BT_OK) {
            opened_ = true;
            read(party_id);
        }
    }
    ~BusinessHeld() {
        if (read(recno_) != BT_OK) {
            // Nothing (or a business since removed) was held: the buffer gets its bytes back.
            std::memcpy(g_business_file.record, saved_, sizeof saved_);
            g_business_file.block.data_length = saved_length_;
        }
        if (opened_) CloseCountedFile(g_business_file, 0);
    }
    BusinessHeld(const BusinessHeld &) = delete;
    BusinessHeld &operator=(const BusinessHeld &) = delete;

private:
    static int read(int32_t recno) {
        unsigned char key[4];
        put_i32(key, recno);
        return ReadDataFile(g_business_file, BT_GET_EQUAL, key, sizeof key);
    }

    unsigned char saved_[sizeof g_business_file.record];
    uint32_t saved_length_ = 0;
    int32_t recno_ = 0;
    bool opened_ = false;
};

void copy_to_current(const unsigned char *record, const unsigned char *variable) {
    CurrentInvolvement &c = g_involvement;
    c.involved_id = get_i32(record + INVOLVEMENT_INVOLVED_ID);
    c.involved_type = record[INVOLVEMENT_INVOLVED_TYPE];
    c.business_id = get_i32(record + INVOLVEMENT_BUSINESS_ID);
    c.involvement_no = get_i32(record + INVOLVEMENT_NUMBER);
    c.date_started = get_i32(record + INVOLVEMENT_DATE_STARTED);
    c.date_ended = get_i32(variable + INVOLVEMENT_DATE_ENDED);
    c.status = pmfh2021_convert_2021_type_to_2009_status(get_i16(record + INVOLVEMENT_TYPE));
    CopyText(c.occupation, sizeof c.occupation, reinterpret_cast<const char *>(variable + INVOLVEMENT_OCCUPATION),
             INVOLVEMENT_OCCUPATION_SIZE - 1);
    CopyText(c.employer_ref, sizeof c.employer_ref,
             reinterpret_cast<const char *>(variable + INVOLVEMENT_EMPLOYER_REF), INVOLVEMENT_EMPLOYER_REF_SIZE - 1);
    CopyText(c.member_ref, sizeof c.member_ref, reinterpret_cast<const char *>(variable + INVOLVEMENT_MEMBER_REF),
             INVOLVEMENT_MEMBER_REF_SIZE - 1);
    c.account_order = get_i32(variable + INVOLVEMENT_ACCOUNT_ORDER);
    std::memcpy(c.carried, variable + INVOLVEMENT_CARRIED, sizeof c.carried);
    const uint32_t flags = uint32_t(get_i32(variable + INVOLVEMENT_FLAGS));
    const uint8_t year_offset = uint8_t(flags >> INVOLVEMENT_YEAR_SHIFT);
    c.year = year_offset == 0xFF ? 2001 : 2000 + int8_t(year_offset);
    if (flags & INVOLVEMENT_FLAG_0)
        c.flags |= INVOLVEMENT_FLAG_0;
    else
        c.flags = 0;
    constexpr uint32_t followed = INVOLVEMENT_FLAG_1 | INVOLVEMENT_FLAG_2;
    c.flags = (c.flags & ~followed) | (flags & followed);
}

// Key values of one read.
struct KeyValues {
    int32_t party_id, involvement_no, status, date_started;
};

// The operation that goes on past a record stepped over. Get greater and get less go on from its
// key as they are; the operations that would find that record again go on strictly beyond it;
// a get equal has nothing to go on to (-1).
int continuing_operation(int operation) {
    switch (operation) {
    case BT_GET_EQUAL: return -1;
    case BT_GET_GREATER_OR_EQUAL:
    case BT_GET_FIRST: return BT_GET_GREATER;
    case BT_GET_LESS_OR_EQUAL:
    case BT_GET_LAST: return BT_GET_LESS;
    default: return operation;
    }
}

// One read of the browse. `next` receives the key values to go on from when the record read is
// stepped over (the result is then 0 and `stepped` true).
int browse_once(int operation, int lock_bias, int key_selector, const KeyValues &values, bool *stepped,
                KeyValues *next) {
    BusinessHeld business(values.party_id);

    unsigned char *record = nullptr, *key = nullptr, *variable = nullptr;
    PM_DBASE database(&record, &key, &variable);
    FA_BASIC *access = database.access_pointer();
    std::memset(key, 0, INVOLVEMENT_KEY_BUFFER_SIZE);
    const int key_number = key_selector == INVOLVEMENTS_OF_PARTY ? 0 : 1;
    if (key_number == 0) {
        key[INVOLVEMENT_KEY0_TYPE] = g_involvement_browse.record_type;
        put_i32(key + INVOLVEMENT_KEY0_ID, values.party_id);
        put_i32(key + INVOLVEMENT_KEY0_DATE, values.date_started);
        put_i32(key + INVOLVEMENT_KEY0_NUMBER, values.involvement_no);
    } else {
        key[INVOLVEMENT_KEY1_TYPE] = g_involvement_browse.record_type;
        put_i32(key + INVOLVEMENT_KEY1_ID, values.party_id);
        put_i16(key + INVOLVEMENT_KEY1_INVOLVEMENT_TYPE, int16_t(pmfh2021_convert_2009_status_to_2021_type(values.status)));
        put_i32(key + INVOLVEMENT_KEY1_DATE, values.date_started);
        put_i32(key + INVOLVEMENT_KEY1_NUMBER, values.involvement_no);
    }
    int result = operation == BT_GET_EQUAL
                     ? access->fa_geteq(key_number, lock_bias, 0, faba001_constants::FA_NO_REPORT)
                     : access->fa_get(operation, key_number, lock_bias, 0, faba001_constants::FA_NO_REPORT);
    // The key buffer now holds the key of the record read: its record type byte, then its party.
    // A record of another party ends the browse. The party is its id and its record type: a
    // person and a business may share an id, and going on from the key of a record of another
    // record type than the one put in the key would find that record again and again.
    if (result == BT_OK &&
        (get_i32(key + 1) != values.party_id || key[0] != g_involvement_browse.record_type))
        result = BT_KEY_NOT_FOUND;

    *stepped = false;
    if (result == BT_OK && key_number == 1 && filtered_out(record[INVOLVEMENT_INVOLVED_TYPE])) {
        const int type = get_i16(record + INVOLVEMENT_TYPE);
        if (type >= 1 && type <= 5) {
            *stepped = true;
            next->party_id = get_i32(record + INVOLVEMENT_BUSINESS_ID);
            next->involvement_no = get_i32(record + INVOLVEMENT_NUMBER);
            next->status = type - 1;
            next->date_started = get_i32(record + INVOLVEMENT_DATE_STARTED);
            return result;
        }
    }
    if (result == BT_OK) copy_to_current(record, variable);
    return result;
}

}  // namespace

int BrowseInvolvements(InvolvementVariant variant, int operation, int key_selector, int32_t party_id,
                       int32_t involvement_no, int32_t status, int32_t date_started) {
    if (key_selector < INVOLVEMENTS_OF_PARTY || key_selector > INVOLVEMENTS_IN_BUSINESS_5) return BT_INVALID_KEY_NUMBER;
    set_browse_state(variant, key_selector);
    int lock_bias = 0;
    while (operation > 100) {
        operation -= 100;
        lock_bias += 100;
    }
    KeyValues values{party_id, involvement_no, status, date_started};
    for (;;) {
        bool stepped = false;
        KeyValues next{};
        const int result = browse_once(operation, lock_bias, key_selector, values, &stepped, &next);
        if (!stepped) return result;
        // Go on from the record stepped over, with the same lock bias.
        operation = continuing_operation(operation);
        if (operation < 0) return BT_KEY_NOT_FOUND;
        values = next;
    }
}
