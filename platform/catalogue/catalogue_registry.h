// The catalogue's registry: each file family adds its record files (name pattern, create
// specification, fixed fields) from its own source file with a static CatalogueRegistration.
#pragma once

#include "rm_spec.h"

#include <string>
#include <vector>

namespace qx::catalogue {

struct FileEntry {
    const char *pattern;                        // file name, '?' for chart and post-file codes
    std::string (*spec)();                      // the create specification
    std::vector<qx::rm::FixedField> fixed;      // SQL columns its filters name
};

struct CatalogueRegistration {
    explicit CatalogueRegistration(std::vector<FileEntry> entries);
};

const std::vector<FileEntry> &entries();
// The entry that names a file most closely (by its name or name template, without case), or null.
const FileEntry *find_entry(const char *name);

}  // namespace qx::catalogue
