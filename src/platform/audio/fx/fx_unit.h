#pragma once
// The seam between the channel's DSP/FX chain and our effect
// implementations. The channel creates an FxUnit for BASS_ChannelSetFX, runs
// Process on the update thread and forwards BASS_FXSetParameters /
// BASS_FXGetParameters from the GUI thread. Parameter hand-over must be safe
// against a concurrent Process (the unit keeps a pending copy guarded by a
// spin flag or atomics; Process never blocks or allocates).

#include <memory>

#include "platform/audio/bass.h"

namespace tl::audio {

class FxUnit {
public:
    virtual ~FxUnit() = default;
    // `params` points to the structure of this effect type (bass_fx.h).
    virtual bool SetParameters(const void* params) = 0;
    virtual bool GetParameters(void* params) const = 0;
    // Interleaved float frames, changed in place.
    virtual void Process(float* buffer, long frames) = 0;
    virtual void Reset() = 0;
};

// Creates the effect of `type` (BASS_FX_*) for a channel of the given format,
// or null when the type is unknown.
std::unique_ptr<FxUnit> CreateFxUnit(DWORD type, int freq, int chans);

}  // namespace tl::audio
