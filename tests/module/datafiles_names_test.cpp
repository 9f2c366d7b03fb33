// Names, folders and section-title paths of the record files, and the removal of a post-file
// family's files.
#include "adjustment_shares.h"
#include "adjustments.h"
#include "allocation_basis.h"
#include "asset_records.h"
#include "client_data.h"
#include "datafiles_fixture.h"
#include "fixed_assets.h"
#include "partner_shares.h"
#include "post_file.h"
#include "post_tax.h"
#include "specific_descriptions.h"
#include "support_costs.h"
#include "tax_data.h"
#include "tax_notes.h"

#include <fstream>
#include <functional>
#include <vector>

namespace {

using Kind = qx::ui::RecordingInterface::Kind;

// ---- names made from templates ---------------------------------------------------------------

struct NameCase {
    // Template for the name, as the cases below expect it to be filled: four x take the chart
    // code, three y take the post-file code, the result is upper-cased, and ".QXL" is added when
    // no extension is given, so "xxxxyyyP" with "abcd" and "0a1" gives "ABCD0A1P.QXL".
    const char *name_template;
    const char *chart;
    const char *code;
    const char *expected;
};

// Takes no DataFilesTest fixture, so only the three inputs of BuildFileName vary from case to
// case.
class FileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileNameTest, TemplateGivesTheName) {
    const NameCase &c = GetParam();
    char name[BT_MAX_NAME];
    // The buffer holds BT_MAX_NAME characters; the longest expected name here is twelve characters
    // plus its terminator.
    BuildFileName(c.name_template, c.chart, c.code, name);
    EXPECT_STREQ(name, c.expected);
}

// The generator names the cases Case0 to Case13, since test names built from the templates would
// hold dots, which gtest does not accept in parameter names.
INSTANTIATE_TEST_SUITE_P(
    Templates, FileNameTest,
    ::testing::Values(NameCase{"xxxxyyyP", "ABCD", "0A1", "ABCD0A1P.QXL"},
                      NameCase{"xxxxyyyQ.qxl", "ABCD", "0A1", "ABCD0A1Q.QXL"},
                      NameCase{"xxxxyyyb.qxl", "ABCD", "0A1", "ABCD0A1B.QXL"},
                      NameCase{"xxxxyyyM", "ABCD", "0A1", "ABCD0A1M.QXL"},
                      NameCase{"xxxxyyyN.qxl", "ABCD", "0A1", "ABCD0A1N.QXL"},
                      NameCase{"xxxxyyyG", "ABCD", "0A1", "ABCD0A1G.QXL"},
                      NameCase{"xxxxyyyP", "abcd", "0a1", "ABCD0A1P.QXL"},
                      NameCase{"qchaxxxx.qxl", "ABCD", "", "QCHAABCD.QXL"},
                      NameCase{"qchpxxxx.qxl", "ELTD", "", "QCHPELTD.QXL"},
                      NameCase{"qchsxxxx.qxl", "ABCD", "", "QCHSABCD.QXL"},
                      NameCase{"qchfxxxx.qxl", "ABCD", "", "QCHFABCD.QXL"},
                      NameCase{"qdat1202.qxl", "ABCD", "0A1", "QDAT1202.QXL"},
                      NameCase{"QDAT1203.qxl", "", "", "QDAT1203.QXL"},
                      NameCase{"QDAT3002.QXL", "", "", "QDAT3002.QXL"}),
    [](const auto &info) { return std::string("Case") + std::to_string(info.index); });

// ---- where the files lie --------------------------------------------------------------------------

struct FamilyFile {
    // Name expected on disk and in the title path; every entry is made with chart ABCD and code
    // 0A1 from family_files.
    const char *name;                                  // file made for ABCD / 0A1
    // Last letter of the name; DeletingOneFamilyLeavesTheOthers compares letters to tell which
    // file must be gone.
    char letter;
    // Create, open and close return the record manager status, which the tests compare with BT_OK
    // or BT_FILE_NOT_FOUND.
    std::function<int()> create;
    std::function<int()> open;
    std::function<int()> close;
    std::function<void()> remove;
    // Writes the section-title path into a caller's buffer of BT_MAX_PATH characters.
    std::function<void(char *)> title;
};

// The lambdas copy the two pointers by value; they point at string literals, which live for the
// whole program, so the returned closures stay usable after this function returns.
std::vector<FamilyFile> family_files() {
    const char *chart = "ABCD", *code = "0A1";
    return {
        {"ABCD0A1P.QXL", 'P', [=] { return CreatePostFile(PostKind::Post, chart, code); },
         [=] { return OpenPostFile(PostKind::Post, chart, code); }, [] { return ClosePostFile(PostKind::Post, 1); },
         [=] { DeletePostFile(PostKind::Post, chart, code); }, [](char *out) { PostFileTitlePath(PostKind::Post, out); }},
        {"ABCD0A1G.QXL", 'G', [=] { return CreatePostFile(PostKind::Group, chart, code); },
         [=] { return OpenPostFile(PostKind::Group, chart, code); }, [] { return ClosePostFile(PostKind::Group, 1); },
         [=] { DeletePostFile(PostKind::Group, chart, code); }, [](char *out) { PostFileTitlePath(PostKind::Group, out); }},
        {"ABCD0A1Q.QXL", 'Q', [=] { return CreatePartnerShares(chart, code); }, [=] { return OpenPartnerShares(chart, code); },
         [] { return ClosePartnerShares(1); }, [=] { DeletePartnerShares(chart, code); }, PartnerSharesTitlePath},
        {"ABCD0A1M.QXL", 'M', [=] { return CreateAdjustments(chart, code); }, [=] { return OpenAdjustments(chart, code); },
         [] { return CloseAdjustments(1); }, [=] { DeleteAdjustments(chart, code); }, AdjustmentsTitlePath},
        {"ABCD0A1N.QXL", 'N', [=] { return CreateAdjustmentShares(chart, code); },
         [=] { return OpenAdjustmentShares(chart, code); }, [] { return CloseAdjustmentShares(1); },
         [=] { DeleteAdjustmentShares(chart, code); }, AdjustmentSharesTitlePath},
        {"ABCD0A1B.QXL", 'B', [=] { return CreatePostTax(chart, code); }, [=] { return OpenPostTax(chart, code); },
         [] { return ClosePostTax(1); }, [=] { DeletePostTax(chart, code); }, PostTaxTitlePath},
    };
}

using PostFamilyTest = DataFilesTest;

// The fixture grants access level 0xFFFF, so each create first reports the missing file and then
// makes it; the title path and, on the file back end, the file itself must lie in the post-file
// folder, never in the data folder.
TEST_P(PostFamilyTest, FilesAreMadeInThePostFileFolderUnderTheirNames) {
    for (const FamilyFile &f : family_files()) {
        SCOPED_TRACE(f.name);
        // Cleared on each pass so the count of one message belongs to this family alone.
        ui.messages.clear();
        ASSERT_EQ(f.create(), BT_OK);
        // A session that may change data is told of the missing file first.
        ASSERT_EQ(ui.messages.size(), 1u);
        // The full path in the message shows the missing-file check was made in the post-file
        // folder under the family's own name.
        EXPECT_EQ(ui.messages[0].text, "Record manager status 12 (file not found) on open of " + post.path() + "/" + f.name);
        ui.messages.clear();
        ASSERT_EQ(f.open(), BT_OK);
        char title[BT_MAX_PATH];
        f.title(title);
        EXPECT_EQ(std::string(title), post.path() + "/" + f.name);
        EXPECT_EQ(f.close(), BT_OK);
        // Disk checks run only when sql() is false, that is on the file back end.
        if (!sql()) {
            EXPECT_TRUE(on_disk(post, f.name));
            EXPECT_FALSE(on_disk(data, f.name));
        }
        // Open, title and close must add no messages; only create reports.
        EXPECT_TRUE(ui.messages.empty());
    }
}

// From the second pass on, five of the six files still exist from the pass before, so create must
// also return BT_OK for a file that is already there.
TEST_P(PostFamilyTest, DeletingOneFamilyLeavesTheOthers) {
    for (const FamilyFile &gone : family_files()) {
        SCOPED_TRACE(gone.name);
        for (const FamilyFile &f : family_files()) ASSERT_EQ(f.create(), BT_OK);
        gone.remove();
        for (const FamilyFile &f : family_files()) {
            const int status = f.open();
            // Only the family whose letter matches the removed one may answer BT_FILE_NOT_FOUND;
            // the other five must open.
            EXPECT_EQ(status, f.letter == gone.letter ? BT_FILE_NOT_FOUND : BT_OK) << f.name;
            // A file that failed to open is not closed.
            if (status == BT_OK) f.close();
        }
    }
}

// The three files share the letter P but differ in code or chart; the delete must match the full
// name built from both, so only ABCD0A1P.QXL goes.
TEST_P(PostFamilyTest, DeletingLeavesOtherCodesAndChartsAlone) {
    ASSERT_EQ(CreatePostFile(PostKind::Post, "ABCD", "0A1"), BT_OK);
    ASSERT_EQ(CreatePostFile(PostKind::Post, "ABCD", "0A2"), BT_OK);
    ASSERT_EQ(CreatePostFile(PostKind::Post, "WXYZ", "0A1"), BT_OK);
    DeletePostFile(PostKind::Post, "ABCD", "0A1");
    EXPECT_EQ(OpenPostFile(PostKind::Post, "ABCD", "0A1"), BT_FILE_NOT_FOUND);
    EXPECT_EQ(OpenPostFile(PostKind::Post, "ABCD", "0A2"), BT_OK);
    EXPECT_EQ(OpenPostFile(PostKind::Post, "WXYZ", "0A1"), BT_OK);
}

// Lowering the access level from the fixture's 0xFFFF to 0x10 makes the delete refuse: the file
// still opens and one Access Denied message is shown.
TEST_P(PostFamilyTest, SessionWithoutTheRightToChangeDeletesNothing) {
    ASSERT_EQ(CreatePostFile(PostKind::Post, "ABCD", "0A1"), BT_OK);
    // Create already left its missing-file message, so the list is emptied before the delete is
    // judged.
    ui.messages.clear();
    session_set16(session, SESSION_ACCESS_LEVEL, 0x10);
    DeletePostFile(PostKind::Post, "ABCD", "0A1");
    EXPECT_EQ(OpenPostFile(PostKind::Post, "ABCD", "0A1"), BT_OK);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].title, "Access Denied");
    EXPECT_EQ(ui.messages[0].text, "You do not have the access rights needed to change this data.");
}

INSTANTIATE_TEST_SUITE_P(Backends, PostFamilyTest, both_backends(), backend_name);

// ---- the file back end: every extension goes ----------------------------------------------------

class PostFamilyFileBackEndTest : public DataFilesTest {};

// The temporary stream is flushed and closed at the end of the statement, so the file exists
// before the next line runs.
void write_plain_file(const std::string &path) { std::ofstream(path) << "kept by another tool"; }

// Every file whose base name is exactly ABCD0A1P goes, with any extension or none and in either
// case of letters; a longer base name, another family's file and a file of the same name in the
// data folder stay.
TEST_P(PostFamilyFileBackEndTest, DeleteRemovesEveryFileOfTheNameWhateverItsExtension) {
    ASSERT_EQ(CreatePostFile(PostKind::Post, "ABCD", "0A1"), BT_OK);
    ASSERT_EQ(CreatePartnerShares("ABCD", "0A1"), BT_OK);
    write_plain_file(post.file("ABCD0A1P.BAK"));
    // A lower-case copy is expected to go as well, so the match ignores the case of the name.
    write_plain_file(post.file("abcd0a1p.old"));
    write_plain_file(post.file("ABCD0A1P"));
    write_plain_file(post.file("ABCD0A1PX.QXL"));
    write_plain_file(data.file("ABCD0A1P.QXL"));
    ASSERT_TRUE(on_disk(post, "ABCD0A1P.QXL"));

    DeletePostFile(PostKind::Post, "ABCD", "0A1");

    for (const char *gone : {"ABCD0A1P.QXL", "ABCD0A1P.BAK", "abcd0a1p.old", "ABCD0A1P"}) EXPECT_FALSE(on_disk(post, gone)) << gone;
    EXPECT_TRUE(on_disk(post, "ABCD0A1Q.QXL"));
    EXPECT_TRUE(on_disk(post, "ABCD0A1PX.QXL"));
    EXPECT_TRUE(on_disk(data, "ABCD0A1P.QXL"));   // the data folder is not the post-file folder
}

// Runs on the file back end alone, since only there do plain files lie in the folder.
INSTANTIATE_TEST_SUITE_P(FileBackEnd, PostFamilyFileBackEndTest, ::testing::Values(qx::rm::Backend::File), backend_name);

// ---- the SQL back end: the one record file goes -------------------------------------------------

class PostFamilySqlTest : public DataFilesTest {};

// Copies the names into a vector before the array is given back with CICOREFreeStringArray; with a
// count of zero the vector is empty.
std::vector<std::string> matching(const char *pattern) {
    char **names = nullptr;
    const int count = CICOREGetMatchingFiles(pattern, &names);
    std::vector<std::string> found(names, names + count);
    CICOREFreeStringArray(names, count);
    return found;
}

TEST_P(PostFamilySqlTest, DeleteDropsTheRecordFileOfTheName) {
    ASSERT_EQ(CreatePostFile(PostKind::Post, "ABCD", "0A1"), BT_OK);
    ASSERT_EQ(CreatePostTax("ABCD", "0A1"), BT_OK);
    // The comparison relies on the order in which the names are returned, here B before P.
    EXPECT_EQ(matching("ABCD0A1*.QXL"), (std::vector<std::string>{"ABCD0A1B.QXL", "ABCD0A1P.QXL"}));
    DeletePostFile(PostKind::Post, "ABCD", "0A1");
    EXPECT_EQ(matching("ABCD0A1*.QXL"), (std::vector<std::string>{"ABCD0A1B.QXL"}));
    // On the SQL back end nothing of the name is left in the post-file folder after the delete.
    EXPECT_FALSE(on_disk(post, "ABCD0A1P.QXL"));
}

INSTANTIATE_TEST_SUITE_P(SqlBackEnd, PostFamilySqlTest, ::testing::Values(qx::rm::Backend::Sql), backend_name);

// ---- section titles of the files in the data folder ---------------------------------------------

using TitlePathTest = DataFilesTest;

// Title paths keep the template as spelled, placeholders included, unlike BuildFileName:
// DescriptionsTitlePath gives data folder plus "/qchsxxxx.qxl", not an upper-cased name with the
// chart filled in.
TEST_P(TitlePathTest, TitlesCarryTheNameAsSpelledInTheTemplate) {
    const std::vector<std::pair<std::function<void(char *)>, std::string>> cases = {
        {TaxDataTitlePath, "qdat1204.qxl"},      {TaxNotesTitlePath, "qdat1205.qxl"},
        {ClientDataTitlePath, "QDAT1203.qxl"},   {DescriptionsTitlePath, "qchsxxxx.qxl"},
        {PoliciesTitlePath, "qchfxxxx.qxl"},     {AssetsTitlePath, "qdat3101.qxl"},
        {AllocationBasisTitlePath, "QDAT3014.qxl"}, {SupportCostsTitlePath, "QDAT3013.qxl"},
    };
    for (const auto &[title, name] : cases) {
        char path[BT_MAX_PATH];
        title(path);
        EXPECT_EQ(std::string(path), data.path() + "/" + name);
    }
}

// Opening fills the chart into the template and upper-cases it, so the opened block path is
// "QCHSABCD.QXL" while the title path above stays "qchsxxxx.qxl".
TEST_P(TitlePathTest, ChartFilesOpenUnderTheChartsName) {
    ASSERT_EQ(CreateDescriptions("ABCD"), BT_OK);
    ASSERT_EQ(OpenDescriptions("ABCD"), BT_OK);
    EXPECT_EQ(std::string(g_descriptions_file.block.path), data.path() + "/QCHSABCD.QXL");
    ASSERT_EQ(CreatePolicies("ABCD"), BT_OK);
    ASSERT_EQ(OpenPolicies("ABCD"), BT_OK);
    EXPECT_EQ(std::string(g_policies_file.block.path), data.path() + "/QCHFABCD.QXL");
    // On the file back end the policies file lies in the data folder, not the post-file folder.
    if (!sql()) {
        EXPECT_TRUE(on_disk(data, "QCHFABCD.QXL"));
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, TitlePathTest, both_backends(), backend_name);

}  // namespace
