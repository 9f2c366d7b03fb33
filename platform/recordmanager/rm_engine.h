// Record manager engine: the back end in use, the record files open in this process and the
// positions on them. The calls of recordmanager.h are built on these functions.
#pragma once

#include "recordmanager.h"
#include "rm_spec.h"
#include "rm_store.h"

#include <string>
#include <vector>

namespace qx::rm {

enum class Backend {
    File,   // every record file an SQLite database of its own, named as the file
    Sql,    // every record file a table of one database
};

struct Environment {
    Backend backend = Backend::File;
    std::string data_folder = ".";    // where record-number counters live on the file back end
    std::string sql_database;         // the database of the SQL back end
    // False for bulk loads (sample data): nothing is synced to disk until close_all, which
    // then syncs once. A crash during such a load may lose it; it is simply made again.
    bool durable = true;
};

// A commit that failed: its writes since the previous commit are lost. From then on every
// operation on a file that was open on the same store (the file itself on the file back end,
// every file on the SQL back end) answers with the status, the close too, until the file's last
// position is closed.
struct CommitFailure {
    int status = BT_OK;     // BT_DISK_FULL or BT_IO_ERROR; BT_OK: nothing failed
    std::string file;       // the record files whose writes were lost (", " between several)
};

// Selects the back end. Files still open are committed and closed first; a failure of that
// commit stays in first_commit_failure.
void configure(const Environment &environment);
const Environment &environment();

// Commits every pending write of this process. Call before waiting for anything (a question, a
// long pause); also run at exit, where a failure is written to standard error and the process
// exits with 1. BT_OK, or the first failure: of a commit made now, or of one that failed
// earlier on a file still open (`failure`, when given, says which).
[[nodiscard]] int flush_all(CommitFailure *failure = nullptr);
// Commits and closes every file; positions still open answer "file not open" from then on.
// The status is flush_all's.
[[nodiscard]] int close_all(CommitFailure *failure = nullptr);
// The first commit of this process that failed (status BT_OK when none has), for the exit.
[[nodiscard]] CommitFailure first_commit_failure();
// Keeps a failed commit made outside the record files (the record-number counters) for
// first_commit_failure.
void keep_commit_failure(const CommitFailure &failure);
// "Record manager status 18 (disk full) on commit of /data/QDAT1202.QXL"
std::string commit_failure_text(const CommitFailure &failure);

// Fixed fields of the files whose names match a pattern ('?', '*'; without case): the SQL columns
// that filters name. Taken into a file's specification when the file is created.
void register_fixed_field(const std::string &name_pattern, const FixedField &field);
// A pattern of record files that has its own entry (with or without fixed fields): a file it
// names more closely than any pattern with fixed fields takes none of theirs.
void register_file_pattern(const std::string &name_pattern);
std::vector<FixedField> fixed_fields_for(const std::string &file_name);

// Name of a record file as stored: upper case, ".QXL" added when it has no extension.
std::string canonical_file_name(const std::string &name);

// The operations, on a position block.
[[nodiscard]] int execute(int operation, ::PositionBlock *position, void *data, uint32_t *data_length,
                          void *key, int key_number);

// Deletes record files matching `pattern` in `folder`; the number deleted. On the SQL back end a
// table is deleted by a wildcard pattern that matches its file name or by its literal name as a
// record file ("X.QXL", or "X"): "X.BUP" is no record file and leaves table x alone.
[[nodiscard]] int delete_files(const std::string &folder, const std::string &pattern);
// Names of the record files of the SQL back end matching a pattern.
[[nodiscard]] std::vector<std::string> sql_file_names(const std::string &pattern);
// The shared store of the SQL back end (opened on first use), or null on the file back end.
[[nodiscard]] Store *sql_store(int *status);
bool is_open(const std::string &path);

// Prefill caches of the SQL back end.
[[nodiscard]] int prefill_start(::PositionBlock *position, int key_number, const std::string &filter);
[[nodiscard]] int prefill_announce(int prefill);
[[nodiscard]] int prefill_drop(int prefill);
// Caches started and neither dropped nor ended by the close of their file (for diagnostics).
int prefill_live_count();

}  // namespace qx::rm
