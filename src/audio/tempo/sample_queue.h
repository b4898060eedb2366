#pragma once
// A FIFO of interleaved float samples between an engine's refill and the
// stream callback. Not thread-safe: used under its processor's lock.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tl {

class SampleQueue {
public:
    size_t Size() const { return data_.size() - head_; }
    bool Empty() const { return Size() == 0; }
    void Clear() {
        data_.clear();
        head_ = 0;
    }
    void Append(const float* samples, size_t count) { data_.insert(data_.end(), samples, samples + count); }
    // Moves up to `count` samples to `out`; returns how many moved.
    size_t Take(float* out, size_t count) {
        const size_t n = std::min(count, Size());
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(head_), n, out);
        head_ += n;
        if (head_ == data_.size()) {
            Clear();
        } else if (head_ >= data_.size() - head_) {
            data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
        return n;
    }

    // Samples [from, to) of what is queued are all below -60 dB.
    bool IsQuiet(size_t from, size_t to) const {
        for (size_t i = head_ + from; i < head_ + to; ++i)
            if (data_[i] > 1e-3f || data_[i] < -1e-3f) return false;
        return true;
    }
    // Queued sample `i` onwards, to change in place.
    float* At(size_t i) { return data_.data() + head_ + i; }
    // Drops everything queued from sample `count` on.
    void Truncate(size_t count) {
        if (count < Size()) data_.resize(head_ + count);
    }

private:
    std::vector<float> data_;
    size_t head_ = 0;
};

}  // namespace tl
