#include "platform/signals/end_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace tl::signals {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr unsigned char kStopByte = 0;  // no signal has number 0

// The write end of the pipe; read by the handler, which may run on any
// thread at any time.
std::atomic<int> g_writeFd{-1};
struct sigaction g_previous[3];

void OnSignal(int signo) {
    const int saved = errno;
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signo);
        [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);  // non-blocking: a full pipe drops it
    }
    errno = saved;
}

}  // namespace

std::unique_ptr<EndSignalWatcher> EndSignalWatcher::Start(std::function<void(int)> onSignal) {
    if (!onSignal || g_writeFd.load() >= 0) return nullptr;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
    std::unique_ptr<EndSignalWatcher> w(new EndSignalWatcher());
    w->readFd_ = fds[0];
    w->onSignal_ = std::move(onSignal);
    g_writeFd.store(fds[1]);
    struct sigaction sa{};
    sa.sa_handler = &OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &sa, &g_previous[i]);
    w->thread_ = std::thread([p = w.get()] { p->Run(); });
    return w;
}

EndSignalWatcher::~EndSignalWatcher() {
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
    const int fd = g_writeFd.exchange(-1);
    if (fd >= 0) {
        // The handlers are gone, so nothing else writes now; a blocking
        // write makes sure the thread sees the stop.
        ::fcntl(fd, F_SETFL, 0);
        const unsigned char stop = kStopByte;
        [[maybe_unused]] ssize_t n = ::write(fd, &stop, 1);
    }
    if (thread_.joinable()) thread_.join();
    if (fd >= 0) ::close(fd);
    if (readFd_ >= 0) ::close(readFd_);
}

void EndSignalWatcher::Run() {
    pthread_setname_np(pthread_self(), "signals");
    // The handlers may run on any thread but this one needs no signals.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) {
        pollfd p{readFd_, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        unsigned char byte = 0;
        const ssize_t n = ::read(readFd_, &byte, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0 || byte == kStopByte) return;
        onSignal_(byte);
    }
}

}  // namespace tl::signals
