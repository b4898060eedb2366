#pragma once
// The player as the user's handler of audio file types, the XDG way:
//   - a desktop entry, <data>/applications/tunelark.desktop, that opens the
//     files it is given with the program;
//   - per-MIME defaults in <config>/mimeapps.list ([Default Applications],
//     with the entry also under [Added Associations]);
//   - for the few extensions the system has no MIME type for, a small
//     shared-mime-info package <data>/mime/packages/tunelark.xml.
// An extension is associated when the default of its (first) MIME type is
// tunelark.desktop. Associating puts tunelark.desktop first and keeps the
// other programs listed after it; disassociating removes only our own
// entry, so another program's default comes back and other MIME types are
// never changed.
//
// mimeapps.list is edited line by line (lines we do not understand stay as
// they are), written atomically, and through a symbolic link to the file
// it names. A file that cannot be read or is not writable is left alone.
// GUI thread (it may run update-desktop-database for a moment).

#include <string>
#include <vector>

namespace tl::associations {

inline constexpr char kDesktopId[] = "tunelark.desktop";

struct XdgPlaces {
    std::string dataHome;    // $XDG_DATA_HOME or ~/.local/share
    std::string configHome;  // $XDG_CONFIG_HOME or ~/.config
    std::string executable;  // the program the entry starts
};

// The user's folders and this program.
XdgPlaces DefaultPlaces();

// The supported extensions (with the dot), in their fixed order.
const std::vector<std::string>& FileTypeExtensions();

// The MIME types of an extension ("." included, any case), the first being
// the one that decides whether it is associated. Empty for unknown ones.
std::vector<std::string> MimeTypesOf(const std::string& extension);

bool IsAssociated(const XdgPlaces& places, const std::string& extension);

// Writes the desktop entry (and the MIME package when needed), makes the
// player the default for every MIME type of the extensions, then tells the
// desktop. False when mimeapps.list could not be written (nothing changed
// there then).
bool Associate(const XdgPlaces& places, const std::vector<std::string>& extensions);

// Removes tunelark.desktop from the defaults of the extensions' MIME types
// (a key left empty goes), then tells the desktop.
bool Disassociate(const XdgPlaces& places, const std::vector<std::string>& extensions);

// The Exec value that runs `executable` on the given files: the path in
// double quotes with the characters the desktop entry format reserves
// escaped, then " %F".
std::string DesktopExecLine(const std::string& executable);

}  // namespace tl::associations
