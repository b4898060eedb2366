/*
 * Renders one input channel to two ears by partitioned overlap-save convolution with the HRTF
 * set's spectra for the direction closest to the one given. Each Process call takes one block of
 * set->block samples: it transforms the newest window into a ring of past spectra, which Convolve
 * multiplies by the response partitions and sums. When the chosen response changes, the old and
 * new outputs are crossfaded over one block, and the result is then ramped between dry input and
 * binaural output by `blend`.
 */
#include "platform/phonon/binaural.h"

#include <algorithm>
#include <cmath>

namespace tl::phonon {

BinauralRenderer::BinauralRenderer(std::shared_ptr<const HrtfSet> set) : set_(std::move(set)) {
    const int n = set_->fftSize;
    forward_ = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    inverse_ = kiss_fftr_alloc(n, 1, nullptr, nullptr);
    window_.assign(n, 0.0f);
    history_.assign(static_cast<size_t>(set_->partitions) * set_->bins, {});
    acc_.assign(set_->bins, {});
    time_.assign(n, 0.0f);
    const int b = set_->block;
    fadeLeft_.assign(b, 0.0f);
    fadeRight_.assign(b, 0.0f);
    fadeCurve_.resize(b);
    constexpr double kPi = 3.14159265358979323846;
    // A raised-cosine ramp from near 0 to near 1; for block 4, element 0 is about 0.038 and
    // element 3 about 0.962.
    for (int i = 0; i < b; ++i) fadeCurve_[i] = static_cast<float>(0.5 - 0.5 * std::cos(kPi * (i + 0.5) / b));
}

BinauralRenderer::~BinauralRenderer() {
    kiss_fftr_free(forward_);
    kiss_fftr_free(inverse_);
}

void BinauralRenderer::Convolve(int index, float* left, float* right) {
    const HrtfSet& s = *set_;
    const int parts = s.partitions, bins = s.bins, block = s.block;
    for (int ear = 0; ear < 2; ++ear) {
        std::fill(acc_.begin(), acc_.end(), std::complex<float>{});
        const std::complex<float>* h = s.Spectrum(index, ear);
        for (int j = 0; j < parts; ++j) {
            // Partition j is paired with the spectrum j blocks old; with 4 partitions and ring_ 1,
            // j = 2 reads slot 3.
            const int slot = (ring_ - j + parts) % parts;
            const float* x = reinterpret_cast<const float*>(history_.data() + static_cast<size_t>(slot) * bins);
            const float* w = reinterpret_cast<const float*>(h + static_cast<size_t>(j) * bins);
            float* a = reinterpret_cast<float*>(acc_.data());
            for (int k = 0; k < bins; ++k) {
                const float xr = x[2 * k], xi = x[2 * k + 1], wr = w[2 * k], wi = w[2 * k + 1];
                a[2 * k] += xr * wr - xi * wi;
                a[2 * k + 1] += xr * wi + xi * wr;
            }
        }
        kiss_fftri(inverse_, reinterpret_cast<const kiss_fft_cpx*>(acc_.data()), time_.data());
        // Overlap-save: the second half is this block's output.
        std::copy(time_.begin() + block, time_.end(), ear == 0 ? left : right);
    }
}

void BinauralRenderer::Process(const float* in, float* left, float* right, const float direction[3], float blend) {
    const HrtfSet& s = *set_;
    const int block = s.block;
    // window_ keeps earlier samples ahead of the newest block, as overlap-save requires.
    std::copy(window_.begin() + block, window_.end(), window_.begin());
    std::copy(in, in + block, window_.begin() + block);
    kiss_fftr(forward_, window_.data(),
              reinterpret_cast<kiss_fft_cpx*>(history_.data() + static_cast<size_t>(ring_) * s.bins));

    // A source that stays put keeps its response without a new search.
    if (lastTarget_ < 0 || direction[0] != lastDirection_[0] || direction[1] != lastDirection_[1] ||
        direction[2] != lastDirection_[2]) {
        lastTarget_ = s.Nearest(direction);
        std::copy(direction, direction + 3, lastDirection_);
    }
    const int target = lastTarget_;
    // On the first call the response starts at the target, so no fade happens.
    if (current_ < 0) current_ = target;
    Convolve(current_, left, right);
    if (target != current_) {
        // The new response's output is faded in over the block while the old one fades out, so the
        // change does not click.
        Convolve(target, fadeLeft_.data(), fadeRight_.data());
        for (int i = 0; i < block; ++i) {
            const float w = fadeCurve_[i];
            left[i] += (fadeLeft_[i] - left[i]) * w;
            right[i] += (fadeRight_[i] - right[i]) * w;
        }
        current_ = target;
    }
    // Advanced after convolving, so the next block's spectrum goes to the next slot and overwrites
    // the oldest.
    ring_ = (ring_ + 1) % s.partitions;

    if (!(blend >= 0.0f)) blend = 0.0f;  // NaN too
    if (blend > 1.0f) blend = 1.0f;
    // A negative stored blend_ means there is no earlier value, so the ramp starts at the new
    // value.
    const float from = blend_ < 0.0f ? blend : blend_;
    blend_ = blend;
    if (from == 1.0f && blend == 1.0f) return;
    // Example: from 0.2 to 0.6 over a block of 4 gives step 0.1 and weights 0.3, 0.4, 0.5, 0.6, so
    // each block ends exactly at the new blend.
    const float step = (blend - from) / static_cast<float>(block);
    for (int i = 0; i < block; ++i) {
        const float b = from + step * static_cast<float>(i + 1);
        left[i] = b * left[i] + (1.0f - b) * in[i];
        right[i] = b * right[i] + (1.0f - b) * in[i];
    }
}

}  // namespace tl::phonon
