// Carrying out the Playlist Manager's key results: clipboard, playback and
// speech.

#include "core/speech_queue.h"
#include "audio/engine/loading.h"
#include "playlist/folder_scan.h"
#include "playlist/playlist_manager.h"

namespace tl {

namespace {

PlaylistKeyResult Carry(PlaylistKeyResult result) {
    // Playback starts before the speech, so the spoken result follows the play call.
    if (result.playIndex >= 0) PlayIndex(result.playIndex, true);
    if (!result.speech.empty()) Speak(result.speech, true);
    return result;
}

}  // namespace

PlaylistKeyResult RunPlaylistKey(PlaylistManagerModel& model, PlaylistKey key) {
    // Paste needs the clipboard read here, because OnKey's Paste case only returns an empty
    // result.
    if (key == PlaylistKey::Paste) return Carry(model.Paste(ReadClipboardEntries()));
    return Carry(model.OnKey(key));
}

// Gives a double click the same play-and-close result as Enter.
PlaylistKeyResult RunPlaylistActivate(PlaylistManagerModel& model) { return Carry(model.Activate()); }

}  // namespace tl
