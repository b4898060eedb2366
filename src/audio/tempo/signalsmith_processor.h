#pragma once
// Engine 2: high-quality time stretch and pitch shift for music. The
// processor pulls 1024-frame blocks from the decode channel, stretches each
// into as many frames as the speed asks for and serves them to an output
// stream of its own.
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
#include "platform/stretch/stretcher.h"

namespace tl {

// The stretcher layout of a preset (0 "Default (higher quality)", 1
// "Cheaper (lower CPU)"; other values are held within 0..1) at `rate` Hz.
stretch::Layout SignalsmithLayout(int preset, int rate, int channels);

class SignalsmithProcessor final : public TempoProcessor {
public:
    SignalsmithProcessor();
    ~SignalsmithProcessor() override;
    SignalsmithProcessor(const SignalsmithProcessor&) = delete;
    SignalsmithProcessor& operator=(const SignalsmithProcessor&) = delete;

    HSTREAM Initialize(DWORD source, float sampleRate) override;
    void Release() override;
    void SetTempo(float percent) override;
    void SetPitch(float semitones) override;
    void SetRate(float factor) override;
    float GetTempo() const override;
    float GetPitch() const override;
    float GetRate() const override;
    bool IsActive() const override;
    int GetAlgorithm() const override { return kTempoSignalsmith; }
    double GetLength() const override;
    double GetPosition() const override;
    void SetPosition(double seconds) override;
    DWORD GetSourceChannel() const override;

    // The stream callback's work: `length` bytes of interleaved float output;
    // BASS_STREAMPROC_END alone once the source and the queue are done.
    DWORD FillOutput(void* buffer, DWORD length);

    // Output frames the next block of `inputFrames` gives at the current
    // speed: (tempo + 100) / 100 x rate within 0.1 .. 10, rounded, >= 1.
    int OutputFramesFor(int inputFrames) const;
    // What the stretcher was last given.
    double StretcherSemitones() const;
    double StretcherTonalityLimit() const;
    int StretcherLatency() const;

private:
    static DWORD StreamProc(HSTREAM handle, void* buffer, DWORD length, void* user);
    int OutputFramesLocked(int inputFrames) const;
    void ApplyTranspose();  // mutex_ held
    // Stretches `frames` interleaved frames of `interleaved` into `outFrames`
    // and queues them (or drops them when `keep` is false). mutex_ held.
    void Stretch(const float* interleaved, int frames, int outFrames, bool keep);
    void Prime();           // mutex_ held
    bool Refill();          // mutex_ held
    void FlushTail();       // mutex_ held

    mutable std::mutex mutex_;
    // guarded by mutex_
    DWORD sourceChannel_ = 0;
    HSTREAM outputStream_ = 0;
    stretch::Stretcher stretcher_;
    float sampleRate_ = 44100.0f;
    int channels_ = 2;
    float tempo_ = 0.0f;  // percent
    float pitch_ = 0.0f;  // semitones
    float rate_ = 1.0f;   // factor
    bool ended_ = false;
    std::vector<float> readBuffer_;  // channels x 1024
    std::vector<std::vector<float>> inputs_, outputs_;  // planar
    std::vector<const float*> inputPtrs_;
    std::vector<float*> outputPtrs_;
    std::vector<float> interleaved_;
    SampleQueue outputQueue_;
};

}  // namespace tl
