#pragma once
// Process-wide state of the audio layer that every part reads: the
// configuration values (BASS_SetConfig) and the output device in use.
// Internal to src/platform/audio.

#include <atomic>
#include <cstdint>

#include "platform/audio/bass.h"

namespace tl::audio {

class Mixer;

// Configuration values; each one a single atomic, read from any thread.
struct CoreConfig {
    std::atomic<DWORD> bufferMs{500};        // BASS_CONFIG_BUFFER, held within 10 .. 5000
    std::atomic<DWORD> updatePeriodMs{100};  // BASS_CONFIG_UPDATEPERIOD, held within 5 .. 500
    std::atomic<bool> logVolume{false};      // BASS_CONFIG_CURVE_VOL
};
CoreConfig& Config();

constexpr DWORD kMaxBufferMs = 5000;

// The mixer of the initialised device, or null before BASS_Init / after
// BASS_Free. GUI thread and update thread.
Mixer* CurrentMixer();
int CurrentDeviceRate();
// True when the output device stopped or went away.
bool IsCurrentDeviceLost();

// How long the output runs on with no channel playing before it rests.
constexpr int kOutputRestAfterMs = 2000;
// Update thread, once per pass: wakes the resting output when a channel
// plays, rests it once none has for kOutputRestAfterMs. True while the
// output runs (the update thread may sleep until woken when it rests).
bool ServiceOutput(bool anyPlaying);
// A channel started, paused, stopped, was sought or freed: the output
// drops what it holds after the mixer when `flush`, and holds (corks) while
// no channel plays. Any thread but the device's.
void OutputStateChanged(bool flush);
// True while the output of the initialised device rests.
bool IsOutputResting();

// Gain of a BASS_ATTRIB_VOL value under the current volume curve.
float VolumeToGain(float volume);

}  // namespace tl::audio
