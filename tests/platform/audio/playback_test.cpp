// Channels that play: what is heard, pause and stop, syncs when heard, the
// rate attribute, and the SDL device (dummy driver under ctest).

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio_test_util.h"
#include "platform/audio/mix/core_state.h"
#include "platform/audio/mix/denormals.h"
#include "platform/audio/output/output_device.h"

namespace tl::audio::test {
namespace {

using namespace std::chrono_literals;

// Every stream here is stereo at 44100 Hz, so kRate frames make one second and tolerances such as
// 0.05 * kRate are counts of frames (2205 frames for 50 ms).
constexpr int kRate = 44100;

// Converts the byte position through the channel's own format, so tests compare seconds without
// knowing bytes per frame; 0.3 s into a stream reads 0.3.
double PositionSeconds(HSTREAM h) { return BASS_ChannelBytes2Seconds(h, BASS_ChannelGetPosition(h, BASS_POS_BYTE)); }

// Each Playback test runs under NullDeviceTest's setup and teardown; the tests below only create,
// play and free their own streams.
class Playback : public NullDeviceTest {};

TEST_F(Playback, PositionIsWhatIsHeardNotWhatIsDecoded) {
    RampSource* src = nullptr;
    const HSTREAM h = AddRamp(kRate * 60, kRate, 2, 0, &src);
    // Taken before play, so the difference below counts only frames the device rendered while this
    // stream was playing.
    const uint64_t rendered0 = CurrentMixer()->RenderedFrames();
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    std::this_thread::sleep_for(500ms);
    const double heardFrames = double(CurrentMixer()->RenderedFrames() - rendered0);
    const double pos = PositionSeconds(h) * kRate;
    // Within one device step (the clock advances in 10 ms steps) plus an update pass.
    EXPECT_NEAR(pos, heardFrames, 0.05 * kRate);
    // The source runs ahead by the buffer (300 ms configured).
    const double ahead = double(src->PositionFrames()) - pos;
    // With the 300 ms buffer (13230 frames), these bounds allow the buffer to be only half full or
    // up to 100 ms over.
    EXPECT_GT(ahead, 0.15 * kRate);
    EXPECT_LT(ahead, 0.40 * kRate);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
    BASS_StreamFree(h);
}

TEST_F(Playback, PauseKeepsPositionAndResumeContinues) {
    const HSTREAM h = AddRamp(kRate * 60, kRate, 2, 0);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(BASS_ChannelPause(h));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PAUSED);
    // Pausing a channel that is already paused fails.
    EXPECT_FALSE(BASS_ChannelPause(h));
    const QWORD paused = BASS_ChannelGetPosition(h, BASS_POS_BYTE);
    std::this_thread::sleep_for(200ms);
    // The position stays frozen, to the byte, while paused.
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), paused);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    std::this_thread::sleep_for(300ms);
    const double moved = PositionSeconds(h) - BASS_ChannelBytes2Seconds(h, paused);
    // About 0.3 s after the paused position, so resume goes on from there rather than starting
    // over.
    EXPECT_NEAR(moved, 0.3, 0.08);
    BASS_StreamFree(h);
}

TEST_F(Playback, StopKeepsTheHeardPositionAndPlayGoesOnFromIt) {
    RampSource* src = nullptr;
    const HSTREAM h = AddRamp(kRate * 60, kRate, 2, 0, &src);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(BASS_ChannelStop(h));
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    const double stopped = PositionSeconds(h);
    EXPECT_NEAR(stopped, 0.3, 0.08);
    // The decoder went back to the heard frame: nothing buffered is skipped.
    EXPECT_NEAR(double(src->PositionFrames()) / kRate, stopped, 0.001);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    std::this_thread::sleep_for(200ms);
    EXPECT_NEAR(PositionSeconds(h) - stopped, 0.2, 0.08);
    // TRUE restarts from the beginning, so right after the call the position is near zero.
    ASSERT_TRUE(BASS_ChannelPlay(h, TRUE));
    EXPECT_LT(PositionSeconds(h), 0.05);
    BASS_StreamFree(h);
}

TEST_F(Playback, SeekWhilePlayingFlushesAndReportsTheTarget) {
    const HSTREAM h = AddRamp(kRate * 60, kRate, 2, 0);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    std::this_thread::sleep_for(200ms);
    // With BASS_POS_FLUSH the position read at once is the target itself, not the old audio still
    // on its way out.
    ASSERT_TRUE(BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, 30.0), BASS_POS_BYTE | BASS_POS_FLUSH));
    EXPECT_NEAR(PositionSeconds(h), 30.0, 0.001);
    std::this_thread::sleep_for(200ms);
    // Then it advances from the target: 30.0 plus the 0.2 s slept.
    EXPECT_NEAR(PositionSeconds(h), 30.2, 0.08);
    BASS_StreamFree(h);
}

// Shared between the test thread and the sync callbacks, which run on the update thread, hence
// atomics; each rendered count records the mixer's frames at the moment its sync fired.
struct EndProbe {
    std::atomic<int> ends{0};
    std::atomic<uint64_t> renderedAtEnd{0};
    std::atomic<int> metas{0};
    std::atomic<uint64_t> renderedAtMeta{0};
};

TEST_F(Playback, EndSyncFiresOnceWhenTheLastFrameIsHeard) {
    EndProbe probe;
    // Half a second: 22050 frames.
    constexpr int64_t kFrames = kRate / 2;
    const HSTREAM h = AddRamp(kFrames, kRate, 2, 0);
    // The probe lives on this stack frame; the stream is freed before the test returns, so the
    // callback never outlives it.
    BASS_ChannelSetSync(
        h, BASS_SYNC_END, 0,
        [](HSYNC, DWORD, DWORD, void* u) {
            auto* p = static_cast<EndProbe*>(u);
            p->renderedAtEnd = CurrentMixer()->RenderedFrames();
            ++p->ends;
        },
        &probe);
    const uint64_t rendered0 = CurrentMixer()->RenderedFrames();
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(WaitUntil([&] { return probe.ends.load() > 0; }, 3s));
    // Heard, not decoded: the device had played the whole stream by then,
    // and not much more than one update pass later.
    const double late = double(probe.renderedAtEnd - rendered0) - kFrames;
    // Late is rendered frames at the callback minus the stream length: at least 0 means not before
    // the last frame was rendered, under 4410 means within 100 ms.
    EXPECT_GE(late, 0.0);
    EXPECT_LT(late, 0.1 * kRate);
    std::this_thread::sleep_for(300ms);
    // After another 300 ms the count is still 1: the end is reported only once.
    EXPECT_EQ(probe.ends.load(), 1);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    // At the end the position sits exactly on the length.
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), BASS_ChannelGetLength(h, BASS_POS_BYTE));
    // Playing again after the end starts over and ends (and reports) again.
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(WaitUntil([&] { return probe.ends.load() == 2; }, 3s));
    BASS_StreamFree(h);
}

TEST_F(Playback, MetaSyncFiresWhenTheChangeIsHeard) {
    EndProbe probe;
    RampSource* src = nullptr;
    constexpr int64_t kFrames = kRate;
    const HSTREAM h = AddRamp(kFrames, kRate, 2, 0, &src);
    src->ChangeMetaNearEnd(kRate / 2);
    BASS_ChannelSetSync(
        h, BASS_SYNC_META, 0,
        [](HSYNC, DWORD, DWORD, void* u) {
            auto* p = static_cast<EndProbe*>(u);
            p->renderedAtMeta = CurrentMixer()->RenderedFrames();
            ++p->metas;
        },
        &probe);
    const uint64_t rendered0 = CurrentMixer()->RenderedFrames();
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(WaitUntil([&] { return probe.metas.load() > 0; }, 3s));
    // The change is in the chunk that crosses the half-way mark: heard no
    // earlier than one read chunk (2048 frames) before it.
    EXPECT_GE(double(probe.renderedAtMeta - rendered0), kRate / 2 - 2048.0);
    std::this_thread::sleep_for(700ms);
    // One change in the source, one sync, over the remaining 700 ms as well.
    EXPECT_EQ(probe.metas.load(), 1);
    BASS_StreamFree(h);
}

// Silence for every request and always the full length, so this stream never ends.
DWORD Endless(HSTREAM, void* buffer, DWORD length, void*) {
    std::fill_n(static_cast<float*>(buffer), length / 4, 0.0f);
    return length;
}

// Counts calls in the atomic passed as user; the fourth returns its full block with
// BASS_STREAMPROC_END set, so that block is still played before the stream ends.
DWORD FourBlocksThenEnd(HSTREAM, void* buffer, DWORD length, void* user) {
    auto* calls = static_cast<std::atomic<int>*>(user);
    std::fill_n(static_cast<float*>(buffer), length / 4, 0.1f);
    return ++*calls >= 4 ? (length | BASS_STREAMPROC_END) : length;
}

TEST_F(Playback, UserStreamEndsAfterStreamProcEndIsHeard) {
    std::atomic<int> calls{0};
    std::atomic<int> ends{0};
    const HSTREAM h = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, &FourBlocksThenEnd, &calls);
    ASSERT_NE(h, 0u);
    BASS_ChannelSetSync(h, BASS_SYNC_END, 0, [](HSYNC, DWORD, DWORD, void* u) { ++*static_cast<std::atomic<int>*>(u); },
                        &ends);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(WaitUntil([&] { return ends.load() == 1; }, 3s));
    // Exactly four calls: the proc is not asked again once it has flagged the end.
    EXPECT_EQ(calls.load(), 4);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    // No restart for a stream that cannot seek back.
    EXPECT_FALSE(BASS_ChannelPlay(h, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    BASS_StreamFree(h);
}

// Stream callbacks and the update thread's own work (syncs) run with
// denormals flushed to zero.
TEST_F(Playback, AudioWorkRunsWithDenormalsFlushed) {
    // allFlushed starts true and any callback that finds flush-to-zero off clears it for good.
    struct Seen {
        std::atomic<int> calls{0};
        std::atomic<int> syncs{0};
        std::atomic<bool> allFlushed{true};
    } seen;
    auto proc = [](HSTREAM, void* buffer, DWORD length, void* user) -> DWORD {
        auto* s = static_cast<Seen*>(user);
        if (!FlushToZeroEnabled()) s->allFlushed = false;
        ++s->calls;
        std::fill_n(static_cast<float*>(buffer), length / 4, 0.0f);
        return length;
    };
    const HSTREAM h = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, proc, &seen);
    ASSERT_NE(h, 0u);
    // 8 * 441 bytes is 441 stereo float frames, 10 ms into the stream.
    BASS_ChannelSetSync(h, BASS_SYNC_POS, 8 * 441, [](HSYNC, DWORD, DWORD, void* user) {
        auto* s = static_cast<Seen*>(user);
        if (!FlushToZeroEnabled()) s->allFlushed = false;
        ++s->syncs;
    }, &seen);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    // At least five stream proc calls and the single position sync, so both kinds of work were
    // checked.
    ASSERT_TRUE(WaitUntil([&] { return seen.calls.load() >= 5 && seen.syncs.load() == 1; }, 3s));
    BASS_StreamFree(h);
    // Read after the free, which returns with no callback still running, so the value is final.
    EXPECT_TRUE(seen.allFlushed.load());
}

TEST_F(Playback, FreqAttributeChangesTheRateOfPlay) {
    const HSTREAM h = AddRamp(kRate * 60, kRate, 2, 0);
    // Twice the native rate, 88200, so 500 ms of playing should move the position about 1.0 s.
    ASSERT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_FREQ, 2.0f * kRate));
    float f = 0;
    ASSERT_TRUE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_FREQ, &f));
    EXPECT_EQ(f, 2.0f * kRate);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    std::this_thread::sleep_for(500ms);
    EXPECT_NEAR(PositionSeconds(h), 1.0, 0.15);
    BASS_StreamFree(h);
}

TEST_F(Playback, AttributesHaveDefaultsAndChecks) {
    const HSTREAM h = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, &Endless, nullptr);
    float v = -1;
    ASSERT_TRUE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_VOL, &v));
    EXPECT_EQ(v, 1.0f);
    ASSERT_TRUE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_BUFFER, &v));
    // The default buffer length, the 300 ms the Playback position test relies on.
    EXPECT_FLOAT_EQ(v, 0.3f);
    ASSERT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_BUFFER, 1.0f));
    ASSERT_TRUE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_BUFFER, &v));
    EXPECT_EQ(v, 1.0f);
    ASSERT_TRUE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_BITRATE, &v));
    EXPECT_EQ(v, 0.0f);
    // The bitrate can be read but not set.
    EXPECT_FALSE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_BITRATE, 128.0f));
    // Tempo is refused on a plain user stream with an illegal type error.
    EXPECT_FALSE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_TEMPO, 10.0f));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
    // A null value pointer is refused with an illegal parameter error.
    EXPECT_FALSE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_VOL, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    BASS_StreamFree(h);
}

TEST_F(Playback, StreamProcMayBeRunningWhileTheStreamIsFreed) {
    // inside is set once the proc is entered; freed is set only after BASS_StreamFree returns;
    // after counts proc calls that began once freed was set.
    struct Slow {
        std::atomic<bool> inside{false};
        std::atomic<int> after{0};
        std::atomic<bool> freed{false};
    } slow;
    const HSTREAM h = BASS_StreamCreate(
        kRate, 2, BASS_SAMPLE_FLOAT,
        [](HSTREAM, void* buffer, DWORD length, void* user) -> DWORD {
            auto* s = static_cast<Slow*>(user);
            if (s->freed.load()) ++s->after;
            s->inside = true;
            // The 20 ms sleep keeps the proc busy long enough for the free below to arrive while
            // it runs.
            std::this_thread::sleep_for(20ms);
            std::fill_n(static_cast<float*>(buffer), length / 4, 0.0f);
            return length;
        },
        &slow);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(WaitUntil([&] { return slow.inside.load(); }, 2s));
    ASSERT_TRUE(BASS_StreamFree(h));
    slow.freed = true;
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(slow.after.load(), 0);  // no call once the free returned
}

// Nothing playing for a while: the output stops pulling (no stream at the
// sound server, no wakeups); the next play starts it again. Both outputs:
// the clock-driven "No sound" and SDL's (dummy driver under ctest).
TEST(OutputRest, RestsWhenNothingPlaysAndWakesWithTheNextPlay) {
    // Device 0 is the clock-driven "No sound" output and -1 the default SDL one; both go through
    // the same steps.
    for (int device : {0, -1}) {
        SCOPED_TRACE(device);
        // Set before each init, so both outputs run with a 20 ms update period.
        BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 20);
        ASSERT_TRUE(BASS_Init(device, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
        const HSTREAM h = AddRamp(kRate * 60, kRate, 2, 0);
        ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
        // Playing for 300 ms past the rest delay shows a playing stream alone keeps the output
        // awake.
        std::this_thread::sleep_for(std::chrono::milliseconds(kOutputRestAfterMs + 300));
        EXPECT_FALSE(IsOutputResting());  // never while something plays
        ASSERT_TRUE(BASS_ChannelPause(h));
        ASSERT_TRUE(WaitUntil(IsOutputResting, std::chrono::milliseconds(kOutputRestAfterMs + 2000)));
        // Over the next 200 ms the mixer renders nothing while resting.
        const uint64_t rendered = CurrentMixer()->RenderedFrames();
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(CurrentMixer()->RenderedFrames(), rendered);
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PAUSED);

        const double pausedAt = PositionSeconds(h);
        ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
        EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
        // Play wakes the output within a second and the position moves 0.2 s past where it paused.
        EXPECT_TRUE(WaitUntil([] { return !IsOutputResting(); }, 1s));
        EXPECT_TRUE(WaitUntil([&] { return PositionSeconds(h) > pausedAt + 0.2; }, 2s));
        BASS_Free();
    }
}

TEST(SdlDevice, DefaultDeviceOfTheDummyDriverPlays) {
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)) << BASS_ErrorGetCode();
    const HSTREAM h = AddRamp(kRate * 10, kRate, 2, 0);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    std::this_thread::sleep_for(400ms);
    const double pos = PositionSeconds(h);
    // Bounds are wide around the 400 ms slept to allow for the dummy driver's timing.
    EXPECT_GT(pos, 0.1);
    EXPECT_LT(pos, 0.8);
    BASS_Free();
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);  // BASS_Free freed it
}

}  // namespace
}  // namespace tl::audio::test
