#pragma once
// Centre cancel on stereo frames, by 4096-point Hann-windowed frames every
// 1024 frames, overlap-added. Positive strength reduces each bin's mid part
// by how much the bin looks centred (mid/side balance and inter-channel
// phase); negative strength scales the side part towards mono (which is the
// same as doing it in the time domain on the delayed signal).
//
// Every strength runs through the same path, so the output always lags the
// input by N - 1 = 4095 frames (about 93 ms at 44.1 kHz) and moving the
// strength through 0 neither jumps in time nor clicks: each analysis frame
// takes the strength of its moment and the overlap-add crossfades between
// them. The first 4095 frames after a start or a clear are silent. At 0 the
// transforms are skipped (the frame passes windowed).
//
// Buffers are made in the constructor; Process never allocates. One thread
// at a time (the update thread once attached), except RequestClear.

#include <atomic>
#include <complex>
#include <vector>

#include "audio/effects/fft.h"

namespace tl {

class CenterCancelEngine {
public:
    static constexpr int kFrameSize = 4096;
    static constexpr int kHop = kFrameSize / 4;

    explicit CenterCancelEngine(int sampleRate);

    // -1 (both channels carry the mid) .. 0 (unchanged) .. +1 (centre removed).
    void SetStrength(float s) { strength_ = s; }
    // Interleaved stereo frames, in place.
    void Process(float* frames, long count);
    // Forget the signal (the next output starts silent again).
    void Clear();
    // Any thread: Clear before the next block is processed.
    void RequestClear() { clearRequested_.store(true, std::memory_order_release); }
    int SampleRate() const { return sampleRate_; }

private:
    void ProcessFrame();

    bool ready_ = false;
    int sampleRate_;
    float strength_ = 0.0f;
    Fft fft_;
    float olaScale_ = 0.5f;  // 1 / Σ window² over the overlapping frames
    std::vector<float> inLeft_, inRight_;          // N each
    std::vector<float> outLeft_, outRight_;        // 2N each, rings
    std::vector<float> window_;                    // N
    std::vector<std::complex<float>> spectrumLeft_, spectrumRight_;  // N each
    int inputCount_ = 0;
    long readIndex_ = 0;
    int outputAvailable_ = 0;
    std::atomic<bool> clearRequested_{false};
};

}  // namespace tl
