#pragma once
// The time-stretch engine between the decode channel and the stream that
// plays. Exactly one processor is current at a time. GUI thread: every
// operation; engines with their own stream callback lock internally.

#include <memory>

#include "platform/audio/bass.h"

namespace tl {

// Engine ids (TempoAlgorithm setting).
constexpr int kTempoSoundTouch = 0;
constexpr int kTempoSpeedy = 1;
constexpr int kTempoSignalsmith = 2;

class TempoProcessor {
public:
    virtual ~TempoProcessor() = default;

    // Attaches to a decode channel of float samples; returns the output
    // stream handle, 0 on failure (the processor then stays inactive).
    virtual HSTREAM Initialize(DWORD source, float sampleRate) = 0;
    // Frees the output stream and the engine state, forgets the source.
    virtual void Release() = 0;
    virtual void SetTempo(float percent) = 0;   // 0 = unchanged, +100 = double speed
    virtual void SetPitch(float semitones) = 0;
    virtual void SetRate(float factor) = 0;     // 1.0 = unchanged
    virtual float GetTempo() const = 0;
    virtual float GetPitch() const = 0;
    virtual float GetRate() const = 0;
    virtual bool IsActive() const = 0;          // attached and usable
    virtual int GetAlgorithm() const = 0;       // engine id
    virtual double GetLength() const = 0;       // seconds, 0 when unknown
    virtual double GetPosition() const = 0;     // seconds, 0 when unknown
    virtual void SetPosition(double seconds) = 0;
    virtual DWORD GetSourceChannel() const = 0;
};

// Engine id for the next creation: 0, 1 or 2; any other value stores 0.
void SetTempoAlgorithm(int value);
int TempoAlgorithm();

// A new processor for the engine id (any unknown id gives SoundTouch);
// null when it could not be made.
std::unique_ptr<TempoProcessor> CreateTempoProcessor(int id);

// The current processor, created for the stored engine id when there is
// none; null only when creation failed. Owned by the module.
TempoProcessor* GetTempoProcessor();

// The current processor without creating one; null when there is none.
TempoProcessor* CurrentTempoProcessor();

// Releases and deletes the current processor, if any.
void DestroyTempoProcessor();

}  // namespace tl
