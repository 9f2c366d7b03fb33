// The extract file: a 70-byte header, then sections made of an 80-byte raw title and a stream of
// run-length encoded records ended by an end marker (a 0 byte in place of a control byte).
//
// Encoded units: control 0 = end marker; 1 to 127 = literal of that many bytes; 128 to 255 = run
// of (control - 128) copies of the one byte that follows.
//
// One extract file is open at a time: the 51,200-byte buffer, its fill count, read position and
// the decoded bytes carried between reads below belong to it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int EXTRACT_BUFFER_SIZE = 51200;
constexpr int EXTRACT_HEADER_SIZE = 70;
constexpr int EXTRACT_TITLE_SIZE = 80;
constexpr int EXTRACT_CARRY_SIZE = 512;
constexpr uint16_t EXTRACT_FORMAT_VERSION = 6;
constexpr int16_t EXTRACT_FIRST_VOLUME = 1;

// Header flags.
constexpr uint32_t EXTRACT_FLAG_IDENTITY_FROM_ELSEWHERE = 1;   // never set by this module
constexpr uint32_t EXTRACT_FLAG_WRITTEN_HERE = 2;               // set in every header written here
constexpr uint32_t EXTRACT_FLAG_ENHANCED_CHART = 8;             // chart version 2 or more

// The header as held in memory; on disk it is packed field by field, little-endian.
struct ExtractHeader {
    uint16_t version = 0;            // offset 0
    int16_t volume = 0;              // offset 2
    uint32_t created = 0;            // offset 4, seconds since 1970-01-01 UTC
    uint32_t flags = 0;              // offset 8
    int32_t business_recno = 0;      // offset 12
    char client_id[11] = {};         // offset 16, NUL-terminated
    char business_name[41] = {};     // offset 27, NUL-terminated
    uint16_t business_type = 0;      // offset 68
};

void PackExtractHeader(const ExtractHeader &header, unsigned char out[EXTRACT_HEADER_SIZE]);
// The text fields always come back NUL-terminated, whatever the bytes held.
void UnpackExtractHeader(const unsigned char in[EXTRACT_HEADER_SIZE], ExtractHeader *header);

// Record filter: entries {low key, high key, kind}, both keys included, ended by kind 0.
// Kind 1: short items (16-bit id, 8-bit length; terminator 0xFFFF).
// Kind 2: long items (32-bit id, signed 16-bit length; terminator 0xFFFFFFFF).
struct RecordFilterEntry {
    int32_t low;
    int32_t high;
    int32_t kind;
};
constexpr int32_t FILTER_END = 0;
constexpr int32_t FILTER_SHORT_ITEMS = 1;
constexpr int32_t FILTER_LONG_ITEMS = 2;
constexpr int32_t FILTER_KEY_MAX = 2147483642;

// Kind 3: long items ended by 0xFFFFFFFF or by 0xFFFFFFFE (files whose records other software
// may have ended with the second tag).
constexpr int32_t FILTER_LONG_ITEMS_FE = 3;

// Every key, long items.
inline constexpr RecordFilterEntry RECORD_FILTER_LONG_ITEMS[] = {
    {0, FILTER_KEY_MAX, FILTER_LONG_ITEMS}, {0, 0, FILTER_END}};
// Every key, short items.
inline constexpr RecordFilterEntry RECORD_FILTER_SHORT_ITEMS[] = {
    {0, FILTER_KEY_MAX, FILTER_SHORT_ITEMS}, {0, 0, FILTER_END}};
// Every key value there is: for files whose records all have one item form, so that no key
// (negative, or above FILTER_KEY_MAX) leaves a record unrecognised.
inline constexpr RecordFilterEntry RECORD_FILTER_ALL_LONG_ITEMS[] = {
    {INT32_MIN, INT32_MAX, FILTER_LONG_ITEMS}, {0, 0, FILTER_END}};
inline constexpr RecordFilterEntry RECORD_FILTER_ALL_SHORT_ITEMS[] = {
    {INT32_MIN, INT32_MAX, FILTER_SHORT_ITEMS}, {0, 0, FILTER_END}};
inline constexpr RecordFilterEntry RECORD_FILTER_ALL_LONG_ITEMS_FE[] = {
    {INT32_MIN, INT32_MAX, FILTER_LONG_ITEMS_FE}, {0, 0, FILTER_END}};
// Post files and the entries file with every key: long items below 10000, short from 10000.
inline constexpr RecordFilterEntry RECORD_FILTER_ALL_POST_FILE[] = {
    {INT32_MIN, 9999, FILTER_LONG_ITEMS}, {10000, INT32_MAX, FILTER_SHORT_ITEMS}, {0, 0, FILTER_END}};
// Post files: long items below key 10000, short items from 10000.
inline constexpr RecordFilterEntry RECORD_FILTER_POST_FILE[] = {
    {0, 9999, FILTER_LONG_ITEMS}, {10000, FILTER_KEY_MAX, FILTER_SHORT_ITEMS}, {0, 0, FILTER_END}};
// Management-accounts partner shares: three key bands, long items.
inline constexpr RecordFilterEntry RECORD_FILTER_SHARE_BANDS[] = {
    {0, 9999, FILTER_LONG_ITEMS}, {10000, 14999, FILTER_LONG_ITEMS}, {20000, 24999, FILTER_LONG_ITEMS},
    {0, 0, FILTER_END}};

// Module-wide state of the one open extract file.
struct ExtractFileState {
    unsigned char buffer[EXTRACT_BUFFER_SIZE];  // encoded bytes waiting, or the last block read
    int fill = 0;                               // bytes held in the buffer
    int position = 0;                           // next byte to read
    // Decoded bytes not taken yet: those a record's last unit held past its terminator (dropped
    // by the next record read, as they belong to no record), or those a field read decoded past
    // its count or put back (kept: the next read of any kind takes them first).
    unsigned char carry[EXTRACT_CARRY_SIZE] = {};
    int carried = 0;
    bool carry_kept = false;
    int64_t block_start = 0;                    // file offset of buffer[0] when reading
    ExtractHeader header;                       // of the file last created or read
    char title[EXTRACT_TITLE_SIZE + 1] = {};    // last title written or read; always NUL-terminated
    bool quiet = false;                         // no progress percentages and no read-error message (bulk runs)
    int read_error = 0;                         // errno of a failed read of the open file; 0 = none
};
extern ExtractFileState g_extract;

// Seams. Raw file writes and block reads go through these (default: _write and _read).
using ExtractWriteFn = int (*)(int fd, const void *data, unsigned int count);
using ExtractReadFn = int (*)(int fd, void *buffer, unsigned int count);
extern ExtractWriteFn g_extract_write;
extern ExtractReadFn g_extract_read;
// The question asked before an existing extract file is replaced: option bits, question, default
// answer ("Y", "N" or ""); 0 = Yes. Default: Yesno_gfor010 titled "Extract File".
using ExtractQuestionFn = int (*)(int options, const char *question, const char *default_answer);
extern ExtractQuestionFn g_extract_overwrite_question;
// Receives the reading progress, 0 to 100, each new percentage once and in growing order.
// Default: none.
using ExtractProgressFn = int (*)(int percent);
extern ExtractProgressFn g_extract_progress;

// Sees every title, record and end marker as it is written (test and diagnostic seam; default:
// none). Events: EXTRACT_TRACE_TITLE (the title text), EXTRACT_TRACE_RECORD (the record's bytes),
// EXTRACT_TRACE_END (no data).
constexpr int EXTRACT_TRACE_TITLE = 1;
constexpr int EXTRACT_TRACE_RECORD = 2;
constexpr int EXTRACT_TRACE_END = 3;
using ExtractTraceFn = void (*)(int event, const void *data, int length);
extern ExtractTraceFn g_extract_trace;

// Back to the state the module starts in: no file's state or names kept, the seams back to their
// defaults, no progress counted and the decoder free to use masked moves. Nothing on disk is
// touched.
void ResetExtractFileState();

// Starts counting the bytes the decoder takes from a file of `file_length` bytes (0: unknown, no
// percentages).
void StartExtractProgress(int64_t file_length);
int64_t ExtractBytesRead();

// Writing. All results: 0 = success.
// Appends ".BUP" to `path` (a buffer of `path_size` bytes), asks before an existing file is
// replaced (not in bulk), and creates the new file holding only its header. The new file is
// written under a work name beside the extract file's own ("<path>.<process id>.partial", which
// no "*.BUP" search finds) until CommitExtractFile puts it in place, so that an existing extract
// file stays whole and usable until the new one is complete. A name that belongs to a folder
// cannot be replaced (1, no message).
int CreateExtractFile(uint32_t flags, char *path, size_t path_size, int bulk);
// Non-zero when the last CreateExtractFile failed only because the user declined to replace the
// existing file (nothing is wrong then); zero after any other result.
int ExtractOverwriteDeclined(void);
// Mode 1: open for appending (the extract file's own name given to CreateExtractFile opens the
// work file it made); any other mode: open for reading. The handle, or -1.
int OpenExtractFile(int mode, const char *path);
// Mode 1 ends the last list once more and makes sure every byte is on disk before closing.
int CloseExtractFile(int mode, int handle);
// Puts the file made by the last CreateExtractFile (and closed with mode 1) in place of the
// extract file's name, in one step: 0, or 1 with a message when it cannot be.
int CommitExtractFile(void);
// Removes the file made by the last CreateExtractFile and not committed; an extract file that
// existed before is left as it was.
void DiscardExtractFile(void);
// The name the file made by the last CreateExtractFile is written under until it is committed;
// empty when there is none.
const char *ExtractWorkPath(void);
// A title longer than 79 characters keeps its end: readers know a section by the file name at
// the end of its title, so characters are dropped from the start of the folder.
int WriteSectionTitle(int handle, const char *title);
int EndSection(int handle);
// Bytes of `data` consumed: `length` unless a write failed.
int EncodeRecord(int mode, int handle, const void *data, int length);

// Folder (with its trailing separator) and file name of `path`; '\' and '/' both separate.
// Each output buffer holds at least MAXPATH (260) bytes.
void SplitPath(const char *path, char *folder, char *name);

// Reading.
// A read that fails (an I/O error, not the end of the file) ends the data as the end of the file
// would, and is kept: g_extract.read_error holds its errno until the next open, ExtractReadError
// says it, and unless quiet "Read from extract file failed - <the system's reason>" (title
// "Extract Error") is shown once. Callers tell a short file from an unreadable one by it.
// 0 = header read and of the expected volume; 1 = short or unreadable header; 2 = empty file;
// -1 = wrong volume and the user says the right one is loaded now (read again); 1 also when the
// user says it is not, and at once in a quiet run.
int ReadExtractHeader(int handle, int expected_volume);
// The system's reason for the failed read of the open extract file, or null when no read failed.
const char *ExtractReadError(void);
// The next 80-byte title (g_extract.title), or null when the file ends first.
const char *ReadSectionTitle(int handle);
// Decodes the next record into buffer[start..capacity). `key_flags` bit 0: 16-bit key, else
// 32-bit; `fixed_length`: bytes before the first item. Returns the bytes in the buffer (counting
// `start`) when a record was recognised; `start` alone at an end marker, when the capacity was
// reached or passed, or when the arguments make no sense; at the end of the file, the bytes
// decoded so far. Never more than `capacity`.
int ReadRecord(int handle, const RecordFilterEntry *filter, int key_offset, int key_flags, int fixed_length,
               void *buffer, int start, int capacity);
// Takes the bytes carried from the last read first (at most `count`), then decodes whole units
// until at least `count` bytes were produced; stores no more than `capacity` of them. Returns the bytes produced (at least `count`, possibly more than `capacity`); 0 when an
// end marker came first; fewer than `count` when the file ended first.
int ReadField(int handle, void *buffer, int count, int capacity);
// 1: a record follows (nothing consumed); -1: an end marker, then more data (the marker is
// consumed); 0: two end markers, or the end of the file.
int PeekListEnd(int handle);

// ---- Checked reading: every way a read can end is told apart ----------------------------------
enum class RecordOutcome {
    Record,       // a whole record was recognised
    EndOfList,    // an end marker, with nothing decoded before it (the marker is consumed)
    Malformed,    // an end marker after bytes that make no record, or more bytes than the capacity
    Truncated,    // the file ended inside the record, or before it
    ReadFailed,   // a read of the file failed (ExtractReadError says why)
};
struct RecordRead {
    RecordOutcome outcome = RecordOutcome::Malformed;
    int length = 0;    // Record: bytes from buffer[0] up to and including the terminator
    int decoded = 0;   // bytes in the buffer when the read ended (counting the start offset and,
                       // for a record, the bytes past its terminator); may pass the capacity
};
// As ReadRecord. Bytes decoded past the terminator are not part of the record: a following
// ReadExact, ReadField or PeekListEnd takes them first, the next record read drops them.
RecordRead ReadRecordChecked(int handle, const RecordFilterEntry *filter, int key_offset, int key_flags,
                             int fixed_length, void *buffer, int start, int capacity);

enum class FieldOutcome {
    Read,         // exactly `count` bytes (bytes decoded past them are kept for the next read)
    EndOfList,    // an end marker came first (consumed)
    Malformed,    // an end marker after fewer than `count` bytes
    Truncated,    // the file ended first
    ReadFailed,
};
// Reads exactly `count` bytes (at most EXTRACT_CARRY_SIZE - 128) into `buffer`.
FieldOutcome ReadExact(int handle, void *buffer, int count);
// Gives bytes back to the stream: the next read of any kind takes them first, in this order.
// False when they do not fit (more than EXTRACT_CARRY_SIZE bytes waiting).
bool PutBack(const void *bytes, int count);
// True when the next unit is an end marker (nothing is consumed; false at the end of the file).
bool AtEndMarker(int handle);

enum class ListEnd {
    RecordFollows,   // data follows (nothing consumed)
    Ended,           // an end marker, then data that is not one (the marker is consumed)
    EndedTwice,      // two end markers in a row (both consumed)
    EndedAtEof,      // an end marker, then the end of the file (consumed)
    Eof,             // the end of the file
    ReadFailed,
};
ListEnd PeekListEndChecked(int handle);
// The offset in the file of the next byte to be read (for messages about where a file is damaged).
int64_t ExtractReadOffset(void);
// True when the file has no byte left to read (a read error counts as no end).
bool AtExtractFileEnd(int handle);
// The next byte of the stream as stored (decoded bytes carried from the last read come first); at the
// end of the file *end becomes non-zero and the byte is 0xFF. *end is left alone otherwise.
int ReadByte(int handle, int *end);
