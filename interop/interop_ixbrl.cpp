// iXBRL mappings of a client: extract to a blob, replace from one.
#include "interop_exports.h"
#include "interop_internal.h"

#include "catalogue.h"

#include <cstring>

using namespace qx::interop;

namespace {

// Record and entry share their fields but for the record's business record number and kind.
constexpr FieldPlace IXBRL_FIELDS[] = {
    {IXBRL_ACCOUNT, IXBRL_ENTRY_ACCOUNT, 4},
    {IXBRL_SIGN, IXBRL_ENTRY_SIGN, 2},
    {IXBRL_TAXONOMY, IXBRL_ENTRY_TAXONOMY, IXBRL_TAXONOMY_SIZE},
    {IXBRL_CONCEPT, IXBRL_ENTRY_CONCEPT, IXBRL_CONCEPT_SIZE},
    {IXBRL_DIMENSION, IXBRL_ENTRY_DIMENSION, IXBRL_DIMENSION_SIZE},
};

// Copies the five shared fields, then ends each of the three texts with a NUL at its last byte.
// This way every entry passes HoldsNul.
void record_to_entry(const unsigned char *record, unsigned char *entry) {
    CopyToEntry(IXBRL_FIELDS, record, entry);
    // A text stored without its NUL travels cut to its width less one.
    entry[IXBRL_ENTRY_TAXONOMY + IXBRL_TAXONOMY_SIZE - 1] = 0;
    entry[IXBRL_ENTRY_CONCEPT + IXBRL_CONCEPT_SIZE - 1] = 0;
    entry[IXBRL_ENTRY_DIMENSION + IXBRL_DIMENSION_SIZE - 1] = 0;
}

Bytes entry_to_record(const unsigned char *entry, int32_t business_recno, int32_t kind) {
    // Starting from a zeroed record means that bytes covered by no field stay 0. The business
    // record number and kind come from the caller, not from the entry.
    Bytes record(IXBRL_RECORD_SIZE, 0);
    put_i32(record.data() + IXBRL_RECNO, business_recno);
    put_i32(record.data() + IXBRL_KIND, kind);
    CopyToRecord(IXBRL_FIELDS, entry, record.data());
    return record;
}

// An empty taxonomy matches every field. Otherwise the field is read up to its first NUL or its
// full IXBRL_TAXONOMY_SIZE, so a field without a NUL can still match. For example, "abc" matches
// "abc\0…" but not "abcd".
bool of_taxonomy(const unsigned char *taxonomy_field, const std::string &taxonomy) {
    if (taxonomy.empty()) return true;
    const char *text = reinterpret_cast<const char *>(taxonomy_field);
    return taxonomy == std::string(text, strnlen(text, IXBRL_TAXONOMY_SIZE));
}

// This is DeleteClientRecords' keep_record. It keeps records of other taxonomies, so a replace
// with a taxonomy deletes only that taxonomy's mappings. The context must point to a std::string.
bool keep_other_taxonomy(const unsigned char *record, const void *taxonomy) {
    return !of_taxonomy(record + IXBRL_TAXONOMY, *static_cast<const std::string *>(taxonomy));
}

// Overwrites the client's mapping of the record's account, or adds it.
bool write_mapping(InteropFile &file, const Bytes &record) {
    unsigned char key[BT_MAX_KEY_LENGTH] = {};
    // The key is the record's first IXBRL_KEY_SIZE bytes, with the rest zero. The equal get both
    // tests whether the mapping exists and positions the file for update().
    std::memcpy(key, record.data(), IXBRL_KEY_SIZE);
    unsigned char stored[IXBRL_RECORD_SIZE];
    const int status = file.get(BT_GET_EQUAL, 0, key, stored, sizeof stored);
    if (status == BT_OK || status == BT_DATA_BUFFER_TOO_SHORT)
        return file.update(record.data(), IXBRL_RECORD_SIZE, 0) == BT_OK;
    // Any other status, including a read failure, writes nothing and fails.
    if (status != BT_KEY_NOT_FOUND) return false;
    return file.insert(record.data(), IXBRL_RECORD_SIZE) == BT_OK;
}

}  // namespace

unsigned int ExtractInteropClientIXBRL(int business_recno, int kind, char *&blob) {
    blob = nullptr;
    // On every early return, blob stays null and the size is 0.
    if (!ValidKind(kind) || !BusinessExists(business_recno)) return 0;
    std::vector<Bytes> records;
    if (!ReadClientRecords(IXBRL_FILE, business_recno, kind, IXBRL_RECORD_SIZE, &records)) return 0;
    Bytes bytes = BlobHeader(IXBRL_BLOB_MAGIC, business_recno, kind, uint32_t(records.size()), IXBRL_ENTRY_SIZE);
    const size_t header = bytes.size();
    // The size becomes the header plus count times IXBRL_ENTRY_SIZE, which is the only size
    // ParseBlobHeader accepts. For example, 3 records give the header plus 3 entries.
    bytes.resize(header + records.size() * IXBRL_ENTRY_SIZE, 0);
    for (size_t i = 0; i < records.size(); ++i)
        record_to_entry(records[i].data(), bytes.data() + header + i * IXBRL_ENTRY_SIZE);
    return HandOut(bytes, blob);
}

bool ReplaceInteropClientIXBRL(int business_recno, int kind, bool delete_first, unsigned int size, const char *blob,
                               const std::string &taxonomy, const std::string & /*reserved*/) {
    std::vector<const unsigned char *> entries;
    // The blob is decoded before anything is opened, so a malformed blob changes no file.
    if (!DecodeIxbrlBlob(blob, size, &entries)) return false;
    if (!ValidKind(kind) || !BusinessExists(business_recno)) return false;
    InteropFile file;
    // The mapping file is created if it is missing, unlike on extract.
    if (file.open(IXBRL_FILE, true) != BT_OK) return false;
    bool written = true;
    if (delete_first)
        written = DeleteClientRecords(file, business_recno, kind, IXBRL_RECORD_SIZE, keep_other_taxonomy, &taxonomy);
    for (const unsigned char *entry : entries) {
        if (!written) break;
        // Entries outside the given taxonomy are skipped, so delete and write cover the same set.
        if (!of_taxonomy(entry + IXBRL_ENTRY_TAXONOMY, taxonomy)) continue;
        written = write_mapping(file, entry_to_record(entry, business_recno, kind));
    }
    const bool closed = file.close() == BT_OK;   // the mappings are committed here
    // A failed close reports failure even when every write succeeded.
    return written && closed;
}
