// Plain gain on the selected channels (BASS_FX_BFX_VOLUME).

#include "platform/audio/fx_unit_base.h"

namespace tl::audio {
namespace {

class VolumeFx final : public FxUnitBase<VolumeFx, BASS_BFX_VOLUME> {
public:
    VolumeFx(int freq, int chans) : FxUnitBase(freq, chans, BASS_BFX_VOLUME{BASS_BFX_CHANALL, 1.0f}) {}

    static BASS_BFX_VOLUME Sanitize(BASS_BFX_VOLUME p) {
        p.fVolume = FxClamp(p.fVolume, 0.0f, 1000.0f);
        return p;
    }
    // The new values apply from the next Run in one step, with no glide.
    void Configure(const BASS_BFX_VOLUME& p) { params_ = p; }
    // Nothing depends on earlier samples, so a reset has nothing to forget.
    void Clear() {}
    void Run(float* buffer, long frames) {
        const float g = params_.fVolume;
        // Unity gain leaves the buffer as it is, whatever lChannel selects.
        if (g == 1.0f) return;
        for (int c = 0; c < chans_; ++c) {
            if (!FxChannelSelected(params_.lChannel, c)) continue;
            // Samples are interleaved, so each selected channel walks the buffer in strides of
            // chans_.
            float* s = buffer + c;
            for (long i = 0; i < frames; ++i, s += chans_) *s *= g;
        }
    }

private:
    BASS_BFX_VOLUME params_{BASS_BFX_CHANALL, 1.0f};
};

}  // namespace

std::unique_ptr<FxUnit> CreateVolumeFx(int freq, int chans) { return std::make_unique<VolumeFx>(freq, chans); }

}  // namespace tl::audio
