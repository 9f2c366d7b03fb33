// The interop library's extract exports, handing out what a test set.
#include "interop_fake.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string blobs[2];

unsigned int hand_out(int which, char *&blob) {
    blob = nullptr;
    const std::string &bytes = blobs[which];
    if (bytes.empty()) return 0;
    blob = static_cast<char *>(std::malloc(bytes.size()));
    std::memcpy(blob, bytes.data(), bytes.size());
    return unsigned(bytes.size());
}

}  // namespace

extern "C" void qx_interop_fake_set(int which, const char *bytes, unsigned int size) {
    if (which != INTEROP_FAKE_IXBRL && which != INTEROP_FAKE_TRADES) return;
    blobs[which].assign(bytes ? bytes : "", bytes ? size : 0);
}

unsigned int ExtractInteropClientIXBRL(int, int, char *&blob) { return hand_out(INTEROP_FAKE_IXBRL, blob); }

unsigned int APInterop_ExtractMultipleTrades(int, int, char *&blob) { return hand_out(INTEROP_FAKE_TRADES, blob); }
