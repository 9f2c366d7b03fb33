// The client's specific descriptions and aliases in the chart's "qchsxxxx.qxl": account and group
// descriptions, report aliases, rounding-account assignments and BT groups. After the user agrees
// the client's records of each kind are deleted, then the section's records are added under the
// current client. BT groups follow the replace's business-tax decision instead of this step's
// question.
//
// The section is read whole whatever happens, so that the next title is where the driver looks
// for it: a file that cannot be opened, a record that cannot be written or deleted is counted with
// a line for the log, and the replace then ends as a failure.
#include "replace_steps.h"

#include "catalogue.h"
#include "client_context.h"
#include "client_files.h"
#include "extract_sections.h"
#include "replace.h"
#include "fieldtables.h"
#include "recordmanager.h"
#include "specific_descriptions.h"
#include "ui_services.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char *HELP_FILE = "KELVABAK.HLP";
constexpr int HELP_CONTEXT = 10000;
constexpr const char *REPLACE_TITLE = "Replace Post File";
constexpr const char *KIND = "Descriptions and aliases";

constexpr int16_t DESCRIPTION_SET_BY_OPTIONS = 9999;
constexpr uint32_t VARIANT_OPTION_BITS = 0x7F;   // any of these: the business has two group structures
constexpr int RESTORE_BUSINESS_TAX = 1;

constexpr uint32_t TYPE_ACCOUNTS = 1;
constexpr uint32_t TYPE_DEFAULT_GROUPS = 2;
constexpr uint32_t TYPE_ALIASES = 3;
constexpr uint32_t BT_GROUP_TYPES[] = {4, 46};
constexpr uint32_t ROUNDING_TYPES[] = {8,  9,  10, 11, 12, 35, 39, 18, 19, 20, 21, 22, 33,
                                       37, 23, 24, 25, 26, 27, 34, 38, 41, 42, 43, 44, 45};

constexpr uint32_t END_TAG = 0xFFFFFFFFu;
constexpr uint32_t OTHER_END_TAG = 0xFFFFFFFEu;   // other software ends items with it too
constexpr int ITEM_HEADER = 6;
constexpr uint32_t TAG_GROUP_NUMBER = 101;
constexpr uint32_t TAG_ALIAS_CODE = 201;
constexpr uint32_t TAG_ALIAS_TEXT = 202;
constexpr int ALIAS_FIELD_SIZE = 4;

// Operations with the record manager's single-record wait lock.
constexpr int GET_EQUAL_LOCKED = BT_GET_EQUAL + BT_LOCK_BIAS;                        // 105
constexpr int GET_GREATER_LOCKED = BT_GET_GREATER + BT_LOCK_BIAS;                    // 108
constexpr int GET_GREATER_OR_EQUAL_LOCKED = BT_GET_GREATER_OR_EQUAL + BT_LOCK_BIAS;  // 109

std::string LogLine(const std::string &text) { return std::string(g_client.client_id) + ":  " + text; }

// ---- records -------------------------------------------------------------------------------------

// An account code: the main number, and "/" and the sub-number when that is above 0.
std::string AccountCode(const unsigned char *key_value) {
    const int32_t sub = get_i32(key_value + 4);
    return std::to_string(get_i32(key_value)) + (sub > 0 ? "/" + std::to_string(sub) : "");
}

// Text of at most `limit` bytes that need not end with a NUL.
std::string TextOf(const void *bytes, size_t limit) {
    const char *text = static_cast<const char *>(bytes);
    return std::string(text, strnlen(text, limit));
}

// Offset of the first item with `tag` among the record's items (from offset 16, each 6 + n bytes,
// up to either end tag or the record's end); -1 when there is none whole in the record.
int FindItem(const unsigned char *record, int length, uint32_t tag) {
    int at = DESCRIPTION_ITEMS;
    while (at + 4 <= length) {
        const uint32_t found = uint32_t(get_i32(record + at));
        if (found == END_TAG || found == OTHER_END_TAG || at + ITEM_HEADER > length) return -1;
        const int size = get_i16(record + at + 4);
        // A length that would not move the walk on, or runs past the record, ends it.
        if (size < 0 || at + ITEM_HEADER + size > length) return -1;
        if (found == tag) return at;
        at += ITEM_HEADER + size;
    }
    return -1;
}

// Where the record keeps its own business record number: the item of the list's tag.
uint32_t BusinessTagOf(int list) {
    switch (list) {
    case LIST_ACCOUNTS: return 1;
    case LIST_DESCRIPTION_SETS: return 100;
    case LIST_ALIASES: return 200;
    case LIST_ROUNDING: return 799;
    default: return 0;   // BT groups keep none
    }
}

// The record put under the current client: the key's business record number and, in the first
// item of the list's tag, its first four data bytes.
void ToCurrentClient(int list, unsigned char *record, int length) {
    put_i32(record + DESCRIPTION_RECNO, g_client.business_recno);
    const uint32_t tag = BusinessTagOf(list);
    if (tag == 0) return;
    const int item = FindItem(record, length, tag);
    if (item >= 0 && get_i16(record + item + 4) >= 4) put_i32(record + item + ITEM_HEADER, g_client.business_recno);
}

// The items of the record into the fields the status lines show.
struct ShownFields {
    unsigned char group[4] = {};
    char alias_code[ALIAS_FIELD_SIZE] = {};
    char alias_text[ALIAS_FIELD_SIZE] = {};
};

ShownFields FieldsOf(const unsigned char *record, int length) {
    ShownFields shown;
    const FIELD_TABLE table[] = {{TAG_GROUP_NUMBER, sizeof shown.group, FTAB_BYTES, shown.group},
                                 {TAG_ALIAS_CODE, ALIAS_FIELD_SIZE, FTAB_TEXT, shown.alias_code},
                                 {TAG_ALIAS_TEXT, ALIAS_FIELD_SIZE, FTAB_TEXT, shown.alias_text},
                                 {FTAB_END, 0, 0, nullptr}};
    // Only the status lines use them: a record whose items end otherwise keeps what was read.
    if (length > DESCRIPTION_ITEMS)
        (void)Set_Check_Ftab_gfac010(table, record + DESCRIPTION_ITEMS, length - DESCRIPTION_ITEMS);
    return shown;
}

// ---- the group structure setting ------------------------------------------------------------------

// The chart's description-set code (the group structure setting) as its control record holds it in
// memory: changed while group descriptions are deleted, then put back.
class GroupStructureSetting {
public:
    GroupStructureSetting() {
        held_ = g_chart_file.block.position.position != nullptr;
        if (held_) {
            known_ = ReadChartControl() == BT_OK;
        } else if (OpenDataFile(g_chart_file, g_client.chart_code) == BT_OK) {
            known_ = ReadChartControl() == BT_OK;
            if (known_) {
                kept_ = get_i16(g_chart_file.record + CHART_DESCRIPTION_SET);
                options_ = uint32_t(get_i32(g_chart_file.record + CHART_OPTIONS));
            }
            (void)CloseDataFile(g_chart_file, 0);
            return;
        }
        if (known_) {
            kept_ = get_i16(g_chart_file.record + CHART_DESCRIPTION_SET);
            options_ = uint32_t(get_i32(g_chart_file.record + CHART_OPTIONS));
        }
    }
    ~GroupStructureSetting() { Set(kept_); }
    GroupStructureSetting(const GroupStructureSetting &) = delete;
    GroupStructureSetting &operator=(const GroupStructureSetting &) = delete;

    int16_t Kept() const { return kept_; }
    uint32_t Options() const { return options_; }
    void Set(int16_t code) {
        if (held_ && known_) put_i16(g_chart_file.record + CHART_DESCRIPTION_SET, code);
    }

private:
    bool held_ = false;
    bool known_ = false;
    int16_t kept_ = 0;
    uint32_t options_ = 0;
};

// A group structure and the record type of its group descriptions.
struct GroupStructure {
    int structure;
    uint32_t record_type;
};

std::vector<GroupStructure> GroupStructuresOf(int16_t setting, int business_type, uint32_t options,
                                              int32_t business_recno) {
    if (setting != DESCRIPTION_SET_BY_OPTIONS) return {{setting, TYPE_DEFAULT_GROUPS}};
    std::vector<GroupStructure> structures;
    if ((options & VARIANT_OPTION_BITS) == 0) {
        const char structure = ChooseDescriptionSet(business_type, options, business_recno);
        return {{structure, uint32_t(MapDescriptionSet(structure))}};
    }
    for (int secondary = 0; secondary < 2; ++secondary) {
        const char structure = ChooseDescriptionSetVariant(business_type, options, business_recno, secondary);
        structures.push_back({structure, uint32_t(MapDescriptionSet(structure))});
    }
    return structures;
}

// ---- deleting --------------------------------------------------------------------------------------

// The deletions of the run: what could not be removed, and the group description types done.
struct Deletions {
    bool sql = false;
    int64_t left = 0;                  // records that could not be deleted (file back end)
    std::vector<uint32_t> failed_types;   // record types whose deletion failed (SQL back end)
    std::set<uint32_t> group_types;    // group description types deleted
};

DescriptionKey KeyOf(uint32_t type) {
    DescriptionKey key;
    key.record_type = type;
    key.business_recno = g_client.business_recno;
    return key;
}

// Deletes the client's records of one type, showing `line` of each. Each read (with lock) goes on
// from the key of the record just read, so a record that cannot be deleted is passed over rather
// than met again; the first read takes a record keyed with zeros too.
void DeleteRecordsOf(uint32_t type, int first_operation, Deletions &done,
                     const std::function<std::string(const unsigned char *, int)> &line) {
    DescriptionKey key = KeyOf(type);
    const unsigned char *record = g_descriptions_file.record;
    int operation = first_operation;
    int status;
    // The record is used where the read left it: a record of any length is deleted.
    while ((status = ReadDescriptions(operation, key, 2, nullptr, 0)) == BT_OK) {
        key = g_description_key;
        operation = GET_GREATER_LOCKED;
        const int length = int(std::min<uint32_t>(g_descriptions_file.block.data_length, DATAFILE_RECORD_CAPACITY));
        if (line) ReplaceStatus(line(record, length).c_str());
        if (WriteDescriptions(BT_DELETE, nullptr, 0) != BT_OK) ++done.left;
    }
    if (status != BT_END_OF_FILE && status != BT_KEY_NOT_FOUND) ++done.left;
}

// One call of the record manager removes the client's records of a type (SQL back end).
void DeleteTypeAtOnce(uint32_t type, Deletions &done) {
    int deleted = 0;
    if (CICOREDeleteClientChartOverrides(g_client.chart_code, g_client.business_recno, type, &deleted) != BT_OK)
        done.failed_types.push_back(type);
}

void ClearStatus() {
    g_replace.progress_text[0] = 0;
    clrdsp();
}

std::string GroupLine(const unsigned char *record, int length) {
    return "Deleting description for group " + std::to_string(get_i32(FieldsOf(record, length).group));
}

void DeleteGroupType(uint32_t type, Deletions &done) {
    if (!done.group_types.insert(type).second) return;
    if (done.sql) {
        DeleteTypeAtOnce(type, done);
        return;
    }
    DeleteRecordsOf(type, GET_GREATER_OR_EQUAL_LOCKED, done, GroupLine);
}

void DeleteOwnKinds(const std::vector<GroupStructure> &groups, GroupStructureSetting &setting, bool rounding,
                    Deletions &done) {
    // Account descriptions.
    if (done.sql) {
        ReplaceStatus("Deleting descriptions for accounts");
        DeleteTypeAtOnce(TYPE_ACCOUNTS, done);
        ClearStatus();
    } else {
        DeleteRecordsOf(TYPE_ACCOUNTS, GET_GREATER_OR_EQUAL_LOCKED, done, [](const unsigned char *record, int) {
            return "Deleting description for account " + AccountCode(record + DESCRIPTION_KEY_VALUE);
        });
    }
    // Group descriptions of the client's group structure or structures.
    if (done.sql) ReplaceStatus("Deleting descriptions for groups");
    for (const GroupStructure &group : groups) {
        setting.Set(int16_t(group.structure));
        DeleteGroupType(group.record_type, done);
    }
    if (done.sql) ClearStatus();
    // Report aliases.
    if (done.sql) {
        ReplaceStatus("Deleting alias'");
        DeleteTypeAtOnce(TYPE_ALIASES, done);
        ClearStatus();
    } else {
        DeleteRecordsOf(TYPE_ALIASES, GET_GREATER_OR_EQUAL_LOCKED, done, [](const unsigned char *record, int length) {
            const ShownFields shown = FieldsOf(record, length);
            return "Deleting alias " + TextOf(shown.alias_code, ALIAS_FIELD_SIZE) + " = " +
                   TextOf(shown.alias_text, ALIAS_FIELD_SIZE);
        });
    }
    // Rounding-account assignments: one record per type, keyed with a zero key value.
    if (!rounding) return;
    ReplaceStatus("Deleting rounding accounts");
    for (const uint32_t type : ROUNDING_TYPES) {
        if (done.sql) DeleteTypeAtOnce(type, done);
        else DeleteRecordsOf(type, GET_EQUAL_LOCKED, done, nullptr);
    }
    if (done.sql) ClearStatus();
}

void DeleteBtGroups(Deletions &done) {
    if (done.sql) {
        ReplaceStatus("Deleting BT accounts");
        for (const uint32_t type : BT_GROUP_TYPES) DeleteTypeAtOnce(type, done);
        ClearStatus();
        return;
    }
    for (const uint32_t type : BT_GROUP_TYPES)
        DeleteRecordsOf(type, GET_GREATER_OR_EQUAL_LOCKED, done, [](const unsigned char *record, int) {
            return "Deleting BT group " + std::to_string(get_i32(record + DESCRIPTION_KEY_VALUE));
        });
}

// ---- adding --------------------------------------------------------------------------------------------

class DescriptionSink : public SectionSink {
public:
    DescriptionSink(bool declined, bool bt_groups, Deletions &done)
        : declined_(declined), bt_groups_(bt_groups), done_(done) {}

    void Record(int list, unsigned char *record, int length) override {
        ToCurrentClient(list, record, length);
        const bool skipped = list == LIST_BT_GROUPS ? !bt_groups_ : declined_;
        const std::string verb = skipped ? "Skip" : "Add";
        const unsigned char *value = record + DESCRIPTION_KEY_VALUE;
        switch (list) {
        case LIST_ACCOUNTS: ReplaceStatus((verb + " description  account " + AccountCode(value)).c_str()); break;
        case LIST_DESCRIPTION_SETS:
            ReplaceStatus((verb + " description  group " + std::to_string(get_i32(value))).c_str());
            // A group description of a type the client's own structures do not name (an extract of
            // a client with other flags): the client's records of that type go first, so that
            // none of the extract's is refused as a duplicate.
            if (!skipped) DeleteGroupType(uint32_t(get_i32(record + DESCRIPTION_TYPE)), done_);
            break;
        case LIST_ALIASES: ReplaceStatus((verb + " alias  for FDF " + TextOf(value, 8)).c_str()); break;
        case LIST_ROUNDING:
            if (!rounding_shown_) ReplaceStatus((verb + " rounding accounts").c_str());
            rounding_shown_ = true;
            break;
        case LIST_BT_GROUPS:
            ReplaceStatus((verb + " BT  type " + std::to_string(get_i32(value))).c_str());
            if (skipped) ++bt_skipped;
            break;
        default: return;
        }
        if (skipped) return;
        if (WriteDescriptions(BT_INSERT, record, uint32_t(length)) == BT_OK) return;
        // The record manager's report, once: the count and the log say the rest.
        if (failed++ == 0 && !g_replace.bulk) Report_BOP_Error_btrv020(&g_descriptions_file.block);
    }

    int64_t failed = 0;
    int64_t bt_skipped = 0;

private:
    bool declined_;
    bool bt_groups_;
    Deletions &done_;
    bool rounding_shown_ = false;
};

// ---- the question ----------------------------------------------------------------------------------

// True when the user agrees (or every question counts as Yes); No to the second question asks the
// first again, now with "N" as its default answer.
bool ConfirmReplace() {
    const char *default_answer = "Y";
    for (;;) {
        if (g_replace.yes_to_all) return true;
        if (YesNoYesall_With_Help_gfor010(HELP_FILE, HELP_CONTEXT, REPLACE_TITLE,
                                          "Replace specific descriptions/aliases with extract file data?",
                                          default_answer, &g_replace.yes_to_all) != 0)
            return false;
        if (g_replace.yes_to_all) return true;
        if (YesNoYesall_With_Help_gfor010(HELP_FILE, HELP_CONTEXT, REPLACE_TITLE,
                                          "Existing descriptions/aliases will be deleted first. O.K.?", "Y",
                                          &g_replace.yes_to_all) == 0)
            return true;
        default_answer = "N";
    }
}

void ReportDeletions(const Deletions &done) {
    if (done.left > 0)
        ReplaceLost(done.left, LogLine(std::string(KIND) + ": " + std::to_string(done.left) +
                                       " existing records could not be removed"));
    for (const uint32_t type : done.failed_types)
        ReplaceLost(1, LogLine(std::string(KIND) + ": the existing records of record type " + std::to_string(type) +
                               " could not be removed"));
}

}  // namespace

std::vector<uint32_t> GroupDescriptionTypes(int16_t setting, int business_type, uint32_t options,
                                            int32_t business_recno) {
    std::vector<uint32_t> types;
    for (const GroupStructure &group : GroupStructuresOf(setting, business_type, options, business_recno))
        if (std::find(types.begin(), types.end(), group.record_type) == types.end()) types.push_back(group.record_type);
    return types;
}

int Replace_Descriptions_Aliases(int restore_options, ReplaceInput &in) {
    const bool bt_groups = (restore_options & RESTORE_BUSINESS_TAX) != 0 && in.version >= 3;
    const bool rounding = in.version >= 6;
    std::vector<GroupStructure> groups;
    int result = 0;
    bool declined = false;
    Deletions done;
    done.sql = CICOREIsUsingSQL() != 0;
    {
        GroupStructureSetting setting;
        groups = GroupStructuresOf(setting.Kept(), g_client.business_type, setting.Options(), g_client.business_recno);
        declined = !ConfirmReplace();
        if (declined && AskContinueReplace() != 0) return 1;
        if (OpenOrCreateDataFile(g_descriptions_file, g_client.chart_code) != BT_OK) {
            // The kind cannot be restored: its section is read through, and the replace fails.
            ReplaceLost(1, LogLine(std::string(KIND) + ": QCHS" + g_client.chart_code +
                                   ".QXL could not be opened; none were restored"));
            SectionSink nothing;
            return ReadSection(in, STEP_DESCRIPTIONS, false, nothing) ? 0 : 1;
        }
        if (!declined) DeleteOwnKinds(groups, setting, rounding, done);
        if (bt_groups) DeleteBtGroups(done);
    }   // the group structure setting is back to its value on entry
    DescriptionSink sink(declined, bt_groups, done);
    result = ReadSection(in, STEP_DESCRIPTIONS, false, sink) ? 0 : 1;
    (void)CloseDescriptions(0);
    ReportDeletions(done);
    if (sink.failed > 0)
        ReplaceLost(sink.failed,
                    LogLine(std::string(KIND) + ": " + std::to_string(sink.failed) + " records could not be written"));
    if (g_replace.bulk && sink.bt_skipped > 0)
        g_replace.log.push_back(LogLine(std::string(KIND) + ": " + std::to_string(sink.bt_skipped) +
                                        " BT groups were not replaced, as the business tax data is not replaced"));
    return result;
}
