// A stand-in of the interop library (libQxInteropFake.so): its two extract exports hand out
// copies of the bytes a test set (malloc'd, as the real library's), or nothing when the test set
// none. It has no replace or delete exports.
#pragma once

// Which blob: INTEROP_FAKE_IXBRL or INTEROP_FAKE_TRADES; `size` 0 makes the export return 0.
using InteropFakeSetFn = void (*)(int which, const char *bytes, unsigned int size);
#define INTEROP_FAKE_SET "qx_interop_fake_set"
constexpr int INTEROP_FAKE_IXBRL = 0;
constexpr int INTEROP_FAKE_TRADES = 1;
