#pragma once
// What the engines that serve an output stream of their own share (Speedy,
// Signalsmith): the output stream and its callback, the source channel they
// pull float frames from, the queue of frames made but not yet played, the
// tempo, pitch and rate values, seeking, and the end of the track. An engine
// adds only its own processing through the hooks below.
//
// Threads: every operation runs on the GUI thread; the stream callback runs
// on the audio layer's update thread. One mutex guards all state below, and
// every hook runs with it held.
// Lock order: the output stream's processing lock (held by the audio layer
// around the callback), then mutex_, then the source channel's. So the
// output stream is never freed or flushed with mutex_ held.

#include <mutex>
#include <vector>

#include "audio/tempo/sample_queue.h"
#include "audio/tempo/tempo_processor.h"

namespace tl {

class StreamTempoProcessor : public TempoProcessor {
public:
    ~StreamTempoProcessor() override;
    StreamTempoProcessor(const StreamTempoProcessor&) = delete;
    StreamTempoProcessor& operator=(const StreamTempoProcessor&) = delete;

    HSTREAM Initialize(DWORD source, float sampleRate) final;
    void Release() final;
    void SetTempo(float percent) final;
    void SetPitch(float semitones) final;
    void SetRate(float factor) final;
    float GetTempo() const final;
    float GetPitch() const final;
    float GetRate() const final;
    bool IsActive() const override;  // the output stream exists
    double GetLength() const final;
    double GetPosition() const final;
    void SetPosition(double seconds) final;
    DWORD GetSourceChannel() const final;

    // The stream callback's work: `length` bytes of interleaved float output,
    // silence after the last frames; BASS_STREAMPROC_END added to the call
    // in which the source and the queue run out, and alone after that.
    DWORD FillOutput(void* buffer, DWORD length);

protected:
    // `readFrames`: frames pulled from the source a refill. `seekFlags`:
    // added to BASS_POS_BYTE when a seek moves the source.
    StreamTempoProcessor(int readFrames, DWORD seekFlags);

    // Hooks, each called with mutex_ held.
    // Sets the engine up for channels_ at sampleRate_; false when it cannot
    // run (Initialize then fails).
    virtual bool StartEngine() = 0;
    // Initialize could not make the output stream after StartEngine.
    virtual void StreamFailed() {}
    // Release: the output stream is gone; drop the engine state.
    virtual void StopEngine() = 0;
    // A seek moved the source: start the engine afresh.
    virtual void RestartEngine() = 0;
    // The engine can take frames (refills and seeks wait for it).
    virtual bool EngineReady() const = 0;
    virtual void SpeedChanged() {}  // tempo_ or rate_ changed
    virtual void PitchChanged() {}
    // `frames` interleaved frames from the source, to be processed and their
    // output appended to outputQueue_.
    virtual void Process(const float* interleaved, int frames) = 0;
    // The source has no more frames: queue what the engine still holds.
    virtual void SourceEnded() = 0;

    // Reads up to `frames` interleaved frames of the source into `out`: the
    // frames read, -1 at the end or on a failure.
    int ReadSource(float* out, int frames);

    mutable std::mutex mutex_;
    // guarded by mutex_
    DWORD sourceChannel_ = 0;
    HSTREAM outputStream_ = 0;
    float sampleRate_ = 44100.0f;
    int channels_ = 2;
    float tempo_ = 0.0f;  // percent
    float pitch_ = 0.0f;  // semitones
    float rate_ = 1.0f;   // factor
    bool ended_ = false;
    SampleQueue outputQueue_;

private:
    static DWORD StreamProc(HSTREAM handle, void* buffer, DWORD length, void* user);
    bool Refill();  // mutex_ held

    const int readFrames_;
    const DWORD seekFlags_;
    std::vector<float> readBuffer_;  // guarded by mutex_; channels x readFrames_
};

}  // namespace tl
