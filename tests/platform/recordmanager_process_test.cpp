// Several processes on one data folder, and processes killed while they write.
#include "backend_fixture.h"
#include "record_file.h"
#include "recording_ui.h"
#include "ui_services.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using qx::rm::Backend;

namespace {

class RecordManagerProcessTest : public BackendTest {
protected:
    void SetUp() override {
        BackendTest::SetUp();
        path = data.file("QDAT9100.QXL");
        ASSERT_EQ(RecordFile::create(path, sample_spec()), BT_OK);
        // Children start with nothing open: no connection is shared across fork.
        ASSERT_EQ(qx::rm::close_all(), BT_OK);
        Close_File_mast010(0);
    }

    // Runs `body` in a child process; the child's exit code is body's result.
    template <typename Body> pid_t spawn(Body body) {
        const pid_t pid = fork();
        if (pid == 0) {
            reconfigure();
            int rc = body();
            if (qx::rm::close_all() != BT_OK && rc == 0) rc = 99;
            Close_File_mast010(0);
            _exit(rc);
        }
        return pid;
    }
    // Runs body(report) in a child process as spawn does and returns everything the child said:
    // what body writes to the descriptor `report` while it runs, then the text it returns. The
    // child's exit code goes to *exit_code.
    template <typename Body> std::string text_of_child(Body body, int *exit_code) {
        int fds[2];
        if (pipe(fds) != 0) {
            *exit_code = -1;
            return "";
        }
        const pid_t pid = spawn([&] {
            close(fds[0]);
            const std::string text = body(fds[1]);
            return write(fds[1], text.data(), text.size()) == ssize_t(text.size()) ? 0 : 1;
        });
        close(fds[1]);
        std::string said;
        char buffer[512];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
        close(fds[0]);
        *exit_code = wait_for(pid);
        return said;
    }
    static int wait_for(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::vector<SampleRecord> all_records() {
        std::vector<SampleRecord> records;
        RecordFile f;
        EXPECT_EQ(f.open(path), BT_OK);
        for (int s = f.get(BT_GET_FIRST, 0); s == BT_OK; s = f.get(BT_GET_NEXT, 0))
            records.push_back(SampleRecord::parse(f.record));
        return records;
    }

    // The SQLite file that holds the record file: its own on the file back end, the SQL back
    // end's database; empty when that database is a PostgreSQL server.
    std::string sqlite_file() const {
        if (GetParam() == Backend::File) return path;
        return is_sqlite_database(env.sql_database) ? env.sql_database : "";
    }
    // A test that fills the disk through the process's file-size limit: a server writes its own
    // files, beyond any limit of the test's processes.
    static constexpr const char *DISK_FULL_NEEDS_A_FILE =
        "a full disk is made with the writing process's file-size limit, which a database server does not share";

    std::string path;
};

std::string payload_for(int32_t a, int16_t b) {
    std::string p;
    for (int i = 0; i < 150; ++i) p += char((a * 31 + b * 17 + i) & 0xff);
    return p;
}

TEST_P(RecordManagerProcessTest, TwoProcessesWritingOneFileLoseNoRecord) {
    constexpr int PER_CHILD = 1500;
    std::vector<pid_t> children;
    for (int16_t child = 1; child <= 2; ++child) {
        children.push_back(spawn([&, child] {
            RecordFile f;
            if (f.open(path) != BT_OK) return 10;
            for (int i = 0; i < PER_CHILD; ++i) {
                const SampleRecord r{i, child, "c", i % 7, payload_for(i, child)};
                if (f.insert(r.bytes()) != BT_OK) return 11;
                // Read back through the same position now and then, as a walk would.
                if (i % 100 == 0 && f.get(BT_GET_EQUAL, 0, r.key0()) != BT_OK) return 12;
            }
            return f.close() == BT_OK ? 0 : 13;
        }));
    }
    for (pid_t pid : children) EXPECT_EQ(wait_for(pid), 0);
    const auto records = all_records();
    ASSERT_EQ(records.size(), size_t(2 * PER_CHILD));
    std::set<std::pair<int, int>> seen;
    for (const SampleRecord &r : records) {
        EXPECT_EQ(r.payload, payload_for(r.a, r.b));
        seen.insert({r.a, r.b});
    }
    EXPECT_EQ(seen.size(), size_t(2 * PER_CHILD));
}

TEST_P(RecordManagerProcessTest, RecordNumbersAreUniqueAcrossProcesses) {
    constexpr int PER_CHILD = 400;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        children.push_back(spawn([&] {
            close(fds[0]);
            for (int i = 0; i < PER_CHILD; ++i) {
                int32_t n = Alloc_Recno_mast010(1202, nullptr);
                if (n <= 0 || write(fds[1], &n, sizeof n) != sizeof n) return 1;
            }
            return 0;
        }));
    }
    close(fds[1]);
    std::multiset<int32_t> numbers;
    int32_t n;
    while (read(fds[0], &n, sizeof n) == sizeof n) numbers.insert(n);
    close(fds[0]);
    for (pid_t pid : children) EXPECT_EQ(wait_for(pid), 0);
    ASSERT_EQ(numbers.size(), size_t(2 * PER_CHILD));
    EXPECT_EQ(std::set<int32_t>(numbers.begin(), numbers.end()).size(), numbers.size()) << "a number given twice";
    EXPECT_EQ(*numbers.begin(), 1);
    EXPECT_EQ(*numbers.rbegin(), 2 * PER_CHILD);
}

TEST_P(RecordManagerProcessTest, KilledWriterLeavesEveryCommittedRecord) {
    constexpr int ROUNDS = 40;
    std::map<std::pair<int, int>, bool> committed;   // (a, round) -> known committed
    for (int round = 0; round < ROUNDS; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = spawn([&] {
            close(fds[0]);
            RecordFile f;
            if (f.open(path) != BT_OK) return 1;
            for (int i = 0;; ++i) {
                const SampleRecord r{i, int16_t(round), "k", round, payload_for(i, int16_t(round))};
                if (f.insert(r.bytes()) != BT_OK) return 2;
                if (i % 3 == 0) {
                    // Rewrite the record just inserted, so that updates are cut short too.
                    SampleRecord changed = r;
                    changed.payload = payload_for(i + 1, int16_t(round));
                    if (f.update(changed.bytes()) != BT_OK || f.update(r.bytes()) != BT_OK) return 3;
                }
                if (i % 20 == 19) {
                    if (qx::rm::flush_all() != BT_OK) return 5;
                    if (write(fds[1], &i, sizeof i) != sizeof i) return 4;
                }
            }
        });
        close(fds[1]);
        // Let the child get a varying way into its work, then kill it mid-write.
        const int target = 20 * (1 + round * 7 % 23);
        int last = -1, i;
        while (last < target && read(fds[0], &i, sizeof i) == sizeof i) last = i;
        usleep(useconds_t(round * 397 % 3000));
        kill(pid, SIGKILL);
        while (read(fds[0], &i, sizeof i) == sizeof i) last = i;
        close(fds[0]);
        EXPECT_EQ(wait_for(pid), 128 + SIGKILL);
        for (int a = 0; a <= last; ++a) committed[{a, round}] = true;

        if (!sqlite_file().empty()) {
            ASSERT_EQ(integrity_of(sqlite_file()), "ok") << "round " << round;
        }
        std::set<std::pair<int, int>> present;
        for (const SampleRecord &r : all_records()) {
            // A kill between the two updates may leave the first one committed: either payload,
            // whole, is right; anything else is a torn record.
            EXPECT_TRUE(r.payload == payload_for(r.a, r.b) || r.payload == payload_for(r.a + 1, r.b))
                << "record " << r.a << " of round " << r.b;
            present.insert({r.a, r.b});
        }
        for (const auto &entry : committed)
            ASSERT_TRUE(present.count(entry.first)) << "committed record " << entry.first.first << " of round "
                                                    << entry.first.second << " lost";
        ASSERT_EQ(qx::rm::close_all(), BT_OK);
    }
}

// What the record manager says, call by call, once a commit has failed for want of room: a child
// that may write no file beyond a small size (SIGXFSZ ignored, as a full disk refuses writes)
// commits a first batch, then inserts until a commit fails. One line per call, sent to the test.
std::string run_out_of_room(const std::string &path, const std::string &other_path, int report) {
    RecordFile f, second, other;
    if (f.open(path) != BT_OK || second.open(path) != BT_OK || other.open(other_path) != BT_OK) return "cannot open";
    if (other.insert(SampleRecord{1, 1, "other"}.bytes()) != BT_OK) return "cannot write the other file";
    for (int i = 0; i < 50; ++i)
        if (f.insert(SampleRecord{i, 0, "first", 0, payload_for(i, 0)}.bytes()) != BT_OK) return "cannot write";
    if (qx::rm::flush_all() != BT_OK) return "cannot commit the first batch";
    if (write(report, "committed\n", 10) != 10) return "cannot report";

    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{256 * 1024, 256 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return "cannot limit the file size";
    int status = BT_OK;
    for (int i = 0; i < 20000 && status == BT_OK; ++i)
        status = f.insert(SampleRecord{i, 1, "second", 0, std::string(1000, char('a' + i % 26))}.bytes());

    std::string lines = "insert " + std::to_string(status) + "\n";
    lines += "get " + std::to_string(f.get(BT_GET_FIRST, 0)) + "\n";
    lines += "insert again " + std::to_string(f.insert(SampleRecord{0, 2, "after"}.bytes())) + "\n";
    lines += "other position " + std::to_string(second.get(BT_GET_FIRST, 0)) + "\n";
    lines += "other file " + std::to_string(other.get(BT_GET_FIRST, 0)) + "\n";
    qx::rm::CommitFailure failure;
    status = qx::rm::flush_all(&failure);
    lines += "flush " + std::to_string(status) + ": " + qx::rm::commit_failure_text(failure) + "\n";
    lines += "close " + std::to_string(f.close()) + "\n";
    status = qx::rm::close_all(&failure);
    lines += "close all " + std::to_string(status) + ": " + qx::rm::commit_failure_text(failure) + "\n";
    lines += "first " + qx::rm::commit_failure_text(qx::rm::first_commit_failure()) + "\n";
    lines += "closed before " + std::to_string(second.close()) + "\n";
    return lines;
}

TEST_P(RecordManagerProcessTest, FailedCommitAnswersEveryLaterCallAndKeepsWhatWasCommitted) {
    if (sqlite_file().empty()) GTEST_SKIP() << DISK_FULL_NEEDS_A_FILE;
    const std::string other_path = data.file("QDAT9101.QXL");
    ASSERT_EQ(RecordFile::create(other_path, sample_spec()), BT_OK);
    ASSERT_EQ(qx::rm::close_all(), BT_OK);
    int exit_code = -1;
    const std::string said =
        text_of_child([&](int report) { return run_out_of_room(path, other_path, report); }, &exit_code);
    EXPECT_EQ(exit_code, 0);

    const bool sql = GetParam() == Backend::Sql;
    // The file back end names the file by its path, the SQL back end by its record file name; on
    // the SQL back end the failure is every open file's, for they share one transaction.
    const std::string failed = "Record manager status 18 (disk full) on commit of " + (sql ? "QDAT9100.QXL" : path);
    EXPECT_EQ(said, "committed\n"
                    "insert 18\n"
                    "get 18\n"
                    "insert again 18\n"
                    "other position 18\n"
                    "other file " + std::string(sql ? "18" : "0") + "\n"
                    "flush 18: " + failed + "\n"
                    "close 18\n"
                    "close all 18: " + failed + "\n"
                    "first " + failed + "\n"
                    "closed before 3\n");

    EXPECT_EQ(integrity_of(sqlite_file()), "ok");
    std::set<int> first_batch;
    for (const SampleRecord &r : all_records()) {
        EXPECT_NE(r.name, "after") << "an insert refused after the failure was written";
        if (r.b != 0) continue;
        EXPECT_EQ(r.payload, payload_for(r.a, 0)) << r.a;
        first_batch.insert(r.a);
    }
    EXPECT_EQ(first_batch.size(), 50u) << "the batch committed before the failure is all there";
    RecordFile other;
    ASSERT_EQ(other.open(other_path), BT_OK);
    EXPECT_EQ(other.get(BT_GET_FIRST, 0), BT_OK);
    EXPECT_EQ(SampleRecord::parse(other.record).name, "other");
}

// A process that ends with writes its last commit cannot make: exit(0) becomes exit status 1, and
// standard error says what was lost.
TEST_P(RecordManagerProcessTest, ExitWhoseLastCommitFailsExitsOneAndSaysWhy) {
    if (sqlite_file().empty()) GTEST_SKIP() << DISK_FULL_NEEDS_A_FILE;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(nullptr);   // the child's exit flushes what it inherited
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDERR_FILENO);
        reconfigure();
        auto *f = new RecordFile;   // still open at exit
        if (f->open(path) != BT_OK) _exit(10);
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(11);
        for (int i = 0; i < 100; ++i) (void)f->insert(SampleRecord{i, 3, "exit", 0, std::string(1000, 'x')}.bytes());
        std::exit(0);
    }
    close(fds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
    close(fds[0]);
    EXPECT_EQ(wait_for(pid), 1);
    const std::string file = GetParam() == Backend::Sql ? "QDAT9100.QXL" : path;
    EXPECT_EQ(said, "Record manager status 18 (disk full) on commit of " + file + "\n");
    EXPECT_EQ(integrity_of(sqlite_file()), "ok");
    EXPECT_TRUE(all_records().empty()) << "nothing of the lost transaction";
}

// The commit before a question finds no room: the user is told before being asked.
TEST_P(RecordManagerProcessTest, FailedCommitBeforeAQuestionIsReportedFirst) {
    if (sqlite_file().empty()) GTEST_SKIP() << DISK_FULL_NEEDS_A_FILE;
    int exit_code = -1;
    const std::string said = text_of_child(
        [&](int) -> std::string {
            RecordingUi ui;
            RecordFile f;
            if (f.open(path) != BT_OK) return "cannot open";
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{64 * 1024, 64 * 1024};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return "cannot limit the file size";
            for (int i = 0; i < 100; ++i) (void)f.insert(SampleRecord{i, 4, "asked", 0, std::string(1000, 'q')}.bytes());
            (void)Yesno_gfor010("Posting", "Post the entries?", "Y");
            std::string lines;
            for (const auto &m : ui.messages) lines += m.title + ": " + m.text + "\n";
            return lines;
        },
        &exit_code);
    EXPECT_EQ(exit_code, 0);
    const std::string file = GetParam() == Backend::Sql ? "QDAT9100.QXL" : path;
    EXPECT_EQ(said, "Record Manager Error: Record manager status 18 (disk full) on commit of " + file +
                        "\n"
                        "Posting: Post the entries?\n");
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordManagerProcessTest, both_backends(), backend_name);

}  // namespace
