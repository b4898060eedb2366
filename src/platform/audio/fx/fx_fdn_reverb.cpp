/*
 * Implements the delay network declared in the header. The constructor sizes every line and
 * all-pass from the sample rate. Configure turns decay time, HF ratio, diffusion and density into
 * per-line targets, and Tick produces one sample. While a glide runs, Tick calls Step once per
 * frame, so gains, damping and diffusion move linearly over glideFrames_ frames. A new line length
 * goes into each line's targetDelay and reaches the audio by a crossfade between two read
 * positions; a change made during a crossfade waits in lengthsPending_ until that crossfade ends.
 */
#include "platform/audio/fx/fx_fdn_reverb.h"

#include <algorithm>
#include <cmath>

namespace tl::audio {
namespace {

// Line lengths at full density, ms; mutually prime in frames at common rates
// so the modes spread evenly.
constexpr double kLineMs[FdnReverb::kLines] = {29.7, 37.1, 41.1, 43.7, 53.3, 59.3, 67.1, 73.7};
constexpr double kDiffuserMs[FdnReverb::kDiffusers] = {4.7, 3.6, 12.7, 9.3};
// Input and output signs per line, so the two outputs decorrelate.
constexpr float kInSign[FdnReverb::kLines] = {1, -1, 1, -1, 1, 1, -1, -1};
constexpr float kOutScale = 0.35f;  // about 1/sqrt(8)

}  // namespace

// Solves (1-r²)b² + (2r²cos w - 2)b + (1-r²) = 0, whose two roots multiply to 1, so the smaller
// root is the one below 1. Example with r = 0.5 and w = π/2: a = 0.75, middle term -2, disc =
// 1.75, root ≈ 0.451. A ratio of 1 or more means no high-frequency loss and returns 0.
double OnePoleForRatio(double ratio, double w) {
    if (ratio >= 1.0) return 0.0;
    ratio = std::max(ratio, 1e-4);
    // (1-b)^2 = r^2 (1 - 2 b cos w + b^2), the root inside (0, 1).
    const double r2 = ratio * ratio;
    const double a = 1.0 - r2;
    const double b = -2.0 + 2.0 * r2 * std::cos(w);
    // The discriminant cannot be negative in exact arithmetic; the max only absorbs rounding.
    const double disc = std::max(0.0, b * b - 4.0 * a * a);
    const double root = (-b - std::sqrt(disc)) / (2.0 * a);
    return std::clamp(root, 0.0, 0.999);
}

FdnReverb::FdnReverb(int freq)
    : freq_(freq > 0 ? freq : 44100),
      glideFrames_(std::max(1, static_cast<int>(0.010 * freq_))),
      fadeFrames_(std::max(1, static_cast<int>(0.030 * freq_))) {
    for (int i = 0; i < kLines; ++i) {
        lines_[i].buffer.assign(static_cast<size_t>(kLineMs[i] * 0.001 * freq_) + 2, 0.0f);
        lines_[i].size = static_cast<int>(lines_[i].buffer.size());
    }
    for (int i = 0; i < kDiffusers; ++i) {
        diffusers_[i].buffer.assign(static_cast<size_t>(kDiffuserMs[i] * 0.001 * freq_) + 2, 0.0f);
        diffusers_[i].length = static_cast<int>(diffusers_[i].buffer.size()) - 1;
    }
    // Snapped, so the very first Tick already runs a 1 s decay.
    Configure(1.0, 0.5, 5000.0, 1.0, 1.0, true);
}

void FdnReverb::Configure(double decaySeconds, double hfRatio, double hfReferenceHz, double diffusion,
                          double density, bool snap) {
    decaySeconds = std::max(decaySeconds, 1e-3);
    density = std::clamp(density, 0.0, 1.0);
    const double scale = 0.5 + 0.5 * density;
    const double nyquist = 0.5 * freq_;
    const double w = 2.0 * M_PI * std::clamp(hfReferenceHz, 20.0, 0.95 * nyquist) / freq_;
    for (int i = 0; i < kLines; ++i) {
        Line& line = lines_[i];
        // Density 0 gives scale 0.5 and so half-length lines; the clamp keeps every delay inside
        // its buffer.
        const int length = std::clamp(static_cast<int>(kLineMs[i] * scale * 0.001 * freq_), 1, line.size - 1);
        // While a crossfade runs, the comparison is against the delay being faded in, so an
        // unchanged length starts no new fade.
        if (length != (fadeLeft_ > 0 ? line.nextDelay : line.delay)) lengthsPending_ = true;
        line.targetDelay = length;
        // -60 dB after decaySeconds: g^(T·fs/length) = 10^-3.
        const double g = std::pow(10.0, -3.0 * length / (decaySeconds * freq_));
        // Example: a 1309-frame line at 44.1 kHz with a 1 s decay gives g = 10^-0.089 ≈ 0.815.
        line.gainTarget = static_cast<float>(g);
        // The high band decays in decaySeconds × hfRatio: its per-pass gain
        // relative to the DC gain is 10^(-3 L/(T r fs)) / g.
        const double ratio = hfRatio >= 1.0 ? 1.0 : std::pow(10.0, -3.0 * length / (decaySeconds * freq_) * (1.0 / std::max(hfRatio, 1e-3) - 1.0));
        line.dampTarget = static_cast<float>(OnePoleForRatio(ratio, w));
        // Steps start from the current values, which may be mid-glide, so a new Configure bends a
        // running glide toward the new target without a jump.
        line.gainStep = (line.gainTarget - line.gain) / glideFrames_;
        line.dampStep = (line.dampTarget - line.damp) / glideFrames_;
    }
    diffusionTarget_ = static_cast<float>(0.7 * std::clamp(diffusion, 0.0, 1.0));
    diffusionStep_ = (diffusionTarget_ - diffusion_) / glideFrames_;
    glideLeft_ = glideFrames_;
    // glideLeft_ = 1 makes the single Step call land every gain, damping and diffusion on its
    // target, and all read positions jump to the new lengths.
    if (snap) {
        for (Line& line : lines_) line.delay = line.nextDelay = line.targetDelay;
        fadeLeft_ = 0;
        lengthsPending_ = false;
        glideLeft_ = 1;
        Step();
    }
}

void FdnReverb::Clear() {
    for (Line& line : lines_) {
        std::fill(line.buffer.begin(), line.buffer.end(), 0.0f);
        line.filterState = 0.0f;
        line.pos = 0;
        line.delay = line.nextDelay = line.targetDelay;
    }
    for (AllPass& ap : diffusers_) {
        std::fill(ap.buffer.begin(), ap.buffer.end(), 0.0f);
        ap.pos = 0;
    }
    fadeLeft_ = 0;
    lengthsPending_ = false;
    // Cuts a running glide to one frame so the Step below finishes it; with no glide running,
    // nothing is stepped.
    glideLeft_ = std::min(glideLeft_, 1);
    if (glideLeft_ > 0) Step();
}

void FdnReverb::Step() {
    // On the last frame the targets are assigned rather than stepped, so rounding in the steps
    // leaves no residue.
    if (--glideLeft_ <= 0) {
        glideLeft_ = 0;
        for (Line& line : lines_) {
            line.gain = line.gainTarget;
            line.damp = line.dampTarget;
        }
        diffusion_ = diffusionTarget_;
        return;
    }
    for (Line& line : lines_) {
        line.gain += line.gainStep;
        line.damp += line.dampStep;
    }
    diffusion_ += diffusionStep_;
}

void FdnReverb::Tick(float in, float& outL, float& outR) {
    if (glideLeft_ > 0) Step();
    // A crossfade starts only when none is running, and it copies every line's target into
    // nextDelay at once.
    if (fadeLeft_ == 0 && lengthsPending_) {
        for (Line& line : lines_) line.nextDelay = line.targetDelay;
        lengthsPending_ = false;
        fadeLeft_ = fadeFrames_;
    }
    // Diffuse the input.
    float x = in;
    for (AllPass& ap : diffusers_) {
        const float delayed = ap.buffer[ap.pos];
        float v = x + diffusion_ * delayed;
        if (std::fabs(v) < 1e-25f) v = 0.0f;  // no subnormal ringing in silence
        ap.buffer[ap.pos] = v;
        x = delayed - diffusion_ * v;
        if (++ap.pos >= ap.length) ap.pos = 0;
    }
    // Read and filter every line.
    const float t = fadeLeft_ > 0 ? 1.0f - static_cast<float>(fadeLeft_) / static_cast<float>(fadeFrames_) : 0.0f;
    float y[kLines];
    float sum = 0.0f;
    for (int i = 0; i < kLines; ++i) {
        Line& line = lines_[i];
        float raw = Read(line, line.delay);
        if (fadeLeft_ > 0) raw += t * (Read(line, line.nextDelay) - raw);
        // One-pole low-pass with DC gain line.gain; at the reference frequency its gain is that
        // times the ratio OnePoleForRatio was solved for.
        float f = line.gain * ((1.0f - line.damp) * raw) + line.damp * line.filterState;
        if (std::fabs(f) < 1e-25f) f = 0.0f;
        line.filterState = f;
        y[i] = f;
        sum += f;
    }
    if (fadeLeft_ > 0 && --fadeLeft_ == 0) {
        for (Line& line : lines_) line.delay = line.nextDelay;
    }
    // Householder feedback: y - (2/N)·sum, plus the input.
    const float h = sum * (2.0f / kLines);
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < kLines; ++i) {
        Line& line = lines_[i];
        line.buffer[line.pos] = y[i] - h + kInSign[i] * x * kOutScale;
        if (++line.pos >= line.size) line.pos = 0;
        // Odd lines, with their input signs, form the right output; even lines form the left.
        if (i & 1) r += kInSign[i] * y[i];
        else l += y[i];
    }
    outL = l * kOutScale;
    outR = r * kOutScale;
}

}  // namespace tl::audio
