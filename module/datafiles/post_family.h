// What the access modules of the post-file family share: their files lie in the post-file folder
// and are named from the chart code, the business's post-file code and a family letter
// ("xxxxyyyP", "xxxxyyyQ.qxl", ...; Set_Post_Path_file020 gives the folder).
#pragma once

#include "datafile.h"

// Opens a family file for a chart and post-file code; `release_locks` first releases the locks
// the module's post-file lock list still holds (the "P", "G" and "M" files do). The status.
int OpenPostFamilyFile(DataFile &file, const char *chart_code, const char *post_code, bool release_locks);
// Closes it; a positive `report` shows a failure. The status.
int ClosePostFamilyFile(DataFile &file, int report);
// Removes the family's file of a chart and post-file code, when the session may change the
// business's data: on the file back end every file of that name whatever its extension ("ABCD0A1P.*"),
// on the SQL back end the record file "ABCD0A1P.QXL".
void DeletePostFamily(char letter, const char *chart_code, const char *post_code);
// As DeletePostFamily, only when the name can name no other business's file: a chart code of 4
// and a post-file code of 3 letters or digits (the record manager reads '*' and '?' in a name to
// delete as patterns). False, and nothing removed, otherwise.
bool DeletePostFamilyExactly(char letter, const char *chart_code, const char *post_code);
// The path of the family file of the current client's chart and post-file code, for a section
// title: the post-file folder, chart code, post-file code, letter and ".QXL".
void PostFamilyTitlePath(const DataFile &file, char *out);
