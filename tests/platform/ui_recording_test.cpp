// The recording user interface: what it records and how it answers.
#include "recording_ui.h"

#include <gtest/gtest.h>

using qx::ui::Answer;
using qx::ui::FormField;
using qx::ui::FormRequest;
using Kind = qx::ui::RecordingInterface::Kind;

namespace {

// Installation works like a stack. Each RecordingUi makes itself current when it is built and,
// when destroyed, restores whatever was current before it. Nested instances therefore unwind in
// reverse order, back to the interface in force before the test.
TEST(UiRecording, InstallsItselfAndPutsThePreviousBack) {
    qx::ui::UserInterface *before = &qx::ui::current();
    {
        RecordingUi outer;
        EXPECT_EQ(&qx::ui::current(), &outer);
        {
            RecordingUi inner;
            EXPECT_EQ(&qx::ui::current(), &inner);
        }
        EXPECT_EQ(&qx::ui::current(), &outer);
    }
    EXPECT_EQ(&qx::ui::current(), before);
}

TEST(UiRecording, ScopedInstallLastsForItsScope) {
    qx::ui::UserInterface *before = &qx::ui::current();
    // A bare RecordingInterface does not install itself. ScopedInstall makes it current only until
    // the end of the inner block, and the recorder still holds what it saw after that.
    qx::ui::RecordingInterface recorder;
    {
        qx::ui::ScopedInstall installed(recorder);
        qx::ui::current().message("T", "x");
    }
    EXPECT_EQ(&qx::ui::current(), before);
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].text, "x");
}

// Makes one call of each kind through the current interface, then checks that the entries keep
// their order and their arguments.
TEST(UiRecording, RecordsEveryKindOfCallInOrder) {
    RecordingUi ui;
    auto &u = qx::ui::current();
    u.message("T1", "one");
    u.warning("T2", "two");
    // The arguments after the text are the default letter, the warning flag and whether "all" is
    // offered. This call is a warning without "all" and is recorded as Question. The next one
    // offers "all" and becomes QuestionWithAll.
    u.ask("T3", "three", 'N', true, false);
    u.ask("T4", "four", 'Y', false, true);
    u.prompt("T5", "five", {"Skip", "Overwrite"}, 'S');
    u.status("busy");
    u.progress_start("T6", "six");
    u.progress_update(40, "forty");
    u.progress_end();
    std::string folder = "/start";
    // For a folder entry, text holds the starting folder passed in and topic holds the second
    // argument, as checked below.
    u.choose_folder("T7", "ExportPostFile", &folder);
    const FormRequest form{2001, "Form", {qx::ui::form_field(1202, FormField::Type::Tick, "Forget")}};
    u.run_form(form);
    u.show_form(form);
    u.close_form(2001);

    const std::vector<Kind> kinds{Kind::Message,       Kind::Warning,        Kind::Question,    Kind::QuestionWithAll,
                                  Kind::Prompt,        Kind::Status,         Kind::ProgressStart, Kind::ProgressUpdate,
                                  Kind::ProgressEnd,   Kind::Folder,         Kind::FormRun,     Kind::FormShow,
                                  Kind::FormClose};
    ASSERT_EQ(ui.entries.size(), kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(ui.entries[i].kind, kinds[i]) << i;
    EXPECT_EQ(ui.entries[2].default_answer, 'N');
    EXPECT_TRUE(ui.entries[2].warning);
    EXPECT_EQ(ui.entries[3].default_answer, 'Y');
    EXPECT_FALSE(ui.entries[3].warning);
    EXPECT_EQ(ui.entries[4].buttons, (std::vector<std::string>{"Skip", "Overwrite"}));
    EXPECT_EQ(ui.entries[4].default_answer, 'S');
    EXPECT_EQ(ui.entries[5].text, "busy");
    EXPECT_EQ(ui.entries[7].percent, 40);
    EXPECT_EQ(ui.entries[7].text, "forty");
    EXPECT_EQ(ui.entries[9].title, "T7");
    EXPECT_EQ(ui.entries[9].text, "/start");
    EXPECT_EQ(ui.entries[9].topic, "ExportPostFile");
    EXPECT_EQ(ui.entries[10].dialog, 2001);
    EXPECT_EQ(ui.entries[10].title, "Form");
    EXPECT_EQ(ui.entries[10].fields, form.fields);
    EXPECT_EQ(ui.entries[12].dialog, 2001);
    // percentages collects only the values given to progress_update, so the start and end calls
    // add nothing to it.
    EXPECT_EQ(ui.percentages, std::vector<int>{40});

    ASSERT_EQ(ui.messages.size(), 5u);   // boxes, questions and prompts
    EXPECT_EQ(ui.messages[0].title, "T1");
    EXPECT_EQ(ui.messages[4].text, "five");
    // of_kind filters the entries by kind. Only the first ask was a plain Question, because the
    // second offered "all".
    EXPECT_EQ(ui.of_kind(Kind::Question).size(), 1u);
}

struct QuestionCase {
    char default_answer;
    bool offer_all;
    std::vector<Answer> queued;
    Answer expected;
};

// Queued answers are taken first. With none queued, a default of 'Y' gives Yes and any other
// default, 0 included, gives No. A queued YesToAll becomes a plain Yes when the question does not
// offer "all".
TEST(UiRecording, QuestionsTakeTheQueueThenTheDefault) {
    const QuestionCase cases[] = {
        {'Y', false, {}, Answer::Yes},
        {'N', false, {}, Answer::No},
        {0, false, {}, Answer::No},
        {0, true, {}, Answer::No},
        {'N', false, {Answer::Yes}, Answer::Yes},
        {'Y', true, {Answer::YesToAll}, Answer::YesToAll},
        {'Y', false, {Answer::YesToAll}, Answer::Yes},   // not offered: a plain Yes
        {'Y', false, {Answer::No}, Answer::No},
    };
    for (const QuestionCase &c : cases) {
        // A fresh RecordingUi for each case keeps queued answers from leaking into the next case.
        RecordingUi ui;
        for (Answer a : c.queued) ui.answer(a);
        EXPECT_EQ(qx::ui::current().ask("T", "q", c.default_answer, false, c.offer_all), c.expected)
            << "default " << int(c.default_answer) << " all " << c.offer_all;
        // The one queued answer, if any, must have been used up by the single question.
        EXPECT_TRUE(ui.answers.empty());
    }
}

TEST(UiRecording, PromptsTakeTheQueueThenTheDefaultThenNo) {
    RecordingUi ui;
    ui.answer_prompt('O');
    // The queued 'O' is taken first. The next call finds the queue empty and falls back to the
    // default 'S'.
    EXPECT_EQ(qx::ui::current().prompt("T", "p", {"Skip", "Overwrite"}, 'S'), 'O');
    EXPECT_EQ(qx::ui::current().prompt("T", "p", {"Skip", "Overwrite"}, 'S'), 'S');
    // With no default, buttons that include No give 'N'. The next call has no default and no No
    // button, so it gives 0.
    EXPECT_EQ(qx::ui::current().prompt("T", "p", {"Yes", "No"}, 0), 'N');
    EXPECT_EQ(qx::ui::current().prompt("T", "p", {"Skip", "Overwrite"}, 0), 0);
}

TEST(UiRecording, FolderChooserTakesTheQueueThenCancels) {
    RecordingUi ui;
    // The queue holds one folder and then one cancel. Once both are used, further choosers cancel
    // as well, and a cancel leaves the caller's folder as it was.
    ui.answer_folder("/chosen/");
    ui.cancel_folder();
    std::string folder = "/start";
    EXPECT_TRUE(qx::ui::current().choose_folder("T", "", &folder));
    EXPECT_EQ(folder, "/chosen/");
    EXPECT_FALSE(qx::ui::current().choose_folder("T", "", &folder));
    EXPECT_FALSE(qx::ui::current().choose_folder("T", "", &folder));
    EXPECT_EQ(folder, "/chosen/");
}

TEST(UiRecording, FormsTakeTheQueueThenCancel) {
    RecordingUi ui;
    // push_in_form queues a result in which control 1204 was pushed without confirming.
    // confirm_form queues a confirmed result carrying the given tick states.
    ui.push_in_form(1204);
    ui.confirm_form({{1202, false}});
    const FormRequest form{2003, "F", {}};
    const qx::ui::FormResult pushed = qx::ui::current().run_form(form);
    EXPECT_EQ(pushed.pushed, 1204);
    EXPECT_FALSE(pushed.confirmed);
    const qx::ui::FormResult ok = qx::ui::current().run_form(form);
    EXPECT_TRUE(ok.confirmed);
    EXPECT_EQ(ok.ticks, (std::map<int, bool>{{1202, false}}));
    // With the queue empty, the form is neither confirmed nor pushed.
    const qx::ui::FormResult none = qx::ui::current().run_form(form);
    EXPECT_FALSE(none.confirmed);
    EXPECT_EQ(none.pushed, 0);
}

}  // namespace
