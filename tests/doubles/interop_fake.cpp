// The interop library's exports, handing out what a test set and keeping what they were given.
#include "interop_fake.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Indexed by INTEROP_FAKE_IXBRL (0) and INTEROP_FAKE_TRADES (1). The extract exports read blobs,
// and the replace and delete exports write calls.
std::string blobs[2];
InteropFakeCalls calls[2];

// Gives back a fresh malloc'd copy of the bytes set for `which`, together with their size. For an
// empty slot it leaves `blob` null and returns 0, so no zero-size allocation is handed out.
unsigned int hand_out(int which, char *&blob) {
    blob = nullptr;
    const std::string &bytes = blobs[which];
    if (bytes.empty()) return 0;
    blob = static_cast<char *>(std::malloc(bytes.size()));
    std::memcpy(blob, bytes.data(), bytes.size());
    return unsigned(bytes.size());
}

// Counts the call and overwrites the previous call's arguments. A non-null blob's `size` bytes are
// copied, so the record does not depend on the caller's buffer.
void keep(InteropFakeCalls &call, int business_recno, int kind, bool flag, unsigned int size, const char *blob) {
    ++call.replaces;
    call.business_recno = business_recno;
    call.kind = kind;
    call.flag = flag;
    call.size = size;
    call.blob_given = blob != nullptr;
    call.blob = blob ? std::string(blob, size) : std::string();
}

}  // namespace

extern "C" void qx_interop_fake_set(int which, const char *bytes, unsigned int size) {
    // Any other index is ignored, since only two slots exist.
    if (which != INTEROP_FAKE_IXBRL && which != INTEROP_FAKE_TRADES) return;
    // A null `bytes` empties the slot whatever `size` says, so the next extract returns 0.
    blobs[which].assign(bytes ? bytes : "", bytes ? size : 0);
}

extern "C" InteropFakeCalls *qx_interop_fake_calls(int which) {
    return which == INTEROP_FAKE_IXBRL || which == INTEROP_FAKE_TRADES ? &calls[which] : nullptr;
}

unsigned int ExtractInteropClientIXBRL(int, int, char *&blob) { return hand_out(INTEROP_FAKE_IXBRL, blob); }

unsigned int APInterop_ExtractMultipleTrades(int, int, char *&blob) { return hand_out(INTEROP_FAKE_TRADES, blob); }

bool ReplaceInteropClientIXBRL(int business_recno, int kind, bool flag, unsigned int size, const char *blob,
                               const std::string &first_text, const std::string &second_text) {
    InteropFakeCalls &call = calls[INTEROP_FAKE_IXBRL];
    keep(call, business_recno, kind, flag, size, blob);
    call.first_text = first_text;
    call.second_text = second_text;
    // Defaults to true; a test sets it to false to make this replace report failure.
    return call.answer;
}

void APInterop_ReplaceMultipleTrades(int business_recno, int kind, bool flag, unsigned int size, const char *blob) {
    keep(calls[INTEROP_FAKE_TRADES], business_recno, kind, flag, size, blob);
}

// Records only the record number and kind. The blob fields and `replaces` keep what the last
// replace left.
void APInterop_DeleteMultipleTrades(int business_recno, int kind) {
    InteropFakeCalls &call = calls[INTEROP_FAKE_TRADES];
    ++call.deletes;
    call.business_recno = business_recno;
    call.kind = kind;
}
