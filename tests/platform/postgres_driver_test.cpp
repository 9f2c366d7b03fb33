// The record manager on a PostgreSQL server: what only a server does to it, its connection ended
// under a walk and under a write. Run when the tests have a server (QX_TEST_POSTGRES).
#include "backend_fixture.h"
#include "record_file.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class PostgresDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (test_postgres_server().empty()) GTEST_SKIP() << "no PostgreSQL test server (QX_TEST_POSTGRES)";
        static int made = 0;
        application = "qxrm_" + std::to_string(getpid()) + "_" + std::to_string(++made);
        env.backend = qx::rm::Backend::Sql;
        env.data_folder = data.path();
        env.sql_database = test_postgres_server() + " options=-csearch_path=" + application + " application_name=" + application;
        qx::rm::configure(env);
        path = data.file("QDAT9001.QXL");
        ASSERT_EQ(RecordFile::create(path, sample_spec()), BT_OK);
        // Closed here: the children connect on their own, and theirs is the only connection
        // of the test's name.
        qx::rm::configure(qx::rm::Environment{});
    }
    void TearDown() override { qx::rm::configure(qx::rm::Environment{}); }

    // Runs `body` in a child process, on a connection of its own, and returns the text it
    // returns: the failures it meets stay in that process, not in the test program's.
    template <typename Body> std::string in_child(Body body) {
        int fds[2];
        if (pipe(fds) != 0) return "no pipe";
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            qx::rm::configure(env);
            const std::string text = body();
            const bool written = write(fds[1], text.data(), text.size()) == ssize_t(text.size());
            _exit(written ? 0 : 1);
        }
        close(fds[1]);
        std::string said;
        char buffer[512];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        return said;
    }
    // Ends this test's connection from the server's side, as a server shut down under it would.
    bool end_connection() const {
        PGconn *admin = PQconnectdb(test_postgres_server().c_str());
        const std::string sql =
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" + application + "'";
        PGresult *r = PQexec(admin, sql.c_str());
        const bool ended = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
        PQclear(r);
        PQfinish(admin);
        return ended;
    }
    // Counts the records of the file through a connection of its own.
    int records_seen_afresh(RecordFile &file) const {
        (void)file.close();
        qx::rm::configure(qx::rm::Environment{});
        qx::rm::configure(env);
        if (file.open(path) != BT_OK) return -1;
        int n = 0;
        for (int s = file.get(BT_GET_FIRST, 0); s == BT_OK; s = file.get(BT_GET_NEXT, 0)) ++n;
        return n;
    }
    static int insert_records(RecordFile &file, int from, int to) {
        for (int i = from; i < to; ++i)
            if (int s = file.insert(SampleRecord(i, 0, "N" + std::to_string(i)).bytes()); s != BT_OK) return s;
        return BT_OK;
    }

    TempFolder data;
    qx::rm::Environment env;
    std::string application, path;
};

// A walk that loses its connection must fail: ending it as if the file had ended would make an
// extract that lacks records look complete.
TEST_F(PostgresDriverTest, AWalkWhoseConnectionEndsFailsAndNeverEndsAsIfTheFileHadEnded) {
    constexpr int RECORDS = 3000;
    const std::string said = in_child([&] {
        RecordFile file;
        if (file.open(path) != BT_OK || insert_records(file, 0, RECORDS) != BT_OK || qx::rm::flush_all() != BT_OK ||
            file.get(BT_GET_FIRST, 0) != BT_OK)
            return std::string("could not fill the file");
        if (!end_connection()) return std::string("could not end the connection");
        int read = 1, status = BT_OK;
        while (read <= RECORDS && (status = file.get(BT_GET_NEXT, 0)) == BT_OK) ++read;
        const std::string reason = qx::rm::server_reason(status);
        return "status " + std::to_string(status) + (read < RECORDS ? ", cut short" : ", read whole") +
               (reason.rfind("PostgreSQL server ", 0) == 0 && reason.find(", database ") != std::string::npos
                    ? ", the server named"
                    : ", reason: " + reason) +
               ", afresh " + std::to_string(records_seen_afresh(file));
    });
    EXPECT_EQ(said, "status 2, cut short, the server named, afresh " + std::to_string(RECORDS));
}

// Writes whose connection ends before their commit are lost: the record manager says so, to the
// next operation and to the flush, and the file stays whole for the next connection.
TEST_F(PostgresDriverTest, WritesWhoseConnectionEndsBeforeTheirCommitAreReportedLost) {
    const std::string said = in_child([&] {
        RecordFile file;
        if (file.open(path) != BT_OK || insert_records(file, 0, 10) != BT_OK || qx::rm::flush_all() != BT_OK ||
            insert_records(file, 10, 20) != BT_OK)
            return std::string("could not fill the file");
        if (!end_connection()) return std::string("could not end the connection");
        const int late = file.insert(SampleRecord(99, 0, "LATE").bytes());
        qx::rm::CommitFailure failure;
        const int flushed = qx::rm::flush_all(&failure);
        // The ten committed are there; of the others, whatever a commit due on its own took,
        // none half-written.
        const int seen = records_seen_afresh(file);
        return "insert " + std::to_string(late) + ", flush " + std::to_string(flushed) + " naming " + failure.file +
               (seen >= 10 && seen <= 20 ? ", afresh whole" : ", afresh " + std::to_string(seen));
    });
    EXPECT_EQ(said, "insert 2, flush 2 naming QDAT9001.QXL, afresh whole");
}

// A duplicate key on insert or update is a status, and costs none of the writes before it in the
// same transaction (the server would abort the transaction on a failed statement).
TEST_F(PostgresDriverTest, ADuplicateKeyIsAStatusAndKeepsTheTransactionsOtherWrites) {
    qx::rm::configure(env);
    RecordFile file;
    ASSERT_EQ(file.open(path), BT_OK);
    ASSERT_EQ(file.insert(SampleRecord(1, 0, "ONE").bytes()), BT_OK);
    ASSERT_EQ(file.insert(SampleRecord(2, 0, "TWO").bytes()), BT_OK);
    EXPECT_EQ(file.insert(SampleRecord(1, 0, "ONE").bytes()), BT_DUPLICATE_KEY);
    ASSERT_EQ(file.get(BT_GET_EQUAL, 0, SampleRecord(2, 0, "TWO").key0()), BT_OK);
    EXPECT_EQ(file.update(SampleRecord(1, 0, "ONE").bytes()), BT_DUPLICATE_KEY);
    ASSERT_EQ(file.insert(SampleRecord(3, 0, "THREE").bytes()), BT_OK);
    EXPECT_EQ(qx::rm::flush_all(), BT_OK);
    EXPECT_EQ(records_seen_afresh(file), 3);
}

}  // namespace
