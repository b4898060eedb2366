#pragma once
// The program's folders on a Linux desktop. Paths use "/" and carry no
// trailing separator. Empty text means "not known".

#include <string>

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

}  // namespace tl::paths
