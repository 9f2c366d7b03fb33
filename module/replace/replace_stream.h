// The replace's view of an open extract file: the container's checked reads, each of which
// either gives what the section's framing expects or marks the file refused with the reason and
// the byte offset where the damage was found. Once refused, every further read fails too, so a
// section reader can read on without testing each step.
#pragma once

#include "extractfile.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// How the records of one kind are read: where the key is and how wide, the fixed part, the item
// forms by key, and the most bytes a record may have.
struct RecordForm {
    const RecordFilterEntry *filter;
    int key_offset;
    bool key16;
    int fixed_length;
    int capacity;
};

struct ReplaceInput {
    int handle = -1;
    uint16_t version = 0;            // the header's format version
    int64_t file_length = 0;
    std::string section;             // file name of the section being read ("" before the first)
    bool refused = false;
    std::string reason;              // why the file was refused
    int64_t offset = 0;              // where (bytes from the start of the file)
    // Learnt while reading, for the readings of later sections that depend on them.
    std::set<int32_t> entries;       // posting entry numbers of the post-file section
    std::set<int32_t> entry_dates;   // the end dates those entries carried
    std::vector<unsigned char> buffer;
};

// Marks the file refused (the first reason is kept): false, so that callers can return it.
bool Refuse(ReplaceInput &in, const std::string &reason);

// A record into in.buffer: true with its length; false at the end of the list (the end marker
// consumed), and false with the file refused when no whole record is there.
bool NextRecord(ReplaceInput &in, const RecordForm &form, int *length);
// Exactly four bytes as a signed little-endian value; false (refused) otherwise.
bool ReadValue32(ReplaceInput &in, int32_t *value);
// Exactly `count` bytes into `out` (any size; the file's own units must end there); false
// (refused) otherwise.
bool ReadBytes(ReplaceInput &in, void *out, int64_t count);
// The next unit must be an end marker, which is consumed; false (refused) otherwise.
bool ExpectEndMarker(ReplaceInput &in, const char *what);
// True, and the marker consumed, when the next unit is an end marker.
bool SkipEndMarker(ReplaceInput &in);
// True when the next unit is an end marker (nothing consumed).
bool EndMarkerNext(ReplaceInput &in);
// The next 80-byte title inside a section; its file name must begin with `prefix` (compared
// without case); false (refused) otherwise.
bool ExpectSubTitle(ReplaceInput &in, const char *prefix);
// Bytes not read yet.
int64_t BytesLeft(const ReplaceInput &in);
// The most decoded bytes the rest of the file can still give: a run unit of two bytes decodes
// to as many as 127, so a value's length is checked against this and not against BytesLeft
// (a long value of repeated bytes, zeros above all, is far shorter in the file than its length).
int64_t MostBytesLeft(const ReplaceInput &in);

// The file name of a title: what follows its last '/' or '\'.
std::string TitleFileName(const char *title);
// A name read from a file as it may be shown: bytes that are not printable ASCII become '?'.
std::string PrintableName(const std::string &name);
