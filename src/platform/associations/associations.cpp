/*
 * Registers the player as the handler for audio file types in the user's XDG folders. Table is the
 * single list of extensions and their MIME types: it feeds the desktop entry's MimeType line,
 * extension lookups and the edits. Associate first writes the desktop entry and the MIME package,
 * then edits mimeapps.list so the desktop id leads each type's list in both sections, writes it
 * atomically and runs the desktop database tools. Disassociate only removes the id. Both edit the
 * file a symbolic link finally names, so a linked mimeapps.list stays linked.
 */
#include "platform/associations/associations.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/ini/ini.h"
#include "platform/paths/paths.h"

extern char** environ;

namespace tl::associations {

namespace {

// The two mimeapps.list sections edited; each maps a MIME type to a ";"-terminated list of desktop
// ids.
constexpr char kDefaultSection[] = "Default Applications";
constexpr char kAddedSection[] = "Added Associations";
// How long RunTool waits for a tool before killing it.
constexpr auto kToolTimeout = std::chrono::seconds(10);
// Bound on a chain of symbolic links; FinalTarget treats a longer chain as a loop.
constexpr int kMaxLinkDepth = 40;

// extension is lower-case with its dot. The first entry of types is the one IsAssociated checks.
struct ExtensionTypes {
    const char* extension;
    std::vector<std::string> types;
};

// The types a file with each extension is recognised as. Where the system
// knows none, our MIME package (below) adds a glob.
const std::vector<ExtensionTypes>& Table() {
    // Built once. Row order gives the order of FileTypeExtensions and of the desktop entry's
    // MimeType list.
    static const std::vector<ExtensionTypes> table = {
        {".mp3", {"audio/mpeg"}},
        {".mp2", {"audio/mp2"}},
        {".mp1", {"audio/mpeg"}},
        {".wav", {"audio/x-wav"}},
        {".ogg", {"audio/ogg", "audio/x-vorbis+ogg"}},
        {".oga", {"audio/ogg", "audio/x-vorbis+ogg"}},
        {".aiff", {"audio/x-aiff"}},
        {".aif", {"audio/x-aiff"}},
        {".flac", {"audio/flac"}},
        {".aac", {"audio/aac"}},
        {".m4a", {"audio/mp4"}},
        {".m4b", {"audio/x-m4b"}},
        {".m4r", {"audio/x-m4r"}},
        {".mp4", {"video/mp4"}},
        {".wma", {"audio/x-ms-wma"}},
        {".wmv", {"video/x-ms-wmv"}},
        {".opus", {"audio/x-opus+ogg"}},
        {".wv", {"audio/x-wavpack"}},
        {".ape", {"audio/x-ape"}},
        {".alac", {"audio/x-alac"}},
        {".mid", {"audio/midi"}},
        {".midi", {"audio/midi"}},
        {".rmi", {"audio/midi"}},
        {".kar", {"audio/midi"}},
        {".dff", {"audio/x-dff"}},
        {".dsf", {"audio/x-dsf"}},
        {".cda", {"application/x-cda"}},
        {".mod", {"audio/x-mod"}},
        {".s3m", {"audio/x-s3m"}},
        {".xm", {"audio/x-xm"}},
        {".it", {"audio/x-it"}},
        {".mtm", {"audio/x-mod"}},
        {".umx", {"audio/x-umx"}},
        {".m3u", {"audio/x-mpegurl"}},
        {".m3u8", {"audio/x-mpegurl", "application/vnd.apple.mpegurl"}},
        {".pls", {"audio/x-scpls"}},
    };
    return table;
}

// Globs the shared MIME database lacks; new types carry a comment.
constexpr char kMimePackage[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">
  <mime-type type="audio/mpeg"><glob pattern="*.mp1"/></mime-type>
  <mime-type type="audio/midi"><glob pattern="*.rmi"/></mime-type>
  <mime-type type="audio/x-alac"><comment>Apple Lossless audio</comment><glob pattern="*.alac"/></mime-type>
  <mime-type type="application/x-cda"><comment>CD audio track</comment><glob pattern="*.cda"/></mime-type>
  <mime-type type="audio/x-umx"><comment>Unreal music module</comment><glob pattern="*.umx"/></mime-type>
</mime-info>
)";

// Lowers byte by byte through std::tolower, so extension lookups ignore case.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    // Only an absolute value is used; an unset, empty or relative variable gives the fallback.
    return v != nullptr && v[0] == '/' ? std::string(v) : fallback;
}

std::string MimeAppsPath(const XdgPlaces& p) { return paths::Join(p.configHome, "mimeapps.list"); }
std::string ApplicationsDir(const XdgPlaces& p) { return paths::Join(p.dataHome, "applications"); }
std::string MimeDir(const XdgPlaces& p) { return paths::Join(p.dataHome, "mime"); }

// "a;b;" -> {"a", "b"}
std::vector<std::string> SplitList(const std::string& value) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(value);
    while (std::getline(in, item, ';')) {
        const size_t b = item.find_first_not_of(" \t");
        if (b == std::string::npos) continue;
        out.push_back(item.substr(b, item.find_last_not_of(" \t") - b + 1));
    }
    return out;
}

// Every item gets a trailing ";", so an empty vector gives an empty string.
std::string JoinList(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& i : items) out += i + ";";
    return out;
}

// The file a path finally names, following symbolic links (also one whose
// target does not exist yet). Empty on a loop.
std::string FinalTarget(std::string path) {
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char buf[4096];
        const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
        // n is at least 1 from here on, so target[0] below exists.
        if (n <= 0) return {};
        std::string target(buf, size_t(n));
        if (target[0] != '/') {
            const size_t slash = path.find_last_of('/');
            target = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/" + target;
        }
        path = target;
    }
    return {};
}

// mimeapps.list, loaded for an edit. `writable` is false when saving must
// not happen: the file exists but cannot be read, or cannot be written.
struct MimeApps {
    ini::Document doc;
    std::string target;  // the file to replace
    bool writable = false;
};

MimeApps LoadMimeApps(const XdgPlaces& places) {
    MimeApps m;
    m.target = FinalTarget(MimeAppsPath(places));
    // An empty target means a link loop or an unreadable link; writable stays false.
    if (m.target.empty()) return m;
    // A Load that fails leaves writable false, so nothing is saved over a file that could not be
    // read.
    if (!m.doc.Load(m.target)) return m;
    struct stat st;
    if (::stat(m.target.c_str(), &st) == 0) {
        // A file without write permission bits is the user's "leave it
        // alone", also for a process that could write it anyway.
        m.writable = S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 &&
                     ::access(m.target.c_str(), W_OK) == 0;
    } else {
        // stat failed, e.g. the file does not exist yet. Saving is then allowed only if its folder
        // exists or can be created with mode 0700.
        const size_t slash = m.target.find_last_of('/');
        m.writable = slash != std::string::npos && paths::EnsureDir(m.target.substr(0, slash), 0700);
    }
    return m;
}

std::vector<std::string> ListOf(const ini::Document& doc, const char* section, const std::string& type) {
    const std::optional<std::string> v = doc.Find(section, type);
    return v ? SplitList(*v) : std::vector<std::string>{};
}

// An empty list is passed as std::nullopt rather than as an empty value.
void PutList(ini::Document& doc, const char* section, const std::string& type,
             const std::vector<std::string>& items) {
    if (items.empty()) {
        doc.WriteString(section, type, std::nullopt);
    } else {
        doc.WriteString(section, type, JoinList(items));
    }
}

// Returns true without writing when the file already holds exactly this content. A missing or
// unreadable file is written.
bool WriteIfChanged(const std::string& path, const std::string& content, unsigned mode) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::ostringstream old;
        old << in.rdbuf();
        if (old.str() == content) return true;
    }
    return ini::WriteFileAtomically(path, content, mode);
}

std::string DesktopEntryText(const XdgPlaces& places) {
    std::vector<std::string> types;
    // Each distinct type appears once, at its first row, so "audio/mpeg" from .mp3 and .mp1 is
    // listed once.
    for (const ExtensionTypes& row : Table())
        for (const std::string& t : row.types)
            if (std::find(types.begin(), types.end(), t) == types.end()) types.push_back(t);
    std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Tunelark\n"
        "GenericName=Audio Player\n"
        "Comment=Keyboard-driven audio player\n"
        "Exec=" + DesktopExecLine(places.executable) + "\n"
        "Icon=multimedia-audio-player\n"
        "Terminal=false\n"
        "Categories=AudioVideo;Audio;Player;\n"
        "MimeType=" + JoinList(types) + "\n";
    return text;
}

// Runs a desktop database tool on a folder when it is installed; waits a
// bounded time. Its outcome does not matter to the associations.
void RunTool(const char* tool, const std::string& folder) {
    // The tool's stdout and stderr go to /dev/null. posix_spawnp searches PATH, so a missing tool
    // fails at spawn.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string name = tool;
    std::string arg = folder;
    // argv needs mutable char pointers, hence the local copies.
    char* argv[] = {name.data(), arg.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, tool, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return;  // not installed
    const auto deadline = std::chrono::steady_clock::now() + kToolTimeout;
    int status = 0;
    // Polls every 20 ms. After the deadline the child is killed and reaped so no zombie is left; a
    // waitpid error also ends the loop.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void NotifyDesktop(const XdgPlaces& places, bool mimePackageChanged) {
    // The MIME database is rebuilt only when the package file changed, because that rebuild is the
    // costlier step.
    if (mimePackageChanged) RunTool("update-mime-database", MimeDir(places));
    RunTool("update-desktop-database", ApplicationsDir(places));
}

// Writes the desktop entry and the MIME package; true when the package
// file changed (the MIME database then needs a refresh).
bool WriteProgramFiles(const XdgPlaces& places) {
    const std::string apps = ApplicationsDir(places);
    // A failure to write the desktop entry is ignored here; only the package decides the result.
    if (paths::EnsureDir(apps, 0755))
        WriteIfChanged(paths::Join(apps, kDesktopId), DesktopEntryText(places), 0644);
    const std::string packages = paths::Join(MimeDir(places), "packages");
    if (!paths::EnsureDir(packages, 0755)) return false;
    const std::string file = paths::Join(packages, "tunelark.xml");
    std::ifstream in(file, std::ios::binary);
    std::ostringstream old;
    if (in) old << in.rdbuf();
    // An unchanged package returns false, so NotifyDesktop skips the MIME database refresh.
    if (old.str() == kMimePackage) return false;
    return ini::WriteFileAtomically(file, kMimePackage, 0644);
}

}  // namespace

XdgPlaces DefaultPlaces() {
    const std::string home = paths::HomeDir();
    XdgPlaces p;
    p.dataHome = EnvOr("XDG_DATA_HOME", paths::Join(home, ".local/share"));
    p.configHome = EnvOr("XDG_CONFIG_HOME", paths::Join(home, ".config"));
    p.executable = paths::ExecutablePath();
    return p;
}

// Built once from Table, in its row order, with the leading dots.
const std::vector<std::string>& FileTypeExtensions() {
    static const std::vector<std::string> list = [] {
        std::vector<std::string> out;
        for (const ExtensionTypes& row : Table()) out.push_back(row.extension);
        return out;
    }();
    return list;
}

std::vector<std::string> MimeTypesOf(const std::string& extension) {
    // The extension must include its dot: ".MP3" gives {"audio/mpeg"}, "mp3" gives nothing.
    const std::string ext = Lower(extension);
    for (const ExtensionTypes& row : Table())
        if (ext == row.extension) return row.types;
    return {};
}

bool IsAssociated(const XdgPlaces& places, const std::string& extension) {
    const std::vector<std::string> types = MimeTypesOf(extension);
    if (types.empty()) return false;
    ini::Document doc;
    const std::string target = FinalTarget(MimeAppsPath(places));
    if (target.empty() || !doc.Load(target)) return false;
    // Only the first type of the extension is checked, e.g. "audio/ogg" for ".ogg". The player
    // counts as associated only when it is first in Default Applications.
    const std::vector<std::string> list = ListOf(doc, kDefaultSection, types.front());
    return !list.empty() && list.front() == kDesktopId;
}

bool Associate(const XdgPlaces& places, const std::vector<std::string>& extensions) {
    // The program files are written before mimeapps.list so the tools run afterwards see them.
    // They stay written even when the edit below is refused.
    const bool packageChanged = WriteProgramFiles(places);
    MimeApps m = LoadMimeApps(places);
    if (!m.writable) return false;
    for (const std::string& ext : extensions) {
        for (const std::string& type : MimeTypesOf(ext)) {
            for (const char* section : {kDefaultSection, kAddedSection}) {
                // Removing the id before inserting it keeps a single copy at the front:
                // "vlc.desktop;ID;" becomes "ID;vlc.desktop;".
                std::vector<std::string> list = ListOf(m.doc, section, type);
                std::erase(list, std::string(kDesktopId));
                list.insert(list.begin(), kDesktopId);
                PutList(m.doc, section, type, list);
            }
        }
    }
    // The file is rewritten even if nothing changed, and the tools run whatever the write
    // returned.
    const bool ok = ini::WriteFileAtomically(m.target, m.doc.Text(), 0644);
    NotifyDesktop(places, packageChanged);
    return ok;
}

bool Disassociate(const XdgPlaces& places, const std::vector<std::string>& extensions) {
    MimeApps m = LoadMimeApps(places);
    if (!m.writable) return false;
    bool changed = false;
    for (const std::string& ext : extensions) {
        for (const std::string& type : MimeTypesOf(ext)) {
            for (const char* section : {kDefaultSection, kAddedSection}) {
                std::vector<std::string> list = ListOf(m.doc, section, type);
                // Only lists that held the id are rewritten; the program files are left in place.
                if (std::erase(list, std::string(kDesktopId)) == 0) continue;
                PutList(m.doc, section, type, list);
                changed = true;
            }
        }
    }
    // Nothing to remove counts as success, without writing or running the tools.
    if (!changed) return true;
    const bool ok = ini::WriteFileAtomically(m.target, m.doc.Text(), 0644);
    NotifyDesktop(places, false);
    return ok;
}

std::string DesktopExecLine(const std::string& executable) {
    std::string quoted = "\"";
    for (char c : executable) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += "\" %F";
    // The string escapes of the file format come on top of the quoting.
    std::string out;
    for (char c : quoted) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c; break;
        }
    }
    return out;
}

}  // namespace tl::associations
