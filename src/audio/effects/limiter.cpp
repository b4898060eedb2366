/*
 * Scales each stereo frame at once so that the louder channel stays at or below kCeiling. The gain
 * then returns toward 1 with a one-pole release of about 100 ms.
 */
#include "audio/effects/limiter.h"

#include <cmath>

namespace tl {

void PeakLimiter::Process(float* frames, long count, int rate) {
    if (resetRequested_.exchange(false, std::memory_order_acquire)) gain_ = 1.0f;
    if (frames == nullptr) return;
    // At 48000 Hz, this is 1 − exp(−1/4800), or about 0.000208 per frame.
    const float release = 1.0f - static_cast<float>(std::exp(-1.0 / (0.1 * (rate > 0 ? rate : 44100))));
    float gain = gain_;
    for (long i = 0; i < count; ++i) {
        float& l = frames[2 * i];
        float& r = frames[2 * i + 1];
        const float peak = std::fmax(std::fabs(l), std::fabs(r));
        if (gain < 1.0f) {
            gain += (1.0f - gain) * release;
            // Snapping to exactly 1 lets the multiply below be skipped.
            if (gain > 0.99999f) gain = 1.0f;
        }
        if (peak * gain > kCeiling) gain = kCeiling / peak;
        if (gain != 1.0f) {
            l *= gain;
            r *= gain;
        }
    }
    gain_ = gain;
}

}  // namespace tl
