#pragma once
// The signals that ask the program to end: SIGTERM (logout, shutdown,
// `kill`), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal or the
// session went away). The signal handler only writes the signal's number
// to a pipe; a thread of its own ("signals") reads it and calls the
// callback, which may post to the GUI thread. So the program learns of the
// signal at once, whatever its loop is doing.

#include <functional>
#include <memory>
#include <thread>

namespace tl::signals {

class EndSignalWatcher {
public:
    // Installs the handlers and starts the thread; null when the pipe or a
    // handler cannot be had. `onSignal` runs on the watcher's thread, once
    // per signal received. Only one watcher may exist at a time.
    static std::unique_ptr<EndSignalWatcher> Start(std::function<void(int signalNumber)> onSignal);
    // Restores the handlers that were there before and joins the thread.
    ~EndSignalWatcher();
    EndSignalWatcher(const EndSignalWatcher&) = delete;
    EndSignalWatcher& operator=(const EndSignalWatcher&) = delete;

private:
    EndSignalWatcher() = default;
    void Run();

    int readFd_ = -1;
    std::function<void(int)> onSignal_;
    std::thread thread_;
};

}  // namespace tl::signals
