/*
 * Forwards status, title and timer requests to the function pointers the last SetStatusDisplay
 * stored, skipping any request whose pointer is null.
 */
#include "core/status_requests.h"

namespace tl {

namespace {
StatusDisplay g_display;  // GUI thread only
}

void SetStatusDisplay(const StatusDisplay& display) { g_display = display; }

void RefreshStatus() {
    if (g_display.refreshStatus != nullptr) g_display.refreshStatus();
}

void RefreshTitle() {
    if (g_display.refreshTitle != nullptr) g_display.refreshTitle();
}

void WakeStatusTimer() {
    if (g_display.wakeTimer != nullptr) g_display.wakeTimer();
}

}  // namespace tl
