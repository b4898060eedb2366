/*
 * Converts a channel's frames to the device's rate and channel count. While the ratio stays 1,
 * Process hands frames straight to the channel map. Otherwise it runs them through a libsamplerate
 * state created on first need, and maps each resampled chunk as it comes out. The first call after
 * the ratio returns to 1 still goes through the resampler; later calls bypass it.
 */
#include "platform/audio/resample.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace tl::audio {

PlaybackConverter::PlaybackConverter(int inChans, int outChans) : inChans_(inChans), outChans_(outChans) {}

PlaybackConverter::~PlaybackConverter() {
    if (src_ != nullptr) src_delete(src_);
}

void PlaybackConverter::Reset() {
    if (src_ != nullptr) src_reset(src_);
}

// Appends after what out already holds. Mono input is copied to every output channel, and mono
// output averages the first two input channels. For 5.1 to stereo, l = s0 + 0.707 * (s2 + s4), and
// extra output channels are zeroed.
void PlaybackConverter::MapChannels(const float* in, long frames, std::vector<float>& out) const {
    const size_t base = out.size();
    out.resize(base + static_cast<size_t>(frames) * outChans_);
    float* o = out.data() + base;
    if (inChans_ == outChans_) {
        std::copy(in, in + frames * inChans_, o);
        return;
    }
    constexpr float kHalfPower = 0.70710678f;
    for (long f = 0; f < frames; ++f) {
        const float* s = in + f * inChans_;
        float* d = o + f * outChans_;
        if (inChans_ == 1) {
            for (int c = 0; c < outChans_; ++c) d[c] = s[0];
            continue;
        }
        if (outChans_ == 1) {
            d[0] = 0.5f * (s[0] + s[1]);
            continue;
        }
        // Stereo device: front pair, plus centre and surrounds of a 5.1 or
        // 7.1 layout at half power; the LFE is left out.
        float l = s[0];
        float r = s[1];
        if (inChans_ >= 6) {
            l += kHalfPower * (s[2] + s[4]);
            r += kHalfPower * (s[2] + s[5]);
        }
        if (inChans_ >= 8) {
            l += kHalfPower * s[6];
            r += kHalfPower * s[7];
        }
        d[0] = l;
        d[1] = r;
        for (int c = 2; c < outChans_; ++c) d[c] = 0.0f;
    }
}

long PlaybackConverter::Process(const float* in, long inFrames, double ratio, bool end, std::vector<float>& out) {
    const size_t before = out.size();
    const bool needRate = std::fabs(ratio - 1.0) > 1e-9;
    if (!needRate && !resampling_) {
        if (inFrames > 0) MapChannels(in, inFrames, out);
        return static_cast<long>((out.size() - before) / outChans_);
    }
    if (src_ == nullptr) {
        int err = 0;
        src_ = src_new(SRC_SINC_FASTEST, inChans_, &err);
        // If the state cannot be created, the frames go out at their own rate. The next call tries
        // again.
        if (src_ == nullptr) {
            if (inFrames > 0) MapChannels(in, inFrames, out);
            return static_cast<long>((out.size() - before) / outChans_);
        }
    }
    resampling_ = needRate;
    // 256 is libsamplerate's ratio limit either way.
    ratio = std::clamp(ratio, 1.0 / 256.0, 256.0);
    long left = inFrames;
    const float* at = in;
    for (int guard = 0; guard < 64; ++guard) {
        // 1024 input frames at ratio 1.5 leave room for 1536 + 256 output frames.
        const long cap = static_cast<long>(std::ceil(static_cast<double>(left) * ratio)) + 256;
        rateOut_.resize(static_cast<size_t>(cap) * inChans_);
        SRC_DATA d{};
        d.data_in = at;
        d.input_frames = left;
        d.data_out = rateOut_.data();
        d.output_frames = cap;
        d.end_of_input = end ? 1 : 0;
        d.src_ratio = ratio;
        if (src_process(src_, &d) != 0) break;
        if (d.output_frames_gen > 0) MapChannels(rateOut_.data(), d.output_frames_gen, out);
        left -= d.input_frames_used;
        at += d.input_frames_used * inChans_;
        // Stops once the input is used up, except when draining at the end, which goes on until
        // the resampler yields nothing. It also stops after a pass with no progress, or after 64
        // passes.
        if (left <= 0 && (!end || d.output_frames_gen == 0)) break;
        if (d.input_frames_used == 0 && d.output_frames_gen == 0) break;
    }
    // After a drain the state is cleared, so the next signal starts without the old one's tail.
    if (end) src_reset(src_);
    return static_cast<long>((out.size() - before) / outChans_);
}

}  // namespace tl::audio
