// DirectX-8-style reverb (BASS_FX_DX8_REVERB): the input (channels 0 and 1,
// after fInGain) feeds the delay network; the output is the input plus the
// late reverb at fReverbMix dB. Decay to -60 dB takes fReverbTime; high
// frequencies (5 kHz reference) decay in fReverbTime × fHighFreqRTRatio.
// Further channels pass unchanged.

#include <cmath>

#include "platform/audio/fx_fdn_reverb.h"
#include "platform/audio/fx_unit_base.h"

namespace tl::audio {
namespace {

constexpr double kHfReferenceHz = 5000.0;
constexpr double kDiffusion = 1.0;

class Dx8ReverbFx final : public FxUnitBase<Dx8ReverbFx, BASS_DX8_REVERB> {
public:
    Dx8ReverbFx(int freq, int chans)
        : FxUnitBase(freq, chans, BASS_DX8_REVERB{0.0f, 0.0f, 1000.0f, 0.001f}), core_(freq) {}

    static BASS_DX8_REVERB Sanitize(BASS_DX8_REVERB p) {
        p.fInGain = FxClamp(p.fInGain, -96.0f, 0.0f);
        p.fReverbMix = FxClamp(p.fReverbMix, -96.0f, 0.0f);
        p.fReverbTime = FxClamp(p.fReverbTime, 0.001f, 3000.0f);
        p.fHighFreqRTRatio = FxClamp(p.fHighFreqRTRatio, 0.001f, 0.999f);
        return p;
    }

    void Configure(const BASS_DX8_REVERB& p) {
        inGain_ = static_cast<float>(std::pow(10.0, p.fInGain / 20.0));
        wetGain_ = p.fReverbMix <= -96.0f ? 0.0f : static_cast<float>(std::pow(10.0, p.fReverbMix / 20.0));
        core_.Configure(p.fReverbTime * 0.001, p.fHighFreqRTRatio, kHfReferenceHz, kDiffusion, 1.0);
    }

    void Clear() { core_.Clear(); }

    void Run(float* buffer, long frames) {
        const bool stereo = chans_ >= 2;
        for (long i = 0; i < frames; ++i) {
            float* frame = buffer + i * chans_;
            const float l = frame[0] * inGain_;
            const float r = stereo ? frame[1] * inGain_ : l;
            float wl, wr;
            core_.Tick(0.5f * (l + r), wl, wr);
            if (stereo) {
                frame[0] = l + wetGain_ * wl;
                frame[1] = r + wetGain_ * wr;
            } else {
                frame[0] = l + wetGain_ * 0.5f * (wl + wr);
            }
        }
    }

private:
    FdnReverb core_;  // update thread only after construction
    float inGain_ = 1.0f;
    float wetGain_ = 1.0f;
};

}  // namespace

std::unique_ptr<FxUnit> CreateDx8ReverbFx(int freq, int chans) { return std::make_unique<Dx8ReverbFx>(freq, chans); }

}  // namespace tl::audio
