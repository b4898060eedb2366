// I3DL2 reverb (BASS_FX_DX8_I3DL2REVERB). Channels 0 and 1 are summed to a
// mono send that passes a pre-delay line. Early reflections are six taps
// starting flReflectionsDelay after the sound, at lReflections mB; the late
// reverb (the delay network) starts flReverbDelay after the first
// reflection, at lReverb mB, decays to -60 dB in flDecayTime and at
// flHFReference in flDecayTime × flDecayHFRatio. Both are scaled by lRoom,
// and lRoomHF sets the wet level at flHFReference. The dry signal passes
// unchanged; further channels are untouched. flRoomRolloffFactor is kept but
// has no distance to act on here. Levels, decay, diffusion and density glide
// to new values.

#include <cmath>
#include <vector>

#include "platform/audio/fx/fx_fdn_reverb.h"
#include "platform/audio/fx/fx_unit_base.h"

namespace tl::audio {
namespace {

constexpr double kMaxPreDelaySeconds = 0.3 + 0.1 + 0.05;
// Early reflection taps after the reflections delay: ms, gain, side (0 L, 1 R).
struct Tap {
    double ms;
    float gain;
    int side;
};
constexpr Tap kTaps[] = {{0.0, 0.9f, 0}, {3.1, 0.8f, 1}, {7.3, 0.7f, 0},
                         {11.7, 0.6f, 1}, {17.9, 0.5f, 0}, {23.3, 0.4f, 1}};
constexpr int kTapCount = sizeof(kTaps) / sizeof(kTaps[0]);

float MilliBel(int mB) { return mB <= -10000 ? 0.0f : static_cast<float>(std::pow(10.0, mB / 2000.0)); }

class I3dl2ReverbFx final : public FxUnitBase<I3dl2ReverbFx, BASS_DX8_I3DL2REVERB> {
public:
    I3dl2ReverbFx(int freq, int chans)
        : FxUnitBase(freq, chans, Defaults()),
          core_(freq),
          pre_(static_cast<size_t>(kMaxPreDelaySeconds * freq_) + 2, 0.0f) {}

    static BASS_DX8_I3DL2REVERB Defaults() {
        return {-1000, -100, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f, 5000.0f};
    }

    static BASS_DX8_I3DL2REVERB Sanitize(BASS_DX8_I3DL2REVERB p) {
        p.lRoom = FxClamp(p.lRoom, -10000, 0);
        p.lRoomHF = FxClamp(p.lRoomHF, -10000, 0);
        p.flRoomRolloffFactor = FxClamp(p.flRoomRolloffFactor, 0.0f, 10.0f);
        p.flDecayTime = FxClamp(p.flDecayTime, 0.1f, 20.0f);
        p.flDecayHFRatio = FxClamp(p.flDecayHFRatio, 0.1f, 2.0f);
        p.lReflections = FxClamp(p.lReflections, -10000, 1000);
        p.flReflectionsDelay = FxClamp(p.flReflectionsDelay, 0.0f, 0.3f);
        p.lReverb = FxClamp(p.lReverb, -10000, 2000);
        p.flReverbDelay = FxClamp(p.flReverbDelay, 0.0f, 0.1f);
        p.flDiffusion = FxClamp(p.flDiffusion, 0.0f, 100.0f);
        p.flDensity = FxClamp(p.flDensity, 0.0f, 100.0f);
        p.flHFReference = FxClamp(p.flHFReference, 20.0f, 20000.0f);
        return p;
    }

    void Configure(const BASS_DX8_I3DL2REVERB& p, bool snap) {
        const float room = MilliBel(p.lRoom);
        if (snap) {
            reflGain_.Snap(room * MilliBel(p.lReflections));
            lateGain_.Snap(room * MilliBel(p.lReverb));
        } else {
            reflGain_.Set(room * MilliBel(p.lReflections), glideFrames_);
            lateGain_.Set(room * MilliBel(p.lReverb), glideFrames_);
        }
        const long maxDelay = static_cast<long>(pre_.size()) - 1;
        reflDelay_ = std::min(maxDelay, static_cast<long>(std::lround(p.flReflectionsDelay * freq_)));
        lateDelay_ = std::min(maxDelay, static_cast<long>(std::lround((p.flReflectionsDelay + p.flReverbDelay) * freq_)));
        for (int t = 0; t < kTapCount; ++t) {
            tapDelay_[t] = std::min(maxDelay, reflDelay_ + static_cast<long>(std::lround(kTaps[t].ms * 0.001 * freq_)));
        }
        core_.Configure(p.flDecayTime, p.flDecayHFRatio, p.flHFReference, p.flDiffusion / 100.0, p.flDensity / 100.0,
                        snap);
        // Wet high-frequency level: a one-pole low-pass whose gain at the
        // reference frequency is lRoomHF.
        const double nyquist = 0.5 * freq_;
        const double w = 2.0 * M_PI * std::fmin(p.flHFReference, 0.95 * nyquist) / freq_;
        roomHf_ = static_cast<float>(OnePoleForRatio(std::pow(10.0, p.lRoomHF / 2000.0), w));
    }

    void Clear() {
        core_.Clear();
        std::fill(pre_.begin(), pre_.end(), 0.0f);
        prePos_ = 0;
        hfStateL_ = hfStateR_ = 0.0f;
        reflGain_.Snap();
        lateGain_.Snap();
    }

    void Run(float* buffer, long frames) {
        const bool stereo = chans_ >= 2;
        const long size = static_cast<long>(pre_.size());
        for (long i = 0; i < frames; ++i) {
            float* frame = buffer + i * chans_;
            const float l = frame[0];
            const float r = stereo ? frame[1] : l;
            pre_[prePos_] = 0.5f * (l + r);
            auto at = [&](long delay) {
                long p = prePos_ - delay;
                if (p < 0) p += size;
                return pre_[p];
            };
            float erL = 0.0f, erR = 0.0f;
            for (int t = 0; t < kTapCount; ++t) {
                const float v = kTaps[t].gain * at(tapDelay_[t]);
                (kTaps[t].side == 0 ? erL : erR) += v;
            }
            float lateL, lateR;
            core_.Tick(at(lateDelay_), lateL, lateR);
            const float reflGain = reflGain_.Next(), lateGain = lateGain_.Next();
            float wl = reflGain * erL + lateGain * lateL;
            float wr = reflGain * erR + lateGain * lateR;
            hfStateL_ = (1.0f - roomHf_) * wl + roomHf_ * hfStateL_;
            hfStateR_ = (1.0f - roomHf_) * wr + roomHf_ * hfStateR_;
            if (std::fabs(hfStateL_) < 1e-25f) hfStateL_ = 0.0f;
            if (std::fabs(hfStateR_) < 1e-25f) hfStateR_ = 0.0f;
            if (stereo) {
                frame[0] = l + hfStateL_;
                frame[1] = r + hfStateR_;
            } else {
                frame[0] = l + 0.5f * (hfStateL_ + hfStateR_);
            }
            if (++prePos_ == size) prePos_ = 0;
        }
    }

private:
    FdnReverb core_;
    std::vector<float> pre_;  // mono send history, update thread only
    long prePos_ = 0;
    long reflDelay_ = 0, lateDelay_ = 0;
    long tapDelay_[kTapCount] = {};
    Glide reflGain_, lateGain_;
    float roomHf_ = 0.0f;
    float hfStateL_ = 0.0f, hfStateR_ = 0.0f;
};

}  // namespace

std::unique_ptr<FxUnit> CreateI3dl2ReverbFx(int freq, int chans) {
    return std::make_unique<I3dl2ReverbFx>(freq, chans);
}

}  // namespace tl::audio
