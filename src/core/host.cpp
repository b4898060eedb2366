/*
 * Keeps the window host in an atomic pointer so any thread can post to it; release/acquire makes
 * the stored host visible before use.
 */
#include "core/host.h"

#include <atomic>

namespace tl {

namespace {
std::atomic<WindowHost*> g_host{nullptr};
}

WindowHost* Host() { return g_host.load(std::memory_order_acquire); }

void SetHost(WindowHost* host) { g_host.store(host, std::memory_order_release); }

void PostToMain(unsigned msg, uintptr_t wParam, intptr_t lParam) {
    if (WindowHost* host = Host()) host->PostMessage(msg, wParam, lParam);
}

}  // namespace tl
