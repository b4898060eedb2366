#pragma once
// The Sonic stream operations the Speedy engine uses, on libsonic: a stream
// that takes interleaved float frames, changes their speed (and pitch) and
// hands them back. With nonlinear speed-up on, the speed is planned per
// hop by NonlinearSpeed and the requested speed is the average.
//
// Pitch: the library's own pitch and rate change mixes up the channels of
// a multichannel stream, so a pitch factor P is done here instead: the
// input is resampled by 1/P (libsamplerate; pitch up by P, length / P) and
// the library then runs at speed / P.
//
// Not thread-safe: the owner serialises every call.

#include <memory>
#include <vector>

struct sonicStreamStruct;
struct SRC_STATE_tag;

namespace tl::sonic {

class NonlinearSpeed;

class SonicStream {
public:
    // Null when the arguments are out of range (rate 1000..768000 Hz,
    // 1..8 channels) or the stream could not be made.
    static std::unique_ptr<SonicStream> Create(int sampleRate, int channels);
    ~SonicStream();
    SonicStream(const SonicStream&) = delete;
    SonicStream& operator=(const SonicStream&) = delete;

    int SampleRate() const { return rate_; }
    int Channels() const { return channels_; }

    // Speech-aware speed-up from now on; `factor` 1.0 is full strength, 0
    // turns it off again.
    void EnableNonlinearSpeedup(float factor);
    bool NonlinearEnabled() const { return nonlinear_ != nullptr; }

    // Output duration = input duration / speed (on average, in nonlinear
    // mode). Non-finite or non-positive values are ignored.
    void SetSpeed(float speed);
    float Speed() const { return speed_; }
    // Pitch scaled by `factor` (2.0 = an octave up), duration unchanged.
    void SetPitch(float factor);
    float Pitch() const { return pitch_; }

    // Takes `frames` interleaved frames. Samples are held within -1..1 and
    // non-finite ones become 0 (the library works on 16-bit samples inside).
    // False when memory ran out.
    bool WriteFloat(const float* samples, int frames);
    // Up to `maxFrames` frames into `out`; 0 when none are ready.
    int ReadFloat(float* out, int maxFrames);
    // Processes everything written so far; it becomes readable.
    bool Flush();

    // Frames written and frames read so far.
    long long FramesWritten() const { return written_; }
    long long FramesRead() const { return read_; }

private:
    SonicStream(sonicStreamStruct* stream, int rate, int channels);
    void ApplySpeed();
    // Resampled (when pitch is shifted) and handed on to Speed.
    bool Resample(const float* samples, int frames, bool last);
    // Through the speed planner (nonlinear mode) into the library.
    bool Speed(const float* samples, int frames);
    bool WriteRaw(float* samples, int frames);

    sonicStreamStruct* stream_;
    const int rate_;
    const int channels_;
    float speed_ = 1.0f;
    float pitch_ = 1.0f;
    std::unique_ptr<NonlinearSpeed> nonlinear_;
    SRC_STATE_tag* resampler_ = nullptr;  // made at the first pitch change
    std::vector<float> resampled_;
    std::vector<float> clamped_;
    std::vector<float> scratch_;  // copy handed to the library
    std::vector<float> pending_;  // nonlinear mode: frames short of a whole hop
    long long written_ = 0;
    long long read_ = 0;
};

}  // namespace tl::sonic
