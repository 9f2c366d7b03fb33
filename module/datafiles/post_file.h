// The post file "xxxxyyyP" and the group post file "xxxxyyyG" (business types 5, 10 and 11) of
// a business on a chart: control record (type 1), posting entries (type 2, key 2 = entry number)
// and their lines (type 9999 + entry number). Layout in layout_post.h.
#pragma once

#include "datafile.h"

enum class PostKind { Post, Group };

// "G" for the group business types, "P" for the others.
PostKind PostKindFor(int business_type);

// Key fields of the last record read from either file.
struct PostKey {
    int32_t record_type = 0;
    int32_t key2 = 0;
};

extern DataFile g_post_file;          // "xxxxyyyP"
extern DataFile g_group_post_file;    // "xxxxyyyG"
extern PostKey g_post_key;

DataFile &PostFile(PostKind kind);

// Open releases the module's post-file locks first (post_locks.h). The status.
int OpenPostFile(PostKind kind, const char *chart_code, const char *post_code);
int ClosePostFile(PostKind kind, int report);
// A second position on the same file, for a walk that runs inside another (a posting entry's
// lines inside the walk of the entries), so that neither walk has to find its place again.
DataFile &PostLinesFile(PostKind kind);
int OpenPostLinesFile(PostKind kind, const char *chart_code, const char *post_code);
int ClosePostLinesFile(PostKind kind);
// Both files and both lines positions back to the state they start in (see ResetDataFile), and
// no key last read.
void ResetPostFiles();
// Creates the file when it does not open; leaves it closed. 0 or the failing step's status.
int CreatePostFile(PostKind kind, const char *chart_code, const char *post_code);
void DeletePostFile(PostKind kind, const char *chart_code, const char *post_code);
// Reads with an operation from the key given (lock biases accepted). On success the record goes
// to `buffer` (at most `capacity` bytes; its length is PostFile(kind).block.data_length) and its
// key to g_post_key. A record whose first `leading` key fields (0, 1 or 2) differ from the
// requested ones gives BT_KEY_NOT_FOUND (g_post_key still names it, the buffer is left alone).
int ReadPostFile(PostKind kind, int operation, const PostKey &key, int leading, void *buffer, uint32_t capacity);
// As ReadPostFile, on either position of the file.
int ReadPostFileAt(DataFile &file, int operation, const PostKey &key, int leading, void *buffer, uint32_t capacity);
// Insert (2), update (3) of the record given, delete (4) of the record last read.
int WritePostFile(PostKind kind, int operation, const void *record, uint32_t length);
// Section title: the file's path for the current client's chart and post-file code.
void PostFileTitlePath(PostKind kind, char *out);
// SQL back end: a prefill cache over the file's records with the filter "(<f_record_type> > 0)";
// 0 elsewhere.
int StartPostFilePrefill(PostKind kind);

// Reads a posting entry (record type 2) with an operation from an entry number: get-greater (8)
// walks the entries. On success the client context's posting entry number becomes the entry's
// number and its posting entry identifier the entry's account period (tag 101; 0 without one).
int ReadPostingEntry(PostKind kind, int operation, int32_t entry_number);
// The value of a 32-bit long-tag item of a record of type below 10000 (0 when it has none).
int32_t PostEntryItem(PostKind kind, const unsigned char *record, uint32_t length, uint32_t tag);

// Locks a record of the file for the current business: reads it first (get equal) and returns
// that read's failure (4: no such record, nothing locked); then 0 when locked (and listed in the
// post-file lock list), 1 when another user holds it.
int LockPostRecord(PostKind kind, int32_t record_type, int32_t key2);
// As LockPostRecord for a record the caller has just read (a walk over the file): 0 locked, 1
// another user holds it.
int LockPostRecordRead(int32_t record_type, int32_t key2);
// Releases the lock, marks it released in the list and reads the record again; that read's status.
int UnlockPostRecord(PostKind kind, int32_t record_type, int32_t key2);
