// The record manager on one back end over a test's data folder: the file back end keeps each
// record file in the folder, the SQL back end one database: "practice.db" there, or a schema of
// its own on the tests' PostgreSQL server (test_sql_database). A fixture for the tests run on
// both back ends, and a scope for a test that needs the record manager a while.
#pragma once

#include "rm_engine.h"
#include "sql_database.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <string>

// The environment of a back end over a data folder, with a database of its own for the SQL back
// end (`sql_database`, when given, is the database of an earlier environment the test goes back to).
inline qx::rm::Environment backend_environment(qx::rm::Backend backend, const std::string &data_folder,
                                               const std::string &sql_database = "") {
    qx::rm::Environment env;
    env.backend = backend;
    env.data_folder = data_folder;
    env.sql_database = sql_database.empty() ? test_sql_database(data_folder) : sql_database;
    return env;
}

// The record manager configured on a back end over a data folder for the life of the object,
// then configured back to nothing (every file closed).
class BackendScope {
public:
    BackendScope(qx::rm::Backend backend, const std::string &data_folder) {
        qx::rm::configure(backend_environment(backend, data_folder));
    }
    ~BackendScope() { qx::rm::configure(qx::rm::Environment{}); }
    BackendScope(const BackendScope &) = delete;
    BackendScope &operator=(const BackendScope &) = delete;
};

// A test run on the back end of its parameter over its own data folder `data`: the record manager
// is configured with `env` before the test and back to nothing after it. A fixture that overrides
// SetUp or TearDown calls these from its own.
class BackendTest : public ::testing::TestWithParam<qx::rm::Backend> {
protected:
    void SetUp() override {
        env = backend_environment(GetParam(), data.path());
        reconfigure();
    }
    void TearDown() override { qx::rm::configure(qx::rm::Environment{}); }
    bool sql() const { return GetParam() == qx::rm::Backend::Sql; }
    // Configures the record manager again with `env` as the test changed it (durable off, ...).
    void reconfigure() const { qx::rm::configure(env); }

    TempFolder data;
    qx::rm::Environment env;
};

// The two back ends, and their names in the tests' names.
inline auto both_backends() { return ::testing::Values(qx::rm::Backend::File, qx::rm::Backend::Sql); }
inline std::string backend_name(const ::testing::TestParamInfo<qx::rm::Backend> &info) {
    return info.param == qx::rm::Backend::File ? "File" : "Sql";
}
