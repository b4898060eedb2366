// Tracker modules (.mod .s3m .xm .it .mtm .umx) through libopenmpt: stereo
// float at 44100 Hz, played once (no pattern loops forever).

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include <libopenmpt/libopenmpt.hpp>

#include "platform/audio/decode/formats.h"

namespace tl::audio {
namespace {

constexpr int kModuleRate = 44100;
constexpr int kModuleChannels = 2;

// Maps libopenmpt's "type" metadata to a content type; any other type string falls back to the MOD
// type.
DWORD CtypeFor(const std::string& type) {
    if (type == "mod") return BASS_CTYPE_MUSIC_MOD;
    if (type == "mtm") return BASS_CTYPE_MUSIC_MTM;
    if (type == "s3m") return BASS_CTYPE_MUSIC_S3M;
    if (type == "xm") return BASS_CTYPE_MUSIC_XM;
    if (type == "it") return BASS_CTYPE_MUSIC_IT;
    return BASS_CTYPE_MUSIC_MOD;
}

class ModuleDecoder : public Decoder {
public:
    explicit ModuleDecoder(std::unique_ptr<openmpt::module> module) : module_(std::move(module)) {
        // A repeat count of zero plays the song once, so the duration read below is a finite
        // length that Read can stop at.
        module_->set_repeat_count(0);
        info_.freq = kModuleRate;
        info_.chans = kModuleChannels;
        info_.ctype = CtypeFor(module_->get_metadata("type"));
        // Duration in seconds times 44100, rounded: 2.5 s gives 110250 frames.
        info_.lengthFrames = std::llround(module_->get_duration_seconds() * kModuleRate);
        title_ = module_->get_metadata("title");
    }

    const DecoderInfo& Info() const override { return info_; }

    // Reads in a loop until `frames` are filled, the length is reached or libopenmpt renders
    // nothing. An exception reports Error but still returns the frames written before it.
    long Read(float* out, long frames, ReadStatus& status) override {
        status = ReadStatus::Ok;
        long got = 0;
        try {
            while (got < frames) {
                // libopenmpt may render a little past its reported duration;
                // the length is what the stream reports, so stop there.
                const int64_t left = info_.lengthFrames - position_;
                // Each request is capped at the frames left. With length 110250, position 110000
                // and 1024 asked, only 250 are rendered. At zero left nothing is rendered, so the
                // loop ends with End.
                size_t want = size_t(std::min<int64_t>(frames - got, left));
                size_t n = want ? module_->read_interleaved_stereo(kModuleRate, want, out + size_t(got) * kModuleChannels)
                                : 0;
                if (n == 0) {
                    status = ReadStatus::End;
                    break;
                }
                got += long(n);
                position_ += int64_t(n);
            }
        } catch (...) {
            status = ReadStatus::Error;
        }
        return got;
    }

    bool SeekFrame(int64_t frame) override {
        // The length itself is a valid target: the next Read then reports End.
        if (frame < 0 || frame > info_.lengthFrames) {
            SetError(BASS_ERROR_POSITION);
            return false;
        }
        try {
            // libopenmpt lands on a row at or before the time; render forward
            // from there to the exact frame.
            double landed = module_->set_position_seconds(double(frame) / kModuleRate);
            int64_t at = std::llround(landed * kModuleRate);
            std::vector<float> scratch(4096 * kModuleChannels);
            while (at < frame) {
                // Renders and discards up to 4096 frames at a time into scratch until the target
                // frame is reached.
                size_t want = size_t(std::min<int64_t>(4096, frame - at));
                size_t n = module_->read_interleaved_stereo(kModuleRate, want, scratch.data());
                if (n == 0) break;
                at += int64_t(n);
            }
            // Set to the requested frame even when rendering stopped early at n == 0.
            position_ = frame;
            return true;
        } catch (...) {
            SetError(BASS_ERROR_POSITION);
            return false;
        }
    }

    const char* GetTags(DWORD kind) override { return nullptr; }

private:
    std::unique_ptr<openmpt::module> module_;
    DecoderInfo info_;
    std::string title_;
    int64_t position_ = 0;
};

}  // namespace

std::unique_ptr<Decoder> OpenModuleFile(const std::string& path, DWORD flags, int& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = BASS_ERROR_FILEOPEN;
        return nullptr;
    }
    // The whole file is loaded into memory, because libopenmpt is built from this buffer.
    std::vector<char> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    try {
        // Gives libopenmpt a log stream that is never read, so its messages go nowhere. A
        // constructor exception becomes FILEFORM.
        std::ostringstream quiet;
        auto module = std::make_unique<openmpt::module>(data, quiet);
        return std::make_unique<ModuleDecoder>(std::move(module));
    } catch (...) {
        error = BASS_ERROR_FILEFORM;
        return nullptr;
    }
}

}  // namespace tl::audio
