// The record manager on a PostgreSQL server: what only a server does to it, its connection ended
// under a walk and under a write. Run when the tests have a server (QX_TEST_POSTGRES).
#include "backend_fixture.h"
#include "record_file.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string test_server() {
    const char *server = std::getenv("QX_TEST_POSTGRES");
    return server ? server : "";
}

class PostgresDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (test_server().empty()) GTEST_SKIP() << "no PostgreSQL test server (QX_TEST_POSTGRES)";
        static int made = 0;
        application = "qxrm_" + std::to_string(getpid()) + "_" + std::to_string(++made);
        env.backend = qx::rm::Backend::Sql;
        env.data_folder = data.path();
        env.sql_database = test_server() + " options=-csearch_path=" + application + " application_name=" + application;
        qx::rm::configure(env);
        path = data.file("QDAT9001.QXL");
        ASSERT_EQ(RecordFile::create(path, sample_spec()), BT_OK);
        ASSERT_EQ(file.open(path), BT_OK);
    }
    void TearDown() override {
        (void)file.close();
        qx::rm::configure(qx::rm::Environment{});
    }
    // Ends this test's connection from the server's side, as a server shut down under it would.
    void end_connection() const {
        PGconn *admin = PQconnectdb(test_server().c_str());
        ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
        const std::string sql =
            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" + application + "'";
        PGresult *r = PQexec(admin, sql.c_str());
        EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(admin);
        EXPECT_EQ(PQntuples(r), 1);
        PQclear(r);
        PQfinish(admin);
    }
    // Counts the records of the file through a connection of its own.
    int records_seen_afresh() {
        (void)file.close();
        qx::rm::configure(qx::rm::Environment{});
        qx::rm::configure(env);
        if (file.open(path) != BT_OK) return -1;
        int n = 0;
        for (int s = file.get(BT_GET_FIRST, 0); s == BT_OK; s = file.get(BT_GET_NEXT, 0)) ++n;
        return n;
    }

    TempFolder data;
    qx::rm::Environment env;
    std::string application, path;
    RecordFile file;
};

// A walk that loses its connection must fail: ending it as if the file had ended would make an
// extract that lacks records look complete.
TEST_F(PostgresDriverTest, AWalkWhoseConnectionEndsFailsAndNeverEndsAsIfTheFileHadEnded) {
    constexpr int RECORDS = 3000;
    for (int i = 0; i < RECORDS; ++i) ASSERT_EQ(file.insert(SampleRecord(i, 0, "N" + std::to_string(i)).bytes()), BT_OK);
    ASSERT_EQ(qx::rm::flush_all(), BT_OK);
    ASSERT_EQ(file.get(BT_GET_FIRST, 0), BT_OK);
    end_connection();
    int read = 1, status = BT_OK;
    while (read < RECORDS + 1 && (status = file.get(BT_GET_NEXT, 0)) == BT_OK) ++read;
    EXPECT_EQ(status, BT_IO_ERROR);
    EXPECT_LT(read, RECORDS);
    const std::string reason = qx::rm::server_reason(status);
    EXPECT_EQ(reason.rfind("PostgreSQL server ", 0), 0u) << reason;
    EXPECT_NE(reason.find("database "), std::string::npos) << reason;
    EXPECT_EQ(records_seen_afresh(), RECORDS);
}

// Writes whose connection ends before their commit are lost: the record manager says so, to the
// next operation and to the flush, and the file stays whole for the next connection.
TEST_F(PostgresDriverTest, WritesWhoseConnectionEndsBeforeTheirCommitAreReportedLost) {
    for (int i = 0; i < 10; ++i) ASSERT_EQ(file.insert(SampleRecord(i, 0, "N" + std::to_string(i)).bytes()), BT_OK);
    ASSERT_EQ(qx::rm::flush_all(), BT_OK);
    for (int i = 10; i < 20; ++i) ASSERT_EQ(file.insert(SampleRecord(i, 0, "N" + std::to_string(i)).bytes()), BT_OK);
    end_connection();
    EXPECT_EQ(file.insert(SampleRecord(99, 0, "LATE").bytes()), BT_IO_ERROR);
    qx::rm::CommitFailure failure;
    EXPECT_EQ(qx::rm::flush_all(&failure), BT_IO_ERROR);
    EXPECT_EQ(failure.status, BT_IO_ERROR);
    EXPECT_NE(failure.file.find("QDAT9001.QXL"), std::string::npos) << failure.file;
    // The ten committed are there; of the others, whatever a commit due on its own took, none
    // half-written.
    const int seen = records_seen_afresh();
    EXPECT_GE(seen, 10);
    EXPECT_LE(seen, 20);
}

// A duplicate key on insert or update is a status, and costs none of the writes before it in the
// same transaction (the server would abort the transaction on a failed statement).
TEST_F(PostgresDriverTest, ADuplicateKeyIsAStatusAndKeepsTheTransactionsOtherWrites) {
    ASSERT_EQ(file.insert(SampleRecord(1, 0, "ONE").bytes()), BT_OK);
    ASSERT_EQ(file.insert(SampleRecord(2, 0, "TWO").bytes()), BT_OK);
    EXPECT_EQ(file.insert(SampleRecord(1, 0, "ONE").bytes()), BT_DUPLICATE_KEY);
    ASSERT_EQ(file.get(BT_GET_EQUAL, 0, SampleRecord(2, 0, "TWO").key0()), BT_OK);
    EXPECT_EQ(file.update(SampleRecord(1, 0, "ONE").bytes()), BT_DUPLICATE_KEY);
    ASSERT_EQ(file.insert(SampleRecord(3, 0, "THREE").bytes()), BT_OK);
    EXPECT_EQ(qx::rm::flush_all(), BT_OK);
    EXPECT_EQ(records_seen_afresh(), 3);
}

}  // namespace
