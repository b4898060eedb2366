/*
 * Finds the program's folders and the user's folders from /proc/self/exe, the environment, the
 * password database and user-dirs.dirs, and provides file helpers for making folders, opening
 * regular files without blocking, and replacing a file through a rename. Path functions return an
 * empty string when the answer is unknown. The XDG folders build on HomeDir and Join, and
 * StripTrailingSlash keeps the results free of a trailing separator.
 */
#include "platform/paths/paths.h"

#include <cstdio>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace tl::paths {
namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool IsDir(const std::string& p) {
    struct stat st{};
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string XdgBase(const char* var, const char* fallback) {
    std::string v = Env(var);
    // An absolute value is returned as is; otherwise, for example, HOME=/home/u with ".config"
    // gives "/home/u/.config".
    if (!v.empty() && v.front() == '/') return v;  // relative values are ignored by the XDG rules
    std::string home = HomeDir();
    return home.empty() ? std::string() : Join(home, fallback);
}

std::string StripTrailingSlash(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

}  // namespace

std::string ExecutablePath() {
    std::vector<char> buf(PATH_MAX);
    for (;;) {
        // readlink adds no NUL and silently truncates, so a result that fills the buffer may be
        // cut off; the buffer is then doubled and the read repeated.
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

std::string ExecutableDir() {
    std::string exe = ExecutablePath();
    std::size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return {};
    // An executable directly under / gives "/", not an empty string.
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

std::string LibDir() {
    std::string dir = ExecutableDir();
    return dir.empty() ? std::string() : Join(dir, "lib");
}

std::string HomeDir() {
    std::string home = Env("HOME");
    if (!home.empty()) return StripTrailingSlash(home);
    struct passwd pw{};
    struct passwd* result = nullptr;
    std::vector<char> buf(16384);
    // The entry is looked up by the real uid; failure or a missing pw_dir yields an empty string.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir) {
        return StripTrailingSlash(result->pw_dir);
    }
    return {};
}

std::string ConfigHome() { return StripTrailingSlash(XdgBase("XDG_CONFIG_HOME", ".config")); }

std::string DataHome() { return StripTrailingSlash(XdgBase("XDG_DATA_HOME", ".local/share")); }

std::string MusicDir() {
    std::string home = HomeDir();
    std::string config = ConfigHome();
    if (!config.empty()) {
        std::ifstream in(Join(config, "user-dirs.dirs"));
        std::string line;
        // The first valid XDG_MUSIC_DIR line wins; a missing file reads no lines and gives the
        // ~/Music default.
        while (std::getline(in, line)) {
            std::size_t start = line.find_first_not_of(" \t");
            if (start == std::string::npos || line[start] == '#') continue;
            const std::string key = "XDG_MUSIC_DIR=";
            if (line.compare(start, key.size(), key) != 0) continue;
            std::string value = line.substr(start + key.size());
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
            if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
            value = value.substr(1, value.size() - 2);
            std::string out;
            // With home "/home/u", "$HOME/Audio" becomes "/home/u/Audio"; a line using $HOME is
            // skipped when the home folder is unknown.
            if (value.rfind("$HOME", 0) == 0) {
                if (home.empty()) continue;
                out = home + value.substr(5);
            } else if (!value.empty() && value.front() == '/') {
                out = value;
            } else {
                continue;  // only "$HOME/..." and absolute paths are allowed
            }
            out = StripTrailingSlash(out);
            // A music folder set to the home folder itself means "disabled".
            if (out == home) break;
            return out;
        }
    }
    return home.empty() ? std::string() : Join(home, "Music");
}

std::string TempDir() {
    std::string t = StripTrailingSlash(Env("TMPDIR"));
    // A relative or missing TMPDIR, or one that is not a folder, gives "/tmp".
    if (!t.empty() && t.front() == '/' && IsDir(t)) return t;
    return "/tmp";
}

bool HasInstalledMarker(const std::string& folder) {
    if (folder.empty()) return false;
    struct stat st{};
    return ::stat(Join(folder, "installed.txt").c_str(), &st) == 0;
}

bool IsInstalledCopy() { return HasInstalledMarker(ExecutableDir()); }

bool EnsureDir(const std::string& path, unsigned mode) {
    if (path.empty()) return false;
    if (IsDir(path)) return true;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        // Each pass ends the prefix at the next '/': "/a/b/c" gives "/a", "/a/b" and then the
        // whole path once find returns npos.
        pos = path.find('/', pos + 1);
        std::string part = path.substr(0, pos);
        if (part.empty() || IsDir(part)) continue;
        // Existing folders are skipped; if EEXIST comes from a non-folder, the loop goes on and
        // the final IsDir check returns false.
        if (::mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
    }
    return IsDir(path);
}

std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

int OpenRegularFile(const std::string& path) {
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    // O_NONBLOCK: opening a FIFO without a writer (or a device that waits
    // for a carrier) returns at once; the type is checked before any read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // If fstat failed, st is still zeroed, so the error becomes EINVAL.
        const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = error;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Blocking mode is restored so later reads wait for data as usual.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool IsRegularFile(const std::string& path) {
    const int fd = OpenRegularFile(path);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool WriteFileReplacing(const std::string& path, std::string_view data, const char* tempSuffix) {
    const std::string temp = path + tempSuffix;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.flush();
        if (!out) {
            out.close();
            std::remove(temp.c_str());
            return false;
        }
    }
    // Because the temporary sits beside the target on the same filesystem, rename replaces `path`
    // in one step, and readers see either the old file or the new one.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace tl::paths
