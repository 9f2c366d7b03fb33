/*
 * Keeps the chart's policies file and the key of its last read in g_policy_key. A read packs a
 * PolicyKey into the six-field layout of the chosen key. ReadMatching then compares the leading
 * fields, and the key the file holds afterwards is unpacked back into g_policy_key. Open, close,
 * create, write and the title path pass straight to the shared DataFile calls.
 */
#include "fixed_assets.h"

#include "catalogue.h"
#include "layout_assets.h"

DataFile g_policies_file{"qchfxxxx.qxl", FileFolder::Data, POLICY_ITEMS, {}, 0, {}, {}};
PolicyKey g_policy_key;

namespace {

// Key 1 puts the business record number first; both keys are six 32-bit fields.
void pack(const PolicyKey &key, int key_number, unsigned char *out) {
    // On key 0 these two fields swap places (first, then business record number). The four later
    // fields keep the same offsets on both keys.
    put_i32(out, key_number == 1 ? key.business_recno : key.first);
    put_i32(out + 4, key_number == 1 ? key.first : key.business_recno);
    put_i32(out + 8, key.group);
    put_i32(out + 12, key.further1);
    put_i32(out + 16, key.further2);
    put_i32(out + 20, key.policy);
}

// Reverses pack for the same key number, so a key packed and unpacked with one number comes back
// unchanged.
PolicyKey unpack(const unsigned char *in, int key_number) {
    PolicyKey key;
    key.business_recno = get_i32(key_number == 1 ? in : in + 4);
    key.first = get_i32(key_number == 1 ? in + 4 : in);
    key.group = get_i32(in + 8);
    key.further1 = get_i32(in + 12);
    key.further2 = get_i32(in + 16);
    key.policy = get_i32(in + 20);
    return key;
}

}  // namespace

int OpenPolicies(const char *chart_code) { return OpenDataFile(g_policies_file, chart_code); }

int ClosePolicies(int report) { return CloseDataFile(g_policies_file, report); }

int CreatePolicies(const char *chart_code) { return CreateDataFile(g_policies_file, chart_code); }

int ReadPolicies(int operation, const PolicyKey &key, int key_number, int leading, void *buffer, uint32_t capacity) {
    unsigned char wanted[POLICY_KEY_SIZE];
    pack(key, key_number, wanted);
    // leading counts 32-bit fields. Leading 2 compares the first 8 key bytes, which on key 1 are
    // business and first.
    const int status = ReadMatching(g_policies_file, operation, wanted, sizeof wanted, leading * 4, key_number);
    // The last-read key is taken from the file's key on a key-not-found as well as on a find. Any
    // other status leaves g_policy_key as it was.
    if (status == BT_OK || status == BT_KEY_NOT_FOUND) g_policy_key = unpack(g_policies_file.key, key_number);
    // Only a found record is copied to the caller's buffer, bounded by capacity.
    return status == BT_OK ? CopyRecordOut(g_policies_file, buffer, capacity) : status;
}

int WritePolicies(int operation, const void *record, uint32_t length) {
    return WriteDataFile(g_policies_file, operation, record, length);
}

void PoliciesTitlePath(char *out) { DataFileTitlePath(g_policies_file, out); }

// Key 1 is the key led by the business record number, so the prefill follows the business's
// policies in that key's order.
int StartPoliciesPrefill(int32_t business_recno) {
    return StartPrefillEquals(g_policies_file, "f_bus_recno", business_recno, 1);
}
