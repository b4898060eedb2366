#pragma once
// Filling playlists from the file system: folder trees, the folder of one
// file, the Add Folder command and pasted clipboard entries. Scans run
// synchronously on the calling thread (the GUI thread); symbolic links are
// never followed or taken, and the depth limit bounds the recursion.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tl {

// The extensions (lower case, with the dot) a folder scan takes.
inline constexpr std::array<std::string_view, 17> ScanExtensions = {
    ".mp3", ".wav", ".ogg",  ".oga", ".flac", ".m4a", ".m4b", ".wma", ".aac",
    ".opus", ".aiff", ".ape", ".wv", ".mid", ".midi", ".dff", ".dsf"};

// Files at most this many folder levels below the starting folder are taken.
inline constexpr int kMaxScanDepth = 32;

// The text from the path's last "." to its end, lower-cased (ASCII); empty
// when the path holds no ".".
std::string ExtensionOf(std::string_view path);

// The path's extension is one of ScanExtensions.
bool HasScanExtension(std::string_view path);

// Folder listings are taken in name order without regard to case (as a
// Windows folder lists them), not in the file system's hash order: the
// names compare as case-folded code points, and names that differ only in
// case by their bytes.
bool NameLessNoCase(std::string_view a, std::string_view b);

// Appends the audio files of the folder tree to `out`, depth first, each
// folder in name order (NameLessNoCase). `depth` starts at 0; folders deeper
// than kMaxScanDepth, unreadable folders and symbolic links contribute
// nothing.
void ScanFolderRecursive(const std::string& folder, std::vector<std::string>& out, int depth = 0);

// Replaces `list` with the audio files of the file's folder (not recursive,
// name order) and returns the index of the entry with the file's name
// (0 when none). Without a separator, or when the folder cannot be listed,
// the list becomes the path alone and the result is 0.
int LoadFolderOfFile(const std::string& path, std::vector<std::string>& list);

// The scanned tree of `folder`, sorted by full path in byte order.
std::vector<std::string> SortedFolderTree(const std::string& folder);

// Command 110 (Add Folder): asks for a folder with Host()->FolderDialog and
// replaces the Playlist with its sorted tree, then plays entry 0 and speaks
// "<n> files loaded"; an empty tree speaks "No audio files found" and leaves
// the Playlist as it was. GUI thread only.
void AddFolder();

// Entries from clipboard contents: the file list first (folders scanned,
// files with a scanned extension taken, missing paths skipped); only when
// that yields nothing, the text's lines (http://, https://, mms://, rtsp://
// URLs taken as they are, other lines treated like listed files).
std::vector<std::string> ClipboardEntriesFrom(const std::vector<std::string>& files,
                                              const std::string& text);

// ClipboardEntriesFrom over Host()->ClipboardFiles() and
// Host()->ClipboardText(); empty without a window host. GUI thread only.
std::vector<std::string> ReadClipboardEntries();

}  // namespace tl
