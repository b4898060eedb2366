#pragma once
// A safety limiter for stereo float frames: a sample that would pass the
// ceiling (just under full scale) pulls the gain down at once to exactly
// what keeps it there, and the gain recovers with a 100 ms time constant.
// Below the ceiling, with the gain recovered, samples pass untouched.
// Update thread only, except RequestReset.

#include <atomic>

namespace tl {

class PeakLimiter {
public:
    static constexpr float kCeiling = 0.999f;

    // Interleaved stereo frames in place, at `rate` frames per second.
    void Process(float* frames, long count, int rate);
    // Any thread: back to unity gain before the next block.
    void RequestReset() { resetRequested_.store(true, std::memory_order_release); }
    float Gain() const { return gain_; }

private:
    float gain_ = 1.0f;
    std::atomic<bool> resetRequested_{false};
};

}  // namespace tl
