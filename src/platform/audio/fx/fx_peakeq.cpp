// Peaking equaliser band (BASS_FX_BFX_PEAKEQ): the RBJ "Audio EQ Cookbook"
// peaking biquad, one state per channel, transposed direct form II.
//
// A new gain glides in: the coefficients follow it in small steps. At 0 dB
// the filter is the identity and its state is exactly the difference between
// output and input, so the band is bypassed only once that has died away,
// and it resumes from a zero state.
//
// With a bandwidth in octaves, the band's lower edge (the frequency of half
// the gain in dB) lies where the bandwidth puts it, f0 / 2^(bw/2), and the
// analogue prototype is fitted between that edge and the centre in the
// warped frequency scale. Below a quarter of the rate this is the cookbook
// response; near half the rate the band keeps boosting only the top of the
// spectrum instead of spreading over all of it.

#include <cmath>
#include <vector>

#include "platform/audio/fx/fx_unit_base.h"

namespace tl::audio {
namespace {

constexpr long kStepFrames = 4;     // coefficient update interval while gliding
constexpr double kQuiet = 1e-9;     // state below this at 0 dB: bypass

class PeakEqFx final : public FxUnitBase<PeakEqFx, BASS_BFX_PEAKEQ> {
public:
    PeakEqFx(int freq, int chans)
        : FxUnitBase(freq, chans, BASS_BFX_PEAKEQ{0, 1.0f, 0.0f, 1000.0f, 0.0f, BASS_BFX_CHANALL}),
          state_(static_cast<size_t>(chans) * 2, 0.0) {}

    static BASS_BFX_PEAKEQ Sanitize(BASS_BFX_PEAKEQ p) {
        p.fBandwidth = FxClamp(p.fBandwidth, 0.1f, 10.0f);
        if (p.fQ != 0.0f) p.fQ = FxClamp(p.fQ, 0.1f, 20.0f);
        p.fCenter = FxClamp(p.fCenter, 1.0f, 1.0e6f);
        p.fGain = FxClamp(p.fGain, -15.0f, 15.0f);
        return p;
    }

    void Configure(const BASS_BFX_PEAKEQ& p, bool snap) {
        channel_ = p.lChannel;
        // Keep the centre below Nyquist for this channel's rate.
        const double f0 = std::fmin(p.fCenter, 0.49 * freq_);
        const double w0 = 2.0 * M_PI * f0 / freq_;
        sinW0_ = std::sin(w0);
        cosW0_ = std::cos(w0);
        if (p.fQ > 0.0f) {
            alpha_ = sinW0_ / (2.0 * p.fQ);
        } else {
            const double wl = w0 * std::exp2(-0.5 * p.fBandwidth);
            const double octaves = 2.0 * std::log2(std::tan(0.5 * w0) / std::tan(0.5 * wl));
            alpha_ = sinW0_ * std::sinh(std::log(2.0) / 2.0 * octaves);
        }
        if (snap) gain_.Snap(p.fGain);
        else gain_.Set(p.fGain, glideFrames_);
        SetCoefficients(gain_.Value());
        if (gain_.Moving() || gain_.Value() != 0.0f) bypass_ = false;
    }

    void Clear() {
        std::fill(state_.begin(), state_.end(), 0.0);
        gain_.Snap();
        SetCoefficients(gain_.Value());
        bypass_ = gain_.Value() == 0.0f;
    }

    void Run(float* buffer, long frames) {
        if (bypass_) return;
        for (long start = 0; start < frames; start += kStepFrames) {
            const long n = std::min(kStepFrames, frames - start);
            if (gain_.Moving()) SetCoefficients(gain_.Skip(static_cast<int>(n)));
            Filter(buffer + start * chans_, n);
        }
        if (!gain_.Moving() && gain_.Value() == 0.0f) {
            double most = 0.0;
            for (double z : state_) most = std::fmax(most, std::fabs(z));
            if (most < kQuiet) {
                std::fill(state_.begin(), state_.end(), 0.0);
                bypass_ = true;
            }
        }
    }

private:
    void SetCoefficients(float gainDb) {
        const double a = std::pow(10.0, gainDb / 40.0);
        const double a0 = 1.0 + alpha_ / a;
        b0_ = (1.0 + alpha_ * a) / a0;
        b1_ = (-2.0 * cosW0_) / a0;
        b2_ = (1.0 - alpha_ * a) / a0;
        a1_ = b1_;
        a2_ = (1.0 - alpha_ / a) / a0;
    }

    void Filter(float* buffer, long frames) {
        for (int c = 0; c < chans_; ++c) {
            if (!FxChannelSelected(channel_, c)) continue;
            double z1 = state_[2 * c], z2 = state_[2 * c + 1];
            float* s = buffer + c;
            for (long i = 0; i < frames; ++i, s += chans_) {
                const double x = *s;
                const double y = b0_ * x + z1;
                z1 = b1_ * x - a1_ * y + z2;
                z2 = b2_ * x - a2_ * y;
                *s = static_cast<float>(y);
            }
            // Flush denormals so a silent tail costs nothing.
            if (std::fabs(z1) < 1e-30) z1 = 0.0;
            if (std::fabs(z2) < 1e-30) z2 = 0.0;
            state_[2 * c] = z1;
            state_[2 * c + 1] = z2;
        }
    }

    std::vector<double> state_;  // update thread only; two per channel
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double sinW0_ = 0, cosW0_ = 1, alpha_ = 0;
    Glide gain_;  // dB
    int channel_ = BASS_BFX_CHANALL;
    bool bypass_ = true;
};

}  // namespace

std::unique_ptr<FxUnit> CreatePeakEqFx(int freq, int chans) { return std::make_unique<PeakEqFx>(freq, chans); }

}  // namespace tl::audio
