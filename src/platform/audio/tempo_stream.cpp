// BASS_FX_TempoCreate: a SoundTouch time-stretch on a decode channel.
//
// The tempo stream speaks its source's language: its format, length and
// positions are those of the source, and a seek moves the source and clears
// SoundTouch. The position of the next output frame is tracked as source
// frames: each output frame stands for tempo x rate source frames.

#include <algorithm>
#include <cmath>
#include <vector>

#include <soundtouch/SoundTouch.h>

#include "platform/audio/bass.h"
#include "platform/audio/channel.h"
#include "platform/audio/core_state.h"
#include "platform/audio/registry.h"

namespace tl::audio {

namespace {

// Wraps a decode channel in a SoundTouch time-stretcher and registers the result as a tempo stream
// channel. Read pulls source audio in kSourceChunk-frame blocks, feeds it to SoundTouch and drains
// the output. Once the source ends, Read flushes SoundTouch and trims the flush padding to the
// output length the fed input accounts for. Position is kept in source frames: each output frame
// adds Ratio(), capped at the frames actually fed since the last seek. Seek moves the upstream
// first and only then clears SoundTouch and every per-seek counter.
constexpr long kSourceChunk = 1024;
// Length of the fade-in after a seek; at 44100 Hz, FadeFrames gives 220 frames (0.005 × 44100 =
// 220.5, truncated).
constexpr double kClickFadeSeconds = 0.005;

// The upstream channel is shared with the registry; owns_ comes from BASS_FX_FREESOURCE and is
// only reported through OwnsUpstream.
class TempoSource final : public ChannelSource {
public:
    // Rate and channel count are read once from upstream, so they stay fixed for the stream's
    // life; inBuf_ holds one chunk of interleaved samples (1024 × chans floats). The SoundTouch
    // settings below match the option fields' defaults, so GetAttribute reports the values
    // actually in force before any SetAttribute. The start position comes from the upstream
    // source, so a stream created mid-file starts there.
    TempoSource(std::shared_ptr<Channel> upstream, bool ownsUpstream)
        : upstream_(std::move(upstream)),
          owns_(ownsUpstream),
          freq_(upstream_->Format().freq),
          chans_(upstream_->Format().chans),
          inBuf_(static_cast<size_t>(kSourceChunk) * chans_) {
        st_.setSampleRate(static_cast<unsigned>(freq_));
        st_.setChannels(static_cast<unsigned>(chans_));
        st_.setSetting(SETTING_USE_AA_FILTER, 1);
        st_.setSetting(SETTING_AA_FILTER_LENGTH, 32);
        st_.setSetting(SETTING_USE_QUICKSEEK, 0);
        st_.setSetting(SETTING_SEQUENCE_MS, 82);
        st_.setSetting(SETTING_SEEKWINDOW_MS, 28);
        st_.setSetting(SETTING_OVERLAP_MS, 8);
        Apply();
        const int64_t start = upstream_->Source().PositionFrames();
        position_.store(static_cast<double>(start));
    }

    // Loops until `frames` are filled: drain SoundTouch first; when it is empty, either continue
    // the end sequence or pull another chunk. Returns a short count with Stalled when upstream
    // gave nothing without ending, and End only after the flushed tail has been drained.
    long Read(float* out, long frames, ReadStatus& status) override {
        status = ReadStatus::Ok;
        long produced = 0;
        while (produced < frames) {
            long want = frames - produced;
            if (flushed_) {
                // After the flush SoundTouch pads with silence: keep only
                // what the source's duration accounts for.
                const double left = expectedOut_ - static_cast<double>(outSinceSeek_);
                // Example: at ratio 2.0 with 1000 source frames fed, expectedOut_ is 500; if 480
                // frames were already returned, at most 20 more flushed frames pass and the rest
                // is dropped as padding.
                want = std::min<long>(want, std::max<long>(0, static_cast<long>(std::llround(left))));
            }
            // want is 0 once the flush cap is used up, so receiveSamples is skipped and the loop
            // falls through to the end handling.
            const long got =
                want > 0 ? static_cast<long>(st_.receiveSamples(out + static_cast<size_t>(produced) * chans_,
                                                                static_cast<unsigned>(want)))
                         : 0;
            if (got > 0) {
                Fade(out + static_cast<size_t>(produced) * chans_, got);
                produced += got;
                outSinceSeek_ += got;
                Advance(got);
                continue;
            }
            if (sourceEnded_) {
                // The first time SoundTouch runs dry after the source ends, flush pushes out its
                // buffered tail; the second time, the stream is at its end and the leftover
                // padding is cleared.
                if (!flushed_) {
                    st_.flush();
                    flushed_ = true;
                    continue;
                }
                st_.clear();
                status = ReadStatus::End;
                break;
            }
            ReadStatus upStatus = ReadStatus::Ok;
            const long in = upstream_->Pull(inBuf_.data(), kSourceChunk, upStatus);
            if (in > 0) {
                st_.putSamples(inBuf_.data(), static_cast<unsigned>(in));
                fed_ += in;
                // Each chunk adds its output length at the ratio in force when it was fed; e.g.
                // 1024 frames at ratio 1.25 add 819.2.
                expectedOut_ += static_cast<double>(in) / Ratio();
            }
            // An upstream error ends the stream like End. A pull that returned nothing without
            // ending stops this read as Stalled rather than spinning.
            if (upStatus == ReadStatus::End || upStatus == ReadStatus::Error) {
                sourceEnded_ = true;
            } else if (in == 0) {
                status = ReadStatus::Stalled;
                break;
            }
        }
        return produced;
    }

    // Fails without touching any state when the upstream refuses the seek. Otherwise SoundTouch
    // drops the audio buffered from the old place, and the position, seek base and counters
    // restart at `frame`. The fade is armed only when click prevention is on.
    bool Seek(int64_t frame) override {
        if (!upstream_->SeekFrame(frame)) return false;
        st_.clear();
        position_.store(static_cast<double>(frame));
        seekBase_ = static_cast<double>(frame);
        fed_ = 0;
        outSinceSeek_ = 0;
        expectedOut_ = 0.0;
        sourceEnded_ = false;
        flushed_ = false;
        fadeLeft_ = preventClick_ ? FadeFrames() : 0;
        return true;
    }

    bool Seekable() const override { return upstream_->Source().Seekable(); }
    int64_t LengthFrames() const override { return upstream_->Source().LengthFrames(); }
    // The epsilon keeps a sum of fractional ratio steps that lands just under a whole frame, such
    // as 999.9999999, from flooring to 999.
    int64_t PositionFrames() const override { return static_cast<int64_t>(std::floor(position_.load() + 1e-6)); }
    // Tags, metadata, bitrate, length and seekability are all the upstream's, so the tempo stream
    // looks like its source to callers.
    const char* Tags(DWORD kind) override { return upstream_->GetTags(kind); }
    uint64_t MetaGeneration() const override { return upstream_->MetaGeneration(); }
    float Bitrate() const override { return upstream_->Source().Bitrate(); }
    bool IsVbr() const override { return upstream_->Source().IsVbr(); }
    std::shared_ptr<Channel> Upstream() const override { return upstream_; }
    bool OwnsUpstream() const override { return owns_; }

    // Tempo, pitch and frequency break out of the switch and reach SoundTouch through Apply, which
    // resends all three. Option changes go to SoundTouch directly and return early, and unknown
    // attributes return false. Tempo is a percent change, so -95 .. 5000 gives a speed factor of
    // 0.05 .. 51.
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
                st_.setSetting(SETTING_USE_AA_FILTER, value != 0.0f ? 1 : 0);
                aaFilter_ = value != 0.0f;
                return true;
            case BASS_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH:
                // SoundTouch wants a multiple of 4 within 8 .. 128.
                aaLength_ = std::clamp(static_cast<int>(value) & ~3, 8, 128);
                st_.setSetting(SETTING_AA_FILTER_LENGTH, aaLength_);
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
                // Only affects later seeks; a fade already in progress runs on.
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
            // A stored 0 is reported as the source rate, not as 0.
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
    // Source frames per output frame.
    double Ratio() const {
        // Example: tempo 50 and a 88200 Hz frequency on a 44100 Hz source give 1.5 × 2.0 = 3
        // source frames per output frame. Pitch does not enter.
        const double tempo = 1.0 + tempo_ / 100.0;
        const double rate = tempoFreq_ > 0.0f ? tempoFreq_ / static_cast<double>(freq_) : 1.0;
        return tempo * rate;
    }

    void Apply() {
        // A tempo percent becomes a factor (25 → 1.25), and the frequency becomes a rate relative
        // to the source.
        st_.setTempo(1.0 + tempo_ / 100.0);
        st_.setPitchSemiTones(pitch_);
        st_.setRate(tempoFreq_ > 0.0f ? tempoFreq_ / static_cast<double>(freq_) : 1.0);
    }

    void Advance(long outFrames) {
        // Never ahead of what the source has given.
        const double next = std::min(position_.load() + outFrames * Ratio(), seekBase_ + static_cast<double>(fed_));
        position_.store(next);
    }

    // At least one frame, so Fade never divides by zero at very low rates.
    long FadeFrames() const { return std::max(1L, static_cast<long>(kClickFadeSeconds * freq_)); }

    // Prevent click: the first frames after a seek rise from silence, so the
    // jump between the old and the new place is a short crossfade.
    void Fade(float* buf, long frames) {
        if (fadeLeft_ <= 0) return;
        const long total = FadeFrames();
        for (long f = 0; f < frames && fadeLeft_ > 0; ++f, --fadeLeft_) {
            // The gain rises linearly from 0 on the first faded frame; with a 220-frame fade, the
            // frame with 110 frames left gets 0.5.
            const float g = static_cast<float>(total - fadeLeft_) / static_cast<float>(total);
            for (int c = 0; c < chans_; ++c) buf[f * chans_ + c] *= g;
        }
    }

    const std::shared_ptr<Channel> upstream_;
    const bool owns_;
    const int freq_;
    const int chans_;
    soundtouch::SoundTouch st_;
    std::vector<float> inBuf_;

    // Under the tempo channel's processing lock.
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
    // Frames of fade still to apply; set by Seek and counted down by Fade.
    long fadeLeft_ = 0;
    // Source frame of the last seek; together with fed_ it caps Advance.
    double seekBase_ = 0.0;
    int64_t fed_ = 0;
    int64_t outSinceSeek_ = 0;
    // Fractional output length that the frames fed since the seek should produce; Read uses it to
    // cap the flush.
    double expectedOut_ = 0.0;
    // End-sequence state: upstream finished, then SoundTouch flushed; both are reset by Seek.
    bool sourceEnded_ = false;
    bool flushed_ = false;

    // Position in source frames, kept fractional so ratios like 1.25 do not drift.
    std::atomic<double> position_{0.0};  // read by any thread
};

}  // namespace

}  // namespace tl::audio

using namespace tl::audio;

// Non-decode sources fail with BASS_ERROR_DECODE. A non-decode tempo stream also needs a current
// mixer, or it fails with BASS_ERROR_INIT. The new channel keeps the source's rate, channel count,
// original resolution and file name, always outputs float, and keeps only the DECODE, AUTOFREE and
// FREESOURCE bits of flags.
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
    // The source holds a shared pointer to the upstream channel for as long as the tempo stream
    // exists.
    auto tempo = std::make_unique<TempoSource>(source, (flags & BASS_FX_FREESOURCE) != 0);
    AddChannel(std::make_shared<Channel>(handle, std::move(format), std::move(tempo)));
    SetError(BASS_OK);
    return handle;
}

// Returns the upstream handle only for channels of the tempo stream type; any other existing
// handle fails with BASS_ERROR_HANDLE.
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
