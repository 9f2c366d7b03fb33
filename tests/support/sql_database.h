// The database a test's SQL back end works in. Normally the SQLite file DATA/practice.db; when
// the environment names a PostgreSQL server (QX_TEST_POSTGRES, a libpq connection string), a
// schema of that server's database of its own for every call, so that tests never share data.
#pragma once

#include <string>
#include <vector>

// The variable of the environment that names the tests' PostgreSQL server.
constexpr const char *TEST_POSTGRES_VARIABLE = "QX_TEST_POSTGRES";

// The connection string of the tests' PostgreSQL server, empty when the tests run on SQLite.
std::string test_postgres_server();

// The SQL database of a test working in `data_folder`: DATA/practice.db, or, on the tests'
// PostgreSQL server, that server with a new schema first in its search path (the record manager
// makes the schema when it first opens the database).
std::string test_sql_database(const std::string &data_folder);

// True when `database` is an SQLite file rather than a PostgreSQL server (the record manager's
// own rule: a postgresql:// or postgres:// URI, or libpq keyword=value pairs, is a server).
bool is_sqlite_database(const std::string &database);

// Why a test that looks inside the SQLite file of the SQL back end does not run on a server.
constexpr const char *SQLITE_ONLY_REASON = "looks inside the SQLite database file; the SQL back end is a PostgreSQL server";

// Copies a practice of the SQL back end into another database of the same kind: on SQLite the
// file `from` to `to`; on PostgreSQL every table and sequence of the schema of `from` into the
// schema of `to` (made when missing), with their rows and values. False with the reason when
// anything fails.
bool copy_sql_practice(const std::string &from, const std::string &to, std::string *error);

// Runs one query on a PostgreSQL database as another tool would: its rows, each value as the
// server's bytes (binary results: a bytea value is the bytes it holds). False with the reason.
bool postgres_query(const std::string &database, const std::string &query,
                    std::vector<std::vector<std::string>> *rows, std::string *error);

// The schema of a PostgreSQL connection string: the first of its search path (from its
// options=-csearch_path=...), empty when it names none.
std::string postgres_schema(const std::string &database);
