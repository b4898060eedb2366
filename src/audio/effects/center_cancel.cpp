/*
 * Runs centre cancel as a sliding short-time transform. Process gathers interleaved frames into
 * the N-frame input windows, and every kHop frames ProcessFrame transforms both channels, reshapes
 * each bin's mid and side, and overlap-adds the windowed result into the 2N output rings. Process
 * then drains those rings one frame at a time. readIndex_ links the two: ProcessFrame writes at
 * offsets from it, and Process reads and zeroes at it.
 */
#include "audio/effects/center_cancel.h"

#include <algorithm>
#include <cmath>

namespace tl {

CenterCancelEngine::CenterCancelEngine(int sampleRate)
    : sampleRate_(sampleRate > 0 ? sampleRate : 44100),
      fft_(kFrameSize),
      inLeft_(kFrameSize, 0.0f),
      inRight_(kFrameSize, 0.0f),
      outLeft_(2 * kFrameSize, 0.0f),
      outRight_(2 * kFrameSize, 0.0f),
      window_(kFrameSize),
      spectrumLeft_(kFrameSize),
      spectrumRight_(kFrameSize) {
    for (int i = 0; i < kFrameSize; ++i) {
        window_[i] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * M_PI * i / (kFrameSize - 1))));
    }
    // The window is applied before and after the transform, so a steady
    // signal comes back scaled by Σ w² of the overlapping frames (1.5 for a
    // Hann window at a quarter hop); divide by its mean to keep unit gain.
    double sum = 0.0;
    for (int i = 0; i < kFrameSize; ++i) sum += double(window_[i]) * window_[i];
    // For N = 4096, Σ w² is about 3N/8 = 1536, so olaScale_ comes to about 1024 / 1536 ≈ 0.67.
    olaScale_ = static_cast<float>(double(kHop) / sum);
    ready_ = true;
}

void CenterCancelEngine::Clear() {
    std::fill(inLeft_.begin(), inLeft_.end(), 0.0f);
    std::fill(inRight_.begin(), inRight_.end(), 0.0f);
    std::fill(outLeft_.begin(), outLeft_.end(), 0.0f);
    std::fill(outRight_.begin(), outRight_.end(), 0.0f);
    inputCount_ = 0;
    readIndex_ = 0;
    outputAvailable_ = 0;
}

void CenterCancelEngine::Process(float* frames, long count) {
    // The request is taken at the top of a block, so Clear runs on the processing thread and never
    // in the middle of a frame.
    if (clearRequested_.exchange(false, std::memory_order_acquire)) Clear();
    if (!ready_ || frames == nullptr) return;
    const int ring = 2 * kFrameSize;
    for (long i = 0; i < count; ++i) {
        inLeft_[inputCount_] = frames[2 * i];
        inRight_[inputCount_] = frames[2 * i + 1];
        if (++inputCount_ == kFrameSize) {
            ProcessFrame();
            std::copy(inLeft_.begin() + kHop, inLeft_.end(), inLeft_.begin());
            std::copy(inRight_.begin() + kHop, inRight_.end(), inRight_.begin());
            // The last 3072 frames stay as the start of the next window, which gives the
            // 1024-frame hop.
            inputCount_ = kFrameSize - kHop;
        }
        // Nothing is available before the first full window; input 4096 makes kHop frames
        // available in that same iteration, so input frame 0 comes out 4095 frames later.
        if (outputAvailable_ <= 0) {
            frames[2 * i] = frames[2 * i + 1] = 0.0f;
            continue;
        }
        const int at = static_cast<int>(readIndex_ % ring);
        frames[2 * i] = outLeft_[at];
        frames[2 * i + 1] = outRight_[at];
        // Zeroed after reading, so the slot is empty when a later frame overlap-adds into it.
        outLeft_[at] = outRight_[at] = 0.0f;
        ++readIndex_;
        --outputAvailable_;
    }
}

void CenterCancelEngine::ProcessFrame() {
    const int n = kFrameSize;
    const int ring = 2 * n;
    const float s = strength_;
    if (s == 0.0f) {
        // Unchanged spectra: the transforms would give the windowed frame back.
        for (int j = 0; j < n; ++j) {
            // Frame sample j lands j places after the next frame to be read, so the oldest sample
            // of the window is output next.
            const int at = static_cast<int>((j + readIndex_) % ring);
            const float w = window_[j] * window_[j] * olaScale_;
            outLeft_[at] += inLeft_[j] * w;
            outRight_[at] += inRight_[j] * w;
        }
        outputAvailable_ += kHop;
        return;
    }
    for (int i = 0; i < n; ++i) {
        spectrumLeft_[i] = {inLeft_[i] * window_[i], 0.0f};
        spectrumRight_[i] = {inRight_[i] * window_[i], 0.0f};
    }
    fft_.Forward(spectrumLeft_.data());
    fft_.Forward(spectrumRight_.data());
    // s = -1 gives 0, so both channels carry only the mid; s = -0.5 halves the side.
    const float sideScale = s < 0.0f ? 1.0f + s : 1.0f;
    for (int k = 0; k <= n / 2; ++k) {
        const std::complex<float> xl = spectrumLeft_[k], xr = spectrumRight_[k];
        const std::complex<float> m = (xl + xr) * 0.5f;
        const std::complex<float> side = (xl - xr) * 0.5f;
        if (s < 0.0f) {
            spectrumLeft_[k] = m + sideScale * side;
            spectrumRight_[k] = m - sideScale * side;
        } else {
            const float am = std::abs(m), as = std::abs(side);
            // Near-silent bins keep their forward spectrum, whose mirrored halves already match
            // because the input is real.
            if (am + as < 1e-10f) continue;
            const float r = am / (am + as + 1e-10f);
            float phi = std::arg(xl) - std::arg(xr);
            if (phi > static_cast<float>(M_PI)) phi -= static_cast<float>(2.0 * M_PI);
            if (phi < -static_cast<float>(M_PI)) phi += static_cast<float>(2.0 * M_PI);
            // A bin equal in both channels has side 0, r ≈ 1 and phi 0, so centred is 1 and at s =
            // 1 g is 0. A bin in opposite phase has m 0 and phi π, so centred is 0 and nothing is
            // cut.
            const float centred = (0.5f * std::cos(phi) + 0.5f) * 0.3f + 0.7f * r;
            const float g = std::max(0.0f, 1.0f - centred * s);
            spectrumLeft_[k] = g * m + side;
            spectrumRight_[k] = g * m - side;
        }
        // Writes the conjugate mirror so that the inverse transform is real; bins 0 and n/2 are
        // their own mirrors.
        if (k > 0 && k < n / 2) {
            spectrumLeft_[n - k] = std::conj(spectrumLeft_[k]);
            spectrumRight_[n - k] = std::conj(spectrumRight_[k]);
        }
    }
    fft_.Inverse(spectrumLeft_.data());
    fft_.Inverse(spectrumRight_.data());
    for (int j = 0; j < n; ++j) {
        const int at = static_cast<int>((j + readIndex_) % ring);
        outLeft_[at] += spectrumLeft_[j].real() * window_[j] * olaScale_;
        outRight_[at] += spectrumRight_[j].real() * window_[j] * olaScale_;
    }
    outputAvailable_ += kHop;
}

}  // namespace tl
