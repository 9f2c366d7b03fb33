/*
 * Picks and manages the SQL back end's database for tests. This is an SQLite file in the data
 * folder, or, when the environment names a PostgreSQL server, that server with a fresh schema per
 * call first in its search path. Each public call opens its own libpq connection, which Connection
 * frees at scope exit, as Result frees results. A PostgreSQL practice is copied in one
 * transaction. The schema's free-standing sequences are copied first with their current values.
 * Then each table's definition and rows are copied, and last each copied table's serial columns
 * are pointed at the copied sequences.
 */
#include "sql_database.h"

#include "rm_store.h"

#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A connection that is closed at the end of its scope.
using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Runs one statement with text parameters; its rows, or false with the server's message.
bool run(PGconn *db, const std::string &sql, const std::vector<std::string> &parameters,
         std::vector<std::vector<std::string>> *rows, std::string *error) {
    // The pointers stay valid because parameters outlives the call. All parameters are sent as
    // text with no types given, so the server infers their types.
    std::vector<const char *> values;
    for (const std::string &p : parameters) values.push_back(p.c_str());
    // Result format 0 asks for text values, so each cell is read as a zero-terminated string.
    const Result result(PQexecParams(db, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0),
                        PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    // Both a statement returning rows and one without rows count as success. Any other status
    // gives false, with the statement put before the server's message.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        *error = sql + ": " + PQresultErrorMessage(result.get());
        return false;
    }
    // rows may be null when the caller needs only success, and then the result's rows are ignored.
    if (rows) {
        rows->clear();
        for (int r = 0; r < PQntuples(result.get()); ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < PQnfields(result.get()); ++c) row.emplace_back(PQgetvalue(result.get(), r, c));
            rows->push_back(std::move(row));
        }
    }
    return true;
}

bool run(PGconn *db, const std::string &sql, std::string *error) { return run(db, sql, {}, nullptr, error); }

std::string quoted(const std::string &name) {
    std::string q = "\"";
    // Doubles every double quote and wraps the name in quotes, so a"b becomes "a""b" and can be
    // used as an identifier.
    for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

std::string qualified(const std::string &schema, const std::string &name) { return quoted(schema) + "." + quoted(name); }

// Copies the sequences of `from` with their current values (the record manager's tables number
// their rows with serial columns); the columns are pointed at the copies once their tables exist.
bool copy_sequences(PGconn *db, const std::string &from, const std::string &to, std::string *error) {
    std::vector<std::vector<std::string>> sequences;
    // pg_sequences gives each sequence's settings. The NOT EXISTS drops sequences with an internal
    // dependency, such as those of identity columns, so only sequences that CREATE SEQUENCE can
    // make are copied here.
    if (!run(db,
             "SELECT s.sequencename, s.start_value, s.min_value, s.max_value, s.increment_by, s.cycle "
             "FROM pg_sequences s JOIN pg_class c ON c.relname = s.sequencename "
             "JOIN pg_namespace n ON n.oid = c.relnamespace AND n.nspname = s.schemaname "
             "WHERE s.schemaname = $1 AND NOT EXISTS (SELECT 1 FROM pg_depend d WHERE d.objid = c.oid "
             "AND d.classid = 'pg_class'::regclass AND d.deptype = 'i') ORDER BY 1",
             {from}, &sequences, error))
        return false;
    for (const auto &s : sequences) {
        const std::string source = qualified(from, s[0]), copy = qualified(to, s[0]);
        std::vector<std::vector<std::string>> value;
        // The copy takes the source's settings. A sequence of that name already in the target
        // makes CREATE fail and stops the whole copy.
        if (!run(db,
                 "CREATE SEQUENCE " + copy + " START " + s[1] + " MINVALUE " + s[2] + " MAXVALUE " + s[3] +
                     " INCREMENT " + s[4] + (s[5] == "t" ? " CYCLE" : " NO CYCLE"),
                 error) ||
            !run(db, "SELECT last_value, is_called FROM " + source, {}, &value, error) ||
            !run(db, "SELECT setval($1::regclass, $2::bigint, $3::boolean)", {copy, value[0][0], value[0][1]}, nullptr,
                 error))
            return false;
    }
    return true;
}

// Points the serial columns of the copy of `table` at the copies of their sequences.
bool own_serial_sequences(PGconn *db, const std::string &from, const std::string &to, const std::string &table,
                          std::string *error) {
    std::vector<std::vector<std::string>> owned;
    // Serial columns own their sequences through auto dependencies (deptype 'a') on this table,
    // and refobjsubid is the owning column's number.
    if (!run(db,
             "SELECT a.attname, s.relname FROM pg_depend d "
             "JOIN pg_class s ON s.oid = d.objid AND s.relkind = 'S' "
             "JOIN pg_attribute a ON a.attrelid = d.refobjid AND a.attnum = d.refobjsubid "
             "WHERE d.refobjid = $1::regclass AND d.deptype = 'a' AND d.classid = 'pg_class'::regclass",
             {qualified(from, table)}, &owned, error))
        return false;
    for (const auto &o : owned) {
        const std::string column = quoted(o[0]), sequence = qualified(to, o[1]);
        // LIKE INCLUDING ALL copied each default as nextval of the source's sequence, so the
        // default is reset to the copy. OWNED BY ties the copy to the new column, so dropping the
        // table drops the sequence too.
        if (!run(db,
                 "ALTER TABLE " + qualified(to, table) + " ALTER COLUMN " + column + " SET DEFAULT nextval('" + sequence +
                     "'::regclass)",
                 error) ||
            !run(db, "ALTER SEQUENCE " + sequence + " OWNED BY " + qualified(to, table) + "." + column, error))
            return false;
    }
    return true;
}

// Copies one table: its columns, defaults, constraints and indexes, then its rows.
bool copy_table(PGconn *db, const std::string &from, const std::string &to, const std::string &table,
                std::string *error) {
    std::vector<std::vector<std::string>> columns;
    // Generated columns are left out because they cannot be inserted into, and dropped and system
    // columns (attnum 0 or less) are skipped. With no GROUP BY, the aggregate returns exactly one
    // row holding the comma-separated list.
    if (!run(db,
             "SELECT string_agg(quote_ident(attname), ', ' ORDER BY attnum) FROM pg_attribute "
             "WHERE attrelid = $1::regclass AND attnum > 0 AND NOT attisdropped AND attgenerated = ''",
             {qualified(from, table)}, &columns, error))
        return false;
    const std::string list = columns[0][0];
    // Rows are copied with their serial columns listed explicitly, so no sequence is drawn from.
    // && stops at the first failing step and leaves its message in error.
    return run(db, "CREATE TABLE " + qualified(to, table) + " (LIKE " + qualified(from, table) + " INCLUDING ALL)",
               error) &&
           run(db,
               "INSERT INTO " + qualified(to, table) + " (" + list + ") SELECT " + list +
                   " FROM " + qualified(from, table),
               error) &&
           own_serial_sequences(db, from, to, table, error);
}

bool copy_schema(PGconn *db, const std::string &from, const std::string &to, std::string *error) {
    std::vector<std::vector<std::string>> tables;
    // Everything runs in one transaction, and on failure COMMIT is never sent, so closing the
    // connection discards the partial copy. Sequences come first because own_serial_sequences
    // points the new tables at them.
    if (!run(db, "BEGIN", error) || !run(db, "CREATE SCHEMA IF NOT EXISTS " + quoted(to), error) ||
        !copy_sequences(db, from, to, error) ||
        !run(db,
             "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
             "WHERE n.nspname = $1 AND c.relkind IN ('r', 'p') AND NOT c.relispartition ORDER BY 1",
             {from}, &tables, error))
        return false;
    for (const auto &t : tables)
        if (!copy_table(db, from, to, t[0], error)) return false;
    return run(db, "COMMIT", error);
}

}  // namespace

std::string test_postgres_server() {
    const char *server = std::getenv(TEST_POSTGRES_VARIABLE);
    return server ? server : "";
}

std::string test_sql_database(const std::string &data_folder) {
    const std::string server = test_postgres_server();
    // Without a server, every call for a folder names the same practice.db.
    if (server.empty()) return data_folder + "/practice.db";
    // made is shared by all calls in the process and is atomic, so concurrent calls still differ.
    // Together with the process id it keeps schema names unique; e.g. process 4242's second call
    // gives qxt_4242_2.
    static std::atomic<int> made{0};
    const std::string schema = "qxt_" + std::to_string(getpid()) + "_" + std::to_string(++made);
    // The schema is passed to the server as a search_path setting in libpq's options; it is not
    // created here.
    return server + " options=-csearch_path=" + schema;
}

bool is_sqlite_database(const std::string &database) { return !qx::rm::is_server_database(database); }

bool postgres_query(const std::string &database, const std::string &query,
                    std::vector<std::vector<std::string>> *rows, std::string *error) {
    // Each call opens its own connection, which Connection closes when the function returns.
    const Connection db(PQconnectdb(database.c_str()), PQfinish);
    if (PQstatus(db.get()) != CONNECTION_OK) {
        *error = std::string("cannot connect to ") + database + ": " + PQerrorMessage(db.get());
        return false;
    }
    // Result format 1 asks for binary values, so each cell is taken with its length and keeps zero
    // bytes. Only a query that returns rows succeeds, so a command without rows is reported as a
    // failure.
    const Result result(PQexecParams(db.get(), query.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1), PQclear);
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
        *error = query + ": " + PQresultErrorMessage(result.get());
        return false;
    }
    // rows must not be null here, unlike in run.
    rows->clear();
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < PQnfields(result.get()); ++c)
            row.emplace_back(PQgetvalue(result.get(), r, c), size_t(PQgetlength(result.get(), r, c)));
        rows->push_back(std::move(row));
    }
    return true;
}

std::string postgres_schema(const std::string &database) {
    const std::string marker = "search_path=";
    // Finds the first search_path= anywhere in the string and cuts the schema at a comma, space,
    // quote or backslash. For example, "host=db options=-csearch_path=qxt_7_1" gives qxt_7_1, and
    // "search_path=a,b" gives a.
    const size_t at = database.find(marker);
    if (at == std::string::npos) return "";
    const size_t start = at + marker.size();
    const size_t end = database.find_first_of(", '\\", start);
    return database.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool copy_sql_practice(const std::string &from, const std::string &to, std::string *error) {
    // A practice cannot be copied between an SQLite file and a server database.
    if (is_sqlite_database(from) != is_sqlite_database(to)) {
        *error = "a practice is copied only between databases of one kind";
        return false;
    }
    if (is_sqlite_database(from)) {
        std::error_code failure;
        // An existing target file is replaced. Errors come back through failure rather than as an
        // exception.
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, failure);
        if (failure) *error = "cannot copy " + from + " to " + to + ": " + failure.message();
        return !failure;
    }
    const std::string source = postgres_schema(from), target = postgres_schema(to);
    if (source.empty() || target.empty()) {
        *error = "a practice on PostgreSQL is copied between schemas named in the search path";
        return false;
    }
    // The one connection goes to from's server. to is used only for its schema name, so both
    // schemas must live in the database that from names.
    const Connection db(PQconnectdb(from.c_str()), PQfinish);
    if (PQstatus(db.get()) != CONNECTION_OK) {
        *error = std::string("cannot connect to ") + from + ": " + PQerrorMessage(db.get());
        return false;
    }
    return copy_schema(db.get(), source, target, error);
}
