#include "platform/stretch/stretcher.h"

#include <algorithm>
#include <cmath>

#include <rubberband/RubberBandStretcher.h>

namespace tl::stretch {

namespace {

using RB = RubberBand::RubberBandStretcher;

constexpr double kMaxSemitones = 24.0;
constexpr double kShortWindowSeconds = 0.06;
constexpr double kLongWindowSeconds = 0.18;
// Ratios the engine is asked for stay within these (speeds 0.1 .. 10).
constexpr double kMinRatio = 0.1;
constexpr double kMaxRatio = 10.0;
// Output kept in hand beyond what one call needs: the engine delivers in
// hops, so its output per call wavers by up to about this much.
constexpr double kReserveSeconds = 0.02;
// The engine is asked for at most this much more or less than the caller's
// ratio while the reserve is topped up or trimmed (inaudible).
constexpr double kMaxCorrection = 0.01;
// Fades around a gap (and at the start after a reset), so it never clicks.
constexpr double kFadeSeconds = 0.003;
// The block size the latency is measured with: what the engines feed.
constexpr int kCalibrationBlock = 1024;

// The engine reports reallocations it makes while running (a large change
// of ratio); they are expected here and not worth a line on stderr.
struct QuietLog final : RB::Logger {
    void log(const char*) override {}
    void log(const char*, double) override {}
    void log(const char*, double, double) override {}
};

RB::Options OptionsFor(const Layout& layout) {
    RB::Options o = RB::OptionProcessRealTime | RB::OptionThreadingNever;
    o |= layout.engine == Engine::Finer ? RB::OptionEngineFiner : RB::OptionEngineFaster;
    const double blockSeconds = static_cast<double>(layout.blockSamples) / layout.sampleRate;
    if (blockSeconds < kShortWindowSeconds)
        o |= RB::OptionWindowShort;
    else if (blockSeconds >= kLongWindowSeconds && layout.engine == Engine::Faster)
        o |= RB::OptionWindowLong;
    // R2 changes pitch smoothly while running only with its pitch option
    // for consistency, which runs a resampler even at the original pitch
    // (a third of its work). It is chosen at a reset when the pitch is
    // shifted (see Restart and WantsRestart).
    return o;
}

}  // namespace

Stretcher::Stretcher() = default;
Stretcher::~Stretcher() = default;

bool Stretcher::Configure(const Layout& layout) {
    engine_.reset();
    if (layout.sampleRate < 1000 || layout.sampleRate > 768000 || layout.channels < 1 || layout.channels > 8 ||
        layout.blockSamples < 16 || layout.intervalSamples < 16)
        return false;
    layout_ = layout;
    consistentPitch_ = false;
    try {
        engine_ = std::make_unique<RB>(static_cast<size_t>(layout.sampleRate), static_cast<size_t>(layout.channels),
                                       std::make_shared<QuietLog>(), OptionsFor(layout));
    } catch (...) {
        engine_.reset();
        return false;
    }
    feedChunk_ = layout.splitComputation ? std::min(layout.intervalSamples, layout.blockSamples)
                                         : std::max(layout.intervalSamples, layout.blockSamples);
    engine_->setMaxProcessSize(static_cast<size_t>(feedChunk_));
    const size_t chans = static_cast<size_t>(layout.channels);
    fifo_.assign(chans, {});
    scratch_.assign(chans, std::vector<float>(static_cast<size_t>(feedChunk_)));
    scratchPtrs_.resize(chans);
    for (size_t c = 0; c < chans; ++c) scratchPtrs_[c] = scratch_[c].data();
    zeros_.assign(static_cast<size_t>(std::max(feedChunk_, kCalibrationBlock)), 0.0f);
    zeroPtrs_.assign(chans, zeros_.data());
    inputPtrs_.assign(chans, nullptr);
    ratio_ = 1.0;
    SetTransposeSemitones(semitones_, tonalityLimit_);
    inputLatency_ = MeasureInputLatency();
    outputLatency_ = static_cast<int>(layout.sampleRate * kReserveSeconds);
    underruns_ = 0;
    Reset();
    return true;
}

void Stretcher::SetTransposeSemitones(double semitones, double tonalityLimit) {
    semitones_ = std::isfinite(semitones) ? std::clamp(semitones, -kMaxSemitones, kMaxSemitones) : 0.0;
    tonalityLimit_ = std::isfinite(tonalityLimit) ? std::clamp(tonalityLimit, 0.0, 0.5) : 0.0;
    if (!engine_) return;
    engine_->setPitchScale(std::pow(2.0, semitones_ / 12.0));
    engine_->setFormantOption(tonalityLimit_ > 0.0 ? RB::OptionFormantPreserved : RB::OptionFormantShifted);
}

void Stretcher::ApplyRatio(double ratio) {
    ratio = std::clamp(ratio, kMinRatio, kMaxRatio);
    if (ratio == engineRatio_) return;
    engineRatio_ = ratio;
    engine_->setTimeRatio(ratio);
}

// Clears the engine and lines its output up with its input.
void Stretcher::Restart() {
    engine_->reset();
    // Nothing to keep continuous across a reset: the resampler runs only
    // while the pitch is shifted.
    const bool consistent = layout_.engine == Engine::Faster && semitones_ != 0.0;
    if (consistent != consistentPitch_) {
        engine_->setPitchOption(consistent ? RB::OptionPitchHighConsistency : RB::OptionPitchHighSpeed);
        consistentPitch_ = consistent;
    }
    engineRatio_ = ratio_;
    engine_->setTimeRatio(ratio_);
    for (auto& ch : fifo_) ch.clear();
    head_ = 0;
    size_t pad = engine_->getPreferredStartPad();
    while (pad > 0) {
        const size_t n = std::min(pad, static_cast<size_t>(feedChunk_));
        engine_->process(zeroPtrs_.data(), n, false);
        pad -= n;
    }
    discard_ = static_cast<long long>(engine_->getStartDelay());
    Collect();
    expectedOut_ = 0.0;
    engineOut_ = 0;
}

// How far the engine's output trails its input at a ratio of 1, fed the
// way the engines are fed in play: blocks of 1024 frames.
int Stretcher::MeasureInputLatency() {
    constexpr int kSteadyBlocks = 4;
    const double saved = ratio_;
    ratio_ = 1.0;
    Restart();
    long long in = 0, deficit = 0;
    int steady = 0;
    const long long limit = static_cast<long long>(layout_.sampleRate) * 2;  // never more than 2 s
    while (steady < kSteadyBlocks && in < limit) {
        Feed(zeroPtrs_.data(), kCalibrationBlock);
        in += kCalibrationBlock;
        const long long behind = in - static_cast<long long>(Buffered());
        if (behind > deficit) {
            deficit = behind;
            steady = 0;
        } else if (Buffered() > 0) {
            ++steady;
        }
    }
    ratio_ = saved;
    return static_cast<int>(deficit);
}

void Stretcher::Reset() {
    if (!engine_) return;
    Restart();
    // Silence stands in for what the engine holds back; how much depends on
    // the ratio, known at the first Process.
    zerosDue_ = 0;
    target_ = 0.0;
    leadPending_ = true;
    fadeIn_ = true;
}

void Stretcher::Collect() {
    const size_t chans = fifo_.size();
    for (;;) {
        const int avail = engine_->available();
        if (avail <= 0) return;
        const size_t n = engine_->retrieve(scratchPtrs_.data(), std::min(static_cast<size_t>(avail), static_cast<size_t>(feedChunk_)));
        if (n == 0) return;
        size_t skip = 0;
        if (discard_ > 0) {
            skip = static_cast<size_t>(std::min<long long>(discard_, static_cast<long long>(n)));
            discard_ -= static_cast<long long>(skip);
        }
        engineOut_ += static_cast<long long>(n - skip);
        for (size_t c = 0; c < chans; ++c)
            fifo_[c].insert(fifo_[c].end(), scratch_[c].begin() + static_cast<std::ptrdiff_t>(skip),
                            scratch_[c].begin() + static_cast<std::ptrdiff_t>(n));
    }
}

void Stretcher::Feed(const float* const* inputs, int frames) {
    const size_t chans = fifo_.size();
    for (int done = 0; done < frames;) {
        const int n = std::min(feedChunk_, frames - done);
        for (size_t c = 0; c < chans; ++c) inputPtrs_[c] = inputs[c] + done;
        engine_->process(inputPtrs_.data(), static_cast<size_t>(n), false);
        expectedOut_ += n * engineRatio_;
        Collect();
        done += n;
    }
}

double Stretcher::PendingOutput() const {
    if (!engine_) return 0.0;
    const double lead = leadPending_ ? std::ceil(Latency() * std::max(1.0, ratio_)) : static_cast<double>(zerosDue_);
    return std::max(0.0, expectedOut_ - static_cast<double>(engineOut_)) + static_cast<double>(Buffered()) + lead;
}

void Stretcher::Process(const float* const* inputs, int inputFrames, float* const* outputs, int outputFrames) {
    if (outputFrames < 0) outputFrames = 0;
    const size_t chans = static_cast<size_t>(layout_.channels);
    if (!engine_) {
        for (size_t c = 0; c < chans; ++c) std::fill_n(outputs[c], outputFrames, 0.0f);
        return;
    }
    if (inputFrames > 0 && outputFrames > 0)
        ratio_ = std::clamp(static_cast<double>(outputFrames) / inputFrames, kMinRatio, kMaxRatio);
    if (leadPending_) {
        // The engine's alignment depends on the ratio: start it over at this one.
        if (ratio_ != engineRatio_) Restart();
        zerosDue_ = static_cast<long long>(std::ceil(Latency() * std::max(1.0, ratio_)));
        leadPending_ = false;
    }
    if (inputFrames > 0) {
        // Ask for a little more or less than the caller's ratio to keep the
        // reserve in hand: the engine's rounding drifts, its hops waver.
        // Kept at the level it had when the leading silence ran out (at least
        // the reserve): the engine's output wavers and drifts by a fraction
        // of a per cent, and a start at another speed leaves more in hand,
        // which is latency to keep rather than audio to hurry through. Not
        // while the leading silence still stands in for the engine's delay.
        const double reserve = static_cast<double>(outputLatency_) * std::max(1.0, ratio_);
        const double limit = kMaxCorrection * ratio_ * inputFrames;
        // The engine hands out whole hops, so the level swings by about half
        // the reserve anyway; only a lasting difference is corrected (each
        // change of ratio costs the engine some smoothness).
        const double error = std::max(reserve, target_) - static_cast<double>(Buffered());
        const double extra =
            zerosDue_ > 0 || std::fabs(error) < reserve / 2 ? 0.0 : std::clamp(error * 0.1, -limit, limit);
        ApplyRatio((ratio_ * inputFrames + extra) / inputFrames);
        Feed(inputs, inputFrames);
    }

    size_t done = 0;
    if (zerosDue_ > 0) {
        done = static_cast<size_t>(std::min<long long>(zerosDue_, outputFrames));
        for (size_t c = 0; c < chans; ++c) std::fill_n(outputs[c], done, 0.0f);
        zerosDue_ -= static_cast<long long>(done);
        if (zerosDue_ == 0) target_ = static_cast<double>(Buffered());
    }
    const size_t take = std::min(Buffered(), static_cast<size_t>(outputFrames) - done);
    const size_t gap = static_cast<size_t>(outputFrames) - done - take;
    const size_t fade = std::max<size_t>(1, static_cast<size_t>(layout_.sampleRate * kFadeSeconds));
    for (size_t c = 0; c < chans; ++c) {
        float* out = outputs[c] + done;
        std::copy_n(fifo_[c].begin() + static_cast<std::ptrdiff_t>(head_), take, out);
        std::fill(out + take, out + take + gap, 0.0f);
        if (fadeIn_) {
            for (size_t i = 0, n = std::min(fade, take); i < n; ++i) out[i] *= static_cast<float>(i) / fade;
        }
        if (gap > 0) {
            const size_t n = std::min(fade, take);
            for (size_t i = 0; i < n; ++i) out[take - 1 - i] *= static_cast<float>(i) / n;
        }
    }
    if (take > 0) fadeIn_ = false;
    if (gap > 0) fadeIn_ = true;
    underruns_ += static_cast<long long>(gap);
    head_ += take;
    // Compact once the consumed part outweighs what is left.
    if (head_ > 0 && head_ >= Buffered()) {
        for (auto& ch : fifo_) ch.erase(ch.begin(), ch.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
}

}  // namespace tl::stretch
