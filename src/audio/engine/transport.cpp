#include "audio/engine/transport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/host.h"
#include "core/speech_queue.h"
#include "core/status_requests.h"
#include "audio/effects/effect_params.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/loading.h"
#include "audio/tempo/tempo_processor.h"
#include "playlist/playlist.h"
#include "settings/settings.h"

namespace tl {
namespace {

constexpr int kShuffleMenuItem = 215;
constexpr double kRestartThresholdSeconds = 3.0;
constexpr float kMaxVolume = 1.0f;
constexpr float kMaxAmplifiedVolume = 4.0f;
constexpr float kMinVolumeStep = 0.01f;
constexpr float kMaxVolumeStep = 0.25f;

// Read from any thread.
std::atomic<bool> g_muted{false};
// "Buffering" is said at most this often, however often a station stalls.
constexpr auto kBufferingRepeat = std::chrono::seconds(10);

TempoProcessor* ActiveProcessor() {
    TempoProcessor* p = CurrentTempoProcessor();
    return p && p->IsActive() ? p : nullptr;
}

void RefreshAll() {
    RefreshTitle();
    RefreshStatus();
}

// The audio layer dropped the output stream under us (BASS_ERROR_HANDLE for
// a stopped channel): forget the handles so the next play reopens the entry.
bool OutputHandleGone() {
    AudioEngine& e = TheEngine();
    return BASS_ChannelIsActive(e.outputStream) == BASS_ACTIVE_STOPPED &&
           BASS_ErrorGetCode() == BASS_ERROR_HANDLE;
}

void ForgetGoneHandles() {
    AudioEngine& e = TheEngine();
    e.outputStream = 0;
    e.sourceStream = 0;
    e.endSync = 0;
    e.metaSync = 0;
}

// Moves the position by delta seconds within 0 and the length; false when
// the track has no known length.
bool MoveBy(double deltaSeconds) {
    TempoProcessor* p = IsPositionable() ? ActiveProcessor() : nullptr;
    if (!p) return false;
    const double length = p->GetLength();
    if (!(length > 0)) return false;
    p->SetPosition(std::min(length, std::max(0.0, p->GetPosition() + deltaSeconds)));
    return true;
}

// The rewind-on-pause step. False when the handles turned out to be gone
// (the whole operation ends then).
bool RewindAfterPause() {
    const AudioEngine& e = TheEngine();
    const int rewindMs = TheSettings().rewindOnPauseMs;
    if (rewindMs <= 0 || !e.outputStream || e.isChangingTrack || e.isOpening) return true;
    if (OutputHandleGone()) {
        ForgetGoneHandles();
        RefreshAll();
        return false;
    }
    if (MoveBy(-rewindMs / 1000.0)) RefreshStatus();
    return true;
}

// Without an output stream: open the current entry, or the first one when
// there is no current entry.
void OpenCurrentEntry() {
    Playlist& pl = ThePlaylist();
    if (!pl.ValidIndex(pl.currentIndex)) {
        if (pl.Count() > 0) PlayIndex(0, true);
        return;
    }
    const std::string location = pl.entries[static_cast<size_t>(pl.currentIndex)];
    OpenLocation(location);
    if (TheEngine().outputStream) BASS_ChannelPlay(TheEngine().outputStream, FALSE);
}

bool IsPlaying(DWORD channel) {
    const DWORD state = BASS_ChannelIsActive(channel);
    // A stream waiting for network data counts as playing: the user hears it
    // as such and expects play/pause to pause or close it.
    return state == BASS_ACTIVE_PLAYING || state == BASS_ACTIVE_STALLED;
}

float VolumeCeiling() { return TheSettings().allowAmplify ? kMaxAmplifiedVolume : kMaxVolume; }

float VolumeStepSetting() { return std::clamp(TheSettings().volumeStep, kMinVolumeStep, kMaxVolumeStep); }

}  // namespace

bool IsPositionable() { return TheEngine().outputStream != 0 && ActiveProcessor() != nullptr; }

void Play() {
    AudioEngine& e = TheEngine();
    if (e.outputStream) {
        if (BASS_ChannelIsActive(e.outputStream) == BASS_ACTIVE_PLAYING && IsPositionable())
            ActiveProcessor()->SetPosition(0);
        BASS_ChannelPlay(e.outputStream, FALSE);
    } else {
        OpenCurrentEntry();
    }
    RefreshAll();
}

void Pause() {
    AudioEngine& e = TheEngine();
    if (!e.outputStream) return;
    if (e.isLive) {
        Speak("Cannot pause live stream");
        return;
    }
    BASS_ChannelPause(e.outputStream);
    if (!RewindAfterPause()) return;
    RefreshAll();
}

void PlayPause() {
    AudioEngine& e = TheEngine();
    if (!e.outputStream) {
        OpenCurrentEntry();
        RefreshAll();
        return;
    }
    if (IsPlaying(e.outputStream)) {
        if (e.isLive) {
            Stop();  // live streams cannot pause; Stop refreshes
            return;
        }
        BASS_ChannelPause(e.outputStream);
        if (!RewindAfterPause()) return;
    } else {
        BASS_ChannelPlay(e.outputStream, FALSE);
    }
    RefreshAll();
}

void Stop() {
    AudioEngine& e = TheEngine();
    CancelUrlOpen();  // a station still connecting is abandoned
    if (e.outputStream && e.isLive) {
        // A live stream is closed: end sync, effects, both streams, meta sync.
        FreeCurrentTrack();
        e.infoChannel = 0;
        e.isLive = false;
        e.streamBitrate = 0;
        DestroyTempoProcessor();
    } else if (e.outputStream) {
        BASS_ChannelStop(e.outputStream);
        if (TempoProcessor* p = IsPositionable() ? ActiveProcessor() : nullptr) p->SetPosition(0);
    }
    RefreshAll();
}

void SeekBy(double deltaSeconds) {
    AudioEngine& e = TheEngine();
    if (!e.outputStream || e.isChangingTrack || e.isOpening || !std::isfinite(deltaSeconds)) return;
    if (OutputHandleGone()) {
        ForgetGoneHandles();
        return;
    }
    if (MoveBy(deltaSeconds)) RefreshStatus();
}

void SeekTo(double seconds) {
    if (!TheEngine().outputStream || !IsPositionable() || std::isnan(seconds)) return;
    TempoProcessor* p = ActiveProcessor();
    const double length = p->GetLength();
    // A stream without a known length (live radio) has nowhere to go.
    if (!(length > 0)) return;
    p->SetPosition(std::min(length, std::max(0.0, seconds)));
    RefreshStatus();
}

void SeekTracks(int n) {
    const Playlist& pl = ThePlaylist();
    if (pl.Count() == 0 || TheEngine().isChangingTrack) return;
    const long long target = std::clamp<long long>(static_cast<long long>(pl.currentIndex) + n, 0, pl.Count() - 1);
    if (target != pl.currentIndex) PlayIndex(static_cast<int>(target), true);
}

void NextTrack(bool play) {
    const Playlist& pl = ThePlaylist();
    const AppSettings& s = TheSettings();
    if (pl.Count() == 0 || TheEngine().isChangingTrack) return;
    if (s.repeatMode == kRepeatTrack && pl.ValidIndex(pl.currentIndex)) {
        PlayIndex(pl.currentIndex, play);
        return;
    }
    const int count = pl.Count();
    if (s.shuffle && count >= 2) {
        int drawn = 0;
        do {
            drawn = std::rand() % count;
        } while (drawn == pl.currentIndex);
        PlayIndex(drawn, play);
        return;
    }
    const int next = pl.ValidIndex(pl.currentIndex) ? pl.currentIndex + 1 : 0;
    if (next < count) {
        PlayIndex(next, play);
    } else if (s.repeatMode == kRepeatAll) {
        PlayIndex(0, play);
    } else {
        Stop();
    }
}

void OnNextTrackCommand(intptr_t lParam) { NextTrack(lParam == 0); }

void OnTrackEnd() {
    const AppSettings& s = TheSettings();
    NextTrack(s.autoAdvance || s.repeatMode != kRepeatOff);
}

void PreviousTrack() {
    const Playlist& pl = ThePlaylist();
    if (pl.Count() == 0 || TheEngine().isChangingTrack) return;
    if (TempoProcessor* p = IsPositionable() ? ActiveProcessor() : nullptr;
        p && p->GetPosition() > kRestartThresholdSeconds) {
        p->SetPosition(0);
        RefreshStatus();
        return;
    }
    PlayIndex(std::max(pl.currentIndex - 1, 0), true);
}

void AnnounceBuffering() {
    static bool inStall = false;
    static std::chrono::steady_clock::time_point lastSaid{};
    const DWORD out = TheEngine().outputStream;
    const bool stalled = out != 0 && BASS_ChannelIsActive(out) == BASS_ACTIVE_STALLED;
    if (!stalled) {
        inStall = false;
        return;
    }
    if (inStall) return;
    inStall = true;
    const auto now = std::chrono::steady_clock::now();
    if (lastSaid != std::chrono::steady_clock::time_point{} && now - lastSaid < kBufferingRepeat) return;
    lastSaid = now;
    Speak("Buffering");
}

float CurrentVolume() { return TheSettings().playbackVolume; }

void SetVolume(float volume) {
    const float v = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, VolumeCeiling());
    TheSettings().playbackVolume = v;
    ParamValues[kParamVolume].store(v, std::memory_order_relaxed);
    // The mute state wins: a volume change while muted stays silent.
    ApplyOutputVolume();
    if (TheSettings().speechVolume) {
        char text[32];
        std::snprintf(text, sizeof text, "Volume %d%%", static_cast<int>(std::floor(v * 100.0f + 0.5f)));
        Speak(text);
    }
    RefreshStatus();
}

void VolumeUp() { SetVolume(CurrentVolume() + VolumeStepSetting()); }
void VolumeDown() { SetVolume(CurrentVolume() - VolumeStepSetting()); }

bool IsMuted() { return g_muted.load(std::memory_order_relaxed); }
// Heard at once; what is recorded is never muted.
void SetMuted(bool muted) {
    g_muted.store(muted, std::memory_order_relaxed);
    ApplyOutputVolume();
}

void ToggleMute() {
    SetMuted(!IsMuted());
    Speak(IsMuted() ? "Muted" : "Unmuted");
    RefreshStatus();
}

void CycleRepeat() {
    AppSettings& s = TheSettings();
    const int current = (s.repeatMode % 3 + 3) % 3;  // held within 0..2 first
    s.repeatMode = (current + 1) % 3;
    static constexpr const char* kNames[] = {"Repeat off", "Repeat track", "Repeat all"};
    Speak(kNames[s.repeatMode]);
    SaveSettings();
}

void ToggleShuffle() {
    AppSettings& s = TheSettings();
    s.shuffle = !s.shuffle;
    Speak(s.shuffle ? "Shuffle on" : "Shuffle off");
    if (WindowHost* host = Host()) host->CheckMenuItem(kShuffleMenuItem, s.shuffle);
    SaveSettings();
}

}  // namespace tl
