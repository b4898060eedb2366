// The Speedy and Signalsmith engines in the real playback path: chosen by
// the setting, playing on the audio layer's update thread, ending with the
// end sync, restarting after the end, and keeping the position when the
// engine changes under a playing track.

#include <chrono>
#include <fstream>
#include <thread>

#include "audio/engine/engine_env.h"
#include "audio/engine/loading.h"
#include "audio/engine/transport.h"

namespace tl::test {
namespace {

class TempoEnginesPlaybackTest : public EngineTest {
protected:
    static TempoProcessor* Current() { return CurrentTempoProcessor(); }
    static double Position() {
        TempoProcessor* p = CurrentTempoProcessor();
        return p != nullptr && p->IsActive() ? p->GetPosition() : -1.0;
    }
    // Source seconds per second heard while playing (the heard output,
    // not the wall clock: a busy machine may starve the device).
    static double MeasuredSpeed() {
        const HSTREAM out = TheEngine().outputStream;
        auto heard = [out] { return BASS_ChannelBytes2Seconds(out, BASS_ChannelGetPosition(out, BASS_POS_BYTE)); };
        std::this_thread::sleep_for(std::chrono::milliseconds(400));  // past the start-up
        const double p0 = Position(), h0 = heard();
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        return (Position() - p0) / (heard() - h0);
    }
};

TEST_F(TempoEnginesPlaybackTest, EachEnginePlaysAtItsTempoEndsAndStartsAgainAfterASeek) {
    const std::string path = Tone(4.0, "play", 22050, 2);
    TheSettings().autoAdvance = false;
    TheSettings().playbackTempo = 100.0f;
    for (int engine : {kTempoSpeedy, kTempoSignalsmith}) {
        SCOPED_TRACE(engine);
        TheSettings().tempoAlgorithm = engine;
        ASSERT_TRUE(OpenLocation(path));
        ASSERT_NE(Current(), nullptr);
        EXPECT_EQ(Current()->GetAlgorithm(), engine);
        EXPECT_NE(TheEngine().sourceStream, 0u);  // kept by the loader for these engines
        // Loose: the source is read ahead of what is heard by a buffer whose
        // fill wavers on a busy machine. The exact tempo is checked offline.
        const double speed = MeasuredSpeed();
        EXPECT_GT(speed, 1.4);
        EXPECT_LT(speed, 2.6);
        const auto ended = WaitFor(WM_COMMAND, 1, 6000);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].wParam, 204u);

        SeekTo(1.0);  // after the end: plays again from there
        Play();
        EXPECT_EQ(BASS_ChannelIsActive(TheEngine().outputStream), BASS_ACTIVE_PLAYING);
        const double before = Position();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_GT(Position(), before + 0.3);
        EXPECT_EQ(WaitFor(WM_COMMAND, 1, 6000).size(), 1u);  // and ends again
    }
}

TEST_F(TempoEnginesPlaybackTest, SwitchingEnginesMidTrackKeepsThePosition) {
    const std::string path = Tone(65.0, "long");
    ThePlaylist().entries = {path};
    TheSettings().rememberPosMinutes = 1;
    TheSettings().tempoAlgorithm = kTempoSoundTouch;
    PlayIndex(0, true);
    SeekTo(30.0);
    double expected = 30.0;
    for (int engine : {kTempoSpeedy, kTempoSignalsmith, kTempoSoundTouch, kTempoSignalsmith}) {
        SCOPED_TRACE(engine);
        expected = Position();
        TheSettings().tempoAlgorithm = engine;
        PlayIndex(0, true);  // the next load of the playing entry
        ASSERT_NE(Current(), nullptr);
        EXPECT_EQ(Current()->GetAlgorithm(), engine);
        // The engines with their own stream report the source's position,
        // which runs ahead of what is heard by what they have buffered.
        EXPECT_NEAR(Position(), expected, 1.5);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_GT(expected, 29.5);
}

TEST_F(TempoEnginesPlaybackTest, HandEditedExtremesAreHeldInRange) {
    {
        std::ofstream ini(dir.File("Tunelark.ini"));
        ini << "[Playback]\nTempo=900\nPitch=-30\n[Advanced]\nTempoAlgorithm=1\n[Signalsmith]\nPreset=5\n";
    }
    LoadSettings();
    EXPECT_EQ(TheSettings().preset, 1);
    for (int engine : {kTempoSpeedy, kTempoSignalsmith}) {
        TheSettings().tempoAlgorithm = engine;
        ASSERT_TRUE(OpenLocation(Tone(1.0, "x")));
        EXPECT_EQ(Current()->GetAlgorithm(), engine);
        EXPECT_EQ(Current()->GetTempo(), 200.0f);
        EXPECT_EQ(Current()->GetPitch(), -12.0f);
    }
}

}  // namespace
}  // namespace tl::test
