// The scripted user interface: answers from options and an answers file, texts on stderr, and
// a clear failure for every dialog nobody answered.
#include "scripted_interface.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using qx::ui::AnswerMode;
using qx::ui::Answer;
using qx::ui::FormField;
using qx::ui::FormRequest;
using qx::ui::ScriptedInterface;
using qx::ui::ScriptedOptions;
using qx::ui::form_field;

namespace {

// err is declared before ui, so it is built first and can be handed to ui's constructor. The
// answers text is loaded at once, and an empty text loads successfully with nothing to answer.
struct Scripted {
    explicit Scripted(ScriptedOptions options = {}, const std::string &answers = "") : ui(std::move(options), err) {
        std::istringstream in(answers);
        std::string error;
        loaded = ui.load_answers(in, "answers", &error);
        EXPECT_TRUE(loaded) << error;
    }
    std::ostringstream err;
    qx::ui::ScriptedInterface ui;
    bool loaded = false;
};

// Builds options that differ from the defaults only in how unanswered questions are answered.
ScriptedOptions mode(AnswerMode m) {
    ScriptedOptions options;
    options.mode = m;
    return options;
}

struct ModeCase {
    AnswerMode mode;
    bool offer_all;
    Answer expected;
    const char *written;
};

// Each mode answers without failing. The written line shows the choices with the default letter in
// capitals and "/all" only when offered, then the answer. YesToAll gives a plain Yes where "all"
// is not offered, and the text's trailing newline is dropped from the line.
TEST(UiScripted, AnswerModesAnswerEveryQuestion) {
    const ModeCase cases[] = {
        {AnswerMode::Yes, false, Answer::Yes, "[question] T: Go on? [y/N] -> yes\n"},
        {AnswerMode::Yes, true, Answer::Yes, "[question] T: Go on? [y/N/all] -> yes\n"},
        {AnswerMode::YesToAll, true, Answer::YesToAll, "[question] T: Go on? [y/N/all] -> all\n"},
        {AnswerMode::YesToAll, false, Answer::Yes, "[question] T: Go on? [y/N] -> yes\n"},
        {AnswerMode::No, true, Answer::No, "[question] T: Go on? [y/N/all] -> no\n"},
    };
    for (const ModeCase &c : cases) {
        Scripted s(mode(c.mode));
        EXPECT_EQ(s.ui.ask("T", "Go on?\n", 'N', false, c.offer_all), c.expected);
        EXPECT_EQ(s.err.str(), c.written);
        EXPECT_FALSE(s.ui.failed());
    }
}

// With no mode, no answers file and no option, the question is answered No at once and failed()
// stays set, instead of waiting for input. The default 'Y' is not used here.
TEST(UiScripted, AQuestionWithoutAnAnswerFailsTheRunInsteadOfWaiting) {
    Scripted s;
    EXPECT_EQ(s.ui.ask("Replace Post File", "OK to continue with replace?\n", 'Y', false, true), Answer::No);
    EXPECT_TRUE(s.ui.failed());
    EXPECT_EQ(s.err.str(), "no answer given for \"Replace Post File\": OK to continue with replace?\n");
}

// Every dialog kind fails the same way and ignores its default. Yes/No buttons give 'N' and other
// buttons give 0. The folder is left unchanged, and a form writes its header before the failure
// line, using "form" and its number as the text.
TEST(UiScripted, EveryDialogWithoutAnAnswerFails) {
    Scripted s;
    EXPECT_EQ(s.ui.prompt("Extract File", "Replace?", {"Yes", "No"}, 'Y'), 'N');
    EXPECT_EQ(s.ui.prompt("Copy", "Exists", {"Skip", "Overwrite"}, 0), 0);
    std::string folder = "/given/";
    EXPECT_FALSE(s.ui.choose_folder("Select folder to extract files to.", "ExportPostFile", &folder));
    EXPECT_EQ(folder, "/given/");
    EXPECT_FALSE(s.ui.run_form(FormRequest{2001, "Bulk Extract", {}}).confirmed);
    EXPECT_TRUE(s.ui.failed());
    EXPECT_EQ(s.err.str(), "no answer given for \"Extract File\": Replace?\n"
                           "no answer given for \"Copy\": Exists\n"
                           "no answer given for \"Select folder to extract files to.\": choose a folder\n"
                           "[form 2001] Bulk Extract\n"
                           "no answer given for \"Bulk Extract\": form 2001\n");
}

// Four status calls write two lines: the repeat of the line just written and the empty line are
// left out, and the same text is written again after the empty one. Likewise, the second identical
// 50% update writes nothing.
TEST(UiScripted, MessagesStatusAndProgressGoToStderr) {
    Scripted s;
    s.ui.message("Replace Post File", "Post file entries are in use. Request ignored");
    s.ui.warning("Bulk Replace Failed", "No extract files found in the selected folder.");
    s.ui.status("Entry 1 Period 2");
    s.ui.status("Entry 1 Period 2");
    s.ui.status("");
    s.ui.status("Entry 1 Period 2");
    s.ui.progress_start("Replacing data", "Preparing to replace data...please wait");
    s.ui.progress_update(50, "Client: A");
    s.ui.progress_update(50, "Client: A");
    s.ui.progress_update(100, "Client: B");
    s.ui.progress_end();
    EXPECT_EQ(s.err.str(), "[message] Replace Post File: Post file entries are in use. Request ignored\n"
                           "[warning] Bulk Replace Failed: No extract files found in the selected folder.\n"
                           "[status] Entry 1 Period 2\n"
                           "[status] Entry 1 Period 2\n"
                           "[progress] Replacing data: Preparing to replace data...please wait\n"
                           "[progress] 50% Client: A\n"
                           "[progress] 100% Client: B\n"
                           "[progress] done\n");
    EXPECT_FALSE(s.ui.failed());
}

// With an interval of an hour, only the first status line is written, because every later one
// falls inside the interval. Progress updates are written regardless.
TEST(UiScripted, StatusLinesWithinTheIntervalAreNotWritten) {
    std::ostringstream err;
    ScriptedOptions options;
    options.status_interval = std::chrono::hours(1);
    ScriptedInterface ui(options, err);
    for (const char *line : {"Entry 1", "Entry 2", "", "Entry 3"}) ui.status(line);
    ui.progress_update(50, "Client: A");
    EXPECT_EQ(err.str(), "[status] Entry 1\n[progress] 50% Client: A\n") << "progress is never held back";
}

struct PromptCase {
    AnswerMode mode;
    std::vector<std::string> buttons;
    char default_letter;
    char expected;
};

// With Yes/No buttons, the mode picks Y or N whatever the default. With other buttons, the default
// letter is returned uppercased ('o' gives 'O'), and the '&' markers do not hinder the match. With
// no default and no Yes/No buttons, the prompt fails and returns 0.
TEST(UiScripted, PromptsUnderAnswerModes) {
    const PromptCase cases[] = {
        {AnswerMode::Yes, {"Yes", "No"}, 'N', 'Y'},
        {AnswerMode::YesToAll, {"Yes", "No"}, 0, 'Y'},
        {AnswerMode::No, {"Yes", "No"}, 'Y', 'N'},
        {AnswerMode::Yes, {"&Skip", "&Overwrite"}, 'o', 'O'},
        {AnswerMode::No, {"&Skip", "&Overwrite"}, 'S', 'S'},
    };
    for (const PromptCase &c : cases) {
        Scripted s(mode(c.mode));
        EXPECT_EQ(s.ui.prompt("P", "Which?", c.buttons, c.default_letter), c.expected);
        EXPECT_FALSE(s.ui.failed());
    }
    Scripted s(mode(AnswerMode::Yes));
    EXPECT_EQ(s.ui.prompt("Copy", "Exists", {"&Skip", "&Overwrite"}, 0), 0);
    EXPECT_TRUE(s.ui.failed());
    EXPECT_EQ(s.err.str(), "no answer given for \"Copy\": Exists\n");
}

// Lines starting with '#' and blank lines are skipped, and spaces around title and answer are
// trimmed. Lines are matched by title in file order and each is used once, "*" matches any title,
// and once the lines are used up the mode answers. "overwrite" is matched to the button
// "&Overwrite", giving 'O'.
TEST(UiScripted, AnswersFileLinesAreUsedInOrderByTitle) {
    Scripted s(mode(AnswerMode::No),
               "# answers\n"
               "\n"
               "Replace Post File | yes\n"
               "  Replace Post File|all  \n"
               "Copy | overwrite\n"
               "Select folder | /srv/extracts/\n"
               "Select folder | cancel\n"
               "* | y\n");
    EXPECT_EQ(s.ui.ask("Replace Post File", "one", 'N', false, true), Answer::Yes);
    EXPECT_EQ(s.ui.ask("Replace Post File", "two", 'N', false, true), Answer::YesToAll);
    EXPECT_EQ(s.ui.ask("Replace Post File", "three", 'N', false, true), Answer::Yes);   // the "*" line
    EXPECT_EQ(s.ui.ask("Replace Post File", "four", 'Y', false, true), Answer::No);     // the mode
    EXPECT_EQ(s.ui.prompt("Copy", "Exists", {"&Skip", "&Overwrite"}, 'S'), 'O');
    std::string folder;
    EXPECT_TRUE(s.ui.choose_folder("Select folder", "", &folder));
    EXPECT_EQ(folder, "/srv/extracts/");
    // A "cancel" line cancels the chooser without failing the run, and the folder keeps the path
    // set by the previous answer.
    EXPECT_FALSE(s.ui.choose_folder("Select folder", "", &folder));
    EXPECT_FALSE(s.ui.failed());
    // Every line was used, so none is reported as unused.
    EXPECT_TRUE(s.ui.unused_answers().empty());
    EXPECT_EQ(s.err.str(), "[question] Replace Post File: one [y/N/all] -> yes\n"
                           "[question] Replace Post File: two [y/N/all] -> all\n"
                           "[question] Replace Post File: three [y/N/all] -> yes\n"
                           "[question] Replace Post File: four [Y/n/all] -> no\n"
                           "[prompt] Copy: Exists [Skip|Overwrite] -> O\n"
                           "[folder] Select folder -> /srv/extracts/\n"
                           "[folder] Select folder -> cancelled\n");
}

TEST(UiScripted, AnAnswerThatDoesNotFitFails) {
    // Each answer word is unfit for its dialog kind, and an unfit answer fails the dialog rather
    // than being skipped.
    Scripted s({}, "Q | maybe\nP | x\nF | later\n");
    EXPECT_EQ(s.ui.ask("Q", "Sure?", 'Y', false, false), Answer::No);
    EXPECT_EQ(s.ui.prompt("P", "Which?", {"Yes", "No"}, 'Y'), 'N');
    EXPECT_FALSE(s.ui.run_form(FormRequest{5, "F", {}}).confirmed);
    EXPECT_TRUE(s.ui.failed());
    EXPECT_EQ(s.err.str(), "answer \"maybe\" does not fit for \"Q\": Sure?\n"
                           "answer \"x\" does not fit for \"P\": Which?\n"
                           "[form 5] F\n"
                           "answer \"later\" does not fit for \"F\": form 5\n");
}

// Loading stops at the first bad line and reports the source name with the line number. "just a
// title" has no '|', and an answer that is empty after trimming is refused in the same way. The
// path overload reports a file it cannot read.
TEST(UiScripted, MalformedOrMissingAnswersFilesAreRefused) {
    qx::ui::ScriptedInterface ui;
    std::string error;
    std::istringstream bad("# fine\nQ | yes\njust a title\n");
    EXPECT_FALSE(ui.load_answers(bad, "answers.txt", &error));
    EXPECT_EQ(error, "answers.txt:3: expected \"title | answer\"");
    std::istringstream empty_answer("Q |  \n");
    EXPECT_FALSE(ui.load_answers(empty_answer, "a", &error));
    EXPECT_EQ(error, "a:1: expected \"title | answer\"");
    EXPECT_FALSE(ui.load_answers("/nonexistent/answers", &error));
    EXPECT_EQ(error, "/nonexistent/answers: cannot be read");

    // The same interface is reused. After this load only one unused answer is left, pointing at
    // the readable file, so nothing from the refused loads remains.
    TempFolder temp;
    std::ofstream(temp.file("answers")) << "Q | no\n";
    EXPECT_TRUE(ui.load_answers(temp.file("answers"), &error));
    ASSERT_EQ(ui.unused_answers().size(), 1u);
    EXPECT_EQ(ui.unused_answers()[0].where, temp.file("answers") + ":1");
}

// The folder option answers every folder chooser. Under No mode, a chooser cancels without failing
// and writes "cancelled".
TEST(UiScripted, FolderOptionAndNoMode) {
    ScriptedOptions options;
    options.folder = "/out/";
    Scripted s(options);
    std::string folder;
    EXPECT_TRUE(s.ui.choose_folder("Select", "", &folder));
    EXPECT_EQ(folder, "/out/");
    Scripted no(mode(AnswerMode::No));
    EXPECT_FALSE(no.ui.choose_folder("Select", "", &folder));
    EXPECT_FALSE(no.ui.failed());
    EXPECT_EQ(no.err.str(), "[folder] Select -> cancelled\n");
}

// Builds a form with one field of each of the text, tick and link types, plus two buttons.
FormRequest bulk_replace() {
    return FormRequest{2002,
                       "VANT Bulk Replace",
                       {form_field(1201, FormField::Type::Text, "This program will replace clients in bulk."),
                        form_field(1203, FormField::Type::Tick, "Replace Business Tax Data."),
                        form_field(1204, FormField::Type::Link, "HERE"),
                        form_field(1, FormField::Type::Button, "&OK"),
                        form_field(2, FormField::Type::Button, "&Cancel")}};
}

// The form is written as a header with its number and title, then each field indented. Ticks
// appear as "[x]" with their id (the tests tick field 1 first), links appear with their id, and
// buttons are not listed.
const char *const kBulkReplaceText = "[form 2002] VANT Bulk Replace\n"
                                     "  This program will replace clients in bulk.\n"
                                     "  [x] Replace Business Tax Data. (1203)\n"
                                     "  HERE (1204)\n";

// Answers are taken from the answers file lines for the title first, then from options.forms by
// dialog number, then from the mode. Each answer is written after the form as "  -> " followed by
// its normal text.
TEST(UiScripted, FormsAnswerFromTheFileTheOptionsOrTheMode) {
    ScriptedOptions options;
    options.mode = AnswerMode::No;
    options.forms[2002] = qx::ui::FormAnswer{true, 1204, {{1203, false}}};   // the push is dropped
    Scripted s(options, "VANT Bulk Replace | push 1204\nVANT Bulk Replace | cancel\n");
    FormRequest form = bulk_replace();
    form.fields[1].ticked = true;
    const qx::ui::FormResult pushed = s.ui.run_form(form);
    EXPECT_FALSE(pushed.confirmed);
    EXPECT_EQ(pushed.pushed, 1204);
    EXPECT_FALSE(s.ui.run_form(form).confirmed);
    const qx::ui::FormResult ok = s.ui.run_form(form);
    EXPECT_TRUE(ok.confirmed);
    EXPECT_EQ(ok.pushed, 0);
    EXPECT_EQ(ok.ticks, (std::map<int, bool>{{1203, false}}));
    form.dialog = 2001;
    EXPECT_FALSE(s.ui.run_form(form).confirmed);   // no answer for 2001: the mode cancels
    EXPECT_FALSE(s.ui.failed());
    const std::string text = kBulkReplaceText;
    // The form renumbered 2001 is written with the same body under its own header: everything
    // after the first ']'.
    EXPECT_EQ(s.err.str(), text + "  -> push 1204\n" + text + "  -> cancel\n" + text + "  -> ok 1203=off\n" +
                               "[form 2001]" + text.substr(text.find(']') + 1) + "  -> cancel\n");

    // Yes mode confirms with the ticks as shown in the request. Here 1203 is on because field 1
    // was ticked above.
    Scripted yes(mode(AnswerMode::Yes));
    const qx::ui::FormResult as_shown = yes.ui.run_form(form);
    EXPECT_TRUE(as_shown.confirmed);
    EXPECT_EQ(as_shown.ticks, (std::map<int, bool>{{1203, true}}));
}

// show_form writes the whole form only the first time. A later change of progress position writes
// nothing, a changed text writes a header line carrying the new text, and close_form writes
// nothing. A progress field at position 0 is shown as "[0%]".
TEST(UiScripted, ShownFormsWriteOnlyWhatChanged) {
    Scripted s;
    FormRequest form{8002,
                     "Replacing Client",
                     {form_field(202, FormField::Type::Text, "Replace In Progress - Please Wait"),
                      form_field(203, FormField::Type::Progress, "")}};
    s.ui.show_form(form);
    form.fields[1].position = 30;
    s.ui.show_form(form);
    form.fields[0].text = "Restoring postings";
    s.ui.show_form(form);
    s.ui.close_form(8002);
    EXPECT_EQ(s.err.str(), "[form 8002] Replacing Client\n"
                           "  Replace In Progress - Please Wait\n"
                           "  [0%]\n"
                           "[form 8002] Restoring postings\n");
    EXPECT_FALSE(s.ui.failed());
}

// The parser takes ok, cancel, "push" with an id, and "ok" followed by id=on/off pairs, in any
// case, and form_answer_text writes them back in lowercase. A push without an id, a tick without
// "=value", a non-numeric id, an empty text and other words are refused.
TEST(UiScripted, FormAnswerTexts) {
    struct Case {
        const char *text;
        bool parses;
        const char *normal;
    } cases[] = {
        {"ok", true, "ok"},           {"OK 1202=Off 1203=on", true, "ok 1202=off 1203=on"},
        {"cancel", true, "cancel"},   {"push 1204", true, "push 1204"},
        {"push", false, ""},          {"ok 1202", false, ""},
        {"ok x=on", false, ""},       {"", false, ""},
        {"yes", false, ""},
    };
    for (const Case &c : cases) {
        const std::optional<qx::ui::FormAnswer> answer = qx::ui::parse_form_answer(c.text);
        ASSERT_EQ(answer.has_value(), c.parses) << c.text;
        if (answer) {
            EXPECT_EQ(qx::ui::form_answer_text(*answer), c.normal);
        }
    }
}

}  // namespace
