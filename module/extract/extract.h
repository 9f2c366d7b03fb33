// The extract of one client: its post file and associated data for the current chart, written
// into one extract file "<folder>/<encoded client identifier>.BUP".
#pragma once

#include <string>

// Interactive (bulk 0): asks for the folder, shows progress and messages. Bulk: `destination`
// names the folder, nothing is shown. Forget: the post file is not stamped as extracted.
// True when the client counts as extracted (also when the user backed out), false when the
// extract failed or there was nothing to extract.
bool RunExtract(bool bulk, bool forget, char *destination, int destination_size);

// How the last RunExtract ended, for callers that must tell a written file from a backing out.
enum class ExtractOutcome { Completed, Failed, NothingToExtract, BackedOut };
ExtractOutcome LastExtractOutcome();

// The client identifier as a file name: each of \ / : * ? " < > | becomes '%', two lower-case
// hexadecimal digits and '%'; a '%' of the identifier becomes "%%" ("AB/C" -> "AB%2f%C").
std::string EncodeFileName(const std::string &text);
// The inverse (bulk replace reads identifiers back from file names); text that is not an
// encoding comes back unchanged where it cannot be decoded.
std::string DecodeFileName(const std::string &name);
