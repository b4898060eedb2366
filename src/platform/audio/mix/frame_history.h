#pragma once
// The last frames read from a source, by source frame number, so that a
// path change (straight through or through a stretch) can go back to the
// frame the listener has reached. Not thread-safe: used under its owner's
// lock.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tl::audio {

class FrameHistory {
public:
    FrameHistory(int chans, long capacity)
        : chans_(chans), capacity_(capacity), frames_(static_cast<size_t>(capacity) * chans) {}

    // Forgets everything; the next frame appended is `next`.
    void Reset(int64_t next) {
        end_ = next;
        count_ = 0;
    }
    int64_t Begin() const { return end_ - count_; }
    int64_t End() const { return end_; }

    void Append(const float* in, long frames) {
        if (frames > capacity_) {
            in += static_cast<size_t>(frames - capacity_) * chans_;
            end_ += frames - capacity_;
            frames = capacity_;
        }
        long done = 0;
        while (done < frames) {
            const long at = static_cast<long>((end_ + done) % capacity_);
            const long n = std::min(frames - done, capacity_ - at);
            std::copy(in + static_cast<size_t>(done) * chans_, in + static_cast<size_t>(done + n) * chans_,
                      frames_.begin() + static_cast<long>(at) * chans_);
            done += n;
        }
        end_ += frames;
        count_ = std::min<int64_t>(count_ + frames, capacity_);
    }

    // Copies frames from source frame `from` (within Begin .. End).
    long Copy(int64_t from, float* out, long frames) const {
        frames = static_cast<long>(std::min<int64_t>(frames, end_ - from));
        long done = 0;
        while (done < frames) {
            const long at = static_cast<long>((from + done) % capacity_);
            const long n = std::min(frames - done, capacity_ - at);
            std::copy(frames_.begin() + static_cast<long>(at) * chans_,
                      frames_.begin() + static_cast<long>(at + n) * chans_, out + static_cast<size_t>(done) * chans_);
            done += n;
        }
        return std::max(0L, frames);
    }

private:
    const int chans_;
    const long capacity_;
    std::vector<float> frames_;
    int64_t end_ = 0;
    int64_t count_ = 0;
};

}  // namespace tl::audio
