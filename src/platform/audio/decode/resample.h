#pragma once
// Turns a playing channel's frames (its own rate and channel count) into the
// device's: a rate change by libsamplerate (BASS_ATTRIB_FREQ and a channel
// rate that differs from the device's) and a channel map to the device's
// channel count. Used by the thread that fills the channel's ring, and by a
// tempo stream for its pitch.
//
// At a ratio of exactly 1 the frames go straight through. Moving between the
// straight path and the resampler is a short crossfade, so a rate stepped to
// or from 1 never clicks; changes of the ratio while resampling are ramped
// by libsamplerate across the block.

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
    // True while frames go through the resampler (it may hold some).
    bool Resampling() const { return resampling_; }

    // Frames of the crossfade between the straight path and the resampler;
    // a path change waits for a block at least this long.
    static constexpr long kFadeFrames = 512;

private:
    void MapChannels(const float* in, long frames, std::vector<float>& out) const;
    // Runs the resampler on `in`, appending its frames (input channels) to `out`.
    void Resample(const float* in, long inFrames, double ratio, bool end, std::vector<float>& out);
    // Starts the resampler on the last frames that went straight through,
    // so its first output continues the signal.
    void Prime();
    void Remember(const float* in, long frames);

    const int inChans_;
    const int outChans_;
    SRC_STATE* src_ = nullptr;  // created on the first rate change
    bool resampling_ = false;
    std::vector<float> rateOut_;
    std::vector<float> mixed_;
    std::vector<float> scratch_;
    std::vector<float> recent_;  // the last kPrimeFrames input frames
    long recentFrames_ = 0;
};

// Raised-cosine crossfade of `frames` frames: `to` becomes `from` x (1 - w) +
// `to` x w, w rising from 0 to 1 over `total` frames starting at `done`.
void Crossfade(const float* from, float* to, long frames, int chans, long done, long total);

}  // namespace tl::audio
