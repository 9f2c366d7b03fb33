// Names of record files: case-insensitive resolution on disk, wildcard matching, table names.
#pragma once

#include <string>
#include <vector>

namespace qx::rm {

std::string to_upper(std::string text);
std::string to_lower(std::string text);

// '*' and '?' wildcards, compared without case. "*.*" matches names without a dot too.
bool wildcard_match(const char *pattern, const char *name);
// How many characters of a pattern are not wildcards: of two patterns matching one name, the one
// with more such characters names it more closely ("QCHA????.QXL" over "???????P.QXL").
int pattern_specificity(const char *pattern);

// Splits at the last '/' or '\'; the folder keeps its trailing separator.
void split_path(const std::string &path, std::string *folder, std::string *name);

// Folder and name joined with '/' unless the folder already ends in a separator.
std::string join_path(const std::string &folder, const std::string &name);

// The path of an existing file whose name equals the last component without case; when none
// exists, the path with that component in its canonical (upper-case) spelling.
std::string resolve_file(const std::string &path);

// Names in a folder matching a wildcard pattern, without case, sorted.
std::vector<std::string> list_matching(const std::string &folder, const std::string &pattern);
// The first name in the folder after `after` (bytewise, "" for the first) matching `pattern`.
bool next_matching(const std::string &folder, const std::string &pattern, const std::string &after,
                   std::string *name);

// Folder listings are kept between calls and read again when the folder's time changes. A
// change this process makes to a folder is made inside a FolderChange of the file it makes,
// removes or renames: built before the change, destroyed after it, it brings the kept listing
// up to date with whether the file then exists, instead of reading the folder again. Several
// files of one folder may be named (a record file and its journals). The folder is looked at
// before and after the change: a listing the folder had moved on from before it is dropped, so
// only a change another process makes in the same instant could pass for this one's.
class FolderChange {
public:
    explicit FolderChange(const std::string &path);
    explicit FolderChange(std::vector<std::string> paths);
    ~FolderChange();
    FolderChange(const FolderChange &) = delete;
    FolderChange &operator=(const FolderChange &) = delete;

private:
    std::vector<std::string> paths_;
    std::string folder_;
    bool tracked_ = false;
};

// Table of the SQL back end for a record file: its name without folder and extension, lower
// case, limited to letters, digits and '_'.
std::string table_name_for(const std::string &path);

}  // namespace qx::rm
