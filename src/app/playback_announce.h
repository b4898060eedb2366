#pragma once
// Spoken playback changes ("Announce playback changes", Speech
// PlaybackChanges): "Paused", "Playing", "Stopped", "End of playlist", and
// "Track 3 of 12: Artist - Title" when a key or the end of a track moves to
// another entry. Nothing is said when the command spoke already or nothing
// changed. GUI thread only.

#include <string>

namespace tl {

enum class PlayState { None, Playing, Paused, Stopped };

struct PlaybackSnapshot {
    PlayState state = PlayState::None;
    int index = -1;  // the playlist's current index
    int count = 0;   // entries in the playlist
};

// The state of the engine and playlist now.
PlaybackSnapshot TakePlaybackSnapshot();

// What to say after `command` took the player from `before` to `after`;
// empty when nothing. A track change is not spoken here (see
// TrackChangeText): the new entry is spoken once it is open.
std::string PlaybackChangeText(int command, const PlaybackSnapshot& before, const PlaybackSnapshot& after);

// "Track 3 of 12: " followed by the track's own announcement.
std::string TrackChangeText(int index, int count, const std::string& label);

// Around one command of the command map: takes the state as it is made and
// speaks the change as it goes out of scope.
class PlaybackAnnouncement {
public:
    explicit PlaybackAnnouncement(int command);
    ~PlaybackAnnouncement();
    PlaybackAnnouncement(const PlaybackAnnouncement&) = delete;
    PlaybackAnnouncement& operator=(const PlaybackAnnouncement&) = delete;

private:
    int command_;
    bool active_;
    PlaybackSnapshot before_;
};

// Installs the speaker of finished track changes into the loader (once, at
// the start; tests call it too).
void InstallTrackChangeSpeaker();

}  // namespace tl
