// Replace: restores one client's data for one chart from an extract file. Interactive runs pick
// the file and confirm it first; every run, bulk ones too, reads the whole file once before it
// changes anything (verify.h) and refuses a file that would not restore whole.
#pragma once

#include <cstdint>
#include <string>

// The replace of the current client and chart. `bulk`: nothing is asked, `path` names the file;
// otherwise the picker fills `path` (a buffer of `length` bytes). `second_flag`: from the menu,
// true; in bulk, the option to replace business tax data. True when the replace completed.
bool ReplaceClient(bool bulk, bool second_flag, char *path, int length);

// Questions the restore steps share. AskContinueReplace: 0 = continue, 1 = stop.
int AskContinueReplace();
int ShowReplaceAdvice(const char *advice);
// 0 = replace the iXBRL mappings (*delete_first says whether the client's go first); 1 = not.
int AskReplaceClientIxbrl(unsigned char *delete_first);

// Reads the whole file as the restore will (nothing is changed) against the current client: true
// when it would restore whole. A refusal is shown (interactive) or logged (bulk).
bool CheckExtractWhole(const char *path);

// ---- picking and confirming (replace_confirm.cpp) ---------------------------------------------
// The folder, then the file from the folder's extract files: 0 with `path` set, non-zero when
// cancelled or there was nothing to choose.
int ReplaceFilePicker(char *path, int length);
// The file's details and the questions before a replace, then the whole-file check: 0 = go on.
int ConfirmReplaceFromExtract(const char *path);
// The client's post-file family removed, unless an entry of the post file is in use (2).
int ClearExistingPostFile();
// The "Replacing Client" progress form.
int OpenReplaceProgress(int handle);
int SetReplaceProgress(int percent);
int CloseReplaceProgress();

// ---- post-file codes ------------------------------------------------------------------------
// Whether the open chart suits the business type (an enhanced chart's client-type mask).
bool ChartSuitsBusiness(int business_type, int32_t business_recno);
// A post-file code for a business on the chart whose link file is open: the lowest code of three
// characters of [0-9A-Z] that no business of the chart has, written to the link file. The
// record-manager status.
int AllocatePostFileCode(int32_t business_recno);
// The post-file code of a number from 0 to 46655: three characters of [0-9A-Z], base 36.
std::string PostFileCodeOf(int number);
