// A record file opened again after its last position closed: it reads what the file holds now,
// whatever this process or another did to the file in between, and what was written before the
// close is in the database file itself.
#include "backend_fixture.h"
#include "record_file.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class RecordManagerReopenTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        path = data.file("QDAT9200.QXL");
        ASSERT_EQ(RecordFile::create(path, sample_spec()), BT_OK);
        write({SampleRecord{1, 1, "before"}});
    }

    void write(const std::vector<SampleRecord> &records) {
        RecordFile file;
        ASSERT_EQ(file.open(path), BT_OK);
        for (const SampleRecord &r : records) ASSERT_EQ(file.insert(r.bytes()), BT_OK);
        ASSERT_EQ(file.close(), BT_OK);
    }
    // The names of the records in key order, or the status of the open.
    std::vector<std::string> names() {
        RecordFile file;
        const int opened = file.open(path);
        if (opened != BT_OK) return {"status " + std::to_string(opened)};
        std::vector<std::string> found;
        for (int s = file.get(BT_GET_FIRST, 0); s == BT_OK; s = file.get(BT_GET_NEXT, 0))
            found.push_back(SampleRecord::parse(file.record).name);
        return found;
    }
    // Runs `body` in another process on the same data folder; its exit code.
    int in_another_process(const std::function<int()> &body) {
        const pid_t pid = fork();
        if (pid == 0) {
            reconfigure();
            int rc = body();
            if (qx::rm::close_all() != BT_OK && rc == 0) rc = 99;
            _exit(rc);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string path;
};

TEST_P(RecordManagerReopenTest, AFileReplacedByAnotherProcessIsReadAfresh) {
    ASSERT_EQ(names(), std::vector<std::string>{"before"});
    ASSERT_EQ(in_another_process([&] {
                  if (RecordFile::create(path, sample_spec(), 0) != BT_OK) return 1;
                  RecordFile file;
                  if (file.open(path) != BT_OK || file.insert(SampleRecord{2, 2, "after"}.bytes()) != BT_OK) return 2;
                  return file.close() == BT_OK ? 0 : 3;
              }),
              0);
    EXPECT_EQ(names(), std::vector<std::string>{"after"});
    write({SampleRecord{3, 3, "again"}});
    EXPECT_EQ(names(), (std::vector<std::string>{"after", "again"}));
}

TEST_P(RecordManagerReopenTest, AFileRemovedByAnotherProcessIsNotFound) {
    ASSERT_EQ(names(), std::vector<std::string>{"before"});
    ASSERT_EQ(in_another_process([&] { return Delete_File_file010(data.path().c_str(), "QDAT9200.QXL") == 1 ? 0 : 1; }), 0);
    EXPECT_EQ(names(), std::vector<std::string>{"status " + std::to_string(BT_FILE_NOT_FOUND)});
}

TEST_P(RecordManagerReopenTest, WritesOfAnotherProcessAreReadOnTheNextOpen) {
    ASSERT_EQ(names(), std::vector<std::string>{"before"});
    ASSERT_EQ(in_another_process([&] {
                  RecordFile file;
                  if (file.open(path) != BT_OK || file.insert(SampleRecord{2, 2, "other"}.bytes()) != BT_OK) return 1;
                  return file.close() == BT_OK ? 0 : 2;
              }),
              0);
    EXPECT_EQ(names(), (std::vector<std::string>{"before", "other"}));
}

TEST_P(RecordManagerReopenTest, AFileDeletedHereLeavesNothingBehind) {
    ASSERT_EQ(names(), std::vector<std::string>{"before"});
    EXPECT_EQ(Delete_File_file010(data.path().c_str(), "QDAT9200.QXL"), 1);
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        EXPECT_FALSE(std::filesystem::exists(path + suffix)) << suffix;
    EXPECT_EQ(names(), std::vector<std::string>{"status " + std::to_string(BT_FILE_NOT_FOUND)});
}

TEST_P(RecordManagerReopenTest, WritesAreInTheDatabaseFileAndNotInItsJournalOnceTheFileCloses) {
    if (sql()) GTEST_SKIP() << "the SQL back end keeps one database open for every file";
    write({SampleRecord{2, 2, "closed"}});
    // The database file alone, without the journal beside it, holds every record.
    const std::string alone = data.file("copy.db");
    std::filesystem::copy_file(path, alone);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(alone.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM records", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 2);
    sqlite3_finalize(s);
    sqlite3_close(db);
    // Nothing is left in the journal that a file put in this one's place could be read with.
    const std::string journal = path + "-wal";
    if (std::filesystem::exists(journal)) {
        EXPECT_EQ(std::filesystem::file_size(journal), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordManagerReopenTest, both_backends(), backend_name);

}  // namespace
