// Plain gain on the selected channels (BASS_FX_BFX_VOLUME). A new gain
// glides in over a few milliseconds, per channel.

#include <vector>

#include "platform/audio/fx/fx_unit_base.h"

namespace tl::audio {
namespace {

class VolumeFx final : public FxUnitBase<VolumeFx, BASS_BFX_VOLUME> {
public:
    // gains_ is sized by chans_, the count already forced to at least 1, so it always matches the
    // loops in Configure and Run; every glide starts at unity gain.
    VolumeFx(int freq, int chans)
        : FxUnitBase(freq, chans, BASS_BFX_VOLUME{BASS_BFX_CHANALL, 1.0f}),
          gains_(static_cast<size_t>(chans_), Glide(1.0f)) {}

    static BASS_BFX_VOLUME Sanitize(BASS_BFX_VOLUME p) {
        // FxClamp turns NaN into 0, so a bad value silences the selected channels rather than
        // reaching the samples.
        p.fVolume = FxClamp(p.fVolume, 0.0f, 1000.0f);
        return p;
    }
    void Configure(const BASS_BFX_VOLUME& p, bool snap) {
        for (int c = 0; c < chans_; ++c) {
            // Channels outside lChannel aim at unity, so a channel dropped from the mask returns
            // to 1.0; stereo with lChannel 1 and volume 0.5 gives targets 0.5 and 1.0.
            const float g = FxChannelSelected(p.lChannel, c) ? p.fVolume : 1.0f;
            if (snap) gains_[c].Snap(g);
            else gains_[c].Set(g, glideFrames_);
        }
    }
    void Clear() {
        for (Glide& g : gains_) g.Snap();
    }
    void Run(float* buffer, long frames) {
        for (int c = 0; c < chans_; ++c) {
            Glide& glide = gains_[c];
            float* s = buffer + c;
            // A settled channel gets one constant gain and is skipped at unity; a moving glide
            // advances one step per sample below.
            if (!glide.Moving()) {
                const float g = glide.Value();
                if (g == 1.0f) continue;
                for (long i = 0; i < frames; ++i, s += chans_) *s *= g;
                continue;
            }
            for (long i = 0; i < frames; ++i, s += chans_) *s *= glide.Next();
        }
    }

private:
    std::vector<Glide> gains_;  // update thread only; one per channel
};

}  // namespace

std::unique_ptr<FxUnit> CreateVolumeFx(int freq, int chans) { return std::make_unique<VolumeFx>(freq, chans); }

}  // namespace tl::audio
