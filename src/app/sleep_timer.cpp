#include "app/sleep_timer.h"

#include <algorithm>
#include <chrono>

#include "core/host.h"
#include "core/messages.h"
#include "core/speech_queue.h"
#include "app/status.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/loading.h"
#include "audio/engine/sleep_fade.h"
#include "audio/engine/transport.h"
#include "audio/tempo/tempo_processor.h"
#include "playlist/playlist.h"

namespace tl {

namespace {

constexpr unsigned kTickMs = 1000;
// A press this long after the previous one first says the time left; a
// press sooner steps on (time to hear the answer and press again).
constexpr int64_t kStepWindowMs = 10000;
constexpr int64_t kShortFadeMs = 30000;
constexpr int64_t kLongFadeMs = 60000;
constexpr int64_t kLongFadeFromMs = 60 * 60000;
// The end of a track is taken when the position is this close to the length.
constexpr double kTrackEndSlackSeconds = 0.5;

struct SleepState {
    SleepMode mode = SleepMode::Off;
    int64_t deadlineMs = 0;     // minutes modes
    int64_t intervalMs = 0;     // minutes modes: the whole interval chosen
    int64_t lastPressMs = -kStepWindowMs - 1;
    std::function<int64_t()> clock;
};

SleepState& State() {
    static SleepState s;
    return s;
}

int64_t Now() {
    if (State().clock) return State().clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int Minutes(SleepMode m) {
    switch (m) {
        case SleepMode::Min15: return 15;
        case SleepMode::Min30: return 30;
        case SleepMode::Min45: return 45;
        case SleepMode::Min60: return 60;
        case SleepMode::Min90: return 90;
        default: return 0;
    }
}

SleepMode NextMode(SleepMode m) {
    return m == SleepMode::EndOfTrack ? SleepMode::Off : static_cast<SleepMode>(static_cast<int>(m) + 1);
}

std::string ModeText(SleepMode m) {
    if (m == SleepMode::Off) return "Sleep timer off";
    if (m == SleepMode::EndOfTrack) return "Sleep at end of track";
    return "Sleep in " + std::to_string(Minutes(m)) + " minutes";
}

// Minutes left rounded up, so "Sleep in 1 minute" lasts until the end.
int64_t MinutesLeft(int64_t ms) { return (ms + 59999) / 60000; }

std::string TimeLeftText() {
    const SleepState& s = State();
    if (s.mode == SleepMode::EndOfTrack) return "Sleep at end of track";
    const int64_t ms = SleepMillisecondsLeft();
    if (ms < 60000) {
        const int64_t seconds = std::max<int64_t>(1, (ms + 999) / 1000);
        return "Sleep in " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    }
    const int64_t minutes = MinutesLeft(ms);
    return "Sleep in " + std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

void StartTicking() {
    if (WindowHost* host = Host()) host->SetTimer(TIMER_SLEEP, kTickMs);
}

void TurnOff() {
    State().mode = SleepMode::Off;
    StopSleepFade();
    if (WindowHost* host = Host()) host->KillTimer(TIMER_SLEEP);
}

// Fades the current output over `seconds`, once per channel (a track that
// changes during the fade goes on fading from the level reached).
void FadeCurrentOutput(double seconds) {
    const DWORD out = TheEngine().outputStream;
    if (out == 0 || SleepFadeChannel() == out) return;
    StartSleepFade(out, seconds);
}

void SaveCurrentPosition() {
    const Playlist& list = ThePlaylist();
    if (TheEngine().outputStream != 0 && list.ValidIndex(list.currentIndex))
        SavePosition(list.entries[static_cast<size_t>(list.currentIndex)]);
}

// The interval is over: pause (a live stream cannot pause and is stopped),
// keep the place, and play at full level again next time.
void FireAfterInterval() {
    AudioEngine& e = TheEngine();
    if (e.outputStream != 0) {
        if (e.isLive) {
            Stop();
        } else {
            Pause();
            SaveCurrentPosition();
        }
    }
    TurnOff();
    RefreshStatus();
}

double TrackSecondsLeft(bool& known) {
    known = false;
    TempoProcessor* p = CurrentTempoProcessor();
    if (TheEngine().outputStream == 0 || p == nullptr || !p->IsActive()) return 0.0;
    const double length = p->GetLength();
    if (!(length > 0)) return 0.0;
    known = true;
    return std::max(0.0, length - p->GetPosition());
}

}  // namespace

void SleepTimerCommand() {
    SleepState& s = State();
    const int64_t now = Now();
    const bool running = s.mode != SleepMode::Off;
    const bool fresh = now - s.lastPressMs > kStepWindowMs;
    s.lastPressMs = now;
    if (running && fresh) {
        Speak(TimeLeftText());
        return;
    }
    const SleepMode next = NextMode(s.mode);
    StopSleepFade();  // a new choice starts at full level
    if (next == SleepMode::Off) {
        TurnOff();
    } else {
        s.mode = next;
        s.intervalMs = Minutes(next) * int64_t(60000);
        s.deadlineMs = now + s.intervalMs;
        StartTicking();
    }
    Speak(ModeText(next));
    RefreshStatus();
}

void SleepTimerTick() {
    SleepState& s = State();
    if (s.mode == SleepMode::Off) {
        TurnOff();
        return;
    }
    if (s.mode == SleepMode::EndOfTrack) {
        bool known = false;
        const double left = TrackSecondsLeft(known);
        if (known && left * 1000.0 <= kShortFadeMs) FadeCurrentOutput(left);
        RefreshStatus();
        return;
    }
    const int64_t left = s.deadlineMs - Now();
    if (left <= 0) {
        FireAfterInterval();
        return;
    }
    const int64_t fadeMs = s.intervalMs >= kLongFadeFromMs ? kLongFadeMs : kShortFadeMs;
    if (left <= fadeMs) FadeCurrentOutput(static_cast<double>(left) / 1000.0);
    RefreshStatus();
}

bool SleepTimerTakesTrackEnd() {
    if (State().mode != SleepMode::EndOfTrack) return false;
    const DWORD out = TheEngine().outputStream;
    if (out == 0) return false;
    bool known = false;
    const double left = TrackSecondsLeft(known);
    // The end sync's command comes when the end is heard; the key B while
    // the track plays on is a plain next-track command.
    const bool ended = known ? left <= kTrackEndSlackSeconds : BASS_ChannelIsActive(out) == BASS_ACTIVE_STOPPED;
    if (!ended) return false;
    TurnOff();
    // The track is over: the next entry waits paused at its start (PlayIndex
    // keeps the finished one's place); at the end of the list the player stops.
    NextTrack(false);
    RefreshStatus();
    return true;
}

SleepMode CurrentSleepMode() { return State().mode; }

int64_t SleepMillisecondsLeft() {
    const SleepState& s = State();
    if (s.mode == SleepMode::Off || s.mode == SleepMode::EndOfTrack) return 0;
    return std::max<int64_t>(0, s.deadlineMs - Now());
}

std::string SleepStatusText() {
    const SleepState& s = State();
    if (s.mode == SleepMode::Off) return {};
    if (s.mode == SleepMode::EndOfTrack) return "Sleep at end of track";
    return "Sleep " + std::to_string(MinutesLeft(SleepMillisecondsLeft())) + " min";
}

void SetSleepClock(std::function<int64_t()> clock) { State().clock = std::move(clock); }

void ResetSleepTimer() {
    TurnOff();
    State() = SleepState{};
}

}  // namespace tl
