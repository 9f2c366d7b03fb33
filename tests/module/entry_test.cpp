// The module's entry points, session, menu dispatch and client context, driven as the host
// drives them.
#include "catalogue.h"
#include "client_files.h"
#include "entry.h"
#include "host_state.h"
#include "module_state.h"
#include "practice.h"
#include "recording_ui.h"
#include "rm_engine.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Kind = qx::ui::RecordingInterface::Kind;

// Written into the session; the window-session store file QXWINSES.77 and the configuration key
// staff.77 are named after it.
constexpr int32_t STAFF_ID = 77;

// What the host's own window procedure saw.
std::vector<int> g_host_commands;
// Counts calls of control.selection_changed, which PublishClientContext must make only when the
// selection changes.
int g_callbacks = 0;

// A message the test posts to the host: the user picks another client while the module runs.
constexpr UINT HOST_SWITCH_CLIENT = WM_USER + 1;
// Held in a global because host_procedure is a plain function and has no other way to reach the
// test's values.
struct Switch {
    std::string client, chart;
    int32_t posting_entry = 0;
} g_switch;

// Records the low word of every WM_COMMAND; on HOST_SWITCH_CLIENT it rewrites the host's current
// selection and posts stop reason 3, which ends the running session; every message then goes on to
// DefWindowProcA.
LRESULT host_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COMMAND) g_host_commands.push_back(LOWORD(wparam));
    if (message == HOST_SWITCH_CLIENT) {
        SelectionRecord *s = qx::host::current_selection();
        std::strcpy(s->client_id, g_switch.client.c_str());
        std::strcpy(s->chart_code, g_switch.chart.c_str());
        s->posting_entry_number = g_switch.posting_entry;
        qx::host::post_stop_reason(3, 3000);
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

void count_callback(qxdllctl *) { ++g_callbacks; }

// What the fake extract driver saw.
struct ExtractSeen {
    // Times the fake driver ran; the driver must run once per extract command.
    int calls = 0;
    // True when, during the call, the main window's procedure was ModuleWindowProc rather than
    // host_procedure.
    bool inside_session = false;
    int32_t business_recno = 0;
    // Chart code of the client context as the driver found it.
    std::string chart;
} g_extract;
// Set in SetUp; fake_extract reads this window's procedure to tell whether the module's session is
// running.
HWND g_main_window = nullptr;

// Copies the client context at the time of the call so the test can check the module loaded the
// client before running the command.
ExtractOutcome fake_extract(bool, bool, char *, int) {
    ++g_extract.calls;
    g_extract.inside_session = GetWindowLongA(g_main_window, GWL_WNDPROC) == reinterpret_cast<LONG_PTR>(&ModuleWindowProc);
    g_extract.business_recno = g_client.business_recno;
    g_extract.chart = g_client.chart_code;
    return ExtractOutcome::Completed;
}

class ModuleEntryTest : public ::testing::Test {
protected:
    // Module state, host state, record-manager environment, drivers and toolbar are all reset
    // first so no test sees another's leftovers; the practice data is added last because it needs
    // the data folder set in the options.
    void SetUp() override {
        ResetModuleState();
        qx::host::reset();
        qx::rm::configure(qx::rm::Environment{});
        g_drivers = ModuleDrivers{};   // none built in: a command runs only the fake a test sets
        g_host_commands.clear();
        g_callbacks = 0;
        g_extract = ExtractSeen{};
        // The toolbar is a single shared instance whose counters would otherwise carry over
        // between tests.
        APRD_TOOLBAR::Instance() = APRD_TOOLBAR{};
        qx::host::Options options;
        options.data_folder = data.path();
        qx::host::set_options(options);

        std::memset(session, 0, sizeof session);
        // The session title is the first part of every window title the tests expect.
        std::strcpy(reinterpret_cast<char *>(session + SESSION_TITLE), "Practice");
        session_set16(session, SESSION_ACCESS_LEVEL, 0xFFFF);
        session_set32(session, SESSION_STAFF_ID, STAFF_ID);
        qx::host::set_session(session);
        selection = SelectionRecord{};
        qx::host::set_current_selection(&selection);
        // Tests post messages to this window before calling QXABAKWinMain and expect the session
        // to act on them.
        g_main_window = qx_create_window("Host", "Practice", nullptr, 0, &host_procedure);
        qx::host::set_main_window(g_main_window);
        control = qxdllctl{};
        control.session = session;
        control.selection = &selection;
        control.host_procedure = &host_procedure;
        control.selection_changed = &count_callback;

        // Two clients: ACME01 with business 5, a limited company, and BETA02 with business 6, a
        // partnership.
        ASSERT_EQ(practice::add_client_with_business(data.path(), "ACME01", {5, "Acme Ltd", BUSINESS_LIMITED_COMPANY}), BT_OK);
        ASSERT_EQ(practice::add_client_with_business(data.path(), "BETA02", {6, "Beta Partners", BUSINESS_PARTNERSHIP}), BT_OK);
        // The flags 0x8 and 0x10 decide which businesses a chart suits: the picker test lists only
        // ABCD for ACME01.
        ASSERT_EQ(practice::add_chart(data.path(), "ABCD", 1, 0x8, "Companies"), BT_OK);
        ASSERT_EQ(practice::add_chart(data.path(), "PART", 1, 0x10, "Partnerships"), BT_OK);
    }
    void TearDown() override {
        // Files are closed before the window goes and the environment is reset, so the next test
        // starts with nothing open.
        CloseAllFiles();
        DestroyWindow(g_main_window);
        qx::rm::configure(qx::rm::Environment{});
        qx::host::reset();
    }
    // Writes straight into the host's selection record; strcpy gives no bound, so the codes must
    // fit its fields.
    void select(const char *client, const char *chart, int32_t posting_entry = 0) {
        std::strcpy(selection.client_id, client);
        std::strcpy(selection.chart_code, chart);
        selection.posting_entry_number = posting_entry;
    }
    // While the session runs, the host switches to another client and chart.
    void switch_host_to(const char *client, const char *chart, int32_t posting_entry) {
        g_switch = {client, chart, posting_entry};
        PostMessageA(g_main_window, HOST_SWITCH_CLIENT, 0, 0);
    }
    // Replaces qxsuite.cfg in the data folder; it takes effect on the next config_read_conf010 or
    // session start.
    void write_config(const std::string &text) {
        std::ofstream(data.file("qxsuite.cfg")) << text;
    }
    // The posting entry number the window-session store holds for the staff member.
    int32_t saved_posting_entry() {
        std::ifstream in(data.file("QXWINSES." + std::to_string(STAFF_ID)));
        std::string line;
        for (int i = 0; i < 3; ++i) std::getline(in, line);
        if (line.size() != 8) return -1;
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | uint32_t(std::stoul(line.substr(size_t(2 * i), 2), nullptr, 16));
        return int32_t(v);
    }

    TempFolder data;
    RecordingUi ui;
    unsigned char session[SESSION_RECORD_SIZE];
    SelectionRecord selection{};
    qxdllctl control{};
};

// The selection is given in lower case; the session loads the client in upper case, runs the
// posted extract once with business 5 and chart ABCD, passes the command to the host once and puts
// host_procedure back before returning.
TEST_F(ModuleEntryTest, StartedFromTheExtractItemTheCommandRunsOnceInsideTheSession) {
    select("acme01", "abcd");
    g_drivers.run_extract = &fake_extract;
    PostMessageA(g_main_window, WM_COMMAND, CMD_EXTRACT, 0);
    EXPECT_EQ(QXABAKWinMain(&control, nullptr), 0);
    EXPECT_EQ(g_extract.calls, 1);
    EXPECT_TRUE(g_extract.inside_session);
    EXPECT_EQ(g_extract.business_recno, 5);
    EXPECT_EQ(g_extract.chart, "ABCD");
    // Running the command in the module does not keep it from the host: host_procedure sees it
    // exactly once.
    EXPECT_EQ(g_host_commands, std::vector<int>{CMD_EXTRACT}) << "the command is passed on to the host once";
    EXPECT_EQ(GetWindowLongA(g_main_window, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&host_procedure));
    EXPECT_EQ(control.started, 1);
    EXPECT_STREQ(selection.client_id, "ACME01");
    const auto starts = ui.of_kind(Kind::ProgressStart);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].title, "Extracting data");
    EXPECT_EQ(starts[0].text, "Preparing to extract data...please wait");
    // A completed extract leaves 0 as the last command result.
    EXPECT_EQ(QXABAKLastCommandResult(), 0);
}

// Each of these commands disables the toolbar once and reaches the host, and the extract driver,
// though set, is never called.
TEST_F(ModuleEntryTest, CommandsTheModuleDoesNotHandleDisableTheToolbarAndReachTheHost) {
    select("ACME01", "ABCD");
    g_drivers.run_extract = &fake_extract;
    for (int command : {CMD_IMPORT_STATIC_DATA, 1109, 1134, 1200}) {
        SCOPED_TRACE(command);
        g_host_commands.clear();
        // The counter is zeroed for each command so each is judged alone.
        APRD_TOOLBAR::Instance().disable_count = 0;
        PostMessageA(g_main_window, WM_COMMAND, WPARAM(command), 0);
        QXABAKWinMain(&control, nullptr);
        EXPECT_EQ(APRD_TOOLBAR::Instance().disable_count, 1);
        EXPECT_EQ(g_host_commands, std::vector<int>{command});
    }
    EXPECT_EQ(g_extract.calls, 0);
}

// SetUp clears every driver, so each of the four commands shows its own not-available message and
// sets the last command result to 1.
TEST_F(ModuleEntryTest, CommandWithoutItsDriverSaysItIsNotAvailable) {
    select("ACME01", "ABCD");
    const struct {
        int command;
        const char *title, *text;
    } cases[] = {
        {CMD_EXTRACT, "Extract", "Extract is not available in this build of the module."},
        {CMD_REPLACE, "Replace", "Replace is not available in this build of the module."},
        {CMD_BULK_EXTRACT, "Bulk Extract", "Bulk Extract is not available in this build of the module."},
        {CMD_BULK_REPLACE, "Bulk Replace", "Bulk Replace is not available in this build of the module."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        ui.messages.clear();
        PostMessageA(g_main_window, WM_COMMAND, WPARAM(c.command), 0);
        QXABAKWinMain(&control, nullptr);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].title, c.title);
        EXPECT_EQ(ui.messages[0].text, c.text);
        EXPECT_EQ(QXABAKLastCommandResult(), 1);
    }
}

// The host switches during the session; the saved posting entry is 42 only when client and chart
// both stay, and 0 when either differs.
TEST_F(ModuleEntryTest, SessionEndingOnAnotherClientOrChartSavesPostingEntryZero) {
    const struct {
        const char *what;
        const char *client, *chart;
        int32_t saved;
    } cases[] = {
        {"same client and chart", "ACME01", "ABCD", 42},
        {"another client", "BETA02", "ABCD", 0},
        {"another chart", "ACME01", "PART", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Chosen again on each pass, since host_procedure changed the selection on the pass
        // before.
        select("ACME01", "ABCD", 42);
        switch_host_to(c.client, c.chart, 42);
        QXABAKWinMain(&control, nullptr);
        EXPECT_EQ(saved_posting_entry(), c.saved);
    }
}

// The switch comes in lower case; the module loads BETA02 and PART, writes business type and
// number into the selection, sets the toolbar for a partnership and starts posting once.
TEST_F(ModuleEntryTest, ClientChangeWithinTheSessionLoadsTheNewClientAndWritesTheSelection) {
    select("ACME01", "ABCD", 7);
    switch_host_to("beta02", "part", 3);
    QXABAKWinMain(&control, nullptr);
    EXPECT_EQ(g_client.business_recno, 6);
    EXPECT_STREQ(g_client.client_id, "BETA02");
    EXPECT_STREQ(g_client.chart_code, "PART");
    EXPECT_EQ(selection.business_type, BUSINESS_PARTNERSHIP);
    EXPECT_EQ(selection.business_recno, 6);
    EXPECT_EQ(APRD_TOOLBAR::Instance().state_type, BUSINESS_PARTNERSHIP);
    EXPECT_TRUE(APRD_TOOLBAR::Instance().shown);
    EXPECT_EQ(qx::host::observed().posting_starts, 1) << "a different client starts posting";
}

// The posted value packs 123 in its high sixteen bits and 1 in its low ones, (123 << 16) | 1 =
// 8060929, and QXABAKWinMain returns the high part, 123.
TEST_F(ModuleEntryTest, StopReasonFourEndsTheSessionWithItsResult) {
    select("ACME01", "ABCD");
    qx::host::post_stop_reason(4, int32_t((123u << 16) | 1u));
    PostMessageA(g_main_window, WM_COMMAND, CMD_IMPORT_STATIC_DATA, 0);
    EXPECT_EQ(QXABAKWinMain(&control, nullptr), 123);
}

// With the client context matching the selection, publishing leaves the selection byte for byte as
// it was, makes no callback and no toolbar refresh, yet still sets the title from the session
// title and the business name.
TEST_F(ModuleEntryTest, PublishWithAnUnchangedSelectionWritesNothingButSetsTheTitle) {
    select("ACME01", "ABCD");
    control.started = 0;
    g_client.control = &control;
    g_client.session = session;
    g_client.business_recno = 5;
    std::strcpy(g_client.client_id, "ACME01");
    std::strcpy(g_client.chart_code, "ABCD");
    const SelectionRecord before = selection;
    const int refreshes = qx::host::observed().toolbar_refreshes;
    PublishClientContext();
    EXPECT_EQ(std::memcmp(&before, &selection, sizeof selection), 0);
    EXPECT_EQ(g_callbacks, 0);
    EXPECT_EQ(qx::host::observed().toolbar_refreshes, refreshes);
    char title[200];
    GetWindowTextA(g_main_window, title, sizeof title);
    EXPECT_STREQ(title, "Practice - Acme Ltd");

    // A changed context: the selection is rewritten and the host told.
    std::strcpy(g_client.client_id, "BETA02    ");
    std::strcpy(g_client.chart_code, "PART");
    g_client.posting_entry_number = 9;
    g_client.posting_entry_id = 99;
    PublishClientContext();
    EXPECT_STREQ(selection.client_id, "BETA02") << "trailing blanks removed";
    EXPECT_STREQ(selection.chart_code, "PART");
    EXPECT_EQ(selection.posting_entry_number, 9);
    EXPECT_EQ(selection.posting_entry_id, 99);
    // A changed context makes one callback and one toolbar refresh.
    EXPECT_EQ(g_callbacks, 1);
    EXPECT_EQ(qx::host::observed().toolbar_refreshes, refreshes + 1);
}

// The title is the session title, then " - Username: " and the staff name when the configuration
// has staff.77, then " - " and the business name when the client is found; NOBODY is no client, so
// it adds nothing.
TEST_F(ModuleEntryTest, WindowTitleWithAndWithoutStaffNameAndClientText) {
    g_client.control = &control;
    g_client.session = session;
    const struct {
        const char *what;
        const char *config;
        const char *client;
        const char *title;
    } cases[] = {
        {"neither", "", "NOBODY", "Practice"},
        {"staff name only", "staff.77 = Jane Doe\n", "NOBODY", "Practice - Username: Jane Doe"},
        {"client text only", "", "ACME01", "Practice - Acme Ltd"},
        {"both", "staff.77 = Jane Doe\n", "ACME01", "Practice - Username: Jane Doe - Acme Ltd"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rewrites and rereads the configuration, so the staff name present or absent is
        // that case's own.
        write_config(c.config);
        ConfigRecord config;
        ASSERT_EQ(config_read_conf010(&config), 1);
        std::strcpy(g_client.client_id, c.client);
        PublishClientContext();
        char title[200];
        GetWindowTextA(g_main_window, title, sizeof title);
        EXPECT_STREQ(title, c.title);
    }
}

// Every filter has bit 0x400; types 1, 2, 3, 4 and 7 add 0x8, 0x10, 0x20, 0x40 and 0x80, type 5
// adds 0x8 and 0x2, and types 6 and 0 add nothing; for types 8 and 10 the business counts too:
// business 21 gives 0xC00 against 0x500 for business 5, and business 20 gives 0xC02 against 0x502.
TEST_F(ModuleEntryTest, ChartListFilterByBusinessType) {
    ASSERT_EQ(practice::add_business(data.path(), {20, "Academy Trust", BUSINESS_INCORPORATED_CHARITY_GROUP, true}), BT_OK);
    ASSERT_EQ(practice::add_business(data.path(), {21, "Academy", BUSINESS_INCORPORATED_CHARITY, true}), BT_OK);
    ConfigRecord config;
    ASSERT_EQ(config_read_conf010(&config), 1);
    const struct {
        int type;
        int32_t recno;
        uint32_t filter;
    } cases[] = {
        {1, 5, 0x408},  {5, 5, 0x40A},  {2, 5, 0x410},  {3, 5, 0x420},  {4, 5, 0x440},
        {7, 5, 0x480},  {8, 5, 0x500},  {8, 21, 0xC00}, {9, 5, 0x600},  {10, 5, 0x502},
        {10, 20, 0xC02}, {11, 5, 0x602}, {6, 5, 0x400},  {0, 5, 0x400},
    };
    for (const auto &c : cases) EXPECT_EQ(ChartListFilter(c.type, c.recno), c.filter) << "type " << c.type << " business " << c.recno;
}

class EnsureClientAndChartTest : public ModuleEntryTest {
protected:
    // The configuration goes into g_config, the one the module reads; the local record is left
    // unused.
    void SetUp() override {
        ModuleEntryTest::SetUp();
        ConfigRecord config;
        ASSERT_EQ(config_read_conf010(&g_config), 1);
        (void)config;
        g_client.control = &control;
        g_client.session = session;
    }
    // Opens the client files, reads the client by an equal-key lookup on client_id and closes
    // them, leaving the client loaded in g_client before EnsureClientAndChart runs.
    void load(const char *client) {
        std::strcpy(g_client.client_id, client);
        OpenClientFiles();
        ReadClientRecord(BT_GET_EQUAL);
        CloseClientFiles();
    }
};

TEST_F(EnsureClientAndChartTest, NoClientAfterTheHostsSelectionIsAProblem) {
    // A picker returning false means no client was chosen: the call returns 1 and shows one No
    // Client message.
    qx::host::set_client_picker([](SelectionRecord &) { return false; });
    EXPECT_EQ(EnsureClientAndChart(false, ""), 1);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].title, "No Client");
    EXPECT_EQ(ui.messages[0].text, "Select client");
}

TEST_F(EnsureClientAndChartTest, TheHostsClientSelectionLoadsTheClient) {
    // The picker answers in lower case; the loaded client and chart come out as business 5 and
    // "ABCD".
    qx::host::set_client_picker([](SelectionRecord &s) {
        std::strcpy(s.client_id, "acme01");
        std::strcpy(s.chart_code, "abcd");
        return true;
    });
    EXPECT_EQ(EnsureClientAndChart(false, ""), 0);
    EXPECT_EQ(g_client.business_recno, 5);
    EXPECT_STREQ(g_client.chart_code, "ABCD");
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(EnsureClientAndChartTest, NoChartChosenIsAProblem) {
    load("ACME01");
    // The chart picker is cancelled; it must have listed only the chart that suits a limited
    // company, and the call returns 1 with a No Chart message.
    ui.cancel_form();
    EXPECT_EQ(EnsureClientAndChart(false, ""), 1);
    const auto forms = ui.of_kind(Kind::FormRun);
    ASSERT_EQ(forms.size(), 1u) << "the chart picker";
    ASSERT_EQ(forms[0].fields.size(), 1u);
    EXPECT_EQ(forms[0].fields[0].rows, std::vector<std::string>{"ABCD  Companies"}) << "only charts for companies";
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].title, "No Chart");
    EXPECT_EQ(ui.messages[0].text, "Select chart");
}

TEST_F(EnsureClientAndChartTest, ChartChosenInThePickerIsTaken) {
    load("ACME01");
    // A confirmed form with row 0 picks the only listed chart, ABCD.
    qx::ui::FormResult chosen;
    chosen.confirmed = true;
    chosen.selected_row = 0;
    ui.form_results.push_back(chosen);
    EXPECT_EQ(EnsureClientAndChart(false, ""), 0);
    EXPECT_STREQ(g_client.chart_code, "ABCD");
}

TEST_F(EnsureClientAndChartTest, ChartHoldingTheClientsDataIsFoundWithoutAsking) {
    // Linking PART to business 5 with code 0A1 lets the chart be found from the client's data, so
    // no picker form runs.
    ASSERT_EQ(practice::add_chart_link(data.path(), "PART", 5, "0A1"), BT_OK);
    load("ACME01");
    EXPECT_EQ(EnsureClientAndChart(false, ""), 0);
    EXPECT_STREQ(g_client.chart_code, "PART");
    EXPECT_TRUE(ui.of_kind(Kind::FormRun).empty());
}

TEST_F(EnsureClientAndChartTest, BulkModeTakesTheChartOfTheExtractWithoutAskingOrCountingAProblem) {
    // The fake driver names chart EXTC for any extract path holding ACME01, and an empty string
    // otherwise.
    g_drivers.chart_of_extract = [](const char *path) {
        return std::string(path).find("ACME01") != std::string::npos ? std::string("EXTC") : std::string();
    };
    load("ACME01");
    EXPECT_EQ(EnsureClientAndChart(true, "/extracts/ACME01.BUP"), 0);
    EXPECT_STREQ(g_client.chart_code, "EXTC");
    std::memset(g_client.chart_code, 0, sizeof g_client.chart_code);
    // In bulk mode, without an extract, the chart stays empty and the call still returns 0 with no
    // form and no message.
    EXPECT_EQ(EnsureClientAndChart(true, ""), 0) << "no extract: the chart stays empty, no problem counted";
    EXPECT_STREQ(g_client.chart_code, "");
    EXPECT_TRUE(ui.of_kind(Kind::FormRun).empty());
    EXPECT_TRUE(ui.messages.empty());
}

// The client files start and end with no opens counted, so QXABAKCurrChange opens what it needs
// and closes it again, restores the session pointer and updates the menu once.
TEST_F(ModuleEntryTest, CurrChangeOpensTheClientFilesItNeedsAndClosesThemAgain) {
    ASSERT_EQ(config_read_conf010(&g_config), 1);
    select("beta02", "PART");
    g_client.session = session;
    ASSERT_EQ(g_client_file.open_count, 0);
    std::strcpy(selection.client_id, "BETA02");
    EXPECT_EQ(QXABAKCurrChange(&control), 0);
    EXPECT_EQ(g_client.business_recno, 6);
    EXPECT_STREQ(g_client.business_name, "Beta Partners");
    EXPECT_STREQ(g_client.chart_code, "PART");
    EXPECT_EQ(g_client_file.open_count, 0);
    EXPECT_EQ(g_business_file.open_count, 0);
    EXPECT_EQ(g_client.session, session) << "the session pointer is put back";
    EXPECT_EQ(qx::host::observed().menu_updates, 1);
}

// The data folder named in the options does not exist, so the configuration cannot be read; the
// call still returns 0 but leaves the loaded client and the menu untouched.
TEST_F(ModuleEntryTest, CurrChangeDoesNothingWhenTheConfigurationCannotBeRead) {
    qx::host::Options options;
    options.data_folder = data.file("missing");
    qx::host::set_options(options);
    select("BETA02", "PART");
    std::strcpy(g_client.client_id, "ACME01");
    EXPECT_EQ(QXABAKCurrChange(&control), 0);
    EXPECT_STREQ(g_client.client_id, "ACME01");
    EXPECT_EQ(qx::host::observed().menu_updates, 0);
}

// The failed read is the first message shown, and the session still runs afterwards.
TEST_F(ModuleEntryTest, UnreadableConfigurationIsReportedAndTheSessionGoesOn) {
    qx::host::Options options;
    options.data_folder = data.file("missing");
    qx::host::set_options(options);
    select("ACME01", "ABCD");
    g_drivers.run_extract = &fake_extract;
    PostMessageA(g_main_window, WM_COMMAND, CMD_EXTRACT, 0);
    QXABAKWinMain(&control, nullptr);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages[0].title, "Error");
    EXPECT_EQ(ui.messages[0].text, "Failure to read config file");
}

}  // namespace

namespace {

// Builds an account record of type 1; all other bytes are zero and the description is cut to
// thirty characters.
std::string chart_account(int32_t number, const std::string &description) {
    std::string r(CHART_RECORD_SIZE, '\0');
    put_i16(reinterpret_cast<unsigned char *>(&r[CHART_RECORD_TYPE]), 1);
    put_i32(reinterpret_cast<unsigned char *>(&r[CHART_CODE_FIELD]), number);
    std::memcpy(&r[CHART_NAME], description.data(), std::min<size_t>(description.size(), 30));
    return r;
}

// Every record of a chart, as (type, code, name) text lines.
std::vector<std::string> chart_contents(const std::string &folder, const std::string &code) {
    std::vector<std::string> lines;
    PositionBlock position{};
    char path[BT_MAX_PATH];
    // Opens the chart file QCHA plus the chart code in the given folder.
    Set_Path_btrv020(path, folder.c_str(), ("QCHA" + code + ".QXL").c_str());
    char owner[BT_OWNER_LENGTH] = BT_MODULE_OWNER;
    uint32_t length = sizeof owner;
    // A chart that cannot be opened gives an empty list, which then fails the comparison in the
    // test.
    if (QXWinBTRV(BT_OPEN, &position, owner, &length, path, 0) != BT_OK) return lines;
    unsigned char record[256], key[BT_MAX_KEY_LENGTH];
    length = sizeof record;
    for (int s = QXWinBTRV(BT_GET_FIRST, &position, record, &length, key, 0); s == BT_OK;
         s = QXWinBTRV(BT_GET_NEXT, &position, record, &length, key, 0), length = sizeof record) {
        std::string line = std::to_string(get_i16(record + CHART_RECORD_TYPE)) + " " +
                           std::to_string(get_i32(record + CHART_CODE_FIELD)) + " " +
                           reinterpret_cast<const char *>(record + CHART_NAME);
        // A type 0 record is the chart's header; only it also shows the version and the base chart
        // code.
        if (get_i16(record + CHART_RECORD_TYPE) == 0)
            line += " v" + std::to_string(get_i16(record + CHART_VERSION)) + " base " +
                    reinterpret_cast<const char *>(record + CHART_BASE_CODE);
        lines.push_back(line);
    }
    uint32_t none = 0;
    // Each chart is closed again so the next chart_contents call or the test's teardown finds
    // nothing left open.
    EXPECT_EQ(QXWinBTRV(BT_CLOSE, &position, nullptr, &none, nullptr, 0), BT_OK);
    return lines;
}

// With v2_installed set, the session start checks every chart: ENHC, on BASE at version 2, gets
// BASE's accounts and name in place of its own while keeping version 3; ENHS, on STDB at version
// 1, keeps its content although its update message is still shown.
TEST_F(ModuleEntryTest, AfterANewInstallationEnhancedChartsAreRebuiltFromTheirBase) {
    const std::string dir = data.path();
    // The third argument is the chart's version; BASE at 2 is enough for ENHC to be rebuilt, STDB
    // at 1 is not.
    ASSERT_EQ(practice::add_chart(dir, "BASE", 2, 0x8, "Base"), BT_OK);
    ASSERT_EQ(practice::insert(dir, "QCHABASE.QXL", chart_account(1000, "Sales")), BT_OK);
    ASSERT_EQ(practice::insert(dir, "QCHABASE.QXL", chart_account(2000, "Purchases")), BT_OK);
    ASSERT_EQ(practice::add_chart(dir, "ENHC", 3, 0x8, "Enhanced", "BASE"), BT_OK);
    ASSERT_EQ(practice::insert(dir, "QCHAENHC.QXL", chart_account(1000, "Old sales")), BT_OK);
    ASSERT_EQ(practice::add_chart(dir, "STDB", 1, 0x8, "Standard base"), BT_OK);
    ASSERT_EQ(practice::add_chart(dir, "ENHS", 2, 0x8, "On a standard base", "STDB"), BT_OK);
    ASSERT_EQ(practice::insert(dir, "QCHAENHS.QXL", chart_account(5, "Kept")), BT_OK);
    write_config("v2_installed = 1\n");
    select("ACME01", "ABCD");
    QXABAKWinMain(&control, nullptr);

    EXPECT_EQ(chart_contents(dir, "ENHC"),
              (std::vector<std::string>{"0 0 Base v3 base BASE", "1 1000 Sales", "1 2000 Purchases"}));
    EXPECT_EQ(chart_contents(dir, "ENHS"),
              (std::vector<std::string>{"0 0 On a standard base v2 base STDB", "1 5 Kept"}))
        << "a base chart below version 2 leaves the enhanced chart alone";
    const auto shown = ui.of_kind(Kind::FormShow);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().dialog, 9001);
    EXPECT_EQ(shown.front().title, "Accounts Chart Update After New Installation");
    std::vector<std::string> texts;
    // Field 102 holds the progress text; the dialog is shown many times, so repeats in a row are
    // dropped and the charts appear in name order.
    for (const auto &entry : shown)
        for (const auto &field : entry.fields)
            if (field.id == 102 && !field.text.empty() && (texts.empty() || texts.back() != field.text))
                texts.push_back(field.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Searching database for accounts charts", "Checking account chart ABCD",
                                               "Checking account chart BASE", "Checking account chart ENHC",
                                               "Updating 'enhanced' account chart ENHC", "Checking account chart ENHS",
                                               "Updating 'enhanced' account chart ENHS", "Checking account chart PART",
                                               "Checking account chart STDB"}));
    ConfigRecord config;
    ASSERT_EQ(config_read_conf010(&config), 1);
    // After the pass the marker reads as cleared, so a second session start would not run the
    // rebuild again.
    EXPECT_EQ(V2_Installed_file020(&config, 1), 0) << "the marker is cleared, so the pass runs once";
}

}  // namespace
