#include "platform/sonic/nonlinear_speed.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include <kiss_fftr.h>

namespace tl::sonic {

namespace {

constexpr double kFrameSeconds = 0.02;
constexpr double kSilenceDb = -65.0;         // below this a hop is silent whatever the level
constexpr double kLevelDecayDbPerSecond = 3.0;
constexpr double kPauseBelowLevelDb = 18.0;  // a hop this far under the speech level starts to count as pause
constexpr double kPauseRangeDb = 12.0;       // ... and is a full pause this much further down
constexpr double kSteadyFlux = 0.18;         // spectral change of a held vowel
constexpr double kTransientFluxRange = 0.30;
constexpr double kSteadyWeight = 0.7;
constexpr double kTransientWeight = 1.6;
constexpr double kPauseWeight = 0.25;
constexpr double kTransientReleaseSeconds = 0.04;
constexpr double kMeanSeconds = 3.0;         // the average is kept over about this long
constexpr double kPaybackSeconds = 1.0;      // drift is paid back over about this long

int FrameFor(int rate) {
    int n = 64;
    while (n < kFrameSeconds * rate && n < 8192) n *= 2;
    return n;
}

}  // namespace

struct NonlinearSpeed::Fft {
    explicit Fft(int n) : cfg(kiss_fftr_alloc(n, 0, nullptr, nullptr)), bins(static_cast<size_t>(n / 2 + 1)) {}
    ~Fft() { kiss_fftr_free(cfg); }
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;
    kiss_fftr_cfg cfg;
    std::vector<kiss_fft_cpx> bins;
};

NonlinearSpeed::NonlinearSpeed(int sampleRate, int channels)
    : rate_(std::max(1, sampleRate)),
      channels_(std::max(1, channels)),
      frame_(FrameFor(rate_)),
      hop_(frame_ / 2),
      fft_(std::make_unique<Fft>(frame_)),
      history_(static_cast<size_t>(frame_), 0.0f),
      window_(static_cast<size_t>(frame_)),
      windowed_(static_cast<size_t>(frame_)),
      magnitude_(static_cast<size_t>(frame_ / 2 + 1), 0.0f),
      previousMagnitude_(magnitude_.size(), 0.0f) {
    for (int i = 0; i < frame_; ++i)
        window_[static_cast<size_t>(i)] =
            static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / frame_));
}

NonlinearSpeed::~NonlinearSpeed() = default;

void NonlinearSpeed::SetFactor(double factor) {
    factor_ = std::isfinite(factor) ? std::clamp(factor, 0.0, 2.0) : 0.0;
}

double NonlinearSpeed::Weight() {
    const double hopSeconds = static_cast<double>(hop_) / rate_;
    double energy = 0.0;
    for (int i = 0; i < frame_; ++i) {
        const float x = history_[static_cast<size_t>(i)];
        energy += static_cast<double>(x) * x;
        windowed_[static_cast<size_t>(i)] = x * window_[static_cast<size_t>(i)];
    }
    const double db = 10.0 * std::log10(energy / frame_ + 1e-12);

    kiss_fftr(fft_->cfg, windowed_.data(), fft_->bins.data());
    double change = 0.0, total = 0.0;
    for (size_t k = 0; k < magnitude_.size(); ++k) {
        const kiss_fft_cpx c = fft_->bins[k];
        magnitude_[k] = std::sqrt(c.r * c.r + c.i * c.i);
        change += std::fabs(magnitude_[k] - previousMagnitude_[k]);
        total += magnitude_[k] + previousMagnitude_[k];
    }
    magnitude_.swap(previousMagnitude_);
    // 0 steady .. 1 all new; the first hop has nothing to compare with.
    const double flux = hops_ == 0 ? kSteadyFlux : (total > 1e-9 ? change / total : 0.0);

    // The speech level follows loud hops at once and sinks slowly through pauses.
    levelDb_ = db > levelDb_ ? db : std::max(kSilenceDb, levelDb_ - kLevelDecayDbPerSecond * hopSeconds);
    const double pause = db < kSilenceDb
                             ? 1.0
                             : std::clamp((levelDb_ - kPauseBelowLevelDb - db) / kPauseRangeDb, 0.0, 1.0);

    const double transient = std::clamp((flux - kSteadyFlux) / kTransientFluxRange, 0.0, 1.0);
    const double weight = kSteadyWeight + (kTransientWeight - kSteadyWeight) * transient;
    // A consonant keeps its extra time for a few tens of milliseconds.
    weightHeld_ = std::max(weight, weightHeld_ * std::exp(-hopSeconds / kTransientReleaseSeconds));
    const double w = weightHeld_ + (kPauseWeight - weightHeld_) * pause;
    // A plain mean until a few seconds have passed, then a running one.
    ++hops_;
    meanWeight_ += (w - meanWeight_) * std::max(1.0 / static_cast<double>(hops_), hopSeconds / kMeanSeconds);
    return w;
}

double NonlinearSpeed::Plan(const float* interleaved, double averageSpeed, double speedUp, long long producedFrames) {
    // Mono mix of the hop into the history.
    std::copy(history_.begin() + hop_, history_.end(), history_.begin());
    float* dst = history_.data() + (frame_ - hop_);
    for (int i = 0; i < hop_; ++i) {
        float sum = 0.0f;
        for (int c = 0; c < channels_; ++c) sum += interleaved[static_cast<size_t>(i) * channels_ + c];
        dst[i] = std::isfinite(sum) ? sum / static_cast<float>(channels_) : 0.0f;
    }
    const double w = Weight();

    const double speed = std::isfinite(averageSpeed) && averageSpeed > 0.0 ? averageSpeed : 1.0;
    const double nominal = hop_ / speed;
    // The library rounds each piece to whole pitch periods, so the drift is
    // measured on what it actually produced, not on what was asked.
    debtFrames_ = static_cast<double>(producedFrames) - expectedFrames_;
    expectedFrames_ += nominal;
    const double strength = std::isfinite(speedUp) ? factor_ * std::clamp(speedUp - 1.0, 0.0, 1.0) : 0.0;
    if (strength <= 0.0) return speed;

    const double hopSeconds = static_cast<double>(hop_) / rate_;
    const double relative = std::clamp(1.0 + strength * (w / std::max(0.05, meanWeight_) - 1.0), 0.2, 3.0);
    double target = nominal * relative - debtFrames_ * std::min(1.0, hopSeconds / kPaybackSeconds);
    const double fastest = std::min(12.0, speed * 4.0);
    const double slowest = std::max(0.1, speed / 3.0);
    target = std::clamp(target, hop_ / fastest, hop_ / slowest);
    return hop_ / target;
}

}  // namespace tl::sonic
