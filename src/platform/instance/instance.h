#pragma once
// One running instance per user: a lock file held with flock, and a Unix
// socket on which the running instance receives the files of later starts.
//
// Both live in a private folder: $XDG_RUNTIME_DIR/tunelark, else
// /tmp/tunelark-<uid>; the folder is made with mode 0700, and an existing
// one is used only when it is a real folder owned by this user (group and
// other access are removed).
//
// A message is dwData (uint32 LE), cbData (uint32 LE), then cbData bytes
// (a UTF-16LE path with its NUL). The receiver answers one byte, the
// handler's result, after the handler ran on the GUI thread, so a sender
// waits as for a synchronous window message.

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tl::instance {

inline constexpr char kLockName[] = "instance.lock";
inline constexpr char kSocketName[] = "TunelarkWindow.sock";
// Largest payload accepted: 32768 UTF-16 units.
inline constexpr uint32_t kMaxPayloadBytes = 65536;
// How long the receiver waits for the rest of a message once it started.
inline constexpr int kReadTimeoutMs = 2000;
// How long either side waits for the handler's answer.
inline constexpr int kAnswerTimeoutMs = 10000;

// The private folder for `runtimeDir` ($XDG_RUNTIME_DIR; empty or relative
// means none) and `uid`, created or checked as above. Empty when no safe
// folder can be had.
std::string PrepareRuntimeFolder(const std::string& runtimeDir, uid_t uid);
// The same for this process's environment and effective user.
std::string RuntimeFolder();

// The lock of the running instance. Held until destroyed (or process exit).
class InstanceLock {
public:
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    enum class Result { Acquired, HeldElsewhere, Failed };
    // Tries once, without waiting. `lock` is set only when Acquired.
    static Result TryAcquire(const std::string& folder, std::unique_ptr<InstanceLock>& lock);
    // The same, and on success binds the instance socket while holding the
    // lock, in the same step: from then on a later start can connect and
    // hand its files over, even before the server runs (its messages wait
    // in the socket's queue). `lock` is set only when Acquired.
    static Result TryAcquireAndListen(const std::string& folder, std::unique_ptr<InstanceLock>& lock);

    // The listening socket bound by TryAcquireAndListen, handed to the
    // server (-1 when none or already taken).
    int TakeListener();

private:
    friend class InstanceServer;
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
    int listenFd_ = -1;
    std::string socketPath_;  // removed with the lock when never taken
};

// Sends one message to the instance listening in `folder` and waits for its
// answer. Returns the answer byte (0..255), or -1 when nobody listens, the
// peer is not this user, or no answer came in time.
int SendCopyData(const std::string& folder, uint32_t dwData, const std::vector<uint8_t>& payload,
                 int answerTimeoutMs = kAnswerTimeoutMs);

// The listening side, owned by the running instance's GUI thread.
class InstanceServer {
public:
    // Runs a function on the GUI thread later (wx: CallAfter). Any thread.
    using Dispatch = std::function<void(std::function<void()>)>;
    // GUI thread: one accepted message (dwData is 1 or 2); returns the answer.
    using Handler = std::function<int(uint32_t dwData, const std::vector<uint8_t>& payload)>;

    // Binds `folder`/TunelarkWindow.sock (replacing a stale one; call only
    // while holding the lock) and starts the listener thread. Null on failure.
    static std::unique_ptr<InstanceServer> Start(const std::string& folder, Dispatch dispatch,
                                                 Handler handler);
    // Serves the socket the lock bound (TryAcquireAndListen); null when the
    // lock has none.
    static std::unique_ptr<InstanceServer> Start(InstanceLock& lock, Dispatch dispatch, Handler handler);
    // Stops listening, wakes a pending wait, joins, removes the socket file.
    // From then on no start can hand files to this instance: they wait for
    // the lock instead. A message being handled gets no answer.
    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    struct Shared;  // state shared with calls queued on the GUI thread

private:
    InstanceServer() = default;
    static std::unique_ptr<InstanceServer> Serve(int listenFd, std::string socketPath, Dispatch dispatch,
                                                 Handler handler);
    void Run();
    void Serve(int fd);

    int listenFd_ = -1;
    int wakeFd_ = -1;  // eventfd: written by the destructor
    std::string socketPath_;
    std::shared_ptr<Shared> shared_;
    Dispatch dispatch_;
    std::thread thread_;
};

}  // namespace tl::instance
