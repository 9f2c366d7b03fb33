// The F variable section of an extract, on both back ends: its exact layout read back as the
// replace reads it, the empty business, and write failures.
#include "account_periods.h"
#include "crt.h"
#include "datafiles_fixture.h"
#include "extract_sections.h"
#include "extractfile.h"
#include "fvar.h"
#include "ui_services.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using qx::rm::Backend;

// The client identifier, copied into g_client before the account periods are created. Each test
// also uses it as the extract file's name and expects it back as the section's first field, read
// as CLIENT_ID_SIZE bytes.
constexpr char CLIENT_ID[] = "FVCLIENT01";

// One F variable, both as AddPeriods writes it through fvbb_data_write_by_type and as ExpectList
// expects it in the section.
struct Value {
    uint32_t number;
    FVAR_REFERENCE_TYPE reference;
    FVAR_TYPE type;
    std::string data;   // as stored (a text without its zero)
};

// An account period of the business. `id` is filled in by AddPeriods from NewAccountPeriodId, so
// the test tables pass 0 for it.
struct Period {
    int32_t id;
    int32_t end_date;
    std::vector<Value> client;     // in number order
    std::vector<Value> ordinary;   // in number order
};

// The four bytes that put_i32 stores for `v`, returned as a string so they compare directly with
// what Field returns.
std::string Le32(int32_t v) {
    unsigned char b[4];
    put_i32(b, v);
    return std::string(reinterpret_cast<char *>(b), 4);
}

// The descriptor expected ahead of each value: five 4-byte words (number, type, reference, data
// length, zero). Type comes before reference here, unlike the struct's order. The comparison at
// the read holds only if a FVARDATA_FILE_SIZE read gives exactly these 20 bytes.
std::string Descriptor(const Value &v) {
    return Le32(int32_t(v.number)) + Le32(v.type) + Le32(v.reference) + Le32(int32_t(v.data.size())) + Le32(0);
}

// Appends numbered sentences until there are at least `size` characters, then cuts to exactly
// `size`. For example, LongText(256) gives 256 characters. The changing numbers keep the text from
// repeating, so a misplaced piece would not compare equal.
std::string LongText(size_t size) {
    std::string s;
    for (int i = 0; s.size() < size; ++i) s += "Note " + std::to_string(i) + " of the directors' report. ";
    return s.substr(0, size);
}

// Write seam that lets `g_room` more bytes reach the file, then writes short.
long g_room = 0;
// Clamps each write to the room left, with a negative room treated as 0, and uses up that room.
// With g_room 40 and count 100, it writes 40 bytes and returns 40, leaving g_room at 0. Every
// later call returns 0 without touching the file.
int ShortWrite(int fd, const void *data, unsigned int count) {
    const unsigned int n = static_cast<unsigned int>(std::min<long>(count, std::max<long>(g_room, 0)));
    g_room -= n;
    return n ? _write(fd, data, n) : 0;
}

// Runs once per back end (see the instantiations at the end). Each test starts with an empty
// account periods file for CLIENT_ID.
class ExtractFvarTest : public DataFilesTest {
protected:
    void SetUp() override {
        DataFilesTest::SetUp();
        // Set before CreateAccountPeriods, so the file is created for this client.
        std::strcpy(g_client.client_id, CLIENT_ID);
        ASSERT_EQ(CreateAccountPeriods(), BT_OK);
        ui.messages.clear();   // the create reports the missing file it makes
    }

    // Account periods of a business, each with its values written through the library.
    void AddPeriods(int32_t business, std::vector<Period> &periods) {
        ASSERT_EQ(OpenAccountPeriods(), BT_OK);
        for (Period &p : periods) {
            // A fresh id for each period, stored back so that the values below are written against
            // it.
            p.id = NewAccountPeriodId();
            // The period record: id, business, end date, 0, and a start 364 days before the end.
            ASSERT_EQ(WriteAccountPeriod(BT_INSERT, {p.id, business, p.end_date, 0, p.end_date - 364}), BT_OK);
            // Ordinary values are written before client values, and each list in reverse, so the
            // section's order cannot come from insertion order.
            for (const auto *list : {&p.ordinary, &p.client}) {
                // Written from the highest number down: the section lists them in number order.
                for (auto v = list->rbegin(); v != list->rend(); ++v) {
                    // Stored with a terminating zero, while Value keeps the data without it.
                    // Binary data such as Le32(-250) also gets the zero appended.
                    const std::string terminated = v->data + '\0';
                    // The library reports a successful write with 1.
                    ASSERT_EQ(fvbb_data_write_by_type(FVAR_APP_ACCOUNTS, v->number, p.id, FVAR_FORM_TYPED, 1,
                                                      v->reference, v->type, terminated.data(), 0, 0, nullptr,
                                                      nullptr),
                              1);
                }
            }
        }
        CloseAccountPeriods(0);
    }

    // Creates the extract file and writes the section as the driver does (prefill started on
    // the account periods); the section's status.
    int Extract() {
        // A zero-filled buffer of QX_PATH_BUFFER bytes, passed to CreateExtractFile together with
        // its size.
        path.assign(QX_PATH_BUFFER, 0);
        std::snprintf(path.data(), path.size(), "%s/%s", out.path().c_str(), CLIENT_ID);
        EXPECT_EQ(CreateExtractFile(EXTRACT_FLAG_WRITTEN_HERE, path.data(), path.size(), 1), 0);
        const int handle = OpenExtractFile(1, path.data());
        EXPECT_GE(handle, 0);
        EXPECT_EQ(OpenAccountPeriods(), BT_OK);
        // The prefill is started on TEST_BUSINESS's periods, and WriteFVariables reads them
        // through it. So only that business's periods should reach the section.
        const int prefill = StartPeriodsPrefill(TEST_BUSINESS);
        const int status = WriteFVariables(handle, prefill);
        // The prefill is dropped and the periods closed before the extract is closed and
        // committed, the order the driver is described as using.
        DropPrefill(prefill);
        CloseAccountPeriods(0);
        CloseExtractFile(1, handle);
        CommitExtractFile();
        // Puts back the real write, so a seam left installed by a test does not reach later
        // writes.
        g_extract_write = _write;
        return status;
    }

    // Reopens the committed file for reading (first argument 0) and reads past the first volume's
    // header. The handle is left at the first section title.
    int OpenToRead() {
        const int handle = OpenExtractFile(0, path.data());
        EXPECT_GE(handle, 0);
        EXPECT_EQ(ReadExtractHeader(handle, EXTRACT_FIRST_VOLUME), 0);
        return handle;
    }

    // One field as the replace reads it: the bytes produced (empty at an end marker).
    static std::string Field(int handle, int count) {
        // 64 spare bytes beyond `count`, so a field longer than asked for still fits and fails the
        // comparison rather than overrunning.
        std::vector<char> buffer(size_t(count) + 64);
        const int got = ReadField(handle, buffer.data(), count, int(buffer.size()));
        // A negative result clamps to 0 and gives an empty string, which is how an end marker
        // shows in the expectations.
        return std::string(buffer.data(), size_t(std::clamp(got, 0, int(buffer.size()))));
    }

    // Reads one period group list and checks it against `periods` (in end-date order).
    static void ExpectList(int handle, const std::vector<Period> &periods, bool client) {
        for (const Period &p : periods) {
            SCOPED_TRACE("period ending " + std::to_string(p.end_date));
            EXPECT_EQ(Field(handle, 4), Le32(p.end_date));
            for (const Value &v : client ? p.client : p.ordinary) {
                EXPECT_EQ(Field(handle, FVARDATA_FILE_SIZE), Descriptor(v)) << v.number;
                // An empty text has only its descriptor, whose length word is 0, and no data
                // field.
                if (!v.data.empty()) {
                    EXPECT_EQ(Field(handle, int(v.data.size())), v.data) << v.number;
                }
            }
            EXPECT_EQ(Field(handle, FVARDATA_FILE_SIZE), "") << "end marker after the period's values";
        }
        EXPECT_EQ(Field(handle, 4), Le32(-1));
    }

    // The section title is the data folder's path followed by "/qdat3005.qxl".
    std::string ExpectedTitle() const { return data.path() + "/qdat3005.qxl"; }

    TempFolder out;
    std::vector<char> path;
};

TEST_P(ExtractFvarTest, SectionHoldsIdentifierVersionAndBothListsOfEveryPeriodInEndDateOrder) {
    // Bridges at 6 give the database version read back as the word after the client identifier;
    // with no bridges the version is 0.
    ASSERT_EQ(fvbb_bridge_write(FVAR_APP_ACCOUNTS, 6, 500, 501), 1);
    // A 3000-character memo, far longer than the other values.
    const std::string memo = LongText(3000);
    // Three periods, not given in end-date order. The last has no values in either list, so it
    // should still give its end date and end marker in both lists.
    std::vector<Period> periods = {
        {0, 45016,
         {{21001, FVAR_REFERENCE_CLIENT, FVAR_TYPE_TEXT, "Trading as Bloggs Bakery"},
          {21002, FVAR_REFERENCE_CLIENT, FVAR_TYPE_MEMO, memo}},
         {{10, FVAR_REFERENCE_CALCULATED, FVAR_TYPE_INTEGER, Le32(-250)},
          {11, FVAR_REFERENCE_ENTERED, FVAR_TYPE_TEXT, ""},
          {4000, FVAR_REFERENCE_ENTERED, FVAR_TYPE_MEMO, LongText(256)}}},
        // Written first, ends first: the lists follow the end dates.
        {0, 44651, {}, {{10, FVAR_REFERENCE_ENTERED, FVAR_TYPE_DATE, Le32(44000)}}},
        {0, 45381, {}, {}},
    };
    AddPeriods(TEST_BUSINESS, periods);
    // A period of another business with a client value that must not appear in this section.
    std::vector<Period> other = {{0, 45016, {{21001, FVAR_REFERENCE_CLIENT, FVAR_TYPE_TEXT, "Not this one"}}, {}}};
    AddPeriods(TEST_BUSINESS + 1, other);
    // Sorted into the order the section is expected to list the periods in.
    std::sort(periods.begin(), periods.end(), [](const Period &a, const Period &b) { return a.end_date < b.end_date; });

    ASSERT_EQ(Extract(), 0);
    const int handle = OpenToRead();
    const char *title = ReadSectionTitle(handle);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(std::string(title), ExpectedTitle());
    // Title, client identifier, version, the client list, then the ordinary list.
    EXPECT_EQ(Field(handle, CLIENT_ID_SIZE), std::string(CLIENT_ID, CLIENT_ID_SIZE));
    EXPECT_EQ(Field(handle, 4), Le32(6));
    ExpectList(handle, periods, true);
    EXPECT_EQ(PeekListEnd(handle), -1) << "one end marker, then the ordinary list";
    ExpectList(handle, periods, false);
    EXPECT_EQ(PeekListEnd(handle), 0) << "the list's end marker and the closing one";
    _close(handle);
    // A successful section reports nothing to the user.
    EXPECT_TRUE(ui.messages.empty());
}

TEST_P(ExtractFvarTest, BusinessWithoutPeriodsGivesTwoEmptyLists) {
    // Values exist only under another business, so TEST_BUSINESS has no periods at all.
    std::vector<Period> other = {{0, 45016, {{1, FVAR_REFERENCE_CLIENT, FVAR_TYPE_TEXT, "x"}}, {{2, FVAR_REFERENCE_NONE, FVAR_TYPE_TEXT, "y"}}}};
    AddPeriods(TEST_BUSINESS + 1, other);
    ASSERT_EQ(Extract(), 0);
    const int handle = OpenToRead();
    ASSERT_NE(ReadSectionTitle(handle), nullptr);
    EXPECT_EQ(Field(handle, CLIENT_ID_SIZE), std::string(CLIENT_ID, CLIENT_ID_SIZE));
    // With no periods each list is just the -1 word and an end marker, and one more end marker
    // closes the section.
    EXPECT_EQ(Field(handle, 4), Le32(0)) << "no bridges: database version 0";
    EXPECT_EQ(Field(handle, 4), Le32(-1));
    EXPECT_EQ(Field(handle, 4), "") << "the client list's end marker";
    EXPECT_EQ(Field(handle, 4), Le32(-1));
    EXPECT_EQ(Field(handle, 4), "") << "the ordinary list's end marker";
    EXPECT_EQ(Field(handle, 4), "") << "the closing end marker";
    // After the closing end marker, ReadByte is expected to set a non-zero value.
    int end = 0;
    ReadByte(handle, &end);
    EXPECT_NE(end, 0);
    _close(handle);
}

// One way of cutting a write short, with the memo size that puts the cut where `name` says.
struct FailureCase {
    const char *name;
    long room;          // bytes that reach the file after the header
    size_t memo_size;   // one ordinary value of this size
};

// A separate fixture so that the failure test gets its own instantiation over both back ends.
class ExtractFvarFailureTest : public ExtractFvarTest {};

TEST_P(ExtractFvarFailureTest, AShortWriteFailsTheSectionAtOnce) {
    // 40 bytes fall inside the title. EXTRACT_TITLE_SIZE lets the title through and cuts the first
    // period. A 60000-byte memo with 1000 bytes more room puts the cut inside that value's data.
    const FailureCase cases[] = {
        {"Title", 40, 10},
        {"FirstPeriod", EXTRACT_TITLE_SIZE, 10},
        {"InsideALongValue", EXTRACT_TITLE_SIZE + 1000, 60000},
    };
    // Each case adds one more period a year later to the same business, so the end dates stay
    // distinct as periods build up over the cases.
    int32_t end_date = 44000;
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        ui.messages.clear();
        end_date += 365;
        std::vector<Period> periods = {{0, end_date, {},
                                        {{77, FVAR_REFERENCE_ENTERED, FVAR_TYPE_MEMO, LongText(c.memo_size)}}}};
        AddPeriods(TEST_BUSINESS, periods);
        path.assign(QX_PATH_BUFFER, 0);
        std::snprintf(path.data(), path.size(), "%s/%s", out.path().c_str(), c.name);
        ASSERT_EQ(CreateExtractFile(EXTRACT_FLAG_WRITTEN_HERE, path.data(), path.size(), 1), 0);
        const int handle = OpenExtractFile(1, path.data());
        ASSERT_GE(handle, 0);
        g_room = c.room;
        // Installed after the create and open, so only the section's own writes are limited by
        // g_room.
        g_extract_write = ShortWrite;
        EXPECT_NE(WriteFVariables(handle, 0), 0);
        // Restored before the handle is closed.
        g_extract_write = _write;
        _close(handle);
        // Exactly one message, so the section stopped at the first write that came up short and
        // reported nothing further.
        ASSERT_EQ(ui.messages.size(), 1u) << "the section stops at the first failed write";
        EXPECT_EQ(ui.messages[0].title, "Extract Failed");
        EXPECT_EQ(ui.messages[0].text, "Write to extract file failed - Disk full?");
        // Clears g_extract.fill left by the failed section before the next case creates its file.
        g_extract.fill = 0;
    }
}

// Both suites run once for each back end from both_backends, named by backend_name.
INSTANTIATE_TEST_SUITE_P(Backends, ExtractFvarTest, both_backends(), backend_name);
INSTANTIATE_TEST_SUITE_P(Backends, ExtractFvarFailureTest, both_backends(), backend_name);

}  // namespace
