// The parse-only pass over a whole extract file, and its report.
#include "verify.h"

#include "crt.h"
#include "replace_stream.h"
#include "section_readers.h"

#include <cstdio>
#include <ctime>

namespace {

// Only headers with a format version from 1 to 6 are read. From version 6 on, a file must also end
// with its multiple-trades section (see the end of Walk).
constexpr uint16_t FIRST_KNOWN_VERSION = 1;
constexpr uint16_t LAST_KNOWN_VERSION = 6;
constexpr uint16_t VERSION_WITH_TRADES = 6;

// Counts what a section holds.
class CountingSink : public SectionSink {
public:
    // Goes up by one for each record, entry, F-variable value of either layout and client-dates
    // call. A blob adds one only when its size is not zero. Period starts and ends and the
    // F-variable header add nothing.
    int64_t count = 0;
    void Record(int, unsigned char *, int) override { ++count; }
    void Entry(unsigned char *, int, bool, int32_t) override { ++count; }
    void FvarValue(int, const unsigned char *, const unsigned char *, uint32_t) override { ++count; }
    void FvarOldValue(int, unsigned char *, int, int32_t, int16_t) override { ++count; }
    void Blob(const std::vector<unsigned char> &, uint32_t size) override { count += size > 0 ? 1 : 0; }
    void ClientDates(int32_t, int32_t, int32_t) override { ++count; }
};

// The header must be one this reader knows, and the first section must suit the client.
bool CheckHeader(ReplaceInput &in, const ExtractHeader &header) {
    if (header.version < FIRST_KNOWN_VERSION || header.version > LAST_KNOWN_VERSION)
        return Refuse(in, "format version " + std::to_string(header.version) + " is not one this program reads");
    return true;
}

// When the target is not known, any file passes. Otherwise a "G" file needs a group client and a
// "P" file a non-group one. The enhanced-chart flag must also match the target: flag set needs
// chart_version 2 or more, flag clear needs less than 2.
bool CheckSuitability(ReplaceInput &in, const ReplaceTarget &target, const ExtractHeader &header, bool group_file) {
    if (!target.known) return true;
    if (group_file && !target.group) return Refuse(in, "Unable to replace - extract is a group client");
    if (!group_file && target.group) return Refuse(in, "Unable to replace - extract is not a group client");
    const bool enhanced = (header.flags & EXTRACT_FLAG_ENHANCED_CHART) != 0;
    if (enhanced && target.chart_version < 2) return Refuse(in, "Unable to replace - extract is using enhanced chart");
    if (!enhanced && target.chart_version >= 2) return Refuse(in, "Unable to replace - extract is using standard chart");
    return true;
}

// After a section: the closing end marker and the end of the file, or the next title. False
// when the walk is over (accepted or refused); `title` gets the next title otherwise.
bool NextTitle(ReplaceInput &in, const char **title) {
    // The closing end marker ends the walk even when more bytes follow: those bytes are refused,
    // but no further title is read.
    if (SkipEndMarker(in)) {
        if (!AtExtractFileEnd(in.handle)) Refuse(in, "bytes after the end of the file's data");
        return false;
    }
    if (in.refused) return false;
    *title = ReadSectionTitle(in.handle);
    // A missing title means either a read failure or a file cut short; ExtractReadError tells the
    // two apart for the reason.
    if (!*title) Refuse(in, ExtractReadError() ? "the file cannot be read" : "the file ends before its closing end marker");
    return *title != nullptr;
}

// Appends one summary per section it reads. This includes a section whose read fails, so the
// report ends at the section where the file was refused.
void Walk(ReplaceInput &in, const ReplaceTarget &target, VerifyResult *result) {
    const char *title = ReadSectionTitle(in.handle);
    if (!title) {
        Refuse(in, "the file holds no section");
        return;
    }
    std::string name = TitleFileName(title);
    // Only a title that passes the post-file test from step 0 on can open a file.
    if (FindStep(name, 0, false) != 0) {
        Refuse(in, "the file does not begin with a post file");
        return;
    }
    // The eighth character of the post file's name separates a "G" file from a "P" file. It
    // decides both the suitability check and how ReadSection frames the post file.
    const bool group_file = name[7] == 'G';
    if (!CheckSuitability(in, target, result->header, group_file)) return;
    // A known target's own group setting picks which steps FindStep passes over. Otherwise the
    // file's "G" or "P" picks them.
    const bool group = target.known ? target.group : group_file;
    int step = 0;
    int last = -1;
    for (;;) {
        SectionSummary summary;
        summary.step = step;
        summary.title = title;
        // The offset is taken back by the title's size, so a section's offset and byte count both
        // include its title.
        summary.offset = ExtractReadOffset() - EXTRACT_TITLE_SIZE;
        in.section = name;
        CountingSink counter;
        // This step is refused before its read, so its summary never enters the result.
        if (step == STEP_SECOND_TRADE_TAX) {
            Refuse(in, "a second qdat1350.qxl section: the file comes from a pre-release build");
            return;
        }
        const bool read = ReadSection(in, step, group_file, counter);
        summary.records = counter.count;
        summary.bytes = ExtractReadOffset() - summary.offset;
        result->sections.push_back(summary);
        if (!read) return;
        last = step;
        in.section.clear();
        if (!NextTitle(in, &title)) break;
        name = TitleFileName(title);
        // Searching from last + 1 keeps the steps in strict order, so a repeated or earlier
        // section gets -1. A second qdat1350.qxl can only match STEP_SECOND_TRADE_TAX after the
        // first one, and the loop then refuses it.
        step = FindStep(name, last + 1, group);
        if (step < 0) {
            in.section = name;
            Refuse(in, "a section that is unknown or out of its place");
            return;
        }
    }
    // The check is skipped once a refusal happened, so the first reason is the one kept.
    if (!in.refused && in.version >= VERSION_WITH_TRADES && last != STEP_MULTIPLE_TRADES)
        Refuse(in, "the file ends without its multiple-trades section");
}

std::string JsonText(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c > 0x7E) {   // bytes of the file's code page as Latin-1
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Reads `created` as seconds since 1970 and prints it in UTC. An empty string comes back when
// gmtime_r fails.
std::string CreatedText(uint32_t created) {
    const time_t when = time_t(created);
    struct tm parts {};
    if (!gmtime_r(&when, &parts)) return "";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

}  // namespace

// Quiet mode is set for the whole pass and put back before the single return. A null path takes
// the same refusal as a file that cannot be opened.
bool VerifyExtractFile(const char *path, const ReplaceTarget &target, VerifyResult *result) {
    *result = VerifyResult{};
    ReplaceInput in;
    const bool was_quiet = g_extract.quiet;
    g_extract.quiet = true;   // no question, no message, no progress
    in.handle = path ? OpenExtractFile(0, path) : -1;
    if (in.handle < 0) {
        Refuse(in, "the file cannot be opened");
    } else {
        in.file_length = _filelength(in.handle);
        result->file_length = in.file_length;
        const int header = ReadExtractHeader(in.handle, EXTRACT_FIRST_VOLUME);
        // The header is reported whenever enough bytes for it were read, even if ReadExtractHeader
        // failed. This lets the report show, for example, the volume number of a refused file.
        if (header == 0 || g_extract.fill >= EXTRACT_HEADER_SIZE) {
            result->header_read = true;
            result->header = g_extract.header;
        }
        in.version = g_extract.header.version;
        // A 2 from the header read means an empty file. Any other nonzero result with a readable
        // header is taken as a volume other than the first.
        if (header == 2) Refuse(in, "the file is empty");
        else if (header != 0 && !result->header_read) Refuse(in, "the header cannot be read");
        else if (header != 0) Refuse(in, "volume " + std::to_string(g_extract.header.volume) + " of a set (1 expected)");
        else if (CheckHeader(in, g_extract.header)) Walk(in, target, result);
        CloseExtractFile(0, in.handle);
    }
    g_extract.quiet = was_quiet;
    // The result takes the refusal state, reason and offset from `in`, whatever step stopped the
    // pass.
    result->accepted = !in.refused;
    result->reason = in.reason;
    result->offset = in.offset;
    return result->accepted;
}

std::string ExtractFileReport(const char *path, const VerifyResult &result, bool json) {
    const ExtractHeader &h = result.header;
    std::string out;
    if (json) {
        // The JSON form is one object on one line; "reason" and "offset" appear only for a refused
        // file.
        out = "{\"file\": " + JsonText(path ? path : "") + ", \"accepted\": " + (result.accepted ? "true" : "false");
        if (!result.accepted)
            out += ", \"reason\": " + JsonText(result.reason) + ", \"offset\": " + std::to_string(result.offset);
        out += ", \"bytes\": " + std::to_string(result.file_length);
        if (result.header_read)
            out += ", \"header\": {\"version\": " + std::to_string(h.version) + ", \"volume\": " + std::to_string(h.volume) +
                   ", \"created\": " + JsonText(CreatedText(h.created)) + ", \"flags\": " + std::to_string(h.flags) +
                   ", \"business_recno\": " + std::to_string(h.business_recno) + ", \"client\": " + JsonText(h.client_id) +
                   ", \"business\": " + JsonText(h.business_name) + ", \"business_type\": " + std::to_string(h.business_type) +
                   "}";
        out += ", \"sections\": [";
        for (size_t i = 0; i < result.sections.size(); ++i) {
            const SectionSummary &s = result.sections[i];
            out += std::string(i ? ", " : "") + "{\"title\": " + JsonText(PrintableName(s.title)) + ", \"kind\": " + JsonText(StepName(s.step)) +
                   ", \"offset\": " + std::to_string(s.offset) + ", \"bytes\": " + std::to_string(s.bytes) +
                   ", \"records\": " + std::to_string(s.records) + "}";
        }
        return out + "]}\n";
    }
    char line[512];
    if (result.header_read) {
        // In the text form, header and total lines begin with "; ", and between them is one row
        // per section.
        std::snprintf(line, sizeof line,
                      "; format version %u, volume %d, created %s, flags %u\n; client %s, %s, business type %u, "
                      "business record %d\n",
                      unsigned(h.version), int(h.volume), CreatedText(h.created).c_str(), unsigned(h.flags), PrintableName(h.client_id).c_str(),
                      PrintableName(h.business_name).c_str(), unsigned(h.business_type), int(h.business_recno));
        out += line;
    }
    for (const SectionSummary &s : result.sections) {
        // Columns: section offset, bytes, records, the step's kind, and the printable section
        // name.
        std::snprintf(line, sizeof line, "%10lld %9lld bytes %7lld records  %-34s %s\n", (long long)s.offset,
                      (long long)s.bytes, (long long)s.records, StepName(s.step),
                      PrintableName(TitleFileName(s.title.c_str())).c_str());
        out += line;
    }
    if (result.accepted) {
        out += "; complete: " + std::to_string(result.sections.size()) + " sections, " +
               std::to_string(result.file_length) + " bytes\n";
    } else {
        out += "; refused at byte " + std::to_string(result.offset) + ": " + result.reason + "\n";
    }
    return out;
}
