#pragma once
// Engine 1: speech-aware speed-up on a Sonic stream. The processor pulls
// float frames from the decode channel, pushes them through the Sonic
// stream and serves the result to an output stream of its own (threads and
// locks: see StreamTempoProcessor).

#include <memory>
#include <vector>

#include "audio/tempo/stream_tempo_processor.h"

namespace tl {

namespace sonic {
class SonicStream;
}

class SpeedyProcessor final : public StreamTempoProcessor {
public:
    SpeedyProcessor();
    ~SpeedyProcessor() override;

    bool IsActive() const override;  // the Sonic stream exists
    int GetAlgorithm() const override { return kTempoSpeedy; }

    // What the Sonic stream was last given: speed = (tempo + 100) / 100 x
    // rate within 0.1 .. 6, pitch factor = 2^(pitch / 12).
    float SonicSpeed() const;
    float SonicPitch() const;

private:
    bool StartEngine() override;
    void StreamFailed() override;
    void StopEngine() override;
    void RestartEngine() override;
    void LineUp() override { RestartEngine(); }
    double HeldSourceFrames() const override;
    bool EngineReady() const override;
    void SpeedChanged() override;
    void PitchChanged() override;
    void Process(const float* interleaved, int frames) override;
    void SourceEnded() override;

    bool NewSonicStream();  // mutex_ held
    void ApplyMapping();    // mutex_ held
    void Drain();           // mutex_ held

    // guarded by mutex_
    std::unique_ptr<sonic::SonicStream> sonic_;
    bool nonlinear_ = true;
    std::vector<float> drainBuffer_;  // channels x 4096
};

}  // namespace tl
