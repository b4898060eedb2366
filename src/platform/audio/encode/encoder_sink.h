#pragma once
// The file formats an encoder writes, each behind one small interface, and
// the option words each one takes. A sink is made on the GUI thread, then
// used only by its encoder's writer thread. Internal to src/platform/audio.

#include <sys/types.h>

#include <memory>
#include <string>

namespace tl::audio {

// A file created for writing, closed with the object. Write failures keep
// the system's error number (errno) for the caller.
class OutputFile {
public:
    // Creates (or truncates) `path`; null with `error` = errno on failure.
    static std::unique_ptr<OutputFile> Create(const std::string& path, int& error);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool Write(const void* data, size_t bytes);       // all bytes, or false
    bool WriteAt(off_t offset, const void* data, size_t bytes);
    int Descriptor() const { return fd_; }
    int Error() const { return error_; }              // errno of the first failure, 0 = none
    void SetError(int error) { if (error_ == 0) error_ = error; }
    const std::string& Path() const { return path_; }
    // Closes and removes the file (an encoder that could not start).
    void Discard();

private:
    OutputFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    int error_ = 0;
    std::string path_;
};

class EncoderSink {
public:
    virtual ~EncoderSink() = default;
    // Encodes and writes `frames` interleaved float frames of the sink's
    // channel count. False once writing failed (File().Error() says why).
    virtual bool Write(const float* samples, long frames) = 0;
    // Completes the file: the encoder's last data, final headers. False when
    // that could not be written; the file is closed either way.
    virtual bool Finish() = 0;
    virtual OutputFile& File() = 0;
};

// ---- options ----

struct Mp3Options {
    enum class Mode { Cbr, Abr, Vbr } mode = Mode::Cbr;
    int kbps = 128;       // CBR and ABR
    int vbrQuality = 4;   // -V 0 (best) .. 9
    int quality = -1;     // -q 0 .. 9, -1 = LAME's default
    char channelMode = 0; // 's' stereo, 'j' joint, 'm' mono, 0 = LAME's choice
};
struct VorbisOptions {
    int nominalKbps = -1;  // -1 = quality mode
    int minKbps = -1;
    int maxKbps = -1;
    float quality = 4.0f;  // -1 .. 10
};
struct FlacOptions {
    int level = 5;  // 0 .. 8
};

// Parse the option words; false for an unknown word or a bad value. Null
// or empty text gives the defaults.
bool ParseMp3Options(const char* text, Mp3Options& out);
bool ParseVorbisOptions(const char* text, VorbisOptions& out);
bool ParseFlacOptions(const char* text, FlacOptions& out);

// ---- sinks ----
// Each checks that it can encode this rate and channel count before it
// creates the file; on failure it returns null with `bassError` set
// (BASS_ERROR_ILLPARAM or BASS_ERROR_FORMAT: nothing created;
// BASS_ERROR_CREATE: the file could not be created or its header written,
// and nothing is left behind).
std::unique_ptr<EncoderSink> OpenWavSink(const std::string& path, int freq, int chans, bool pcm16, int& bassError);
std::unique_ptr<EncoderSink> OpenFlacSink(const std::string& path, int freq, int chans, bool pcm16,
                                          const FlacOptions& options, int& bassError);
std::unique_ptr<EncoderSink> OpenMp3Sink(const std::string& path, int freq, int chans, const Mp3Options& options,
                                         int& bassError);
std::unique_ptr<EncoderSink> OpenVorbisSink(const std::string& path, int freq, int chans,
                                            const VorbisOptions& options, int& bassError);

}  // namespace tl::audio
