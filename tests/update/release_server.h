/*
 * Test fixtures for the updater: a local HTTPS server process and archive writing. ReleaseServer
 * runs a shell script that fills its work folder with a CA and server key files, then forks a
 * Python server given the certificate, key and routes file, and learns its port from the first
 * line the child prints. Routes are kept in a map that is written out whole, through a temporary
 * file and a rename, on every change. WriteArchive turns ArchiveEntry values, built by the small
 * helper functions, into a gzipped restricted pax tar or a zip, in the given order.
 */
#pragma once
// Test fixtures of the updater: an HTTPS server on 127.0.0.1 whose
// certificate is signed by a throw-away CA that only the test trusts
// (tests/fixtures/https_server.py, tests/fixtures/make_test_ca.sh), and
// archives written entry by entry with libarchive (hostile ones included).

#include <archive.h>
#include <archive_entry.h>
#include <signal.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tl::test {

// The fixture scripts are looked up under this root; with TL_SOURCE_DIR unset they are looked up
// relative to the working folder.
inline std::string SourceDir() {
    const char* dir = std::getenv("TL_SOURCE_DIR");
    return dir ? dir : ".";
}

// Text as a JSON string literal.
inline std::string JsonText(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') out += '\\', out += char(c);
        else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else out += char(c);
    }
    return out + "\"";
}

class ReleaseServer {
public:
    explicit ReleaseServer(std::string workDir) : dir_(std::move(workDir)) {}
    ~ReleaseServer() { Stop(); }
    ReleaseServer(const ReleaseServer&) = delete;
    ReleaseServer& operator=(const ReleaseServer&) = delete;

    // Returns false when the CA script fails, the pipe cannot be made, or the child's first output
    // line is not "PORT n" with n above zero. The routes file is written before the fork so the
    // server has one when it starts.
    bool Start() {
        std::filesystem::create_directories(dir_);
        const std::string make = "sh '" + SourceDir() + "/tests/fixtures/make_test_ca.sh' '" + dir_ + "'";
        if (std::system(make.c_str()) != 0) return false;
        WriteRoutes();
        int out[2];
        if (::pipe(out) != 0) return false;
        pid_ = ::fork();
        // In the child, stdout is pointed at the pipe so the port line reaches the parent; if
        // python3 cannot be run, _exit(127) ends the child without running the parent's
        // destructors.
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            const std::string script = SourceDir() + "/tests/fixtures/https_server.py";
            const std::string cert = dir_ + "/server.pem", key = dir_ + "/server.key", routes = RoutesPath();
            ::execlp("python3", "python3", script.c_str(), cert.c_str(), key.c_str(), routes.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent's write end was closed just above, so the byte-by-byte read sees end of file
        // if the child exits before printing a newline.
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        // rfind from position 0 is a prefix test; for "PORT 8443" atoi reads from offset 5 and
        // gives 8443. On a failure here pid_ still holds the child, so Stop in the destructor ends
        // it.
        if (line.rfind("PORT ", 0) != 0) return false;
        port_ = std::atoi(line.c_str() + 5);
        return port_ > 0;
    }

    // SIGTERM, then a blocking waitpid so no zombie is left; resetting pid_ makes a second call,
    // such as the destructor's after an explicit Stop, do nothing.
    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

    // A route: the JSON object of https_server.py without its braces' path.
    void Route(const std::string& path, const std::string& jsonObject) {
        // Setting a path again replaces its earlier object.
        routes_[path] = jsonObject;
        WriteRoutes();
    }
    void Text(const std::string& path, const std::string& body) { Route(path, "{\"body\": " + JsonText(body) + "}"); }
    // extra is raw JSON members spliced after body_file: with extra "k": 1 the object becomes
    // {"body_file": "f", "k": 1}.
    void File(const std::string& path, const std::string& file, const std::string& extra = "") {
        Route(path, "{\"body_file\": " + JsonText(file) + (extra.empty() ? "" : ", " + extra) + "}");
    }

    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string Url(const std::string& path) const { return "https://" + Host() + path; }
    std::string CaFile() const { return dir_ + "/ca.pem"; }

private:
    std::string RoutesPath() const { return dir_ + "/routes.json"; }
    // The inner block closes the stream before the rename, so a reader sees either the old file or
    // the whole new one. Keys come out sorted by the map, and an empty map yields {}.
    void WriteRoutes() {
        const std::string tmp = RoutesPath() + ".new";
        {
            std::ofstream f(tmp);
            f << "{";
            bool first = true;
            for (const auto& [path, object] : routes_) {
                f << (first ? "" : ",\n") << JsonText(path) << ": " << object;
                first = false;
            }
            f << "}\n";
        }
        std::filesystem::rename(tmp, RoutesPath());
    }

    std::string dir_;
    std::map<std::string, std::string> routes_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// One entry of a test archive.
struct ArchiveEntry {
    std::string name;
    std::string content;          // regular files
    mode_t type = AE_IFREG;       // AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFCHR, AE_IFIFO
    std::string linkTarget;       // AE_IFLNK: the symlink's target
    std::string hardlinkTo;       // non-empty: a hard link to this entry
    unsigned perm = 0644;
};

inline ArchiveEntry File(std::string name, std::string content, unsigned perm = 0644) {
    return {std::move(name), std::move(content), AE_IFREG, "", "", perm};
}
inline ArchiveEntry Folder(std::string name) { return {std::move(name), "", AE_IFDIR, "", "", 0755}; }
inline ArchiveEntry Symlink(std::string name, std::string target) {
    return {std::move(name), "", AE_IFLNK, std::move(target), "", 0777};
}
// Typed as a regular file, but because hardlinkTo is set, WriteArchive writes no data for it.
inline ArchiveEntry Hardlink(std::string name, std::string to) { return {std::move(name), "", AE_IFREG, "", std::move(to), 0644}; }
inline ArchiveEntry Special(std::string name, mode_t type) { return {std::move(name), "", type, "", "", 0644}; }

enum class ArchiveFormat { TarGz, Zip };

// ok records the first failure; later entries are then skipped, yet the archive is still closed
// and freed before false is returned.
inline bool WriteArchive(const std::string& path, const std::vector<ArchiveEntry>& entries, ArchiveFormat format) {
    archive* a = archive_write_new();
    if (format == ArchiveFormat::TarGz) {
        archive_write_add_filter_gzip(a);
        archive_write_set_format_pax_restricted(a);
    } else {
        archive_write_set_format_zip(a);
    }
    bool ok = archive_write_open_filename(a, path.c_str()) == ARCHIVE_OK;
    for (const ArchiveEntry& e : entries) {
        if (!ok) break;
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, e.perm);
        if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.linkTarget.c_str());
        if (!e.hardlinkTo.empty()) archive_entry_set_hardlink(entry, e.hardlinkTo.c_str());
        if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
        // Only regular files that are not hard links carry data; every other entry declares size
        // 0, so no data follows its header.
        const bool data = e.type == AE_IFREG && e.hardlinkTo.empty();
        archive_entry_set_size(entry, data ? la_int64_t(e.content.size()) : 0);
        ok = archive_write_header(a, entry) == ARCHIVE_OK;
        if (ok && data && !e.content.empty())
            ok = archive_write_data(a, e.content.data(), e.content.size()) == la_ssize_t(e.content.size());
        archive_entry_free(entry);
    }
    // The close is evaluated first in the expression so it runs even when ok is already false, and
    // a failing close also fails the result.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

// A missing file gives an empty string, because the failed stream yields no characters.
inline std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace tl::test
