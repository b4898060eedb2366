/*
 * Turns a channel's frames into device frames, either by mapping channels directly or by first
 * passing them through a libsamplerate state. The two paths are joined with a raised-cosine
 * crossfade. Remember keeps a rolling copy of the last kPrimeFrames input frames on every call.
 * When resampling starts, Prime feeds that history through the freshly reset resampler so its
 * first real output carries on from what already played. The resampler is created on the first
 * ratio other than 1 and reset on Reset, after draining the end, and when the straight path
 * resumes.
 */
#include "platform/audio/decode/resample.h"

#include <algorithm>
#include <cmath>

namespace tl::audio {

namespace {

// Enough history to fill the fastest sinc filter's window.
constexpr long kPrimeFrames = 128;

}  // namespace

void Crossfade(const float* from, float* to, long frames, int chans, long done, long total) {
    // Each weight is taken at a frame centre: w = 0.5 - 0.5·cos(π(k+0.5)/total). For total 512,
    // the first w is about 0.0000024 and the last about 0.9999976, so neither end is exactly 0 or
    // 1.
    const double step = M_PI / static_cast<double>(total);
    for (long f = 0; f < frames; ++f) {
        const auto w = static_cast<float>(0.5 - 0.5 * std::cos(step * (static_cast<double>(done + f) + 0.5)));
        for (int c = 0; c < chans; ++c) {
            const size_t i = static_cast<size_t>(f) * chans + c;
            to[i] = from[i] + w * (to[i] - from[i]);
        }
    }
}

PlaybackConverter::PlaybackConverter(int inChans, int outChans)
    : inChans_(inChans), outChans_(outChans), recent_(static_cast<size_t>(kPrimeFrames) * inChans) {}

PlaybackConverter::~PlaybackConverter() {
    if (src_ != nullptr) src_delete(src_);
}

void PlaybackConverter::Reset() {
    if (src_ != nullptr) src_reset(src_);
    recentFrames_ = 0;
}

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
            // Mono input is copied to every output channel.
            for (int c = 0; c < outChans_; ++c) d[c] = s[0];
            continue;
        }
        if (outChans_ == 1) {
            // Any input of two or more channels going to mono averages only its first two
            // channels.
            d[0] = 0.5f * (s[0] + s[1]);
            continue;
        }
        // Stereo device: front pair, plus centre and surrounds of a 5.1 or
        // 7.1 layout at half power; the LFE is left out.
        float l = s[0];
        float r = s[1];
        // Inputs of three to five channels get only s[0] and s[1]. From six channels, s[2] is the
        // centre and s[4] and s[5] the surrounds, while s[3] is skipped.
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
        // Output channels beyond the front pair are silenced.
        for (int c = 2; c < outChans_; ++c) d[c] = 0.0f;
    }
}

void PlaybackConverter::Remember(const float* in, long frames) {
    if (frames <= 0) return;
    const size_t ch = static_cast<size_t>(inChans_);
    // A block at least as long as the history replaces it with the block's last 128 frames.
    if (frames >= kPrimeFrames) {
        std::copy(in + (frames - kPrimeFrames) * ch, in + frames * ch, recent_.begin());
        recentFrames_ = kPrimeFrames;
        return;
    }
    // Keeps the newest old frames. With 128 held and 40 new, keep is 88, so old frames 40..127
    // slide to the front and the new 40 follow. The overlapping copy is valid because the
    // destination starts before the source.
    const long keep = std::min(recentFrames_, kPrimeFrames - frames);
    std::copy(recent_.begin() + static_cast<long>((recentFrames_ - keep) * ch),
              recent_.begin() + static_cast<long>(recentFrames_ * ch), recent_.begin());
    std::copy(in, in + frames * ch, recent_.begin() + static_cast<long>(keep * ch));
    recentFrames_ = keep + frames;
}

void PlaybackConverter::Resample(const float* in, long inFrames, double ratio, bool end, std::vector<float>& out) {
    // Clamped to libsamplerate's supported range of 1/256 to 256.
    ratio = std::clamp(ratio, 1.0 / 256.0, 256.0);
    long left = inFrames;
    const float* at = in;
    // At most 64 passes. The loop runs while input remains and, at the end of input, until the
    // resampler yields nothing more.
    for (int guard = 0; guard < 64; ++guard) {
        // Room for the expected output plus slack; for example, 1000 frames at 1.5 gives 1756
        // frames.
        const long cap = static_cast<long>(std::ceil(static_cast<double>(left) * ratio)) + 256;
        rateOut_.resize(static_cast<size_t>(cap) * inChans_);
        SRC_DATA d{};
        d.data_in = at;
        d.input_frames = left;
        d.data_out = rateOut_.data();
        d.output_frames = cap;
        d.end_of_input = end ? 1 : 0;
        d.src_ratio = ratio;
        // On a libsamplerate error it stops and keeps what was already appended.
        if (src_process(src_, &d) != 0) break;
        out.insert(out.end(), rateOut_.begin(), rateOut_.begin() + d.output_frames_gen * inChans_);
        left -= d.input_frames_used;
        at += d.input_frames_used * inChans_;
        if (left <= 0 && (!end || d.output_frames_gen == 0)) break;
        if (d.input_frames_used == 0 && d.output_frames_gen == 0) break;
    }
    if (end) src_reset(src_);
}

void PlaybackConverter::Prime() {
    // Only the filter state matters here: the primer's output lands in scratch_ and is dropped,
    // because those frames already played.
    src_reset(src_);
    if (recentFrames_ == 0) return;
    // The output of the primer is what already went straight through.
    scratch_.clear();
    Resample(recent_.data(), recentFrames_, 1.0, false, scratch_);
}

long PlaybackConverter::Process(const float* in, long inFrames, double ratio, bool end, std::vector<float>& out) {
    const size_t before = out.size();
    const bool needRate = std::fabs(ratio - 1.0) > 1e-9;
    // If src_new fails, src_ stays null, start stays false and the straight path goes on; the next
    // call tries again.
    if (!resampling_ && needRate && src_ == nullptr) {
        int err = 0;
        src_ = src_new(SRC_SINC_FASTEST, inChans_, &err);
    }
    // A path change waits for a block long enough for its crossfade.
    const bool longBlock = inFrames >= kFadeFrames;
    // For example, 256-frame blocks at ratio 1.25 stay on the straight path until a block of at
    // least 512 frames arrives.
    const bool start = !resampling_ && needRate && src_ != nullptr && longBlock;
    // Not on the end block, so the final drain happens inside the resampler.
    const bool stop = resampling_ && !needRate && longBlock && !end;
    const size_t ch = static_cast<size_t>(inChans_);

    if (!resampling_ && !start) {
        if (inFrames > 0) MapChannels(in, inFrames, out);
        Remember(in, inFrames);
        return static_cast<long>((out.size() - before) / outChans_);
    }
    mixed_.clear();
    if (start) {
        // From the straight frames into the resampler's.
        Prime();
        Resample(in, inFrames, ratio, end, mixed_);
        // The fade is shorter than kFadeFrames when the resampler gave fewer frames, as at ratios
        // below 1.
        const long n = std::min(kFadeFrames, static_cast<long>(mixed_.size() / ch));
        // Frames are blended by index, so straight input frame k meets resampled frame k.
        Crossfade(in, mixed_.data(), n, inChans_, 0, n);
        resampling_ = true;
    } else if (stop) {
        // The resampler plays on at 1 under a fade into the straight frames.
        scratch_.clear();
        Resample(in, inFrames, 1.0, false, scratch_);
        mixed_.assign(in, in + inFrames * ch);
        const long n = std::min(kFadeFrames, static_cast<long>(scratch_.size() / ch));
        Crossfade(scratch_.data(), mixed_.data(), n, inChans_, 0, n);
        // Reset so a later start primes from a clean state.
        src_reset(src_);
        resampling_ = false;
    } else {
        Resample(in, inFrames, ratio, end, mixed_);
    }
    // History is kept on every path so that a later Prime has it.
    Remember(in, inFrames);
    const long frames = static_cast<long>(mixed_.size() / ch);
    // Channels are mapped after the rate step, so the resampler always works with the input
    // channel count.
    if (frames > 0) MapChannels(mixed_.data(), frames, out);
    return static_cast<long>((out.size() - before) / outChans_);
}

}  // namespace tl::audio
