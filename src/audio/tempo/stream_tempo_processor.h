#pragma once
// What the engines that serve an output stream of their own share (Speedy,
// Signalsmith): the output stream and its callback, the source channel they
// pull float frames from, the queue of frames made but not yet played, the
// tempo, pitch and rate values, seeking, and the end of the track. An engine
// adds only its own processing through the hooks below.
//
// At unity (tempo 0, pitch 0, rate 1) the engine is left out and the
// source's frames pass through untouched. Moving between the straight path
// and the engine is a short crossfade: the source frames of the last
// seconds are kept, so the straight path can take over from the frame the
// engine has reached, and the engine can start from the frame the straight
// path has reached.
//
// Threads: every operation runs on the GUI thread; the stream callback runs
// on the audio layer's update thread. One mutex guards all state below, and
// every hook runs with it held.
// Lock order: the output stream's processing lock (held by the audio layer
// around the callback), then mutex_, then the source channel's. So the
// output stream is never freed or flushed with mutex_ held.

#include <memory>
#include <mutex>
#include <vector>

#include "audio/tempo/sample_queue.h"
#include "audio/tempo/tempo_processor.h"
#include "platform/audio/mix/frame_history.h"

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
    // run (Initialize then fails). Reads nothing from the source.
    virtual bool StartEngine() = 0;
    // Initialize could not make the output stream after StartEngine.
    virtual void StreamFailed() {}
    // Release: the output stream is gone; drop the engine state.
    virtual void StopEngine() = 0;
    // A seek moved the source: start the engine afresh.
    virtual void RestartEngine() = 0;
    // Start the engine afresh so that its output begins with the next
    // source frame, on time (it may read ahead through ReadSource).
    virtual void LineUp() = 0;
    // Source frames the engine has taken whose output it has not queued yet.
    virtual double HeldSourceFrames() const = 0;
    // The engine asks to be started afresh (LineUp) to follow a change;
    // the restart is crossfaded like a path change.
    virtual bool WantsLineUp() const { return false; }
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
    // frames read, -1 at the end or on a failure. Kept frames come first
    // after a path change went back.
    int ReadSource(float* out, int frames);
    // Source frames per output frame: (tempo + 100) / 100 x rate.
    double Speed(double lo, double hi) const;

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
    enum class Path { Direct, Engine };

    static DWORD StreamProc(HSTREAM handle, void* buffer, DWORD length, void* user);
    // All below: mutex_ held.
    bool Refill();
    bool AtUnity() const;  // the engine would change nothing
    // Starts the kept frames afresh at the source's current position.
    void RestartHistory();
    void ChangePath(Path want);
    // The engine's next few milliseconds into tail_; returns the source
    // frame its output had reached.
    int64_t TakeEngineTail(long frames);
    // Fades the old path's last frames into the queued samples from `from` on.
    void MixTail(size_t from);

    const int readFrames_;
    const DWORD seekFlags_;
    // guarded by mutex_
    std::vector<float> readBuffer_;  // channels x readFrames_
    Path path_ = Path::Engine;
    std::unique_ptr<audio::FrameHistory> history_;
    int64_t readPos_ = 0;      // source frame ReadSource gives next
    bool sourceDone_ = false;  // the source itself has no more frames
    std::vector<float> tail_;  // the old path's frames during a crossfade
    long tailFrames_ = 0;
    long tailUsed_ = 0;
};

}  // namespace tl
