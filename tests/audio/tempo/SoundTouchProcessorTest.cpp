/*
 * Checks the tempo layer: which tempo algorithm is chosen, the single current processor, and a
 * SoundTouchProcessor on its own wrapping a BASS decode stream. Tempo, pitch, rate and the tempo
 * options from the settings are stored before Initialize and applied to the new stream when it is
 * created; later setters update the live stream. After a successful Initialize, Release frees the
 * source together with the tempo stream, while a failed Initialize leaves the source with the
 * caller. Length and position are given in source seconds at any tempo.
 */
#include <chrono>
#include <thread>

#include "audio/engine/engine_env.h"
#include "audio/tempo/soundtouch_processor.h"

namespace tl::test {
namespace {

class TempoTest : public EngineTest {
protected:
    HSTREAM Decoder(const std::string& path) {
        // Builds a float decode-only stream, the kind Initialize accepts as a source.
        return BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    }
    static bool Gone(DWORD handle) {
        BASS_CHANNELINFO info{};
        // True only when BASS rejects the handle as invalid, which tells a freed stream apart from
        // other errors.
        return !BASS_ChannelGetInfo(handle, &info) && BASS_ErrorGetCode() == BASS_ERROR_HANDLE;
    }
    static float Attribute(DWORD handle, DWORD attrib) {
        // The sentinel remains in place if the attribute query fails.
        float v = -12345.0f;
        BASS_ChannelGetAttribute(handle, attrib, &v);
        return v;
    }
};

TEST(TempoSelectionTest, UnknownEngineIdsSelectSoundTouch) {
    // IDs 0 to 2 are kept as given, and any other ID, such as 3, 7 or -1, falls back to 0, both in
    // the stored setting and in the created processor.
    const struct { int set; int stored; } cases[] = {{0, 0}, {1, 1}, {2, 2}, {7, 0}, {-1, 0}, {3, 0}};
    for (const auto& c : cases) {
        SetTempoAlgorithm(c.set);
        EXPECT_EQ(TempoAlgorithm(), c.stored) << c.set;
        auto p = CreateTempoProcessor(c.set);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetAlgorithm(), c.stored);
    }
    // Restores algorithm 0 so later tests start from the default.
    SetTempoAlgorithm(0);
}

TEST(TempoSelectionTest, OneCurrentProcessorUntilDestroyed) {
    DestroyTempoProcessor();
    EXPECT_EQ(CurrentTempoProcessor(), nullptr);
    // The first call creates the processor, and later calls return the same pointer until
    // DestroyTempoProcessor clears it.
    TempoProcessor* p = GetTempoProcessor();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GetTempoProcessor(), p);
    EXPECT_EQ(CurrentTempoProcessor(), p);
    DestroyTempoProcessor();
    EXPECT_EQ(CurrentTempoProcessor(), nullptr);
    DestroyTempoProcessor();  // twice is harmless
}

// Without Initialize, the setters keep their values but there is no stream: length and position
// read 0, and SetPosition has no effect.
TEST(TempoDetachedTest, SettersStoreAndQueriesReadZero) {
    SoundTouchProcessor p;
    p.SetTempo(50.0f);
    p.SetPitch(-3.0f);
    p.SetRate(1.5f);
    EXPECT_EQ(p.GetTempo(), 50.0f);
    EXPECT_EQ(p.GetPitch(), -3.0f);
    EXPECT_EQ(p.GetRate(), 1.5f);
    EXPECT_FALSE(p.IsActive());
    EXPECT_EQ(p.GetLength(), 0.0);
    EXPECT_EQ(p.GetPosition(), 0.0);
    p.SetPosition(10.0);
    EXPECT_EQ(p.GetPosition(), 0.0);
    EXPECT_EQ(p.GetSourceChannel(), 0u);
}

TEST_F(TempoTest, InitializeAppliesStoredValuesAndTheSevenOptions) {
    AppSettings& s = TheSettings();
    s.antiAliasFilter = false;
    s.aaFilterLength = 64;
    s.quickAlgorithm = true;
    s.sequenceMs = 0;
    s.seekWindowMs = 0;
    s.overlapMs = 12;
    s.preventClick = true;
    const HSTREAM source = Decoder(Tone(2.0, "opts"));
    ASSERT_NE(source, 0u);
    SoundTouchProcessor p;
    p.SetTempo(25.0f);
    p.SetPitch(2.0f);
    const HSTREAM out = p.Initialize(source, 8000.0f);
    ASSERT_NE(out, 0u);
    EXPECT_TRUE(p.IsActive());
    EXPECT_EQ(p.GetSourceChannel(), source);
    const struct { DWORD attrib; float value; } expected[] = {
        {BASS_ATTRIB_TEMPO_OPTION_USE_AA_FILTER, 0.0f},
        {BASS_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH, 64.0f},  // sent with the filter off
        {BASS_ATTRIB_TEMPO_OPTION_USE_QUICKALGO, 1.0f},
        {BASS_ATTRIB_TEMPO_OPTION_SEQUENCE_MS, 0.0f},
        {BASS_ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS, 0.0f},
        {BASS_ATTRIB_TEMPO_OPTION_OVERLAP_MS, 12.0f},
        {BASS_ATTRIB_TEMPO_OPTION_PREVENT_CLICK, 1.0f},
        {BASS_ATTRIB_TEMPO, 25.0f},
        {BASS_ATTRIB_TEMPO_PITCH, 2.0f},
        {BASS_ATTRIB_TEMPO_FREQ, 8000.0f},
    };
    for (const auto& e : expected) EXPECT_FLOAT_EQ(Attribute(out, e.attrib), e.value) << std::hex << e.attrib;
    p.SetRate(0.5f);
    // Rate scales the output frequency: 8000 × 0.5 = 4000 Hz.
    EXPECT_FLOAT_EQ(Attribute(out, BASS_ATTRIB_TEMPO_FREQ), 4000.0f);
}

TEST_F(TempoTest, ReleaseFreesTheSourceWithTheTempoStream) {
    const HSTREAM source = Decoder(Tone(1.0, "own"));
    SoundTouchProcessor p;
    const HSTREAM out = p.Initialize(source, 8000.0f);
    ASSERT_NE(out, 0u);
    p.Release();
    EXPECT_FALSE(p.IsActive());
    EXPECT_TRUE(Gone(out));
    EXPECT_TRUE(Gone(source));
    p.Release();  // nothing left to free
}

TEST_F(TempoTest, FailedInitializeLeavesTheSourceToTheCaller) {
    SoundTouchProcessor p;
    // A zero handle fails, and the processor stays inactive.
    EXPECT_EQ(p.Initialize(0, 44100.0f), 0u);
    EXPECT_FALSE(p.IsActive());
    const HSTREAM playable = BASS_StreamCreateFile(FALSE, Tone(1.0, "p").c_str(), 0, 0, BASS_SAMPLE_FLOAT);
    ASSERT_NE(playable, 0u);
    // A playable stream that is not a decode stream is refused and left unfreed for the caller.
    EXPECT_EQ(p.Initialize(playable, 8000.0f), 0u);  // not a decode channel
    EXPECT_FALSE(Gone(playable));
    BASS_StreamFree(playable);
}

TEST_F(TempoTest, LengthAndSeeksAreInSourceSecondsWhateverTheTempo) {
    const HSTREAM source = Decoder(Tone(6.0, "len"));
    SoundTouchProcessor p;
    p.SetTempo(100.0f);
    ASSERT_NE(p.Initialize(source, 8000.0f), 0u);
    // Tempo +100 doubles the playback speed, yet the length still reads the source's 6 s, and
    // seeks use the same scale.
    EXPECT_NEAR(p.GetLength(), 6.0, 0.01);
    p.SetPosition(2.5);
    EXPECT_NEAR(p.GetPosition(), 2.5, 0.05);
    p.SetPosition(0.0);
    EXPECT_NEAR(p.GetPosition(), 0.0, 0.05);
}

// Playback speed as seen through the position: source seconds advanced per
// second of wall-clock time while playing. Tolerance 20%: the output clock
// is real time and CI machines are busy.
TEST_F(TempoTest, TempoAndRateChangeHowFastThePositionMoves) {
    // The speed is (1 + tempo / 100) × rate: +100 gives 2, -50 gives 0.5, and rate 2 gives 2.
    // Pitch alone leaves the speed at 1.
    const struct { float tempo, pitch, rate; double speed; } cases[] = {
        {0, 0, 1, 1.0}, {100, 0, 1, 2.0}, {-50, 0, 1, 0.5}, {0, 12, 1, 1.0}, {0, 0, 2, 2.0},
    };
    const std::string path = Tone(20.0, "speed");
    for (const auto& c : cases) {
        const HSTREAM source = Decoder(path);
        SoundTouchProcessor p;
        p.SetTempo(c.tempo);
        p.SetPitch(c.pitch);
        p.SetRate(c.rate);
        const HSTREAM out = p.Initialize(source, 8000.0f);
        ASSERT_NE(out, 0u);
        ASSERT_TRUE(BASS_ChannelPlay(out, FALSE));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // past the start-up
        const auto t0 = std::chrono::steady_clock::now();
        const double p0 = p.GetPosition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const double p1 = p.GetPosition();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The tolerance is 20% of the expected speed, so the 2.0 cases pass between 1.6 and 2.4.
        EXPECT_NEAR((p1 - p0) / wall, c.speed, c.speed * 0.2)
            << "tempo " << c.tempo << " pitch " << c.pitch << " rate " << c.rate;
    }
}

}  // namespace
}  // namespace tl::test
