// Checked reads of an extract file for the replace.
#include "replace_stream.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Each byte goes through unsigned char so that bytes above 0x7F never reach tolower as negative
// values; titles and prefixes are lowered this way before they are compared.
std::string Lower(std::string text) {
    for (char &c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Gives the reason text that NextRecord passes to Refuse; Record and EndOfList return earlier, so
// the empty default text is never used.
const char *ReadFailureReason(RecordOutcome outcome) {
    switch (outcome) {
    case RecordOutcome::Malformed: return "a record that cannot be read";
    case RecordOutcome::Truncated: return "the file ends inside a record";
    case RecordOutcome::ReadFailed: return "the file cannot be read";
    default: return "";
    }
}

// True only for a whole read; every other outcome refuses the file and returns Refuse's false,
// with `what` naming the expected field in the reason.
bool FieldFailure(ReplaceInput &in, FieldOutcome outcome, const char *what) {
    switch (outcome) {
    case FieldOutcome::Read: return true;
    case FieldOutcome::EndOfList: return Refuse(in, std::string("an end marker in place of ") + what);
    case FieldOutcome::Malformed: return Refuse(in, std::string("an end marker inside ") + what);
    case FieldOutcome::Truncated: return Refuse(in, std::string("the file ends inside ") + what);
    case FieldOutcome::ReadFailed: return Refuse(in, "the file cannot be read");
    }
    return false;
}

}  // namespace

bool Refuse(ReplaceInput &in, const std::string &reason) {
    // A second refusal changes nothing, so the reason and offset stay those of the first damage
    // found.
    if (in.refused) return false;
    in.refused = true;
    // The section name comes from the file, so it passes through PrintableName, as in "a field
    // longer than its length (section qdat1204.qxl)".
    in.reason = in.section.empty() ? reason : reason + " (section " + PrintableName(in.section) + ")";
    // The offset is taken here, where the failed read stopped.
    in.offset = ExtractReadOffset();
    if (const char *error = ExtractReadError()) in.reason += std::string(": ") + error;
    return false;
}

bool NextRecord(ReplaceInput &in, const RecordForm &form, int *length) {
    if (in.refused) return false;
    // Room for the bytes a record's last unit may hold past its terminator.
    const size_t room = size_t(form.capacity) + EXTRACT_CARRY_SIZE;
    // The buffer only grows, so a later kind with a smaller capacity reuses it; it must be sized
    // before data() is taken.
    if (in.buffer.size() < room) in.buffer.resize(room);
    const RecordRead read = ReadRecordChecked(in.handle, form.filter, form.key_offset, form.key16 ? 1 : 0,
                                              form.fixed_length, in.buffer.data(), 0, form.capacity);
    if (read.outcome == RecordOutcome::Record) {
        *length = read.length;
        return true;
    }
    // End of list gives false without refusing; callers tell it from damage by in.refused.
    if (read.outcome == RecordOutcome::EndOfList) return false;
    return Refuse(in, ReadFailureReason(read.outcome));
}

bool ReadValue32(ReplaceInput &in, int32_t *value) {
    if (in.refused) return false;
    unsigned char bytes[4];
    if (!FieldFailure(in, ReadExact(in.handle, bytes, 4), "a 4-byte value")) return false;
    *value = int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
    return true;
}

bool ReadBytes(ReplaceInput &in, void *out, int64_t count) {
    if (in.refused) return false;
    // A zero or negative count reads nothing and succeeds.
    if (count <= 0) return true;
    // The count is checked against the decoded upper bound, so a length the rest of the file
    // cannot hold is refused before any read.
    if (count > MostBytesLeft(in)) return Refuse(in, "a length beyond the end of the file");
    // Counts up to 128 below the carry size use ReadExact; longer ones use one ReadField whose
    // size is checked below.
    if (count <= EXTRACT_CARRY_SIZE - 128) return FieldFailure(in, ReadExact(in.handle, out, int(count)), "a field");
    // Large values (financial data, interop blobs): one decode; the units must end with them.
    const int got = ReadField(in.handle, out, int(count), int(count));
    if (got == 0) return Refuse(in, "an end marker in place of a field");
    // On a short read, ExtractReadError tells a failed read from the end of the file.
    if (got < count) return Refuse(in, ExtractReadError() ? "the file cannot be read" : "the file ends inside a field");
    if (got > count) return Refuse(in, "a field longer than its length");
    return true;
}

bool ExpectEndMarker(ReplaceInput &in, const char *what) {
    if (in.refused) return false;
    if (SkipEndMarker(in)) return true;
    // The reason says whether the file ended or other data stood where the marker should be.
    if (AtExtractFileEnd(in.handle)) return Refuse(in, std::string("the file ends before ") + what);
    return Refuse(in, std::string("data in place of ") + what);
}

bool SkipEndMarker(ReplaceInput &in) {
    if (in.refused || !AtEndMarker(in.handle)) return false;
    int end = 0;
    // AtEndMarker has already seen the marker, so this read only consumes it.
    ReadByte(in.handle, &end);
    return true;
}

// A refused file reports no marker, so loops waiting for one stop.
bool EndMarkerNext(ReplaceInput &in) { return !in.refused && AtEndMarker(in.handle); }

bool ExpectSubTitle(ReplaceInput &in, const char *prefix) {
    if (in.refused) return false;
    const char *title = ReadSectionTitle(in.handle);
    if (!title) return Refuse(in, std::string("the file ends before the ") + prefix + " part");
    const std::string name = Lower(TitleFileName(title));
    // Only the first strlen(prefix) bytes of the name are compared, so the prefix "qdat1205"
    // matches the title ".../QDAT1205.QXL".
    if (name.compare(0, std::strlen(prefix), Lower(prefix)) != 0)
        return Refuse(in, std::string("a part titled \"") + PrintableName(name) + "\" in place of " + prefix);
    return true;
}

// Clamped to zero when the read offset has passed file_length.
int64_t BytesLeft(const ReplaceInput &in) { return std::max<int64_t>(0, in.file_length - ExtractReadOffset()); }

// Decoded bytes already held (at most the carry) and at most 127 for every two bytes unread.
int64_t MostBytesLeft(const ReplaceInput &in) { return (BytesLeft(in) + 1) / 2 * 127 + EXTRACT_CARRY_SIZE; }

std::string TitleFileName(const char *title) {
    const std::string text = title ? title : "";
    // Both separators are looked for, so a title may use either.
    const size_t cut = text.find_last_of("/\\");
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

std::string PrintableName(const std::string &name) {
    std::string out = name;
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return out;
}
