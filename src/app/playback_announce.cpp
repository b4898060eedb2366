#include "app/playback_announce.h"

#include "core/speech_queue.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/loading.h"
#include "playlist/playlist.h"
#include "settings/settings.h"

namespace tl {

namespace {

constexpr int kPlayPause = 201, kStop = 202, kPrevious = 203, kNext = 204, kSeekBack = 205, kSeekForward = 206,
              kPlay = 212, kPause = 213;

// A key or the end of a track moved to another entry; the entry is spoken
// when it is open (at once for files, later for streams). GUI thread only.
bool g_trackMovePending = false;
// The entry was spoken while the command ran: its state is not spoken too.
bool g_trackSpoken = false;

bool MovesTracks(int command) {
    return command == kPrevious || command == kNext || command == kSeekBack || command == kSeekForward;
}

bool Watched(int command) {
    return MovesTracks(command) || command == kPlayPause || command == kStop || command == kPlay ||
           command == kPause;
}

bool SpeakTrackChange() {
    if (!g_trackMovePending) return false;
    g_trackMovePending = false;
    if (!TheSettings().speechPlaybackChanges) return false;
    const Playlist& list = ThePlaylist();
    if (!list.ValidIndex(list.currentIndex)) return false;
    Speak(TrackChangeText(list.currentIndex, list.Count(), TrackAnnouncementText()));
    g_trackSpoken = true;
    return true;
}

}  // namespace

PlaybackSnapshot TakePlaybackSnapshot() {
    PlaybackSnapshot s;
    const Playlist& list = ThePlaylist();
    s.index = list.currentIndex;
    s.count = list.Count();
    const DWORD out = TheEngine().outputStream;
    if (out == 0) return s;
    switch (BASS_ChannelIsActive(out)) {
        case BASS_ACTIVE_PLAYING:
        case BASS_ACTIVE_STALLED: s.state = PlayState::Playing; break;
        case BASS_ACTIVE_PAUSED:
        case BASS_ACTIVE_PAUSED_DEVICE: s.state = PlayState::Paused; break;
        default: s.state = PlayState::Stopped; break;
    }
    return s;
}

std::string PlaybackChangeText(int command, const PlaybackSnapshot& before, const PlaybackSnapshot& after) {
    if (after.index != before.index) return {};  // a track change: spoken when the entry is open
    if (command == kNext && before.count > 0 && before.state != PlayState::None &&
        (after.state == PlayState::Stopped || after.state == PlayState::None) &&
        before.index == before.count - 1)
        return "End of playlist";
    if (after.state == before.state) return {};
    switch (after.state) {
        case PlayState::Playing:
            // Play on an unopened entry announces the track as it opens.
            return before.state == PlayState::None ? std::string() : "Playing";
        case PlayState::Paused: return "Paused";
        case PlayState::Stopped:
        case PlayState::None: return before.state == PlayState::None ? std::string() : "Stopped";
    }
    return {};
}

std::string TrackChangeText(int index, int count, const std::string& label) {
    std::string text = "Track " + std::to_string(index + 1) + " of " + std::to_string(count);
    return label.empty() ? text : text + ": " + label;
}

void InstallTrackChangeSpeaker() { SetTrackChangeSpeaker(&SpeakTrackChange); }

PlaybackAnnouncement::PlaybackAnnouncement(int command)
    : command_(command), active_(Watched(command) && TheSettings().speechPlaybackChanges) {
    if (!active_) return;
    InstallTrackChangeSpeaker();
    before_ = TakePlaybackSnapshot();
    g_trackMovePending = MovesTracks(command);
    g_trackSpoken = false;
}

PlaybackAnnouncement::~PlaybackAnnouncement() {
    if (!active_) return;
    const PlaybackSnapshot after = TakePlaybackSnapshot();
    // A stream still opening keeps its announcement for when it is open.
    if (!UrlOpenPending()) g_trackMovePending = false;
    if (g_trackSpoken) return;
    const std::string text = PlaybackChangeText(command_, before_, after);
    if (!text.empty()) Speak(text);
}

}  // namespace tl
