#include "platform/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace tl::process {
namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

struct SpawnAttr {
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    SpawnAttr() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnAttr() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// Waits for the child without blocking forever; true once reaped.
bool Reap(pid_t pid, int& status, bool block) {
    for (;;) {
        pid_t r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
        if (r == pid) return true;
        if (r == 0) return false;
        if (errno != EINTR) return true;  // nothing left to reap
    }
}

// The program's name, then its arguments, ended by a null pointer: the
// argument vector posix_spawn takes (it points into the strings given).
std::vector<char*> SpawnArguments(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

Result Run(const std::string& program, const std::vector<std::string>& arguments, const Limits& limits,
           const std::function<bool()>& shouldStop) {
    Result result;
    if (program.empty()) {
        result.errorText = "no program given";
        return result;
    }

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.errorText = std::strerror(errno);
        return result;
    }
    Fd readEnd(fds[0]);
    Fd writeEnd(fds[1]);

    SpawnAttr spawn;
    // dup2 onto 1 and 2 clears close-on-exec for those two descriptors only.
    posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, writeEnd.Get(), 1);
    posix_spawn_file_actions_adddup2(&spawn.actions, writeEnd.Get(), 2);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&spawn.attr, &none);
    posix_spawnattr_setsigdefault(&spawn.attr, &defaults);
    posix_spawnattr_setpgroup(&spawn.attr, 0);
    posix_spawnattr_setflags(&spawn.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv = SpawnArguments(program, arguments);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &spawn.actions, &spawn.attr, argv.data(), environ);
    writeEnd.Close();
    if (rc != 0) {
        result.errorText = std::strerror(rc);
        return result;
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limits.timeoutMs);
    Outcome killedFor = Outcome::Exited;
    char buffer[16384];
    for (;;) {
        if (shouldStop && shouldStop()) {
            killedFor = Outcome::Stopped;
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            killedFor = Outcome::TimedOut;
            break;
        }
        pollfd p{readEnd.Get(), POLLIN, 0};
        int n = ::poll(&p, 1, static_cast<int>(left < 100 ? left : 100));
        if (n < 0 && errno != EINTR) break;
        if (n <= 0) continue;
        ssize_t got = ::read(readEnd.Get(), buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) break;  // every writer closed the pipe
        size_t room = limits.maxOutputBytes - result.output.size();
        if (static_cast<size_t>(got) >= room) {
            result.output.append(buffer, room);
            killedFor = Outcome::OutputTooLarge;
            break;
        }
        result.output.append(buffer, static_cast<size_t>(got));
    }
    readEnd.Close();

    int status = 0;
    if (killedFor != Outcome::Exited) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        Reap(pid, status, true);
        result.outcome = killedFor;
        return result;
    }
    // The output is closed; a child that keeps running without it still gets
    // only the rest of the time bound.
    while (!Reap(pid, status, false)) {
        if (Clock::now() >= deadline || (shouldStop && shouldStop())) {
            ::kill(-pid, SIGKILL);
            Reap(pid, status, true);
            result.outcome = Clock::now() >= deadline ? Outcome::TimedOut : Outcome::Stopped;
            return result;
        }
        ::usleep(20000);
    }
    if (WIFEXITED(status)) {
        result.outcome = Outcome::Exited;
        result.exitCode = WEXITSTATUS(status);
    } else {
        result.outcome = Outcome::Signalled;
    }
    return result;
}

std::string StartDetached(const std::string& program, const std::vector<std::string>& arguments) {
    if (program.empty()) return "no program given";
    SpawnAttr spawn;
    posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&spawn.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&spawn.actions, 2, "/dev/null", O_WRONLY, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&spawn.attr, &none);
    posix_spawnattr_setsigdefault(&spawn.attr, &defaults);
    posix_spawnattr_setflags(&spawn.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    std::vector<char*> argv = SpawnArguments(program, arguments);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &spawn.actions, &spawn.attr, argv.data(), environ);
    return rc == 0 ? std::string() : std::string(std::strerror(rc));
}

}  // namespace tl::process
