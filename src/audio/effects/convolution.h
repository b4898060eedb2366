#pragma once
// Convolution reverb: the playing audio convolved with an impulse response
// by uniformly partitioned overlap-add (blocks of B = 1024 frames, 2048-point
// FFTs), mixed with the dry signal. The wet part lags the dry part by B.
//
// Threads: responses are built on the GUI thread (all memory taken there)
// and handed to the update thread under a spin flag that the update thread
// only tries: while a new response is being installed one block passes dry.
// Process never allocates. Changes of mix and gain glide in over a few
// milliseconds.

#include <atomic>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "audio/effects/fft.h"
#include "platform/audio/mix/glide.h"

namespace tl {

class ConvolutionEngine {
public:
    static constexpr int kBlock = 1024;
    static constexpr int kFftSize = 2 * kBlock;

    ConvolutionEngine();
    ~ConvolutionEngine();
    ConvolutionEngine(const ConvolutionEngine&) = delete;
    ConvolutionEngine& operator=(const ConvolutionEngine&) = delete;

    // GUI thread. Installs a response; `left` and `right` have the same,
    // non-zero length (false otherwise, and the previous response stays).
    bool SetResponse(const std::vector<float>& left, const std::vector<float>& right, int irRate, int irChannels,
                     const std::string& path);
    // GUI thread. Records the output rate and starts the convolution afresh.
    void Prepare(int rate);

    bool IsLoaded() const;
    int Partitions() const;
    std::string Path() const;

    // Any thread: forget the signal before the next block (a seek or a new
    // track: the tail belongs to the old position).
    void RequestClear() { clearRequested_.store(true, std::memory_order_release); }

    // Update thread. Interleaved stereo frames in place; mix in percent,
    // gain in dB. Without a response the audio is unchanged and the result
    // is false.
    bool Process(float* frames, long count, float mixPercent, float gainDb);

private:
    struct Kernel;
    void ProcessBlock(Kernel& k);

    Fft fft_;
    std::unique_ptr<Kernel> kernel_;  // guarded by busy_
    std::atomic<bool> busy_{false};
    std::atomic<bool> clearRequested_{false};
    // Guarded by busy_: the wet and dry factors, and whether they start
    // where they are asked to (nothing processed since the last clear).
    audio::Glide wet_, dry_;
    bool fresh_ = true;
};

}  // namespace tl
