/*
 * Keeps one running instance per user and lets later starts hand their files to it. The first
 * start takes an exclusive flock on a lock file in a private runtime folder and binds a Unix
 * socket beside it. A later start finds the lock held, connects and sends one framed message
 * through SendCopyData. InstanceServer accepts connections on its own thread and passes messages
 * with dwData 1 or 2 to the handler on the GUI thread through dispatch. It waits on a condition
 * variable for the result, tagged with a serial number, then writes one answer byte back. The
 * destructor stops the thread through an eventfd and the shared stopping flag.
 */
#include "platform/instance/instance.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace tl::instance {

namespace {

// Owns a file descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { if (fd_ >= 0) ::close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Hands ownership to the caller: after release the destructor no longer closes the descriptor.
    int release() { int f = fd_; fd_ = -1; return f; }

private:
    int fd_;
};

// Starts that arrive together wait in the queue until the server runs.
constexpr int kListenBacklog = 64;

bool IsAbsolute(const std::string& p) { return !p.empty() && p[0] == '/'; }

// Creates `path` (mode 0700) or accepts an existing real folder of `uid`,
// removing group and other access.
bool MakePrivateFolder(const std::string& path, uid_t uid) {
    // EEXIST is accepted so that an existing entry is checked below instead of failing.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    // lstat does not follow a symbolic link, so a link placed at `path` fails the S_ISDIR test and
    // is refused.
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != uid) return false;
    // Mode is reset only when group or other bits are set; for example 0755 & 077 = 055, which is
    // nonzero, so it becomes 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

bool FillAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path and its NUL must fit in sun_path, so a path exactly as long as sun_path is
    // rejected; the memset keeps the rest zeroed.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

void PutLe32(uint8_t* p, uint32_t v) {
    // Little-endian: 0x01020304 is stored as bytes 04 03 02 01.
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t GetLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads exactly `size` bytes, each wait bounded by `timeoutMs` overall.
bool ReadAll(int fd, uint8_t* data, size_t size, int timeoutMs) {
    // The deadline is fixed once and the remaining time is recomputed on each pass; with 2000 ms,
    // if the first chunk took 1500 ms, later polls get only 500 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t got = 0;
    while (got < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, int(left));
        if (r < 0 && errno == EINTR) continue;
        // r == 0 is a timeout; either that or a poll error ends the read.
        if (r <= 0) return false;
        const ssize_t n = ::recv(fd, data + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        // n == 0 means the peer closed before all the bytes arrived.
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    size_t sent = 0;
    while (sent < size) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE,
        // which would end the process.
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

bool PeerIsUs(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // SO_PEERCRED reports the credentials the peer had when it connected or listened, and they are
    // compared with this process's effective uid.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::geteuid();
}

// Binds and listens on `path` (replacing a stale socket of an instance that
// died); -1 on failure. Only the holder of the lock calls this.
int BindListener(const std::string& path) {
    sockaddr_un addr;
    if (!FillAddress(path, addr)) return -1;
    // The non-blocking listener lets accept4 in Run fail at once, instead of blocking, if a
    // pending connection is gone by then.
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return -1;
    ::unlink(path.c_str());
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    ::chmod(path.c_str(), 0600);
    if (::listen(fd.get(), kListenBacklog) != 0) {
        ::unlink(path.c_str());
        return -1;
    }
    // Released so the Fd wrapper does not close it; the caller owns the descriptor.
    return fd.release();
}

}  // namespace

std::string PrepareRuntimeFolder(const std::string& runtimeDir, uid_t uid) {
    // An empty or relative runtime directory is skipped and the /tmp fallback is used.
    if (IsAbsolute(runtimeDir)) {
        struct stat st;
        if (::stat(runtimeDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            // For example "/run/user/1000/" and "/run/user/1000" both give
            // "/run/user/1000/tunelark".
            const std::string folder = runtimeDir + (runtimeDir.back() == '/' ? "" : "/") + "tunelark";
            if (MakePrivateFolder(folder, uid)) return folder;
        }
    }
    // For uid 1000 this is "/tmp/tunelark-1000"; an empty result means neither folder could be
    // made or accepted.
    const std::string fallback = "/tmp/tunelark-" + std::to_string(uid);
    return MakePrivateFolder(fallback, uid) ? fallback : std::string{};
}

std::string RuntimeFolder() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    return PrepareRuntimeFolder(dir ? dir : "", ::geteuid());
}

// ---- lock ----

InstanceLock::~InstanceLock() {
    // listenFd_ is -1 once TakeListener handed it to a server, which then removes the socket file
    // itself.
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(socketPath_.c_str());
    }
    if (fd_ >= 0) ::close(fd_);  // closing releases the flock
}

int InstanceLock::TakeListener() {
    // Leaves -1 behind so that this destructor neither closes the descriptor nor unlinks the path.
    const int fd = listenFd_;
    listenFd_ = -1;
    return fd;
}

InstanceLock::Result InstanceLock::TryAcquire(const std::string& folder,
                                              std::unique_ptr<InstanceLock>& lock) {
    if (folder.empty()) return Result::Failed;
    const std::string path = folder + "/" + kLockName;
    // O_NOFOLLOW makes the open fail if the lock name is a symbolic link.
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return Result::Failed;
    // LOCK_NB returns at once; EWOULDBLOCK means another open file description holds the lock, so
    // the caller may hand over instead.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? Result::HeldElsewhere : Result::Failed;
    // The lock lasts as long as this descriptor stays open.
    lock.reset(new InstanceLock(fd.release()));
    return Result::Acquired;
}

InstanceLock::Result InstanceLock::TryAcquireAndListen(const std::string& folder,
                                                       std::unique_ptr<InstanceLock>& lock) {
    const Result r = TryAcquire(folder, lock);
    if (r != Result::Acquired) return r;
    // Without a socket this instance still runs; later starts then find no
    // one to hand over to and, after waiting for the lock, start their own.
    lock->socketPath_ = folder + "/" + kSocketName;
    // A bind failure leaves listenFd_ at -1 but the result stays Acquired.
    lock->listenFd_ = BindListener(lock->socketPath_);
    return r;
}

// ---- sender ----

int SendCopyData(const std::string& folder, uint32_t dwData, const std::vector<uint8_t>& payload,
                 int answerTimeoutMs) {
    // Oversized payloads are refused before connecting, because the receiver would close the
    // connection on them without answering.
    if (folder.empty() || payload.size() > kMaxPayloadBytes) return -1;
    sockaddr_un addr;
    if (!FillAddress(folder + "/" + kSocketName, addr)) return -1;
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return -1;
    // This fails when no socket file exists or no one listens on it.
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    // The listener must be this user's too.
    if (!PeerIsUs(fd.get())) return -1;
    // For dwData 1 and a 6-byte payload the message is 01 00 00 00 06 00 00 00 followed by the 6
    // bytes, 14 in all.
    std::vector<uint8_t> msg(8 + payload.size());
    PutLe32(msg.data(), dwData);
    PutLe32(msg.data() + 4, uint32_t(payload.size()));
    if (!payload.empty()) std::memcpy(msg.data() + 8, payload.data(), payload.size());
    if (!WriteAll(fd.get(), msg.data(), msg.size())) return -1;
    uint8_t answer = 0;
    // A receiver that gives up on the handler closes the connection without a byte, so this read
    // fails and -1 is returned.
    if (!ReadAll(fd.get(), &answer, 1, answerTimeoutMs)) return -1;
    return answer;
}

// ---- receiver ----

struct InstanceServer::Shared {
    std::mutex mutex;
    std::condition_variable cv;
    bool stopping = false;         // guarded by mutex
    Handler handler;               // GUI thread only
    uint64_t serial = 0;           // guarded by mutex: message being answered
    bool answered = false;         // guarded by mutex
    int answer = 0;                // guarded by mutex
};

std::unique_ptr<InstanceServer> InstanceServer::Start(const std::string& folder, Dispatch dispatch,
                                                      Handler handler) {
    if (folder.empty()) return nullptr;
    const std::string path = folder + "/" + kSocketName;
    // A failed bind gives -1, which Serve turns into nullptr.
    return Serve(BindListener(path), path, std::move(dispatch), std::move(handler));
}

std::unique_ptr<InstanceServer> InstanceServer::Start(InstanceLock& lock, Dispatch dispatch, Handler handler) {
    std::string path = lock.socketPath_;
    // The path is copied before the listener is taken; a lock without a listener yields -1 and
    // therefore nullptr.
    return Serve(lock.TakeListener(), std::move(path), std::move(dispatch), std::move(handler));
}

std::unique_ptr<InstanceServer> InstanceServer::Serve(int listenFd, std::string socketPath, Dispatch dispatch,
                                                      Handler handler) {
    // Ownership is taken at once, so every early return below closes the listener.
    Fd fd(listenFd);
    if (fd.get() < 0) return nullptr;
    // No server will read this socket, so its file is removed.
    if (!dispatch || !handler) {
        ::unlink(socketPath.c_str());
        return nullptr;
    }
    // The destructor writes to this eventfd to wake the poll in Run.
    Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wake.get() < 0) {
        ::unlink(socketPath.c_str());
        return nullptr;
    }
    // Built with new because the constructor is private.
    std::unique_ptr<InstanceServer> server(new InstanceServer());
    server->socketPath_ = std::move(socketPath);
    server->listenFd_ = fd.release();
    server->wakeFd_ = wake.release();
    server->shared_ = std::make_shared<Shared>();
    server->shared_->handler = std::move(handler);
    server->dispatch_ = std::move(dispatch);
    // The thread starts only after every field is set, since Run reads them; it keeps a raw
    // pointer, which stays valid because the destructor joins before members are destroyed.
    server->thread_ = std::thread([s = server.get()] { s->Run(); });
    return server;
}

InstanceServer::~InstanceServer() {
    // stopping is set under the mutex before the notify, so a Serve waiting on the condition
    // variable wakes, sees it and gives up, and Run then returns.
    if (shared_) {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->stopping = true;
    }
    if (shared_) shared_->cv.notify_all();
    if (wakeFd_ >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
    // Joining before the descriptors are closed keeps the thread from polling a closed descriptor.
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(socketPath_.c_str());
    }
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void InstanceServer::Run() {
    pthread_setname_np(pthread_self(), "instance");
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // Waits without a timeout; only a connection, the eventfd or a signal wakes it.
        const int r = ::poll(fds, 2, -1);
        if (r < 0 && errno == EINTR) continue;
        // A readable wake descriptor or a poll error other than EINTR ends the thread.
        if (r < 0 || (fds[1].revents & POLLIN)) return;
        if (!(fds[0].revents & POLLIN)) continue;
        // conn closes the accepted socket when the loop iteration ends, answered or not.
        Fd conn(::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC));
        if (conn.get() < 0) continue;
        if (!PeerIsUs(conn.get())) continue;  // another user's process: refused unread
        // Connections are handled one at a time, so a sender waits behind the current message's
        // read timeouts and handler wait.
        Serve(conn.get());
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->stopping) return;
    }
}

void InstanceServer::Serve(int fd) {
    uint8_t header[8];
    if (!ReadAll(fd, header, sizeof header, kReadTimeoutMs)) return;
    const uint32_t dwData = GetLe32(header);
    const uint32_t size = GetLe32(header + 4);
    // An oversized length closes the connection unanswered, so the sender gets -1.
    if (size > kMaxPayloadBytes) return;
    std::vector<uint8_t> payload(size);
    if (size > 0 && !ReadAll(fd, payload.data(), size, kReadTimeoutMs)) return;  // truncated
    uint8_t answer = 0;
    // Other dwData values are answered 0 without reaching the handler.
    if (dwData == 1 || dwData == 2) {
        uint64_t serial;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            // Each message gets a new serial, so a queued call left over from an earlier timed-out
            // message sees a mismatch and does nothing.
            serial = ++shared_->serial;
            shared_->answered = false;
        }
        // The queued call keeps the shared state alive; after the server is
        // gone it finds `stopping` set and does nothing.
        std::shared_ptr<Shared> shared = shared_;
        dispatch_([shared, serial, dwData, payload = std::move(payload)] {
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                if (shared->stopping || shared->serial != serial) return;
            }
            const int result = shared->handler(dwData, payload);
            std::lock_guard<std::mutex> lock(shared->mutex);
            // Checked again because a timeout may have advanced serial while the handler ran; the
            // result is then dropped.
            if (shared->serial != serial) return;
            shared->answer = result;
            shared->answered = true;
            shared->cv.notify_all();
        });
        std::unique_lock<std::mutex> lock(shared_->mutex);
        // The predicate guards against spurious wakeups and also ends the wait when the server is
        // stopping.
        shared_->cv.wait_for(lock, std::chrono::milliseconds(kAnswerTimeoutMs),
                             [&] { return shared_->answered || shared_->stopping; });
        // Example: a handler that takes 12 s misses the 10 s wait; the serial is bumped at 10 s,
        // the connection closes without a byte, and the result at 12 s is discarded.
        if (!shared_->answered) {
            ++shared_->serial;  // a late run of the queued call is dropped
            return;
        }
        // Only the low 8 bits are kept: 257 becomes 1 and -1 becomes 255.
        answer = uint8_t(shared_->answer);
    }
    WriteAll(fd, &answer, 1);
}

}  // namespace tl::instance
