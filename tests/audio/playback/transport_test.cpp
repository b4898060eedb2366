// Transport, navigation and chapter seeking on real files through the audio
// layer (SDL dummy output), with recorded speech and a scripted window host.
#include "audio/engine/transport.h"

#include <string>
#include <vector>

#include "audio/effects/effect_params.h"
#include "audio/engine/chapters.h"
#include "audio/engine/engine_env.h"
#include "audio/engine/loading.h"
#include "audio/engine/track_info.h"

namespace tl::test {
namespace {

class TransportTest : public EngineTest {
protected:
    // Track-change speech is turned off, so speech->Last() only holds what the command under test
    // said.
    void SetUp() override {
        EngineTest::SetUp();
        // If the base setup failed, the setting below is skipped.
        if (HasFatalFailure()) return;
        TheSettings().speechTrackChange = false;
    }

    // A playlist of `count` tones of `seconds` each (8 kHz mono WAV).
    void MakePlaylist(int count, double seconds = 10.0) {
        ThePlaylist().Clear();
        for (int i = 0; i < count; ++i) {
            const std::string path = Tone(seconds, "t" + std::to_string(i));
            // An ASSERT in a void helper only leaves the helper, so the calling test goes on with
            // a shorter list.
            ASSERT_FALSE(path.empty());
            ThePlaylist().entries.push_back(path);
        }
    }
    // Opens entry `index` paused at `position` seconds.
    void OpenPausedAt(int index, double position) {
        // The entry is opened paused, so the position after the seek does not drift while it is
        // checked.
        PlayIndex(index, false);
        ASSERT_NE(TheEngine().outputStream, 0u);
        SeekTo(position);
    }
    static double Position() { return CurrentPosition(); }
    static DWORD Activity() { return BASS_ChannelIsActive(TheEngine().outputStream); }
    static int Current() { return ThePlaylist().currentIndex; }
    std::string Spoken() {
        Pump();
        return speech->Last();
    }
};

TEST_F(TransportTest, PreviousTrackRestartsOrGoesBack) {
    MakePlaylist(3);
    struct Case {
        int index;
        double at;
        int expectedIndex;
    };
    // More than 3 s in, the same entry restarts; at 2 s, the previous entry opens; the first entry
    // has no previous and reopens itself.
    const Case cases[] = {
        {1, 3.5, 1},  // more than 3 seconds in: back to the start of the same entry
        {1, 2.0, 0},  // otherwise the previous entry
        {0, 2.0, 0},  // the first entry reopens itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        OpenPausedAt(c.index, c.at);
        EXPECT_NEAR(Position(), c.at, 0.1);
        PreviousTrack();
        EXPECT_EQ(Current(), c.expectedIndex);
        // Whichever entry ends up current, it starts near 0.
        EXPECT_LT(Position(), 0.5);
    }
}

TEST_F(TransportTest, NextTrackFollowsRepeatAndShuffle) {
    MakePlaylist(3, 2.0);
    AppSettings& s = TheSettings();

    // In repeat-track mode, the next command reopens index 1 from its start and plays it.
    s.repeatMode = kRepeatTrack;  // the next command replays the current entry
    OpenPausedAt(1, 1.5);
    NextTrack(true);
    EXPECT_EQ(Current(), 1);
    EXPECT_LT(Position(), 0.5);
    EXPECT_EQ(Activity(), BASS_ACTIVE_PLAYING);

    s.repeatMode = kRepeatAll;  // past the end wraps
    PlayIndex(2, true);
    NextTrack(true);
    EXPECT_EQ(Current(), 0);

    // In repeat-off mode, going past the last entry keeps index 2 with its stream open, not
    // playing, at position 0.
    s.repeatMode = kRepeatOff;  // past the end stops at 0, track kept
    PlayIndex(2, true);
    NextTrack(true);
    EXPECT_EQ(Current(), 2);
    ASSERT_NE(TheEngine().outputStream, 0u);
    EXPECT_NE(Activity(), BASS_ACTIVE_PLAYING);
    EXPECT_LT(Position(), 0.1);

    s.shuffle = true;  // never the same entry again
    // With three entries, each of five shuffled steps must land on an entry other than the current
    // one.
    for (int i = 0; i < 5; ++i) {
        const int before = Current();
        NextTrack(true);
        EXPECT_NE(Current(), before);
    }
}

TEST_F(TransportTest, ShuffleWithOneEntryAdvancesAndStops) {
    MakePlaylist(1, 2.0);
    TheSettings().shuffle = true;
    PlayIndex(0, true);
    // With a single entry, shuffle has nothing else to pick, so it stays at 0 and stops.
    NextTrack(true);
    EXPECT_EQ(Current(), 0);
    EXPECT_NE(Activity(), BASS_ACTIVE_PLAYING);
}

TEST_F(TransportTest, NextTrackPausedLeavesTheNewEntryAtItsStart) {
    MakePlaylist(2, 2.0);
    // With autoAdvance off, a track end moves to the next entry but leaves it paused; at the end
    // of the list it stops on the last entry.
    TheSettings().autoAdvance = false;
    PlayIndex(0, true);
    OnTrackEnd();
    EXPECT_EQ(Current(), 1);
    EXPECT_EQ(Activity(), BASS_ACTIVE_PAUSED);
    OnTrackEnd();  // end of the list: stopped
    EXPECT_EQ(Current(), 1);
    EXPECT_NE(Activity(), BASS_ACTIVE_PLAYING);
}

TEST_F(TransportTest, EndOfTrackAdvancesThroughTheCommand) {
    MakePlaylist(2, 0.4);
    PlayIndex(0, true);
    // The 0.4 s tracks end quickly. The end posts one WM_COMMAND with wParam 204 to the host
    // within 10 s, and the test hands its lParam on as the host window would.
    const auto ends = WaitFor(WM_COMMAND, 1, 10000);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].wParam, 204u);
    OnNextTrackCommand(ends[0].lParam);
    EXPECT_EQ(Current(), 1);
    EXPECT_EQ(Activity(), BASS_ACTIVE_PLAYING);
}

TEST_F(TransportTest, SeekingIsHeldWithinTheTrack) {
    MakePlaylist(1, 20.0);
    OpenPausedAt(0, 10.0);
    // Seeks clamp into the track: from 10 s, -30 lands at 0; from 5 s, +100 stops at the 20 s end;
    // an absolute -4 gives 0.
    SeekBy(-30);
    EXPECT_NEAR(Position(), 0.0, 0.1);
    SeekBy(5);
    EXPECT_NEAR(Position(), 5.0, 0.1);
    SeekBy(100);
    EXPECT_NEAR(Position(), 20.0, 0.2);
    SeekTo(-4);
    EXPECT_NEAR(Position(), 0.0, 0.1);
    SeekTo(12.5);
    EXPECT_NEAR(Position(), 12.5, 0.1);

    // While isOpening is set, the seek is dropped silently, so the position stays at 12.5 and
    // nothing is spoken.
    TheEngine().isOpening = true;  // a seek that arrives while a track opens
    SeekBy(3);
    TheEngine().isOpening = false;
    EXPECT_NEAR(Position(), 12.5, 0.1);
    EXPECT_TRUE(speech->said.empty());
}

TEST_F(TransportTest, SeekTracksStaysWithinThePlaylist) {
    MakePlaylist(3, 2.0);
    PlayIndex(1, true);
    // Track steps clamp at the playlist ends instead of wrapping: from 1, +5 gives 2 and -10 gives
    // 0.
    SeekTracks(5);
    EXPECT_EQ(Current(), 2);
    SeekTracks(-10);
    EXPECT_EQ(Current(), 0);
}

TEST_F(TransportTest, StopKeepsAFileAndPlayStartsItAtZero) {
    MakePlaylist(1, 10.0);
    OpenPausedAt(0, 4.0);
    Play();
    EXPECT_EQ(Activity(), BASS_ACTIVE_PLAYING);
    // Stop keeps the stream open and rewinds to 0, so the next Play restarts the same file.
    Stop();
    ASSERT_NE(TheEngine().outputStream, 0u);
    EXPECT_NE(Activity(), BASS_ACTIVE_PLAYING);
    EXPECT_LT(Position(), 0.1);
    Play();
    EXPECT_EQ(Activity(), BASS_ACTIVE_PLAYING);
    EXPECT_LT(Position(), 1.0);
}

TEST_F(TransportTest, PlayWithoutTrackOpensCurrentOrFirstEntry) {
    MakePlaylist(2, 2.0);
    // With no current entry, Play opens entry 0.
    Play();  // no current entry: the first one
    EXPECT_EQ(Current(), 0);
    EXPECT_EQ(Activity(), BASS_ACTIVE_PLAYING);

    FreeCurrentTrack();
    ThePlaylist().currentIndex = 1;
    // After FreeCurrentTrack, PlayPause opens the entry at currentIndex; later calls toggle
    // between paused and playing.
    PlayPause();
    EXPECT_EQ(Current(), 1);
    ASSERT_NE(TheEngine().outputStream, 0u);
    EXPECT_EQ(Activity(), BASS_ACTIVE_PLAYING);
    PlayPause();
    EXPECT_EQ(Activity(), BASS_ACTIVE_PAUSED);
    PlayPause();
    EXPECT_EQ(Activity(), BASS_ACTIVE_PLAYING);
}

TEST_F(TransportTest, PauseStepsBackByTheRewindSetting) {
    MakePlaylist(1, 10.0);
    // A 2000 ms rewind means pausing at about 5 s leaves about 3 s; the 0.3 s tolerance covers
    // playback between Play and Pause.
    TheSettings().rewindOnPauseMs = 2000;
    OpenPausedAt(0, 5.0);
    Play();
    Pause();
    EXPECT_EQ(Activity(), BASS_ACTIVE_PAUSED);
    EXPECT_NEAR(Position(), 3.0, 0.3);
    SeekTo(1.0);
    Pause();  // never before the start
    EXPECT_NEAR(Position(), 0.0, 0.1);
}

TEST_F(TransportTest, VanishedOutputIsForgottenAndPlayReopens) {
    MakePlaylist(1, 10.0);
    PlayIndex(0, true);
    const HSTREAM gone = TheEngine().outputStream;
    // Both engine handles are cleared by the next command that finds the freed output, here
    // SeekBy. Play then opens the track again.
    DestroyTempoProcessor();  // frees the output stream behind the engine's back
    ASSERT_EQ(BASS_ChannelIsActive(gone), BASS_ACTIVE_STOPPED);
    SeekBy(5);
    EXPECT_EQ(TheEngine().outputStream, 0u);
    EXPECT_EQ(TheEngine().sourceStream, 0u);
    Play();
    EXPECT_NE(TheEngine().outputStream, 0u);
    EXPECT_EQ(Activity(), BASS_ACTIVE_PLAYING);
}

TEST_F(TransportTest, VolumeIsClampedAppliedAndSpoken) {
    struct Case {
        bool amplify;
        float start;
        int presses;  // positive: up, negative: down
        float expected;
        const char* spoken;
    };
    // Judging by the cases, each press moves 0.02, as 0.5 becomes 0.52. Volume is capped at 1.0,
    // or at 4.0 when amplify is allowed, held at 0 or above, and spoken as a percentage.
    const Case cases[] = {
        {false, 1.0f, 1, 1.0f, "Volume 100%"},
        {true, 3.9f, 10, 4.0f, "Volume 400%"},
        {false, 0.01f, -3, 0.0f, "Volume 0%"},
        {false, 0.5f, 1, 0.52f, "Volume 52%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spoken);
        TheSettings().allowAmplify = c.amplify;
        TheSettings().playbackVolume = c.start;
        for (int i = 0; i < std::abs(c.presses); ++i) c.presses > 0 ? VolumeUp() : VolumeDown();
        EXPECT_NEAR(CurrentVolume(), c.expected, 1e-4);
        // The same value reaches the shared effect parameter used for volume.
        EXPECT_NEAR(ParamValues[kParamVolume].load(), c.expected, 1e-4);
        EXPECT_EQ(Spoken(), c.spoken);
    }
    speech->said.clear();
    // With speechVolume off, a volume change is applied without any announcement.
    TheSettings().speechVolume = false;
    SetVolume(0.3f);
    Pump();
    EXPECT_TRUE(speech->said.empty());
}

TEST_F(TransportTest, LegacyVolumeAndMuteSetTheChannelAttribute) {
    MakePlaylist(1, 5.0);
    // In legacy mode the channel attribute is the square of the volume: 0.5 gives 0.25, and 0.8
    // gives 0.64.
    TheSettings().legacyVolume = true;
    PlayIndex(0, true);
    auto attribute = [] {
        float v = -1;
        BASS_ChannelGetAttribute(TheEngine().outputStream, BASS_ATTRIB_VOL, &v);
        return v;
    };
    SetVolume(0.5f);
    EXPECT_NEAR(attribute(), 0.25f, 1e-4);
    ToggleMute();
    EXPECT_TRUE(IsMuted());
    EXPECT_EQ(Spoken(), "Muted");
    EXPECT_EQ(attribute(), 0.0f);
    // While muted, the attribute stays at 0 but the new volume is kept, so unmuting applies 0.8
    // squared.
    SetVolume(0.8f);  // stays silent while muted
    EXPECT_EQ(attribute(), 0.0f);
    ToggleMute();
    EXPECT_EQ(Spoken(), "Unmuted");
    EXPECT_NEAR(attribute(), 0.64f, 1e-4);
}

TEST_F(TransportTest, RepeatAndShuffleAreSpokenAndSaved) {
    const char* repeats[] = {"Repeat track", "Repeat all", "Repeat off"};
    // Starting from off, repeat cycles through track, all and off, matching stored modes 1, 2 and
    // 0.
    for (int i = 0; i < 3; ++i) {
        CycleRepeat();
        EXPECT_EQ(Spoken(), repeats[i]);
        EXPECT_EQ(TheSettings().repeatMode, (i + 1) % 3);
    }
    ToggleShuffle();
    EXPECT_EQ(Spoken(), "Shuffle on");
    // Host check 215 mirrors the shuffle state. Resetting and then loading the settings file from
    // the test dir proves that the toggle was saved.
    EXPECT_TRUE(fake.host.checks[215]);
    ResetSettings();
    UseSettingsPath(dir.File("Tunelark.ini"));
    LoadSettings();
    EXPECT_TRUE(TheSettings().shuffle);
    ToggleShuffle();
    EXPECT_EQ(Spoken(), "Shuffle off");
    EXPECT_FALSE(fake.host.checks[215]);
}

// With no track, each command is a no-op: no stream opens, both chapter moves return false, and
// nothing is spoken.
TEST_F(TransportTest, CommandsWithoutTrackDoNothing) {
    Pause();
    Stop();
    SeekBy(10);
    SeekTo(10);
    SeekTracks(1);
    NextTrack(true);
    PreviousTrack();
    EXPECT_FALSE(NextChapter());
    EXPECT_FALSE(PreviousChapter());
    EXPECT_EQ(TheEngine().outputStream, 0u);
    EXPECT_TRUE(speech->said.empty());
}

// ---- chapters through the seek commands ----

class ChapterSeekTest : public TransportTest {
protected:
    // A 60-second Ogg Vorbis file with chapters at 0, 20 and 40 seconds.
    void OpenBook() {
        // The 60 s mono file carries three chapters and is opened paused, so each seek below
        // starts from a still position.
        FileRecipe recipe;
        recipe.format = AudioFormat::OggVorbis;
        recipe.tone = ToneRecipe{60.0, 8000, 1};
        recipe.chapters = {{0, 20, "Intro"}, {20, 40, "Middle"}, {40, 60, "End"}};
        const std::string path = dir.File("book.ogg");
        ASSERT_TRUE(MakeAudioFile(path, recipe));
        ThePlaylist().Clear();
        ThePlaylist().entries = {path};
        PlayIndex(0, false);
        ASSERT_EQ(Chapters().size(), 3u);
    }
};

TEST_F(ChapterSeekTest, NextAndPreviousChapterSeekAndAnnounce) {
    OpenBook();
    struct Case {
        double at;
        bool next;
        double expected;  // position after the command
        const char* spoken;
    };
    // Next chapter skips a start that is less than 0.5 s ahead. Previous chapter goes to the prior
    // chapter when 2 s into one, but to the chapter's own start when 10 s in. From within the
    // first chapter it goes to 0 and says "Beginning".
    const Case cases[] = {
        {5.0, true, 20.0, "Chapter 2: Middle"},
        {19.7, true, 40.0, "Chapter 3: End"},  // within half a second: the one after
        {42.0, false, 20.0, "Chapter 2: Middle"},  // 2 s into chapter 3: chapter 2
        {50.0, false, 40.0, "Chapter 3: End"},     // 10 s in: its own start
        {2.0, false, 0.0, "Beginning"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        SeekTo(c.at);
        EXPECT_TRUE(c.next ? NextChapter() : PreviousChapter());
        EXPECT_NEAR(Position(), c.expected, 0.1);
        EXPECT_EQ(Spoken(), c.spoken);
    }
    SeekTo(45.0);
    speech->said.clear();
    // There is no chapter after 40 s, so NextChapter returns false and speaks nothing.
    EXPECT_FALSE(NextChapter());
    Pump();
    EXPECT_TRUE(speech->said.empty());
}

}  // namespace
}  // namespace tl::test
