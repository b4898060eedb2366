#pragma once
// The sleep timer (Ctrl+Shift+S): off, 15, 30, 45, 60 or 90 minutes, or the
// end of the current track. Before it fires the sound fades out (the last
// 30 s, 60 s for 60 minutes and more; the last 30 s of the track), then
// playback pauses and the resume position is saved. The volume setting is
// never touched. Not saved; GUI thread only.

#include <cstdint>
#include <functional>
#include <string>

namespace tl {

// The steps in the order the key goes through them.
enum class SleepMode { Off, Min15, Min30, Min45, Min60, Min90, EndOfTrack };

// Command 222: while running and not pressed in the last 10 s, speaks the
// time left; otherwise steps to the next mode and speaks it ("Sleep in 30
// minutes", "Sleep at end of track", "Sleep timer off").
void SleepTimerCommand();

// TIMER_SLEEP (every second while the timer runs): starts the fade when its
// time has come, fires at the end, refreshes the status.
void SleepTimerTick();

// Command 204 arrived: when the timer waits for the end of the track and the
// track has ended, it fires (the next entry is loaded paused at its start)
// and true is returned; the command is then done.
bool SleepTimerTakesTrackEnd();

SleepMode CurrentSleepMode();
// Milliseconds left; 0 when off or waiting for the end of a track.
int64_t SleepMillisecondsLeft();
// "Sleep 12 min", "Sleep at end of track", "" when off.
std::string SleepStatusText();

// Milliseconds of a monotonic clock. Tests replace it; an empty function
// restores the steady clock.
void SetSleepClock(std::function<int64_t()> clock);
// Off, no fade, no clock override kept (tests, window closing).
void ResetSleepTimer();

}  // namespace tl
