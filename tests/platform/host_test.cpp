// Host-library services: configuration, session block, window-session store, the host's loop,
// trace files and error reports.
#include "host_state.h"
#include "record_file.h"
#include "recording_ui.h"
#include "rm_engine.h"
#include "sql_database.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace {

class HostTest : public ::testing::Test {
protected:
    // Each test starts from a cleared host state whose data folder is this test's temporary
    // folder, so the configuration file, the defaults and the window-session store are all looked
    // up there.
    void SetUp() override {
        qx::host::reset();
        qx::host::Options options;
        options.data_folder = data.path();
        qx::host::set_options(options);
    }
    // Reading the configuration also sets the record manager's environment (the first test checks
    // its back end), so that is put back to a default Environment as well as resetting the host.
    void TearDown() override {
        qx::host::reset();
        qx::rm::configure(qx::rm::Environment{});
    }
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the next call reads it.
    void write_config(const std::string &text) { std::ofstream(data.file("qxsuite.cfg")) << text; }
    // Reads the whole file into a string; a file that cannot be opened gives an empty string.
    std::string read(const std::string &path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    TempFolder data;
};

// The data folder comes from the options. Other values come from the file until the options name
// them: post_folder and backend given as options replace the file's "/srv/post" and "sql", and the
// record manager's back end follows the result.
TEST_F(HostTest, ConfigurationComesFromTheFileAndTheOptionsWin) {
    write_config("# practice settings\npost_folder = /srv/post\nbackend = sql\nsql_database = /srv/db.sqlite\n");
    ConfigRecord config;
    ASSERT_EQ(config_read_conf010(&config), 1);
    EXPECT_EQ(std::string(config.paths.data_folder), data.path());
    EXPECT_STREQ(config.paths.post_folder, "/srv/post");
    EXPECT_EQ(config.backend_sql, 1);
    EXPECT_STREQ(config.sql_database, "/srv/db.sqlite");
    EXPECT_EQ(qx::rm::environment().backend, qx::rm::Backend::Sql);

    qx::host::Options options;
    options.data_folder = data.path();
    options.post_folder = data.file("post");
    options.backend = "file";
    qx::host::set_options(options);
    ASSERT_EQ(config_read_conf010(&config), 1);
    EXPECT_EQ(std::string(config.paths.post_folder), data.file("post"));
    EXPECT_EQ(config.backend_sql, 0);
    EXPECT_EQ(qx::rm::environment().backend, qx::rm::Backend::File);
}

// The database of the SQL back end may be a connection string of keyword=value pairs: the
// setting keeps everything after its first '=', and the record manager works in that database.
TEST_F(HostTest, SqlDatabaseSettingIsTakenWholeAndTheRecordManagerWorksThere) {
    // The inner scope closes the record file before close_all, so the inserted record is written
    // before the table listing and the reopen look for it.
    const std::string database = test_sql_database(data.path());
    write_config("backend = sql\nsql_database = " + database + "\n");
    ConfigRecord config;
    ASSERT_EQ(config_read_conf010(&config), 1);
    EXPECT_EQ(std::string(config.sql_database), database);
    EXPECT_EQ(qx::rm::environment().sql_database, database);
    ASSERT_EQ(RecordFile::create(data.file("QDAT9300.QXL"), sample_spec()), BT_OK);
    {
        RecordFile file;
        ASSERT_EQ(file.open(data.file("QDAT9300.QXL")), BT_OK);
        ASSERT_EQ(file.insert(SampleRecord{7, 1, "config"}.bytes()), BT_OK);
    }
    ASSERT_EQ(qx::rm::close_all(), BT_OK);
    // record_files still reports the file by its name, although no such file exists on disk.
    EXPECT_EQ(qx::rm::record_files(data.path(), "QDAT93*.QXL"), std::vector<std::string>{"QDAT9300.QXL"});
    EXPECT_FALSE(std::filesystem::exists(data.file("QDAT9300.QXL"))) << "the record file is a table of the database";
    RecordFile again;
    ASSERT_EQ(again.open(data.file("QDAT9300.QXL")), BT_OK);
    ASSERT_EQ(again.get(BT_GET_FIRST, 0), BT_OK);
    EXPECT_EQ(SampleRecord::parse(again.record).name, "config");
}

// With no file, post_folder falls back to the data folder and sql_database to "practice.db" inside
// it. A line without '=' fails the read, and so does a data folder that does not exist.
TEST_F(HostTest, ConfigurationDefaultsAndFailures) {
    ConfigRecord config;
    ASSERT_EQ(config_read_conf010(&config), 1) << "no file: every value takes its default";
    EXPECT_EQ(std::string(config.paths.post_folder), data.path());
    EXPECT_EQ(std::string(config.sql_database), data.path() + "/practice.db");
    write_config("this line has no equals sign\n");
    EXPECT_EQ(config_read_conf010(&config), 0);
    qx::host::Options missing;
    missing.data_folder = data.file("nowhere");
    qx::host::set_options(missing);
    EXPECT_EQ(config_read_conf010(&config), 0);
}

// With 1, V2_Installed_file020 reports the flag as read from the file, 1 at first. With 0 it
// writes 0 back to the file and returns 1. After a reread the flag reads 0, and the comment and
// the staff line stay where they were.
TEST_F(HostTest, SavingASettingKeepsTheOthers) {
    write_config("v2_installed = 1\n# comment\nstaff.7 = Ann\n");
    ConfigRecord config;
    ASSERT_EQ(config_read_conf010(&config), 1);
    EXPECT_EQ(V2_Installed_file020(&config, 1), 1);
    EXPECT_EQ(V2_Installed_file020(&config, 0), 1);
    ASSERT_EQ(config_read_conf010(&config), 1);
    EXPECT_EQ(V2_Installed_file020(&config, 1), 0);
    EXPECT_EQ(read(data.file("qxsuite.cfg")), "v2_installed = 0\n# comment\nstaff.7 = Ann\n");
    // GetStaffIdent looks up the "staff.<n>" setting. An unknown number returns 0 and leaves an
    // empty string.
    char name[41];
    EXPECT_EQ(GetStaffIdent(7, name), 1);
    EXPECT_STREQ(name, "Ann");
    EXPECT_EQ(GetStaffIdent(8, name), 0);
    EXPECT_STREQ(name, "");
}

// The block packs the session record's fields at fixed offsets: user word 0, second user word 4,
// staff id 6, environment 10, flags byte 14, access level 15, extra word 17, title 25. Before any
// session is set, GetSessionBlock returns 0.
TEST_F(HostTest, SessionBlockCarriesTheSessionRecordsFields) {
    unsigned char session[SESSION_RECORD_SIZE] = {};
    unsigned char block[SESSION_BLOCK_SIZE];
    EXPECT_EQ(GetSessionBlock(block), 0) << "no session";
    session_set16(session, SESSION_USER_WORD, 0x1234);
    session_set16(session, SESSION_USER_WORD2, 0x5678);
    session_set32(session, SESSION_STAFF_ID, 0xA1B2C3D4);
    session_set16(session, SESSION_STD_ENV, 9);
    session[SESSION_FLAGS_BYTE] = 0x5A;
    session_set16(session, SESSION_ACCESS_LEVEL, 11);
    session_set32(session, SESSION_EXTRA_WORD, 0x01020304);
    std::strcpy(reinterpret_cast<char *>(session + SESSION_TITLE), "Main window");
    qx::host::set_session(session);
    ASSERT_EQ(GetSessionBlock(block), 1);
    EXPECT_EQ(session_get16(block, 0), 0x1234);
    EXPECT_EQ(session_get16(block, 4), 0x5678);
    EXPECT_EQ(session_get32(block, 6), 0xA1B2C3D4u);
    EXPECT_EQ(session_get16(block, 10), 9);
    EXPECT_EQ(block[14], 0x5A);
    EXPECT_EQ(session_get16(block, 15), 11);
    EXPECT_EQ(session_get32(block, 17), 0x01020304u);
    EXPECT_STREQ(reinterpret_cast<char *>(block + 25), "Main window");
}

// The table is a list of {address, size} items ending in a null item. Get fills the items and
// returns their count, 4 here, only when the saved set has the same client text and the same staff
// id; otherwise it returns 0 and leaves the variables alone.
TEST_F(HostTest, WindowSessionValuesPersistForTheSameClientOnly) {
    unsigned char session[SESSION_RECORD_SIZE] = {};
    session_set32(session, SESSION_STAFF_ID, 3);
    char client[11] = "ACME01", chart[8] = "ABCD";
    int32_t entry = 42, word = 7;
    WinsessionItem table[] = {{client, 11}, {chart, 8}, {&entry, 4}, {&word, 4}, {nullptr, 0}};
    EXPECT_EQ(Get_AP_Winsession_sint999(session, data.path().c_str(), table), 0) << "nothing saved yet";
    ASSERT_EQ(Save_AP_Winsession_sint999(session, table), 1);
    entry = 0;
    word = 0;
    EXPECT_EQ(Get_AP_Winsession_sint999(session, data.path().c_str(), table), 4);
    EXPECT_EQ(entry, 42);
    EXPECT_EQ(word, 7);
    std::strcpy(client, "BETA02");
    entry = 5;
    EXPECT_EQ(Get_AP_Winsession_sint999(session, data.path().c_str(), table), 0);
    EXPECT_EQ(entry, 5) << "values of another client are not restored";
    session_set32(session, SESSION_STAFF_ID, 4);
    std::strcpy(client, "ACME01");
    EXPECT_EQ(Get_AP_Winsession_sint999(session, data.path().c_str(), table), 0) << "kept per staff member";
}

// The window's GWL_USERDATA holds the address of an int counter. Each WM_USER adds one to it, and
// every message still goes on to the default procedure.
LRESULT counting_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_USER) ++*reinterpret_cast<int *>(GetWindowLongA(window, GWL_USERDATA));
    return DefWindowProcA(window, message, wparam, lparam);
}

// Two WM_USER messages are queued before the stop reason is posted, yet the stop reason is
// reported first and can be read only once. Each later wp_proc dispatches one queued message and
// returns WP_NOTHING, which brings seen to 2. Once the queue is empty, wp_proc returns WP_END.
TEST_F(HostTest, TheHostsLoopDispatchesItsQueueThenEndsTheSession) {
    HWND window = qx_create_window("Host", "Host", nullptr, 0, &counting_procedure);
    int seen = 0;
    SetWindowLongA(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&seen));
    PostMessageA(window, WM_USER, 0, 0);
    PostMessageA(window, WM_USER, 0, 0);
    qx::host::post_stop_reason(3, 3010);
    int handle = 0, reason = 0;
    int32_t parameter = 0;
    EXPECT_EQ(wp_proc(&handle), WP_STOP_REASON) << "a stop reason comes before the queue";
    EXPECT_EQ(wp_stopprocreason(&handle, &reason, &parameter), 1);
    EXPECT_EQ(reason, 3);
    EXPECT_EQ(parameter, 3010);
    EXPECT_EQ(wp_stopprocreason(&handle, &reason, &parameter), 0);
    EXPECT_EQ(wp_proc(&handle), WP_NOTHING);
    EXPECT_EQ(wp_proc(&handle), WP_NOTHING);
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(wp_proc(&handle), WP_END) << "an empty queue ends the session";
    DestroyWindow(window);
}

// The backslash in the name becomes a subfolder of the current folder, and ".trc" is added. Type 1
// writes "Log started", 3 writes "Log ended" and 6 writes the formatted text.
TEST_F(HostTest, TraceWritesLinesToTheNamedFileUnderTheCurrentFolder) {
    const std::string before = std::filesystem::current_path();
    std::filesystem::current_path(data.path());
    EXPECT_EQ(Trace(1, 0, "Logs\\Bulk_Extract_Log_05032026_0907", "%s", ""), 0);
    EXPECT_EQ(Trace(6, 0, "Logs\\Bulk_Extract_Log_05032026_0907", "%s", "ACME01:  was not extracted."), 0);
    EXPECT_EQ(Trace(3, 0, "Logs\\Bulk_Extract_Log_05032026_0907", "%s", ""), 0);
    EXPECT_EQ(Trace(1, 0, "SECTOR_TRACE", "Replace client %i", 5), 0);
    // Restored before any file is read; the EXPECTs above do not abort the test, so this line is
    // always reached.
    std::filesystem::current_path(before);
    const std::string log = read(data.file("Logs/Bulk_Extract_Log_05032026_0907.trc"));
    // Each line: "DD/MM/YYYY HH:MM:SS  text".
    std::vector<std::string> texts;
    std::istringstream lines(log);
    // The time stamp takes 21 characters: 10 for the date, one space, 8 for the time and two
    // spaces. A line of 21 characters or fewer is kept whole.
    for (std::string line; std::getline(lines, line);) texts.push_back(line.size() > 21 ? line.substr(21) : line);
    EXPECT_EQ(texts, (std::vector<std::string>{"Log started", "ACME01:  was not extracted.", "Log ended"}));
    EXPECT_NE(read(data.file("SECTOR_TRACE.trc")).find("Replace client 5"), std::string::npos);
    // An empty trace name is refused with a nonzero result.
    EXPECT_NE(Trace(6, 0, "", "%s", "x"), 0);
}

// Both errors are shown in a box titled "Error". Only the one with a nonzero first argument throws
// std::runtime_error, which abandons the command.
TEST_F(HostTest, ErrorsAreReportedAndFatalOnesAbandonTheCommand) {
    RecordingUi ui;
    EXPECT_NO_THROW(_exgen_error(0, "Failure to read config file", 0, "test", 1));
    EXPECT_THROW(_exgen_error(1, "BT Response: 80", 0, "test", 2), std::runtime_error);
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[0].title, "Error");
    EXPECT_EQ(ui.messages[0].text, "Failure to read config file");
    EXPECT_EQ(ui.messages[1].text, "BT Response: 80");
}

// Only blanks at the end go: leading and inner blanks stay, and a string of blanks or an empty
// string ends up empty. The returned pointer is the same buffer.
TEST_F(HostTest, StripTrailRemovesOnlyTrailingBlanks) {
    const struct {
        const char *in, *out;
    } cases[] = {{"ACME  ", "ACME"}, {" A B ", " A B"}, {"", ""}, {"   ", ""}, {"X", "X"}};
    for (const auto &c : cases) {
        char text[16];
        std::strcpy(text, c.in);
        EXPECT_STREQ(strip_trail(text, ' '), c.out) << '"' << c.in << '"';
    }
}

// _qxbc_init_struct hands out a separate block. _qxbc_free_struct copies the block's started word
// back into the caller's structure, so setting it on the copy shows up in host. With no host
// structure there is no block.
TEST_F(HostTest, WorkingBlockIsACopyThatReportsTheStartedWordBack) {
    qxdllctl host{};
    host.started = 0;
    qxdllctl *block = _qxbc_init_struct(&host, int(sizeof host), 0, "test", 1);
    ASSERT_NE(block, nullptr);
    EXPECT_NE(block, &host);
    block->started = 1;
    _qxbc_free_struct(&host, block, "test", 2);
    EXPECT_EQ(host.started, 1);
    EXPECT_EQ(_qxbc_init_struct(nullptr, 52, 0, "test", 3), nullptr);
}

}  // namespace

namespace {

// Day 1 is the first day of 1900, and 1900 is not a leap year here: its last day is number 365,
// 366 opens 1901, and its 29 February is refused.
TEST(SuiteDates, DayNumbersAndTheirCalendarDates) {
    const struct {
        int day, month, year;
        int32_t number;
        const char *text;
    } cases[] = {
        {1, 1, 1900, 1, "01/01/1900"},     {31, 12, 1900, 365, "31/12/1900"}, {1, 1, 1901, 366, "01/01/1901"},
        {29, 2, 2000, 36584, "29/02/2000"}, {31, 12, 1990, 33237, "31/12/1990"}, {5, 3, 2026, 46085, "05/03/2026"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(date_to_int(c.day, c.month, c.year), c.number);
        int d, m, y;
        ASSERT_TRUE(int_to_date(c.number, &d, &m, &y));
        EXPECT_EQ(d, c.day);
        EXPECT_EQ(m, c.month);
        EXPECT_EQ(y, c.year);
        char text[16];
        EXPECT_STREQ(Date_to_Char_genr010(c.number, text, "/"), c.text);
    }
    // With a null buffer the text still comes back, and the separator may be any string, "-" here.
    EXPECT_STREQ(Date_to_Char_genr010(366, nullptr, "-"), "01-01-1901");
    // Each of these makes date_to_int return 0: a day that is not in its month, day 0, month 13,
    // or a year before 1900.
    for (auto bad : {std::array<int, 3>{29, 2, 1900}, {31, 4, 2020}, {0, 1, 2020}, {1, 13, 2020}, {1, 1, 1899}})
        EXPECT_EQ(date_to_int(bad[0], bad[1], bad[2]), 0);
    // Day number 0 means no date: int_to_date fails even with null outputs, and the text is empty.
    EXPECT_FALSE(int_to_date(0, nullptr, nullptr, nullptr));
    EXPECT_STREQ(Date_to_Char_genr010(0, nullptr, "/"), "");
    // Stepping by 7 up to 80000 checks that the two conversions are inverses over roughly two
    // centuries of days.
    for (int32_t n = 1; n < 80000; n += 7) {
        int d, m, y;
        ASSERT_TRUE(int_to_date(n, &d, &m, &y));
        ASSERT_EQ(date_to_int(d, m, y), n);
    }
}

}  // namespace
