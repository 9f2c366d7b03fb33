// A stand-in of the interop library (libQxInteropFake.so): its two extract exports hand out
// copies of the bytes a test set (malloc'd, as the real library's), or nothing when the test set
// none; its replace and delete exports keep what they were given, and the iXBRL replace answers
// what the test set.
#pragma once

#include <string>

// Which blob: INTEROP_FAKE_IXBRL or INTEROP_FAKE_TRADES; `size` 0 makes the export return 0.
using InteropFakeSetFn = void (*)(int which, const char *bytes, unsigned int size);
#define INTEROP_FAKE_SET "qx_interop_fake_set"
constexpr int INTEROP_FAKE_IXBRL = 0;
constexpr int INTEROP_FAKE_TRADES = 1;

// The calls of the replace and delete exports of one kind of data, and the iXBRL replace's answer.
// A test clears it by assigning a new value.
struct InteropFakeCalls {
    int replaces = 0;
    int deletes = 0;                 // multiple trades only
    int business_recno = 0;          // of the last call
    int kind = 0;
    bool flag = false;
    unsigned int size = 0;
    bool blob_given = false;         // the blob pointer was not null
    std::string blob;                // `size` bytes of it
    std::string first_text, second_text;
    bool answer = true;              // what ReplaceInteropClientIXBRL returns
};
using InteropFakeCallsFn = InteropFakeCalls *(*)(int which);
#define INTEROP_FAKE_CALLS "qx_interop_fake_calls"
