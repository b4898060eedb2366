#pragma once
// Helpers of the channel machinery tests: a seekable ramp source whose
// sample values are their own frame numbers (so any sample tells where it
// came from), a fixture that opens the clock-driven "No sound" device, and
// polling with a time bound.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "platform/audio/bass.h"
#include "platform/audio/mix/channel.h"
#include "platform/audio/mix/registry.h"

namespace tl::audio::test {

// Frame f carries the value f in every channel (exact in float below 2^24).
class RampSource final : public ChannelSource {
public:
    RampSource(int64_t length, int chans) : length_(length), chans_(chans) {}

    long Read(float* out, long frames, ReadStatus& status) override {
        const int64_t at = position_.load();
        const long n = static_cast<long>(std::min<int64_t>(frames, length_ - at));
        for (long f = 0; f < n; ++f)
            for (int c = 0; c < chans_; ++c) out[f * chans_ + c] = static_cast<float>(at + f);
        position_.store(at + n);
        status = at + n >= length_ ? ReadStatus::End : ReadStatus::Ok;
        if (at + n >= length_ - metaAtFrameFromEnd_ && metaAtFrameFromEnd_ >= 0 && !metaBumped_) {
            metaBumped_ = true;
            meta_.fetch_add(1);
        }
        return n;
    }
    bool Seek(int64_t frame) override {
        position_.store(frame);
        return true;
    }
    bool Seekable() const override { return true; }
    int64_t LengthFrames() const override { return length_; }
    int64_t PositionFrames() const override { return position_.load(); }
    uint64_t MetaGeneration() const override { return meta_.load(); }

    // The title changes once the read passes `frames` before the end.
    void ChangeMetaNearEnd(int64_t frames) { metaAtFrameFromEnd_ = frames; }

private:
    const int64_t length_;
    const int chans_;
    std::atomic<int64_t> position_{0};
    std::atomic<uint64_t> meta_{0};
    int64_t metaAtFrameFromEnd_ = -1;
    bool metaBumped_ = false;
};

inline HSTREAM AddRamp(int64_t length, int freq, int chans, DWORD flags, RampSource** source = nullptr) {
    auto src = std::make_unique<RampSource>(length, chans);
    if (source != nullptr) *source = src.get();
    ChannelFormat format;
    format.freq = freq;
    format.chans = chans;
    format.flags = flags | BASS_SAMPLE_FLOAT;
    const DWORD handle = NewHandle();
    AddChannel(std::make_shared<Channel>(handle, format, std::move(src)));
    return handle;
}

inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// Opens device 0 ("No sound": consumes at real time by the clock).
class NullDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        BASS_SetConfig(BASS_CONFIG_BUFFER, 300);
        BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 20);
        ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    }
    void TearDown() override { BASS_Free(); }
};

}  // namespace tl::audio::test
