// The suite's catalogue of record files: how each is created (keys, record length) and the
// fixed fields its SQL filters name.
#include "catalogue.h"

#include "catalogue_registry.h"
#include "rm_engine.h"
#include "rm_names.h"
#include "rm_spec.h"

#include <cstring>
#include <vector>
#include <string>

namespace {

using qx::rm::Collation;
using qx::rm::SpecBuilder;

// Two keys: key 0 compares the client id as a zero-terminated string, and key 1 compares the
// business record number as a signed 4-byte value.
std::string client_spec() {
    return SpecBuilder(CLIENT_RECORD_SIZE)
        .key({{CLIENT_ID, CLIENT_KEY_SIZE, Collation::ZString, true}})
        .key({{CLIENT_BUSINESS_RECNO, 4, Collation::Signed}}, true)
        .bytes();
}

std::string business_spec() {
    return SpecBuilder(BUSINESS_RECORD_SIZE).key({{BUSINESS_RECNO, 4, Collation::Signed}}).bytes();
}

// One two-part key: the record type, then the 4-byte chart code, both compared as signed numbers.
std::string chart_spec() {
    return SpecBuilder(CHART_RECORD_SIZE)
        .key({{CHART_RECORD_TYPE, 2, Collation::Signed}, {CHART_CODE_FIELD, 4, Collation::Signed}})
        .bytes();
}

std::string chart_link_spec() {
    return SpecBuilder(CHART_LINK_RECORD_SIZE).key({{CHART_LINK_RECNO, 4, Collation::Signed}}).bytes();
}

// The key runs type (unsigned), record number (signed), then 8 bytes compared as raw bytes.
std::string description_spec() {
    return SpecBuilder(DESCRIPTION_KEY_SIZE)
        .key({{DESCRIPTION_TYPE, 4, Collation::Unsigned},
              {DESCRIPTION_RECNO, 4, Collation::Signed},
              {DESCRIPTION_KEY_VALUE, 8, Collation::Bytes}})
        .bytes();
}

const qx::catalogue::CatalogueRegistration clients_and_charts({
    {"QCHS????.QXL", description_spec, {{"f_bus_recno", DESCRIPTION_RECNO, 4, true}}},
    {"QDAT1005.QXL", client_spec, {}},
    {"QDAT1201.QXL", business_spec, {}},
    {"QCHA????.QXL", chart_spec, {}},
    {"QCHP????.QXL", chart_link_spec, {}},
});

}  // namespace

namespace qx::catalogue {

// A function-local static, so registrations made from other files' static objects find it built
// whatever order those objects are initialised in.
std::vector<FileEntry> &registry() {
    static std::vector<FileEntry> all;
    return all;
}

// Each entry's pattern and fixed fields reach the record manager before the entry is moved into
// the registry.
CatalogueRegistration::CatalogueRegistration(std::vector<FileEntry> entries) {
    for (FileEntry &entry : entries) {
        qx::rm::register_file_pattern(entry.pattern);
        for (const qx::rm::FixedField &field : entry.fixed) qx::rm::register_fixed_field(entry.pattern, field);
        registry().push_back(std::move(entry));
    }
}

const std::vector<FileEntry> &entries() { return registry(); }

// Tries every registered pattern against the canonical name and keeps the most specific match. The
// comparison is strict, so on a tie the entry registered first wins. A null name or a name with no
// match gives null.
const FileEntry *find_entry(const char *name) {
    if (!name) return nullptr;
    const std::string file = qx::rm::canonical_file_name(name);
    const FileEntry *best = nullptr;
    for (const FileEntry &entry : registry()) {
        if (!qx::rm::wildcard_match(entry.pattern, file.c_str())) continue;
        if (!best || qx::rm::pattern_specificity(entry.pattern) > qx::rm::pattern_specificity(best->pattern))
            best = &entry;
    }
    return best;
}

}  // namespace qx::catalogue

// Returns 0 for null arguments, a name with no entry, or a spec longer than capacity. Otherwise it
// returns the byte count. The spec is rebuilt on each call.
int catalogue_file_spec(const char *name, unsigned char *spec, int capacity) {
    if (!name || !spec) return 0;
    const qx::catalogue::FileEntry *entry = qx::catalogue::find_entry(name);
    if (!entry) return 0;
    const std::string bytes = entry->spec();
    if (int(bytes.size()) > capacity) return 0;
    std::memcpy(spec, bytes.data(), bytes.size());
    return int(bytes.size());
}

// Works only on the SQL back end. Every chart-link table is opened and searched for the business
// record number, and a table that fails to open is skipped. For a name such as "QCHPICHA.QXL",
// substr(4, 4) keeps "ICHA".
int CICOREGetClientChart(int32_t business_recno, char *chart_code) {
    if (!chart_code || !CICOREIsUsingSQL()) return 0;
    std::vector<std::string> holding;
    for (const std::string &name : qx::rm::sql_file_names("QCHP*.QXL")) {
        PositionBlock position{};
        char owner[BT_OWNER_LENGTH] = BT_MODULE_OWNER;
        std::string path = name;
        uint32_t length = sizeof owner;
        if (QXWinBTRV(BT_OPEN, &position, owner, &length, path.data(), 0) != BT_OK) continue;
        unsigned char key[BT_MAX_KEY_LENGTH] = {}, record[CHART_LINK_RECORD_SIZE + 64];
        put_i32(key, business_recno);
        length = sizeof record;
        if (QXWinBTRV(BT_GET_EQUAL, &position, record, &length, key, 0) == BT_OK) holding.push_back(name.substr(4, 4));
        length = 0;
        // Read only: a commit failure this close meets belongs to the files that wrote, which answer with it.
        (void)QXWinBTRV(BT_CLOSE, &position, nullptr, &length, nullptr, 0);
    }
    // With no holder, chart_code is left untouched. With several holders, the first holder's code
    // is still written, but the result is 0; only exactly one holder gives 1.
    if (holding.empty()) return 0;
    std::memcpy(chart_code, holding.front().c_str(), 4);
    chart_code[4] = 0;
    return holding.size() == 1 ? 1 : 0;
}
