#pragma once
// The program's folders on a Linux desktop. Paths use "/" and carry no
// trailing separator. Empty text means "not known".

#include <string>
#include <string_view>

namespace tl::paths {

// Full path of the running executable (/proc/self/exe, links resolved).
std::string ExecutablePath();
// Its folder, and the lib folder beside it for loadable modules.
std::string ExecutableDir();
std::string LibDir();

// The user's home: $HOME, else the password database entry.
std::string HomeDir();
// $XDG_CONFIG_HOME when absolute, else ~/.config.
std::string ConfigHome();
// $XDG_DATA_HOME when absolute, else ~/.local/share.
std::string DataHome();
// XDG_MUSIC_DIR from $XDG_CONFIG_HOME/user-dirs.dirs ("$HOME/..." or an
// absolute path, quoted), else ~/Music.
std::string MusicDir();
// $TMPDIR when it names an existing folder, else /tmp.
std::string TempDir();

// True when installed.txt exists in the executable's folder.
bool IsInstalledCopy();
// The same test for a given folder.
bool HasInstalledMarker(const std::string& folder);

// Creates a folder and its missing parents (mode applies to the ones made).
// True when the folder exists afterwards.
bool EnsureDir(const std::string& path, unsigned mode = 0755);

// "a" + "/" + "b" without doubling the separator.
std::string Join(const std::string& dir, const std::string& name);

// Opens an existing regular file (links followed) for reading, close-on-exec.
// The open itself never waits: a FIFO, device or socket under the name is
// refused (-1, errno EINVAL) instead of blocking the caller for good, as is
// a folder (EISDIR). Returns the descriptor, in blocking mode, or -1 with
// errno set. The caller closes it.
int OpenRegularFile(const std::string& path);

// The path names a regular file that can be opened for reading (checked by
// opening it as OpenRegularFile does).
bool IsRegularFile(const std::string& path);

// Writes `data` to `path` through a file beside it (`path` + `tempSuffix`)
// renamed over it, so the file is never left half written. False when
// anything fails; the temporary is removed then.
bool WriteFileReplacing(const std::string& path, std::string_view data, const char* tempSuffix = ".tmp");

}  // namespace tl::paths
