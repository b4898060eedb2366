// Peaking equaliser band (BASS_FX_BFX_PEAKEQ): the RBJ "Audio EQ Cookbook"
// peaking biquad, one state per channel, transposed direct form II.

#include <cmath>
#include <vector>

#include "platform/audio/fx_unit_base.h"

namespace tl::audio {
namespace {

class PeakEqFx final : public FxUnitBase<PeakEqFx, BASS_BFX_PEAKEQ> {
public:
    // Two transposed-direct-form states per channel, z1 then z2, carried from one block to the
    // next.
    PeakEqFx(int freq, int chans)
        : FxUnitBase(freq, chans, BASS_BFX_PEAKEQ{0, 1.0f, 0.0f, 1000.0f, 0.0f, BASS_BFX_CHANALL}),
          state_(static_cast<size_t>(chans) * 2, 0.0) {}

    static BASS_BFX_PEAKEQ Sanitize(BASS_BFX_PEAKEQ p) {
        p.fBandwidth = FxClamp(p.fBandwidth, 0.1f, 10.0f);
        // An fQ of exactly 0 selects the bandwidth path in Configure; any other value, negative
        // included, is clamped to 0.1..20 and so takes the Q path.
        if (p.fQ != 0.0f) p.fQ = FxClamp(p.fQ, 0.1f, 20.0f);
        p.fCenter = FxClamp(p.fCenter, 1.0f, 1.0e6f);
        p.fGain = FxClamp(p.fGain, -15.0f, 15.0f);
        return p;
    }

    void Configure(const BASS_BFX_PEAKEQ& p) {
        channel_ = p.lChannel;
        // Keep the centre below Nyquist for this channel's rate.
        const double f0 = std::fmin(p.fCenter, 0.49 * freq_);
        // Half the dB in amplitude, as the cookbook uses; +6 dB gives a ≈ 1.413.
        const double a = std::pow(10.0, p.fGain / 40.0);
        const double w0 = 2.0 * M_PI * f0 / freq_;
        const double sw = std::sin(w0), cw = std::cos(w0);
        double alpha;
        if (p.fQ > 0.0f) {
            alpha = sw / (2.0 * p.fQ);
        } else {
            // Bandwidth in octaves; the w0/sw factor widens it to offset the frequency warping of
            // the bilinear transform.
            alpha = sw * std::sinh(std::log(2.0) / 2.0 * p.fBandwidth * w0 / sw);
        }
        // Dividing by a0 normalises the leading denominator term to 1; b1 and a1 come out equal.
        const double a0 = 1.0 + alpha / a;
        b0_ = (1.0 + alpha * a) / a0;
        b1_ = (-2.0 * cw) / a0;
        b2_ = (1.0 - alpha * a) / a0;
        a1_ = (-2.0 * cw) / a0;
        a2_ = (1.0 - alpha / a) / a0;
        // At exactly 0 dB a is 1, numerator equals denominator and the filter is the identity, so
        // Run skips it; the state is kept as it stands.
        bypass_ = p.fGain == 0.0f;
    }

    void Clear() { std::fill(state_.begin(), state_.end(), 0.0); }

    void Run(float* buffer, long frames) {
        if (bypass_) return;
        for (int c = 0; c < chans_; ++c) {
            if (!FxChannelSelected(channel_, c)) continue;
            double z1 = state_[2 * c], z2 = state_[2 * c + 1];
            float* s = buffer + c;
            for (long i = 0; i < frames; ++i, s += chans_) {
                const double x = *s;
                // y uses the previous z1; both states are then refreshed from the same x and y.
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

private:
    std::vector<double> state_;  // update thread only; two per channel
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    int channel_ = BASS_BFX_CHANALL;
    bool bypass_ = true;
};

}  // namespace

std::unique_ptr<FxUnit> CreatePeakEqFx(int freq, int chans) { return std::make_unique<PeakEqFx>(freq, chans); }

}  // namespace tl::audio
