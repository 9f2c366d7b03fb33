// Pieces shared by the extract file's I/O and codec sources.
#pragma once

#include "extractfile.h"

#include <cstddef>
#include <cstdint>

namespace extractfile {

// Writes all of `data`; on a short write shows the disk-full message and returns 1.
int RawWrite(int handle, const void *data, size_t count);
// Reads the next block into the buffer; false at the end of the file or on a read error, which
// is kept in g_extract.read_error (and shown unless quiet); after one nothing more is read.
bool Refill(int handle);

// Bytes the decoder took from the file, and the count at which the next percentage is due.
extern int64_t g_bytes_read;
extern int64_t g_next_percent_at;
void SendPercentages();

inline void CountBytesRead(int64_t count) {
    g_bytes_read += count;
    if (g_bytes_read >= g_next_percent_at) SendPercentages();
}

// The open file's state, the seams, the progress count and the use of masked moves back to how
// the module starts (the part of ResetExtractFileState that lies with the I/O and the codec).
void ResetIoState();

// The decoder uses masked moves where the processor has them, unless this is cleared (tests and
// the benchmark compare both paths).
extern bool g_masked_moves;
bool MaskedMovesAvailable();

}  // namespace extractfile
