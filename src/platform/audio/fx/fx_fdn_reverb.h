#pragma once
// The late-reverb core of the DX8-style and I3DL2 reverbs: an 8-line
// feedback delay network with a Householder mixing matrix (lossless), a
// per-line gain that gives exactly the requested decay time to -60 dB, and a
// one-pole low-pass in each line that makes high frequencies (at the
// reference frequency) decay in decayTime × hfRatio. Input diffusion is a
// chain of four Schroeder all-passes.
//
// New settings glide in: line gains, damping and diffusion move in a few
// milliseconds, and new line lengths (density) crossfade each line's read
// position, so the tail never jumps.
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
    // `snap` takes the settings at once instead of gliding to them.
    void Configure(double decaySeconds, double hfRatio, double hfReferenceHz, double diffusion, double density,
                   bool snap);
    // Forgets the signal and finishes any glide.
    void Clear();
    // One mono input sample in, a stereo pair of the late reverb out.
    void Tick(float in, float& outL, float& outR);

private:
    struct Line {
        std::vector<float> buffer;  // the longest delay and one more
        int size = 2;
        int pos = 0;            // next write position
        int delay = 1;          // frames, the read position in use
        int nextDelay = 1;      // the read position being faded in
        int targetDelay = 1;    // the delay asked for
        float gain = 0.0f;      // DC gain per pass
        float damp = 0.0f;      // one-pole coefficient b
        float gainStep = 0.0f, dampStep = 0.0f;
        float gainTarget = 0.0f, dampTarget = 0.0f;
        float filterState = 0.0f;
    };
    struct AllPass {
        std::vector<float> buffer;
        int length = 1;
        int pos = 0;
    };

    void Step();  // one frame of the gliding settings
    float Read(const Line& line, int delay) const {
        int at = line.pos - delay;
        if (at < 0) at += line.size;
        return line.buffer[at];
    }

    int freq_;
    int glideFrames_;
    int fadeFrames_;
    std::array<Line, kLines> lines_;
    std::array<AllPass, kDiffusers> diffusers_;
    float diffusion_ = 0.5f, diffusionStep_ = 0.0f, diffusionTarget_ = 0.5f;
    int glideLeft_ = 0;         // frames left of the settings glide
    int fadeLeft_ = 0;          // frames left of the line-length crossfade
    bool lengthsPending_ = false;  // new lengths wait for the running crossfade
};

// Coefficient b of the one-pole low-pass g(1-b)/(1-b z^-1) whose gain at
// `w` (radians per sample) is `ratio` times its DC gain (ratio in (0, 1]).
double OnePoleForRatio(double ratio, double w);

}  // namespace tl::audio
