// Echo with feedback (BASS_FX_BFX_ECHO4). Each channel has a delay line of
// the longest delay (6 s) allocated up front; out = dry·x + wet·d and the
// line takes x + feedback·d, where d is the delayed sample of the same
// channel or, with bStereo, of its neighbour (channels 0/1, 2/3, ... swap).

#include <cmath>
#include <vector>

#include "platform/audio/fx_unit_base.h"

namespace tl::audio {
namespace {

constexpr double kMaxDelaySeconds = 6.0;

class EchoFx final : public FxUnitBase<EchoFx, BASS_BFX_ECHO4> {
public:
    EchoFx(int freq, int chans)
        : FxUnitBase(freq, chans, BASS_BFX_ECHO4{1.0f, 0.0f, 0.0f, 0.3f, FALSE, BASS_BFX_CHANALL}),
          length_(static_cast<long>(kMaxDelaySeconds * freq_) + 1),
          line_(static_cast<size_t>(length_) * chans_, 0.0f),
          delayed_(static_cast<size_t>(chans_), 0.0f) {}

    static BASS_BFX_ECHO4 Sanitize(BASS_BFX_ECHO4 p) {
        p.fDryMix = FxClamp(p.fDryMix, -2.0f, 2.0f);
        p.fWetMix = FxClamp(p.fWetMix, -2.0f, 2.0f);
        p.fFeedback = FxClamp(p.fFeedback, -1.0f, 1.0f);
        p.fDelay = FxClamp(p.fDelay, 0.0f, static_cast<float>(kMaxDelaySeconds));
        return p;
    }

    void Configure(const BASS_BFX_ECHO4& p) {
        params_ = p;
        delayFrames_ = static_cast<long>(std::lround(p.fDelay * freq_));
        if (delayFrames_ < 1) delayFrames_ = 1;
        if (delayFrames_ > length_ - 1) delayFrames_ = length_ - 1;
    }

    void Clear() {
        std::fill(line_.begin(), line_.end(), 0.0f);
        pos_ = 0;
    }

    void Run(float* buffer, long frames) {
        const float dry = params_.fDryMix, wet = params_.fWetMix, fb = params_.fFeedback;
        const bool cross = params_.bStereo != FALSE;
        for (long i = 0; i < frames; ++i) {
            long readPos = pos_ - delayFrames_;
            if (readPos < 0) readPos += length_;
            float* frame = buffer + i * chans_;
            const float* readFrame = &line_[static_cast<size_t>(readPos) * chans_];
            for (int c = 0; c < chans_; ++c) delayed_[c] = readFrame[c];
            float* writeFrame = &line_[static_cast<size_t>(pos_) * chans_];
            for (int c = 0; c < chans_; ++c) {
                if (!FxChannelSelected(params_.lChannel, c)) {
                    writeFrame[c] = 0.0f;
                    continue;
                }
                int other = c;
                if (cross) other = (c ^ 1) < chans_ ? (c ^ 1) : c;
                const float x = frame[c];
                const float d = delayed_[other];
                float w = x + fb * d;
                if (std::fabs(w) < 1e-30f) w = 0.0f;
                writeFrame[c] = w;
                frame[c] = dry * x + wet * d;
            }
            if (++pos_ == length_) pos_ = 0;
        }
    }

private:
    const long length_;        // frames in each line
    std::vector<float> line_;  // update thread only; interleaved like the input
    std::vector<float> delayed_;
    long pos_ = 0;             // next write position
    long delayFrames_ = 1;
    BASS_BFX_ECHO4 params_{};
};

}  // namespace

std::unique_ptr<FxUnit> CreateEchoFx(int freq, int chans) { return std::make_unique<EchoFx>(freq, chans); }

}  // namespace tl::audio
