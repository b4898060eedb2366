#pragma once
// Playlist file formats: which paths are playlist files, reading M3U, M3U8
// and PLS files into entries, writing M3U, and the two readers of playlist
// text used by the internet radio features.

#include <string>
#include <string_view>
#include <vector>

namespace tl {

// The path's extension (from its last ".", any case) is ".m3u", ".m3u8" or
// ".pls".
bool IsPlaylistFile(std::string_view path);

// The entries of a playlist file: ".pls" through the PLS reader, any other
// extension through the M3U reader, a path without "." gives nothing. Lines
// are read as UTF-8 and otherwise as Windows-1252; entries that are not
// http, https or ftp URLs and do not start with "/" are taken relative to
// the playlist's folder ("\" counts as a separator); an entry naming an
// existing folder is replaced by its scanned tree. An unreadable file gives
// an empty list. Bounds: an M3U file is read line by line (lines of at most
// 4095 bytes, no nesting: a playlist inside is an entry), a PLS file through
// the INI reader's bounds and its File1..File1000 keys.
std::vector<std::string> ReadPlaylistFile(const std::string& path);

// Turns one playlist line into the entry it names: URLs unchanged, "\"
// made "/", relative paths prefixed with `baseFolder` (which ends with its
// separator, or is empty).
std::string ResolvePlaylistEntry(const std::string& baseFolder, const std::string& line);

// Appends what an opened path stands for: a folder's sorted tree (as Add
// Folder builds it), a playlist file's entries, or the path itself. For the
// command line, forwarded files and Open File.
void AppendOpenedPath(std::vector<std::string>& list, const std::string& path);

// Writes `entries` as an M3U playlist: UTF-8 with byte-order mark, CR LF
// line ends, "#EXTM3U" then one entry per line. The file is replaced as a
// whole (never left half written). False when it cannot be written.
[[nodiscard]] bool WritePlaylistFile(const std::string& path, const std::vector<std::string>& entries);

// The Save button of the Playlist dialog: "Playlist is empty." for an empty
// Playlist, otherwise a save dialog (Host()->SaveFileDialog), then the file
// and "Playlist saved", or "Failed to save playlist.". GUI thread only.
void SavePlaylist();

// The URL's path (lower-cased, query cut at the first "?") ends in a
// playlist extension.
bool IsPlaylistUrl(std::string_view url);

// The text is an HLS playlist (media or master): "#EXTM3U" first and an
// "#EXT-X-" tag at the start of a line. Such a playlist is the stream
// itself: its URL goes to the stream opener, which follows its segments.
bool IsHlsPlaylistText(std::string_view text);

// The first stream URL of a downloaded playlist (PLS "File1=" or the first
// http line); empty when there is none or the text is an HLS playlist
// (whose lines are segments, not streams). `text` is UTF-8 bytes.
std::string FirstStreamOfPlaylistText(std::string_view text);

struct StationListEntry {
    std::string name;
    std::string url;
};

// Named stations of a PLS (File1..File20 with their Title keys) or an M3U
// (with #EXTINF names, the first 1000 streams); unnamed ones are
// "Stream <n>". `text` is UTF-8; linear in it.
std::vector<StationListEntry> ReadStationList(std::string_view text);

}  // namespace tl
