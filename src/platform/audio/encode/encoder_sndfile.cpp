// WAV and FLAC sinks on libsndfile, writing through our OutputFile so that
// write failures keep their system error.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <sndfile.h>

#include "platform/audio/bass.h"
#include "platform/audio/encode/encoder_sink.h"

namespace tl::audio {

namespace {

// ---- virtual I/O over an OutputFile ----

sf_count_t IoLength(void* user) {
    // libsndfile calls these with the OutputFile passed to sf_open_virtual as `user`. The length
    // is the file's current size from fstat, or -1 when that fails.
    struct stat st;
    return ::fstat(static_cast<OutputFile*>(user)->Descriptor(), &st) == 0 ? st.st_size : -1;
}

sf_count_t IoSeek(sf_count_t offset, int whence, void* user) {
    return ::lseek(static_cast<OutputFile*>(user)->Descriptor(), offset, whence);
}

sf_count_t IoRead(void* ptr, sf_count_t count, void* user) {
    const ssize_t n = ::read(static_cast<OutputFile*>(user)->Descriptor(), ptr, static_cast<size_t>(count));
    // A read error reaches libsndfile as zero bytes read.
    return n < 0 ? 0 : n;
}

sf_count_t IoWrite(const void* ptr, sf_count_t count, void* user) {
    auto* file = static_cast<OutputFile*>(user);
    // Writes go through OutputFile::Write, so a failure keeps the system errno in the file while
    // libsndfile sees zero bytes written.
    return file->Write(ptr, static_cast<size_t>(count)) ? count : 0;
}

sf_count_t IoTell(void* user) { return ::lseek(static_cast<OutputFile*>(user)->Descriptor(), 0, SEEK_CUR); }

SF_VIRTUAL_IO g_io = {&IoLength, &IoSeek, &IoRead, &IoWrite, &IoTell};

class SndfileSink final : public EncoderSink {
public:
    SndfileSink(std::unique_ptr<OutputFile> file, SNDFILE* sf) : file_(std::move(file)), sf_(sf) {}
    ~SndfileSink() override { Finish(); }

    bool Write(const float* samples, long frames) override {
        if (sf_ == nullptr || file_->Error() != 0) return false;
        // A short count records EIO, but SetError keeps the first error, so an errno already
        // stored by IoWrite is what File().Error() reports.
        if (sf_writef_float(sf_, samples, frames) != frames) {
            file_->SetError(EIO);
            return false;
        }
        return true;
    }

    bool Finish() override {
        if (sf_ == nullptr) return file_->Error() == 0;
        // Closing writes the final header (sizes, the FLAC stream info).
        sf_close(sf_);
        // With sf_ null, the destructor's second Finish only reports the error state.
        sf_ = nullptr;
        return file_->Error() == 0;
    }

    OutputFile& File() override { return *file_; }

private:
    std::unique_ptr<OutputFile> file_;
    SNDFILE* sf_;
};

std::unique_ptr<EncoderSink> OpenSndfile(const std::string& path, SF_INFO info, bool wav, double compression,
                                         int& bassError) {
    // Rate, channel count and format are checked before the file exists, so an unsupported
    // combination gives BASS_ERROR_FORMAT with nothing on disk.
    if (!sf_format_check(&info)) {
        bassError = BASS_ERROR_FORMAT;
        return nullptr;
    }
    int error = 0;
    std::unique_ptr<OutputFile> file = OutputFile::Create(path, error);
    if (!file) {
        bassError = BASS_ERROR_CREATE;
        return nullptr;
    }
    SNDFILE* sf = sf_open_virtual(&g_io, SFM_WRITE, &info, file.get());
    if (sf == nullptr) {
        // The file exists from here on, so each failure removes it with Discard.
        file->Discard();
        bassError = BASS_ERROR_CREATE;
        return nullptr;
    }
    // Clipping clamps float samples beyond ±1 when they are converted to integer PCM.
    sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    if (wav) {
        // A recording longer than a RIFF file can hold becomes RF64; a
        // shorter one stays plain WAV. The header follows every write, so
        // the file is readable even when the process dies.
        sf_command(sf, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
        sf_command(sf, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    } else {
        // libsndfile takes the compression level as a double from 0 to 1.
        sf_command(sf, SFC_SET_COMPRESSION_LEVEL, &compression, sizeof(compression));
    }
    // Header writes made while opening, or by the commands above, may have failed into the file's
    // error.
    if (file->Error() != 0) {
        sf_close(sf);
        file->Discard();
        bassError = BASS_ERROR_CREATE;
        return nullptr;
    }
    return std::make_unique<SndfileSink>(std::move(file), sf);
}

}  // namespace

std::unique_ptr<EncoderSink> OpenWavSink(const std::string& path, int freq, int chans, bool pcm16, int& bassError) {
    SF_INFO info{};
    info.samplerate = freq;
    info.channels = chans;
    // pcm16 selects 16-bit PCM; otherwise the samples are stored as 32-bit float.
    info.format = SF_FORMAT_RF64 | (pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_FLOAT);
    return OpenSndfile(path, info, true, 0.0, bassError);
}

std::unique_ptr<EncoderSink> OpenFlacSink(const std::string& path, int freq, int chans, bool pcm16,
                                          const FlacOptions& options, int& bassError) {
    SF_INFO info{};
    info.samplerate = freq;
    info.channels = chans;
    info.format = SF_FORMAT_FLAC | (pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
    // Levels 0 to 8 map onto 0 to 1; for example, level 5 gives 5 / 8 = 0.625.
    return OpenSndfile(path, info, false, options.level / 8.0, bassError);
}

}  // namespace tl::audio
