// The restore of the financial data (F variables), on both back ends: a business's values extracted
// by the extract writer, or sections of every format version written by hand in the layout of that
// version, restored onto another business whose account period numbers differ. Each value lands
// in the target's period with the same end date (added when missing), the target's own values go
// first, the questions and messages are the system's own, damaged values are refused by the
// parse-only reading, and values that cannot be restored are counted so that the replace fails.
#include "account_periods.h"
#include "catalogue.h"
#include "crt.h"
#include "datafiles_fixture.h"
#include "extract_sections.h"
#include "extractfile.h"
#include "fvar.h"
#include "period_links.h"
#include "replace_steps.h"
#include "ui_services.h"

#include "replace_section_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Kind = qx::ui::RecordingInterface::Kind;
using qx::ui::Answer;

// The three business record numbers the tests use: SOURCE is the business extracted, TARGET is the
// first business restored onto (loops count upward from it), and OTHER is a bystander whose values
// must stay as they were. The end dates are plain integers with END1 < END2 < END3 < END4.
constexpr int32_t SOURCE = TEST_BUSINESS;
constexpr int32_t TARGET = 77;
constexpr int32_t OTHER = 43;
constexpr int32_t END1 = 44926, END2 = 45291, END3 = 45657, END4 = 46022;
// NEXT_TITLE names the section write_file places after the body; finding it after a restore shows
// that the F-variable section was read to its end. SECTION is the title that title() writes under
// "/data/" and that open_replace expects.
constexpr const char *NEXT_TITLE = "next-section";
constexpr const char *SECTION = "qdat3005.qxl";

// The exact texts of the system's questions and boxes; each test compares them verbatim with what
// ask() and box() build, so any change in wording must be made here too.
constexpr const char *REPLACE_QUESTION = "Replace financial data with extract file data?";
constexpr const char *DELETE_QUESTION = "Any existing financial data will be deleted first. O.K.?";
constexpr const char *CONTINUE_QUESTION = "Continue with replace action?";
constexpr const char *UPDATE_FAILED = "Financial data update failed.\n\nCheck financial data when replace completed.";
constexpr const char *FILE_CORRUPT =
    "Financial data update failed (extract file corrupt).\n\nCheck financial data when replace completed.";
constexpr const char *PERIODS_ADDED =
    "Account period end dates not found will be added to file.\n"
    "When replace process completes, check period end dates are correct.";
constexpr const char *REDUNDANT_ADVICE =
    "Redundant financial data not transferred. Check 'trading as' and\n\nextended names using change client when "
    "replace completed.";
constexpr const char *CLIENT_RELATED_ADVICE =
    "Extract file contains client related financial data. It cannot be replaced.\n\nCheck all financial data is "
    "correct when replace completed.";

// Four bytes of v as put_i32 lays them out; used for section units (end dates, descriptors, -1
// terminators) and for integer, date and flag value data.
Bytes le32(int32_t v) {
    Bytes b(4);
    put_i32(b.data(), v);
    return b;
}

// Low byte first, then the high byte of the value taken as unsigned, so le16(3) gives {0x03, 0x00}
// and le16(-1) gives {0xFF, 0xFF}.
Bytes le16(int16_t v) { return {uint8_t(v & 0xFF), uint8_t(uint16_t(v) >> 8)}; }

// The characters of s, with no terminating NUL.
Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

// The double's bit pattern, least significant byte first whatever the host's byte order, giving
// the 8 bytes of an amount value; amount(7) is the data an integer 7 becomes when restored as an
// amount.
Bytes amount(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Bytes b(8);
    for (int i = 0; i < 8; ++i) b[size_t(i)] = uint8_t(bits >> (8 * i));
    return b;
}

// Appends numbered sentences until at least `size` characters exist, then cuts to exactly `size`;
// a size of 0 gives no bytes. The text varies along its length, so a value cut or shifted by the
// restore does not compare equal.
Bytes long_text(size_t size) {
    std::string s;
    for (int i = 0; s.size() < size; ++i) s += "Note " + std::to_string(i) + " of the directors' report. ";
    return text(s.substr(0, size));
}

// `a` is taken by value so the bytes can be appended and returned without changing the caller's
// operand, which lets units be chained as le32(x) + le16(y) + data.
Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- values as the library holds them ---------------------------------------------------------------

struct Value {
    // One value as the library holds it: its F-variable number, reference type, value type and raw
    // data bytes.
    uint32_t number;
    FVAR_REFERENCE_TYPE reference;
    FVAR_TYPE type;
    Bytes data;
    // All four fields must match, and because Values holds vectors, the order of values in a
    // period matters as well when whole maps are compared.
    bool operator==(const Value &o) const {
        return number == o.number && reference == o.reference && type == o.type && data == o.data;
    }
};

// Used by gtest to print a Value in failure messages; data bytes are shown in hex only when there
// are at most 16 of them, so long memos show just their size.
void PrintTo(const Value &v, std::ostream *os) {
    *os << "{" << v.number << ", reference " << v.reference << ", type " << v.type << ", " << v.data.size() << " bytes";
    if (v.data.size() <= 16)
        for (unsigned char c : v.data) *os << ' ' << std::hex << int(c) << std::dec;
    *os << "}";
}

// A business's values: end date to the values of its period, in number order (periods without
// values left out).
using Values = std::map<int32_t, std::vector<Value>>;

// A period group of a section: its end date and its values, client-related and ordinary.
struct Group {
    // The end date of the period the values belong to; a group with no values still writes its end
    // date into a section.
    int32_t end_date;
    std::vector<Value> values;
};

// Writes one typed value into the period with record number period_id. For empty data, a pointer
// to a zero byte is passed with length 0 so the call never receives a null pointer. The ASSERT
// ends only this helper on failure, printing the F-variable number.
void write_value(int32_t period_id, const Value &v) {
    static const unsigned char empty = 0;
    ASSERT_EQ(1, fvbb_data_write_by_type(FVAR_APP_ACCOUNTS, v.number, period_id, FVAR_FORM_TYPED, 1, v.reference, v.type,
                                         v.data.empty() ? &empty : v.data.data(), uint32_t(v.data.size()), 0, nullptr,
                                         nullptr))
        << v.number;
}

// The record numbers of a business's periods, by end date.
std::map<int32_t, int32_t> periods_of(int32_t business) {
    // Walks the periods index from the lowest key (INT32_MIN, INT16_MIN) with greater-or-equal,
    // then reads strictly greater from the last key read, so each period comes once. The loop
    // stops at the first status other than BT_OK. The record is read from the globals g_period and
    // g_period_key, and if two periods share an end date, emplace keeps the first.
    std::map<int32_t, int32_t> found;
    EXPECT_EQ(BT_OK, OpenAccountPeriods());
    int operation = BT_GET_GREATER_OR_EQUAL;
    int32_t end_date = INT32_MIN;
    int16_t number = INT16_MIN;
    while (ReadPeriodByBusiness(operation, business, end_date, number, 1) == BT_OK) {
        found.emplace(g_period.end_date, g_period.id);
        operation = BT_GET_GREATER;
        end_date = g_period_key.end_date;
        number = g_period_key.number;
    }
    CloseAccountPeriods(0);
    return found;
}

Values values_of(int32_t business) {
    Values values;
    // Reads the values period by period. values[end_date] is created only when a value is pushed,
    // so a period with no values gets no entry, just as in the group form below.
    for (const auto &[end_date, id] : periods_of(business)) {
        FVARDATA item;
        // Takes values in the library's tidy order; comparisons with values_of(groups), which
        // sorts by number, therefore expect that order to be number order.
        for (int found = fvbb_data_get_first_for_tidy(FVAR_APP_ACCOUNTS, id, &item, 1); found == 1;
             found = fvbb_data_get_next_for_tidy(FVAR_APP_ACCOUNTS, id, &item, 1))
            values[end_date].push_back({item.number, item.reference_type, item.type, Bytes(item.data, item.data + item.length)});
        // Called once per period, after its last read.
        fvbb_FVARDATA_zap(&item);
    }
    return values;
}

// The expected Values for a set of groups. The client-related and ordinary values of a group are
// merged into one list and sorted by number, which is how values_of(business) returns a period.
Values values_of(const std::vector<Group> &groups) {
    Values values;
    for (const Group &g : groups) {
        // Skipping an empty group means END3 gets no entry, matching a target that gains no period
        // for it.
        if (g.values.empty()) continue;
        std::vector<Value> &list = values[g.end_date];
        list.insert(list.end(), g.values.begin(), g.values.end());
        std::sort(list.begin(), list.end(), [](const Value &a, const Value &b) { return a.number < b.number; });
    }
    return values;
}

// ---- sections written by hand ------------------------------------------------------------------------

// An entry of the older layout: its record (number, short items, end tag), format and kind; `merged`
// writes all three as one unit, as older writers could.
struct OldEntry {
    // An entry of the older layout. items are (tag, bytes) pairs; the restore reads a value from
    // the item tagged 3, and an entry whose only item has tag 5 gives no value. format and kind
    // are the numbers the older layout stores after the record.
    uint32_t number;
    std::vector<std::pair<uint16_t, Bytes>> items;
    int32_t format;
    int16_t kind;
    bool merged = false;
};

// The record is the 4-byte number, then each item as a 2-byte tag, a 1-byte length and its data,
// closed by 0xFF 0xFF. For example, {610, {{3, le32(-5)}}} gives 4 + 2 + 1 + 4 + 2 = 13 bytes. The
// length byte holds sizes only up to 255.
Bytes old_record(const OldEntry &e) {
    Bytes r = le32(int32_t(e.number));
    for (const auto &[tag, data] : e.items) r = r + le16(int16_t(tag)) + Bytes{uint8_t(data.size())} + data;
    return r + Bytes{0xFF, 0xFF};
}

struct OldGroup {
    int32_t end_date;
    std::vector<OldEntry> entries;
};

// Writes hand-made sections through an open extract handle. Each unit() is one encoded record, and
// EncodeRecord must report the whole size as written. end() closes a list or the section, and
// EndSection must return 0.
class SectionWriter {
public:
    explicit SectionWriter(int handle) : handle_(handle) {}
    void unit(const Bytes &b) { EXPECT_EQ(int(b.size()), EncodeRecord(1, handle_, b.data(), int(b.size()))); }
    void end() { EXPECT_EQ(0, EndSection(handle_)); }
    void title() { EXPECT_EQ(0, WriteSectionTitle(handle_, (std::string("/data/") + SECTION).c_str())); }
    // The client id, including its NUL terminator, as one unit; it is the id SetUp places in
    // g_client.
    void client_id() { unit(text(std::string("FVCLIENT01") + '\0')); }

    // Each entry is written either as three units (record, format, kind) or, when merged, as one
    // unit with the same bytes in the same order; end() then closes the list, so an empty vector
    // writes only the end.
    void old_entries(const std::vector<OldEntry> &entries) {
        for (const OldEntry &e : entries) {
            if (e.merged) {
                unit(old_record(e) + le32(e.format) + le16(e.kind));
            } else {
                unit(old_record(e));
                unit(le32(e.format));
                unit(le16(e.kind));
            }
        }
        end();
    }
    // The older layout: a flat client-related list, then period groups.
    void old_section(const std::vector<OldEntry> &client, const std::vector<OldGroup> &groups) {
        title();
        client_id();
        old_entries(client);
        for (const OldGroup &g : groups) {
            unit(le32(g.end_date));
            old_entries(g.entries);
        }
        unit(le32(-1));
        end();
    }
    // The current layout: values as descriptor and data, client-related values in the first list.
    void current_section(bool with_version, int32_t version, const std::vector<Group> &groups) {
        title();
        client_id();
        if (with_version) unit(le32(version));
        for (const bool client : {true, false}) {
            for (const Group &g : groups) {
                unit(le32(g.end_date));
                for (const Value &v : g.values) {
                    if ((v.reference == FVAR_REFERENCE_CLIENT) != client) continue;
                    value(v.number, v.type, v.reference, uint32_t(v.data.size()), v.data);
                }
                end();
            }
            unit(le32(-1));
            end();
        }
    }
    // A five-field descriptor (number, type, reference, length, and a zero), then the data as its
    // own unit only when there is any. length is passed apart from data so the damaged cases can
    // declare a length that the data does not have.
    void value(uint32_t number, int32_t type, int32_t reference, uint32_t length, const Bytes &data) {
        unit(le32(int32_t(number)) + le32(type) + le32(reference) + le32(int32_t(length)) + le32(0));
        if (!data.empty()) unit(data);
    }

private:
    int handle_;
};

// ---- the fixture ---------------------------------------------------------------------------------------

class ReplaceFvarTest : public DataFilesTest {
protected:
    // The client id must match what client_id() writes. ResetReplaceState clears g_replace,
    // including its counters and log, before the period and link files are created.
    void SetUp() override {
        DataFilesTest::SetUp();
        std::strcpy(g_client.client_id, "FVCLIENT01");
        ResetReplaceState();
        ASSERT_EQ(BT_OK, CreateAccountPeriods());
        ASSERT_EQ(BT_OK, CreatePeriodLinks());
        // The creates tell first that the files were not there.
        ui.messages.clear();
        ui.entries.clear();
    }
    // Closes an extract file that open_replace left open, so the next test starts without a held
    // handle.
    void TearDown() override {
        if (in.handle >= 0) CloseExtractFile(0, in.handle);
        ResetReplaceState();
        DataFilesTest::TearDown();
    }

    // Adds a period record for `business` with a fresh id from NewAccountPeriodId, so ids differ
    // between businesses. Its values are written only after the period file is closed again.
    // Returns the new period's record number.
    static int32_t add_period(int32_t business, int32_t end_date, const std::vector<Value> &values = {}) {
        EXPECT_EQ(BT_OK, OpenAccountPeriods());
        AccountPeriod period;
        period.id = NewAccountPeriodId();
        period.business_recno = business;
        period.end_date = end_date;
        EXPECT_EQ(BT_OK, WriteAccountPeriod(BT_INSERT, period));
        CloseAccountPeriods(0);
        for (const Value &v : values) write_value(period.id, v);
        return period.id;
    }

    // A new extract file of format `version`: what `body` writes, then a section titled NEXT_TITLE.
    std::string write_file(const std::function<void(int)> &body, uint16_t version = EXTRACT_FORMAT_VERSION) {
        // ++files gives each file of a test its own name. The file is opened for input and output
        // so that overwriting the first two bytes does not truncate it; the version is written low
        // byte first.
        const std::string path = WriteSectionFile(out.path(), "FVAR", ++files, body, NEXT_TITLE);
        // The header's first field is the format version.
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        const char bytes[2] = {char(version & 0xFF), char(version >> 8)};
        file.write(bytes, 2);
        return path;
    }
    // The section the extract writer gives for a business.
    std::string extract(int32_t business) {
        // WriteFVariables extracts the business in g_client.business_recno, so the number is
        // swapped in for the write and put back afterwards.
        const int32_t current = g_client.business_recno;
        g_client.business_recno = business;
        const std::string path = write_file([](int handle) { EXPECT_EQ(0, WriteFVariables(handle, 0)); });
        g_client.business_recno = current;
        return path;
    }

    // Opens an extract file as the replace reads it, past its title; the replace is onto `business`.
    void open_replace(const std::string &path, int32_t business) {
        // Sets the business the replace writes to, closes any earlier input, opens the file, and
        // checks the title so that `in` stands at the start of the F-variable section.
        g_client.business_recno = business;
        if (in.handle >= 0) CloseExtractFile(0, in.handle);
        OpenForReplace(in, path);
        expect_title(SECTION);
    }
    void expect_title(const std::string &name) {
        ExpectSectionTitle(in, name);
    }
    // The restore of the file onto `business`; the section must then have been read to its end.
    int restore(const std::string &path, int32_t business, bool bulk) {
        // In bulk mode yes_to_all is set too, so no question is asked. A result of 0 means the
        // step completed. A result above 0 stopped the replace, and the section is then not
        // expected to have been read through.
        open_replace(path, business);
        g_replace.bulk = bulk;
        if (bulk) g_replace.yes_to_all = 1;
        const int result = Replace_Financial_Data(in, bulk);
        // A refused input means the parse-only reading rejected the section; none of the files the
        // restore cases use should be refused.
        EXPECT_FALSE(in.refused) << in.reason;
        // A step that stops the replace leaves the rest of the file unread.
        if (result <= 0) expect_title(NEXT_TITLE);
        return result;
    }

    // The questions and boxes, each as "<kind> <title>: <text> [<default>]".
    std::vector<std::string> dialogs() const {
        // Status entries and other kinds are skipped, so only boxes, warnings and questions are
        // compared, in the order they were shown.
        std::vector<std::string> out;
        for (const auto &e : ui.entries) {
            std::string kind;
            if (e.kind == Kind::Message) kind = "box";
            else if (e.kind == Kind::Warning) kind = "warning";
            else if (e.kind == Kind::Question) kind = "ask";
            else if (e.kind == Kind::QuestionWithAll) kind = "ask-all";
            else continue;
            std::string line = kind + " " + e.title + ": " + e.text;
            // rfind(prefix, 0) == 0 is a prefix test, matching both "ask" and "ask-all". A
            // question without a default answer shows '-'.
            if (kind.rfind("ask", 0) == 0) line += std::string(" [") + (e.default_answer ? e.default_answer : '-') + "]";
            out.push_back(line);
        }
        return out;
    }
    std::vector<std::string> status_lines() const {
        std::vector<std::string> out;
        // The status texts in the order shown; has_status needs an exact whole-line match.
        for (const auto &e : ui.of_kind(Kind::Status)) out.push_back(e.text);
        return out;
    }
    bool has_status(const std::string &line) const {
        const auto lines = status_lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    size_t log_lines_with(const std::string &part) const {
        // Counts the replace log lines that contain `part` anywhere.
        return size_t(std::count_if(g_replace.log.begin(), g_replace.log.end(),
                                    [&](const std::string &line) { return line.find(part) != std::string::npos; }));
    }

    // out holds the written extract files; files numbers them; in is the replace input, whose
    // handle is below 0 when no file is open.
    TempFolder out;
    int files = 0;
    ReplaceInput in;
};

// Builds a question line in the format dialogs() produces; `all` selects the kind that offers "yes
// to all". A default of 0 prints '-'.
std::string ask(const char *title, const std::string &text, char default_answer, bool all = true) {
    return std::string(all ? "ask-all " : "ask ") + title + ": " + text + " [" + (default_answer ? default_answer : '-') + "]";
}
std::string box(const char *title, const std::string &text) { return std::string("box ") + title + ": " + text; }
// Replace log lines carry the client id and two spaces before their text.
std::string log_line(const std::string &text) { return "FVCLIENT01:  " + text; }
// A period end date as the status lines give it.
std::string date_text(int32_t date) { return Date_to_Char_genr010(date, nullptr, "/"); }

// Values of every type the library has, in both lists, over several periods.
std::vector<Group> source_groups() {
    // END1 carries one value of each type, including a memo of FVAR_MAX_DATA_LENGTH and an empty
    // text, plus two client-related values. END2 has a text of FVAR_MAX_TEXT_LENGTH and the number
    // 10 again with another reference. END3 has none. That makes 8 + 3 = 11 values in all.
    return {
        {END1,
         {{10, FVAR_REFERENCE_CALCULATED, FVAR_TYPE_INTEGER, le32(-250)},
          {11, FVAR_REFERENCE_ENTERED, FVAR_TYPE_TEXT, {}},
          {12, FVAR_REFERENCE_ENTERED, FVAR_TYPE_AMOUNT, amount(1234.5)},
          {13, FVAR_REFERENCE_IMPORTED, FVAR_TYPE_DATE, le32(44000)},
          {14, FVAR_REFERENCE_NONE, FVAR_TYPE_FLAG, le32(1)},
          {4000, FVAR_REFERENCE_ENTERED, FVAR_TYPE_MEMO, long_text(FVAR_MAX_DATA_LENGTH)},
          {21001, FVAR_REFERENCE_CLIENT, FVAR_TYPE_TEXT, text("Trading as Bloggs Bakery")},
          {21002, FVAR_REFERENCE_CLIENT, FVAR_TYPE_MEMO, long_text(3000)}}},
        {END2,
         {{10, FVAR_REFERENCE_ENTERED, FVAR_TYPE_INTEGER, le32(7)},
          {15, FVAR_REFERENCE_ENTERED, FVAR_TYPE_TEXT, long_text(FVAR_MAX_TEXT_LENGTH)},
          {21001, FVAR_REFERENCE_CLIENT, FVAR_TYPE_TEXT, text("Bloggs Bakery Ltd")}}},
        {END3, {}},
    };
}

// ---- the section the extract writer gives --------------------------------------------------------------

TEST_P(ReplaceFvarTest, ValuesComeBackInThePeriodsOfTheSameEndDate) {
    const std::vector<Group> groups = source_groups();
    // The source gets a period for every group, END3 included, with its values.
    for (const Group &g : groups) add_period(SOURCE, g.end_date, g.values);
    // A third business with a value of the same number and end date; it must come through the
    // restore unchanged.
    const Values others = {{END1, {{10, FVAR_REFERENCE_ENTERED, FVAR_TYPE_INTEGER, le32(5)}}}};
    add_period(OTHER, END1, others.at(END1));
    // The target: its own values in a period the source has and in one it lacks; no period
    // ending END2 or END3. Period record numbers differ from the source's.
    const int32_t target_end1 = add_period(TARGET, END1,
                                           {{10, FVAR_REFERENCE_ENTERED, FVAR_TYPE_INTEGER, le32(99)},
                                            {999, FVAR_REFERENCE_ENTERED, FVAR_TYPE_TEXT, text("old")},
                                            {21001, FVAR_REFERENCE_CLIENT, FVAR_TYPE_TEXT, text("old name")}});
    // A target period for an end date the source lacks; its value is deleted by the replace, but
    // the period itself is kept.
    const int32_t target_end4 = add_period(TARGET, END4, {{50, FVAR_REFERENCE_ENTERED, FVAR_TYPE_TEXT, text("gone")}});
    // Unequal record numbers mean a restore that copied period ids instead of matching end dates
    // would put values in the wrong place.
    ASSERT_NE(periods_of(SOURCE).at(END1), target_end1);
    const std::string path = extract(SOURCE);

    // The first answer is for the replace question and the second for the delete question.
    ui.answer(Answer::Yes);
    ui.answer(Answer::Yes);
    EXPECT_EQ(0, restore(path, TARGET, false));

    // The target ends with exactly the source's values: its 10 is overwritten, while 999, its old
    // client name and END4's 50 are gone. END4 then has no values and no entry.
    EXPECT_EQ(values_of(groups), values_of(TARGET));
    const auto target_periods = periods_of(TARGET);
    // Existing periods are reused, not recreated, so their record numbers stay the same.
    EXPECT_EQ(target_end1, target_periods.at(END1));
    EXPECT_EQ(target_end4, target_periods.at(END4));
    EXPECT_EQ(1u, target_periods.count(END2)) << "added for its values";
    EXPECT_EQ(0u, target_periods.count(END3)) << "a period without values is not added";
    EXPECT_EQ(others, values_of(OTHER));
    EXPECT_EQ(values_of(groups), values_of(SOURCE));
    // The periods box follows the two questions because END2 had to be added.
    EXPECT_EQ((std::vector<std::string>{ask("Replace Post File", REPLACE_QUESTION, 'Y'),
                                        ask("Replace Post File", DELETE_QUESTION, 0),
                                        box("Account Periods", PERIODS_ADDED)}),
              dialogs());
    EXPECT_TRUE(has_status(date_text(END1) + " Add F variable 4000"));
    EXPECT_TRUE(has_status(date_text(END2) + " Add F variable 21001"));
    // The SQL back end reports the removal in one line; the file back end names each removed
    // value.
    if (sql()) {
        EXPECT_TRUE(has_status("Removing F variables"));
    } else {
        EXPECT_TRUE(has_status("Removing F variable 999"));
        EXPECT_TRUE(has_status("Removing F variable 50"));
    }
    // Nothing was lost and nothing was logged, since every value was written and no advice
    // applies.
    EXPECT_EQ(0, g_replace.lost);
    EXPECT_TRUE(g_replace.log.empty());
}

// ---- the questions ---------------------------------------------------------------------------------------

struct QuestionCase {
    // One run of the questions: the queued answers, the dialog lines expected, the restore result,
    // whether the target ends with the source's values or keeps its own, whether END2 was added,
    // and one status line that must appear (empty for none).
    const char *name;
    bool bulk;
    std::vector<Answer> answers;
    std::vector<std::string> dialogs;
    int result;
    bool replaced;        // the target's values are the source's
    bool period_added;    // the period ending END2 was added
    std::string status;   // a status line shown
};

TEST_P(ReplaceFvarTest, QuestionsDecideWhatIsReplaced) {
    const std::vector<Group> groups = source_groups();
    for (const Group &g : groups) add_period(SOURCE, g.end_date, g.values);
    const std::string path = extract(SOURCE);
    // q1_no is the replace question asked again after "no" to the delete question; its default
    // answer is then N.
    const std::string q1 = ask("Replace Post File", REPLACE_QUESTION, 'Y');
    const std::string q1_no = ask("Replace Post File", REPLACE_QUESTION, 'N');
    const std::string q2 = ask("Replace Post File", DELETE_QUESTION, 0);
    const std::string go_on = ask("Replace Post File", CONTINUE_QUESTION, 0);
    const std::string added = box("Account Periods", PERIODS_ADDED);
    // "yes to all" skips the delete question; "no" to the replace question asks whether to
    // continue, where "yes" skips the values but still adds END2, and "no" returns 1 and adds
    // nothing. Bulk asks nothing.
    const QuestionCase cases[] = {
        {"yes, yes", false, {Answer::Yes, Answer::Yes}, {q1, q2, added}, 0, true, true, date_text(END2) + " Add F variable 15"},
        {"yes to all", false, {Answer::YesToAll}, {q1, added}, 0, true, true, date_text(END2) + " Add F variable 15"},
        {"yes, no, then yes, yes", false, {Answer::Yes, Answer::No, Answer::Yes, Answer::Yes}, {q1, q2, q1_no, q2, added},
         0, true, true, date_text(END2) + " Add F variable 15"},
        {"no, then continue", false, {Answer::No, Answer::Yes}, {q1, go_on, added}, 0, false, true,
         " Skipping F variable 15"},
        {"no, then stop", false, {Answer::No, Answer::No}, {q1, go_on}, 1, false, false, ""},
        {"bulk", true, {}, {}, 0, true, true, date_text(END2) + " Add F variable 15"},
    };
    // Each case restores onto a fresh business, so no case sees another's results.
    int32_t target = TARGET;
    for (const QuestionCase &c : cases) {
        SCOPED_TRACE(c.name);
        ++target;
        const Values own = {{END1, {{10, FVAR_REFERENCE_ENTERED, FVAR_TYPE_INTEGER, le32(99)}}}};
        add_period(target, END1, own.at(END1));
        ResetReplaceState();
        ui.entries.clear();
        ui.messages.clear();
        for (const Answer a : c.answers) ui.answer(a);
        EXPECT_EQ(c.result, restore(path, target, c.bulk));
        EXPECT_EQ(c.dialogs, dialogs());
        // Every queued answer was used, so no question was left unasked, and asking more than were
        // queued would show in the dialog list.
        EXPECT_TRUE(ui.answers.empty());
        EXPECT_EQ(c.replaced ? values_of(groups) : own, values_of(target));
        EXPECT_EQ(c.period_added, periods_of(target).count(END2) == 1);
        if (!c.status.empty()) {
            EXPECT_TRUE(has_status(c.status)) << c.status;
        }
        EXPECT_EQ(0, g_replace.lost);
        EXPECT_TRUE(g_replace.log.empty());
    }
}

// ---- every format version -----------------------------------------------------------------------------

// The older layout of versions 1 to 3: list 1 gives advice and nothing else; list 2's values go
// through the dictionary and the bridges, their reference type taken from the entry's kind.
TEST_P(ReplaceFvarTest, OlderLayoutOfVersionsOneToThree) {
    // The dictionary holds each number the older layout restores; 620 is client-related there, and
    // 630 is left out on purpose.
    const struct {
        uint32_t number;
        FVAR_REFERENCE_TYPE reference;
    } dictionary[] = {{600, FVAR_REFERENCE_ENTERED}, {601, FVAR_REFERENCE_ENTERED}, {610, FVAR_REFERENCE_ENTERED},
                      {611, FVAR_REFERENCE_ENTERED}, {612, FVAR_REFERENCE_ENTERED}, {613, FVAR_REFERENCE_ENTERED},
                      {614, FVAR_REFERENCE_ENTERED}, {620, FVAR_REFERENCE_CLIENT}};
    for (const auto &d : dictionary) {
        FVARDICT entry;
        entry.number = d.number;
        entry.reference_type = d.reference;
        ASSERT_EQ(1, fvbb_dictionary_write(FVAR_APP_ACCOUNTS, &entry));
    }
    // A bridge from 600 to 601; the expected values show 600 restored as 601.
    ASSERT_EQ(1, fvbb_bridge_write(FVAR_APP_ACCOUNTS, 3, 600, 601));
    const Bytes other_item = {0xAA, 0xBB};
    // The client-related list 1, with separate and merged entries. None of its values reach the
    // target; it gives the two advice texts, and 99999 gives the "Skipping" status.
    const std::vector<OldEntry> client = {{21001, {{3, le32(1)}}, 0, 1},
                                          {30, {{3, le32(2)}}, 1, 1},
                                          {99999, {{3, le32(3)}}, 0, 1, true},
                                          {31, {{3, le32(4)}}, 1, 1}};
    // Separate and merged entries mixed in one period. 612 carries a tag 5 item before its tag 3
    // item, 630 is not in the dictionary, 614 has only a tag 5 item, and END3 has no entries.
    const std::vector<OldGroup> groups = {
        {END1,
         {{610, {{3, le32(-5)}}, 1, 1},
          {611, {{3, le32(7)}}, 2, 2, true},
          {612, {{5, other_item}, {3, le32(42)}}, 0, 3},
          {613, {{3, le32(9)}}, 3, 0, true},
          {620, {{3, le32(-5)}}, 1, 1},
          {600, {{3, le32(11)}}, 4, 4},
          {630, {{3, le32(1)}}, 1, 1},
          {614, {{5, other_item}}, 1, 1}}},
        {END2, {{610, {{3, le32(100)}}, 1, 1, true}}},
        {END3, {}},
    };
    // What the restore makes of each entry: the type and reference come from the entry's format
    // and kind, 600 arrives as 601, 612's integer 42 arrives as the text "42", and 614 and 630
    // give nothing.
    const Values expected = {
        {END1,
         {{601, FVAR_REFERENCE_ENTERED, FVAR_TYPE_FLAG, le32(11)},
          {610, FVAR_REFERENCE_CALCULATED, FVAR_TYPE_INTEGER, le32(5)},
          {611, FVAR_REFERENCE_ENTERED, FVAR_TYPE_AMOUNT, amount(7)},
          {612, FVAR_REFERENCE_CALCULATED, FVAR_TYPE_TEXT, text("42")},
          {613, FVAR_REFERENCE_NONE, FVAR_TYPE_DATE, le32(9)},
          {620, FVAR_REFERENCE_CLIENT, FVAR_TYPE_INTEGER, le32(5)}}},
        {END2, {{610, FVAR_REFERENCE_ENTERED, FVAR_TYPE_INTEGER, le32(100)}}},
    };
    // The question about 630 offers no "yes to all" and defaults to Y.
    const std::string skip = "Extracted F variable 630 is NOT same type and/or format.\n\nSkip this F variable and "
                             "continue replace?";
    int32_t target = TARGET;
    // Each version is written in both modes onto a fresh target holding its own 610 in END1.
    for (const uint16_t version : {1, 2, 3}) {
        for (const bool bulk : {false, true}) {
            SCOPED_TRACE("version " + std::to_string(version) + (bulk ? ", bulk" : ""));
            const std::string path =
                write_file([&](int handle) { SectionWriter(handle).old_section(client, groups); }, version);
            add_period(++target, END1, {{610, FVAR_REFERENCE_ENTERED, FVAR_TYPE_INTEGER, le32(1)}});
            ResetReplaceState();
            ui.entries.clear();
            ui.messages.clear();
            ui.answer(Answer::Yes);
            ui.answer(Answer::Yes);
            ui.answer(Answer::Yes);   // skip F variable 630
            EXPECT_EQ(0, restore(path, target, bulk));
            EXPECT_EQ(expected, values_of(target));
            EXPECT_EQ(0u, periods_of(target).count(END3));
            EXPECT_TRUE(has_status("Skipping F variable 99999"));
            EXPECT_TRUE(has_status(date_text(END2) + " Add F variable 610"));
            EXPECT_EQ(0, g_replace.lost);
            // In bulk mode the advice and the skipped dictionary number go to the replace log
            // rather than to boxes and a question.
            if (bulk) {
                EXPECT_EQ(std::vector<std::string>{}, dialogs());
                EXPECT_EQ((std::vector<std::string>{
                              log_line(REDUNDANT_ADVICE), log_line(CLIENT_RELATED_ADVICE),
                              log_line("F variables: 1 values of F variables the dictionary does not hold were skipped")}),
                          g_replace.log);
            } else {
                EXPECT_EQ((std::vector<std::string>{ask("Replace Post File", REPLACE_QUESTION, 'Y'),
                                                    ask("Replace Post File", DELETE_QUESTION, 0),
                                                    box("Replace Advice", REDUNDANT_ADVICE),
                                                    box("Replace Advice", CLIENT_RELATED_ADVICE),
                                                    ask("Replace Post File", skip, 'Y', false),
                                                    box("Account Periods", PERIODS_ADDED)}),
                          dialogs());
                EXPECT_TRUE(g_replace.log.empty());
            }
        }
    }
}

// Versions 4 to 6 carry descriptors and data; from version 5 on the library's database version,
// so that only the bridges newer than it are applied.
TEST_P(ReplaceFvarTest, CurrentLayoutOfVersionsFourToSix) {
    // The bridge from 500 to 501 carries version 6, so it is newer than a database version of 5
    // but not of 6.
    ASSERT_EQ(1, fvbb_bridge_write(FVAR_APP_ACCOUNTS, 6, 500, 501));
    const struct {
        uint16_t version;
        int32_t database_version;
        uint32_t restored_as;
    } cases[] = {{4, 0, 501}, {5, 5, 501}, {5, 6, 500}, {6, 5, 501}, {6, 6, 500}};
    int32_t target = TARGET;
    for (const auto &c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + ", database version " + std::to_string(c.database_version));
        const std::vector<Group> groups = {
            {END1,
             {{500, FVAR_REFERENCE_ENTERED, FVAR_TYPE_INTEGER, le32(5)},
              {21001, FVAR_REFERENCE_CLIENT, FVAR_TYPE_TEXT, text("Bloggs")}}},
            {END2, {{12, FVAR_REFERENCE_ENTERED, FVAR_TYPE_AMOUNT, amount(-3.25)}}},
        };
        const std::string path = write_file(
            [&](int handle) { SectionWriter(handle).current_section(c.version >= 5, c.database_version, groups); },
            c.version);
        // The target's own 500 in END1 must be replaced, whichever number the value is restored
        // as.
        add_period(++target, END1, {{500, FVAR_REFERENCE_ENTERED, FVAR_TYPE_INTEGER, le32(1)}});
        ResetReplaceState();
        EXPECT_EQ(0, restore(path, target, true));
        const Values expected = {
            {END1,
             {{c.restored_as, FVAR_REFERENCE_ENTERED, FVAR_TYPE_INTEGER, le32(5)},
              {21001, FVAR_REFERENCE_CLIENT, FVAR_TYPE_TEXT, text("Bloggs")}}},
            {END2, {{12, FVAR_REFERENCE_ENTERED, FVAR_TYPE_AMOUNT, amount(-3.25)}}},
        };
        EXPECT_EQ(expected, values_of(target));
        EXPECT_EQ(0, g_replace.lost);
    }
}

// ---- values that cannot be written ---------------------------------------------------------------------

TEST_P(ReplaceFvarTest, FailedWritesAreSaidOnceAndCounted) {
    // The library refuses number 0 and a type it does not know; the rest is written.
    const std::vector<OldEntry> old_values = {{640, {{3, le32(1)}}, 9, 1}, {641, {{3, le32(2)}}, 1, 1}};
    // 640 and 641 are put in the dictionary so that the older entries reach the write instead of
    // being skipped as unknown numbers.
    for (const uint32_t number : {640u, 641u}) {
        FVARDICT entry;
        entry.number = number;
        ASSERT_EQ(1, fvbb_dictionary_write(FVAR_APP_ACCOUNTS, &entry));
    }
    // The current layout with version unit 0 and an empty list 1, then END1 with two values
    // numbered 0 around a valid 10, so two writes fail and one succeeds.
    const std::string current = write_file([](int handle) {
        SectionWriter w(handle);
        w.title();
        w.client_id();
        w.unit(le32(0));
        w.unit(le32(-1));
        w.end();
        w.unit(le32(END1));
        w.value(0, FVAR_TYPE_INTEGER, FVAR_REFERENCE_ENTERED, 4, le32(1));
        w.value(10, FVAR_TYPE_INTEGER, FVAR_REFERENCE_ENTERED, 4, le32(2));
        w.value(0, FVAR_TYPE_TEXT, FVAR_REFERENCE_ENTERED, 1, text("x"));
        w.end();
        w.unit(le32(-1));
        w.end();
    });
    // The older layout at version 3; 640 has format 9, which the library refuses as a type, and
    // 641 is written.
    const std::string old = write_file([&](int handle) { SectionWriter(handle).old_section({}, {{END1, old_values}}); }, 3);
    // For each file: the failure count expected in g_replace.lost, the values that are written,
    // and the reason the count line gives for the first failure.
    const struct {
        const char *name;
        std::string path;
        int64_t failed;
        Values written;
        const char *why;
    } files_[] = {
        {"current layout", current, 2, {{END1, {{10, FVAR_REFERENCE_ENTERED, FVAR_TYPE_INTEGER, le32(2)}}}},
         "no F variable number"},
        {"older layout", old, 1, {{END1, {{641, FVAR_REFERENCE_ENTERED, FVAR_TYPE_INTEGER, le32(2)}}}}, "unknown type 9"},
    };
    int32_t target = TARGET;
    for (const auto &f : files_) {
        for (const bool bulk : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (bulk ? ", bulk" : ""));
            // The target's only period; its record number appears in the count line.
            const int32_t period = add_period(++target, END1);
            ResetReplaceState();
            ui.entries.clear();
            ui.messages.clear();
            // One "yes to all" answers the replace question, so the delete question is never
            // asked.
            ui.answer(Answer::YesToAll);
            EXPECT_EQ(0, restore(f.path, target, bulk));
            EXPECT_EQ(f.written, values_of(target));
            EXPECT_EQ(f.failed, g_replace.lost);
            const std::string count_line = "FVCLIENT01:  F variables: " + std::to_string(f.failed) +
                                           " values could not be written (F variable 0 not written to account period " +
                                           std::to_string(period) + ": " + f.why + ")";
            // Bulk mode logs the failure text followed by the count line. Interactive mode shows
            // the failure in a box and logs only the count line, once however many writes failed.
            if (bulk) {
                EXPECT_EQ(std::vector<std::string>{}, dialogs());
                ASSERT_EQ(2u, g_replace.log.size());
                EXPECT_EQ("FVCLIENT01:  " + std::string(UPDATE_FAILED), g_replace.log[0]);
            } else {
                EXPECT_EQ((std::vector<std::string>{ask("Replace Post File", REPLACE_QUESTION, 'Y'),
                                                    box("Replace Post File", UPDATE_FAILED)}),
                          dialogs());
                ASSERT_EQ(1u, g_replace.log.size());
            }
            // The current-layout line names the first failed value, number 0; the older one names
            // 640 and its unknown type.
            if (f.failed == 2) {
                EXPECT_EQ(count_line, g_replace.log.back());
            } else {
                EXPECT_EQ(1u, log_lines_with("F variables: 1 values could not be written (F variable 640 not written to "
                                             "account period " + std::to_string(period) + ": unknown type 9)"));
            }
        }
    }
}

// ---- damaged values ------------------------------------------------------------------------------------

struct DamagedCase {
    // A damaged case: the layout version written, a writer for one period's values in list 2, and
    // the prefix the refusal reason must start with.
    const char *name;
    uint16_t version;
    std::function<void(SectionWriter &)> values;   // the values of one period of list 2
    const char *reason;
};

TEST_P(ReplaceFvarTest, DamagedValuesAreRefusedByTheParseOnlyReading) {
    const char *unsuited = "a financial value whose length does not suit its type";
    // Each case declares a length or type the reading must refuse: lengths that do not suit
    // integer, date, flag or amount; a text of 256 bytes and a memo of 65001 bytes; an unknown
    // type; a length of 0xFFFFFFFF; a 60000-byte memo holding 3 bytes; and the same faults at
    // versions 4 and 3.
    const DamagedCase cases[] = {
        {"an integer of 8 bytes", 6, [](SectionWriter &w) { w.value(10, FVAR_TYPE_INTEGER, 1, 8, amount(1)); }, unsuited},
        {"a date of 2 bytes", 6, [](SectionWriter &w) { w.value(10, FVAR_TYPE_DATE, 1, 2, {1, 2}); }, unsuited},
        {"a flag of no bytes", 6, [](SectionWriter &w) { w.value(10, FVAR_TYPE_FLAG, 1, 0, {}); }, unsuited},
        {"an amount of 4 bytes", 6, [](SectionWriter &w) { w.value(10, FVAR_TYPE_AMOUNT, 1, 4, le32(1)); }, unsuited},
        {"a text of 256 bytes", 6, [](SectionWriter &w) { w.value(10, FVAR_TYPE_TEXT, 1, 256, long_text(256)); }, unsuited},
        {"a memo of 65001 bytes", 6,
         [](SectionWriter &w) { w.value(10, FVAR_TYPE_MEMO, 1, 65001, long_text(65001)); }, unsuited},
        {"an unknown type", 6, [](SectionWriter &w) { w.value(10, 9, 1, 4, le32(1)); }, unsuited},
        {"a length of 2^32 - 1", 6, [](SectionWriter &w) { w.value(10, FVAR_TYPE_MEMO, 1, 0xFFFFFFFFu, le32(1)); },
         unsuited},
        {"a memo longer than the file", 6, [](SectionWriter &w) { w.value(10, FVAR_TYPE_MEMO, 1, 60000, text("abc")); },
         "a value longer than the file"},
        {"an integer of version 4", 4, [](SectionWriter &w) { w.value(10, FVAR_TYPE_INTEGER, 1, 8, amount(1)); }, unsuited},
        {"an older value item of 2 bytes", 3,
         [](SectionWriter &w) { w.old_entries({{610, {{3, {1, 2}}}, 1, 1}}); },
         "an older financial value whose length does not suit its type"},
    };
    // Version 5 and later write a version unit; version 4 and later close list 1 with -1 and
    // end(), while older files close it with end() alone. For version 4 and later, the period's
    // values are then closed by end(), since old_entries ends its own list.
    for (const DamagedCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_file(
            [&](int handle) {
                SectionWriter w(handle);
                w.title();
                w.client_id();
                if (c.version >= 5) w.unit(le32(0));
                if (c.version >= 4) {
                    w.unit(le32(-1));
                    w.end();
                } else {
                    w.end();
                }
                w.unit(le32(END1));
                c.values(w);
                if (c.version >= 4) w.end();
                w.unit(le32(-1));
                w.end();
            },
            c.version);
        open_replace(path, TARGET);
        // ReadSection with a sink that keeps nothing must fail and mark the input refused. The
        // reason is checked only as a prefix, through rfind at position 0.
        SectionSink parse_only;
        EXPECT_FALSE(ReadSection(in, STEP_F_VARIABLES, false, parse_only));
        EXPECT_TRUE(in.refused);
        EXPECT_EQ(0u, in.reason.rfind(c.reason, 0)) << in.reason;
    }
    // The restore reading such a section says the file is corrupt and stops the replace.
    ResetReplaceState();
    ui.entries.clear();
    ui.answer(Answer::YesToAll);
    // Written at the current format version: a version unit, then END1 and an integer value of 8
    // bytes.
    const std::string damaged = write_file([](int handle) {
        SectionWriter w(handle);
        w.title();
        w.client_id();
        w.unit(le32(0));
        w.unit(le32(END1));
        w.value(10, FVAR_TYPE_INTEGER, 1, 8, amount(1));
        w.end();
    });
    open_replace(damaged, TARGET);
    // Replace_Financial_Data is called directly because restore expects no refusal; here the
    // result is 1, stopping the replace after the replace question and the corrupt-file box.
    EXPECT_EQ(1, Replace_Financial_Data(in, false));
    EXPECT_TRUE(in.refused);
    EXPECT_EQ((std::vector<std::string>{ask("Replace Post File", REPLACE_QUESTION, 'Y'), box("Replace Post File", FILE_CORRUPT)}),
              dialogs());
}

// ---- a file that cannot be opened --------------------------------------------------------------------

TEST_P(ReplaceFvarTest, UnopenableFileStillConsumesTheSectionAndFails) {
    // A folder can stand in the place of a data file only on the file back end.
    if (sql()) GTEST_SKIP() << "the file back end only: a folder in the place of the file";
    const std::vector<Group> groups = source_groups();
    for (const Group &g : groups) add_period(SOURCE, g.end_date, g.values);
    add_period(TARGET, END1);
    const std::string path = extract(SOURCE);
    // The 11 values of source_groups: 8 in END1 and 3 in END2.
    const int64_t values = 11;

    // The values file: every write fails; the message once, every value counted.
    ASSERT_EQ(1, Delete_File_file010(data.path().c_str(), "QDAT3005.QXL"));
    // A folder with the values file's name makes every value write fail while the rest of the
    // restore runs; the restore still returns 0.
    std::filesystem::create_directory(data.file("QDAT3005.QXL"));
    ui.answer(Answer::YesToAll);
    EXPECT_EQ(0, restore(path, TARGET, false));
    EXPECT_EQ(values, g_replace.lost);
    EXPECT_EQ(1u, log_lines_with("F variables: 11 values could not be written"));
    const std::vector<std::string> said = dialogs();
    // The failure box appears once, not once per value.
    EXPECT_EQ(1, std::count(said.begin(), said.end(), box("Replace Post File", UPDATE_FAILED)));

    // The account periods: nothing can be placed; the section is read through and counted.
    ResetReplaceState();
    // ResetReplaceState cleared the count, so the second run counts all 11 again. With the periods
    // file a folder, no period can be found or added, yet the section is still read through, which
    // restore checks through NEXT_TITLE.
    ASSERT_EQ(1, Delete_File_file010(data.path().c_str(), "QDAT1202.QXL"));
    std::filesystem::create_directory(data.file("QDAT1202.QXL"));
    EXPECT_EQ(0, restore(path, TARGET, true));
    EXPECT_EQ(values, g_replace.lost);
    ASSERT_EQ(1u, g_replace.log.size());
    EXPECT_NE(std::string::npos, g_replace.log[0].find("F variables: qdat1202.qxl could not be opened")) << g_replace.log[0];
    EXPECT_NE(std::string::npos, g_replace.log[0].find("none were restored (11 values)")) << g_replace.log[0];
}

// Runs every test once per back end given by both_backends, named by backend_name; sql() tells a
// test which back end it runs on.
INSTANTIATE_TEST_SUITE_P(Backends, ReplaceFvarTest, both_backends(), backend_name);

}  // namespace
