#pragma once
// Centre cancel on stereo frames. Negative strength narrows towards mono in
// the time domain without delay; positive strength removes the centre
// spectrally: 4096-point Hann-windowed frames every 1024 frames, each bin's
// mid part reduced by how much the bin looks centred (mid/side balance and
// inter-channel phase), then overlap-added. The spectral path delays the
// audio by N - 1 = 4095 frames; the first 4095 frames it gives are silent.
//
// Buffers are made in the constructor; Process never allocates. One thread
// at a time (the update thread once attached).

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
    // Forget the signal (the next spectral output starts silent again).
    void Clear();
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
};

}  // namespace tl
