// Feed-forward compressor (BASS_FX_BFX_COMPRESSOR2). The level is the
// largest magnitude over the selected channels (linked, so the stereo image
// stays put). The static curve above the threshold is
// out = threshold + (in - threshold) / ratio (dB); the gain reduction is
// smoothed with a decoupled peak detector (release first, then attack), so a
// steady tone settles on the static curve. fGain is added after that.
// Threshold, ratio and gain glide to new values.

#include <cmath>

#include "platform/audio/fx/fx_unit_base.h"

namespace tl::audio {
namespace {

class CompressorFx final : public FxUnitBase<CompressorFx, BASS_BFX_COMPRESSOR2> {
public:
    CompressorFx(int freq, int chans)
        : FxUnitBase(freq, chans, BASS_BFX_COMPRESSOR2{0.0f, -20.0f, 4.0f, 20.0f, 200.0f, BASS_BFX_CHANALL}) {}

    static BASS_BFX_COMPRESSOR2 Sanitize(BASS_BFX_COMPRESSOR2 p) {
        p.fGain = FxClamp(p.fGain, -60.0f, 60.0f);
        p.fThreshold = FxClamp(p.fThreshold, -60.0f, 0.0f);
        p.fRatio = FxClamp(p.fRatio, 1.0f, 100.0f);
        p.fAttack = FxClamp(p.fAttack, 0.01f, 1000.0f);
        p.fRelease = FxClamp(p.fRelease, 0.01f, 5000.0f);
        return p;
    }

    void Configure(const BASS_BFX_COMPRESSOR2& p, bool snap) {
        channel_ = p.lChannel;
        attackCoef_ = std::exp(-1.0 / (p.fAttack * 0.001 * freq_));
        releaseCoef_ = std::exp(-1.0 / (p.fRelease * 0.001 * freq_));
        const float makeup = static_cast<float>(std::pow(10.0, p.fGain / 20.0));
        const float slope = 1.0f - 1.0f / p.fRatio;
        if (snap) {
            makeup_.Snap(makeup);
            threshold_.Snap(p.fThreshold);
            slope_.Snap(slope);
        } else {
            makeup_.Set(makeup, glideFrames_);
            threshold_.Set(p.fThreshold, glideFrames_);
            slope_.Set(slope, glideFrames_);
        }
    }

    void Clear() {
        peak_ = smooth_ = 0.0;
        makeup_.Snap();
        threshold_.Snap();
        slope_.Snap();
    }

    void Run(float* buffer, long frames) {
        for (long i = 0; i < frames; ++i) {
            const double thr = threshold_.Next();
            const double slope = slope_.Next();
            const double makeup = makeup_.Next();
            float* frame = buffer + i * chans_;
            double level = 0.0;
            for (int c = 0; c < chans_; ++c) {
                if (FxChannelSelected(channel_, c)) level = std::fmax(level, std::fabs(frame[c]));
            }
            const double levelDb = level > 1e-9 ? 20.0 * std::log10(level) : -180.0;
            const double over = levelDb - thr;
            const double reduction = over > 0.0 ? over * slope : 0.0;  // dB, positive
            peak_ = std::fmax(reduction, releaseCoef_ * peak_ + (1.0 - releaseCoef_) * reduction);
            smooth_ = attackCoef_ * smooth_ + (1.0 - attackCoef_) * peak_;
            if (smooth_ < 1e-12) smooth_ = 0.0;
            const float gain = static_cast<float>(makeup * std::pow(10.0, -smooth_ / 20.0));
            for (int c = 0; c < chans_; ++c) {
                if (FxChannelSelected(channel_, c)) frame[c] *= gain;
            }
        }
    }

private:
    int channel_ = BASS_BFX_CHANALL;
    double attackCoef_ = 0, releaseCoef_ = 0;
    Glide makeup_{1.0f}, threshold_, slope_;
    double peak_ = 0, smooth_ = 0;  // update thread only; dB of gain reduction
};

}  // namespace

std::unique_ptr<FxUnit> CreateCompressorFx(int freq, int chans) { return std::make_unique<CompressorFx>(freq, chans); }

}  // namespace tl::audio
