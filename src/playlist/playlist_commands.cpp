// The playlist operations that reach the window, speech and playback.

#include <sys/stat.h>

#include <string>

#include "core/host.h"
#include "core/speech_queue.h"
#include "audio/engine/loading.h"
#include "platform/paths/paths.h"
#include "playlist/folder_scan.h"
#include "playlist/playlist.h"
#include "playlist/playlist_files.h"

namespace tl {

// The host is asked for its file list first. An empty text argument makes the first call return
// file entries only.
std::vector<std::string> ReadClipboardEntries() {
    WindowHost* host = Host();
    if (host == nullptr) return {};
    std::vector<std::string> files = host->ClipboardFiles();
    // Text is looked at only when the file list gives nothing.
    std::vector<std::string> entries = ClipboardEntriesFrom(files, {});
    if (!entries.empty()) return entries;
    // No files are passed here, so ClipboardEntriesFrom goes straight to the text's lines.
    return ClipboardEntriesFrom({}, host->ClipboardText());
}

void AddFolder() {
    WindowHost* host = Host();
    if (host == nullptr) return;
    // A start folder, or GTK opens its "Recent" view, where Enter chooses nothing.
    std::string start = paths::MusicDir();
    struct stat st;
    // Falls back to the home folder when the music folder is unset, missing, or not a folder.
    if (start.empty() || ::stat(start.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) start = paths::HomeDir();
    std::string folder = host->FolderDialog("Select folder to add to playlist", start);
    // An empty result means the dialog was cancelled: nothing changes and nothing is spoken.
    if (folder.empty()) return;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::vector<std::string> tree = SortedFolderTree(folder);
    if (tree.empty()) {
        Speak("No audio files found", true);
        return;
    }
    // The count is taken before the tree is moved into the playlist.
    const std::size_t count = tree.size();
    Playlist& playlist = ThePlaylist();
    playlist.entries = std::move(tree);
    // The old index referred to the replaced entries, so it is cleared before playing entry 0.
    playlist.currentIndex = -1;
    PlayIndex(0, true);
    Speak(std::to_string(count) + " files loaded", true);
}

void SavePlaylist() {
    WindowHost* host = Host();
    if (host == nullptr) return;
    const Playlist& playlist = ThePlaylist();
    // An empty playlist is reported and no dialog is opened.
    if (playlist.entries.empty()) {
        host->MessageBox("Playlist is empty.", "Save Playlist", MB_OK | MB_ICONINFORMATION);
        return;
    }
    FileDialogRequest request;
    request.title = "Save Playlist";
    request.filters = {{"M3U Playlist (*.m3u)", "*.m3u"},
                    {"M3U8 Playlist (*.m3u8)", "*.m3u8"},
                    {"All Files (*.*)", "*.*"}};
    request.defaultName = "playlist.m3u";
    request.defaultExt = "m3u";
    const std::string path = host->SaveFileDialog(request);
    if (path.empty()) return;
    // On a failed write the playlist is left as it is and only an error box is shown.
    if (!WritePlaylistFile(path, playlist.entries)) {
        host->MessageBox("Failed to save playlist.", "Error", MB_OK | MB_ICONERROR);
        return;
    }
    Speak("Playlist saved", true);
}

}  // namespace tl
