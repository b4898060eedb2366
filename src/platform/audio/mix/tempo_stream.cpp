// BASS_FX_TempoCreate: a SoundTouch time-stretch on a decode channel.
//
// The tempo stream speaks its source's language: its format, length and
// positions are those of the source, and a seek moves the source and clears
// the stretch.
//
// Two stages: SoundTouch stretches time by tempo / pitch, then a resampler
// plays the result faster or slower by pitch x rate, which gives the pitch
// and rate without changing the duration the tempo asks for. When the
// stretch would be 1 (tempo, pitch and rate at their defaults, among others)
// the source goes straight to the second stage and SoundTouch does not run;
// with the resampler at 1 too, frames pass through untouched. Every move
// between the straight path and the stretch is a short crossfade, and
// changes within the stretch are ramped by SoundTouch and the resampler, so
// no step of a parameter clicks.
//
// The last source frames read are kept, so the straight path can take over
// from the frame the stretch has reached and the stretch can start from the
// frame the straight path has reached.

#include <algorithm>
#include <cmath>
#include <vector>

#include <soundtouch/SoundTouch.h>

#include "platform/audio/bass.h"
#include "platform/audio/mix/channel.h"
#include "platform/audio/mix/core_state.h"
#include "platform/audio/mix/frame_history.h"
#include "platform/audio/mix/registry.h"
#include "platform/audio/decode/resample.h"

namespace tl::audio {

namespace {

constexpr long kBlockFrames = 1024;
constexpr double kClickFadeSeconds = 0.005;
constexpr double kPathFadeSeconds = 0.010;

class TempoSource final : public ChannelSource {
public:
    TempoSource(std::shared_ptr<Channel> upstream, bool ownsUpstream)
        : upstream_(std::move(upstream)),
          owns_(ownsUpstream),
          freq_(upstream_->Format().freq),
          chans_(upstream_->Format().chans),
          converter_(chans_, chans_),
          // Covers what SoundTouch holds back at high tempos.
          history_(chans_, std::max(65536L, 2L * freq_)),
          inBuf_(static_cast<size_t>(kBlockFrames) * chans_),
          block_(static_cast<size_t>(kBlockFrames) * chans_) {
        st_.setSampleRate(static_cast<unsigned>(freq_));
        st_.setChannels(static_cast<unsigned>(chans_));
        // The resampler after the stretch is band-limited; SoundTouch's own
        // rate stage stays at 1 and needs no filter.
        st_.setSetting(SETTING_USE_AA_FILTER, 0);
        st_.setSetting(SETTING_USE_QUICKSEEK, 0);
        st_.setSetting(SETTING_SEQUENCE_MS, 82);
        st_.setSetting(SETTING_SEEKWINDOW_MS, 28);
        st_.setSetting(SETTING_OVERLAP_MS, 8);
        Apply();
        const int64_t start = upstream_->Source().PositionFrames();
        ResetTo(start);
        path_ = Path::Direct;
    }

    long Read(float* out, long frames, ReadStatus& status) override {
        status = ReadStatus::Ok;
        long produced = 0;
        while (produced < frames) {
            float* at = out + static_cast<size_t>(produced) * chans_;
            const long ready = PendingFrames();
            if (ready > 0) {
                const long n = std::min(ready, frames - produced);
                std::copy(pending_.begin() + static_cast<long>(pendingRead_) * chans_,
                          pending_.begin() + static_cast<long>(pendingRead_ + n) * chans_, at);
                pendingRead_ += n;
                produced += n;
                continue;
            }
            if (PassesStraight()) {
                ReadStatus st = ReadStatus::Ok;
                produced += ReadDirect(at, frames - produced, st);
                if (st != ReadStatus::Ok) {
                    status = st;
                    break;
                }
                continue;
            }
            ReadStatus st = ReadStatus::Ok;
            const long n = Stage(block_.data(), kBlockFrames, st);
            if (n == 0 && st == ReadStatus::Stalled) {
                status = st;
                break;
            }
            const bool end = st == ReadStatus::End;
            pending_.clear();
            pendingRead_ = 0;
            converter_.Process(block_.data(), n, 1.0 / PitchTimesRate(), end, pending_);
            if (end && PendingFrames() == 0) {
                status = ReadStatus::End;
                break;
            }
        }
        UpdatePosition();
        return produced;
    }

    bool Seek(int64_t frame) override {
        if (!upstream_->SeekFrame(frame)) return false;
        ResetTo(frame);
        path_ = StretchNeeded() ? Path::Stretch : Path::Direct;
        fadeLeft_ = preventClick_ ? FadeFrames() : 0;
        return true;
    }

    bool Seekable() const override { return upstream_->Source().Seekable(); }
    int64_t LengthFrames() const override { return upstream_->Source().LengthFrames(); }
    int64_t PositionFrames() const override { return static_cast<int64_t>(std::floor(position_.load() + 1e-6)); }
    const char* Tags(DWORD kind) override { return upstream_->GetTags(kind); }
    uint64_t MetaGeneration() const override { return upstream_->MetaGeneration(); }
    float Bitrate() const override { return upstream_->Source().Bitrate(); }
    bool IsVbr() const override { return upstream_->Source().IsVbr(); }
    std::shared_ptr<Channel> Upstream() const override { return upstream_; }
    bool OwnsUpstream() const override { return owns_; }

    bool SetAttribute(DWORD attrib, float value) override {
        switch (attrib) {
            case BASS_ATTRIB_TEMPO:
                tempo_ = std::clamp(value, -95.0f, 5000.0f);
                break;
            case BASS_ATTRIB_TEMPO_PITCH:
                pitch_ = std::clamp(value, -60.0f, 60.0f);
                break;
            case BASS_ATTRIB_TEMPO_FREQ:
                // 0 = the source's own rate.
                tempoFreq_ = value <= 0.0f ? 0.0f : std::clamp(value, freq_ * 0.05f, freq_ * 50.0f);
                break;
            case BASS_ATTRIB_TEMPO_OPTION_USE_AA_FILTER:
                aaFilter_ = value != 0.0f;  // kept for reading back (see the constructor)
                return true;
            case BASS_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH:
                // SoundTouch's range: a multiple of 4 within 8 .. 128.
                aaLength_ = std::clamp(static_cast<int>(value) & ~3, 8, 128);
                return true;
            case BASS_ATTRIB_TEMPO_OPTION_USE_QUICKALGO:
                quick_ = value != 0.0f;
                st_.setSetting(SETTING_USE_QUICKSEEK, quick_ ? 1 : 0);
                return true;
            case BASS_ATTRIB_TEMPO_OPTION_SEQUENCE_MS:
                sequenceMs_ = std::clamp(static_cast<int>(value), 0, 1000);
                st_.setSetting(SETTING_SEQUENCE_MS, sequenceMs_);  // 0 = SoundTouch chooses
                return true;
            case BASS_ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS:
                seekWindowMs_ = std::clamp(static_cast<int>(value), 0, 1000);
                st_.setSetting(SETTING_SEEKWINDOW_MS, seekWindowMs_);
                return true;
            case BASS_ATTRIB_TEMPO_OPTION_OVERLAP_MS:
                overlapMs_ = std::clamp(static_cast<int>(value), 0, 1000);
                st_.setSetting(SETTING_OVERLAP_MS, overlapMs_);
                return true;
            case BASS_ATTRIB_TEMPO_OPTION_PREVENT_CLICK:
                preventClick_ = value != 0.0f;
                return true;
            default:
                return false;
        }
        Apply();
        return true;
    }

    bool GetAttribute(DWORD attrib, float& value) const override {
        switch (attrib) {
            case BASS_ATTRIB_TEMPO: value = tempo_; return true;
            case BASS_ATTRIB_TEMPO_PITCH: value = pitch_; return true;
            case BASS_ATTRIB_TEMPO_FREQ: value = tempoFreq_ > 0.0f ? tempoFreq_ : static_cast<float>(freq_); return true;
            case BASS_ATTRIB_TEMPO_OPTION_USE_AA_FILTER: value = aaFilter_ ? 1.0f : 0.0f; return true;
            case BASS_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH: value = static_cast<float>(aaLength_); return true;
            case BASS_ATTRIB_TEMPO_OPTION_USE_QUICKALGO: value = quick_ ? 1.0f : 0.0f; return true;
            case BASS_ATTRIB_TEMPO_OPTION_SEQUENCE_MS: value = static_cast<float>(sequenceMs_); return true;
            case BASS_ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS: value = static_cast<float>(seekWindowMs_); return true;
            case BASS_ATTRIB_TEMPO_OPTION_OVERLAP_MS: value = static_cast<float>(overlapMs_); return true;
            case BASS_ATTRIB_TEMPO_OPTION_PREVENT_CLICK: value = preventClick_ ? 1.0f : 0.0f; return true;
            default: return false;
        }
    }

private:
    enum class Path { Direct, Stretch };

    double TempoFactor() const { return 1.0 + tempo_ / 100.0; }
    double PitchTimesRate() const {
        const double rate = tempoFreq_ > 0.0f ? tempoFreq_ / static_cast<double>(freq_) : 1.0;
        return std::exp2(pitch_ / 12.0) * rate;
    }
    // Source frames per stretched frame.
    double StretchFactor() const { return TempoFactor() / std::exp2(pitch_ / 12.0); }
    bool StretchNeeded() const { return std::fabs(StretchFactor() - 1.0) > 1e-6; }
    // Source frames per output frame.
    double Ratio() const { return StretchFactor() * PitchTimesRate(); }

    void Apply() {
        st_.setTempo(StretchFactor());
        st_.setPitch(1.0);
        st_.setRate(1.0);
    }

    // Everything starts again at source frame `frame`.
    void ResetTo(int64_t frame) {
        st_.clear();
        converter_.Reset();
        history_.Reset(frame);
        inputPos_ = frame;
        upstreamEnded_ = false;
        stagePos_ = static_cast<double>(frame);
        pending_.clear();
        pendingRead_ = 0;
        tailFrames_ = tailUsed_ = 0;
        StartStretch();
        position_.store(static_cast<double>(frame));
    }

    void StartStretch() {
        st_.clear();
        expectedOut_ = 0.0;
        outSinceStart_ = 0;
        stretchEnded_ = false;
        flushed_ = false;
    }

    long PendingFrames() const {
        return static_cast<long>(pending_.size() / static_cast<size_t>(chans_)) - pendingRead_;
    }

    // Untouched: no stretch, no resampling, no fade in progress.
    bool PassesStraight() const {
        return path_ == Path::Direct && !StretchNeeded() && tailUsed_ >= tailFrames_ && fadeLeft_ <= 0 &&
               !converter_.Resampling() && std::fabs(PitchTimesRate() - 1.0) <= 1e-9;
    }

    // Source frames from inputPos_ on: kept frames first, then the source.
    long NextInput(float* buf, long frames, ReadStatus& status) {
        status = ReadStatus::Ok;
        if (inputPos_ < history_.End()) {
            const long n = history_.Copy(inputPos_, buf, frames);
            inputPos_ += n;
            return n;
        }
        if (upstreamEnded_) {
            status = ReadStatus::End;
            return 0;
        }
        ReadStatus up = ReadStatus::Ok;
        const long n = std::max(0L, upstream_->Pull(buf, frames, up));
        history_.Append(buf, n);
        inputPos_ += n;
        if (up == ReadStatus::End || up == ReadStatus::Error) {
            upstreamEnded_ = true;
            if (n == 0) status = ReadStatus::End;
        } else if (n == 0) {
            status = ReadStatus::Stalled;
        }
        return n;
    }

    long ReadDirect(float* out, long frames, ReadStatus& status) {
        long done = 0;
        status = ReadStatus::Ok;
        while (done < frames) {
            const long n = NextInput(out + static_cast<size_t>(done) * chans_, frames - done, status);
            done += n;
            if (status != ReadStatus::Ok) break;
        }
        if (done > 0 && status == ReadStatus::End) status = ReadStatus::Ok;  // the end comes with the next read
        stagePos_ = static_cast<double>(inputPos_);
        return done;
    }

    long ReadStretch(float* out, long frames, ReadStatus& status) {
        status = ReadStatus::Ok;
        long produced = 0;
        const double factor = StretchFactor();
        while (produced < frames) {
            long want = frames - produced;
            if (flushed_) {
                // After the flush SoundTouch pads with silence: keep only
                // what the source's duration accounts for.
                const double left = expectedOut_ - static_cast<double>(outSinceStart_);
                want = std::min<long>(want, std::max<long>(0, static_cast<long>(std::llround(left))));
            }
            const long got =
                want > 0 ? static_cast<long>(st_.receiveSamples(out + static_cast<size_t>(produced) * chans_,
                                                                static_cast<unsigned>(want)))
                         : 0;
            if (got > 0) {
                produced += got;
                outSinceStart_ += got;
                // Never ahead of what the source has given.
                stagePos_ = std::min(stagePos_ + got * factor, static_cast<double>(inputPos_));
                continue;
            }
            if (stretchEnded_) {
                if (!flushed_) {
                    st_.flush();
                    flushed_ = true;
                    continue;
                }
                st_.clear();
                status = ReadStatus::End;
                break;
            }
            ReadStatus inStatus = ReadStatus::Ok;
            const long in = NextInput(inBuf_.data(), kBlockFrames, inStatus);
            if (in > 0) {
                st_.putSamples(inBuf_.data(), static_cast<unsigned>(in));
                expectedOut_ += static_cast<double>(in) / factor;
            }
            if (inStatus == ReadStatus::End) {
                stretchEnded_ = true;
            } else if (inStatus == ReadStatus::Stalled) {
                status = ReadStatus::Stalled;
                break;
            }
        }
        return produced;
    }

    // Frames of the first stage: straight or stretched, with the crossfade
    // of a path change and the fade-in after a seek.
    long Stage(float* out, long frames, ReadStatus& status) {
        if (tailUsed_ >= tailFrames_) {
            const Path want = StretchNeeded() ? Path::Stretch : Path::Direct;
            if (want != path_) ChangePath(want);
        }
        const long n = path_ == Path::Direct ? ReadDirect(out, frames, status) : ReadStretch(out, frames, status);
        if (tailUsed_ < tailFrames_ && n > 0) {
            const long mix = std::min(n, tailFrames_ - tailUsed_);
            Crossfade(tail_.data() + static_cast<size_t>(tailUsed_) * chans_, out, mix, chans_, tailUsed_, tailFrames_);
            tailUsed_ += mix;
        }
        SeekFade(out, n);
        return n;
    }

    // The old path plays on for a few milliseconds (the tail) while the new
    // one starts from the same source frame; Stage mixes the two.
    void ChangePath(Path want) {
        const long fade = std::max(1L, static_cast<long>(kPathFadeSeconds * freq_));
        tail_.resize(static_cast<size_t>(fade) * chans_);
        ReadStatus status = ReadStatus::Ok;
        if (want == Path::Stretch) {
            const int64_t from = inputPos_;
            tailFrames_ = ReadDirect(tail_.data(), fade, status);
            inputPos_ = from;  // read again from the kept frames
            stagePos_ = static_cast<double>(from);
            StartStretch();
        } else {
            const int64_t from = std::llround(stagePos_);
            tailFrames_ = ReadStretch(tail_.data(), fade, status);
            inputPos_ = std::clamp(from, history_.Begin(), history_.End());
            stagePos_ = static_cast<double>(inputPos_);
            st_.clear();
        }
        tailUsed_ = 0;
        path_ = want;
    }

    long FadeFrames() const { return std::max(1L, static_cast<long>(kClickFadeSeconds * freq_)); }

    // Prevent click: the first frames after a seek rise from silence, so the
    // jump between the old and the new place is a short crossfade.
    void SeekFade(float* buf, long frames) {
        if (fadeLeft_ <= 0) return;
        const long total = FadeFrames();
        for (long f = 0; f < frames && fadeLeft_ > 0; ++f, --fadeLeft_) {
            const float g = static_cast<float>(total - fadeLeft_) / static_cast<float>(total);
            for (int c = 0; c < chans_; ++c) buf[f * chans_ + c] *= g;
        }
    }

    void UpdatePosition() {
        // Frames already converted stand for source frames not yet heard.
        const double held = PendingFrames() * Ratio();
        position_.store(std::max(0.0, stagePos_ - held));
    }

    const std::shared_ptr<Channel> upstream_;
    const bool owns_;
    const int freq_;
    const int chans_;

    // Under the tempo channel's processing lock.
    soundtouch::SoundTouch st_;
    PlaybackConverter converter_;
    FrameHistory history_;
    std::vector<float> inBuf_;
    std::vector<float> block_;
    std::vector<float> pending_;  // converted frames not yet read
    long pendingRead_ = 0;
    std::vector<float> tail_;     // the old path's frames during a crossfade
    long tailFrames_ = 0;
    long tailUsed_ = 0;

    float tempo_ = 0.0f;
    float pitch_ = 0.0f;
    float tempoFreq_ = 0.0f;
    bool aaFilter_ = true;
    int aaLength_ = 32;
    bool quick_ = false;
    int sequenceMs_ = 82;
    int seekWindowMs_ = 28;
    int overlapMs_ = 8;
    bool preventClick_ = false;
    long fadeLeft_ = 0;

    Path path_ = Path::Direct;
    int64_t inputPos_ = 0;      // source frame of the next input frame
    bool upstreamEnded_ = false;
    double stagePos_ = 0.0;     // source frame of the next first-stage frame
    double expectedOut_ = 0.0;  // stretched frames the input since the start accounts for
    int64_t outSinceStart_ = 0;
    bool stretchEnded_ = false;
    bool flushed_ = false;

    std::atomic<double> position_{0.0};  // read by any thread
};

}  // namespace

}  // namespace tl::audio

using namespace tl::audio;

HSTREAM BASS_FX_TempoCreate(DWORD channel, DWORD flags) {
    auto source = FindChannel(channel);
    if (!source) return 0;
    if (!source->IsDecode()) {
        SetError(BASS_ERROR_DECODE);
        return 0;
    }
    if ((flags & BASS_STREAM_DECODE) == 0 && CurrentMixer() == nullptr) {
        SetError(BASS_ERROR_INIT);
        return 0;
    }
    ChannelFormat format;
    format.freq = source->Format().freq;
    format.chans = source->Format().chans;
    format.flags = (flags & (BASS_STREAM_DECODE | BASS_STREAM_AUTOFREE | BASS_FX_FREESOURCE)) | BASS_SAMPLE_FLOAT;
    format.ctype = BASS_CTYPE_STREAM_TEMPO;
    format.origres = source->Format().origres;
    format.filename = source->Format().filename;
    const DWORD handle = NewHandle();
    auto tempo = std::make_unique<TempoSource>(source, (flags & BASS_FX_FREESOURCE) != 0);
    AddChannel(std::make_shared<Channel>(handle, std::move(format), std::move(tempo)));
    SetError(BASS_OK);
    return handle;
}

DWORD BASS_FX_TempoGetSource(HSTREAM channel) {
    auto ch = FindChannel(channel);
    if (!ch) return 0;
    auto up = ch->Format().ctype == BASS_CTYPE_STREAM_TEMPO ? ch->Source().Upstream() : nullptr;
    if (!up) {
        SetError(BASS_ERROR_HANDLE);
        return 0;
    }
    return up->Handle();
}
