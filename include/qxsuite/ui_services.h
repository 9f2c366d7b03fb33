// The suite's user-interface calls the module makes: message boxes, questions, prompt boxes,
// status line, progress bar, folder chooser and standard messages.
#pragma once

#include "suite_api.h"

// Help file and context every module message carries.
#define QX_HELP_FILE "KELVABAK.HLP"
constexpr int QX_HELP_CONTEXT = 10000;
constexpr int QX_PATH_BUFFER = 777;

QX_SUITE_API void Anykey_gfor010(const char *title, const char *text);
QX_SUITE_API void Warning_Anykey_gfor010(const char *title, const char *text);
// 0 = Yes, non-zero = No. Default answer "Y", "N" or "".
QX_SUITE_API int Yesno_gfor010(const char *title, const char *text, const char *default_answer);
QX_SUITE_API int Warning_Yesno_gfor010(const char *title, const char *text, const char *default_answer);
// 0 = Yes, non-zero = No. Sets *yes_to_all to 1 when the user answers Yes to all; while it is
// non-zero the question is not asked and the answer is Yes.
QX_SUITE_API int YesNoYesall_With_Help_gfor010(const char *help_file, int help_context, const char *title, const char *text,
                                  const char *default_answer, int *yes_to_all);
// The first letter of the chosen button; `buttons` split by '|'. The format takes the arguments.
QX_SUITE_API char wp_promptbox(const char *title, const char *format, const char *buttons, char default_letter, ...);
QX_SUITE_API char wp_promptbox_with_help(const char *help_file, int help_context, const char *title, const char *format,
                            const char *buttons, char default_letter, ...);
QX_SUITE_API void dsp(const char *line);
QX_SUITE_API void clrdsp(void);
QX_SUITE_API void Start_Progress_Bar_prog010(const char *title, const char *text);
QX_SUITE_API void Update_Progress_Bar_prog010(int percent, const char *text);
QX_SUITE_API void End_Progress_Bar_prog010(void);
// 0 when a folder was chosen into `path` (capacity `size`); non-zero when cancelled.
QX_SUITE_API int Save_File_With_Help_file010(char *path, int size, const char *title, const char *help_section,
                                const char *help_topic, const char *help_file, int help_context);
QX_SUITE_API void No_Memory_gmen020(const char *context);
QX_SUITE_API void Nothing_to_List_gmen020(const char *context);
QX_SUITE_API void beep(void);

// An unattended run (a bulk run, where nobody is there to answer): while a sink is set, no message
// box is shown and no question is asked, whoever asks it (the module, the record manager, the
// forms). Each message's or question's title and text go to the sink instead, and a question
// takes its default answer (No when it has none; a prompt box its default button). Status lines
// and the progress bar show as usual. Null ends the unattended run.
using UNATTENDED_SINK = void (*)(const char *title, const char *text);
QX_SUITE_API void Set_Unattended_gfor010(UNATTENDED_SINK sink);
