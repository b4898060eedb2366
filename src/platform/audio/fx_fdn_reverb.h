#pragma once
// The late-reverb core of the DX8-style and I3DL2 reverbs: an 8-line
// feedback delay network with a Householder mixing matrix (lossless), a
// per-line gain that gives exactly the requested decay time to -60 dB, and a
// one-pole low-pass in each line that makes high frequencies (at the
// reference frequency) decay in decayTime × hfRatio. Input diffusion is a
// chain of four Schroeder all-passes.
//
// All memory is taken in the constructor (GUI thread); Configure and Tick run
// on the update thread and never allocate.

#include <array>
#include <vector>

namespace tl::audio {

class FdnReverb {
public:
    static constexpr int kLines = 8;
    static constexpr int kDiffusers = 4;

    explicit FdnReverb(int freq);

    // decaySeconds > 0; hfRatio in (0, 1] (values above 1 act as 1);
    // diffusion and density 0..1 (density shortens the lines down to half).
    void Configure(double decaySeconds, double hfRatio, double hfReferenceHz, double diffusion, double density);
    void Clear();
    // One mono input sample in, a stereo pair of the late reverb out.
    void Tick(float in, float& outL, float& outR);

private:
    struct Line {
        std::vector<float> buffer;
        int length = 1;  // frames in use (<= buffer size)
        int pos = 0;
        float gain = 0.0f;      // DC gain per pass
        float damp = 0.0f;      // one-pole coefficient b
        float filterState = 0.0f;
    };
    struct AllPass {
        std::vector<float> buffer;
        int length = 1;
        int pos = 0;
    };

    int freq_;
    std::array<Line, kLines> lines_;
    std::array<AllPass, kDiffusers> diffusers_;
    float diffusion_ = 0.5f;
};

// Coefficient b of the one-pole low-pass g(1-b)/(1-b z^-1) whose gain at
// `w` (radians per sample) is `ratio` times its DC gain (ratio in (0, 1]).
double OnePoleForRatio(double ratio, double w);

}  // namespace tl::audio
