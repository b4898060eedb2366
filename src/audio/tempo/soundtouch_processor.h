#pragma once
// The default time-stretch engine: the audio layer's SoundTouch tempo
// stream, which takes ownership of the decode channel and is itself the
// stream that plays. No lock: GUI thread only.

#include "audio/tempo/tempo_processor.h"

namespace tl {

// The seven SoundTouch option attributes, as set on every new tempo stream.
struct SoundTouchOptions {
    bool antiAliasFilter = true;
    int aaFilterLength = 32;  // taps, 8..128
    bool quickAlgorithm = false;
    int sequenceMs = 82;      // 0..200, 0 = automatic
    int seekWindowMs = 28;    // 0..100, 0 = automatic
    int overlapMs = 8;        // 0..50
    bool preventClick = false;
};

// The options from the settings, held within their ranges.
SoundTouchOptions SoundTouchOptionsFromSettings();

class SoundTouchProcessor final : public TempoProcessor {
public:
    SoundTouchProcessor() = default;
    ~SoundTouchProcessor() override;
    SoundTouchProcessor(const SoundTouchProcessor&) = delete;
    SoundTouchProcessor& operator=(const SoundTouchProcessor&) = delete;

    HSTREAM Initialize(DWORD source, float sampleRate) override;
    void Release() override;
    void SetTempo(float percent) override;
    void SetPitch(float semitones) override;
    void SetRate(float factor) override;
    float GetTempo() const override { return tempo_; }
    float GetPitch() const override { return pitch_; }
    float GetRate() const override { return rate_; }
    bool IsActive() const override { return outputStream_ != 0; }
    int GetAlgorithm() const override { return kTempoSoundTouch; }
    double GetLength() const override;
    double GetPosition() const override;
    void SetPosition(double seconds) override;
    DWORD GetSourceChannel() const override { return sourceChannel_; }

private:
    DWORD sourceChannel_ = 0;
    HSTREAM outputStream_ = 0;  // the tempo stream; frees the source with it
    float sampleRate_ = 44100.0f;
    float tempo_ = 0.0f;   // percent
    float pitch_ = 0.0f;   // semitones
    float rate_ = 1.0f;    // factor
};

}  // namespace tl
