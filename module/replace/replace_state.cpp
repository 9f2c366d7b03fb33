// The replace's module-wide state and how its steps report.
#include "replace_steps.h"

#include "client_context.h"
#include "ui_services.h"

#include <cstdio>
#include <cstring>

ReplaceState g_replace;

void ResetReplaceState() { g_replace = ReplaceState{}; }

// A count of zero or below changes nothing and logs no line.
void ReplaceLost(int64_t count, const std::string &line) {
    if (count <= 0) return;
    g_replace.lost += count;
    g_replace.log.push_back(line);
}

void ReplaceNotice(const char *title, const char *text) {
    if (g_replace.bulk) {
        // In a bulk replace the text becomes a log line prefixed with the client identifier
        // instead of a box, and a null text logs as empty.
        g_replace.log.push_back(std::string(g_client.client_id) + ":  " + (text ? text : ""));
        return;
    }
    Anykey_gfor010(title, text);
}

void ReplaceStatus(const char *text) {
    // Kept in the state as well as shown, cut to 70 characters.
    std::snprintf(g_replace.progress_text, sizeof g_replace.progress_text, "%s", text ? text : "");
    dsp(g_replace.progress_text);
}
