#pragma once
// Single-producer single-consumer ring of interleaved float frames.
//
// Thread-safe provided only one thread writes (the update thread, or the
// GUI thread while it holds the channel's processing lock) and only one
// thread reads (the device callback). Read and write totals are monotonic
// frame counters, so positions in the ring double as a timeline: "frame
// number N of everything ever written". Flush is asked for by the producer
// and carried out by the consumer on its next pass, so neither side waits.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tl::audio {

class FrameRing {
public:
    FrameRing(long capacityFrames, int chans)
        : data_(static_cast<size_t>(capacityFrames) * chans), capacity_(capacityFrames), chans_(chans) {}
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    long Capacity() const { return capacity_; }
    int Chans() const { return chans_; }
    uint64_t WriteTotal() const { return writeTotal_.load(std::memory_order_acquire); }
    uint64_t ReadTotal() const { return readTotal_.load(std::memory_order_acquire); }

    // Frames waiting to be heard (counts from the consumer's last pass: a
    // flush not yet carried out still counts).
    long Buffered() const {
        const uint64_t w = writeTotal_.load(std::memory_order_acquire);
        uint64_t r = readTotal_.load(std::memory_order_acquire);
        const uint64_t f = flushTo_.load(std::memory_order_acquire);
        if (f != kNoFlush) r = std::max(r, f);
        return static_cast<long>(w > r ? w - r : 0);
    }

    // Producer: room left.
    long Free() const {
        const uint64_t used = writeTotal_.load(std::memory_order_relaxed) - readTotal_.load(std::memory_order_acquire);
        return capacity_ - static_cast<long>(used);
    }

    // Producer: copies up to `frames` frames; returns the count written.
    long Write(const float* in, long frames) {
        frames = std::min(frames, Free());
        if (frames <= 0) return 0;
        const uint64_t w = writeTotal_.load(std::memory_order_relaxed);
        long done = 0;
        while (done < frames) {
            const long at = static_cast<long>((w + done) % capacity_);
            const long n = std::min(frames - done, capacity_ - at);
            std::memcpy(&data_[static_cast<size_t>(at) * chans_], in + static_cast<size_t>(done) * chans_,
                        sizeof(float) * n * chans_);
            done += n;
        }
        writeTotal_.store(w + frames, std::memory_order_release);
        return frames;
    }

    // Producer: everything written so far is to be dropped unheard.
    void RequestFlush() { flushTo_.store(writeTotal_.load(std::memory_order_relaxed), std::memory_order_release); }

    // Consumer: carries out a pending flush.
    void ServeFlush() {
        const uint64_t f = flushTo_.exchange(kNoFlush, std::memory_order_acq_rel);
        if (f != kNoFlush && f > readTotal_.load(std::memory_order_relaxed))
            readTotal_.store(f, std::memory_order_release);
    }

    // Consumer: adds up to `frames` frames times `gain` into `out`; returns
    // the count taken. No allocation, no lock.
    long MixInto(float* out, long frames, float gain) {
        const uint64_t r = readTotal_.load(std::memory_order_relaxed);
        const uint64_t w = writeTotal_.load(std::memory_order_acquire);
        frames = std::min(frames, static_cast<long>(w - r));
        if (frames <= 0) return 0;
        long done = 0;
        while (done < frames) {
            const long at = static_cast<long>((r + done) % capacity_);
            const long n = std::min(frames - done, capacity_ - at);
            const float* src = &data_[static_cast<size_t>(at) * chans_];
            float* dst = out + static_cast<size_t>(done) * chans_;
            for (long i = 0; i < n * chans_; ++i) dst[i] += src[i] * gain;
            done += n;
        }
        readTotal_.store(r + frames, std::memory_order_release);
        return frames;
    }

    // Consumer: as MixInto, with the gain moving from `gain` towards
    // `target` by at most `slope` per frame (a ramp, so a change never
    // clicks); `gain` is left where the ramp got to.
    long MixIntoRamped(float* out, long frames, float& gain, float target, float slope) {
        if (gain == target) return MixInto(out, frames, gain);
        const uint64_t r = readTotal_.load(std::memory_order_relaxed);
        const uint64_t w = writeTotal_.load(std::memory_order_acquire);
        frames = std::min(frames, static_cast<long>(w - r));
        if (frames <= 0) return 0;
        for (long i = 0; i < frames; ++i) {
            if (gain < target) gain = std::min(target, gain + slope);
            else if (gain > target) gain = std::max(target, gain - slope);
            const long at = static_cast<long>((r + static_cast<uint64_t>(i)) % capacity_);
            const float* src = &data_[static_cast<size_t>(at) * chans_];
            float* dst = out + static_cast<size_t>(i) * chans_;
            for (int c = 0; c < chans_; ++c) dst[c] += src[c] * gain;
        }
        readTotal_.store(r + frames, std::memory_order_release);
        return frames;
    }

private:
    static constexpr uint64_t kNoFlush = ~uint64_t{0};
    std::vector<float> data_;
    const long capacity_;
    const int chans_;
    std::atomic<uint64_t> writeTotal_{0};  // producer
    std::atomic<uint64_t> readTotal_{0};   // consumer
    std::atomic<uint64_t> flushTo_{kNoFlush};
};

}  // namespace tl::audio
