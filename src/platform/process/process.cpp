/*
 * Runs an external program with standard input on /dev/null and standard output and error read
 * through pipes, in a process group of its own. Run stops it when the time bound passes, when the
 * output limit is reached or when the caller's stop check asks. In each case KillTree stops and
 * then kills the child's group, its descendants and any process still holding its pipes, found by
 * scanning /proc. LastLine picks the last non-blank line of captured error output for messages.
 * StartDetached launches a program in a new session with all three standard streams on /dev/null
 * and does not wait for it.
 */
#include "platform/process/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

extern char** environ;

namespace tl::process {
namespace {

class Fd {
public:
    // Owns one descriptor. Close sets it to -1, so the destructor never closes the same number
    // twice.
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

// Initialises the spawn attributes and file actions together and destroys both on every return.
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
    // Retries after a signal interrupt. Any other waitpid failure, such as no child left, also
    // counts as reaped, so callers never loop on it.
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

// Gives 0 when fstat fails.
ino_t InodeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

// The parent of each running process of /proc, and which of them hold one
// of `pipes` open (only our own processes' descriptors are readable).
struct ProcessTable {
    // Process id to parent id, for every entry whose stat line could be parsed and that is not a
    // zombie.
    std::map<pid_t, pid_t> parentOf;
    std::set<pid_t> pipeHolders;
};

ProcessTable ReadProcessTable(const std::vector<ino_t>& pipes) {
    ProcessTable table;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return table;
    const pid_t self = ::getpid();
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long value = std::strtol(entry->d_name, &end, 10);
        // Takes only names that are whole positive numbers, which are process ids, and skips this
        // process itself.
        if (end == entry->d_name || *end != '\0' || value <= 0 || value == self) continue;
        const pid_t p = static_cast<pid_t>(value);
        const std::string dir = std::string("/proc/") + entry->d_name;
        if (FILE* f = std::fopen((dir + "/stat").c_str(), "re")) {
            char line[1024];
            // Reads at most 1023 bytes and terminates them, so the string search below stays in
            // bounds.
            const size_t got = std::fread(line, 1, sizeof line - 1, f);
            std::fclose(f);
            line[got] = '\0';
            // "pid (name) state ppid ...": the name may hold blanks and ")".
            if (const char* close = std::strrchr(line, ')')) {
                char state = 0;
                int ppid = 0;
                // Reads the state and the parent id after the last ")", past any blanks or ")" in
                // the process name.
                if (std::sscanf(close + 1, " %c %d", &state, &ppid) == 2 && state != 'Z')
                    table.parentOf[p] = static_cast<pid_t>(ppid);
            }
        }
        // Descriptors are searched only when pipes were given, and only for processes whose stat
        // line was read.
        if (pipes.empty() || table.parentOf.find(p) == table.parentOf.end()) continue;
        DIR* fds = ::opendir((dir + "/fd").c_str());
        if (fds == nullptr) continue;
        while (dirent* fd = ::readdir(fds)) {
            struct stat st {};
            if (fd->d_name[0] == '.') continue;
            // stat follows the descriptor link to the file it names, so a pipe end reports the
            // pipe's inode.
            if (::stat((dir + "/fd/" + fd->d_name).c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) continue;
            if (std::find(pipes.begin(), pipes.end(), st.st_ino) != pipes.end()) {
                table.pipeHolders.insert(p);
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return table;
}

// Ends the child's process group, every process descended from the child
// (also those that left the group with setsid) and every process still
// holding one of the child's pipes. Found processes are stopped first, so
// none can start another while the list is made; a few rounds catch those
// started in between.
void KillTree(pid_t child, const std::vector<ino_t>& pipes) {
    ::kill(-child, SIGSTOP);
    // Seeded with the child, so every process whose parent chain reaches it is collected.
    std::set<pid_t> found = {child};
    // At most four rounds. It stops after any round past the first that found nothing new.
    for (int round = 0; round < 4; ++round) {
        const ProcessTable table = ReadProcessTable(pipes);
        const size_t before = found.size();
        for (pid_t p : table.pipeHolders) found.insert(p);
        // Repeats until a pass adds nothing, so a grandchild listed before its parent is still
        // caught on a later pass.
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto& [p, parent] : table.parentOf)
                if (found.count(parent) != 0 && found.insert(p).second) grew = true;
        }
        // Stopping each found process keeps it from starting more while the next round reads
        // /proc.
        for (pid_t p : found) ::kill(p, SIGSTOP);
        if (found.size() == before && round > 0) break;
    }
    ::kill(-child, SIGKILL);
    // Kills each process found outside the group as well, such as those that called setsid.
    for (pid_t p : found) ::kill(p, SIGKILL);
}

}  // namespace

Result Run(const std::string& program, const std::vector<std::string>& arguments, const Limits& limits,
           const std::function<bool()>& shouldStop) {
    Result result;
    if (program.empty()) {
        result.errorText = "no program given";
        return result;
    }

    int outFds[2];
    int errFds[2];
    // Close-on-exec keeps these pipe ends out of the child apart from the two placed on its output
    // descriptors.
    if (::pipe2(outFds, O_CLOEXEC) != 0) {
        result.errorText = std::strerror(errno);
        return result;
    }
    Fd outRead(outFds[0]);
    Fd outWrite(outFds[1]);
    if (::pipe2(errFds, O_CLOEXEC) != 0) {
        result.errorText = std::strerror(errno);
        return result;
    }
    Fd errRead(errFds[0]);
    Fd errWrite(errFds[1]);
    // The inodes of the two pipes, used by KillTree to find any process still holding either pipe.
    const std::vector<ino_t> pipes = {InodeOf(outRead.Get()), InodeOf(errRead.Get())};

    SpawnAttr spawn;
    // dup2 onto 1 and 2 clears close-on-exec for those two descriptors only.
    posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, outWrite.Get(), 1);
    posix_spawn_file_actions_adddup2(&spawn.actions, errWrite.Get(), 2);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&spawn.attr, &none);
    posix_spawnattr_setsigdefault(&spawn.attr, &defaults);
    // Process group 0 makes the child lead a new group whose id is its pid, so kill(-pid) reaches
    // the group.
    posix_spawnattr_setpgroup(&spawn.attr, 0);
    posix_spawnattr_setflags(&spawn.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv = SpawnArguments(program, arguments);

    pid_t pid = -1;
    // posix_spawn does not search PATH, so program must be a path to the file.
    int rc = ::posix_spawn(&pid, program.c_str(), &spawn.actions, &spawn.attr, argv.data(), environ);
    // The parent drops its write ends at once. End of file then comes only when the child and
    // everything it started have closed theirs.
    outWrite.Close();
    errWrite.Close();
    if (rc != 0) {
        result.errorText = std::strerror(rc);
        return result;
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limits.timeoutMs);
    Outcome killedFor = Outcome::Exited;
    char buffer[16384];
    bool outOpen = true;
    bool errOpen = true;
    while (outOpen || errOpen) {
        if (shouldStop && shouldStop()) {
            killedFor = Outcome::Stopped;
            break;
        }
        // Whole milliseconds left until the deadline. Polls last at most 100 ms, so the stop check
        // and deadline are seen often.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            killedFor = Outcome::TimedOut;
            break;
        }
        pollfd p[2] = {{outOpen ? outRead.Get() : -1, POLLIN, 0}, {errOpen ? errRead.Get() : -1, POLLIN, 0}};
        int n = ::poll(p, 2, static_cast<int>(left < 100 ? left : 100));
        // A poll error other than an interrupt ends the loop, and the child is then waited for as
        // if it had exited.
        if (n < 0 && errno != EINTR) break;
        if (n <= 0) continue;
        if (errOpen && p[1].revents != 0) {
            ssize_t got = ::read(errRead.Get(), buffer, sizeof buffer);
            if (got > 0) {
                result.errorOutput.append(buffer, static_cast<size_t>(got));
                // Only the most recent kErrorOutputBytes bytes of error output are kept; older
                // bytes are dropped from the front.
                if (result.errorOutput.size() > kErrorOutputBytes)
                    result.errorOutput.erase(0, result.errorOutput.size() - kErrorOutputBytes);
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                errOpen = false;
            }
        }
        if (outOpen && p[0].revents != 0) {
            ssize_t got = ::read(outRead.Get(), buffer, sizeof buffer);
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) {
                outOpen = false;  // every writer closed the pipe
                continue;
            }
            // output.size() never exceeds maxOutputBytes, so this never wraps. Example: a limit of
            // 100, 90 bytes held and 10 read gives room 10. Those 10 bytes are appended and the
            // run counts as too large.
            size_t room = limits.maxOutputBytes - result.output.size();
            if (static_cast<size_t>(got) >= room) {
                result.output.append(buffer, room);
                killedFor = Outcome::OutputTooLarge;
                break;
            }
            result.output.append(buffer, static_cast<size_t>(got));
        }
    }

    int status = 0;
    // After the kill the read ends are closed and the child is waited for without a bound, since
    // SIGKILL cannot be ignored.
    if (killedFor != Outcome::Exited) {
        KillTree(pid, pipes);
        outRead.Close();
        errRead.Close();
        Reap(pid, status, true);
        result.outcome = killedFor;
        return result;
    }
    outRead.Close();
    errRead.Close();
    // The output is closed; a child that keeps running without it still gets
    // only the rest of the time bound.
    while (!Reap(pid, status, false)) {
        if (Clock::now() >= deadline || (shouldStop && shouldStop())) {
            // The read ends are already closed, so no pipe holders can be found. Only the group
            // and the descendants are killed.
            KillTree(pid, {});
            Reap(pid, status, true);
            result.outcome = Clock::now() >= deadline ? Outcome::TimedOut : Outcome::Stopped;
            return result;
        }
        ::usleep(20000);
    }
    // An exit code is set only for a normal exit. Death by a signal reports Signalled.
    if (WIFEXITED(status)) {
        result.outcome = Outcome::Exited;
        result.exitCode = WEXITSTATUS(status);
    } else {
        result.outcome = Outcome::Signalled;
    }
    return result;
}

// Walks back one line at a time, trimming blanks, tabs and carriage returns. Example: "a\nb  \n\n"
// passes two empty lines and gives "b". Output with no non-blank line gives an empty string.
std::string LastLine(const std::string& errorOutput) {
    size_t end = errorOutput.size();
    while (end > 0) {
        size_t start = errorOutput.rfind('\n', end - 1);
        start = start == std::string::npos ? 0 : start + 1;
        std::string line = errorOutput.substr(start, end - start);
        const size_t b = line.find_first_not_of(" \t\r");
        if (b != std::string::npos) {
            const size_t e = line.find_last_not_of(" \t\r");
            return line.substr(b, e - b + 1);
        }
        end = start == 0 ? 0 : start - 1;
    }
    return {};
}

// Returns an empty string on success, otherwise the error text from posix_spawn. The child is
// never waited for here.
std::string StartDetached(const std::string& program, const std::vector<std::string>& arguments) {
    if (program.empty()) return "no program given";
    SpawnAttr spawn;
    posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&spawn.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&spawn.actions, 2, "/dev/null", O_WRONLY, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // SIGHUP also returns to its default action, unlike in Run.
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&spawn.attr, &none);
    posix_spawnattr_setsigdefault(&spawn.attr, &defaults);
    // POSIX_SPAWN_SETSID starts the child in a new session, outside this process's session and
    // process group.
    posix_spawnattr_setflags(&spawn.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    std::vector<char*> argv = SpawnArguments(program, arguments);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &spawn.actions, &spawn.attr, argv.data(), environ);
    return rc == 0 ? std::string() : std::string(std::strerror(rc));
}

}  // namespace tl::process
