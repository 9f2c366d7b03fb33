// The interop sections of an extract file (the iXBRL mappings and the multiple trades, blobs of
// the accounts-production interop library): the library and its exports, the object a section
// is written and read through, and the reading side the replace uses.
//
// Section layout: title; the blob's size (4 bytes, little-endian, one unit); the blob (one
// unit); end marker.
#pragma once

#include "win32.h"

#include <cstdint>
#include <string>

// The interop library, as LoadLibraryA finds it. Tests point it at a stand-in or at nothing.
constexpr const char *INTEROP_LIBRARY = "VANT.AccountsProduction.Interop.dll";
extern const char *g_interop_library;

// The library's exports, by their mangled names, and their types.
constexpr const char *INTEROP_EXTRACT_IXBRL = "_Z25ExtractInteropClientIXBRLiiRPc";
constexpr const char *INTEROP_REPLACE_IXBRL =
    "_Z25ReplaceInteropClientIXBRLiibjPKcRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES8_";
constexpr const char *INTEROP_EXTRACT_TRADES = "_Z31APInterop_ExtractMultipleTradesiiRPc";
constexpr const char *INTEROP_REPLACE_TRADES = "_Z31APInterop_ReplaceMultipleTradesiibjPKc";
constexpr const char *INTEROP_DELETE_TRADES = "_Z30APInterop_DeleteMultipleTradesii";
using InteropExtractFn = unsigned int (*)(int business_recno, int kind, char *&blob);
using InteropReplaceIxbrlFn = bool (*)(int business_recno, int kind, bool flag, unsigned int size, const char *blob,
                                       const std::string &first_text, const std::string &second_text);
using InteropReplaceTradesFn = void (*)(int business_recno, int kind, bool flag, unsigned int size,
                                        const char *blob);
using InteropDeleteTradesFn = void (*)(int business_recno, int kind);

// The export of that name of the interop library (loaded, and left loaded, on every call); null
// when the library or the export is missing.
FARPROC FindInteropExport(const char *name);

// Section titles: the iXBRL title as it stands; the multiple-trade title is the data directory
// followed by its name; the client dates title as it stands.
constexpr const char *IXBRL_SECTION_TITLE = "extractreplaceclientixbrl";
constexpr const char *TRADES_SECTION_NAME = "extractreplacemultipletrades";
constexpr const char *CLIENT_DATES_SECTION_TITLE = "clientapdates";

// The largest blob a section may carry. Larger sizes are refused on both sides: a damaged size
// must not make the replace ask for gigabytes.
constexpr uint32_t INTEROP_MAX_BLOB = 64u << 20;

// One interop section, on the stack of the code that writes or reads it. The blob is released
// with free() when the object goes (the interop library allocates it with malloc).
struct InteropSection {
    InteropSection(int handle, int32_t business_recno, int kind, const char *title);
    ~InteropSection();
    InteropSection(const InteropSection &) = delete;
    InteropSection &operator=(const InteropSection &) = delete;

    char *blob = nullptr;
    uint8_t flag = 0;              // the replace flag
    int32_t business_recno = 0;
    int kind = 0;
    int handle = -1;
    std::string title;
    uint32_t size = 0;             // bytes of the blob
    int32_t errors = 0;            // failed reads
};

// Reads a section's size and blob into `section` (the title has been read already): true when
// the 4-byte size, a blob of exactly that many bytes and the end of the section were read. A
// size of 0 reads no blob. On failure the object holds no blob and the size 0, so that nothing
// half-read reaches the library; its error count goes up by one. A buffer is asked for at the
// size, then at half that while the allocation fails; a buffer smaller than the blob fails the
// read (the blob's bytes are still taken off the stream).
bool ReadInteropSection(int handle, InteropSection &section);
