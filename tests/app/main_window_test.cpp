// The main window's handler on a scripted host and the real audio layer
// (SDL dummy driver): creation and destruction, files handed over by a
// second start, batch opening, commands and the shell's dialogs.
#include "app/main_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/messages.h"
#include "core/speech_queue.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/loading.h"
#include "audio/engine/transport.h"
#include "audio/tempo/tempo_processor.h"
#include "platform/ini/ini.h"
#include "db/database.h"
#include "fakes/fake_host.h"
#include "fakes/recording_speech_kit.h"
#include "fixtures/audio_fixtures.h"
#include "playlist/playlist.h"
#include "settings/settings.h"

namespace tl {
namespace {

using test::AudioFormat;

// Runs MainWindowProc directly, with a fake host, a recording speech kit, a fake tick source and a
// per-test settings file and database.
class MainWindowTest : public ::testing::Test {
protected:
    // The three 10 s mono 22050 Hz tones and the playlist are made once and shared by every test
    // in the suite.
    static void SetUpTestSuite() {
        files = new test::TempDir();
        for (const char* stem : {"a", "b", "c"})
            ASSERT_FALSE(test::MakeTone(*files, AudioFormat::Wav, 10, 22050, 1, stem).empty());
        // The playlist names its files relative to its own folder; the tests expect them expanded
        // to the full paths of b.wav and c.wav.
        std::ofstream(files->File("list.m3u")) << "#EXTM3U\nb.wav\nc.wav\n";
    }
    static void TearDownTestSuite() {
        delete files;
        files = nullptr;
    }
    static std::string F(const char* name) { return files->File(name); }

    // Settings, the playlist and the pending-open list are global, so each of them is reset before
    // every test.
    void SetUp() override {
        ResetSettings();
        TheSettings().checkForUpdates = false;  // no release check against the real host
        UseSettingsPath(dir.File("Tunelark.ini"));
        ASSERT_TRUE(OpenDatabaseAt(dir.File("Tunelark.db")));
        ThePlaylist().Clear();
        // Forwarded files wait in this list until a batch opens them.
        PendingOpenList().clear();
        log = std::make_shared<test::SpeechLog>();
        SetSpeechKit(std::make_unique<test::RecordingSpeechKit>(log));
        // The window reads time from the member tick, so a test moves time with tick += instead of
        // waiting.
        SetTickSource([this] { return tick; });
    }
    void TearDown() override {
        // Tests that destroy the window themselves clear created first, so it is not destroyed
        // twice.
        if (created) MainWindowProc(WM_DESTROY, 0, 0);
        CloseDatabase();
        // The tick lambda captures this fixture, so it is cleared before the fixture goes away.
        SetTickSource({});
        SetSpeechKit(nullptr);
        ThePlaylist().Clear();
    }
    void Create() {
        ASSERT_EQ(MainWindowProc(WM_CREATE, 0, 0), 0);
        // WM_CREATE alone does not open any audio; the start finishes on this message.
        MainWindowProc(WMU_FINISH_START, 0, 0);  // as the loop does once the window shows
        created = true;
    }
    void Pump() {
        // Delivers every posted message to the window handler, in the order posted.
        host().Pump([](const test::PostedMessage& m) { MainWindowProc(m.msg, m.wParam, m.lParam); });
    }
    void Command(int id, intptr_t lParam = 0) {
        MainWindowProc(WM_COMMAND, uintptr_t(id), lParam);
        // Pumping afterwards lets posted follow-ups, such as speech, reach the log before the test
        // checks it.
        Pump();
    }
    // Acts as a second start handing over a path as UTF-16LE bytes in WM_COPYDATA. The tests pass
    // 1 for the first file of a burst and 2 for the files after it.
    intptr_t Forward(const std::string& path, uintptr_t dwData = 1) {
        const std::vector<uint8_t> bytes = Utf16LeBytes(path);
        CopyDataStruct cds{dwData, uint32_t(bytes.size()), bytes.data()};
        return MainWindowProc(WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&cds));
    }
    test::FakeHost& host() { return fake.host; }

    static test::TempDir* files;
    test::TempDir dir;
    test::ScopedFakeHost fake;
    std::shared_ptr<test::SpeechLog> log;
    uint32_t tick = 1000;
    bool created = false;
};
test::TempDir* MainWindowTest::files = nullptr;

TEST_F(MainWindowTest, CreateStartsTimersAndShowsTheEmptyStatus) {
    Create();
    // The status timer runs every 250 ms and the scheduler every 60000 ms; command 215 (shuffle)
    // starts out unchecked.
    EXPECT_EQ(host().timers[TIMER_STATUS], 250u);
    EXPECT_EQ(host().timers[TIMER_SCHEDULER], 60000u);
    EXPECT_EQ(host().checks[215], false);
    EXPECT_EQ(host().status[0], "--:-- / --:--");
    EXPECT_EQ(host().status[1], "Vol: 100%");
    EXPECT_EQ(host().status[2], "");
    EXPECT_EQ(ThePlaylist().currentIndex, -1);
}

// The status timer wakes the program only while the status can change by
// itself; whatever changes it otherwise arrives as a message and is shown.
TEST_F(MainWindowTest, StatusTimerRunsOnlyWhileSomethingMoves) {
    // True while the status timer is registered with the host.
    auto running = [&] { return host().timers.count(TIMER_STATUS) == 1; };
    // This lambda hides the fixture's tick counter inside this test; it sends one status-timer
    // message.
    auto tick = [&] { MainWindowProc(WM_TIMER, TIMER_STATUS, 0); };
    Create();
    tick();
    EXPECT_FALSE(running()) << "nothing loaded";
    EXPECT_EQ(host().status[0], "--:-- / --:--");

    // One step of volume down takes 100% to 98%.
    Command(208);  // volume down: a key wakes the timer, its tick shows it
    EXPECT_TRUE(running());
    tick();
    EXPECT_EQ(host().status[1], "Vol: 98%");
    EXPECT_FALSE(running());

    ThePlaylist().entries = {F("a.wav")};
    Command(212);  // play
    ASSERT_EQ(BASS_ChannelIsActive(TheEngine().outputStream), BASS_ACTIVE_PLAYING);
    for (int i = 0; i < 3; ++i) {
        tick();
        EXPECT_TRUE(running()) << "playing";
    }
    EXPECT_EQ(host().status[2].rfind("Playing", 0), 0u) << host().status[2];

    Command(213);  // pause
    tick();
    EXPECT_EQ(host().status[2].rfind("Paused", 0), 0u) << host().status[2];
    EXPECT_FALSE(running()) << "paused";
    const std::string pausedAt = host().status[0];
    EXPECT_NE(pausedAt, "--:-- / --:--");

    Command(207);  // volume up while paused
    tick();
    EXPECT_EQ(host().status[1], "Vol: 100%");
    EXPECT_EQ(host().status[0], pausedAt);
    EXPECT_FALSE(running());

    // A play from outside the main window's messages (the Playlist dialog,
    // say) refreshes the status, which wakes the timer.
    PlayIndex(0, true);
    EXPECT_TRUE(running());
    Command(202);  // stop
    tick();
    EXPECT_FALSE(running()) << "stopped";

    // created is cleared so that TearDown does not send a second WM_DESTROY.
    created = false;
    MainWindowProc(WM_DESTROY, 0, 0);
    // A command posted after the destroy must not start the status timer again.
    PostToMain(WM_COMMAND, 208);
    Pump();
    EXPECT_FALSE(running()) << "no timer once the window is gone";
}

TEST_F(MainWindowTest, CommandLineFilesAreExpandedAndTheFirstPlays) {
    // The missing file and the URL do not make it into the list, and list.m3u is expanded to b and
    // c. Nothing plays until the window is created.
    OpenCommandLineFiles({F("a.wav"), "/no/such/file.mp3", "http://example.com/x.mp3", F("list.m3u")});
    EXPECT_EQ(ThePlaylist().entries, (std::vector<std::string>{F("a.wav"), F("b.wav"), F("c.wav")}));
    EXPECT_EQ(ThePlaylist().currentIndex, -1);
    Create();
    EXPECT_EQ(ThePlaylist().currentIndex, 0);
    EXPECT_NE(TheEngine().outputStream, 0u);
    MainWindowProc(WM_TIMER, TIMER_STATUS, 0);
    EXPECT_EQ(host().status[2].rfind("Playing", 0), 0u) << host().status[2];
}

// The window shows before the audio starts: the start finishes on the
// message it posts, or on whatever reaches the window first (a key pressed
// at once acts on the command-line file, which plays exactly once).
TEST_F(MainWindowTest, TheFirstMessageFinishesTheStartBeforeItActs) {
    // Only WM_CREATE is sent, so the start is left waiting for WMU_FINISH_START.
    OpenCommandLineFiles({F("a.wav")});
    ASSERT_EQ(MainWindowProc(WM_CREATE, 0, 0), 0);
    created = true;
    EXPECT_EQ(TheEngine().outputStream, 0u);
    EXPECT_EQ(host().timers.count(TIMER_STATUS), 0u);
    bool posted = false;
    // Drain takes the posted messages out of the queue, so the finishing message is not delivered
    // by the pump in Command.
    for (const test::PostedMessage& m : host().Drain()) posted = posted || m.msg == WMU_FINISH_START;
    EXPECT_TRUE(posted);

    // The pause arrives first: it finishes the start, which opens a.wav, and then pauses it.
    Command(213);  // pause, before the posted start arrives
    ASSERT_NE(TheEngine().outputStream, 0u);
    EXPECT_EQ(BASS_ChannelIsActive(TheEngine().outputStream), BASS_ACTIVE_PAUSED);
    const HSTREAM stream = TheEngine().outputStream;
    // The start is already finished, so this message neither reopens nor plays the stream.
    MainWindowProc(WMU_FINISH_START, 0, 0);  // late: changes nothing
    EXPECT_EQ(TheEngine().outputStream, stream);
    EXPECT_EQ(BASS_ChannelIsActive(stream), BASS_ACTIVE_PAUSED);
    EXPECT_EQ(ThePlaylist().currentIndex, 0);
    EXPECT_EQ(host().timers[TIMER_STATUS], 250u);
}

// Without files the start restores the playlist saved at the last exit.
TEST_F(MainWindowTest, TheStartRestoresTheSavedPlaylist) {
    TheSettings().rememberState = true;
    // The playlist is written as the saved state: two tracks, with the current index at 1.
    std::ofstream(dir.File("Tunelark.ini"))
        << "[State]\nTrackCount=2\nCurrentTrack=1\n[Playlist]\nTrack0=" << F("a.wav") << "\nTrack1=" << F("b.wav")
        << "\n";
    Create();
    EXPECT_EQ(ThePlaylist().entries, (std::vector<std::string>{F("a.wav"), F("b.wav")}));
    // The saved current index is restored, and that entry is opened.
    EXPECT_EQ(ThePlaylist().currentIndex, 1);
    EXPECT_NE(TheEngine().outputStream, 0u);
}

TEST_F(MainWindowTest, CommandLineFileWithLoadFolderOpensItsFolder) {
    TheSettings().loadFolder = true;
    OpenCommandLineFiles({F("b.wav")});
    Create();
    const Playlist& list = ThePlaylist();
    // With loadFolder set, one file brings in the audio files of its folder, and b stays the
    // current entry.
    EXPECT_EQ(list.Count(), 3);  // a, b, c (the .m3u is no audio file)
    ASSERT_TRUE(list.ValidIndex(list.currentIndex));
    EXPECT_EQ(list.entries[list.currentIndex], F("b.wav"));
}

TEST_F(MainWindowTest, FilesForwardedJustAfterStartAreAppendedWithoutPlaying) {
    OpenCommandLineFiles({F("a.wav")});
    Create();
    // Only 100 ms of the tick source after the start, so forwarded files join the playlist at once
    // instead of starting a batch.
    tick += 100;
    EXPECT_EQ(Forward(F("b.wav")), 1);
    // Each forwarded file is appended: b.wav, then the expansion of list.m3u (b and c).
    EXPECT_EQ(Forward(F("list.m3u"), 2), 1);
    EXPECT_EQ(ThePlaylist().entries,
              (std::vector<std::string>{F("a.wav"), F("b.wav"), F("b.wav"), F("c.wav")}));
    EXPECT_EQ(ThePlaylist().currentIndex, 0);
    EXPECT_EQ(host().timers.count(TIMER_BATCH_OPEN), 0u);
    EXPECT_TRUE(PendingOpenList().empty());
}

TEST_F(MainWindowTest, ABurstOfForwardedFilesReplacesThePlaylistOnce) {
    OpenCommandLineFiles({F("a.wav")});
    Create();
    // A minute after the start, a forwarded file starts a 300 ms batch instead of being appended.
    tick += 60000;
    Forward(F("c.wav"));
    EXPECT_EQ(host().timers[TIMER_BATCH_OPEN], 300u);
    // The timer entry is removed, so the next check shows that the second file sets it again.
    host().timers.erase(TIMER_BATCH_OPEN);
    tick += 100;
    Forward(F("b.wav"), 2);
    EXPECT_EQ(host().timers[TIMER_BATCH_OPEN], 300u);  // restarted by each file
    EXPECT_EQ(ThePlaylist().Count(), 1);              // nothing replaced yet

    // The expiry replaces the playlist with the burst, in arrival order, plays its first file and
    // brings the window to the front once.
    MainWindowProc(WM_TIMER, TIMER_BATCH_OPEN, 0);
    EXPECT_EQ(host().timers.count(TIMER_BATCH_OPEN), 0u);
    EXPECT_EQ(ThePlaylist().entries, (std::vector<std::string>{F("c.wav"), F("b.wav")}));
    EXPECT_EQ(ThePlaylist().currentIndex, 0);
    EXPECT_TRUE(PendingOpenList().empty());
    EXPECT_EQ(host().bringToFrontCount, 1);

    // An expiry with nothing pending changes nothing.
    MainWindowProc(WM_TIMER, TIMER_BATCH_OPEN, 0);
    EXPECT_EQ(ThePlaylist().Count(), 2);
}

TEST_F(MainWindowTest, DisableBatchDelayOpensEachBurstAtOnce) {
    TheSettings().disableBatchDelay = true;
    TheSettings().bringToFront = false;
    OpenCommandLineFiles({F("a.wav")});
    Create();
    Forward(F("b.wav"));  // within 300 ms, but the delay is off
    // The batch timer is set with a 0 ms delay, so each burst opens on the next expiry.
    EXPECT_EQ(host().timers[TIMER_BATCH_OPEN], 0u);
    MainWindowProc(WM_TIMER, TIMER_BATCH_OPEN, 0);
    EXPECT_EQ(ThePlaylist().entries, (std::vector<std::string>{F("b.wav")}));
    // Each burst replaces the playlist on its own; nothing is carried over from the burst before.
    Forward(F("c.wav"));
    MainWindowProc(WM_TIMER, TIMER_BATCH_OPEN, 0);
    EXPECT_EQ(ThePlaylist().entries, (std::vector<std::string>{F("c.wav")}));
    EXPECT_EQ(host().bringToFrontCount, 0);
}

TEST_F(MainWindowTest, SingleForwardedFileWithLoadFolderOpensItsFolder) {
    TheSettings().loadFolder = true;
    Create();
    // A forwarded burst of a single file follows the loadFolder rule: its folder is loaded and
    // that file becomes the current entry.
    Forward(F("c.wav"));
    MainWindowProc(WM_TIMER, TIMER_BATCH_OPEN, 0);
    const Playlist& list = ThePlaylist();
    ASSERT_EQ(list.Count(), 3);
    ASSERT_TRUE(list.ValidIndex(list.currentIndex));
    EXPECT_EQ(list.entries[list.currentIndex], F("c.wav"));
}

TEST_F(MainWindowTest, BadForwardedMessagesAreIgnored) {
    Create();
    // Five seconds after the start; every case below must be turned away, whatever it would
    // otherwise do.
    tick += 5000;
    const std::vector<uint8_t> good = Utf16LeBytes(F("a.wav"));
    const std::vector<uint8_t> missing = Utf16LeBytes("/no/such/file.wav");
    // Seven bytes: an odd length, cut off inside a UTF-16 character, with no terminating NUL.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 7);  // odd, no NUL
    CopyDataStruct cases[] = {
        {3, uint32_t(good.size()), good.data()},        // dwData neither 1 nor 2
        {0, uint32_t(good.size()), good.data()},
        {1, uint32_t(good.size()), nullptr},            // no data
        {1, uint32_t(missing.size()), missing.data()},  // path does not exist
        {1, uint32_t(truncated.size()), truncated.data()},
        {1, 0, good.data()},
    };
    // Each bad message still returns 1, yet nothing is queued and no batch timer starts.
    for (CopyDataStruct& c : cases)
        EXPECT_EQ(MainWindowProc(WM_COPYDATA, 0, reinterpret_cast<intptr_t>(&c)), 1);
    // An lParam of 0 (no COPYDATA struct at all) is also answered with 1.
    EXPECT_EQ(MainWindowProc(WM_COPYDATA, 0, 0), 1);
    EXPECT_TRUE(PendingOpenList().empty());
    EXPECT_EQ(host().timers.count(TIMER_BATCH_OPEN), 0u);
}

TEST_F(MainWindowTest, DestroyStopsTimersAndWritesTheSettings) {
    OpenCommandLineFiles({F("a.wav")});
    Create();
    created = false;
    MainWindowProc(WM_DESTROY, 0, 0);
    // Every timer is removed, the settings file exists on disk, and the output stream is closed.
    EXPECT_TRUE(host().timers.empty());
    struct stat st;
    EXPECT_EQ(::stat(dir.File("Tunelark.ini").c_str(), &st), 0);
    EXPECT_EQ(TheEngine().outputStream, 0u);
    // Speech is off after the window is gone. Workers may still have posted
    // messages of their own before the end; only speech counts here.
    host().Drain();
    // After the destroy, speaking posts no WMU_SPEAK message.
    Speak("after");
    for (const test::PostedMessage& m : host().Drain()) EXPECT_NE(m.msg, unsigned(WMU_SPEAK));
}

TEST_F(MainWindowTest, FilesHandedOverJustBeforeTheEndAreKept) {
    TheSettings().rememberState = true;
    OpenCommandLineFiles({F("a.wav")});
    Create();
    tick += 60000;
    // A minute after the start, so the two files start a batch that is still pending when the
    // window is destroyed.
    Forward(F("b.wav"));
    Forward(F("c.wav"), 2);
    created = false;
    // The pending burst is applied before the state is saved, so the saved playlist is b and c.
    MainWindowProc(WM_DESTROY, 0, 0);  // before the batch delay is over
    ini::Document d;
    ASSERT_TRUE(d.Load(dir.File("Tunelark.ini")));
    EXPECT_EQ(d.GetString("State", "TrackCount"), "2");
    EXPECT_EQ(d.GetString("Playlist", "Track0"), F("b.wav"));
    EXPECT_EQ(d.GetString("Playlist", "Track1"), F("c.wav"));
    EXPECT_TRUE(PendingOpenList().empty());
}

TEST_F(MainWindowTest, SpokenCommands) {
    Create();
    // Commands 221 and 250 both report the seek unit, "5 seconds"; command 215 turns shuffle on
    // and checks its menu item.
    Command(221);
    EXPECT_EQ(log->Last(), "5 seconds");
    Command(250);
    EXPECT_EQ(log->Last(), "5 seconds");
    Command(215);
    EXPECT_EQ(log->Last(), "Shuffle on");
    EXPECT_TRUE(host().checks[215]);
    const size_t said = log->said.size();
    // Ids outside the map and out-of-range members of a range say nothing.
    for (int id : {0, 9999, 6003, 7099})
        Command(id);
    EXPECT_EQ(log->said.size(), said);
}

TEST_F(MainWindowTest, SeekKeysMoveByTheCurrentUnit) {
    OpenCommandLineFiles({F("a.wav")});
    Create();
    // Paused at 0 s, so the 5 s step of command 206 lands near 5.0 without playback moving it
    // further.
    Command(213);  // paused, so the position stays put
    Command(206);
    EXPECT_NEAR(GetTempoProcessor()->GetPosition(), 5.0, 0.3);
    // Allows a 1-second unit, which command 220 then selects; command 205 steps back from about 5
    // s to about 4 s.
    TheSettings().seek1s = true;
    Command(220);  // previous unit: 1 second
    EXPECT_EQ(log->Last(), "1 second");
    Command(205);
    EXPECT_NEAR(GetTempoProcessor()->GetPosition(), 4.0, 0.3);
}

TEST_F(MainWindowTest, OpenFileWithThreeNamesKeepsTheirOrderAndExpandsPlaylists) {
    Create();
    // The dialog answers with three names, among them the playlist file in the middle.
    host().openFileAnswers.push_back({F("c.wav"), F("list.m3u"), F("a.wav")});
    Command(101);
    ASSERT_EQ(host().fileDialogs.size(), 1u);
    EXPECT_TRUE(host().fileDialogs[0].multiSelect);
    EXPECT_EQ(host().fileDialogs[0].filters.size(), 5u);
    // The order is kept and the playlist is expanded in place: c, then b and c from the list, then
    // a. The first entry plays.
    EXPECT_EQ(ThePlaylist().entries,
              (std::vector<std::string>{F("c.wav"), F("b.wav"), F("c.wav"), F("a.wav")}));
    EXPECT_EQ(ThePlaylist().currentIndex, 0);

    // No answer is queued this time, so the dialog counts as cancelled.
    Command(101);  // cancelled: nothing changes
    EXPECT_EQ(ThePlaylist().Count(), 4);
}

TEST_F(MainWindowTest, OpenFileSingleFileRules) {
    Create();
    host().openFileAnswers.push_back({F("list.m3u")});
    Command(101);
    // A single playlist file replaces the playlist with its own entries.
    EXPECT_EQ(ThePlaylist().entries, (std::vector<std::string>{F("b.wav"), F("c.wav")}));

    TheSettings().loadFolder = true;
    host().openFileAnswers.push_back({F("c.wav")});
    Command(101);
    EXPECT_EQ(ThePlaylist().Count(), 3);
    EXPECT_EQ(ThePlaylist().entries[ThePlaylist().currentIndex], F("c.wav"));
}

TEST_F(MainWindowTest, OpenUrlPrefillsFromTheClipboard) {
    Create();
    // An http URL on the clipboard, even with an upper-case scheme, prefills the dialog; the
    // nullopt answer cancels it.
    host().clipboardText = "HTTP://127.0.0.1:1/stream";
    host().textAnswers.push_back(std::nullopt);
    Command(104);
    ASSERT_EQ(host().textDialogs.size(), 1u);
    EXPECT_EQ(host().textDialogs[0].dialogId, 650);
    EXPECT_EQ(host().textDialogs[0].text, "HTTP://127.0.0.1:1/stream");
    EXPECT_TRUE(ThePlaylist().entries.empty());  // cancelled

    // An ftp URL is not offered, so the field starts out empty; the typed answer becomes the whole
    // playlist.
    host().clipboardText = "ftp://example.com/x";
    host().textAnswers.push_back(std::string("http://127.0.0.1:1/live"));
    Command(104);
    EXPECT_EQ(host().textDialogs[1].text, "");
    EXPECT_EQ(ThePlaylist().entries, (std::vector<std::string>{"http://127.0.0.1:1/live"}));
}

TEST_F(MainWindowTest, JumpToTimeSeeksOnlyForAValidAnswer) {
    OpenCommandLineFiles({F("a.wav")});
    Create();
    host().textAnswers.push_back(std::string("0:07"));
    Command(217);
    ASSERT_EQ(host().textDialogs.size(), 1u);
    EXPECT_EQ(host().textDialogs[0].dialogId, 660);
    // The field is prefilled with the current time, which starts with "0:0" a moment into the 10 s
    // tone.
    EXPECT_EQ(host().textDialogs[0].text.rfind("0:0", 0), 0u);
    EXPECT_NEAR(GetTempoProcessor()->GetPosition(), 7.0, 0.3);

    // "soon" cannot be read as a time, so no seek happens; the wider tolerance allows for the tone
    // still playing.
    host().textAnswers.push_back(std::string("soon"));
    Command(217);
    EXPECT_NEAR(GetTempoProcessor()->GetPosition(), 7.0, 0.5);
}

TEST_F(MainWindowTest, RecentFileItems) {
    Create();  // reads the (empty) recent list of the settings file
    TheSettings().recentFiles = {F("b.wav"), F("a.wav")};
    // The recent items are numbered from 6000 by list index: 6003 would be the fourth file, and
    // there are only two. 6001 opens the second file, a.wav.
    Command(6003);  // only two recent files
    EXPECT_TRUE(ThePlaylist().entries.empty());
    Command(6001);
    EXPECT_EQ(ThePlaylist().entries, (std::vector<std::string>{F("a.wav")}));
    EXPECT_EQ(ThePlaylist().currentIndex, 0);
}

TEST_F(MainWindowTest, TagWindowShowsTheFieldReadOnly) {
    OpenCommandLineFiles({F("a.wav")});
    Create();
    host().textAnswers.push_back(std::nullopt);
    // Command 270 shows dialog 910 with the Title field, read-only; the nullopt answer closes it.
    Command(270);
    ASSERT_EQ(host().textDialogs.size(), 1u);
    EXPECT_EQ(host().textDialogs[0].dialogId, 910);
    EXPECT_EQ(host().textDialogs[0].caption, "Title");
    EXPECT_TRUE(host().textDialogs[0].readOnly);
}

TEST_F(MainWindowTest, PlaylistCommandOpensTheManager) {
    Create();
    // Command 111 shows dialog 930 and no other dialog.
    Command(111);
    EXPECT_EQ(host().dialogsShown, (std::vector<int>{930}));
}

}  // namespace
}  // namespace tl
