// The interop sections' object, the library lookup, and the reading of a section's blob.
#include "interop_read.h"

#include "catalogue.h"
#include "extractfile.h"

#include <cstdlib>

const char *g_interop_library = INTEROP_LIBRARY;

namespace {

constexpr int SIZE_FIELD = 4;

// A buffer of `size` bytes, or of half that while the allocation fails, down to 1 byte; its
// capacity in *capacity. Null when not even one byte can be had.
char *allocate_halving(uint32_t size, uint32_t *capacity) {
    for (uint32_t ask = size; ask > 0; ask /= 2) {
        if (char *buffer = static_cast<char *>(std::malloc(ask))) {
            *capacity = ask;
            return buffer;
        }
    }
    *capacity = 0;
    return nullptr;
}

bool read_blob(int handle, InteropSection &section) {
    unsigned char size_bytes[SIZE_FIELD] = {};
    if (ReadField(handle, size_bytes, SIZE_FIELD, SIZE_FIELD) != SIZE_FIELD) return false;
    const auto size = uint32_t(get_i32(size_bytes));
    if (size > INTEROP_MAX_BLOB) return false;
    if (size > 0) {
        uint32_t capacity = 0;
        section.blob = allocate_halving(size, &capacity);
        if (!section.blob) return false;
        const int read = ReadField(handle, section.blob, int(size), int(capacity));
        if (capacity != size || read != int(size)) return false;
    }
    section.size = size;
    return PeekListEnd(handle) <= 0;
}

}  // namespace

InteropSection::InteropSection(int handle_, int32_t business_recno_, int kind_, const char *title_)
    : business_recno(business_recno_), kind(kind_), handle(handle_), title(title_ ? title_ : "") {}

InteropSection::~InteropSection() { std::free(blob); }

FARPROC FindInteropExport(const char *name) {
    HMODULE library = LoadLibraryA(g_interop_library);
    return library ? GetProcAddress(library, name) : nullptr;
}

bool ReadInteropSection(int handle, InteropSection &section) {
    std::free(section.blob);
    section.blob = nullptr;
    section.size = 0;
    if (read_blob(handle, section)) return true;
    std::free(section.blob);
    section.blob = nullptr;
    section.size = 0;
    ++section.errors;
    return false;
}
