#pragma once
// Engine 2: high-quality time stretch and pitch shift for music. The
// processor pulls 1024-frame blocks from the decode channel, stretches each
// into as many frames as the speed asks for and serves them to an output
// stream of its own (threads and locks: see StreamTempoProcessor).

#include <vector>

#include "audio/tempo/stream_tempo_processor.h"
#include "platform/stretch/stretcher.h"

namespace tl {

// The stretcher layout of a preset (0 "Default (higher quality)", 1
// "Cheaper (lower CPU)"; other values are held within 0..1) at `rate` Hz.
stretch::Layout SignalsmithLayout(int preset, int rate, int channels);

class SignalsmithProcessor final : public StreamTempoProcessor {
public:
    SignalsmithProcessor();
    ~SignalsmithProcessor() override;

    int GetAlgorithm() const override { return kTempoSignalsmith; }

    // Output frames the next block of `inputFrames` gives at the current
    // speed: (tempo + 100) / 100 x rate within 0.1 .. 10, rounded, >= 1.
    int OutputFramesFor(int inputFrames) const;
    // What the stretcher was last given.
    double StretcherSemitones() const;
    double StretcherTonalityLimit() const;
    int StretcherLatency() const;

private:
    bool StartEngine() override;
    void StreamFailed() override;
    void StopEngine() override;
    void RestartEngine() override;
    void LineUp() override;
    double HeldSourceFrames() const override;
    bool WantsLineUp() const override { return stretcher_.WantsRestart(); }
    bool EngineReady() const override { return channels_ != 0; }
    void PitchChanged() override { ApplyTranspose(); }
    void Process(const float* interleaved, int frames) override;
    void SourceEnded() override { FlushTail(); }

    int OutputFramesLocked(int inputFrames) const;
    void ApplyTranspose();  // mutex_ held
    // Stretches `frames` interleaved frames of `interleaved` into `outFrames`
    // and queues them (or drops them when `keep` is false). mutex_ held.
    void Stretch(const float* interleaved, int frames, int outFrames, bool keep);
    void Prime();           // mutex_ held
    void FlushTail();       // mutex_ held

    // guarded by mutex_
    stretch::Stretcher stretcher_;
    std::vector<std::vector<float>> inputs_, outputs_;  // planar
    std::vector<const float*> inputPtrs_;
    std::vector<float*> outputPtrs_;
    std::vector<float> interleaved_;
};

}  // namespace tl
