// Feed-forward compressor (BASS_FX_BFX_COMPRESSOR2). The level is the
// largest magnitude over the selected channels (linked, so the stereo image
// stays put). The static curve above the threshold is
// out = threshold + (in - threshold) / ratio (dB); the gain reduction is
// smoothed with a decoupled peak detector (release first, then attack), so a
// steady tone settles on the static curve. fGain is added after that.

#include <cmath>

#include "platform/audio/fx_unit_base.h"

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

    void Configure(const BASS_BFX_COMPRESSOR2& p) {
        params_ = p;
        attackCoef_ = std::exp(-1.0 / (p.fAttack * 0.001 * freq_));
        releaseCoef_ = std::exp(-1.0 / (p.fRelease * 0.001 * freq_));
        makeup_ = std::pow(10.0, p.fGain / 20.0);
        slope_ = 1.0 - 1.0 / p.fRatio;
    }

    void Clear() { peak_ = smooth_ = 0.0; }

    void Run(float* buffer, long frames) {
        const double thr = params_.fThreshold;
        for (long i = 0; i < frames; ++i) {
            float* frame = buffer + i * chans_;
            double level = 0.0;
            for (int c = 0; c < chans_; ++c) {
                if (FxChannelSelected(params_.lChannel, c)) level = std::fmax(level, std::fabs(frame[c]));
            }
            const double levelDb = level > 1e-9 ? 20.0 * std::log10(level) : -180.0;
            const double over = levelDb - thr;
            const double reduction = over > 0.0 ? over * slope_ : 0.0;  // dB, positive
            peak_ = std::fmax(reduction, releaseCoef_ * peak_ + (1.0 - releaseCoef_) * reduction);
            smooth_ = attackCoef_ * smooth_ + (1.0 - attackCoef_) * peak_;
            if (smooth_ < 1e-12) smooth_ = 0.0;
            const float gain = static_cast<float>(makeup_ * std::pow(10.0, -smooth_ / 20.0));
            for (int c = 0; c < chans_; ++c) {
                if (FxChannelSelected(params_.lChannel, c)) frame[c] *= gain;
            }
        }
    }

private:
    BASS_BFX_COMPRESSOR2 params_{};
    double attackCoef_ = 0, releaseCoef_ = 0, makeup_ = 1, slope_ = 0;
    double peak_ = 0, smooth_ = 0;  // update thread only; dB of gain reduction
};

}  // namespace

std::unique_ptr<FxUnit> CreateCompressorFx(int freq, int chans) { return std::make_unique<CompressorFx>(freq, chans); }

}  // namespace tl::audio
