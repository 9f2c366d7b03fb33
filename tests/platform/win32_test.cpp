// Window registry, message queue, file searches, processes and run-time libraries.
#include "temp_folder.h"
#include "win32.h"
#include "win32_command_line.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// ---- windows --------------------------------------------------------------------------------

struct Call {
    // The window, message and parameters as the procedure received them.
    HWND window;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    // The name of the procedure that recorded the call, which shows the order of a chain.
    const char *by;
};
// Shared by every procedure below and cleared in SetUp, so each test sees only its own calls.
std::vector<Call> calls;

// Records the call, then lets the default procedure handle it, so text and destroy messages take
// effect.
LRESULT host_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    calls.push_back({window, message, wparam, lparam, "host"});
    return DefWindowProcA(window, message, wparam, lparam);
}

// Set by the tests that subclass a window, and used by module_procedure to forward each message.
WNDPROC chained_procedure = nullptr;

LRESULT module_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    calls.push_back({window, message, wparam, lparam, "module"});
    return CallWindowProcA(chained_procedure, window, message, wparam, lparam);
}

// Never calls the default procedure, so messages such as WM_SETTEXT change nothing. It returns
// 1000 plus the message number, so each result identifies its message (3 gives 1003).
LRESULT answering_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    calls.push_back({window, message, wparam, lparam, "answering"});
    return LRESULT(1000 + message);
}

// Titles longer than 63 characters would be cut by the 64-byte buffer.
std::string text_of(HWND window) {
    char text[64];
    const int length = GetWindowTextA(window, text, sizeof text);
    return std::string(text, size_t(length));
}

// Removes every queued message, a pending quit included, so nothing carries over between tests.
void drain_queue() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// Every test starts with an empty queue and no recorded calls, and destroys its windows.
class Win32Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        drain_queue();
        calls.clear();
    }
    void TearDown() override {
        for (HWND window : made_) DestroyWindow(window);
        drain_queue();
    }
    // Only top-level windows are kept for TearDown, because destroying a window also destroys its
    // children (see DestroyWindowNotifiesParentsFirstAndRemovesTheTree).
    HWND make(const char *title, HWND parent = nullptr, int id = 0, WNDPROC procedure = host_procedure) {
        HWND window = qx_create_window("QXTest", title, parent, id, procedure);
        EXPECT_NE(window, nullptr);
        if (!parent) made_.push_back(window);
        return window;
    }

private:
    std::vector<HWND> made_;
};

using Win32Windows = Win32Fixture;

TEST_F(Win32Windows, NewWindowKeepsItsFields) {
    HWND main = make("Accounts Production", nullptr, 0, host_procedure);
    EXPECT_TRUE(IsWindow(main));
    EXPECT_EQ(text_of(main), "Accounts Production");
    EXPECT_EQ(GetWindowLongA(main, GWL_ID), 0);
    EXPECT_EQ(GetWindowLongA(main, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&host_procedure));
    EXPECT_EQ(GetWindowLongA(main, GWL_USERDATA), 0);
}

// ShowWindow returns whether the window was visible before the call, not whether it is visible
// now.
TEST_F(Win32Windows, TopLevelWindowsStartHidden) {
    HWND main = make("main");
    EXPECT_FALSE(IsWindowVisible(main));
    EXPECT_FALSE(ShowWindow(main, SW_SHOWNORMAL));
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_TRUE(ShowWindow(main, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(main));
}

// A child counts as visible only while its parent is shown, and hiding the child itself also hides
// it.
TEST_F(Win32Windows, ControlIsVisibleOnlyWithItsParent) {
    HWND dialog = make("dialog");
    HWND field = make("field", dialog, 1001);
    EXPECT_FALSE(IsWindowVisible(field));
    ShowWindow(dialog, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(field));
    ShowWindow(field, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(field));
}

TEST_F(Win32Windows, NullProcedureMeansTheDefaultOne) {
    HWND window = make("before", nullptr, 0, nullptr);
    EXPECT_EQ(GetWindowLongA(window, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(&DefWindowProcA));
    EXPECT_TRUE(SetWindowTextA(window, "after"));
    EXPECT_EQ(text_of(window), "after");
}

TEST_F(Win32Windows, SubclassingChainsToThePreviousProcedure) {
    HWND main = make("main");
    // Setting GWL_WNDPROC returns the procedure it replaced, which module_procedure then forwards
    // to.
    chained_procedure = reinterpret_cast<WNDPROC>(SetWindowLongA(main, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&module_procedure)));
    EXPECT_EQ(chained_procedure, &host_procedure);

    // The subclass runs first and forwards the unchanged parameters to the host, and the default
    // procedure answers 0 for this user message.
    EXPECT_EQ(SendMessageA(main, WM_USER + 5, 7, 8), 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_STREQ(calls[0].by, "module");
    EXPECT_STREQ(calls[1].by, "host");
    EXPECT_EQ(calls[1].message, WM_USER + 5);
    EXPECT_EQ(calls[1].wparam, 7u);
    EXPECT_EQ(calls[1].lparam, 8);

    // Putting the old procedure back returns the subclass, and later messages reach only the host.
    const LONG_PTR previous = SetWindowLongA(main, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(chained_procedure));
    EXPECT_EQ(previous, reinterpret_cast<LONG_PTR>(&module_procedure));
    calls.clear();
    SendMessageA(main, WM_USER, 0, 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_STREQ(calls[0].by, "host");
}

TEST_F(Win32Windows, SendMessageReturnsTheProcedureResult) {
    HWND window = make("w", nullptr, 0, answering_procedure);
    EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), 1000 + LRESULT(WM_USER));
    EXPECT_EQ(CallWindowProcA(answering_procedure, window, 3, 0, 0), 1003);
    // A null procedure is answered with 0 instead of being called.
    EXPECT_EQ(CallWindowProcA(nullptr, window, 3, 0, 0), 0);
}

TEST_F(Win32Windows, UserDataAndIdAreKept) {
    HWND dialog = make("dialog");
    HWND field = make("field", dialog, 10);
    // SetWindowLongA returns the previous value: 0 on first use of the user data, then 0x1234.
    EXPECT_EQ(SetWindowLongA(field, GWL_USERDATA, 0x1234), 0);
    EXPECT_EQ(SetWindowLongA(field, GWL_USERDATA, 0x5678), 0x1234);
    EXPECT_EQ(GetWindowLongA(field, GWL_USERDATA), 0x5678);
    // Changing GWL_ID moves the control's lookup to the new id, and the old id finds nothing.
    EXPECT_EQ(SetWindowLongA(field, GWL_ID, 20), 10);
    EXPECT_EQ(GetDlgItem(dialog, 20), field);
    EXPECT_EQ(GetDlgItem(dialog, 10), nullptr);
}

// An index that is not known returns 0, and GetLastError then holds an errno value, here EINVAL.
TEST_F(Win32Windows, UnknownIndexFails) {
    HWND window = make("w");
    EXPECT_EQ(GetWindowLongA(window, -99), 0);
    EXPECT_EQ(GetLastError(), DWORD(EINVAL));
    EXPECT_EQ(SetWindowLongA(window, -99, 5), 0);
    EXPECT_EQ(GetLastError(), DWORD(EINVAL));
}

// GetDlgItem searches direct children only, so the grandchild's id is not found and ENOENT is set.
TEST_F(Win32Windows, DialogItemsAreFoundByIdAmongChildren) {
    HWND dialog = make("dialog");
    HWND first = make("first", dialog, 1001);
    HWND second = make("second", dialog, 1002);
    make("grandchild", first, 1003);
    EXPECT_EQ(GetDlgItem(dialog, 1001), first);
    EXPECT_EQ(GetDlgItem(dialog, 1002), second);
    EXPECT_EQ(GetDlgItem(dialog, 1003), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ENOENT));

    EXPECT_EQ(SendDlgItemMessageA(dialog, 1002, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Replace In Progress")), TRUE);
    EXPECT_EQ(text_of(second), "Replace In Progress");
    EXPECT_EQ(text_of(first), "first");
    // A message sent to an id with no control returns 0.
    EXPECT_EQ(SendDlgItemMessageA(dialog, 4242, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("x")), 0);
}

// SetWindowTextA sends WM_SETTEXT through the procedure in force and reports TRUE. Because the
// answering procedure stores nothing, the old title survives.
TEST_F(Win32Windows, TextCallsGoThroughTheProcedure) {
    HWND window = make("w", nullptr, 0, answering_procedure);
    EXPECT_TRUE(SetWindowTextA(window, "new title"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message, WM_SETTEXT);
    EXPECT_STREQ(reinterpret_cast<const char *>(calls[0].lparam), "new title");
    SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcA));
    EXPECT_EQ(text_of(window), "w");   // the answering procedure kept the old title
}

// At most size minus one characters are copied and terminated, and the count is returned: size 4
// gives "abc" and 3. A zero size or null buffer copies nothing, and a null new title clears the
// text.
TEST_F(Win32Windows, WindowTextIsCutToTheBuffer) {
    HWND window = make("abcdef");
    char text[4] = "zzz";
    EXPECT_EQ(GetWindowTextA(window, text, 4), 3);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(GetWindowTextA(window, text, 0), 0);
    EXPECT_EQ(GetWindowTextA(window, nullptr, 4), 0);
    EXPECT_TRUE(SetWindowTextA(window, nullptr));
    EXPECT_EQ(text_of(window), "");
}

TEST_F(Win32Windows, DestroyWindowNotifiesParentsFirstAndRemovesTheTree) {
    // Made directly rather than through make, so TearDown does not destroy it a second time.
    HWND dialog = qx_create_window("QXTest", "dialog", nullptr, 0, host_procedure);
    HWND field = make("field", dialog, 1);
    HWND inner = make("inner", field, 2);
    HWND other = make("other");
    EXPECT_TRUE(DestroyWindow(dialog));
    std::vector<HWND> destroyed;
    for (const Call &call : calls)
        if (call.message == WM_DESTROY) destroyed.push_back(call.window);
    // WM_DESTROY reaches the parent first and then goes down the tree, and leaves unrelated
    // windows alone.
    EXPECT_EQ(destroyed, (std::vector<HWND>{dialog, field, inner}));
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_FALSE(IsWindow(field));
    EXPECT_FALSE(IsWindow(inner));
    EXPECT_TRUE(IsWindow(other));
}

TEST_F(Win32Windows, DestroyedControlLeavesItsDialog) {
    HWND dialog = make("dialog");
    HWND field = make("field", dialog, 7);
    EXPECT_TRUE(DestroyWindow(field));
    EXPECT_EQ(GetDlgItem(dialog, 7), nullptr);
    EXPECT_TRUE(IsWindow(dialog));
}

// WM_CLOSE given to the default procedure destroys the window.
TEST_F(Win32Windows, CloseDestroysThroughTheDefaultProcedure) {
    HWND window = qx_create_window("QXTest", "w", nullptr, 0, nullptr);
    EXPECT_EQ(SendMessageA(window, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(window));
}

// During WM_DESTROY, tries a second destroy and reads the user data. The results are stored in the
// wparam and lparam slots of the recorded call.
LRESULT self_destroying_procedure(HWND window, UINT message, WPARAM, LPARAM) {
    if (message == WM_DESTROY) {
        calls.push_back({window, message, WPARAM(DestroyWindow(window)), GetWindowLongA(window, GWL_USERDATA), "self"});
    }
    return 0;
}

TEST_F(Win32Windows, WindowStillWorksDuringItsDestroyMessage) {
    HWND window = qx_create_window("QXTest", "w", nullptr, 0, self_destroying_procedure);
    SetWindowLongA(window, GWL_USERDATA, 99);
    EXPECT_TRUE(DestroyWindow(window));
    ASSERT_EQ(calls.size(), 1u);
    // The user data is still readable while the destroy message is handled.
    EXPECT_EQ(calls[0].wparam, WPARAM(FALSE));   // a second DestroyWindow while going fails
    EXPECT_EQ(calls[0].lparam, 99);
    EXPECT_FALSE(IsWindow(window));
}

// Every call on a destroyed handle fails without reaching any procedure, which is why calls stays
// empty. GetWindowLongA sets EBADF.
TEST_F(Win32Windows, StaleHandlesFailSafely) {
    HWND gone = qx_create_window("QXTest", "gone", nullptr, 5, host_procedure);
    ASSERT_TRUE(DestroyWindow(gone));
    calls.clear();
    char text[8] = "zzz";
    EXPECT_FALSE(DestroyWindow(gone));
    EXPECT_EQ(SendMessageA(gone, WM_USER, 0, 0), 0);
    EXPECT_FALSE(SetWindowTextA(gone, "x"));
    EXPECT_EQ(GetWindowTextA(gone, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(GetWindowLongA(gone, GWL_ID), 0);
    EXPECT_EQ(GetLastError(), DWORD(EBADF));
    EXPECT_EQ(SetWindowLongA(gone, GWL_USERDATA, 1), 0);
    EXPECT_FALSE(ShowWindow(gone, SW_SHOW));
    EXPECT_FALSE(IsWindowVisible(gone));
    EXPECT_FALSE(PostMessageA(gone, WM_USER, 0, 0));
    EXPECT_EQ(GetDlgItem(gone, 1), nullptr);
    EXPECT_EQ(qx_create_window("QXTest", "orphan", gone, 1, nullptr), nullptr);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(DefWindowProcA(gone, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("x")), FALSE);
    MSG message{gone, WM_USER, 0, 0, 0, {0, 0}};
    EXPECT_EQ(DispatchMessageA(&message), 0);
}

// Each creation gets a new handle even right after a destroy, so a stale handle cannot reach a
// later window.
TEST_F(Win32Windows, HandlesAreNeverReused) {
    std::set<HWND> seen;
    for (int i = 0; i < 200; ++i) {
        HWND window = qx_create_window("QXTest", "w", nullptr, 0, nullptr);
        EXPECT_TRUE(seen.insert(window).second);
        DestroyWindow(window);
    }
}

// ---- messages -------------------------------------------------------------------------------

using Win32Messages = Win32Fixture;

TEST_F(Win32Messages, PostedMessagesComeInOrder) {
    HWND window = make("w");
    ASSERT_TRUE(PostMessageA(window, WM_USER, 1, 10));
    ASSERT_TRUE(PostMessageA(window, WM_COMMAND, 1107, 0));
    ASSERT_TRUE(PostMessageA(window, WM_USER + 1, 3, 30));
    MSG message{};
    const std::vector<std::pair<UINT, WPARAM>> expected = {{WM_USER, 1}, {WM_COMMAND, 1107}, {WM_USER + 1, 3}};
    for (const auto &[code, wparam] : expected) {
        ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), 1);
        EXPECT_EQ(message.hwnd, window);
        EXPECT_EQ(message.message, code);
        EXPECT_EQ(message.wParam, wparam);
    }
    // GetMessageA returns -1 with EWOULDBLOCK when nothing matches, instead of waiting.
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), -1);
    EXPECT_EQ(GetLastError(), DWORD(EWOULDBLOCK));
}

TEST_F(Win32Messages, GetMessageReturnsMinusOneWhenNothingMatches) {
    MSG message{};
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), -1);
    HWND window = make("w");
    PostMessageA(window, WM_USER, 0, 0);
    // A filter that matches nothing also returns -1, and the message stays queued for the next
    // unfiltered call.
    EXPECT_EQ(GetMessageA(&message, window, WM_COMMAND, WM_COMMAND), -1);
    EXPECT_EQ(GetMessageA(&message, window, 0, 0), 1);
}

// A range takes the first message inside it, and earlier messages outside it stay queued in their
// order.
TEST_F(Win32Messages, RangeTakesTheFirstMessageWithin) {
    HWND window = make("w");
    PostMessageA(window, WM_USER, 1, 0);
    PostMessageA(window, WM_COMMAND, 1108, 0);
    PostMessageA(window, WM_USER + 1, 2, 0);
    MSG message{};
    ASSERT_EQ(GetMessageA(&message, window, WM_COMMAND, WM_COMMAND), 1);
    EXPECT_EQ(message.message, WM_COMMAND);
    EXPECT_EQ(LOWORD(message.wParam), 1108);
    ASSERT_EQ(GetMessageA(&message, window, WM_USER, WM_USER + 1), 1);
    EXPECT_EQ(message.wParam, 1u);
    ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), 1);
    EXPECT_EQ(message.wParam, 2u);
}

// A window filter matches that window and every descendant, so inner, a grandchild, comes first.
// Messages for other windows, or with no window at all, stay queued.
TEST_F(Win32Messages, WindowFilterTakesItsChildrenButNotOthers) {
    HWND main = make("main");
    HWND control = make("control", main, 1);
    HWND inner = make("inner", control, 2);
    HWND other = make("other");
    PostMessageA(other, WM_USER, 1, 0);
    PostMessageA(nullptr, WM_USER, 2, 0);
    PostMessageA(inner, WM_USER, 3, 0);
    PostMessageA(main, WM_USER, 4, 0);
    MSG message{};
    ASSERT_EQ(GetMessageA(&message, main, 0, 0), 1);
    EXPECT_EQ(message.hwnd, inner);
    ASSERT_EQ(GetMessageA(&message, main, 0, 0), 1);
    EXPECT_EQ(message.hwnd, main);
    EXPECT_EQ(GetMessageA(&message, main, 0, 0), -1);
    // The control's filter finds nothing, because inner's message was already taken.
    EXPECT_EQ(GetMessageA(&message, control, 0, 0), -1);
    ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), 1);
    EXPECT_EQ(message.hwnd, other);
    ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), 1);
    EXPECT_EQ(message.hwnd, nullptr);
    EXPECT_EQ(message.wParam, 2u);
}

// The quit message comes only after every posted message, even those posted after it. It returns 0
// with the exit code in wParam, and after that the queue is empty.
TEST_F(Win32Messages, QuitComesAfterPostedMessagesAndReturnsZero) {
    HWND window = make("w");
    PostMessageA(window, WM_USER, 1, 0);
    PostQuitMessage(7);
    PostMessageA(window, WM_USER, 2, 0);
    MSG message{};
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), 1);
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), 1);
    EXPECT_EQ(message.wParam, 2u);
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), 0);
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 7u);
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), -1);
}

// The quit passes window and range filters that no ordinary message would.
TEST_F(Win32Messages, QuitPassesAnyFilter) {
    HWND window = make("w");
    PostQuitMessage(3);
    MSG message{};
    EXPECT_EQ(GetMessageA(&message, window, WM_COMMAND, WM_COMMAND), 0);
    EXPECT_EQ(message.wParam, 3u);
}

// A WM_QUIT posted to a window also returns 0, and the message keeps its window.
TEST_F(Win32Messages, PostedQuitMessageAlsoEndsTheLoop) {
    HWND window = make("w");
    PostMessageA(window, WM_QUIT, 4, 0);
    MSG message{};
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), 0);
    EXPECT_EQ(message.hwnd, window);
}

// PM_NOREMOVE leaves the message queued, and a filter that does not match removes nothing. A
// pending quit is peeked like any other message.
TEST_F(Win32Messages, PeekLeavesOrTakesTheMessage) {
    HWND window = make("w");
    MSG message{};
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    PostMessageA(window, WM_USER, 9, 0);
    EXPECT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_TRUE(PeekMessageA(&message, window, WM_USER, WM_USER, PM_NOREMOVE));
    EXPECT_FALSE(PeekMessageA(&message, window, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.wParam, 9u);
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    PostQuitMessage(0);
    EXPECT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

// The procedure is looked up at dispatch time, so the one set after posting handles the message.
TEST_F(Win32Messages, DispatchCallsTheProcedureInForceThen) {
    HWND window = make("w");
    PostMessageA(window, WM_USER, 0, 0);
    SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&answering_procedure));
    MSG message{};
    ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), 1);
    EXPECT_TRUE(TranslateMessage(&message));
    EXPECT_EQ(DispatchMessageA(&message), 1000 + LRESULT(WM_USER));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_STREQ(calls[0].by, "answering");
}

// A message without a window is dispatched to no procedure and gives 0, as does a null message.
TEST_F(Win32Messages, ThreadMessagesAreNotDispatched) {
    PostMessageA(nullptr, WM_USER, 0, 0);
    MSG message{};
    ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), 1);
    EXPECT_EQ(DispatchMessageA(&message), 0);
    EXPECT_EQ(DispatchMessageA(nullptr), 0);
}

// WM_USER posts WM_USER+1, which posts a quit with code 5, so the loop below ends after two
// dispatches.
LRESULT looping_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    calls.push_back({window, message, wparam, lparam, "loop"});
    if (message == WM_USER) PostMessageA(window, WM_USER + 1, 0, 0);
    if (message == WM_USER + 1) PostQuitMessage(5);
    return 0;
}

TEST_F(Win32Messages, MessageLoopRunsUntilQuit) {
    HWND window = make("w", nullptr, 0, looping_procedure);
    PostMessageA(window, WM_USER, 0, 0);
    MSG message{};
    BOOL result;
    while ((result = GetMessageA(&message, nullptr, 0, 0)) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(message.wParam, 5u);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].message, WM_USER + 1);
}

// The module's start: the menu command is taken out of the queue, the main window subclassed,
// the command posted back and handled by the subclass inside the loop, then the host's procedure.
TEST_F(Win32Messages, MenuCommandTakenAndPostedBack) {
    HWND main = make("main");
    PostMessageA(main, WM_USER + 3, 0, 0);
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(1107, 0), 0);
    MSG command{};
    // The range takes the command out past WM_USER+3, which stays first in the queue.
    ASSERT_EQ(GetMessageA(&command, main, WM_COMMAND, WM_COMMAND), 1);
    chained_procedure = reinterpret_cast<WNDPROC>(SetWindowLongA(main, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&module_procedure)));
    ASSERT_TRUE(PostMessageA(command.hwnd, command.message, command.wParam, command.lParam));
    MSG message{};
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    // WM_USER+3 is dispatched first, through the subclass and the host. The reposted command
    // follows through both, giving four calls.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].message, WM_USER + 3);
    EXPECT_STREQ(calls[2].by, "module");
    EXPECT_EQ(calls[2].message, WM_COMMAND);
    EXPECT_EQ(LOWORD(calls[2].wparam), 1107);
    EXPECT_STREQ(calls[3].by, "host");
}

// The dialog's messages and its child's are dropped together, leaving only the message for the
// unrelated window.
TEST_F(Win32Messages, DestroyWindowDropsItsQueuedMessages) {
    HWND dialog = qx_create_window("QXTest", "dialog", nullptr, 0, nullptr);
    HWND field = make("field", dialog, 1);
    HWND other = make("other");
    PostMessageA(dialog, WM_USER, 1, 0);
    PostMessageA(field, WM_USER, 2, 0);
    PostMessageA(other, WM_USER, 3, 0);
    DestroyWindow(dialog);
    MSG message{};
    ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), 1);
    EXPECT_EQ(message.hwnd, other);
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), -1);
}

TEST_F(Win32Messages, BadArgumentsFail) {
    HWND gone = qx_create_window("QXTest", "gone", nullptr, 0, nullptr);
    DestroyWindow(gone);
    MSG message{};
    // A destroyed window used as a filter fails with EBADF, and a null message fails with EINVAL.
    EXPECT_EQ(GetMessageA(&message, gone, 0, 0), -1);
    EXPECT_EQ(GetLastError(), DWORD(EBADF));
    EXPECT_FALSE(PeekMessageA(&message, gone, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetMessageA(nullptr, nullptr, 0, 0), -1);
    EXPECT_EQ(GetLastError(), DWORD(EINVAL));
    EXPECT_FALSE(PeekMessageA(nullptr, nullptr, 0, 0, PM_REMOVE));
}

// ---- file searches --------------------------------------------------------------------------

class Win32FindFiles : public ::testing::Test {
protected:
    // Names in mixed case, one with two dots, and a folder whose name also matches "*.bup".
    void SetUp() override {
        for (const char *name : {"CLIENT1.BUP", "client2.bup", "Other.Bup.txt", "notes.TXT", "a.b"})
            std::ofstream(folder_.file(name)) << name;
        ASSERT_EQ(mkdir(folder_.file("Archive.BUP").c_str(), 0755), 0);
    }
    // Collects names until FindNextFileA fails, expecting ENOENT as the end signal. An invalid
    // handle gives an empty list.
    std::vector<std::string> names_found(const std::string &pattern) {
        std::vector<std::string> names;
        WIN32_FIND_DATAA data;
        HANDLE search = FindFirstFileA(pattern.c_str(), &data);
        if (search == INVALID_HANDLE_VALUE) return names;
        do names.push_back(data.cFileName);
        while (FindNextFileA(search, &data));
        EXPECT_EQ(GetLastError(), DWORD(ENOENT));
        EXPECT_TRUE(FindClose(search));
        return names;
    }
    TempFolder folder_;
};

struct FindCase {
    const char *pattern;
    std::vector<std::string> names;
};

// Matching ignores case, folders are included, and names come back in alphabetical order without
// regard to case. A pattern without wildcards must match a whole name, so "client" finds nothing.
TEST_F(Win32FindFiles, WildcardsWithoutCase) {
    const FindCase cases[] = {
        {"*.bup", {"Archive.BUP", "CLIENT1.BUP", "client2.bup"}},
        {"*.BUP", {"Archive.BUP", "CLIENT1.BUP", "client2.bup"}},
        {"client?.bup", {"CLIENT1.BUP", "client2.bup"}},
        {"CLIENT*", {"CLIENT1.BUP", "client2.bup"}},
        {"*", {"a.b", "Archive.BUP", "CLIENT1.BUP", "client2.bup", "notes.TXT", "Other.Bup.txt"}},
        {"*.*", {"a.b", "Archive.BUP", "CLIENT1.BUP", "client2.bup", "notes.TXT", "Other.Bup.txt"}},
        {"*.txt", {"notes.TXT", "Other.Bup.txt"}},
        {"NOTES.txt", {"notes.TXT"}},
        {"?.?", {"a.b"}},
        {"*bup*", {"Archive.BUP", "CLIENT1.BUP", "client2.bup", "Other.Bup.txt"}},
        {"*.zip", {}},
        {"client", {}},
    };
    for (const FindCase &c : cases) {
        EXPECT_EQ(names_found(folder_.path() + "/" + c.pattern), c.names) << c.pattern;
        // Both separators are accepted before the pattern.
        EXPECT_EQ(names_found(folder_.path() + "\\" + c.pattern), c.names) << c.pattern;
    }
}

TEST_F(Win32FindFiles, NothingFoundGivesAnInvalidHandle) {
    WIN32_FIND_DATAA data;
    EXPECT_EQ(FindFirstFileA(folder_.file("*.zip").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ENOENT));
    EXPECT_EQ(FindFirstFileA(folder_.file("missing/*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(FindFirstFileA(nullptr, &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(FindFirstFileA("*", nullptr), INVALID_HANDLE_VALUE);
}

// Times are 100-nanosecond ticks since 1601, and 11644473600 is the number of seconds from 1601 to
// 1970. The 500 nanoseconds of the modification time (times[1] for utimensat) add 5 ticks. A
// lookup in another case returns the name as stored.
TEST_F(Win32FindFiles, SizesTimesAndAttributes) {
    std::ofstream(folder_.file("sized.dat")) << std::string(1234, 'x');
    const timespec times[2] = {{315626635, 0}, {315626635, 500}};
    ASSERT_EQ(utimensat(AT_FDCWD, folder_.file("sized.dat").c_str(), times, 0), 0);
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(folder_.file("SIZED.DAT").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "sized.dat");
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(data.nFileSizeLow, 1234u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    const uint64_t written = (uint64_t(315626635) + 11644473600u) * 10000000u + 5;
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, DWORD(written));
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, DWORD(written >> 32));
    EXPECT_FALSE(FindNextFileA(search, &data));
    FindClose(search);

    search = FindFirstFileA(folder_.file("archive.bup").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    FindClose(search);
}

TEST_F(Win32FindFiles, SizesAbove4GiB) {
    const int fd = open(folder_.file("huge").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // 0x100000010 is 2^32 plus 16, so the size splits into a high word of 1 and a low word of
    // 0x10.
    ASSERT_EQ(ftruncate(fd, 0x100000010LL), 0);   // sparse: takes no space
    close(fd);
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(folder_.file("huge").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.nFileSizeHigh, 1u);
    EXPECT_EQ(data.nFileSizeLow, 0x10u);
    FindClose(search);
}

TEST_F(Win32FindFiles, ClosedSearchFailsSafely) {
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(folder_.file("*").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(FindClose(search));
    EXPECT_FALSE(FindNextFileA(search, &data));
    EXPECT_EQ(GetLastError(), DWORD(EBADF));
    EXPECT_FALSE(FindClose(search));
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
    HANDLE other = FindFirstFileA(folder_.file("*").c_str(), &data);
    // A search handle is refused by CloseHandle and stays open, so FindClose still succeeds on it.
    EXPECT_FALSE(CloseHandle(other));   // a search is not a process
    EXPECT_TRUE(FindClose(other));
}

TEST_F(Win32FindFiles, RelativePatternSearchesTheCurrentFolder) {
    const std::string here = std::filesystem::current_path();
    // The working folder is restored before the names are compared, so a failed match does not
    // leave later tests in the wrong folder.
    ASSERT_EQ(chdir(folder_.path().c_str()), 0);
    const std::vector<std::string> names = names_found("CLIENT?.BUP");
    ASSERT_EQ(chdir(here.c_str()), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"CLIENT1.BUP", "client2.bup"}));
}

// ---- command lines --------------------------------------------------------------------------

struct SplitCase {
    const char *line;
    std::vector<std::string> arguments;
};

// Outside quotes, whitespace separates arguments. Quotes group text, are removed, and can join
// pieces inside a word. Backslashes are literal unless a quote follows: an even run before a quote
// halves and the quote delimits (a\\"b c" gives a\b c), while an odd run halves and keeps a
// literal quote. Inside quotes, "" gives one quote, an unclosed quote runs to the end, and shell
// characters stay plain text.
TEST(Win32CommandLine, SplitCases) {
    const SplitCase cases[] = {
        {R"(notepad Logs\Bulk_Extract_Log_1.trc)", {"notepad", R"(Logs\Bulk_Extract_Log_1.trc)"}},
        {"prog a b  c", {"prog", "a", "b", "c"}},
        {" \t prog\targ  ", {"prog", "arg"}},
        {R"(prog "a b" c)", {"prog", "a b", "c"}},
        {R"(prog a"b c"d)", {"prog", "ab cd"}},
        {R"(prog a\\b)", {"prog", R"(a\\b)"}},
        {R"(prog a\"b)", {"prog", R"(a"b)"}},
        {R"(prog a\\"b c")", {"prog", R"(a\b c)"}},
        {R"(prog a\\\"b)", {"prog", R"(a\"b)"}},
        {R"(prog "a""b")", {"prog", R"(a"b)"}},
        {R"(prog "a\" b")", {"prog", R"(a" b)"}},
        {R"(prog "a\\" b)", {"prog", R"(a\)", "b"}},
        {R"(prog a\)", {"prog", R"(a\)"}},
        {R"(prog "")", {"prog", ""}},
        {R"(prog "" "")", {"prog", "", ""}},
        {R"(prog "unclosed arg)", {"prog", "unclosed arg"}},
        {R"("C:\Program Files\app.exe" x)", {R"(C:\Program Files\app.exe)", "x"}},
        {R"(C:\dir\"x y" z)", {R"(C:\dir\x y)", "z"}},
        {"prog $HOME;rm -rf x|y `z` *", {"prog", "$HOME;rm", "-rf", "x|y", "`z`", "*"}},
        {"", {}},
        {"   ", {}},
    };
    for (const SplitCase &c : cases) EXPECT_EQ(qx::win32::split_command_line(c.line), c.arguments) << c.line;
}

// ---- processes ------------------------------------------------------------------------------

int exit_status(DWORD pid) {
    // Reaps the child. It returns -1 when the wait fails or the child did not end through exit.
    int status = 0;
    if (waitpid(pid_t(pid), &status, 0) != pid_t(pid)) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Sets or clears an environment variable for one test.
class ScopedVariable {
public:
    // A null value unsets the variable. Only the name pointer is kept, so the name must live as
    // long as the object.
    ScopedVariable(const char *name, const char *value) : name_(name) {
        if (const char *old = getenv(name)) saved_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedVariable() {
        if (saved_) setenv(name_, saved_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char *name_;
    std::optional<std::string> saved_;
};

class Win32Process : public ::testing::Test {
protected:
    // Starts `line` in the test's folder; the process information on success.
    std::optional<PROCESS_INFORMATION> start(std::string line, void *environment = nullptr) {
        // line is taken by value because CreateProcessA is given a writable buffer.
        STARTUPINFOA startup{sizeof(STARTUPINFOA), 0, 0};
        PROCESS_INFORMATION process{};
        if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, environment, folder_.path().c_str(),
                            &startup, &process))
            return std::nullopt;
        return process;
    }
    // Runs `line` with its standard output going to a file, and returns what it wrote.
    std::string output_of(const std::string &line, void *environment = nullptr) {
        const std::string file = folder_.file("stdout.txt");
        // stdout is flushed first, so the test's own buffered output does not land in the file.
        std::fflush(stdout);
        const int saved = dup(1);
        const int out = open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        dup2(out, 1);
        close(out);
        const auto process = start(line, environment);
        // Standard output is put back right after the start, yet the file still gets the child's
        // output, because the child took its copy of descriptor 1 when it started.
        dup2(saved, 1);
        close(saved);
        if (!process) return "(not started)";
        EXPECT_EQ(exit_status(process->dwProcessId), 0);
        close_handles(*process);
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void close_handles(const PROCESS_INFORMATION &process) {
        EXPECT_TRUE(CloseHandle(process.hProcess));
        EXPECT_TRUE(CloseHandle(process.hThread));
    }
    TempFolder folder_;
};

// No shell runs the line, so every shell character becomes part of a file name that touch creates.
TEST_F(Win32Process, ArgumentsReachTheProgramLiterally) {
    const auto process = start(R"(touch "a;b" $HOME `x` "my file" 'q' a|b >c)");
    ASSERT_TRUE(process);
    EXPECT_EQ(exit_status(process->dwProcessId), 0);
    close_handles(*process);
    for (const char *name : {"a;b", "$HOME", "`x`", "my file", "'q'", "a|b", ">c"})
        EXPECT_TRUE(exists(folder_.file(name))) << name;
}

TEST_F(Win32Process, QuotedArgumentsEndToEnd) {
    // printf repeats "[%s]" for each argument: c\"d gives c"d, e\\f keeps both backslashes because
    // no quote follows, "g\\" gives g\, and "" gives an empty argument.
    EXPECT_EQ(output_of(R"(printf "[%s]" "a b" c\"d e\\f "g\\" "")"), R"([a b][c"d][e\\f][g\][])");
}

TEST_F(Win32Process, EnvironmentBlockIsTheChildsEnvironment) {
    // The block is a list of NUL-ended name=value strings. The literal adds the final NUL. The env
    // output shows exactly these two, so nothing is inherited from the parent.
    char block[] = "QX_FIRST=1\0QX_SECOND=two words\0";
    EXPECT_EQ(output_of("env", block), "QX_FIRST=1\nQX_SECOND=two words\n");
}

TEST_F(Win32Process, ExitStatusOfTheChild) {
    const auto ok = start("true");
    const auto failed = start("false");
    ASSERT_TRUE(ok && failed);
    EXPECT_GT(ok->dwProcessId, 0u);
    // The process and thread handles are distinct, and each must be closed on its own.
    EXPECT_NE(ok->hProcess, ok->hThread);
    EXPECT_EQ(exit_status(ok->dwProcessId), 0);
    EXPECT_EQ(exit_status(failed->dwProcessId), 1);
    close_handles(*ok);
    close_handles(*failed);
}

// The application name is the program run. The line's first word is taken as the program's own
// name and not passed on, so touch creates only "created".
TEST_F(Win32Process, ApplicationNameIsTheProgram) {
    char line[] = "ignored created";
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessA("touch", line, nullptr, nullptr, FALSE, 0, nullptr, folder_.path().c_str(), nullptr, &process));
    EXPECT_EQ(exit_status(process.dwProcessId), 0);
    close_handles(process);
    EXPECT_TRUE(exists(folder_.file("created")));
    EXPECT_FALSE(exists(folder_.file("ignored")));
}

TEST_F(Win32Process, ProgramThatCannotStartFails) {
    EXPECT_FALSE(start("qx-no-such-program --flag"));
    EXPECT_EQ(GetLastError(), DWORD(ENOENT));
    // A path to a file that is not a program, a blank line (EINVAL) and a missing working folder
    // (ENOENT) all fail to start.
    EXPECT_FALSE(start(folder_.file("not-a-program")));
    EXPECT_FALSE(start("   "));
    EXPECT_EQ(GetLastError(), DWORD(EINVAL));
    char line[] = "true";
    PROCESS_INFORMATION process{};
    EXPECT_FALSE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, folder_.file("missing").c_str(),
                                nullptr, &process));
    EXPECT_EQ(GetLastError(), DWORD(ENOENT));
}

TEST_F(Win32Process, HandlesCloseOnce) {
    const auto process = start("true");
    ASSERT_TRUE(process);
    EXPECT_EQ(exit_status(process->dwProcessId), 0);
    close_handles(*process);
    // A second close of the same handle fails with EBADF.
    EXPECT_FALSE(CloseHandle(process->hProcess));
    EXPECT_EQ(GetLastError(), DWORD(EBADF));
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

// A child whose handle is closed once it has ended is collected then, leaving no zombie.
TEST_F(Win32Process, ClosingTheHandleCollectsAnEndedChild) {
    const auto process = start("true");
    ASSERT_TRUE(process);
    siginfo_t info{};
    // WNOWAIT waits for the exit but leaves the child unreaped. ECHILD after the close then shows
    // that closing the handle collected it.
    ASSERT_EQ(waitid(P_PID, id_t(process->dwProcessId), &info, WEXITED | WNOWAIT), 0);
    close_handles(*process);
    EXPECT_EQ(waitpid(pid_t(process->dwProcessId), nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

class Win32Notepad : public Win32Process {
protected:
    // Creates Logs because the editor is given a path inside it.
    void SetUp() override { ASSERT_EQ(mkdir(folder_.file("Logs").c_str(), 0755), 0); }
    std::string log() const { return folder_.file("Logs/Bulk_Replace_Log_1.trc"); }
    // The editor is asked to open the log; it has ended when the call returns.
    bool open_log(const std::string &notepad = "notepad") {
        const auto process = start(notepad + R"( "Logs\Bulk_Replace_Log_1.trc")");
        if (process) close_handles(*process);
        return bool(process);
    }
    // Each test starts with VISUAL and EDITOR unset, and the originals come back afterwards. A
    // test's own ScopedVariable is destroyed first, restoring this unset state before these
    // members restore the originals.
    ScopedVariable visual_{"VISUAL", nullptr};
    ScopedVariable editor_{"EDITOR", nullptr};
};

// VISUAL takes priority, since EDITOR names a program that does not exist. A value of "touch -m"
// is split into a program and its arguments. The editor name is recognised in any case, with
// ".exe", and with a folder in front.
TEST_F(Win32Notepad, VisualEditorOpensTheFile) {
    ScopedVariable visual("VISUAL", "touch -m");
    ScopedVariable editor("EDITOR", "qx-no-such-editor");
    for (const char *name : {"notepad", "NOTEPAD.EXE", "Notepad.exe", R"(C:\Windows\notepad.exe)"}) {
        ASSERT_TRUE(open_log(name)) << name;
        EXPECT_TRUE(exists(log())) << name;
        ASSERT_EQ(unlink(log().c_str()), 0);
    }
}

TEST_F(Win32Notepad, EditorWhenNoVisual) {
    ScopedVariable editor("EDITOR", "touch");
    ASSERT_TRUE(open_log());
    EXPECT_TRUE(exists(log()));
}

// PATH holds only the new bin folder. "more" alone is found, then with "less" added the log still
// opens, and with neither the start fails with ENOENT.
TEST_F(Win32Notepad, PagerOnThePathWhenNoEditor) {
    const std::string bin = folder_.file("bin");
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    const std::string touch = exists("/usr/bin/touch") ? "/usr/bin/touch" : "/bin/touch";
    ScopedVariable path("PATH", bin.c_str());
    for (const char *pager : {"more", "less"}) {
        ASSERT_EQ(symlink(touch.c_str(), (bin + "/" + pager).c_str()), 0);
        ASSERT_TRUE(open_log()) << pager;
        EXPECT_TRUE(exists(log())) << pager;
        ASSERT_EQ(unlink(log().c_str()), 0);
    }
    ASSERT_EQ(unlink((bin + "/less").c_str()), 0);
    ASSERT_EQ(unlink((bin + "/more").c_str()), 0);
    EXPECT_FALSE(open_log());
    EXPECT_EQ(GetLastError(), DWORD(ENOENT));
}

TEST_F(Win32Notepad, EditorThatCannotStartFails) {
    ScopedVariable visual("VISUAL", "qx-no-such-editor");
    EXPECT_FALSE(open_log());
    EXPECT_EQ(GetLastError(), DWORD(ENOENT));
}

// ---- libraries ------------------------------------------------------------------------------

constexpr const char *answer_symbol = "_ZN8qxplugin6answerEi";
// The exact mangled symbols are needed, because GetProcAddress does not match the plain name (see
// MangledNamesAreTheSymbols).
constexpr const char *times_called_symbol = "_ZN8qxplugin12times_calledEv";

// Returns -1 when the symbol is missing. The tests rely on the library's answer doubling its
// argument, so 21 gives 42.
int ask(HMODULE module, int question) {
    auto answer = reinterpret_cast<int (*)(int)>(GetProcAddress(module, answer_symbol));
    return answer ? answer(question) : -1;
}

// The test library is built beside the suite library as libqxtestplugin.so.
std::string plugin_path() {
    // dladdr on LoadLibraryA gives the file of the library holding it, and its folder part is kept
    // to build the sibling path.
    Dl_info info{};
    dladdr(reinterpret_cast<void *>(&LoadLibraryA), &info);
    const std::string suite = info.dli_fname;
    return suite.substr(0, suite.rfind('/') + 1) + "libqxtestplugin.so";
}

// A ".dll" name in any case is mapped to "lib" plus the lowercase name plus ".so" beside the suite
// library, and the real file name also loads.
TEST(Win32Libraries, DllNameIsFoundBesideTheSuiteWithoutCase) {
    for (const char *name : {"qxtestplugin.dll", "QXTestPlugin.DLL", "QXTESTPLUGIN.Dll", "libqxtestplugin.so"}) {
        HMODULE module = LoadLibraryA(name);
        ASSERT_NE(module, nullptr) << name;
        EXPECT_EQ(ask(module, 21), 42) << name;
        EXPECT_TRUE(FreeLibrary(module));
    }
}

TEST(Win32Libraries, MangledNamesAreTheSymbols) {
    HMODULE module = LoadLibraryA("qxtestplugin.dll");
    ASSERT_NE(module, nullptr);
    auto times_called = reinterpret_cast<int (*)()>(GetProcAddress(module, times_called_symbol));
    ASSERT_NE(times_called, nullptr);
    const int before = times_called();
    ask(module, 1);
    EXPECT_EQ(times_called(), before + 1);
    // A plain name fails with ENOENT. A name pointer holding the integer 3 is refused with EINVAL.
    EXPECT_EQ(GetProcAddress(module, "answer"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ENOENT));
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<const char *>(uintptr_t(3))), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(EINVAL));
    FreeLibrary(module);
}

// When a folder is given, only that folder is searched. "REPORTS.dll" finds libReports.so,
// "other.DLL" finds Other.dll as is, and the backslash separator is accepted. qxtestplugin.dll is
// not found there even though it sits beside the suite.
TEST(Win32Libraries, NameWithAFolderIsLookedForThere) {
    TempFolder folder;
    std::filesystem::copy_file(plugin_path(), folder.file("libReports.so"));
    std::filesystem::copy_file(plugin_path(), folder.file("Other.dll"));
    for (const std::string &name : {folder.path() + "\\REPORTS.dll", folder.file("reports.DLL"), folder.file("other.DLL")}) {
        HMODULE module = LoadLibraryA(name.c_str());
        ASSERT_NE(module, nullptr) << name;
        EXPECT_EQ(ask(module, 5), 10);
        FreeLibrary(module);
    }
    EXPECT_EQ(LoadLibraryA(folder.file("qxtestplugin.dll").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ENOENT));
}

// A name not found beside the suite is left to the system search, which finds libm.so.6.
TEST(Win32Libraries, SystemSearchPathIsUsedLast) {
    HMODULE module = LoadLibraryA("libm.so.6");
    ASSERT_NE(module, nullptr);
    auto cosine = reinterpret_cast<double (*)(double)>(GetProcAddress(module, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(Win32Libraries, MissingOrBrokenLibrariesFail) {
    EXPECT_EQ(LoadLibraryA("qx-no-such-library.dll"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ENOENT));
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(EINVAL));
    TempFolder folder;
    std::ofstream(folder.file("libBroken.so")) << "not a library";
    EXPECT_EQ(LoadLibraryA(folder.file("broken.dll").c_str()), nullptr);
    // A file that exists but is not a library fails with ENOEXEC rather than ENOENT.
    EXPECT_EQ(GetLastError(), DWORD(ENOEXEC));
}

// Loading the same library twice gives the same handle and counts both loads. After the first free
// it still answers, and after the second its handle is refused with EBADF.
TEST(Win32Libraries, LoadsAreCountedAndFreedHandlesFail) {
    HMODULE first = LoadLibraryA("qxtestplugin.dll");
    HMODULE second = LoadLibraryA("QXTESTPLUGIN.DLL");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(ask(second, 4), 8);
    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_EQ(GetProcAddress(first, answer_symbol), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(EBADF));
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_FALSE(FreeLibrary(nullptr));
}

}  // namespace
