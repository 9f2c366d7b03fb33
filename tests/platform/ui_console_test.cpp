// The console user interface, driven through injected streams.
#include "console_interface.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sstream>

using qx::ui::Answer;
using qx::ui::FormField;
using qx::ui::FormRequest;
using qx::ui::form_field;

namespace {

// Bundles a ConsoleInterface with the string streams it reads and writes, so each case starts from
// its own input and empty output. The streams are declared before ui and so are built first, which
// matters because ui receives them in its own initialiser.
struct Console {
    // terminal is false by default; only with true do status and progress lines reach err, as the
    // status test below shows.
    explicit Console(const std::string &input, bool terminal = false) : in(input), ui(in, out, err, terminal) {}
    std::istringstream in;
    std::ostringstream out, err;
    qx::ui::ConsoleInterface ui;
};

// One question run: default_answer is the letter shown in capitals in the prompt, or 0 for none,
// and output is everything the interface writes to out.
struct QuestionCase {
    const char *input;
    char default_answer;
    bool offer_all;
    Answer expected;
    const char *output;
};

// The cases trace the rules. Input is trimmed and matched without case, so " YES " is Yes. An
// empty line or a lone "\r" takes the default, and without a default it re-asks. "all" counts only
// when offered. End of input answers No after writing a newline, so later output starts on a fresh
// line.
TEST(UiConsole, QuestionsTakeDefaultsReAskAndTreatEndOfInputAsNo) {
    const QuestionCase cases[] = {
        {"\n", 'Y', false, Answer::Yes, "== T ==\nOK?\n[Y/n] "},
        {"\n", 'N', false, Answer::No, "== T ==\nOK?\n[y/N] "},
        {" YES \n", 'N', false, Answer::Yes, "== T ==\nOK?\n[y/N] "},
        {"n\n", 'Y', false, Answer::No, "== T ==\nOK?\n[Y/n] "},
        {"\nmaybe\ny\n", 0, false, Answer::Yes,
         "== T ==\nOK?\n[y/n] Please answer y or n.\n[y/n] Please answer y or n.\n[y/n] "},
        {"all\n", 'N', true, Answer::YesToAll, "== T ==\nOK?\n[y/N/all] "},
        {"A\n", 0, true, Answer::YesToAll, "== T ==\nOK?\n[y/n/all] "},
        {"x\nno\n", 'Y', true, Answer::No, "== T ==\nOK?\n[Y/n/all] Please answer y, n or all.\n[Y/n/all] "},
        {"all\n", 'Y', false, Answer::No, "== T ==\nOK?\n[Y/n] Please answer y or n.\n[Y/n] \n"},
        {"", 'Y', false, Answer::No, "== T ==\nOK?\n[Y/n] \n"},
        {"\r\n", 'Y', false, Answer::Yes, "== T ==\nOK?\n[Y/n] "},
    };
    for (const QuestionCase &c : cases) {
        Console console(c.input);
        // The fourth argument false gives the "== T ==" banner; text that already ends in a
        // newline gets no second one.
        EXPECT_EQ(console.ui.ask("T", "OK?\n", c.default_answer, false, c.offer_all), c.expected) << c.input;
        EXPECT_EQ(console.out.str(), c.output) << c.input;
        // Questions write nothing to err.
        EXPECT_EQ(console.err.str(), "");
    }
}

// message frames the title with "==" and warning with "!!", each followed by the text and a
// newline.
TEST(UiConsole, MessagesAndWarningsPrintTitleAndText) {
    Console console("");
    console.ui.message("Replace Post File", "Extract file cannot be read properly (possible media problem).");
    console.ui.warning("Bulk Replace Failed", "No extract files found in the selected folder.");
    EXPECT_EQ(console.out.str(),
              "== Replace Post File ==\nExtract file cannot be read properly (possible media problem).\n"
              "!! Bulk Replace Failed !!\nNo extract files found in the selected folder.\n");
    Console warned("y\n");
    // With the fourth argument true the question uses the warning banner, and "Delete?" gets the
    // newline it lacks before the choices line.
    EXPECT_EQ(warned.ui.ask("Sure", "Delete?", 'N', true, false), Answer::Yes);
    EXPECT_EQ(warned.out.str(), "!! Sure !!\nDelete?\n[y/N] ");
}

// One prompt run: buttons give the choices. default_letter is matched without case, so 's' shows
// and answers as 'S'. A default_letter of 0 means no default, so no bracketed letter follows the
// list.
struct PromptCase {
    const char *input;
    std::vector<std::string> buttons;
    char default_letter;
    char expected;
    const char *output;
};

// Each button shows as its first letter in brackets with any '&' dropped, and an answer is matched
// by its first letter, so "overwrite" gives 'O'. On end of input these cases answer 'N' when a
// button begins with N and 0 otherwise, whatever the default.
TEST(UiConsole, PromptsListTheirButtonsAndTakeTheFirstLetter) {
    const std::vector<std::string> copy{"&Skip", "&Overwrite"};
    const std::vector<std::string> yes_no{"Yes", "No"};
    const PromptCase cases[] = {
        {"o\n", copy, 'S', 'O', "== Copy ==\nFile exists\n(S)kip, (O)verwrite [S]? "},
        {"\n", copy, 's', 'S', "== Copy ==\nFile exists\n(S)kip, (O)verwrite [S]? "},
        {"overwrite\n", copy, 0, 'O', "== Copy ==\nFile exists\n(S)kip, (O)verwrite? "},
        {"\nx\ns\n", copy, 0, 'S',
         "== Copy ==\nFile exists\n(S)kip, (O)verwrite? Please answer S or O.\n(S)kip, (O)verwrite? "
         "Please answer S or O.\n(S)kip, (O)verwrite? "},
        {"", copy, 'S', 0, "== Copy ==\nFile exists\n(S)kip, (O)verwrite [S]? \n"},
        {"", yes_no, 'Y', 'N', "== Copy ==\nFile exists\n(Y)es, (N)o [Y]? \n"},
        {"q\n", {"Yes", "No", "Cancel"}, 0, 'N',
         "== Copy ==\nFile exists\n(Y)es, (N)o, (C)ancel? Please answer Y, N or C.\n(Y)es, (N)o, (C)ancel? \n"},
    };
    for (const PromptCase &c : cases) {
        Console console(c.input);
        EXPECT_EQ(console.ui.prompt("Copy", "File exists", c.buttons, c.default_letter), c.expected) << c.input;
        EXPECT_EQ(console.out.str(), c.output) << c.input;
    }
}

// choose_folder shows the current value in brackets only when it is non-empty.
TEST(UiConsole, FolderChooserAsksForAnExistingFolder) {
    TempFolder temp;
    {
        Console console("\n");
        // "/given/" is taken back on an empty line without any check that it exists, and the
        // trailing slash is kept.
        std::string folder = "/given/";
        EXPECT_TRUE(console.ui.choose_folder("Select folder", "ExportPostFile", &folder));
        EXPECT_EQ(folder, "/given/");
        EXPECT_EQ(console.out.str(), "== Select folder ==\nFolder [/given/]: ");
    }
    {
        // Three answers: an empty line with no current value re-asks, a path that does not exist
        // re-asks naming it, and the existing temporary folder is accepted and stored.
        Console console("\n" + temp.path() + "/missing\n" + temp.path() + "\n");
        std::string folder;
        EXPECT_TRUE(console.ui.choose_folder("Select folder", "", &folder));
        EXPECT_EQ(folder, temp.path());
        EXPECT_EQ(console.out.str(), "== Select folder ==\nFolder: Please enter a folder (end of input cancels).\n"
                                     "Folder: No such folder: " + temp.path() + "/missing\nFolder: ");
    }
    {
        // End of input cancels: the call returns false and leaves the value as it was.
        Console console("");
        std::string folder = "/given/";
        EXPECT_FALSE(console.ui.choose_folder("Select folder", "", &folder));
        EXPECT_EQ(folder, "/given/");
    }
}

// Status and progress go to err only; out gets just the message. Each draw starts with "\r" and
// ends with "\033[K" so it overwrites the same line. The bar has 20 cells: 40 fills 40 * 20 / 100
// = 8 of them, and 140 is held at 100 with all 20 filled. progress_start draws 0% followed by its
// second text.
TEST(UiConsole, StatusAndProgressDrawOnlyOnATerminal) {
    for (bool terminal : {false, true}) {
        Console console("", terminal);
        console.ui.status("Entry 1");
        // An empty status draws only the clearing sequence.
        console.ui.status("");
        console.ui.progress_start("Replacing data", "please wait");
        console.ui.progress_update(40, "Client: ABC");
        console.ui.progress_update(140, "Client: XYZ");
        // The message first clears the drawn line on err, so the bar does not stay on screen
        // beside the message.
        console.ui.message("T", "x");
        console.ui.progress_end();
        EXPECT_EQ(console.out.str(), "== T ==\nx\n");
        if (!terminal) {
            EXPECT_EQ(console.err.str(), "");
            continue;
        }
        EXPECT_EQ(console.err.str(),
                  "\rEntry 1\033[K"
                  "\r\033[K"
                  "\rReplacing data [--------------------]   0% please wait\033[K"
                  "\rReplacing data [########------------]  40% Client: ABC\033[K"
                  "\rReplacing data [####################] 100% Client: XYZ\033[K"
                  "\r\033[K");   // cleared before the message; nothing left to clear at the end
    }
}

// Builds a form whose fields cover every kind the console lays out: text, tick, static, link and
// two buttons; the '&' marks are dropped in the layout.
FormRequest bulk_complete() {
    return FormRequest{2003,
                       "Bulk Replace",
                       {form_field(1201, FormField::Type::Text, "3 clients were replaced successfully."),
                        form_field(1202, FormField::Type::Tick, "Keep the &log"),
                        form_field(10, FormField::Type::Static, "Click"),
                        form_field(1204, FormField::Type::Link, "HERE"),
                        form_field(11, FormField::Type::Static, "to see log report for full details."),
                        form_field(1, FormField::Type::Button, "&OK"),
                        form_field(2, FormField::Type::Button, "&Cancel")}};
}

// Fields print in order, a tick as "[ ]" and a link with the number of its choice. Choices follow:
// buttons first, then one per tick and one per link, so 3 toggles the tick and 4 pushes the link.
// The default [1] is the first button.
const char *const kBulkLayout = "== Bulk Replace ==\n"
                                "3 clients were replaced successfully.\n"
                                "[ ] Keep the log\n"
                                "Click\n"
                                "HERE [4]\n"
                                "to see log report for full details.\n"
                                "1) OK\n"
                                "2) Cancel\n"
                                "3) Tick: Keep the log\n"
                                "4) Open HERE\n"
                                "Choice [1]: ";

TEST(UiConsole, FormsPrintALayoutAndANumberedChoice) {
    // "3" toggles the tick and the layout is printed again; the empty line then takes choice 1,
    // OK.
    Console console("3\n\n");
    const qx::ui::FormResult result = console.ui.run_form(bulk_complete());
    EXPECT_TRUE(result.confirmed);
    EXPECT_EQ(result.pushed, 0);
    // ticks holds an entry for the tick field only.
    EXPECT_EQ(result.ticks, (std::map<int, bool>{{1202, true}}));
    // The redraw is the layout with the box shown as "[x]" and the third choice worded Untick
    // instead of Tick.
    const std::string ticked = std::string(kBulkLayout).replace(std::string(kBulkLayout).find("[ ]"), 3, "[x]");
    EXPECT_EQ(console.out.str(),
              kBulkLayout + ticked.substr(0, ticked.find("3) Tick")) + "3) Untick: Keep the log\n4) Open HERE\nChoice [1]: ");
}

// after_layout is what is written to out after the first layout.
struct FormCase {
    const char *input;
    bool confirmed;
    int pushed;
    const char *after_layout;
};

// Choosing the link ends the run at once, unconfirmed, with pushed set to the link's id; Cancel
// gives pushed 0. A number out of range and a non-number both re-ask with the range, and end of
// input cancels after a newline.
TEST(UiConsole, FormChoicesPushCancelReAskAndEndOfInput) {
    const FormCase cases[] = {
        {"4\n", false, 1204, ""},
        {"2\n", false, 0, ""},
        {"9\nx\n1\n", true, 0, "Please choose a number from 1 to 4.\nChoice [1]: Please choose a number from 1 to 4.\nChoice [1]: "},
        {"", false, 0, "\n"},
    };
    for (const FormCase &c : cases) {
        Console console(c.input);
        const qx::ui::FormResult result = console.ui.run_form(bulk_complete());
        EXPECT_EQ(result.confirmed, c.confirmed) << c.input;
        EXPECT_EQ(result.pushed, c.pushed) << c.input;
        EXPECT_EQ(console.out.str(), std::string(kBulkLayout) + c.after_layout) << c.input;
    }
}

// When no button is given, OK and Cancel become choices 1 and 2; the progress field draws its bar
// at 0%.
TEST(UiConsole, FormsWithoutButtonsOfferOkAndCancel) {
    Console console("2\n");
    const FormRequest form{9, "Plain", {form_field(5, FormField::Type::Progress, "")}};
    EXPECT_FALSE(console.ui.run_form(form).confirmed);
    EXPECT_EQ(console.out.str(), "== Plain ==\n[--------------------]   0%\n1) OK\n2) Cancel\nChoice [1]: ");
}

// A list's rows take choices 1 to n and Cancel takes n + 1, with no OK. Row k gives selected_row k
// - 1, while Cancel (3 here) and end of input give -1 unconfirmed. "9" then "2" shows that an
// out-of-range number re-asks.
TEST(UiConsole, ListRowsAreTheChoices) {
    FormField list = form_field(1, FormField::Type::List, "    ");
    list.rows = {"ABCD  Companies", "ELTD  Enhanced companies"};
    const FormRequest form{9100, "Select Chart", {list}};
    const struct {
        const char *input;
        bool confirmed;
        int row;
    } cases[] = {{"2\n", true, 1}, {"1\n", true, 0}, {"3\n", false, -1}, {"", false, -1}, {"9\n2\n", true, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        Console console(c.input);
        const qx::ui::FormResult result = console.ui.run_form(form);
        EXPECT_EQ(result.confirmed, c.confirmed);
        EXPECT_EQ(result.selected_row, c.row);
    }
    Console console("1\n");
    console.ui.run_form(form);
    // A heading of only spaces prints no line, and "Choice:" shows no default.
    EXPECT_EQ(console.out.str(),
              "== Select Chart ==\n1) ABCD  Companies\n2) ELTD  Enhanced companies\n3) Cancel\nChoice: ");
}

// The first show_form prints the layout to out. Showing the same id again redraws it on err's
// status line instead: title, bar, then the Text field's text. close_form clears that line and
// forgets the form, so the next show_form prints the whole layout again, here with the bar at 40%.
TEST(UiConsole, ShownFormsPrintOnceThenRedrawOnTheStatusLine) {
    Console console("", true);
    FormRequest form{8002,
                     "Replacing Client",
                     {form_field(202, FormField::Type::Text, "Replace In Progress - Please Wait"),
                      form_field(203, FormField::Type::Progress, "")}};
    console.ui.show_form(form);
    // position sets the bar: 40 fills 8 of the 20 cells.
    form.fields[1].position = 40;
    console.ui.show_form(form);
    console.ui.close_form(8002);
    console.ui.show_form(form);
    EXPECT_EQ(console.out.str(),
              "== Replacing Client ==\nReplace In Progress - Please Wait\n[--------------------]   0%\n"
              "== Replacing Client ==\nReplace In Progress - Please Wait\n[########------------]  40%\n");
    EXPECT_EQ(console.err.str(),
              "\rReplacing Client [########------------]  40% Replace In Progress - Please Wait\033[K\r\033[K");
}

}  // namespace
