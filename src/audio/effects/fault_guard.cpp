#include "audio/effects/fault_guard.h"

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>

namespace tl {
namespace {

struct GuardFrame {
    sigjmp_buf jump;
    volatile uint32_t code = 0;
    GuardFrame* outer = nullptr;
};

// Plain thread-local pointer: read from the signal handler.
thread_local GuardFrame* t_frame = nullptr;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
struct sigaction g_previous[NSIG];

uint32_t CodeOf(int sig, const siginfo_t* info) {
    switch (sig) {
        case SIGILL: return kFaultIllegalInstruction;
        case SIGFPE: return info != nullptr && info->si_code == FPE_INTDIV ? kFaultIntegerDivide : kFaultArithmetic;
        default: return kFaultAccessViolation;
    }
}

void OnFault(int sig, siginfo_t* info, void* context) {
    if (GuardFrame* frame = t_frame) {
        t_frame = frame->outer;
        frame->code = CodeOf(sig, info);
        siglongjmp(frame->jump, 1);
    }
    // Not ours: the handler that was there before takes it.
    const struct sigaction& prev = g_previous[sig];
    if ((prev.sa_flags & SA_SIGINFO) != 0 && prev.sa_sigaction != nullptr) {
        prev.sa_sigaction(sig, info, context);
        return;
    }
    if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN && prev.sa_handler != nullptr) {
        prev.sa_handler(sig);
        return;
    }
    // Default action: put it back and let the fault happen again (or raise
    // it again when it was sent rather than caused).
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
    if (info == nullptr || info->si_code <= 0) raise(sig);
}

void InstallHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = &OnFault;
        sa.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        for (int sig : kSignals) sigaction(sig, &sa, &g_previous[sig]);
    });
}

}  // namespace

uint32_t RunFaultGuarded(void (*fn)(void*), void* arg) {
    InstallHandlers();
    GuardFrame frame;
    frame.outer = t_frame;
    if (sigsetjmp(frame.jump, 1) != 0) {
        // The handler restored the outer frame already.
        return frame.code;
    }
    t_frame = &frame;
    uint32_t code = 0;
    try {
        fn(arg);
    } catch (...) {
        code = kFaultCppException;
    }
    t_frame = frame.outer;
    return code;
}

}  // namespace tl
