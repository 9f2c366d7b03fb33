// The extract of one client: its post file and associated data for the current chart, written
// into one extract file "<folder>/<encoded client identifier>.BUP".
#pragma once

#include <string>

// How an extract ended. The client counts as extracted after Completed, BackedOut and Abandoned,
// not after Failed or NothingToExtract; only Completed leaves a file written.
enum class ExtractOutcome {
    Completed,          // the file was written (and the post file stamped unless forgotten)
    Failed,             // the file could not be made or written; no part of it is left
    NothingToExtract,   // no post file for the business on the chart, or no readable chart
    BackedOut,          // the folder prompt cancelled, or the period service's confirmation or
                        // the overwrite of an existing file refused
    Abandoned,          // the post file answered "file not open": nothing written, nothing said
};

// Interactive (bulk 0): asks for the folder, shows progress and messages. Bulk: `destination`
// names the folder, nothing is shown. Forget: the post file is not stamped as extracted.
ExtractOutcome RunExtract(bool bulk, bool forget, char *destination, int destination_size);

// The client identifier as a file name: each of \ / : * ? " < > | becomes '%', two lower-case
// hexadecimal digits and '%'; a '%' of the identifier becomes "%%" ("AB/C" -> "AB%2f%C").
std::string EncodeFileName(const std::string &text);
// The inverse, from an extract file's name (its extension is left out): bulk replace reads
// identifiers back from file names. Text that is not an encoding comes back as it stands
// ("A%zz%B", "A%4").
std::string DecodeFileName(const std::string &name);
