#pragma once
// Turns a playing channel's frames (its own rate and channel count) into the
// device's: a rate change by libsamplerate (BASS_ATTRIB_FREQ and a channel
// rate that differs from the device's) and a channel map to the device's
// channel count. Used by the thread that fills the channel's ring.

#include <memory>
#include <vector>

#include <samplerate.h>

namespace tl::audio {

class PlaybackConverter {
public:
    PlaybackConverter(int inChans, int outChans);
    ~PlaybackConverter();
    PlaybackConverter(const PlaybackConverter&) = delete;
    PlaybackConverter& operator=(const PlaybackConverter&) = delete;

    // Appends to `out` the device frames for `inFrames` input frames, with
    // `ratio` = output frames per input frame. `end` drains what the
    // resampler still holds. Returns the count of frames appended.
    long Process(const float* in, long inFrames, double ratio, bool end, std::vector<float>& out);
    // Forgets the signal (after a seek).
    void Reset();

private:
    void MapChannels(const float* in, long frames, std::vector<float>& out) const;

    const int inChans_;
    const int outChans_;
    SRC_STATE* src_ = nullptr;  // created on the first rate change
    bool resampling_ = false;
    std::vector<float> rateOut_;
};

}  // namespace tl::audio
