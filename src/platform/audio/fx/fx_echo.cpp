// Echo with feedback (BASS_FX_BFX_ECHO4). Each channel has a delay line of
// the longest delay (6 s) allocated up front; out = dry·x + wet·d and the
// line takes x + feedback·d, where d is the delayed sample of the same
// channel or, with bStereo, of its neighbour (channels 0/1, 2/3, ... swap).
//
// Mix and feedback glide to new values; a new delay crossfades from the old
// read position to the new one, so the echo never jumps.

#include <cmath>
#include <vector>

#include "platform/audio/fx/fx_unit_base.h"

namespace tl::audio {
namespace {

constexpr double kMaxDelaySeconds = 6.0;
constexpr double kDelayFadeSeconds = 0.020;

class EchoFx final : public FxUnitBase<EchoFx, BASS_BFX_ECHO4> {
public:
    EchoFx(int freq, int chans)
        : FxUnitBase(freq, chans, BASS_BFX_ECHO4{1.0f, 0.0f, 0.0f, 0.3f, FALSE, BASS_BFX_CHANALL}),
          length_(static_cast<long>(kMaxDelaySeconds * freq_) + 1),
          fadeFrames_(std::max(1L, static_cast<long>(kDelayFadeSeconds * freq_))),
          line_(static_cast<size_t>(length_) * chans_, 0.0f),
          delayed_(static_cast<size_t>(chans_), 0.0f) {}

    static BASS_BFX_ECHO4 Sanitize(BASS_BFX_ECHO4 p) {
        p.fDryMix = FxClamp(p.fDryMix, -2.0f, 2.0f);
        p.fWetMix = FxClamp(p.fWetMix, -2.0f, 2.0f);
        p.fFeedback = FxClamp(p.fFeedback, -1.0f, 1.0f);
        p.fDelay = FxClamp(p.fDelay, 0.0f, static_cast<float>(kMaxDelaySeconds));
        return p;
    }

    void Configure(const BASS_BFX_ECHO4& p, bool snap) {
        channel_ = p.lChannel;
        cross_ = p.bStereo != FALSE;
        long delay = static_cast<long>(std::lround(p.fDelay * freq_));
        if (delay < 1) delay = 1;
        if (delay > length_ - 1) delay = length_ - 1;
        targetDelay_ = delay;
        if (snap) {
            dry_.Snap(p.fDryMix);
            wet_.Snap(p.fWetMix);
            feedback_.Snap(p.fFeedback);
            delay_ = delay;
            fadeLeft_ = 0;
        } else {
            dry_.Set(p.fDryMix, glideFrames_);
            wet_.Set(p.fWetMix, glideFrames_);
            feedback_.Set(p.fFeedback, glideFrames_);
        }
    }

    void Clear() {
        std::fill(line_.begin(), line_.end(), 0.0f);
        pos_ = 0;
        dry_.Snap();
        wet_.Snap();
        feedback_.Snap();
        delay_ = targetDelay_;
        fadeLeft_ = 0;
    }

    void Run(float* buffer, long frames) {
        for (long i = 0; i < frames; ++i) {
            // A new delay starts fading in once any earlier fade is done.
            if (fadeLeft_ == 0 && targetDelay_ != delay_) {
                fadeTo_ = targetDelay_;
                fadeLeft_ = fadeFrames_;
            }
            const float* readFrame = &line_[static_cast<size_t>(ReadPos(delay_)) * chans_];
            if (fadeLeft_ > 0) {
                const float t = 1.0f - static_cast<float>(fadeLeft_) / static_cast<float>(fadeFrames_);
                const float* nextFrame = &line_[static_cast<size_t>(ReadPos(fadeTo_)) * chans_];
                for (int c = 0; c < chans_; ++c) delayed_[c] = readFrame[c] + t * (nextFrame[c] - readFrame[c]);
                if (--fadeLeft_ == 0) delay_ = fadeTo_;
            } else {
                for (int c = 0; c < chans_; ++c) delayed_[c] = readFrame[c];
            }
            const float dry = dry_.Next(), wet = wet_.Next(), fb = feedback_.Next();
            float* frame = buffer + i * chans_;
            float* writeFrame = &line_[static_cast<size_t>(pos_) * chans_];
            for (int c = 0; c < chans_; ++c) {
                if (!FxChannelSelected(channel_, c)) {
                    writeFrame[c] = 0.0f;
                    continue;
                }
                int other = c;
                if (cross_) other = (c ^ 1) < chans_ ? (c ^ 1) : c;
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
    long ReadPos(long delay) const {
        long readPos = pos_ - delay;
        if (readPos < 0) readPos += length_;
        return readPos;
    }

    const long length_;        // frames in each line
    const long fadeFrames_;    // length of a delay crossfade
    std::vector<float> line_;  // update thread only; interleaved like the input
    std::vector<float> delayed_;
    long pos_ = 0;             // next write position
    long delay_ = 1;           // frames; the read position in use
    long targetDelay_ = 1;     // the delay asked for
    long fadeTo_ = 1;          // the read position being faded in
    long fadeLeft_ = 0;        // frames left of that fade
    Glide dry_, wet_, feedback_;
    int channel_ = BASS_BFX_CHANALL;
    bool cross_ = false;
};

}  // namespace

std::unique_ptr<FxUnit> CreateEchoFx(int freq, int chans) { return std::make_unique<EchoFx>(freq, chans); }

}  // namespace tl::audio
