#pragma once
// One running encoder: a queue filled by its channel's processing thread and
// a writer thread ("encoder") that follows the playback rate, encodes and
// writes. Nothing fed is ever dropped: a full queue holds the feeding
// thread back until the writer takes it, and a writer stuck for long ends
// the recording with BASS_ENCODE_NOTIFY_QUEUE. Internal to src/platform/audio; the BASS_Encode_* operations own
// the encoders (encoder_api.cpp).
//
// Lock: mutex_ guards the queue and the state flags; it is held only to move
// buffers in and out, never while encoding, writing or calling out.

#include <samplerate.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/bassenc.h"
#include "platform/audio/mix/channel_tap.h"
#include "platform/audio/encode/encoder_sink.h"

namespace tl::audio {

class Encoder final : public ChannelTap {
public:
    Encoder(HENCODE handle, DWORD channel, int freq, int chans, bool autoFree, std::unique_ptr<EncoderSink> sink);
    ~Encoder() override;
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    HENCODE Handle() const { return handle_; }
    DWORD Channel() const { return channel_; }
    bool AutoFree() const { return autoFree_; }

    // GUI thread. Starts the writer thread.
    void Start();
    // Any thread but the writer: takes no more frames, writes what is
    // queued, completes the file and waits for the writer. Idempotent.
    void Finish();
    bool Active() const { return active_.load(); }
    void SetNotify(ENCODENOTIFYPROC* proc, void* user);

    // ---- ChannelTap ----
    void Feed(const float* samples, long frames, double rateRatio) override;
    void SourceFreed() override;

    // True on a writer thread of any encoder.
    static bool OnWriterThread();

private:
    struct Chunk {
        std::vector<float> samples;
        long frames = 0;
        double ratio = 1.0;
    };

    void Run();
    // Resamples for the playback rate when it is not 1, then writes.
    bool Encode(const Chunk& chunk);
    bool FlushResampler();
    void Fail();

    const HENCODE handle_;
    const DWORD channel_;
    const int freq_;
    const int chans_;
    const bool autoFree_;
    const long maxQueuedFrames_;
    std::unique_ptr<EncoderSink> sink_;  // writer thread only once started

    std::mutex mutex_;
    std::condition_variable cv_;
    std::condition_variable room_;  // the writer took the queue
    // guarded by mutex_
    std::deque<Chunk> queue_;
    std::vector<std::vector<float>> spare_;  // buffers handed back by the writer
    long queuedFrames_ = 0;
    bool accepting_ = false;
    bool stopping_ = false;
    DWORD endStatus_ = 0;  // notify status of an end the writer reports
    ENCODENOTIFYPROC* notify_ = nullptr;
    void* notifyUser_ = nullptr;

    std::mutex finishMutex_;  // serialises Finish
    std::thread writer_;
    std::atomic<bool> active_{false};

    // writer thread only
    SRC_STATE* resampler_ = nullptr;
    double lastRatio_ = 1.0;
    std::vector<float> resampled_;
    std::vector<float> clean_;
};

// The encoder registry (encoder_api.cpp): drops an auto-free encoder whose
// channel went, and ends every encoder at BASS_Free.
void ForgetEncoder(HENCODE handle);
void StopAllEncoders();

}  // namespace tl::audio
