#include "app/status.h"

#include <cmath>
#include <cstdio>

#include "core/host.h"
#include "core/messages.h"
#include "app/sleep_timer.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/loading.h"
#include "audio/engine/recording.h"
#include "audio/engine/track_info.h"
#include "audio/engine/transport.h"
#include "audio/tempo/tempo_processor.h"
#include "playlist/playlist.h"
#include "settings/settings.h"
#include "text/outside_text.h"

namespace tl {

namespace {
constexpr const char* kNoTime = "--:-- / --:--";
constexpr const char* kSeparator = " | ";
constexpr int kTitleCommand = 261;  // the spoken title's rule
constexpr std::size_t kTitleMaxChars = 300;  // of the window title, a single line
constexpr unsigned kStatusIntervalMs = 250;

// GUI thread only. Whether the window wants the status timer at all, and
// whether it runs, as the host was last told.
bool g_statusTimerEnabled = false;
bool g_statusTimerRunning = false;

void PauseStatusTimer() {
    if (WindowHost* host = Host()) host->KillTimer(TIMER_STATUS);
    g_statusTimerRunning = false;
}

void Append(std::string& text, const std::string& part) {
    if (!text.empty()) text += kSeparator;
    text += part;
}
}  // namespace

// The display's answers to the status requests.
void WakeTimer();
void DrawStatus();
void DrawTitle();

std::string StatusTimeText(bool known, double positionSeconds, double lengthSeconds) {
    if (!known || !(lengthSeconds > 0)) return kNoTime;
    return TimeText(positionSeconds) + " / " + TimeText(lengthSeconds);
}

std::string StatusVolumeText(double volume) {
    if (!std::isfinite(volume)) volume = 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "Vol: %d%%", static_cast<int>(std::lround(volume * 100.0)));
    return buf;
}

std::string StatusStateText(bool channelOpen, unsigned activity, int bitrateKbps, bool vbr,
                            bool recording) {
    if (!channelOpen) return {};
    std::string text;
    switch (activity) {
        case BASS_ACTIVE_PLAYING: text = "Playing"; break;
        case BASS_ACTIVE_PAUSED: text = "Paused"; break;
        case BASS_ACTIVE_STOPPED: text = "Stopped"; break;
        default: break;  // stalled, or paused by the device
    }
    if (bitrateKbps > 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, vbr ? "~%d kbps VBR" : "%d kbps", bitrateKbps);
        Append(text, buf);
    }
    if (recording) Append(text, "REC");
    return text;
}

std::string EntryFileName(const std::string& entry) {
    std::string s = entry;
    if (IsUrl(s)) {
        // The last path segment of a URL: drop the query and fragment, then
        // any trailing slash, so "http://h/a/b.mp3?x=1" gives "b.mp3".
        const size_t cut = s.find_first_of("?#");
        if (cut != std::string::npos) s.resize(cut);
        while (!s.empty() && s.back() == '/') s.pop_back();
    }
    const size_t slash = s.find_last_of("/\\");
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::string WindowTitleText(bool showTitleInWindow, bool indexValid, const std::string& title,
                            const std::string& entry) {
    std::string text = "Tunelark";
    if (!showTitleInWindow || !indexValid) return text;
    text += " - ";
    // File names may be in any encoding; tags and stream titles are already
    // decoded. Either way the toolkit gets one line of valid UTF-8.
    if (title.empty() || title == "No title" || title == "Nothing playing")
        text += tl::text::DisplayForm(EntryFileName(entry));
    else
        text += title;
    return tl::text::OneLine(text, kTitleMaxChars);
}

bool StatusMoves() {
    const AudioEngine& engine = TheEngine();
    if (engine.isOpening || engine.isChangingTrack) return true;
    if (engine.outputStream == 0) return false;
    const DWORD activity = BASS_ChannelIsActive(engine.outputStream);
    return activity != BASS_ACTIVE_STOPPED && activity != BASS_ACTIVE_PAUSED;
}

void WakeTimer() {
    WindowHost* host = Host();
    if (host == nullptr || !g_statusTimerEnabled || g_statusTimerRunning) return;
    host->SetTimer(TIMER_STATUS, kStatusIntervalMs);
    g_statusTimerRunning = true;
}

void StartStatusTimer() {
    InstallStatusDisplay();
    g_statusTimerEnabled = true;
    g_statusTimerRunning = false;
    WakeTimer();
}

void StopStatusTimer() {
    g_statusTimerEnabled = false;
    PauseStatusTimer();
}

bool StatusTimerTick() {
    AnnounceBuffering();
    DrawStatus();
    if (StatusMoves()) return true;
    // The texts just shown stay right until a message or a refresh that
    // finds something moving wakes the timer again.
    PauseStatusTimer();
    return false;
}

void DrawStatus() {
    WindowHost* host = Host();
    if (host == nullptr) return;
    const AudioEngine& engine = TheEngine();
    if (engine.isOpening || engine.isChangingTrack) {
        WakeTimer();
        return;
    }

    const bool channelOpen = engine.outputStream != 0;
    bool known = false;
    double position = 0, length = 0;
    if (channelOpen) {
        if (TempoProcessor* p = GetTempoProcessor(); p != nullptr && p->IsActive()) {
            known = true;
            length = p->GetLength();
            position = p->GetPosition();
        }
    }
    std::string state;
    if (channelOpen) {
        float vbr = 0;
        const bool isVbr = engine.infoChannel != 0 &&
                           BASS_ChannelGetAttribute(engine.infoChannel, BASS_ATTRIB_VBR, &vbr) &&
                           vbr != 0;
        state = StatusStateText(true, BASS_ChannelIsActive(engine.outputStream), CurrentBitrate(),
                                isVbr, IsRecording());
    }
    Append(state, SleepStatusText());
    host->SetStatusText(0, StatusTimeText(known, position, length));
    host->SetStatusText(1, StatusVolumeText(CurrentVolume()));
    host->SetStatusText(2, state);
    if (StatusMoves()) WakeTimer();
}

void DrawTitle() {
    WindowHost* host = Host();
    if (host == nullptr) return;
    const Playlist& list = ThePlaylist();
    const bool valid = list.ValidIndex(list.currentIndex);
    const bool show = TheSettings().showTitleInWindow;
    // A named stream (a station, a video played beside the Playlist) shows
    // its name rather than its URL's file name.
    if (const std::string name = CurrentStreamName(); show && !name.empty()) {
        const std::string title = TrackInfoText(kTitleCommand);
        const bool titled = !title.empty() && title != "No title" && title != "Nothing playing";
        host->SetTitle(WindowTitleText(show, true, titled ? title : name, ""));
        return;
    }
    std::string title, entry;
    if (show && valid) {
        title = TrackInfoText(kTitleCommand);
        entry = list.entries[list.currentIndex];
    }
    host->SetTitle(WindowTitleText(show, valid, title, entry));
}

void InstallStatusDisplay() { SetStatusDisplay({&DrawStatus, &DrawTitle, &WakeTimer}); }

}  // namespace tl
