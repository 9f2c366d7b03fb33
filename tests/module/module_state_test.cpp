// ResetModuleState: every module-wide variable back to the value the module starts with, and what
// the variables held (open files, handles, listed locks) given back.
#include "datafiles_fixture.h"

#include "account_periods.h"
#include "allocation_basis.h"
#include "crt.h"
#include "entry.h"
#include "extractfile.h"
#include "extractfile_internal.h"
#include "interop_read.h"
#include "involvement_browse.h"
#include "module_state.h"
#include "per_trade_files.h"
#include "post_file.h"
#include "post_locks.h"
#include "post_sections.h"
#include "ui_services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// The question the module asks before an overwrite, as it starts (its function is private).
const ExtractQuestionFn STARTING_QUESTION = g_extract_overwrite_question;

// Functions with the module's hook signatures that only return 0 or do nothing; installing them
// before the reset means a hook still equal to them afterwards was not restored.
int answer_yes(int, const char *, const char *) { return 0; }
int write_nothing(int, const void *, unsigned int) { return 0; }
int read_nothing(int, void *, unsigned int) { return 0; }
int no_percent(int) { return 0; }
void trace_nothing(int, const void *, int) {}

// True when every byte of the range is zero; a size of 0 gives true, since all_of on an empty
// range is true.
bool all_zero(const unsigned char *bytes, int size) {
    return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

// Each test runs once per back end through the INSTANTIATE_TEST_SUITE_P line at the end, on the
// data folder and session the DataFilesTest fixture provides.
class ModuleStateTest : public DataFilesTest {};

// Each variable is first moved off its starting value, so each expectation after the reset can
// only pass if ResetModuleState wrote that variable itself.
TEST_P(ModuleStateTest, TheSessionAndExtractSettingsComeBack) {
    g_chart_mode = 2;
    g_host_words[3] = 7;
    g_module_word = 9;
    g_start_message.message = WM_COMMAND;
    // Value-initialised drivers hold null function pointers, so the checks on run_extract and
    // replace_client show the reset puts RunExtract and ReplaceClient back rather than leaving
    // them as found.
    g_drivers = ModuleDrivers{};
    // The starting value of this result is -1, not 0, so 0 is a changed value here.
    g_last_command_result = 0;
    g_interop_library = "QxInteropFake.dll";
    g_extract_periods_prefill = 5;
    g_period.id = 77;
    g_post_key.key2 = 3;
    g_involvement.involved_id = 12;
    g_involvement_browse.filter_mode = 2;

    ResetModuleState();

    EXPECT_EQ(g_client.business_recno, 0);
    EXPECT_STREQ(g_client.chart_code, "");
    EXPECT_EQ(g_client.session, nullptr);
    EXPECT_STREQ(g_config.paths.data_folder, "");
    EXPECT_EQ(g_chart_mode, 0);
    EXPECT_EQ(g_host_words[3], 0);
    EXPECT_EQ(g_module_word, 0);
    EXPECT_EQ(g_start_message.message, 0u);
    EXPECT_EQ(g_drivers.run_extract, &RunExtract);
    EXPECT_EQ(g_drivers.replace_client, &ReplaceClient);
    EXPECT_EQ(g_last_command_result, -1);
    // STREQ compares the text, so the check holds whether the reset stores the same pointer or a
    // copy of INTEROP_LIBRARY.
    EXPECT_STREQ(g_interop_library, INTEROP_LIBRARY);
    EXPECT_EQ(g_extract_periods_prefill, 0);
    EXPECT_EQ(g_period.id, 0);
    EXPECT_EQ(g_post_key.key2, 0);
    EXPECT_EQ(g_involvement.involved_id, 0);
    EXPECT_EQ(g_involvement_browse.filter_mode, 0);
}

TEST_P(ModuleStateTest, TheExtractFileStateAndSeamsComeBack) {
    char path[QX_PATH_BUFFER];
    std::snprintf(path, sizeof path, "%s/CLIENT", data.path().c_str());
    // A real extract file is created so there is a non-empty work path for the reset to clear.
    ASSERT_EQ(CreateExtractFile(EXTRACT_FLAG_WRITTEN_HERE, path, sizeof path, 1), 0);
    ASSERT_STRNE(ExtractWorkPath(), "");
    g_extract.fill = 3;
    g_extract.quiet = true;
    g_extract_write = write_nothing;
    g_extract_read = read_nothing;
    g_extract_overwrite_question = answer_yes;
    g_extract_progress = no_percent;
    g_extract_trace = trace_nothing;
    extractfile::g_masked_moves = false;
    // A progress run of 100 with 40 bytes counted leaves a non-zero byte count and a next-percent
    // mark below INT64_MAX; the reset must return both to their starting values.
    StartExtractProgress(100);
    extractfile::CountBytesRead(40);

    ResetModuleState();

    EXPECT_STREQ(ExtractWorkPath(), "");
    EXPECT_EQ(ExtractOverwriteDeclined(), 0);
    EXPECT_EQ(g_extract.fill, 0);
    EXPECT_FALSE(g_extract.quiet);
    EXPECT_EQ(g_extract_write, &_write);
    EXPECT_EQ(g_extract_read, &_read);
    // The starting question function cannot be named, so the pointer captured at static
    // initialisation in STARTING_QUESTION is the value the reset has to restore.
    EXPECT_EQ(g_extract_overwrite_question, STARTING_QUESTION);
    EXPECT_EQ(g_extract_progress, nullptr);
    EXPECT_EQ(g_extract_trace, nullptr);
    EXPECT_TRUE(extractfile::g_masked_moves);
    EXPECT_EQ(ExtractBytesRead(), 0);
    EXPECT_EQ(extractfile::g_next_percent_at, INT64_MAX);
}

TEST_P(ModuleStateTest, OpenFilesAreClosedAndTheirBuffersCleared) {
    ASSERT_EQ(CreateAccountPeriods(), BT_OK);
    ASSERT_EQ(OpenAccountPeriods(), BT_OK);
    // The path is copied before the reset so is_open can still be asked about it once the file's
    // block has been cleared.
    const std::string periods_path = g_periods_file.block.path;
    ASSERT_TRUE(qx::rm::is_open(periods_path));
    g_periods_file.record[0] = 1;
    ASSERT_EQ(OpenHandleFile(g_allocation_file), BT_OK);
    ASSERT_EQ(OpenLeasedCarFile(), BT_OK);
    LeasedCarFieldSet()[0] = 1;
    TradeTaxFieldSet(99)[0] = 1;

    ResetModuleState();

    EXPECT_FALSE(qx::rm::is_open(periods_path));
    EXPECT_EQ(g_periods_file.open_count, 0);
    EXPECT_EQ(g_periods_file.block.position.position, nullptr);
    EXPECT_TRUE(all_zero(g_periods_file.record, sizeof g_periods_file.record));
    // The reset clears what the open file held, but the name template that identifies the file is
    // kept.
    EXPECT_STREQ(g_periods_file.name_template, "qdat1202.qxl") << "the file's identity stays";
    EXPECT_EQ(g_allocation_file.handle, nullptr);
    EXPECT_EQ(LeasedCarHandle(), nullptr);
    EXPECT_TRUE(all_zero(LeasedCarFieldSet(), CAR_FIELD_SET_SIZE));
    EXPECT_TRUE(all_zero(TradeTaxFieldSet(99), TradeTaxFieldSetSize(99)));
}

TEST_P(ModuleStateTest, ListedPostLocksAreForgotten) {
    unsigned char key[POST_LOCK_KEY_SIZE];
    BuildPostLockKey(4, TEST_BUSINESS, 2, 1, 0, key);
    // TakePostLock returning 1 and a held count of 1 show the lock is listed before the reset.
    ASSERT_EQ(TakePostLock(key), 1);
    ASSERT_EQ(HeldPostLockCount(), 1);

    ResetModuleState();

    EXPECT_EQ(HeldPostLockCount(), 0);
}

// both_backends supplies the parameter for every TEST_P above, and backend_name turns it into the
// test name suffix.
INSTANTIATE_TEST_SUITE_P(Backends, ModuleStateTest, both_backends(), backend_name);

}  // namespace
