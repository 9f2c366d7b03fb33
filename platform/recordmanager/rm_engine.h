// Record manager engine: the back end in use, the record files open in this process and the
// positions on them. The calls of recordmanager.h are built on these functions.
#pragma once

#include "host_api.h"
#include "recordmanager.h"
#include "rm_spec.h"
#include "rm_store.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qx::rm {

// Keeps a failed commit made outside the record files (the record-number counters) for
// first_commit_failure.
void keep_commit_failure(const CommitFailure &failure);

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
// Deletes, as one statement would, the records of the record file at `path` that `which` picks:
// among those whose fixed field `column` holds `value` when the file has that field, else among
// all. Positions on the file stay open. BT_OK, or the status of the open, of the selection or of
// the first delete that failed (the others are still made); *deleted counts those made.
[[nodiscard]] int delete_records(const std::string &path, const std::string &column, int64_t value,
                                 const std::function<bool(const uint8_t *, size_t)> &which, int *deleted);
// Names of the record files of the SQL back end matching a pattern.
[[nodiscard]] std::vector<std::string> sql_file_names(const std::string &pattern);
// The shared store of the SQL back end (opened on first use), or null on the file back end.
[[nodiscard]] Store *sql_store(int *status);
bool is_open(const std::string &path);

// What the database server said of the last failure, when the SQL back end is on a server and
// `status` is one a server gives (I/O error, disk full, access denied, locked); else empty.
std::string server_reason(int status);

// Prefill caches of the SQL back end.
[[nodiscard]] int prefill_start(::PositionBlock *position, int key_number, const std::string &filter);
[[nodiscard]] int prefill_announce(int prefill);
[[nodiscard]] int prefill_drop(int prefill);
// Caches started and neither dropped nor ended by the close of their file (for diagnostics).
int prefill_live_count();

}  // namespace qx::rm
