// Extract files on disk: creating with the header, the overwrite question, whole-file layout,
// failed writes, the header and title reads, and path splitting.
#include "extractfile.h"

#include "client_context.h"
#include "crt.h"
#include "module_state.h"
#include "recording_ui.h"
#include "temp_folder.h"
#include "ui_services.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Kind = qx::ui::RecordingInterface::Kind;
using qx::ui::Answer;

// The exact question text for an existing extract; it is compared both with what the recording UI
// shows and with what the question seam receives.
constexpr char OVERWRITE_TEXT[] = "EXTRACT file already EXISTS for selected client. Overwrite it?";

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector.
Bytes ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string &path, const Bytes &bytes) {
    // Truncates, so each case in a loop starts from exactly these bytes and nothing is left over
    // from the case before.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// The string's characters only, with no terminating NUL.
Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

bool Exists(const std::string &path) {
    struct stat st {};
    // stat succeeds for any entry, so a folder of that name also counts as existing.
    return stat(path.c_str(), &st) == 0;
}

// The names in a folder, sorted.
std::vector<std::string> FilesIn(const std::string &folder) {
    std::vector<std::string> names;
    // Keeps only the file name, so the listings can be compared without the temporary folder's own
    // path.
    for (const auto &entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Takes the left side by value and appends to it, so chains such as header + title + body build
// one new vector.
Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Little-endian, low byte first; `width` 2 keeps the low 16 bits, so Le(0x10005, 2) is {5, 0} and
// a negative number cast to uint32_t keeps its two's-complement bytes.
Bytes Le(uint32_t v, int width) {
    Bytes out;
    for (int i = 0; i < width; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return out;
}

// A text in a fixed field of `width` bytes, NUL-padded.
Bytes Field(const std::string &text, size_t width) {
    // Bytes after the text stay zero; a text of `width` bytes or more is cut and gets no NUL.
    Bytes out(width, 0);
    std::memcpy(out.data(), text.data(), std::min(text.size(), width));
    return out;
}

Bytes HeaderBytes(int volume, uint32_t created, uint32_t flags, int32_t recno, const std::string &id,
                  const std::string &name, int type) {
    // Layout: version 6 at 0–1, volume at 2–3, created at 4–7, flags at 8–11, record number at
    // 12–15, id at 16–26, name at 27–67 and type at 68–69, for 70 bytes in all. The title tests
    // take byte 70 as the first title byte.
    return Le(6, 2) + Le(uint32_t(volume), 2) + Le(created, 4) + Le(flags, 4) + Le(uint32_t(recno), 4) + Field(id, 11) +
           Field(name, 41) + Le(uint32_t(type), 2);
}

// Raw title of 80 bytes: the text, its NUL and bytes that mean nothing.
Bytes RawTitle(const std::string &text) {
    Bytes out = Field(text, EXTRACT_TITLE_SIZE);
    // Starts one past the text so its NUL stays; the later bytes are non-zero, so a reader that
    // relied on zero padding would be caught.
    for (size_t i = text.size() + 1; i < out.size(); ++i) out[i] = static_cast<unsigned char>(0xA0 + i % 7);
    return out;
}

// Write seam that lets `g_room` more bytes reach the file, then writes short.
long g_room = 0;
int DiskFullWrite(int fd, const void *data, unsigned int count) {
    // Passes down at most the remaining room, never a negative amount. With room 1080, an 80-byte
    // title leaves 1000; the next large write gets 1000 bytes through and returns less than asked.
    const unsigned int n = static_cast<unsigned int>(std::min<long>(count, std::max<long>(g_room, 0)));
    g_room -= n;
    // When no room is left it returns 0 without touching the file, which the caller sees as a
    // short write.
    return n ? _write(fd, data, n) : 0;
}

// Captures the arguments the module hands to the overwrite-question seam, so the test can check
// them without a UI.
struct QuestionSeen {
    int calls = 0, options = -1;
    std::string question, default_answer;
} g_seen;
int g_seen_answer = 0;
int SeenQuestion(int options, const char *question, const char *default_answer) {
    ++g_seen.calls;
    g_seen.options = options;
    g_seen.question = question;
    g_seen.default_answer = default_answer;
    // Whatever the test set in g_seen_answer is handed back as the answer; with 1 the create is
    // expected to return 1.
    return g_seen_answer;
}

class ExtractFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Resets the module's globals so that no seam, error or state carries over from an earlier
        // test.
        ResetModuleState();
        // A negative record number checks that all four bytes of a signed value reach the header.
        g_client.business_recno = -123456;
        std::strcpy(g_client.client_id, "SMITH01");
        std::strcpy(g_client.business_name, "Smith & Jones Trading Ltd");
        // The first creating test expects this type to be written as 7 in bytes 68–69.
        g_client.business_type = BUSINESS_LLP;
    }

    // "<folder>/<name>" in a path buffer of the size the module uses.
    std::vector<char> PathBuffer(const std::string &name) {
        // Sized like the module's own buffer, because CreateExtractFile appends ".BUP" to the path
        // in place and needs the spare room.
        std::vector<char> path(QX_PATH_BUFFER, 0);
        // Zero-filled first, so the text is NUL-terminated and the bytes after it are zero.
        std::snprintf(path.data(), path.size(), "%s/%s", folder.path().c_str(), name.c_str());
        return path;
    }

    // Header, then each section's title and encoded stream, then the closing marker.
    std::string WriteExtract(const std::string &name, const std::vector<std::pair<std::string, Bytes>> &sections) {
        std::vector<char> path = PathBuffer(name);
        // Creates the work file with the header. `path` comes back holding the final name with its
        // extension, which is opened next in mode 1.
        EXPECT_EQ(0, CreateExtractFile(EXTRACT_FLAG_WRITTEN_HERE, path.data(), path.size(), 0));
        const int handle = OpenExtractFile(1, path.data());
        EXPECT_GE(handle, 0);
        for (const auto &[title, record] : sections) {
            EXPECT_EQ(0, WriteSectionTitle(handle, title.c_str()));
            // An empty record writes nothing between the title and its end marker, so such a
            // section is 80 + 1 bytes.
            if (!record.empty()) {
                // EncodeRecord returns how many input bytes it took; the whole record is expected.
                EXPECT_EQ(int(record.size()), EncodeRecord(1, handle, record.data(), int(record.size())));
            }
            EXPECT_EQ(0, EndSection(handle));
        }
        EXPECT_EQ(0, CloseExtractFile(1, handle));
        // Commit moves the work file into place under the final name; before this call that name
        // may not exist.
        EXPECT_EQ(0, CommitExtractFile());
        // The returned path is the final ".BUP" name, not the work name.
        return path.data();
    }

    // Each test gets its own folder, so file listings start empty.
    TempFolder folder;
    // Records every message and question, and answers questions from its `answers` queue.
    RecordingUi ui;
};

}  // namespace

// ---- Creating

TEST_F(ExtractFileTest, CreateAppendsTheExtensionAndWritesTheHeaderFieldByField) {
    std::vector<char> path = PathBuffer("SMITH01");
    // Times taken before and after the create bracket the creation time stored in the header.
    const uint32_t before = uint32_t(std::time(nullptr));
    ASSERT_EQ(0, CreateExtractFile(EXTRACT_FLAG_WRITTEN_HERE | EXTRACT_FLAG_ENHANCED_CHART, path.data(), path.size(), 0));
    const uint32_t after = uint32_t(std::time(nullptr));
    EXPECT_EQ(folder.file("SMITH01.BUP"), path.data());
    // Written under its work name until it is put in place.
    const std::string work = ExtractWorkPath();
    // The work file sits beside the target with the process id and ".partial" added, so the target
    // is untouched until commit.
    EXPECT_EQ(folder.file("SMITH01.BUP." + std::to_string(getpid()) + ".partial"), work);
    EXPECT_FALSE(Exists(path.data()));
    ASSERT_EQ(0, CommitExtractFile());
    EXPECT_FALSE(Exists(work));
    // After commit no work file is pending, so the work path is empty.
    EXPECT_STREQ("", ExtractWorkPath());
    const Bytes file = ReadAll(path.data());
    ASSERT_EQ(size_t(EXTRACT_HEADER_SIZE), file.size());
    // The creation time is read back as little-endian bytes 4–7. The top byte is cast first so
    // that shifting it left by 24 is done unsigned.
    const uint32_t created = file[4] | file[5] << 8 | file[6] << 16 | uint32_t(file[7]) << 24;
    EXPECT_GE(created, before);
    EXPECT_LE(created, after);
    // The two flags passed together are expected as 10 in the header; the volume is 1.
    EXPECT_EQ(HeaderBytes(1, created, 10, -123456, "SMITH01", "Smith & Jones Trading Ltd", 7), file);
    // The header is also kept in memory after the create, not only on disk.
    EXPECT_EQ(6, g_extract.header.version);
    EXPECT_EQ(-123456, g_extract.header.business_recno);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ExtractFileTest, HeaderKeepsTheLowSixteenBitsOfTheBusinessType) {
    // Only the low 16 bits fit the 2-byte field, so 0x10005 must be stored as 5.
    g_client.business_type = 0x10005;
    std::vector<char> path = PathBuffer("TYPE");
    ASSERT_EQ(0, CreateExtractFile(2, path.data(), path.size(), 0));
    // Reads the work file directly, since there is no commit in this test.
    const Bytes file = ReadAll(ExtractWorkPath());
    ASSERT_EQ(size_t(EXTRACT_HEADER_SIZE), file.size());
    EXPECT_EQ(Bytes({5, 0}), Bytes(file.begin() + 68, file.end()));
    // Removes the work file so the next test starts with an empty folder.
    DiscardExtractFile();
}

struct ExistingCase {
    const char *name;
    // Passed as the last argument of CreateExtractFile; 1 means replace without asking.
    int bulk;
    std::vector<Answer> answers;
    // Expects both a non-zero result and ExtractOverwriteDeclined() to report the refusal.
    bool refused;
    bool asked;
};

TEST_F(ExtractFileTest, ExistingFileIsReplacedOnlyWhenTheUserSaysYesOrInBulk) {
    const std::vector<ExistingCase> cases = {
        {"answer No", 0, {Answer::No}, true, true},
        {"no answer: the default No", 0, {}, true, true},
        {"answer Yes", 0, {Answer::Yes}, false, true},
        {"bulk: no question", 1, {}, false, false},
    };
    for (const ExistingCase &c : cases) {
        SCOPED_TRACE(c.name);
        ui.entries.clear();
        ui.messages.clear();
        // An empty queue makes the question take its default answer, which is expected to be No.
        ui.answers.assign(c.answers.begin(), c.answers.end());
        // An older extract of another client, of volume 2 (no volume question is asked for it).
        const Bytes old = HeaderBytes(2, 12345, 2, 99, "OTHER", "Other Ltd", 3) + Bytes{0x82, 'A', 0, 0};
        // Rewritten for each case, because an accepted case replaces the old file.
        WriteAll(folder.file("SMITH01.BUP"), old);
        std::vector<char> path = PathBuffer("SMITH01");
        const int result = CreateExtractFile(2, path.data(), path.size(), c.bulk);
        EXPECT_EQ(c.refused, result != 0);
        EXPECT_EQ(c.refused, ExtractOverwriteDeclined() != 0);
        // The old file stays whole until the new one is put in place.
        EXPECT_EQ(old, ReadAll(folder.file("SMITH01.BUP")));
        if (c.refused) {
            // A refused create must leave no work file behind, only the old extract.
            EXPECT_EQ(1u, FilesIn(folder.path()).size()) << "no work file for a refused create";
        } else {
            ASSERT_EQ(0, CommitExtractFile());
            const Bytes now = ReadAll(folder.file("SMITH01.BUP"));
            ASSERT_EQ(size_t(EXTRACT_HEADER_SIZE), now.size());
            // After commit the file is a fresh header with this client's id in place of "OTHER".
            EXPECT_EQ(Field("SMITH01", 11), Bytes(now.begin() + 16, now.begin() + 27));
        }
        const auto questions = ui.of_kind(Kind::Question);
        ASSERT_EQ(c.asked ? 1u : 0u, questions.size());
        if (c.asked) {
            EXPECT_EQ("Extract File", questions[0].title);
            EXPECT_EQ(OVERWRITE_TEXT, questions[0].text);
            // The question is expected to default to 'N'.
            EXPECT_EQ('N', questions[0].default_answer);
        }
        // The question count must equal the message count, so the overwrite question is the only
        // thing shown.
        EXPECT_EQ(questions.size(), ui.messages.size()) << "no other message";
    }
}

TEST_F(ExtractFileTest, OverwriteQuestionGoesThroughItsSeamWithTheHeaderOfTheExistingFileLoaded) {
    WriteAll(folder.file("SMITH01.BUP"), HeaderBytes(1, 777, 2, 42, "OLDID", "Old Name", 2));
    // With the seam set, the question goes to SeenQuestion and the recording UI sees nothing.
    g_extract_overwrite_question = SeenQuestion;
    g_seen = {};
    g_seen_answer = 1;
    std::vector<char> path = PathBuffer("SMITH01");
    // The seam answers 1 and the create is expected to return 1 with no file to commit.
    EXPECT_EQ(1, CreateExtractFile(2, path.data(), path.size(), 0));
    EXPECT_EQ(1, g_seen.calls);
    EXPECT_EQ(0, g_seen.options);
    EXPECT_EQ(OVERWRITE_TEXT, g_seen.question);
    EXPECT_EQ("N", g_seen.default_answer);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ExtractFileTest, AFolderOfTheExtractFilesNameIsLeftAndNoHeaderWritten) {
    // A folder takes the extract's final name, so the create cannot put a file there.
    ASSERT_EQ(0, mkdir(folder.file("SMITH01.BUP").c_str(), 0755));
    std::vector<char> path = PathBuffer("SMITH01");
    // Fails with 1 even in bulk mode, where no question is asked.
    EXPECT_EQ(1, CreateExtractFile(2, path.data(), path.size(), 1));
    struct stat st {};
    ASSERT_EQ(0, stat(folder.file("SMITH01.BUP").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Only the folder remains; no work file is left after the failed create.
    EXPECT_EQ(1u, FilesIn(folder.path()).size());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(ExtractFileTest, ADiscardedFileLeavesThePreviousExtractByteForByte) {
    const Bytes old = HeaderBytes(1, 12345, 2, 99, "SMITH01", "Smith", 3) + Bytes{0x82, 'A', 0, 0};
    WriteAll(folder.file("SMITH01.BUP"), old);
    std::vector<char> path = PathBuffer("SMITH01");
    // Bulk mode replaces the existing extract without a question.
    ASSERT_EQ(0, CreateExtractFile(2, path.data(), path.size(), 1));
    const int handle = OpenExtractFile(1, path.data());
    ASSERT_GE(handle, 0);
    ASSERT_EQ(0, WriteSectionTitle(handle, "/data/QDAT1204.QXL"));
    ASSERT_EQ(3, EncodeRecord(1, handle, "ABC", 3));
    // The handle is closed with first argument 0, while the work file stays pending.
    EXPECT_EQ(0, CloseExtractFile(0, handle));
    EXPECT_EQ(2u, FilesIn(folder.path()).size()) << "the old file and the work file";
    // Discarding removes the work file and leaves the old extract exactly as it was.
    DiscardExtractFile();
    EXPECT_EQ(old, ReadAll(folder.file("SMITH01.BUP")));
    EXPECT_EQ(std::vector<std::string>{"SMITH01.BUP"}, FilesIn(folder.path()));
    // Once nothing is pending, a commit fails.
    EXPECT_NE(0, CommitExtractFile()) << "nothing left to put in place";
}

TEST_F(ExtractFileTest, CreateFailures) {
    struct Case {
        const char *name;
        std::string path;
        size_t size;
    };
    const std::string missing = folder.file("no such folder/SMITH01");
    const std::string tight = folder.file("SMITH01");
    const std::vector<Case> cases = {
        {"folder missing", missing, size_t(QX_PATH_BUFFER)},
        {"no room for the extension", tight, tight.size() + 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ui.messages.clear();
        std::vector<char> path(c.size, 0);
        // Copies only the characters into a zeroed buffer, so the path is terminated in both
        // cases.
        std::memcpy(path.data(), c.path.data(), c.path.size());
        EXPECT_EQ(1, CreateExtractFile(2, path.data(), path.size(), 0));
        // Both failures show the same error, and neither counts as a refusal of an overwrite.
        EXPECT_EQ(0, ExtractOverwriteDeclined()) << "a failure, not a refusal";
        ASSERT_EQ(1u, ui.messages.size());
        EXPECT_EQ("Extract Error", ui.messages[0].title);
        EXPECT_EQ("Cannot CREATE extract file", ui.messages[0].text);
    }
}

// ---- Writing

TEST_F(ExtractFileTest, WholeFileIsHeaderTitlesUnitsAndEndMarkers) {
    const std::string path = WriteExtract("SMITH01", {{"C:\\DATA\\ABCD0A1P.QXL", Text("AAB")}, {"/data/QDAT1204.QXL", {}}});
    const Bytes file = ReadAll(path);
    // Expected size: header, a title of 80 bytes, the first section's 4 encoded bytes and end
    // marker, a second title, its end marker and the closing marker.
    ASSERT_EQ(size_t(EXTRACT_HEADER_SIZE + 80 + 5 + 80 + 1 + 1), file.size());
    const Bytes body(file.begin() + EXTRACT_HEADER_SIZE, file.end());
    // The empty section has only its title field and its end marker, followed by the file's
    // closing marker.
    const Bytes expected = Field("C:\\DATA\\ABCD0A1P.QXL", 80) + Bytes{0x82, 'A', 0x01, 'B', 0} +
                           Field("/data/QDAT1204.QXL", 80) + Bytes{0, 0};
    EXPECT_EQ(expected, body);
}

TEST_F(ExtractFileTest, ALongTitleKeepsItsEndWithTheFileName) {
    struct Case {
        std::string title, kept;
    };
    // A folder part of 100 characters, so any file name after it makes the title longer than 80
    // bytes.
    const std::string folder100 = "/" + std::string(98, 'F') + "/";
    const std::vector<Case> cases = {
        {std::string(79, 'T'), std::string(79, 'T')},
        {folder100 + "qdat1204.qxl", std::string(66, 'F') + "/qdat1204.qxl"},
        {folder100 + "extractreplacemultipletrades", std::string(50, 'F') + "/extractreplacemultipletrades"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.size());
        const std::string path = WriteExtract("LONG", {{c.title, {}}});
        const Bytes file = ReadAll(path);
        ASSERT_GE(file.size(), size_t(EXTRACT_HEADER_SIZE + 80));
        // Bytes 70 to 149 are the first title field, right after the 70-byte header.
        EXPECT_EQ(Field(c.kept, 80), Bytes(file.begin() + 70, file.begin() + 150));
        // Removes the extract so the next case creates "LONG" again with no overwrite question.
        ASSERT_EQ(0, std::remove(path.c_str()));
    }
}

TEST_F(ExtractFileTest, DiskFullWhileEncoding) {
    std::vector<char> path = PathBuffer("FULL");
    ASSERT_EQ(0, CreateExtractFile(2, path.data(), path.size(), 0));
    const int handle = OpenExtractFile(1, path.data());
    ASSERT_GE(handle, 0);
    // The seam is set after the create, so the header is written in full.
    g_extract_write = DiskFullWrite;
    // Room for the 80-byte title and then 1000 bytes of encoded data, after which every write
    // falls short.
    g_room = 80 + 1000;
    ASSERT_EQ(0, WriteSectionTitle(handle, "/data/QDAT1204.QXL"));
    Bytes record(200000);
    // Values 1 to 200 repeating, so the record is large enough to pass the 1000-byte limit.
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<unsigned char>(1 + i % 200);
    const int consumed = EncodeRecord(1, handle, record.data(), int(record.size()));
    // Part of the record was taken before the short write, but not all of it.
    EXPECT_GT(consumed, 0);
    EXPECT_LT(consumed, int(record.size()));
    ASSERT_EQ(1u, ui.messages.size());
    EXPECT_EQ("Extract Failed", ui.messages[0].title);
    EXPECT_EQ("Write to extract file failed - Disk full?", ui.messages[0].text);
    // After the failure, later writes fail at once and show the same message again.
    EXPECT_EQ(1, EndSection(handle));
    EXPECT_EQ(1, WriteSectionTitle(handle, "/data/QDAT1205.QXL"));
    EXPECT_NE(0, CloseExtractFile(1, handle));
    // Four messages: one each from the encoder, EndSection, WriteSectionTitle and the close.
    EXPECT_EQ(4u, ui.messages.size());
    for (const auto &m : ui.messages) EXPECT_EQ("Write to extract file failed - Disk full?", m.text);
    // The work file holds exactly what the room allowed: header, title and 1000 data bytes.
    EXPECT_EQ(size_t(EXTRACT_HEADER_SIZE + 80 + 1000), ReadAll(ExtractWorkPath()).size());
    DiscardExtractFile();
    // There was no earlier extract, so discarding leaves the folder empty.
    EXPECT_TRUE(FilesIn(folder.path()).empty());
}

TEST_F(ExtractFileTest, DiskFullWhileWritingTheHeader) {
    g_extract_write = DiskFullWrite;
    // Ten bytes is less than the 70-byte header, so the header write falls short.
    g_room = 10;
    std::vector<char> path = PathBuffer("FULL");
    // The create fails, reports a full disk and removes its own work file.
    EXPECT_EQ(1, CreateExtractFile(2, path.data(), path.size(), 0));
    ASSERT_EQ(1u, ui.messages.size());
    EXPECT_EQ("Extract Failed", ui.messages[0].title);
    EXPECT_EQ("Write to extract file failed - Disk full?", ui.messages[0].text);
    EXPECT_TRUE(FilesIn(folder.path()).empty()) << "the work file is removed";
}

// ---- Reading the header

struct HeaderCase {
    const char *name;
    Bytes file;
    std::vector<Answer> answers;
    // Expected ReadExtractHeader result: 0 good, 1 short or refused, 2 empty, -1 for another
    // volume the user says is now loaded.
    int result;
    std::string question;    // empty: none asked
};

TEST_F(ExtractFileTest, ReadExtractHeaderCases) {
    // Volume 1 header whose fields are checked again whenever a case returns 0.
    const Bytes good = HeaderBytes(1, 1700000000, 10, 5, "SMITH01", "Smith", 3);
    const std::vector<HeaderCase> cases = {
        {"header of volume 1", good + Bytes{0x82, 'A'}, {}, 0, ""},
        {"header alone", good, {}, 0, ""},
        {"69 bytes", Bytes(good.begin(), good.end() - 1), {}, 1, ""},
        {"empty file", {}, {}, 2, ""},
        {"volume 2, right one loaded now", HeaderBytes(2, 0, 2, 5, "SMITH01", "Smith", 3), {Answer::Yes}, -1,
         "Extract file volume 2 found, volume 1 expected\n\nIs correct volume loaded now?\n"},
        {"volume 2, not loaded", HeaderBytes(2, 0, 2, 5, "SMITH01", "Smith", 3), {Answer::No}, 1,
         "Extract file volume 2 found, volume 1 expected\n\nIs correct volume loaded now?\n"},
        {"negative volume", HeaderBytes(-3, 0, 2, 5, "SMITH01", "Smith", 3), {}, 1,
         "Extract file volume -3 found, volume 1 expected\n\nIs correct volume loaded now?\n"},
    };
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.name);
        ui.entries.clear();
        ui.messages.clear();
        ui.answers.assign(c.answers.begin(), c.answers.end());
        WriteAll(folder.file("H.BUP"), c.file);
        // Mode 0 opens an existing file for reading.
        const int handle = OpenExtractFile(0, folder.file("H.BUP").c_str());
        ASSERT_GE(handle, 0);
        // The expected volume here is 1; other volumes in the file trigger the question.
        EXPECT_EQ(c.result, ReadExtractHeader(handle, 1));
        const auto questions = ui.of_kind(Kind::Question);
        if (c.question.empty()) {
            EXPECT_TRUE(ui.messages.empty());
        } else {
            ASSERT_EQ(1u, questions.size());
            EXPECT_EQ("Replace Post File", questions[0].title);
            EXPECT_EQ(c.question, questions[0].text);
            // The volume question defaults to 0, not to 'N' as the overwrite question does.
            EXPECT_EQ(0, questions[0].default_answer);
        }
        if (c.result == 0) {
            // After a good header, the read position is just past it, whether or not a body
            // follows.
            EXPECT_EQ(EXTRACT_HEADER_SIZE, g_extract.position);
            EXPECT_EQ(1700000000u, g_extract.header.created);
            EXPECT_EQ(10u, g_extract.header.flags);
            EXPECT_STREQ("SMITH01", g_extract.header.client_id);
            EXPECT_EQ(3, g_extract.header.business_type);
        }
        EXPECT_EQ(0, CloseExtractFile(0, handle));
    }
}

TEST_F(ExtractFileTest, HeaderTextsComeBackTerminatedWhateverTheFileHolds) {
    // Every byte is 'X', so neither text field holds a NUL; only the volume bytes are set.
    Bytes raw(EXTRACT_HEADER_SIZE, 'X');
    raw[2] = 1;
    raw[3] = 0;
    ExtractHeader header;
    UnpackExtractHeader(raw.data(), &header);
    // The id is cut to 10 characters and the name to 40, one less than their 11- and 41-byte
    // fields, leaving room for the terminator.
    EXPECT_EQ(10u, std::strlen(header.client_id));
    EXPECT_EQ(40u, std::strlen(header.business_name));
}

// ---- Reading sections

TEST_F(ExtractFileTest, PeekListEndOnAFileOfHeaderAndClosingMarkerOnly) {
    // No sections at all, so the file is the header and a single closing marker.
    const std::string path = WriteExtract("EMPTY", {});
    ASSERT_EQ(size_t(EXTRACT_HEADER_SIZE + 1), ReadAll(path).size());
    const int handle = OpenExtractFile(0, path.c_str());
    ASSERT_GE(handle, 0);
    ASSERT_EQ(0, ReadExtractHeader(handle, 1));
    // PeekListEnd returns 0 at the closing marker, and after it there is no further title.
    EXPECT_EQ(0, PeekListEnd(handle));
    EXPECT_EQ(nullptr, ReadSectionTitle(handle));
    EXPECT_EQ(0, CloseExtractFile(0, handle));
}

struct TitleCase {
    const char *name;
    // The reader's buffer boundary is EXTRACT_BUFFER_SIZE; cases place the 80-byte title before
    // it, across it and after it.
    int title_at;        // file offset of the second title
    // Cutting the file at or inside the second title makes it unreadable, so its read must return
    // null.
    int cut;             // file length when cut short, else 0
};

TEST_F(ExtractFileTest, ReadSectionTitleAcrossTheBlockBoundary) {
    const Bytes first = RawTitle("C:\\DATA\\ABCD0A1P.QXL");
    const Bytes second = RawTitle("/srv/qx/data/QDAT1204.QXL");
    const int B = EXTRACT_BUFFER_SIZE;
    const std::vector<TitleCase> cases = {
        {"within one block", 1000, 0},
        {"ending at the boundary", B - 80, 0},
        {"one byte before it", B - 79, 0},
        {"halfway across", B - 40, 0},
        {"one byte in the first block", B - 1, 0},
        {"starting at the boundary", B, 0},
        {"cut short within one block", 1000, 1040},
        {"cut short across the boundary", B - 40, B + 10},
        {"cut at the boundary", B - 40, B},
    };
    for (const TitleCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Header, first title, runs of zeros (and one 2-byte literal when the count is odd) up to
        // the end marker before the second title; then "AB", an end marker and the closing one.
        Bytes file = HeaderBytes(1, 0, 2, 5, "SMITH01", "Smith", 3) + first;
        // Bytes to fill between the first title and the end marker before the second title; the
        // marker itself takes the final 1.
        size_t filler = size_t(c.title_at) - file.size() - 1;
        // Each zero run takes 2 bytes, so an odd count first uses the 3-byte literal {2, 1, 2}.
        // For title_at 1000, filler is 849, giving 3 + 423 runs.
        if (filler % 2) {
            file = file + Bytes{2, 1, 2};
            filler -= 3;
        }
        for (size_t i = 0; i < filler; i += 2) file = file + Bytes{0xFF, 0};
        file = file + Bytes{0} + second + Bytes{2, 'A', 'B', 0, 0};
        // Checks the arithmetic: the second title starts exactly at title_at, with 80 title bytes
        // and 5 trailing bytes after it.
        ASSERT_EQ(size_t(c.title_at), file.size() - 80 - 5);
        if (c.cut) file.resize(size_t(c.cut));
        WriteAll(folder.file("T.BUP"), file);

        const int handle = OpenExtractFile(0, folder.file("T.BUP").c_str());
        ASSERT_GE(handle, 0);
        ASSERT_EQ(0, ReadExtractHeader(handle, 1));
        const char *title = ReadSectionTitle(handle);
        ASSERT_NE(nullptr, title);
        EXPECT_EQ(first, Bytes(title, title + 80));
        unsigned char buffer[200];
        // Reads one byte at a time until ReadField stops returning data, consuming the first
        // section's end marker.
        while (ReadField(handle, buffer, 1, sizeof buffer) > 0) {
        }
        title = ReadSectionTitle(handle);
        if (c.cut) {
            EXPECT_EQ(nullptr, title);
        } else {
            ASSERT_NE(nullptr, title);
            // All 80 raw bytes come back, padding included, even when the title was split across
            // two reads.
            EXPECT_EQ(second, Bytes(title, title + 80));
            // The returned title has an 81st byte set to NUL.
            EXPECT_EQ(0, title[80]);
            EXPECT_EQ(2, ReadField(handle, buffer, 2, sizeof buffer));
            EXPECT_EQ(Text("AB"), Bytes(buffer, buffer + 2));
            // Returns 0 at the second section's end marker, after which PeekListEnd sees the
            // closing marker.
            EXPECT_EQ(0, ReadField(handle, buffer, 2, sizeof buffer));
            EXPECT_EQ(0, PeekListEnd(handle));
        }
        EXPECT_EQ(0, CloseExtractFile(0, handle));
    }
}

TEST_F(ExtractFileTest, TitleWithoutANulStillEndsInOne) {
    // A title of 80 'Z' bytes with no NUL, then the section's end marker and the closing marker.
    const Bytes file = HeaderBytes(1, 0, 2, 5, "SMITH01", "Smith", 3) + Bytes(80, 'Z') + Bytes{0, 0};
    WriteAll(folder.file("Z.BUP"), file);
    const int handle = OpenExtractFile(0, folder.file("Z.BUP").c_str());
    ASSERT_EQ(0, ReadExtractHeader(handle, 1));
    const char *title = ReadSectionTitle(handle);
    ASSERT_NE(nullptr, title);
    // The string stops at the first NUL, so this checks that the title is exactly 80 characters
    // followed by a terminator.
    EXPECT_EQ(std::string(80, 'Z'), title);
    EXPECT_EQ(0, CloseExtractFile(0, handle));
}

// ---- Read errors

// Read seam: the first `g_good_reads` reads go through, every later one fails with EIO.
int g_good_reads = 0;
int FailingRead(int fd, void *buffer, unsigned int count) {
    // Post-decrement: with 0 the first read already fails; with 1 only the first read succeeds.
    if (g_good_reads-- > 0) return _read(fd, buffer, count);
    // The module is expected to report this error as "Input/output error".
    errno = EIO;
    return -1;
}

TEST_F(ExtractFileTest, AReadErrorIsNotTheEndOfTheFile) {
    // A file of more than one block: header, a title and literals of 100 bytes, then the end.
    Bytes file = HeaderBytes(1, 0, 2, 5, "SMITH01", "Smith", 3) + RawTitle("/data/QDAT1204.QXL");
    Bytes literal(101);
    // Each literal is a count byte of 100 followed by the values 1 to 100.
    for (size_t i = 0; i < literal.size(); ++i) literal[i] = static_cast<unsigned char>(i ? i : 100);
    // 700 literals of 101 bytes put 70700 bytes after the title, more than one buffer.
    for (int i = 0; i < 700; ++i) file = file + literal;
    file = file + Bytes{0, 0};
    ASSERT_GT(file.size(), size_t(EXTRACT_BUFFER_SIZE));
    WriteAll(folder.file("R.BUP"), file);
    const std::string message = "Read from extract file failed - Input/output error";

    struct Case {
        const char *name;
        int good_reads;
        bool quiet;
        int header_result;
    };
    const std::vector<Case> cases = {
        {"the header's block", 0, false, 1},
        {"a later block", 1, false, 0},
        {"a later block, quiet", 1, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ui.messages.clear();
        g_extract.quiet = c.quiet;
        g_extract_read = FailingRead;
        g_good_reads = c.good_reads;
        const int handle = OpenExtractFile(0, folder.file("R.BUP").c_str());
        ASSERT_GE(handle, 0);
        EXPECT_EQ(c.header_result, ReadExtractHeader(handle, 1));
        if (c.header_result == 0) {
            ASSERT_NE(nullptr, ReadSectionTitle(handle));
            unsigned char buffer[300];
            int produced = 0;
            while (ReadField(handle, buffer, 100, sizeof buffer) == 100) produced += 100;
            // The data stops short where the failed read would have continued it.
            EXPECT_LT(produced, 700 * 100) << "the data ends where the read failed";
            // After a read error, the reader behaves as if at the end: the list reports ended and
            // no further title is given.
            EXPECT_EQ(0, PeekListEnd(handle));
            EXPECT_EQ(nullptr, ReadSectionTitle(handle));
        }
        ASSERT_NE(nullptr, ExtractReadError());
        EXPECT_STREQ("Input/output error", ExtractReadError());
        if (c.quiet) {
            EXPECT_TRUE(ui.messages.empty());
        } else {
            // The error is shown once, even though several later calls meet it.
            ASSERT_EQ(1u, ui.messages.size()) << "shown once, however often the reader asks again";
            EXPECT_EQ("Extract Error", ui.messages[0].title);
            EXPECT_EQ(message, ui.messages[0].text);
        }
        EXPECT_EQ(0, CloseExtractFile(0, handle));
        g_extract.quiet = false;
        // Put back before reopening, so the next open reads normally.
        g_extract_read = _read;
        // The next file opened starts without the error.
        const int again = OpenExtractFile(0, folder.file("R.BUP").c_str());
        // Opening a file clears the previous read error.
        EXPECT_EQ(nullptr, ExtractReadError());
        EXPECT_EQ(0, ReadExtractHeader(again, 1));
        EXPECT_EQ(0, CloseExtractFile(0, again));
    }
}

TEST_F(ExtractFileTest, AFolderOpenedAsAnExtractFileIsUnreadableNotEmpty) {
    // Opening a folder for reading succeeds; the failure only comes on the first read.
    const int handle = OpenExtractFile(0, folder.path().c_str());
    ASSERT_GE(handle, 0);
    // The result is 1, as for a short file, not the 2 given for an empty one.
    EXPECT_EQ(1, ReadExtractHeader(handle, 1));
    EXPECT_STREQ("Is a directory", ExtractReadError());
    ASSERT_EQ(1u, ui.messages.size());
    EXPECT_EQ("Read from extract file failed - Is a directory", ui.messages[0].text);
    EXPECT_EQ(0, CloseExtractFile(0, handle));
}

// ---- Opening, closing, paths

TEST_F(ExtractFileTest, OpenAndClose) {
    EXPECT_EQ(-1, OpenExtractFile(0, folder.file("MISSING.BUP").c_str()));
    // Mode 1 also fails on a missing file; it does not create it.
    EXPECT_EQ(-1, OpenExtractFile(1, folder.file("MISSING.BUP").c_str()));
    EXPECT_EQ(-1, OpenExtractFile(0, nullptr));
    const std::string path = WriteExtract("OPEN", {});
    // Opening is expected to reset this back to 0.
    g_extract.carried = 5;
    const int handle = OpenExtractFile(0, path.c_str());
    ASSERT_GE(handle, 0);
    EXPECT_EQ(0, g_extract.carried);
    EXPECT_EQ(0, CloseExtractFile(0, handle));
    // A second close of the same handle is reported as an error.
    EXPECT_NE(0, CloseExtractFile(0, handle)) << "already closed";
    // The read-mode close must not add to or cut the file.
    EXPECT_EQ(size_t(EXTRACT_HEADER_SIZE + 1), ReadAll(path).size()) << "closing a read leaves the file as it was";
}

TEST_F(ExtractFileTest, SplitPathTakesBothSeparators) {
    struct Case {
        const char *path, *folder, *name;
    };
    const Case cases[] = {
        {"C:\\DATA\\CLIENTS\\ABCD0A1P.QXL", "C:\\DATA\\CLIENTS\\", "ABCD0A1P.QXL"},
        {"/srv/qx/data/QDAT1204.QXL", "/srv/qx/data/", "QDAT1204.QXL"},
        {"D:/mixed\\path/extractreplacemultipletrades", "D:/mixed\\path/", "extractreplacemultipletrades"},
        {"SMITH01.BUP", "", "SMITH01.BUP"},
        {"/only/a/folder/", "/only/a/folder/", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // Both outputs start with "junk", so every case checks that each one is overwritten.
        char folder_out[MAXPATH] = "junk", name_out[MAXPATH] = "junk";
        // Splits after the last '/' or '\\'. The folder part keeps that separator; with none the
        // folder is empty, and with a trailing one the name is empty.
        SplitPath(c.path, folder_out, name_out);
        EXPECT_STREQ(c.folder, folder_out);
        EXPECT_STREQ(c.name, name_out);
    }
}
