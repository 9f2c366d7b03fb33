// The extract file's state, seams, raw I/O, header, titles and end markers.
#include "extractfile.h"
#include "extractfile_internal.h"

#include "crt.h"
#include "ui_services.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// The one state that reading and writing share: the block buffer with its fill, position and file
// offset, the title, the header, the read error and the quiet flag. ResetIoState puts it back to
// its value-initialised form.
ExtractFileState g_extract;

namespace {

// The default overwrite question. It ignores the options and returns whatever Yesno_gfor010
// answers. CreateExtractFile treats any nonzero answer as a refusal to replace the file.
int AskOverwrite(int /*options*/, const char *question, const char *default_answer) {
    return Yesno_gfor010("Extract File", question, default_answer);
}

// The length that percentages are measured against. Zero means no percentage is ever due.
int64_t s_file_length = 0;

// Stores the low 16 bits little-endian, so 0x1234 becomes the bytes 0x34 and then 0x12.
void Put16(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void Put32(unsigned char *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Reads back what Put16 and Put32 store, low byte first; callers cast the result to the field's
// signed or unsigned type.
uint32_t Get16(const unsigned char *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

uint32_t Get32(const unsigned char *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// Every write, read, question, progress report and trace goes through these pointers so they can
// be replaced. ResetIoState restores these defaults.
ExtractWriteFn g_extract_write = _write;
ExtractReadFn g_extract_read = _read;
ExtractQuestionFn g_extract_overwrite_question = AskOverwrite;
ExtractProgressFn g_extract_progress = nullptr;
ExtractTraceFn g_extract_trace = nullptr;

namespace extractfile {

int64_t g_bytes_read = 0;
// INT64_MAX keeps CountBytesRead from ever calling SendPercentages until StartExtractProgress sets
// a real threshold.
int64_t g_next_percent_at = INT64_MAX;

// The count is narrowed to unsigned int. A negative result and a short write both fail, and the
// bytes left unwritten are not retried.
int RawWrite(int handle, const void *data, size_t count) {
    const unsigned int wanted = static_cast<unsigned int>(count);
    const int written = g_extract_write(handle, data, wanted);
    if (written < 0 || static_cast<unsigned int>(written) < wanted) {
        Anykey_gfor010("Extract Failed", "Write to extract file failed - Disk full?");
        return 1;
    }
    return 0;
}

bool Refill(int handle) {
    // Adding the old fill keeps block_start at the file offset of the buffer's first byte.
    // Position and fill are cleared before any read, so after an end or a failure the buffer holds
    // nothing.
    g_extract.block_start += g_extract.fill;
    g_extract.position = 0;
    g_extract.fill = 0;
    // After a failed read nothing more is read: what follows the failure is unknown.
    if (g_extract.read_error != 0) return false;
    // Clearing errno first means a failed read that sets no errno is recorded as EIO, not as an
    // older code.
    errno = 0;
    int got = g_extract_read(handle, g_extract.buffer, EXTRACT_BUFFER_SIZE);
    if (got < 0) {
        g_extract.read_error = errno != 0 ? errno : EIO;
        if (!g_extract.quiet) {
            const std::string text = std::string("Read from extract file failed - ") + std::strerror(g_extract.read_error);
            Anykey_gfor010("Extract Error", text.c_str());
        }
        return false;
    }
    if (got > EXTRACT_BUFFER_SIZE) got = EXTRACT_BUFFER_SIZE;
    g_extract.fill = got;
    // A read of zero bytes returns false with read_error still 0. Callers use read_error to tell
    // the end of the file from a failure, as ReadExtractHeader does with 2 and 1.
    return got > 0;
}

// Sends every percentage passed since the last one sent: the same values, in the same order, as
// sending (bytes read * 100 / length) after each byte and dropping those that do not grow.
void SendPercentages() {
    while (g_bytes_read >= g_next_percent_at) {
        // The percentage comes from the threshold, not from the bytes read, so each value goes out
        // once and in order. For a length of 200, a threshold of 1 gives 0 and the next threshold
        // (1*200+99)/100 = 2. If the reader then jumps to 4 bytes, the loop sends 1 at threshold 2
        // and 2 at threshold 4, then waits for 6.
        const int percent = static_cast<int>(g_next_percent_at * 100 / s_file_length);
        // Once 100 has been sent at the full length, the next threshold lies past it. For a length
        // of 200, reaching 202 gives 101, which stops all reporting.
        if (percent > 100) {
            g_next_percent_at = INT64_MAX;
            return;
        }
        g_next_percent_at = ((percent + 1) * s_file_length + 99) / 100;
        if (!g_extract.quiet && g_extract_progress) g_extract_progress(percent);
    }
}

}  // namespace extractfile

void StartExtractProgress(int64_t file_length) {
    s_file_length = file_length > 0 ? file_length : 0;
    extractfile::g_bytes_read = 0;
    // A positive length makes the first percentage, 0, due after the first byte counted. A zero or
    // negative length sends none.
    extractfile::g_next_percent_at = s_file_length > 0 ? 1 : INT64_MAX;
}

int64_t ExtractBytesRead() { return extractfile::g_bytes_read; }

void extractfile::ResetIoState() {
    g_extract = ExtractFileState{};
    g_extract_write = _write;
    g_extract_read = _read;
    g_extract_overwrite_question = AskOverwrite;
    g_extract_progress = nullptr;
    g_extract_trace = nullptr;
    StartExtractProgress(0);
    extractfile::g_masked_moves = true;
}

void PackExtractHeader(const ExtractHeader &h, unsigned char out[EXTRACT_HEADER_SIZE]) {
    Put16(out + 0, h.version);
    // The volume is stored as its 16-bit two's complement, and UnpackExtractHeader's int16_t cast
    // brings a negative value back.
    Put16(out + 2, static_cast<uint16_t>(h.volume));
    Put32(out + 4, h.created);
    Put32(out + 8, h.flags);
    Put32(out + 12, static_cast<uint32_t>(h.business_recno));
    std::memcpy(out + 16, h.client_id, sizeof h.client_id);
    std::memcpy(out + 27, h.business_name, sizeof h.business_name);
    Put16(out + 68, h.business_type);
}

void UnpackExtractHeader(const unsigned char in[EXTRACT_HEADER_SIZE], ExtractHeader *h) {
    h->version = static_cast<uint16_t>(Get16(in + 0));
    h->volume = static_cast<int16_t>(Get16(in + 2));
    h->created = Get32(in + 4);
    h->flags = Get32(in + 8);
    h->business_recno = static_cast<int32_t>(Get32(in + 12));
    std::memcpy(h->client_id, in + 16, sizeof h->client_id);
    // The last byte is forced to 0, so a string that fills its whole field in the file still ends.
    // This costs that field its last character.
    h->client_id[sizeof h->client_id - 1] = 0;
    std::memcpy(h->business_name, in + 27, sizeof h->business_name);
    h->business_name[sizeof h->business_name - 1] = 0;
    h->business_type = static_cast<uint16_t>(Get16(in + 68));
}

// A title longer than EXTRACT_TITLE_SIZE - 1 keeps its tail. With a size of 8, "ABCDEFGHIJ" would
// keep "DEFGHIJ". The rest is zero-padded to the full size, and a null title writes only zeros.
// The title is written straight to the file, after the buffer fill is set to 0.
int WriteSectionTitle(int handle, const char *title) {
    const size_t length = title ? std::strlen(title) : 0;
    const size_t kept = std::min<size_t>(length, EXTRACT_TITLE_SIZE - 1);
    const char *from = title ? title + (length - kept) : nullptr;
    if (g_extract_trace) g_extract_trace(EXTRACT_TRACE_TITLE, from, static_cast<int>(kept));
    g_extract.fill = 0;
    std::memset(g_extract.title, 0, sizeof g_extract.title);
    if (from) std::memcpy(g_extract.title, from, kept);
    return extractfile::RawWrite(handle, g_extract.title, EXTRACT_TITLE_SIZE);
}

int EndSection(int handle) {
    if (g_extract_trace) g_extract_trace(EXTRACT_TRACE_END, nullptr, 0);
    // The marker goes out with the bytes before it, in one write when the buffer has room for it.
    int result = 0;
    // A full buffer is written out first, so that the zero marker always has a slot. With a fill
    // of 10, the next step writes 11 bytes.
    if (g_extract.fill >= EXTRACT_BUFFER_SIZE) {
        result = extractfile::RawWrite(handle, g_extract.buffer, static_cast<size_t>(g_extract.fill));
        g_extract.fill = 0;
    }
    if (result == 0) {
        g_extract.buffer[g_extract.fill++] = 0;
        result = extractfile::RawWrite(handle, g_extract.buffer, static_cast<size_t>(g_extract.fill));
        g_extract.fill = 0;
    }
    return result;
}

// Null when no read has failed.
const char *ExtractReadError(void) { return g_extract.read_error != 0 ? std::strerror(g_extract.read_error) : nullptr; }

// Returns 0 for the expected volume. It returns 2 when the file is empty at the first read. It
// returns 1 on a read failure or a header shorter than EXTRACT_HEADER_SIZE. A wrong volume gives 1
// in a quiet run. Otherwise it gives -1 when Yesno_gfor010 returns 0 and 1 for any other answer.
// On success the position is left just past the header.
int ReadExtractHeader(int handle, int expected_volume) {
    if (!extractfile::Refill(handle)) return g_extract.read_error != 0 ? 1 : 2;
    if (g_extract.fill < EXTRACT_HEADER_SIZE) return 1;
    UnpackExtractHeader(g_extract.buffer, &g_extract.header);
    g_extract.position = EXTRACT_HEADER_SIZE;
    if (g_extract.header.volume == expected_volume) return 0;
    // Nobody is there to load another volume in a quiet run: a wrong one fails it.
    if (g_extract.quiet) return 1;
    char text[160];
    std::snprintf(text, sizeof text, "Extract file volume %d found, volume %d expected\n\nIs correct volume loaded now?\n",
                  int(g_extract.header.volume), expected_volume);
    return Yesno_gfor010("Replace Post File", text, "") == 0 ? -1 : 1;
}

// Takes the next EXTRACT_TITLE_SIZE bytes, even when they straddle two blocks. With a size of 8
// and 3 bytes left, it copies those 3, refills, copies 5 from the new block and leaves the
// position at 5. It returns null at the end, on an error, or when the new block is shorter than
// the rest. The pointer is g_extract.title, which the next call reuses.
const char *ReadSectionTitle(int handle) {
    ExtractFileState &s = g_extract;
    char *title = s.title;
    const int left = s.fill - s.position;
    if (left >= EXTRACT_TITLE_SIZE) {
        std::memcpy(title, s.buffer + s.position, EXTRACT_TITLE_SIZE);
        s.position += EXTRACT_TITLE_SIZE;
    } else {
        if (left > 0) std::memcpy(title, s.buffer + s.position, static_cast<size_t>(left));
        s.position = s.fill;
        const int rest = EXTRACT_TITLE_SIZE - (left > 0 ? left : 0);
        if (!extractfile::Refill(handle)) return nullptr;
        if (s.fill < rest) {
            s.position = s.fill;
            return nullptr;
        }
        std::memcpy(title + (EXTRACT_TITLE_SIZE - rest), s.buffer, static_cast<size_t>(rest));
        s.position = rest;
    }
    title[EXTRACT_TITLE_SIZE] = 0;
    return title;
}
