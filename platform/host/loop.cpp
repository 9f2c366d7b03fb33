// The host's processing loop and window services: the module waits in wp_proc while the host
// dispatches its queued messages; the session ends when the queue runs dry.
#include "host_internal.h"

#include "rm_engine.h"

void fp_init(int) {}
void MpInit(int, int) {}
void wp_init(int) {}
void fp_qxstdenv(int) {}

int wp_proc(void *) {
    int reason;
    int32_t parameter;
    if (qx::host::take_stop_reason(&reason, &parameter, false)) return WP_STOP_REASON;
    MSG message;
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        // The session ends. A failure stays in the record manager's first_commit_failure, which
        // the host reports when the command ends.
        (void)qx::rm::flush_all();
        return WP_END;
    }
    if (message.message == WM_QUIT) return WP_END_ALT;
    TranslateMessage(&message);
    DispatchMessageA(&message);
    return WP_NOTHING;
}

int wp_stopprocreason(void *, int *reason, int32_t *parameter) {
    int r;
    int32_t p;
    if (!qx::host::take_stop_reason(&r, &p, true)) return 0;
    if (reason) *reason = r;
    if (parameter) *parameter = p;
    return 1;
}

int wp_lastkeypressed(void) { return 0; }
void wp_pass2os(int) {}

HWND wp_getparentwindow(void) { return qx::host::main_window(); }
