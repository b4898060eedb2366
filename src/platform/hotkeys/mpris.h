#pragma once
// The player on the session bus as an MPRIS2 media player
// (org.mpris.MediaPlayer2.tunelark), so desktop media keys, panels and
// widgets reach it under any desktop, Wayland included.
//
// The service runs on its own thread with its own private bus connection
// and GLib main context. Requests from the bus (PlayPause, Next, Raise, ...)
// reach the player through the action callback, on that thread. The player
// hands its state over with SetState from any thread; a change is announced
// with PropertiesChanged.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tl::hotkeys {

enum class MprisAction { PlayPause, Play, Pause, Stop, Previous, Next, Raise, Quit };

enum class PlaybackStatus { Stopped, Playing, Paused };

// What the player plays now. Text need not be valid UTF-8 (it is repaired).
struct MprisTrack {
    int number = -1;          // position in the playlist; -1: no track
    std::string title;
    std::string artist;
    std::string album;
    std::string url;          // file path (made a file:// URL) or stream URL
    int64_t lengthUs = 0;     // 0: unknown (live streams)

    bool operator==(const MprisTrack&) const = default;
};

struct MprisState {
    PlaybackStatus status = PlaybackStatus::Stopped;
    MprisTrack track;
    double volume = 1.0;       // 0 ... 1 (the player may go above; shown as is)
    int64_t positionUs = 0;    // read on request, never announced
    bool canSeek = false;      // a file with a known length (not a live stream)

    bool operator==(const MprisState&) const = default;
};

class MprisService {
public:
    // Connects to the session bus (the address in DBUS_SESSION_BUS_ADDRESS,
    // or the user bus socket) and takes `busName`. Null when no bus can be
    // reached or the name is owned by another process.
    static std::unique_ptr<MprisService> Start(std::function<void(MprisAction)> onAction,
                                               const std::string& busName = "org.mpris.MediaPlayer2.tunelark");
    ~MprisService();

    // Any thread. Announces the properties that changed.
    void SetState(const MprisState& state);

    // Seek and SetPosition, while the state says the track can seek: the
    // position to go to, in microseconds, within 0 and the track's length
    // (a Seek past the end is Next, as MPRIS asks). Runs on the service's
    // thread. Requests for another track or outside the track are ignored.
    void OnSetPosition(std::function<void(int64_t positionUs)> onSetPosition);
    // Any thread: the player moved to a new position (a seek): the Seeked
    // signal, and Position answers it at once.
    void Seeked(int64_t positionUs);
    // Any thread: the MIME types the player opens (SupportedMimeTypes).
    void SetMimeTypes(std::vector<std::string> mimeTypes);

    class Impl;

private:
    explicit MprisService(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// The session bus can be reached without starting one: its address is set
// or the user bus socket exists.
bool SessionBusAvailable();

}  // namespace tl::hotkeys
