// DirectX-8-style reverb (BASS_FX_DX8_REVERB): the input (channels 0 and 1,
// after fInGain) feeds the delay network; the output is the input plus the
// late reverb at fReverbMix dB. Decay to -60 dB takes fReverbTime; high
// frequencies (5 kHz reference) decay in fReverbTime × fHighFreqRTRatio.
// Further channels pass unchanged. New settings glide in.

#include <cmath>

#include "platform/audio/fx/fx_fdn_reverb.h"
#include "platform/audio/fx/fx_unit_base.h"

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

    void Configure(const BASS_DX8_REVERB& p, bool snap) {
        const float in = static_cast<float>(std::pow(10.0, p.fInGain / 20.0));
        const float wet = p.fReverbMix <= -96.0f ? 0.0f : static_cast<float>(std::pow(10.0, p.fReverbMix / 20.0));
        if (snap) {
            inGain_.Snap(in);
            wetGain_.Snap(wet);
        } else {
            inGain_.Set(in, glideFrames_);
            wetGain_.Set(wet, glideFrames_);
        }
        core_.Configure(p.fReverbTime * 0.001, p.fHighFreqRTRatio, kHfReferenceHz, kDiffusion, 1.0, snap);
    }

    void Clear() {
        core_.Clear();
        inGain_.Snap();
        wetGain_.Snap();
    }

    void Run(float* buffer, long frames) {
        const bool stereo = chans_ >= 2;
        for (long i = 0; i < frames; ++i) {
            float* frame = buffer + i * chans_;
            const float inGain = inGain_.Next(), wetGain = wetGain_.Next();
            const float l = frame[0] * inGain;
            const float r = stereo ? frame[1] * inGain : l;
            float wl, wr;
            core_.Tick(0.5f * (l + r), wl, wr);
            if (stereo) {
                frame[0] = l + wetGain * wl;
                frame[1] = r + wetGain * wr;
            } else {
                frame[0] = l + wetGain * 0.5f * (wl + wr);
            }
        }
    }

private:
    FdnReverb core_;  // update thread only after construction
    Glide inGain_{1.0f};
    Glide wetGain_{1.0f};
};

}  // namespace

std::unique_ptr<FxUnit> CreateDx8ReverbFx(int freq, int chans) { return std::make_unique<Dx8ReverbFx>(freq, chans); }

}  // namespace tl::audio
