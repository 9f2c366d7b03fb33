// The suite's user-interface calls the module makes: message boxes, questions, prompt boxes,
// status line, progress bar, folder chooser and standard messages.
#pragma once

// Help file and context every module message carries.
#define QX_HELP_FILE "KELVABAK.HLP"
constexpr int QX_HELP_CONTEXT = 10000;
constexpr int QX_PATH_BUFFER = 777;

void Anykey_gfor010(const char *title, const char *text);
void Warning_Anykey_gfor010(const char *title, const char *text);
// 0 = Yes, non-zero = No. Default answer "Y", "N" or "".
int Yesno_gfor010(const char *title, const char *text, const char *default_answer);
int Warning_Yesno_gfor010(const char *title, const char *text, const char *default_answer);
// 0 = Yes, non-zero = No. Sets *yes_to_all to 1 when the user answers Yes to all; while it is
// non-zero the question is not asked and the answer is Yes.
int YesNoYesall_With_Help_gfor010(const char *help_file, int help_context, const char *title, const char *text,
                                  const char *default_answer, int *yes_to_all);
// The first letter of the chosen button; `buttons` split by '|'. The format takes the arguments.
char wp_promptbox(const char *title, const char *format, const char *buttons, char default_letter, ...);
char wp_promptbox_with_help(const char *help_file, int help_context, const char *title, const char *format,
                            const char *buttons, char default_letter, ...);
void dsp(const char *line);
void clrdsp(void);
void Start_Progress_Bar_prog010(const char *title, const char *text);
void Update_Progress_Bar_prog010(int percent, const char *text);
void End_Progress_Bar_prog010(void);
// 0 when a folder was chosen into `path` (capacity `size`); non-zero when cancelled.
int Save_File_With_Help_file010(char *path, int size, const char *title, const char *help_section,
                                const char *help_topic, const char *help_file, int help_context);
void No_Memory_gmen020(const char *context);
void Nothing_to_List_gmen020(const char *context);
void beep(void);
