#pragma once
// The sleep timer's fade to silence: a gain stage of its own at the very end
// of one channel's chain, apart from the user's volume (which it neither
// reads nor changes). The gain falls smoothly, frame by frame, from where it
// is to 0 over a given length of the channel's audio and then stays at 0.
// GUI thread, except the procedure (update thread).

#include <cstdint>

#include "platform/audio/bass.h"

namespace tl {

// Starts (or restarts) the fade on `channel`, from the current fade gain
// (1 when none ran) to 0 over `seconds` of its audio. A fade on another
// channel is removed first. False when the channel takes no procedure.
bool StartSleepFade(DWORD channel, double seconds);

// Removes the fade: the channel plays at its full level again.
void StopSleepFade();

// The channel being faded, 0 when none.
DWORD SleepFadeChannel();

// The gain applied to the last frame processed (1 with no fade).
float SleepFadeGain();

// The fade's shape: 1 at progress 0, 0 at progress 1, falling ever more
// gently ((1 - p)^3, close to a straight line in decibels until the end).
float SleepFadeCurve(double progress);

// Multiplies `frames` interleaved float frames of `chans` channels by the
// fade, given the frames already faded and the fade's length in frames;
// returns the gain of the last frame. Pure; used by the procedure.
float ApplySleepFade(float* samples, int64_t frames, int chans, int64_t doneFrames, int64_t totalFrames,
                     float startGain);

}  // namespace tl
