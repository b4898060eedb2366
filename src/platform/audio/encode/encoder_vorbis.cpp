// The Ogg Vorbis sink on libvorbisenc and libogg.

#include <random>

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include "platform/audio/bass.h"
#include "platform/audio/encode/encoder_sink.h"

namespace tl::audio {

namespace {

class VorbisSink final : public EncoderSink {
public:
    // Takes over an initialised vorbis_info.
    VorbisSink(std::unique_ptr<OutputFile> file, vorbis_info info, int chans) : file_(std::move(file)), chans_(chans) {
        // Copies the vorbis_info struct and then owns it: the destructor clears vi_, so the caller
        // must not clear its own copy.
        vi_ = info;
        vorbis_comment_init(&vc_);
        vorbis_comment_add_tag(&vc_, "ENCODER", "Tunelark");
        vorbis_analysis_init(&vd_, &vi_);
        vorbis_block_init(&vd_, &vb_);
        std::random_device rd;
        // The stream serial number is random, masked to 31 bits so it stays non-negative as an
        // int.
        ogg_stream_init(&os_, static_cast<int>(rd() & 0x7FFFFFFF));
        open_ = true;
    }
    ~VorbisSink() override {
        // Finish runs first because it still uses the DSP and stream state. The clears then undo
        // the init calls in reverse order.
        Finish();
        ogg_stream_clear(&os_);
        vorbis_block_clear(&vb_);
        vorbis_dsp_clear(&vd_);
        vorbis_comment_clear(&vc_);
        vorbis_info_clear(&vi_);
    }

    // The three header packets, each on its own page boundary.
    bool WriteHeaders() {
        ogg_packet id, comment, code;
        vorbis_analysis_headerout(&vd_, &vc_, &id, &comment, &code);
        ogg_stream_packetin(&os_, &id);
        ogg_stream_packetin(&os_, &comment);
        ogg_stream_packetin(&os_, &code);
        ogg_page page;
        // flush, unlike pageout, forces out partial pages, so the headers end before the first
        // audio packet begins.
        while (ogg_stream_flush(&os_, &page) != 0) {
            if (!WritePage(page)) return false;
        }
        return true;
    }

    bool Write(const float* samples, long frames) override {
        if (!open_ || file_->Error() != 0) return false;
        // Deinterleaves: sample c of frame f sits at samples[f*chans + c] and goes to
        // buffer[c][f].
        float** buffer = vorbis_analysis_buffer(&vd_, static_cast<int>(frames));
        for (int c = 0; c < chans_; ++c) {
            float* out = buffer[c];
            for (long f = 0; f < frames; ++f) out[f] = samples[static_cast<size_t>(f) * chans_ + c];
        }
        vorbis_analysis_wrote(&vd_, static_cast<int>(frames));
        return Drain();
    }

    bool Finish() override {
        if (!open_) return file_->Error() == 0;
        // Cleared first, so a later call such as the destructor's does nothing but report the
        // error state.
        open_ = false;
        if (file_->Error() == 0) {
            vorbis_analysis_wrote(&vd_, 0);  // end of stream
            Drain();
            // After the last packets, flush forces out the final partial page. The loop stops at
            // the first write failure.
            ogg_page page;
            while (file_->Error() == 0 && ogg_stream_flush(&os_, &page) != 0) WritePage(page);
        }
        return file_->Error() == 0;
    }

    OutputFile& File() override { return *file_; }

private:
    bool WritePage(const ogg_page& page) {
        return file_->Write(page.header, static_cast<size_t>(page.header_len)) &&
               file_->Write(page.body, static_cast<size_t>(page.body_len));
    }

    bool Drain() {
        ogg_packet packet;
        ogg_page page;
        // Each full block is analysed and passed through bitrate management, and every packet it
        // yields goes into the stream. pageout returns only complete pages, leaving the rest for
        // later writes or the final flush.
        while (vorbis_analysis_blockout(&vd_, &vb_) == 1) {
            vorbis_analysis(&vb_, nullptr);
            vorbis_bitrate_addblock(&vb_);
            while (vorbis_bitrate_flushpacket(&vd_, &packet) != 0) {
                ogg_stream_packetin(&os_, &packet);
                while (ogg_stream_pageout(&os_, &page) != 0) {
                    if (!WritePage(page)) return false;
                }
            }
        }
        return file_->Error() == 0;
    }

    std::unique_ptr<OutputFile> file_;
    const int chans_;
    vorbis_info vi_{};
    vorbis_comment vc_{};
    vorbis_dsp_state vd_{};
    vorbis_block vb_{};
    ogg_stream_state os_{};
    bool open_ = false;
};

}  // namespace

std::unique_ptr<EncoderSink> OpenVorbisSink(const std::string& path, int freq, int chans,
                                            const VorbisOptions& options, int& bassError) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    int rc = 0;
    // Any bitrate selects managed mode; otherwise the quality setting is used.
    if (options.nominalKbps > 0 || options.minKbps > 0 || options.maxKbps > 0) {
        // Converts kbps to bits per second, with -1 for an unset limit. For example, "-b 192"
        // gives a nominal 192000 with no minimum or maximum.
        auto bps = [](int kbps) { return kbps > 0 ? static_cast<long>(kbps) * 1000 : -1L; };
        rc = vorbis_encode_init(&vi, chans, freq, bps(options.maxKbps), bps(options.nominalKbps), bps(options.minKbps));
    } else {
        // Quality -1 to 10 becomes -0.1 to 1.0; the default 4 gives 0.4.
        rc = vorbis_encode_init_vbr(&vi, chans, freq, options.quality / 10.0f);
    }
    if (rc != 0) {
        vorbis_info_clear(&vi);
        bassError = BASS_ERROR_ILLPARAM;
        return nullptr;
    }
    int error = 0;
    std::unique_ptr<OutputFile> file = OutputFile::Create(path, error);
    if (!file) {
        vorbis_info_clear(&vi);
        bassError = BASS_ERROR_CREATE;
        return nullptr;
    }
    // The raw pointer is kept because the file moves into the sink.
    OutputFile* raw = file.get();
    auto sink = std::make_unique<VorbisSink>(std::move(file), vi, chans);
    if (!sink->WriteHeaders()) {
        // A failed header write has already set the file's error, so when the sink is destroyed on
        // return, its Finish writes nothing more.
        raw->Discard();
        bassError = BASS_ERROR_CREATE;
        return nullptr;
    }
    return sink;
}

}  // namespace tl::audio
