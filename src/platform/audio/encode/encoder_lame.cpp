// The MP3 sink on LAME. The first frame of the file is LAME's information
// frame; it is filled in when the file is finished, so players know the
// exact length and the encoder's delay.

#include <cmath>
#include <vector>

#include <lame/lame.h>

#include "platform/audio/bass.h"
#include "platform/audio/encode/encoder_sink.h"

namespace tl::audio {

namespace {

// Lets unique_ptr call lame_close on every early return in OpenMp3Sink and when the sink is
// destroyed.
struct LameDeleter {
    void operator()(lame_global_flags* gf) const { lame_close(gf); }
};
using LamePtr = std::unique_ptr<lame_global_flags, LameDeleter>;

// Interleaved stereo from more channels: front left/right, the centre and
// the surrounds at -3 dB, the LFE left out (5.1 order FL FR FC LFE BL BR);
// other layouts: even channels left, odd ones right.
void MixToStereo(const float* in, long frames, int chans, std::vector<float>& out) {
    out.resize(static_cast<size_t>(frames) * 2);
    constexpr float kSide = 0.7071f;
    for (long f = 0; f < frames; ++f) {
        const float* s = in + static_cast<size_t>(f) * chans;
        float l = 0.0f, r = 0.0f;
        if (chans == 6) {
            // For 5.1, with FL, FC and BL all at 1, l = 1 + 0.7071 + 0.7071 = 2.4142, and dividing
            // by 2.4142 gives 1. Full-scale input therefore stays within ±1.
            l = s[0] + kSide * s[2] + kSide * s[4];
            r = s[1] + kSide * s[2] + kSide * s[5];
            l /= 1.0f + 2.0f * kSide;
            r /= 1.0f + 2.0f * kSide;
        } else {
            for (int c = 0; c < chans; ++c) (c % 2 == 0 ? l : r) += s[c];
            // Other layouts average each side. With 3 channels, left is (s0+s2)/2 and right is
            // s1/1. The function is only called with more than two channels, so neither divisor is
            // zero.
            l /= static_cast<float>((chans + 1) / 2);
            r /= static_cast<float>(chans / 2);
        }
        out[static_cast<size_t>(f) * 2] = l;
        out[static_cast<size_t>(f) * 2 + 1] = r;
    }
}

class LameSink final : public EncoderSink {
public:
    LameSink(std::unique_ptr<OutputFile> file, LamePtr lame, int inChans)
        : file_(std::move(file)), lame_(std::move(lame)), inChans_(inChans) {}
    ~LameSink() override { Finish(); }

    bool Write(const float* samples, long frames) override {
        // Returns false without encoding once the sink is finished or any earlier write failed.
        if (!lame_ || file_->Error() != 0) return false;
        const float* in = samples;
        if (inChans_ > 2) {
            MixToStereo(samples, frames, inChans_, mix_);
            in = mix_.data();
        }
        // The buffer is 1.25 bytes per frame plus 7200; for example, 1152 frames gives 1440 + 7200
        // = 8640 bytes.
        out_.resize(static_cast<size_t>(1.25 * frames + 7200));
        int n = 0;
        // Mono passes the same buffer as both channel arguments. Stereo and mixed-down input go in
        // interleaved, matching the two channels set in OpenMp3Sink.
        if (inChans_ == 1) {
            n = lame_encode_buffer_ieee_float(lame_.get(), in, in, static_cast<int>(frames), out_.data(),
                                              static_cast<int>(out_.size()));
        } else {
            n = lame_encode_buffer_interleaved_ieee_float(lame_.get(), in, static_cast<int>(frames), out_.data(),
                                                          static_cast<int>(out_.size()));
        }
        if (n < 0) return false;
        // A zero result means LAME produced no output for these frames yet, so nothing is written.
        return n == 0 || file_->Write(out_.data(), static_cast<size_t>(n));
    }

    bool Finish() override {
        // When the sink is already finished, as on the destructor's second call, only the file
        // state is reported.
        if (!lame_) return file_->Error() == 0;
        if (file_->Error() == 0) {
            out_.resize(7200);
            const int n = lame_encode_flush(lame_.get(), out_.data(), static_cast<int>(out_.size()));
            if (n > 0) file_->Write(out_.data(), static_cast<size_t>(n));
            // The information frame sits at the start of the file.
            std::vector<unsigned char> tag(2880);
            const size_t t = lame_get_lametag_frame(lame_.get(), tag.data(), tag.size());
            // The tag frame overwrites the start of the file through WriteAt, so the append
            // position is not moved. A result of zero, or one larger than the buffer, is not
            // written.
            if (t > 0 && t <= tag.size()) file_->WriteAt(0, tag.data(), t);
        }
        // LAME is closed whether or not the file failed, and the reset turns any later Finish into
        // a report of the file state.
        lame_.reset();
        return file_->Error() == 0;
    }

    OutputFile& File() override { return *file_; }

private:
    std::unique_ptr<OutputFile> file_;
    LamePtr lame_;
    const int inChans_;
    std::vector<unsigned char> out_;
    std::vector<float> mix_;
};

}  // namespace

std::unique_ptr<EncoderSink> OpenMp3Sink(const std::string& path, int freq, int chans, const Mp3Options& options,
                                         int& bassError) {
    LamePtr lame(lame_init());
    if (!lame) {
        bassError = BASS_ERROR_MEM;
        return nullptr;
    }
    lame_set_in_samplerate(lame.get(), freq);
    // Every input except mono is encoded as two channels, matching what Write feeds in after
    // MixToStereo.
    lame_set_num_channels(lame.get(), chans == 1 ? 1 : 2);
    switch (options.mode) {
        case Mp3Options::Mode::Cbr:
            lame_set_VBR(lame.get(), vbr_off);
            lame_set_brate(lame.get(), options.kbps);
            break;
        case Mp3Options::Mode::Abr:
            lame_set_VBR(lame.get(), vbr_abr);
            lame_set_VBR_mean_bitrate_kbps(lame.get(), options.kbps);
            break;
        case Mp3Options::Mode::Vbr:
            lame_set_VBR(lame.get(), vbr_default);
            lame_set_VBR_q(lame.get(), options.vbrQuality);
            break;
    }
    // A quality of -1 and a channel mode of 0 leave LAME's own settings in place.
    if (options.quality >= 0) lame_set_quality(lame.get(), options.quality);
    if (options.channelMode == 's') lame_set_mode(lame.get(), STEREO);
    if (options.channelMode == 'j') lame_set_mode(lame.get(), JOINT_STEREO);
    if (options.channelMode == 'm') lame_set_mode(lame.get(), MONO);
    // The information frame is enabled, and automatic ID3 tags are turned off, so the file holds
    // only audio frames.
    lame_set_bWriteVbrTag(lame.get(), 1);
    lame_set_write_id3tag_automatic(lame.get(), 0);
    // All configuration is validated before the file is created, so a rejected combination fails
    // with BASS_ERROR_ILLPARAM and leaves nothing on disk.
    if (lame_init_params(lame.get()) < 0) {
        bassError = BASS_ERROR_ILLPARAM;
        return nullptr;
    }
    int error = 0;
    std::unique_ptr<OutputFile> file = OutputFile::Create(path, error);
    if (!file) {
        bassError = BASS_ERROR_CREATE;
        return nullptr;
    }
    return std::make_unique<LameSink>(std::move(file), std::move(lame), chans);
}

}  // namespace tl::audio
