// Channels read directly (decode channels): byte math, seeking, user
// streams, the DSP chain, syncs and handles that are gone.

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "audio_test_util.h"
#include "platform/audio/bass_fx.h"
#include "platform/audio/mix/denormals.h"

namespace tl::audio::test {
namespace {

// Every channel in this file is a decode channel producing 32-bit float samples, so one frame is 4
// bytes times the channel count, and all the byte arithmetic below depends on that.
constexpr DWORD kDecode = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

// Each case gives a rate, a channel count, a duration and the byte count expected for 4-byte
// samples: for example 48000 Hz mono for 0.5 s is 24000 frames × 4 = 96000 bytes.
TEST(ChannelBytes, SecondsAndBytesFollowTheFloatFormat) {
    struct Case {
        int freq, chans;
        double seconds;
        QWORD bytes;
    };
    // The last case asks for 0.6 of one frame's duration at 44100 Hz stereo; the nearest frame is
    // 1, so the answer is 8 bytes, not 0.
    const Case cases[] = {
        {44100, 2, 1.0, 44100ull * 8}, {48000, 1, 0.5, 24000ull * 4},
        {22050, 6, 2.0, 44100ull * 24}, {44100, 2, 0.0, 0},
        {44100, 2, 1.0 / 44100 * 0.6, 8},  // rounds to the nearest frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.freq << " Hz x" << c.chans << " " << c.seconds << " s");
        // The ramp holds freq × 10 frames, ten seconds at every rate, so each case's duration lies
        // inside it and the length check below has a known value.
        const HSTREAM h = AddRamp(c.freq * 10, c.freq, c.chans, kDecode);
        EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, c.seconds), c.bytes);
        // The tolerance of half a frame's duration allows for float rounding in the seconds value.
        EXPECT_NEAR(BASS_ChannelBytes2Seconds(h, c.bytes), c.seconds, 0.5 / c.freq);
        // A byte count inside a frame counts as the frame's start.
        EXPECT_DOUBLE_EQ(BASS_ChannelBytes2Seconds(h, c.bytes + 3), BASS_ChannelBytes2Seconds(h, c.bytes));
        // The byte length is frames × channels × 4; at 44100 Hz stereo that is 441000 frames × 8 =
        // 3528000 bytes.
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), QWORD(c.freq) * 10 * c.chans * 4);
        BASS_StreamFree(h);
    }
}

// Byte results report failure as all-ones and seconds results as a negative value.
TEST(ChannelBytes, InvalidConversionsGiveErrors) {
    const HSTREAM h = AddRamp(1000, 44100, 2, kDecode);
    // A negative duration is refused with ILLPARAM.
    EXPECT_EQ(BASS_ChannelSeconds2Bytes(h, -1.0), ~QWORD{0});
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    // Converting the error value itself back to seconds gives a negative result rather than a huge
    // time.
    EXPECT_LT(BASS_ChannelBytes2Seconds(h, ~QWORD{0}), 0.0);
    // A music-order length is refused for a plain stream.
    EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_MUSIC_ORDER), ~QWORD{0});
    BASS_StreamFree(h);
}

// In the stereo float ramp, frame f holds the value f in both channels, so the first two samples
// read after a seek show exactly which frame was reached.
TEST(ChannelSeek, LandsOnTheExactFrameAndReportsIt) {
    const HSTREAM h = AddRamp(100000, 44100, 2, kDecode);
    std::vector<float> buf(2 * 64);
    // The targets include the first frame, the neighbours 4095 and 4096, and the last frame 99999.
    for (int64_t frame : {0LL, 1LL, 4095LL, 4096LL, 54321LL, 99999LL}) {
        SCOPED_TRACE(frame);
        // Each seek passes BASS_POS_FLUSH, and the data read straight after it must start at the
        // target frame.
        ASSERT_TRUE(BASS_ChannelSetPosition(h, QWORD(frame) * 8, BASS_POS_BYTE | BASS_POS_FLUSH));
        EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), QWORD(frame) * 8);
        ASSERT_GT(BASS_ChannelGetData(h, buf.data(), 64 * 8 | BASS_DATA_FLOAT), 0u);
        EXPECT_EQ(buf[0], float(frame));
        EXPECT_EQ(buf[1], float(frame));
    }
    // A byte offset inside a frame seeks to that frame's start.
    ASSERT_TRUE(BASS_ChannelSetPosition(h, 10 * 8 + 5, BASS_POS_BYTE));
    // Byte 85 lies in frame 10, whose bytes are 80 to 87, so the position reads back as 80.
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), 80u);
    // Frame 100001 is past the end of the 100000-frame ramp, so the seek fails with POSITION.
    EXPECT_FALSE(BASS_ChannelSetPosition(h, 100001ull * 8, BASS_POS_BYTE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
    EXPECT_FALSE(BASS_ChannelSetPosition(h, 0, BASS_POS_MUSIC_ORDER));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    BASS_StreamFree(h);
}

// The mono ramp has 1000 frames of 4 bytes: the first read of 600 frames is full, the second gets
// the 400 that are left and ends on the value 999.
TEST(ChannelData, ReadsToTheEndThenZeroAndEndSyncFiresOnce) {
    const HSTREAM h = AddRamp(1000, 44100, 1, kDecode);
    int ends = 0;
    // The end sync increments the int passed as user data, so ends counts how many times the end
    // is reported.
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, [](HSYNC, DWORD, DWORD, void* u) { ++*static_cast<int*>(u); },
                                  &ends),
              0u);
    std::vector<float> buf(600);
    EXPECT_EQ(BASS_ChannelGetData(h, buf.data(), 600 * 4 | BASS_DATA_FLOAT), 600u * 4);
    // A full read that stops short of the end leaves the channel active.
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_PLAYING);
    EXPECT_EQ(BASS_ChannelGetData(h, buf.data(), 600 * 4 | BASS_DATA_FLOAT), 400u * 4);
    EXPECT_EQ(buf[399], 999.0f);
    // Reads after the end return 0 bytes rather than an error, and these two empty reads must not
    // fire the sync again, so ends stays at 1.
    EXPECT_EQ(BASS_ChannelGetData(h, buf.data(), 600 * 4 | BASS_DATA_FLOAT), 0u);
    EXPECT_EQ(BASS_ChannelGetData(h, buf.data(), 600 * 4 | BASS_DATA_FLOAT), 0u);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(BASS_ChannelIsActive(h), BASS_ACTIVE_STOPPED);
    // A seek back starts a new run, whose end is reported again.
    ASSERT_TRUE(BASS_ChannelSetPosition(h, 900 * 4, BASS_POS_BYTE));
    // From frame 900, 100 frames remain, so 400 bytes come back and the end is reported a second
    // time.
    EXPECT_EQ(BASS_ChannelGetData(h, buf.data(), 600 * 4 | BASS_DATA_FLOAT), 100u * 4);
    EXPECT_EQ(ends, 2);
    // A null buffer is rejected with ILLPARAM, and the call returns the all-ones DWORD.
    EXPECT_EQ(BASS_ChannelGetData(h, nullptr, 100), ~DWORD{0});
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    BASS_StreamFree(h);
}

// State shared between the test and FeedThree through the user pointer; calls counts how many
// times the stream asked for data.
struct UserFeed {
    int calls = 0;
    DWORD lastBytes = 0;
};

// Treats the buffer as stereo float, 8 bytes per frame, and fills every requested sample with
// 0.25. The first two calls return the whole request; the third returns half the frames ORed with
// BASS_STREAMPROC_END, which ends the stream after those bytes.
DWORD FeedThree(HSTREAM, void* buffer, DWORD length, void* user) {
    auto* feed = static_cast<UserFeed*>(user);
    ++feed->calls;
    auto* out = static_cast<float*>(buffer);
    // Dividing by 8 drops any partial frame, so the byte count returned is always a whole number
    // of stereo frames.
    const DWORD frames = length / 8;
    for (DWORD i = 0; i < frames * 2; ++i) out[i] = 0.25f;
    if (feed->calls < 3) return frames * 8;
    // Third call: half a block, and that is the end.
    return (frames / 2) * 8 | BASS_STREAMPROC_END;
}

// The test expects each 100-frame read (800 bytes) to reach the procedure as one request, so the
// reads return 100, 100 and then 50 frames, 2000 bytes in all, and the procedure is never called a
// fourth time.
TEST(UserStream, StreamProcEndEndsAfterItsBytes) {
    UserFeed feed;
    const HSTREAM h = BASS_StreamCreate(44100, 2, kDecode, &FeedThree, &feed);
    ASSERT_NE(h, 0u);
    std::vector<float> buf(2 * 100);
    DWORD total = 0;
    // Up to ten reads are made, stopping at the first empty one; only three should carry data.
    for (int i = 0; i < 10; ++i) {
        const DWORD got = BASS_ChannelGetData(h, buf.data(), 100 * 8 | BASS_DATA_FLOAT);
        if (got == 0) break;
        total += got;
    }
    EXPECT_EQ(feed.calls, 3);
    EXPECT_EQ(total, (100 + 100 + 50) * 8u);
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), total);
    // A user stream has no known length, so the length query fails with NOTAVAIL and seeking is
    // refused.
    EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), ~QWORD{0});
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    EXPECT_FALSE(BASS_ChannelSetPosition(h, 0, BASS_POS_BYTE));
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_EQ(info.chans, 2u);
    // The info reports back the format and flags the stream was created with.
    EXPECT_TRUE(info.flags & BASS_SAMPLE_FLOAT);
    EXPECT_TRUE(info.flags & BASS_STREAM_DECODE);
    BASS_StreamFree(h);
}

// Each refusal returns handle 0 with its own error: a missing procedure gives ILLPARAM, and a zero
// rate or zero channel count gives FORMAT.
TEST(UserStream, BadArgumentsAreRefused) {
    EXPECT_EQ(BASS_StreamCreate(44100, 2, kDecode, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    EXPECT_EQ(BASS_StreamCreate(0, 2, kDecode, &FeedThree, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT);
    EXPECT_EQ(BASS_StreamCreate(44100, 0, kDecode, &FeedThree, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT);
    // A playable stream needs an initialised device.
    EXPECT_EQ(BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, &FeedThree, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
}

// Collects the Id of each DSP procedure in the order the chain calls them.
struct DspLog {
    std::vector<int> order;
};

// Each template argument makes a distinct procedure, so five procedures share one body and one
// log.
template <int Id>
void Mark(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    static_cast<DspLog*>(user)->order.push_back(Id);
    // Each procedure leaves its mark, so the order is also visible in the data.
    auto* s = static_cast<float*>(buffer);
    // Each call multiplies the first sample by 10 and adds its Id, so the Ids build up as decimal
    // digits in call order: starting from 0 with the order 4, 2, 3, 1, 5 gives 42315.
    s[0] = s[0] * 10.0f + Id;
}

// The priorities are 1, 5, 5, 10 and a large negative number. The highest runs first, and of the
// two at priority 5, Mark<2>, which was added first, runs before Mark<3>.
TEST(DspChain, HigherPriorityFirstEqualPriorityAfterExisting) {
    const HSTREAM h = AddRamp(1000, 44100, 1, kDecode);
    DspLog log;
    BASS_ChannelSetDSP(h, &Mark<1>, &log, 1);
    const HDSP second = BASS_ChannelSetDSP(h, &Mark<2>, &log, 5);
    BASS_ChannelSetDSP(h, &Mark<3>, &log, 5);
    BASS_ChannelSetDSP(h, &Mark<4>, &log, 10);
    BASS_ChannelSetDSP(h, &Mark<5>, &log, -2000000000);
    float buf[16];
    // Reading from position 0 makes the first sample frame 0 of the ramp, value 0, so the digit
    // trace in buf[0] starts from zero.
    ASSERT_TRUE(BASS_ChannelSetPosition(h, 0, BASS_POS_BYTE));
    ASSERT_EQ(BASS_ChannelGetData(h, buf, sizeof buf), sizeof buf);
    EXPECT_EQ(log.order, (std::vector<int>{4, 2, 3, 1, 5}));
    EXPECT_EQ(buf[0], 42315.0f);
    // Mark changes only the first sample, so buf[1] still holds frame 1 of the ramp.
    EXPECT_EQ(buf[1], 1.0f);  // procedures see the channel's own samples

    // A DSP can be removed once; the second removal fails with HANDLE, and the remaining four keep
    // their relative order.
    ASSERT_TRUE(BASS_ChannelRemoveDSP(h, second));
    EXPECT_FALSE(BASS_ChannelRemoveDSP(h, second));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    log.order.clear();
    ASSERT_EQ(BASS_ChannelGetData(h, buf, sizeof buf), sizeof buf);
    EXPECT_EQ(log.order, (std::vector<int>{4, 3, 1, 5}));
    // A null procedure is refused with handle 0.
    EXPECT_EQ(BASS_ChannelSetDSP(h, nullptr, nullptr, 0), 0u);
    BASS_StreamFree(h);
}

// Samples that are not numbers never reach the chain or the reader: NaN and
// the infinities become silence, every other value passes as it is.
TEST(DspChain, NonFiniteSamplesAreSilencedBeforeTheChain) {
    // The procedure repeats these eight values; 16 floats cover the pattern twice, and the check
    // compares the first eight.
    static const float kSource[] = {NAN, 1.0f, INFINITY, -INFINITY, 0.5f, 1000.0f, -2.0f, 0.0f};
    // The lambda captures nothing, so it converts to the plain function pointer that StreamCreate
    // takes; kSource is static so the lambda can read it without a capture.
    auto proc = [](HSTREAM, void* buffer, DWORD length, void*) -> DWORD {
        auto* out = static_cast<float*>(buffer);
        for (DWORD i = 0; i < length / 4; ++i) out[i] = kSource[i % 8];
        return length;
    };
    const HSTREAM h = BASS_StreamCreate(44100, 2, kDecode, proc, nullptr);
    ASSERT_NE(h, 0u);
    bool sawBad = false;
    // The DSP ORs into the bool whether any sample it sees is not finite, so sawBad would end true
    // if the cleaning came after the chain.
    BASS_ChannelSetDSP(
        h,
        [](HDSP, DWORD, void* buffer, DWORD length, void* user) {
            const auto* s = static_cast<const float*>(buffer);
            for (DWORD i = 0; i < length / 4; ++i) *static_cast<bool*>(user) |= !std::isfinite(s[i]);
        },
        &sawBad, 0);
    float buf[16];
    ASSERT_EQ(BASS_ChannelGetData(h, buf, sizeof buf), sizeof buf);
    EXPECT_FALSE(sawBad);
    // Only NaN and the two infinities become 0; large finite values such as 1000, and negative
    // ones, pass unchanged.
    const std::vector<float> expected = {0.0f, 1.0f, 0.0f, 0.0f, 0.5f, 1000.0f, -2.0f, 0.0f};
    EXPECT_EQ(std::vector<float>(buf, buf + 8), expected);
    BASS_StreamFree(h);
}

// The chain runs with denormals flushed to zero on whatever thread reads the
// channel, and that thread gets its own state back afterwards.
TEST(DspChain, RunsWithDenormalsFlushedAndRestoresTheCaller) {
    const HSTREAM h = AddRamp(1000, 44100, 2, kDecode);
    // The caller's flush-to-zero state is recorded before the read, so the test holds whether that
    // state starts on or off.
    const bool before = FlushToZeroEnabled();
    bool inside = false;
    // The DSP stores the flush-to-zero state it sees while the chain runs.
    BASS_ChannelSetDSP(
        h, [](HDSP, DWORD, void*, DWORD, void* user) { *static_cast<bool*>(user) = FlushToZeroEnabled(); }, &inside,
        0);
    float buf[16];
    ASSERT_EQ(BASS_ChannelGetData(h, buf, sizeof buf), sizeof buf);
    EXPECT_TRUE(inside);
    EXPECT_EQ(FlushToZeroEnabled(), before);
    BASS_StreamFree(h);
}

// Setting the position resets the channel's effects (an echo repeats
// nothing of the old position) and fires the position syncs once each,
// before any audio of the new position is processed.
TEST(DspChain, SettingThePositionResetsEffectsAndFiresPositionSyncs) {
    // The mono ramp has a million frames, each holding its own index, so a seek to frame 500000
    // lands well inside it.
    const HSTREAM h = AddRamp(1000000, 44100, 1, kDecode);
    const HFX echo = BASS_ChannelSetFX(h, BASS_FX_BFX_ECHO4, 0);
    ASSERT_NE(echo, 0u);
    // In BASS_FX field order this is dry 0, wet 1, no feedback and a 0.01 s delay, so the output
    // is only the input delayed.
    const BASS_BFX_ECHO4 delayOnly{0.0f, 1.0f, 0.0f, 0.01f, FALSE, BASS_BFX_CHANALL};  // 441 frames
    ASSERT_TRUE(BASS_FXSetParameters(echo, &delayOnly));
    struct Seen {
        int calls = 0;
        DWORD channel = 0;
    } seen;
    // The test checks the count right after SetPosition returns, with no further reads, so this
    // mixtime sync must have run inside the seek itself.
    ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_SETPOS | BASS_SYNC_MIXTIME, 0,
                                  [](HSYNC, DWORD channel, DWORD, void* user) {
                                      auto* s = static_cast<Seen*>(user);
                                      ++s->calls;
                                      s->channel = channel;
                                  },
                                  &seen),
              0u);
    std::vector<float> buf(2000);
    // 4000 bytes is 1000 mono frames, enough to reach output frame 541.
    ASSERT_EQ(BASS_ChannelGetData(h, buf.data(), 4000), 4000u);
    // With only the wet signal, output frame n is input frame n − 441, so output 541 holds 100.
    EXPECT_EQ(buf[441 + 100], 100.0f);  // the echo of frame 100
    ASSERT_TRUE(BASS_ChannelSetPosition(h, 4 * 500000, BASS_POS_BYTE));
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.channel, h);
    ASSERT_EQ(BASS_ChannelGetData(h, buf.data(), 4 * 1000), 4000u);
    // If the echo kept its delay line across the seek, these first 441 outputs would repeat the
    // last frames read before it, 559 to 999; after the reset they must be silence.
    for (int i = 0; i < 441; ++i) ASSERT_EQ(buf[i], 0.0f) << i;
    // The first delayed input after the seek is frame 500000.
    EXPECT_EQ(buf[441], 500000.0f);
    BASS_StreamFree(h);
}

// After the free, every call below must fail in its own way and also set HANDLE.
TEST(Handles, FreedHandleGivesHandleErrorEverywhere) {
    const HSTREAM h = AddRamp(1000, 44100, 2, kDecode);
    ASSERT_TRUE(BASS_StreamFree(h));
    float v = 0.0f;
    BASS_CHANNELINFO info{};
    std::vector<float> buf(16);
    // Each entry pairs a name for the failure message with a call that returns true when its
    // function gives its failure value: FALSE, 0, null, all-ones, STOPPED or a negative time.
    const std::pair<const char*, std::function<bool()>> calls[] = {
        {"StreamFree", [&] { return !BASS_StreamFree(h); }},
        {"Play", [&] { return !BASS_ChannelPlay(h, FALSE); }},
        {"Pause", [&] { return !BASS_ChannelPause(h); }},
        {"Stop", [&] { return !BASS_ChannelStop(h); }},
        {"IsActive", [&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }},
        {"GetInfo", [&] { return !BASS_ChannelGetInfo(h, &info); }},
        {"SetAttribute", [&] { return !BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, 1.0f); }},
        {"GetAttribute", [&] { return !BASS_ChannelGetAttribute(h, BASS_ATTRIB_VOL, &v); }},
        {"GetLength", [&] { return BASS_ChannelGetLength(h, BASS_POS_BYTE) == ~QWORD{0}; }},
        {"GetPosition", [&] { return BASS_ChannelGetPosition(h, BASS_POS_BYTE) == ~QWORD{0}; }},
        {"SetPosition", [&] { return !BASS_ChannelSetPosition(h, 0, BASS_POS_BYTE); }},
        {"GetData", [&] { return BASS_ChannelGetData(h, buf.data(), 64) == ~DWORD{0}; }},
        {"GetTags", [&] { return BASS_ChannelGetTags(h, BASS_TAG_OGG) == nullptr; }},
        {"SetSync", [&] { return BASS_ChannelSetSync(h, BASS_SYNC_END, 0, [](HSYNC, DWORD, DWORD, void*) {}, nullptr) == 0; }},
        {"SetDSP", [&] { return BASS_ChannelSetDSP(h, &Mark<1>, nullptr, 0) == 0; }},
        {"SetFX", [&] { return BASS_ChannelSetFX(h, BASS_FX_BFX_VOLUME, 0) == 0; }},
        {"TempoCreate", [&] { return BASS_FX_TempoCreate(h, BASS_SAMPLE_FLOAT) == 0; }},
        {"Bytes2Seconds", [&] { return BASS_ChannelBytes2Seconds(h, 0) < 0.0; }},
    };
    for (const auto& [what, call] : calls) {
        // Clearing the error before each call makes sure the HANDLE code seen afterwards came from
        // that call, not from an earlier one.
        SetError(BASS_OK);
        EXPECT_TRUE(call()) << what;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE) << what;
    }
    // Handles are not handed out again.
    const HSTREAM next = AddRamp(10, 44100, 2, kDecode);
    EXPECT_NE(next, h);
    EXPECT_NE(next, 0u);
    BASS_StreamFree(next);
}

TEST(Handles, DecodeChannelCannotPlayAndFreeSyncFires) {
    const HSTREAM h = AddRamp(1000, 44100, 2, kDecode);
    // A decode channel cannot be played; the call fails with DECODE.
    EXPECT_FALSE(BASS_ChannelPlay(h, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE);
    int freed = 0;
    // The FREE sync counts the times the channel's free is reported; StreamFree must fire it
    // exactly once.
    BASS_ChannelSetSync(h, BASS_SYNC_FREE, 0, [](HSYNC, DWORD, DWORD, void* u) { ++*static_cast<int*>(u); }, &freed);
    // An unknown sync type is refused with ILLTYPE and no handle.
    EXPECT_EQ(BASS_ChannelSetSync(h, 0x77, 0, [](HSYNC, DWORD, DWORD, void*) {}, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
    BASS_StreamFree(h);
    EXPECT_EQ(freed, 1);
}

}  // namespace
}  // namespace tl::audio::test
