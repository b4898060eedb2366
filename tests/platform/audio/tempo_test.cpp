// The SoundTouch tempo stream: duration under tempo and pitch, positions in
// the source's terms, seeking, and ownership of the source.

#include <atomic>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "audio_test_util.h"

namespace tl::audio::test {
namespace {

// Stereo float frames are 8 bytes (two 4-byte samples), so byte counts below convert to frames by
// dividing by 8 and to seconds by dividing frames by kRate.
constexpr int kRate = 44100;
// Decode channels are never played; their data is pulled with BASS_ChannelGetData, and the float
// flag makes each sample a 4-byte float.
constexpr DWORD kDecode = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

// `at` counts frames already handed out. The callback advances it, so `at == frames` afterwards
// proves the whole source was consumed.
struct Sine {
    int64_t frames;
    int64_t at = 0;
};

// A decode stream of `seconds` of a 440 Hz stereo sine.
HSTREAM SineSource(Sine& sine) {
    // The callback receives `&sine` as its user pointer, so the Sine must outlive the stream.
    return BASS_StreamCreate(
        kRate, 2, kDecode,
        [](HSTREAM, void* buffer, DWORD length, void* user) -> DWORD {
            auto* s = static_cast<Sine*>(user);
            auto* out = static_cast<float*>(buffer);
            // Bytes requested become frames, clamped to what is left. For example, a 32768-byte
            // request with only 100 frames remaining yields n = 100.
            const int64_t n = std::min<int64_t>(length / 8, s->frames - s->at);
            for (int64_t f = 0; f < n; ++f) {
                // The phase comes from the absolute frame index `s->at + f`, so successive
                // callbacks continue the wave without a jump.
                const float v = 0.5f * std::sin(2.0 * M_PI * 440.0 * double(s->at + f) / kRate);
                out[2 * f] = out[2 * f + 1] = v;
            }
            s->at += n;
            // The call returns the bytes written and ORs in the end flag once the last frame is
            // out; a call after the end returns 0 plus the flag.
            return DWORD(n * 8) | (s->at >= s->frames ? BASS_STREAMPROC_END : 0);
        },
        &sine);
}

// Pulls the stream to its end in 4096-frame chunks and returns the total number of frames
// produced.
int64_t DrainFrames(HSTREAM h) {
    std::vector<float> buf(2 * 4096);
    int64_t total = 0;
    for (;;) {
        // Asks for 8192 floats, i.e. 32768 bytes.
        const DWORD got = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4) | BASS_DATA_FLOAT);
        // A return of 0 or the all-ones error value (which includes reaching the end) ends the
        // loop.
        if (got == 0 || got == ~DWORD{0}) break;
        total += got / 8;
    }
    return total;
}

// Output length scales with tempo and with the playback rate, but a pitch change alone leaves it
// unchanged.
TEST(TempoStream, DurationFollowsTempoAndNotPitch) {
    struct Case {
        float tempo, pitch, freqFactor;
        double expectSeconds;
    };
    // The source is 6 s long. Tempo +50 gives 6 / 1.5 = 4 s, tempo -50 gives 6 / 0.5 = 12 s, a 1.5
    // rate gives 4 s, and pitch alone stays at 6 s.
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f, 6.0},   {50.0f, 0.0f, 1.0f, 4.0},  {-50.0f, 0.0f, 1.0f, 12.0},
        {0.0f, 5.0f, 1.0f, 6.0},   {0.0f, -12.0f, 1.0f, 6.0}, {0.0f, 0.0f, 1.5f, 4.0},
        {50.0f, 3.0f, 1.0f, 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tempo " << c.tempo << " pitch " << c.pitch << " rate " << c.freqFactor);
        // Each case needs a fresh 6 s Sine because draining uses up the source.
        Sine sine{6 * kRate};
        const HSTREAM src = SineSource(sine);
        // With BASS_FX_FREESOURCE, freeing `t` at the end also frees `src`.
        const HSTREAM t = BASS_FX_TempoCreate(src, kDecode | BASS_FX_FREESOURCE);
        ASSERT_NE(t, 0u);
        ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, c.tempo));
        ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO_PITCH, c.pitch));
        // The rate attribute takes an absolute frequency in Hz, so the factor is scaled by kRate.
        ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO_FREQ, c.freqFactor * kRate));
        const double seconds = double(DrainFrames(t)) / kRate;
        // The tolerance is 1% of the expected duration.
        EXPECT_NEAR(seconds, c.expectSeconds, 0.01 * c.expectSeconds);
        EXPECT_EQ(sine.at, sine.frames);  // the whole source was used
        BASS_StreamFree(t);
    }
}

// At tempo 0, pitch 0 and rate 1 the source passes untouched, and it does
// again after a trip away from unity; positions stay exact on both paths.
TEST(TempoStream, UnityPassesTheSourceThroughUntouched) {
    const HSTREAM src = AddRamp(kRate * 60, kRate, 2, kDecode);
    const HSTREAM t = BASS_FX_TempoCreate(src, kDecode | BASS_FX_FREESOURCE);
    // Sets the rate explicitly to the source rate, i.e. factor 1.
    ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO_FREQ, float(kRate)));
    // 4410 frames is 0.1 s of output per read.
    std::vector<float> buf(2 * 4410);
    const auto read = [&] {
        // A read counts only if it fills the whole buffer.
        return BASS_ChannelGetData(t, buf.data(), DWORD(buf.size() * 4) | BASS_DATA_FLOAT) == DWORD(buf.size() * 4);
    };
    const auto untouched = [&] {
        // Frame f of the ramp carries f: the output continues the reported
        // position sample for sample.
        const QWORD pos = BASS_ChannelGetPosition(t, BASS_POS_BYTE) / 8;
        if (!read()) return false;
        for (size_t f = 0; f < buf.size() / 2; ++f)
            if (buf[2 * f] != float(pos + f) || buf[2 * f + 1] != float(pos + f)) return false;
        // The position must also advance by exactly the number of frames read.
        return BASS_ChannelGetPosition(t, BASS_POS_BYTE) / 8 == pos + buf.size() / 2;
    };
    // Two calls in a row check that both the data and the position stay exact across consecutive
    // reads.
    EXPECT_TRUE(untouched());
    EXPECT_TRUE(untouched());

    struct Trip {
        DWORD attrib;
        float away, back;
    };
    // Each trip moves one attribute away from unity and then back. For the rate attribute, "back"
    // means kRate.
    const Trip trips[] = {{BASS_ATTRIB_TEMPO_PITCH, 2.0f, 0.0f},
                          {BASS_ATTRIB_TEMPO, 30.0f, 0.0f},
                          {BASS_ATTRIB_TEMPO_FREQ, 1.1f * kRate, float(kRate)}};
    for (const Trip& trip : trips) {
        SCOPED_TRACE(trip.attrib);
        ASSERT_TRUE(BASS_ChannelSetAttribute(t, trip.attrib, trip.away));
        // Positions are in source seconds, so `after - before` measures how much source was
        // consumed.
        const double before = BASS_ChannelBytes2Seconds(t, BASS_ChannelGetPosition(t, BASS_POS_BYTE));
        // Five reads of 0.1 s each make 0.5 s of output.
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(read());
        const double after = BASS_ChannelBytes2Seconds(t, BASS_ChannelGetPosition(t, BASS_POS_BYTE));
        // Source seconds per output second: tempo +30 gives 1.3, rate 1.1 gives 1.1, and pitch
        // alone gives 1.0. For the tempo trip, 0.5 × 1.3 = 0.65 s, with a tolerance of ±0.03.
        const double speed = trip.attrib == BASS_ATTRIB_TEMPO ? 1.3 : trip.attrib == BASS_ATTRIB_TEMPO_FREQ ? 1.1 : 1.0;
        EXPECT_NEAR(after - before, 0.5 * speed, 0.03);
        EXPECT_FALSE(untouched());  // changed while away
        ASSERT_TRUE(BASS_ChannelSetAttribute(t, trip.attrib, trip.back));
        ASSERT_TRUE(read());  // the crossfade back
        EXPECT_TRUE(untouched());
    }
    BASS_StreamFree(t);
}

TEST(TempoStream, FiftyPercentFasterUsesOneAndAHalfSourceSecondsPerSecond) {
    const HSTREAM src = AddRamp(kRate * 60, kRate, 2, kDecode);
    const HSTREAM t = BASS_FX_TempoCreate(src, kDecode | BASS_FX_FREESOURCE);
    ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, 50.0f));
    // The buffer holds one second of stereo float.
    std::vector<float> buf(2 * kRate);
    for (int second = 1; second <= 4; ++second) {
        // kRate × 8 bytes is exactly one output second.
        ASSERT_EQ(BASS_ChannelGetData(t, buf.data(), kRate * 8 | BASS_DATA_FLOAT), DWORD(kRate * 8));
        // Reported in the source's terms: 1.5 source seconds per output second.
        EXPECT_NEAR(BASS_ChannelBytes2Seconds(t, BASS_ChannelGetPosition(t, BASS_POS_BYTE)), 1.5 * second, 0.01);
        // The source itself runs ahead only by what SoundTouch holds.
        const double srcPos = BASS_ChannelBytes2Seconds(src, BASS_ChannelGetPosition(src, BASS_POS_BYTE));
        // The looser 0.2 s tolerance allows for the audio the stretcher buffers ahead of its
        // output.
        EXPECT_NEAR(srcPos, 1.5 * second, 0.2);
    }
    // Length is reported in source terms, so it matches the source's length rather than a
    // stretched one.
    EXPECT_EQ(BASS_ChannelGetLength(t, BASS_POS_BYTE), BASS_ChannelGetLength(src, BASS_POS_BYTE));
    BASS_StreamFree(t);
}

TEST(TempoStream, SeekMovesTheSourceAndClearsTheStretch) {
    // The out-parameter gives direct access to the source, so its real position can be checked
    // after the seek.
    RampSource* ramp = nullptr;
    const HSTREAM src = AddRamp(kRate * 60, kRate, 2, kDecode, &ramp);
    const HSTREAM t = BASS_FX_TempoCreate(src, kDecode | BASS_FX_FREESOURCE);
    BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, 25.0f);
    // With click prevention on, output after a seek fades in from silence, which is why `buf[0]`
    // is expected to be 0.
    BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO_OPTION_PREVENT_CLICK, 1.0f);
    std::vector<float> buf(2 * 8192);
    // Reading first puts a stretch in progress, which the flushing seek must then discard.
    ASSERT_GT(BASS_ChannelGetData(t, buf.data(), DWORD(buf.size() * 4)), 0u);
    // Seconds convert to bytes in the tempo stream's terms, and those bytes are source positions.
    const QWORD target = BASS_ChannelSeconds2Bytes(t, 42.0);
    ASSERT_TRUE(BASS_ChannelSetPosition(t, target, BASS_POS_BYTE | BASS_POS_FLUSH));
    EXPECT_EQ(BASS_ChannelGetPosition(t, BASS_POS_BYTE), target);
    // The source itself lands exactly on frame 42 × kRate.
    EXPECT_EQ(ramp->PositionFrames(), 42 * kRate);
    ASSERT_EQ(BASS_ChannelGetData(t, buf.data(), DWORD(buf.size() * 4)), DWORD(buf.size() * 4));
    // Output after the seek comes from around 42 s of the source; the first
    // frames rise from silence (prevent click).
    EXPECT_EQ(buf[0], 0.0f);
    // Left sample of output frame 4000. At tempo 25 that frame is about 5000 source frames,
    // roughly 0.11 s, past 42 s. The bounds allow any value from 42 s up to 42.3 s.
    const float later = buf[2 * 4000];
    EXPECT_GT(later, 42.0f * kRate - 1);
    EXPECT_LT(later, 42.3f * kRate);
    // 61 s lies past the end of the source, so the seek is refused.
    EXPECT_FALSE(BASS_ChannelSetPosition(t, BASS_ChannelSeconds2Bytes(t, 61.0), BASS_POS_BYTE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
    BASS_StreamFree(t);
}

// Freeing a tempo stream frees its source only when BASS_FX_FREESOURCE was given at creation.
TEST(TempoStream, FreeSourceDecidesWhoFreesTheSource) {
    const HSTREAM owned = AddRamp(kRate, kRate, 2, kDecode);
    const HSTREAM t1 = BASS_FX_TempoCreate(owned, kDecode | BASS_FX_FREESOURCE);
    EXPECT_EQ(BASS_FX_TempoGetSource(t1), owned);
    BASS_CHANNELINFO info{};
    ASSERT_TRUE(BASS_ChannelGetInfo(t1, &info));
    EXPECT_EQ(info.ctype, BASS_CTYPE_STREAM_TEMPO);
    // The tempo stream reports the source's rate.
    EXPECT_EQ(info.freq, DWORD(kRate));
    ASSERT_TRUE(BASS_StreamFree(t1));
    // The owned source went with `t1`, so its handle is now invalid.
    EXPECT_FALSE(BASS_ChannelGetInfo(owned, &info));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);

    const HSTREAM kept = AddRamp(kRate, kRate, 2, kDecode);
    // Without BASS_FX_FREESOURCE, the source survives `t2` and must be freed by the caller.
    const HSTREAM t2 = BASS_FX_TempoCreate(kept, kDecode);
    ASSERT_TRUE(BASS_StreamFree(t2));
    EXPECT_TRUE(BASS_ChannelGetInfo(kept, &info));
    BASS_StreamFree(kept);

    // Once the source is freed, asking for a tempo stream's source of that handle fails with a
    // handle error.
    EXPECT_EQ(BASS_FX_TempoGetSource(kept), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

TEST(TempoStream, SourceMustBeADecodeChannelAndOptionsReadBack) {
    // Device 0 is BASS's no-sound device. It is enough for a non-decode stream to be created.
    BASS_Init(0, 44100, 0, nullptr, nullptr);
    const HSTREAM playable = AddRamp(kRate, kRate, 2, 0);
    // A non-decode (playable) source is refused with BASS_ERROR_DECODE.
    EXPECT_EQ(BASS_FX_TempoCreate(playable, BASS_SAMPLE_FLOAT), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE);
    const HSTREAM src = AddRamp(kRate, kRate, 2, kDecode);
    const HSTREAM t = BASS_FX_TempoCreate(src, BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE);
    ASSERT_NE(t, 0u);
    struct Case {
        DWORD attrib;
        float set, expect;
    };
    // Most options read back as set. The filter length 500 reads back as 128, and tempo 9000 reads
    // back as 5000.
    const Case cases[] = {
        {BASS_ATTRIB_TEMPO_OPTION_USE_AA_FILTER, 0.0f, 0.0f},
        {BASS_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH, 64.0f, 64.0f},
        {BASS_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH, 500.0f, 128.0f},
        {BASS_ATTRIB_TEMPO_OPTION_USE_QUICKALGO, 1.0f, 1.0f},
        {BASS_ATTRIB_TEMPO_OPTION_SEQUENCE_MS, 0.0f, 0.0f},
        {BASS_ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS, 28.0f, 28.0f},
        {BASS_ATTRIB_TEMPO_OPTION_OVERLAP_MS, 8.0f, 8.0f},
        {BASS_ATTRIB_TEMPO_OPTION_PREVENT_CLICK, 1.0f, 1.0f},
        {BASS_ATTRIB_TEMPO, 9000.0f, 5000.0f},
        {BASS_ATTRIB_TEMPO_PITCH, -12.0f, -12.0f},
        {BASS_ATTRIB_TEMPO_FREQ, 48000.0f, 48000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrib);
        ASSERT_TRUE(BASS_ChannelSetAttribute(t, c.attrib, c.set));
        // Starting at -1 means a Get that writes nothing cannot pass.
        float v = -1;
        ASSERT_TRUE(BASS_ChannelGetAttribute(t, c.attrib, &v));
        EXPECT_EQ(v, c.expect);
    }
    BASS_StreamFree(t);
    // `playable` never became a source, so it has to be freed on its own.
    BASS_StreamFree(playable);
    // Balances BASS_Init from the start of this test.
    BASS_Free();
}

class TempoPlayback : public NullDeviceTest {};

TEST_F(TempoPlayback, PlayingTempoStreamReportsHeardSourcePosition) {
    const HSTREAM src = AddRamp(kRate * 60, kRate, 2, kDecode);
    // Without the decode flag, this tempo stream can be played on a device.
    const HSTREAM t = BASS_FX_TempoCreate(src, BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE);
    ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, 50.0f));
    ASSERT_TRUE(BASS_ChannelPlay(t, FALSE));
    // 600 ms of playback at tempo +50 corresponds to 0.9 s of source.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const double pos = BASS_ChannelBytes2Seconds(t, BASS_ChannelGetPosition(t, BASS_POS_BYTE));
    // The position reflects what was heard, within 0.12 s of slack for device buffering.
    EXPECT_NEAR(pos, 0.9, 0.12);
    std::atomic<int> ends{0};
    // The sync fires on another thread, hence the atomic counter.
    BASS_ChannelSetSync(t, BASS_SYNC_END, 0, [](HSYNC, DWORD, DWORD, void* u) { ++*static_cast<std::atomic<int>*>(u); },
                        &ends);
    // Seeking to 59.7 s leaves 0.3 s of source, about 0.2 s of output at 1.5×, well within the 3 s
    // wait.
    ASSERT_TRUE(BASS_ChannelSetPosition(t, BASS_ChannelSeconds2Bytes(t, 59.7), BASS_POS_BYTE | BASS_POS_FLUSH));
    ASSERT_TRUE(WaitUntil([&] { return ends > 0; }, std::chrono::seconds(3)));
    // After the end the stream stops by itself.
    EXPECT_EQ(BASS_ChannelIsActive(t), BASS_ACTIVE_STOPPED);
    BASS_StreamFree(t);
}

}  // namespace
}  // namespace tl::audio::test
