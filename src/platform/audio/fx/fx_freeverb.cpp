// Freeverb-style reverb (BASS_FX_BFX_FREEVERB): Schroeder-Moorer design of
// eight low-pass-feedback combs and four all-passes per side, the right side
// tuned 23 samples longer (tunings for 44.1 kHz, scaled to the channel rate).
// Channel pairs (0/1, 2/3, ...) are processed as stereo pairs, a last odd
// channel as mono. Room size sets the comb feedback 0.7 .. 0.98, damping the
// comb low-pass; freeze mode (lMode 1) keeps the tail and takes no input.
// Every setting glides to a new value.

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <vector>

#include "platform/audio/fx/fx_unit_base.h"

namespace tl::audio {
namespace {

constexpr int kCombs = 8;
constexpr int kAllPasses = 4;
constexpr int kCombTuning[kCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllPassTuning[kAllPasses] = {556, 441, 341, 225};
// Sides built for odd channels add this many samples to every comb and all-pass before rate
// scaling, which decorrelates the two outputs of a pair.
constexpr int kStereoSpread = 23;
constexpr float kFixedGain = 0.015f;
// Feedback = room × 0.28 + 0.7; room 0.5 gives 0.84, the initial feedback glide value.
constexpr float kScaleRoom = 0.28f;
constexpr float kOffsetRoom = 0.7f;
constexpr float kScaleDamp = 0.4f;

// Serves both combs and all-passes; only combs use store.
struct Delay {
    std::vector<float> buffer;
    size_t pos = 0;
    float store = 0.0f;  // comb low-pass state
};

struct Side {
    std::array<Delay, kCombs> combs;
    std::array<Delay, kAllPasses> allPasses;

    Side(double scale, int spread) {
        for (int i = 0; i < kCombs; ++i) {
            // scale = freq / 44100, so at 48 kHz the first comb of an odd-channel side holds (1116
            // + 23) × 1.0884 → 1239 slots; max keeps at least one slot at very low rates.
            combs[i].buffer.assign(static_cast<size_t>(std::max(1.0, (kCombTuning[i] + spread) * scale)), 0.0f);
        }
        for (int i = 0; i < kAllPasses; ++i) {
            allPasses[i].buffer.assign(static_cast<size_t>(std::max(1.0, (kAllPassTuning[i] + spread) * scale)), 0.0f);
        }
    }
    void Clear() {
        for (Delay& d : combs) {
            std::fill(d.buffer.begin(), d.buffer.end(), 0.0f);
            d.store = 0.0f;
            d.pos = 0;
        }
        for (Delay& d : allPasses) {
            std::fill(d.buffer.begin(), d.buffer.end(), 0.0f);
            d.pos = 0;
        }
    }
    // Eight combs run in parallel and are summed, then four all-passes run in series with a fixed
    // 0.5 feedback.
    float Tick(float input, float feedback, float damp1, float damp2) {
        float out = 0.0f;
        for (Delay& c : combs) {
            const float y = c.buffer[c.pos];
            // In freeze mode damp1 is 0 and feedback 1, so store equals y and the comb loop
            // recirculates without loss while the input gain is 0.
            c.store = y * damp2 + c.store * damp1;
            if (std::fabs(c.store) < 1e-25f) c.store = 0.0f;
            c.buffer[c.pos] = input + c.store * feedback;
            if (++c.pos == c.buffer.size()) c.pos = 0;
            out += y;
        }
        for (Delay& a : allPasses) {
            const float b = a.buffer[a.pos];
            float v = out + b * 0.5f;
            if (std::fabs(v) < 1e-25f) v = 0.0f;  // no subnormal ringing in silence
            a.buffer[a.pos] = v;
            out = b - out;
            if (++a.pos == a.buffer.size()) a.pos = 0;
        }
        return out;
    }
};

class FreeverbFx final : public FxUnitBase<FreeverbFx, BASS_BFX_FREEVERB> {
public:
    FreeverbFx(int freq, int chans)
        : FxUnitBase(freq, chans, BASS_BFX_FREEVERB{0.0f, 1.0f, 0.5f, 0.5f, 1.0f, 0, BASS_BFX_CHANALL}) {
        const double scale = static_cast<double>(freq_) / 44100.0;
        // Each channel owns one Side; odd channels get the spread, so channel c + 1 acts as the
        // right half of pair c.
        for (int c = 0; c < chans_; ++c) sides_.emplace_back(scale, (c & 1) ? kStereoSpread : 0);
    }

    static BASS_BFX_FREEVERB Sanitize(BASS_BFX_FREEVERB p) {
        p.fDryMix = FxClamp(p.fDryMix, 0.0f, 1.0f);
        p.fWetMix = FxClamp(p.fWetMix, 0.0f, 3.0f);
        p.fRoomSize = FxClamp(p.fRoomSize, 0.0f, 1.0f);
        p.fDamp = FxClamp(p.fDamp, 0.0f, 1.0f);
        p.fWidth = FxClamp(p.fWidth, 0.0f, 1.0f);
        // Any lMode other than 1 is treated as 0, the normal mode.
        p.lMode = p.lMode == 1 ? 1 : 0;
        return p;
    }

    void Configure(const BASS_BFX_FREEVERB& p, bool snap) {
        channel_ = p.lChannel;
        const bool freeze = p.lMode == 1;
        // Width sets the cross-mix: width 1 gives wet1 = wet and wet2 = 0, width 0 gives wet/2 to
        // both, and with wet 1 and width 0.5, wet1 = 0.75 and wet2 = 0.25.
        const float target[kSettings] = {
            p.fDryMix,
            p.fWetMix * (p.fWidth / 2.0f + 0.5f),
            p.fWetMix * ((1.0f - p.fWidth) / 2.0f),
            freeze ? 1.0f : p.fRoomSize * kScaleRoom + kOffsetRoom,
            freeze ? 0.0f : p.fDamp * kScaleDamp,
            freeze ? 0.0f : kFixedGain,
        };
        for (int k = 0; k < kSettings; ++k) {
            if (snap) settings_[k].Snap(target[k]);
            else settings_[k].Set(target[k], glideFrames_);
        }
    }

    void Clear() {
        for (Side& s : sides_) s.Clear();
        for (Glide& g : settings_) g.Snap();
    }

    void Run(float* buffer, long frames) {
        // The settings of each frame, shared by every channel pair.
        Glide glides[kSettings];
        for (int c = 0; c < chans_; c += 2) {
            // Every pair starts from a copy of settings_, so all pairs see the same per-frame
            // glide values; settings_ itself advances once after the loop.
            std::copy(std::begin(settings_), std::end(settings_), glides);
            const bool pair = c + 1 < chans_;
            // Selection is tested on the first channel of a pair only; an unselected pair keeps
            // its samples and its sides are not ticked.
            if (!FxChannelSelected(channel_, c)) continue;
            Side& left = sides_[c];
            for (long i = 0; i < frames; ++i) {
                const float dry = glides[kDry].Next(), wet1 = glides[kWet1].Next(), wet2 = glides[kWet2].Next();
                const float feedback = glides[kFeedback].Next(), damp1 = glides[kDamp].Next();
                const float inputGain = glides[kInput].Next();
                const float damp2 = 1.0f - damp1;
                float* frame = buffer + i * chans_ + c;
                if (pair) {
                    // Both channels of a pair share one summed input, and each side's output is
                    // also sent to the opposite channel at wet2.
                    const float in = (frame[0] + frame[1]) * inputGain;
                    const float outL = left.Tick(in, feedback, damp1, damp2);
                    const float outR = sides_[c + 1].Tick(in, feedback, damp1, damp2);
                    const float l = frame[0], r = frame[1];
                    frame[0] = outL * wet1 + outR * wet2 + l * dry;
                    frame[1] = outR * wet1 + outL * wet2 + r * dry;
                } else {
                    // A lone channel is doubled so its input level matches a pair's summed input.
                    const float in = frame[0] * 2.0f * inputGain;
                    const float out = left.Tick(in, feedback, damp1, damp2);
                    frame[0] = out * (wet1 + wet2) + frame[0] * dry;
                }
            }
        }
        // Advances the stored glides by the frames just rendered; the cap keeps the count within
        // int.
        for (Glide& g : settings_) g.Skip(static_cast<int>(std::min<long>(frames, 1L << 30)));
    }

private:
    enum Setting { kDry, kWet1, kWet2, kFeedback, kDamp, kInput, kSettings };

    std::vector<Side> sides_;  // one per channel, update thread only
    // Damp 0.5 × 0.4 = 0.2 and room 0.5 give the 0.2 damping and 0.84 feedback starting values.
    Glide settings_[kSettings] = {Glide(0.0f), Glide(1.0f), Glide(0.0f), Glide(0.84f), Glide(0.2f),
                                  Glide(kFixedGain)};
    int channel_ = BASS_BFX_CHANALL;
};

}  // namespace

std::unique_ptr<FxUnit> CreateFreeverbFx(int freq, int chans) { return std::make_unique<FreeverbFx>(freq, chans); }

}  // namespace tl::audio
