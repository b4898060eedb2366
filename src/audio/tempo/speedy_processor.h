#pragma once
// Engine 1: speech-aware speed-up on a Sonic stream. The processor pulls
// float frames from the decode channel, pushes them through the Sonic
// stream and serves the result to an output stream of its own.
//
// Threads: every operation runs on the GUI thread; the stream callback runs
// on the audio layer's update thread. One mutex guards all state below.
// Lock order: the output stream's processing lock (held by the audio layer
// around the callback), then mutex_, then the source channel's. So the
// output stream is never freed or flushed with mutex_ held.

#include <memory>
#include <mutex>
#include <vector>

#include "audio/tempo/sample_queue.h"
#include "audio/tempo/tempo_processor.h"

namespace tl {

namespace sonic {
class SonicStream;
}

class SpeedyProcessor final : public TempoProcessor {
public:
    SpeedyProcessor();
    ~SpeedyProcessor() override;
    SpeedyProcessor(const SpeedyProcessor&) = delete;
    SpeedyProcessor& operator=(const SpeedyProcessor&) = delete;

    HSTREAM Initialize(DWORD source, float sampleRate) override;
    void Release() override;
    void SetTempo(float percent) override;
    void SetPitch(float semitones) override;
    void SetRate(float factor) override;
    float GetTempo() const override;
    float GetPitch() const override;
    float GetRate() const override;
    bool IsActive() const override;
    int GetAlgorithm() const override { return kTempoSpeedy; }
    double GetLength() const override;
    double GetPosition() const override;
    void SetPosition(double seconds) override;
    DWORD GetSourceChannel() const override;

    // The stream callback's work: `length` bytes of interleaved float output,
    // with BASS_STREAMPROC_END added once the source and the queue are done.
    DWORD FillOutput(void* buffer, DWORD length);

    // What the Sonic stream was last given: speed = (tempo + 100) / 100 x
    // rate within 0.1 .. 6, pitch factor = 2^(pitch / 12).
    float SonicSpeed() const;
    float SonicPitch() const;

private:
    static DWORD StreamProc(HSTREAM handle, void* buffer, DWORD length, void* user);
    bool NewSonicStream();  // mutex_ held
    void ApplyMapping();    // mutex_ held
    bool Refill();          // mutex_ held
    void Drain();           // mutex_ held

    mutable std::mutex mutex_;
    // guarded by mutex_
    DWORD sourceChannel_ = 0;
    HSTREAM outputStream_ = 0;
    std::unique_ptr<sonic::SonicStream> sonic_;
    float sampleRate_ = 44100.0f;
    int channels_ = 2;
    float tempo_ = 0.0f;  // percent
    float pitch_ = 0.0f;  // semitones
    float rate_ = 1.0f;   // factor
    bool ended_ = false;
    bool nonlinear_ = true;
    std::vector<float> readBuffer_;   // channels x 2048
    std::vector<float> drainBuffer_;  // channels x 4096
    SampleQueue outputQueue_;
};

}  // namespace tl
