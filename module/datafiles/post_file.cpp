/*
 * Gives each kind of post file two DataFile positions over the same name template, reads either
 * with a two-field key, records the key reached in g_post_key, and ties record locks to the
 * post-file lock list. All reads here go through ReadPostFileAt. ReadPostingEntry then takes the
 * period item out of the record, and LockPostRecord reads the record before locking it. Opening
 * the main position releases the list's locks; opening a lines position does not.
 */
#include "post_file.h"

#include "catalogue.h"
#include "client_context.h"
#include "layout_post.h"
#include "post_family.h"
#include "post_locks.h"

#include <cstring>
#include <initializer_list>

DataFile g_post_file{"xxxxyyyP", FileFolder::Post, POST_ITEMS, {}, 0, {}, {}};
DataFile g_group_post_file{"xxxxyyyG", FileFolder::Post, GROUP_POST_ITEMS, {}, 0, {}, {}};
// Same template and items offset as g_post_file: a separate DataFile over the same file, so a walk
// of lines keeps its own position.
DataFile g_post_lines_file{"xxxxyyyP", FileFolder::Post, POST_ITEMS, {}, 0, {}, {}};
DataFile g_group_post_lines_file{"xxxxyyyG", FileFolder::Post, GROUP_POST_ITEMS, {}, 0, {}, {}};
PostKey g_post_key;

namespace {

void pack_key(const PostKey &key, unsigned char *out) {
    put_i32(out + POST_RECORD_TYPE, key.record_type);
    put_i32(out + POST_KEY2, key.key2);
}

PostKey unpack_key(const unsigned char *key) { return {get_i32(key + POST_RECORD_TYPE), get_i32(key + POST_KEY2)}; }

char letter_of(PostKind kind) { return kind == PostKind::Group ? POST_FAMILY_GROUP : POST_FAMILY_POST; }

int items_offset(PostKind kind) { return kind == PostKind::Group ? GROUP_POST_ITEMS : POST_ITEMS; }

int read_for_lock(PostKind kind, int32_t record_type, int32_t key2) {
    return ReadPostFile(kind, BT_GET_EQUAL, {record_type, key2}, 2, nullptr, 0);
}

void lock_key_of(int32_t record_type, int32_t key2, unsigned char *out) {
    // Owner kind 0 and extra 0; the kind of file is not part of the key, so a P and a G record
    // with the same type and key2 of one business share one lock key.
    BuildPostLockKey(0, g_client.business_recno, record_type, key2, 0, out);
}

}  // namespace

PostKind PostKindFor(int business_type) { return IsGroupBusinessType(business_type) ? PostKind::Group : PostKind::Post; }

DataFile &PostFile(PostKind kind) { return kind == PostKind::Group ? g_group_post_file : g_post_file; }

int OpenPostFile(PostKind kind, const char *chart_code, const char *post_code) {
    return OpenPostFamilyFile(PostFile(kind), chart_code, post_code, true);
}

int ClosePostFile(PostKind kind, int report) { return ClosePostFamilyFile(PostFile(kind), report); }

DataFile &PostLinesFile(PostKind kind) { return kind == PostKind::Group ? g_group_post_lines_file : g_post_lines_file; }

int OpenPostLinesFile(PostKind kind, const char *chart_code, const char *post_code) {
    return OpenPostFamilyFile(PostLinesFile(kind), chart_code, post_code, false);
}

int ClosePostLinesFile(PostKind kind) { return ClosePostFamilyFile(PostLinesFile(kind), 0); }

void ResetPostFiles() {
    for (DataFile *file : {&g_post_file, &g_group_post_file, &g_post_lines_file, &g_group_post_lines_file})
        ResetDataFile(*file);
    g_post_key = PostKey{};
}

int CreatePostFile(PostKind kind, const char *chart_code, const char *post_code) {
    return CreateDataFile(PostFile(kind), chart_code, post_code);
}

void DeletePostFile(PostKind kind, const char *chart_code, const char *post_code) {
    DeletePostFamily(letter_of(kind), chart_code, post_code);
}

int ReadPostFileAt(DataFile &file, int operation, const PostKey &key, int leading, void *buffer, uint32_t capacity) {
    unsigned char wanted[POST_KEY_SIZE];
    pack_key(key, wanted);
    // Four bytes per leading field: leading 1 compares the record type, and 2 adds key2.
    const int status = ReadMatching(file, operation, wanted, sizeof wanted, leading * 4);
    // Kept on key-not-found as well, so a walk that ran past its record type still learns where it
    // stopped.
    if (status == BT_OK || status == BT_KEY_NOT_FOUND) g_post_key = unpack_key(file.key);
    if (status != BT_OK) return status;
    return CopyRecordOut(file, buffer, capacity);
}

int ReadPostFile(PostKind kind, int operation, const PostKey &key, int leading, void *buffer, uint32_t capacity) {
    return ReadPostFileAt(PostFile(kind), operation, key, leading, buffer, capacity);
}

int WritePostFile(PostKind kind, int operation, const void *record, uint32_t length) {
    return WriteDataFile(PostFile(kind), operation, record, length);
}

void PostFileTitlePath(PostKind kind, char *out) { PostFamilyTitlePath(PostFile(kind), out); }

int StartPostFilePrefill(PostKind kind) { return StartPrefillPositive(PostFile(kind), "f_record_type"); }

int32_t PostEntryItem(PostKind kind, const unsigned char *record, uint32_t length, uint32_t tag) {
    uint32_t at = uint32_t(items_offset(kind));
    // Each item is a header, with its 32-bit tag first and a size byte at offset 4, followed by
    // size bytes; the walk stops at the end tag or where a header no longer fits in length.
    while (at + LONG_ITEM_HEADER <= length) {
        const uint32_t item_tag = uint32_t(get_i32(record + at));
        if (item_tag == LONG_TAG_END) break;
        const uint32_t size = record[at + 4];
        // A matching item shorter than 4 bytes, or cut off by length, is stepped over and the
        // search goes on.
        if (item_tag == tag && size >= 4 && at + LONG_ITEM_HEADER + 4 <= length) return get_i32(record + at + LONG_ITEM_HEADER);
        at += LONG_ITEM_HEADER + size;
    }
    return 0;
}

int ReadPostingEntry(PostKind kind, int operation, int32_t entry_number) {
    DataFile &file = PostFile(kind);
    // One leading field, so a get-greater that lands on another record type gives BT_KEY_NOT_FOUND
    // and ends a walk of entries.
    const int status = ReadPostFile(kind, operation, {POST_TYPE_ENTRY, entry_number}, 1, nullptr, 0);
    if (status != BT_OK) return status;
    g_client.posting_entry_number = g_post_key.key2;
    // Taken from the record the file holds after the read, since no buffer was given.
    g_client.posting_entry_id = PostEntryItem(kind, file.record, file.block.data_length, ENTRY_TAG_PERIOD);
    return BT_OK;
}

int LockPostRecord(PostKind kind, int32_t record_type, int32_t key2) {
    const int status = read_for_lock(kind, record_type, key2);
    if (status != BT_OK) return status;
    unsigned char lock_key[POST_LOCK_KEY_SIZE];
    lock_key_of(record_type, key2, lock_key);
    // TakePostLock's 1 (locked) becomes 0 here, and its 0 becomes 1.
    return TakePostLock(lock_key) ? 0 : 1;
}

int LockPostRecordRead(int32_t record_type, int32_t key2) {
    unsigned char lock_key[POST_LOCK_KEY_SIZE];
    lock_key_of(record_type, key2, lock_key);
    return TakePostLock(lock_key) ? 0 : 1;
}

int UnlockPostRecord(PostKind kind, int32_t record_type, int32_t key2) {
    unsigned char lock_key[POST_LOCK_KEY_SIZE];
    lock_key_of(record_type, key2, lock_key);
    ReleasePostLock(lock_key);
    return read_for_lock(kind, record_type, key2);
}
