// Keyboard Help and the key describer, spoken playback changes, the sleep
// timer with its fade, and Ctrl+D's station name: on the real audio layer
// (SDL dummy driver), a scripted window host and recorded speech.
#include "app/key_help.h"

#include <cmath>
#include <set>

#include "app/command_table.h"
#include "app/main_window.h"
#include "core/messages.h"
#include "app/playback_announce.h"
#include "app/sleep_timer.h"
#include "audio/engine/engine_env.h"
#include "audio/engine/sleep_fade.h"
#include "audio/engine/track_info.h"
#include "audio/engine/transport.h"
#include "db/database.h"
#include "fixtures/http_server.h"
#include "radio/radio_dialog_model.h"
#include "radio/station_edit.h"

namespace tl::test {
namespace {

// ---- Keyboard Help: generated from the command table ----

TEST(KeyHelpTest, EveryBoundKeyIsListedWithItsCommandName) {
    // Heading rows are left out, so only "key: command" lines can match the lookups below.
    std::set<std::string> listed;
    for (const KeyHelpRow& row : KeyHelpRows())
        if (!row.heading) listed.insert(row.text);
    // Each binding's (modifiers, key) pair goes in here; insert() returns false for its second
    // member when the pair is already present, which is how a key bound to two commands is caught.
    std::set<std::pair<int, int>> chords;
    for (const KeyBinding& b : KeyBindings()) {
        SCOPED_TRACE(KeyChordName(b.chord));
        EXPECT_FALSE(CommandName(b.command).empty()) << "command " << b.command << " has no name";
        // Every binding must show up as "<chord name>: <command name>", with exactly the text
        // KeyChordName and CommandName produce.
        EXPECT_TRUE(listed.count(KeyChordName(b.chord) + ": " + CommandName(b.command)));
        // One command per key (Ctrl+Shift+S, F1 and Shift+F1 were free).
        EXPECT_TRUE(chords.insert({b.chord.modifiers, b.chord.key}).second) << "key bound twice";
    }
    EXPECT_TRUE(listed.count("Z: Previous track"));
    EXPECT_TRUE(listed.count("Ctrl+Up: Volume up"));
    EXPECT_TRUE(listed.count("Ctrl+Shift+S: Sleep timer"));
    EXPECT_TRUE(listed.count("Alt+F4: Exit"));  // the window system's key, from the menu text
    // Every menu item is named too.
    for (const MenuPopup& popup : MainMenu())
        for (const MenuEntry& item : popup.items)
            if (item.command > 0) EXPECT_FALSE(CommandName(item.command).empty()) << item.text;
}

// The model's lines start with the File menu group, and the Playback and Help groups come in the
// same order as the menus.
TEST(KeyHelpTest, GroupsFollowTheMenusAndSearchKeepsHeadings) {
    KeyHelpModel model;
    const std::vector<std::string>& all = model.Lines();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0], "File menu");
    EXPECT_EQ(all[1], "Ctrl+O: Open file");
    // Position of the first line equal to the given text, found with std::find.
    auto at = [&](const std::string& line) { return std::find(all.begin(), all.end(), line) - all.begin(); };
    EXPECT_LT(at("Playback menu"), at("X: Play"));
    EXPECT_LT(at("X: Play"), at("Help menu"));
    EXPECT_LT(at("Help menu"), at("F1: Keyboard help"));
    EXPECT_LT(at("Effect keys"), at("Left bracket: Previous effect"));
    EXPECT_LT(at("Global hotkeys"), at("Playlist dialog"));

    // "VOLUME UP" matches "Volume up", so the search ignores case; the matching row keeps its
    // group heading above it.
    model.SetSearch("VOLUME UP");
    EXPECT_EQ(model.Lines(), (std::vector<std::string>{"Playback menu", "Ctrl+Up: Volume up"}));
    // When nothing matches, Empty() is true and Lines() holds a single placeholder line instead of
    // an empty list.
    model.SetSearch("no such key at all");
    EXPECT_TRUE(model.Empty());
    EXPECT_EQ(model.Lines(), std::vector<std::string>{"No keys match"});
}

// ---- with the engine ----

class PlayerTest : public EngineTest {
protected:
    // The key describer, the sleep timer and its clock are global state, so they are reset both
    // here and in TearDown so that no test sees another's leftovers.
    void SetUp() override {
        EngineTest::SetUp();
        // If the engine base setup failed fatally, nothing below can work, so setup stops here.
        if (HasFatalFailure()) return;
        TheSettings().speechTrackChange = false;
        ResetKeyDescriber();
        ResetSleepTimer();
        // The sleep timer reads this fake clock, so a test moves time by adding to clockMs instead
        // of waiting.
        SetSleepClock([this] { return clockMs; });
    }
    void TearDown() override {
        ResetSleepTimer();
        // The clock lambda captures this fixture, so it is replaced with an empty function before
        // the fixture goes away.
        SetSleepClock({});
        ResetKeyDescriber();
        EngineTest::TearDown();
    }
    // Each entry is a generated tone named "t0", "t1", and so on; the announcements below use
    // these names, e.g. entry 1 is spoken as "t1".
    void MakePlaylist(int count, double seconds) {
        ThePlaylist().Clear();
        for (int i = 0; i < count; ++i) {
            const std::string path = Tone(seconds, "t" + std::to_string(i));
            // ASSERT inside a void helper returns only from the helper, so a failed tone still
            // leaves the test running with a short playlist.
            ASSERT_FALSE(path.empty());
            ThePlaylist().entries.push_back(path);
        }
    }
    // The text spoken since the last call ("" when none).
    std::string Said() {
        // Pump delivers the messages posted so far, speech among them. If several texts are
        // spoken, only the last is returned.
        const size_t before = speech->said.size();
        Pump();
        return speech->said.size() > before ? speech->Last() : std::string();
    }
    // BASS_ACTIVE_PLAYING or BASS_ACTIVE_PAUSED for the engine's output stream, used to show
    // whether a key really acted.
    static DWORD Activity() { return BASS_ChannelIsActive(TheEngine().outputStream); }

    // Starts well above zero, so the tests can subtract from it freely (deadline - 45000 and the
    // like).
    int64_t clockMs = 1000000;
};

TEST_F(PlayerTest, KeyDescriberSpeaksKeysWithoutActing) {
    MakePlaylist(1, 10.0);
    PlayIndex(0, true);
    const float volume = CurrentVolume();
    // Clears out the speech of the PlayIndex call, so the next Said() returns only the describer's
    // own text.
    Said();
    HandleCommand(kKeyDescriberCommand);
    EXPECT_EQ(Said(), "Key describer on");

    // True means the describer swallowed the key: it is spoken and not passed on to its command.
    EXPECT_TRUE(KeyDescriberTakes({kModCtrl, kKeyDown}));
    EXPECT_EQ(Said(), "Ctrl+Down: Volume down");
    EXPECT_TRUE(KeyDescriberTakes({0, kKeySpace}));
    EXPECT_EQ(Said(), "Space: Play or pause");
    // A key with no binding is still taken and spoken, with "No command".
    EXPECT_TRUE(KeyDescriberTakes({0, 'Q'}));
    EXPECT_EQ(Said(), "Q: No command");
    EXPECT_TRUE(KeyDescriberTakes({kModShift, 0}, true));  // a lone modifier: silent
    EXPECT_EQ(Said(), "");
    EXPECT_FLOAT_EQ(CurrentVolume(), volume);
    EXPECT_EQ(Activity(), BASS_ACTIVE_PLAYING);

    // Shift+F1 is the describer's own key, so it switches the describer off instead of being
    // described.
    EXPECT_TRUE(KeyDescriberTakes({kModShift, kKeyF1}));
    EXPECT_EQ(Said(), "Key describer off");
    // Once the describer is off, keys are no longer taken and go on to their commands.
    EXPECT_FALSE(KeyDescriberTakes({kModCtrl, kKeyDown}));

    HandleCommand(kKeyDescriberCommand);
    // Escape also ends the describer, and the key itself is taken.
    EXPECT_TRUE(KeyDescriberTakes({0, kKeyEscape}));
    EXPECT_EQ(Said(), "Key describer off");
    EXPECT_FALSE(KeyDescriberOn());
}

TEST_F(PlayerTest, PlaybackChangesAreAnnouncedOnce) {
    MakePlaylist(3, 10.0);
    struct Case {
        const char* what;
        int entry;        // opened (playing) before the command
        bool paused;      // then paused
        bool announce;    // the option
        int command;
        const char* said; // the text, or its beginning for a track change
    };
    // Commands: 213 pause, 201 play/pause, 212 play, 202 stop, 203 previous, 204 next, 207 volume
    // up. For example, "next" from entry 0 lands on index 1, which is spoken as "Track 2 of 3:
    // t1".
    const Case cases[] = {
        {"pause", 0, false, true, 213, "Paused"},
        {"play/pause from paused", 0, true, true, 201, "Playing"},
        {"play/pause while playing", 0, false, true, 201, "Paused"},
        {"play from paused", 1, true, true, 212, "Playing"},
        {"stop", 0, false, true, 202, "Stopped"},
        {"stop again", 0, true, true, 202, "Stopped"},
        {"next", 0, false, true, 204, "Track 2 of 3: t1"},
        {"previous", 2, false, true, 203, "Track 2 of 3: t1"},
        {"next on the last entry", 2, false, true, 204, "End of playlist"},
        {"option off: pause", 0, false, false, 213, ""},
        {"option off: next", 0, false, false, 204, ""},
        {"pause on paused: nothing changed", 0, true, true, 213, ""},
        {"volume says its own text", 0, false, true, 207, "Volume 100%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The volume is reset to 1.0 in each case, so the volume-up case at the end stays at its
        // ceiling and says "Volume 100%".
        TheSettings().speechPlaybackChanges = c.announce;
        TheSettings().playbackVolume = 1.0f;
        // The second argument is false for the paused cases, so the entry is opened without
        // playing.
        PlayIndex(c.entry, !c.paused);
        // Throws away what the open itself said, so only the command's announcement is compared.
        Said();
        HandleCommand(c.command);
        const std::string said = Said();
        // A track announcement can go on after the name, so only its beginning is compared (rfind
        // at position 0).
        if (std::string(c.said).rfind("Track", 0) == 0)
            EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
        else
            EXPECT_EQ(said, c.said);
    }
}

// With 0.5 s tones, the end of track 0 arrives quickly as a posted WM_COMMAND.
TEST_F(PlayerTest, TrackEndAnnouncesTheNextTrack) {
    MakePlaylist(2, 0.5);
    PlayIndex(0, true);
    Said();
    // Waits up to 10000 ms for one posted WM_COMMAND, the end-of-track notice, which the test then
    // hands to HandleCommand with its own wParam and lParam as the window would.
    const std::vector<PostedMessage> ends = WaitFor(WM_COMMAND, 1, 10000);
    ASSERT_EQ(ends.size(), 1u);
    HandleCommand(static_cast<int>(ends[0].wParam), ends[0].lParam);
    EXPECT_EQ(ThePlaylist().currentIndex, 1);
    // Index 1 is the second of two entries, and its tone is named "t1".
    EXPECT_EQ(Said().rfind("Track 2 of 2: t1", 0), 0u);
}

// ---- the sleep timer ----

TEST(SleepFadeTest, FadeFallsSmoothlyBelowMinus40Decibels) {
    // At 8000 Hz, the 30 s and 60 s fades span 240000 and 480000 samples.
    for (const double seconds : {30.0, 60.0}) {
        SCOPED_TRACE(seconds);
        const int rate = 8000;
        const int64_t total = static_cast<int64_t>(seconds * rate);
        std::vector<float> out;
        out.reserve(static_cast<size_t>(total));
        std::vector<float> chunk(777);  // odd-sized buffers, as the update thread hands them
        // done is passed as the running offset, so the fade curve continues across chunk
        // boundaries. The last chunk is cut down to total - done samples.
        for (int64_t done = 0; done < total; done += static_cast<int64_t>(chunk.size())) {
            // Each chunk is refilled with a constant 0.5, so the output is simply 0.5 times the
            // fade gain at each sample.
            std::fill(chunk.begin(), chunk.end(), 0.5f);
            const int64_t n = std::min<int64_t>(static_cast<int64_t>(chunk.size()), total - done);
            ApplySleepFade(chunk.data(), n, 1, done, total, 1.0f);
            out.insert(out.end(), chunk.begin(), chunk.begin() + n);
        }
        auto rms = [&](size_t from, size_t count) {
            double sum = 0;
            for (size_t i = from; i < from + count; ++i) sum += double(out[i]) * out[i];
            return std::sqrt(sum / double(count));
        };
        // 800 samples, that is 0.1 s, at each end of the fade.
        const size_t window = rate / 10;
        const double startDb = 20 * std::log10(rms(0, window));
        // The floor of 1e-12 (-240 dB) keeps log10 of a silent tail from being minus infinity.
        const double endDb = 20 * std::log10(std::max(1e-12, rms(out.size() - window, window)));
        EXPECT_LT(endDb, startDb - 40.0);
        double biggestStep = 0;
        // Largest drop between neighbouring samples; with an input of 0.5, 0.001 is 0.2% of the
        // level.
        for (size_t i = 1; i < out.size(); ++i) biggestStep = std::max(biggestStep, double(out[i - 1] - out[i]));
        EXPECT_LT(biggestStep, 0.001);  // no step anywhere: no click
        // The gain never rises at any sample.
        for (size_t i = 1; i < out.size(); ++i) ASSERT_LE(out[i], out[i - 1]);
    }
}

TEST_F(PlayerTest, SleepTimerStepsAndSaysTheTimeLeft) {
    // Each quick press moves to the next interval; after "end of track" comes "off", and then the
    // cycle starts again at 15 minutes.
    const char* const steps[] = {"Sleep in 15 minutes", "Sleep in 30 minutes", "Sleep in 45 minutes",
                                 "Sleep in 60 minutes", "Sleep in 90 minutes", "Sleep at end of track",
                                 "Sleep timer off", "Sleep in 15 minutes"};
    for (const char* step : steps) {
        HandleCommand(kSleepTimerCommand);
        EXPECT_EQ(Said(), step);
        // A second between presses keeps them counting as quick steps.
        clockMs += 1000;
    }
    // With the timer set again to 15 minutes, exactly one TIMER_SLEEP timer is running.
    EXPECT_EQ(fake.host.timers.count(TIMER_SLEEP), 1u);
    // 15 minutes were set 1 s plus 200 s ago, so 699 s (about 11.65 minutes) are left, which is
    // spoken as 12.
    clockMs += 3 * 60000 + 20000;  // a while later, a press first says the time left
    HandleCommand(kSleepTimerCommand);
    EXPECT_EQ(Said(), "Sleep in 12 minutes");
    // That press only reported the time left; the interval stays at 15 minutes.
    EXPECT_EQ(CurrentSleepMode(), SleepMode::Min15);
    // The timer message refreshes the status bar's third part with the remaining time.
    MainWindowProc(WM_TIMER, TIMER_SLEEP, 0);
    EXPECT_NE(fake.host.status[2].find("Sleep 12 min"), std::string::npos) << fake.host.status[2];
    clockMs += 1000;  // and a second press steps on
    HandleCommand(kSleepTimerCommand);
    // This press comes 1 s after the last one, so it steps from 15 to 30 minutes.
    EXPECT_EQ(Said(), "Sleep in 30 minutes");
}

TEST_F(PlayerTest, SleepTimerFadesPausesAndSavesThePlace) {
    TheSettings().rememberPosMinutes = 1;  // a 90 s tone counts as long
    MakePlaylist(1, 90.0);
    PlayIndex(0, true);
    SeekTo(40.0);
    const float volume = CurrentVolume();
    HandleCommand(kSleepTimerCommand);
    // The press happens at the current clockMs, so the 15-minute deadline is counted from here.
    const int64_t deadline = clockMs + 15 * 60000;

    clockMs = deadline - 45000;  // 15 minutes fade over the last 30 s: not yet
    SleepTimerTick();
    // 0 means that no fade is attached to any channel.
    EXPECT_EQ(SleepFadeChannel(), 0u);

    clockMs = deadline - 400;  // the fade's last 0.4 s
    SleepTimerTick();
    // The fade is attached to the output stream itself, and its gain should reach zero within the
    // 0.4 s that remain.
    EXPECT_EQ(SleepFadeChannel(), TheEngine().outputStream);
    // Polls for up to 100 × 20 ms = 2 s of real time while the fade runs on the audio thread.
    for (int i = 0; i < 100 && SleepFadeGain() > 0.0f; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LT(SleepFadeGain(), 0.01f);  // below -40 dB of the start
    // The fade only lowers the level; the pause waits until the deadline.
    EXPECT_EQ(Activity(), BASS_ACTIVE_PLAYING);

    clockMs = deadline;
    SleepTimerTick();
    EXPECT_EQ(Activity(), BASS_ACTIVE_PAUSED);
    const double position = CurrentPosition();
    EXPECT_GE(position, 39.9);  // the place reached, not the start
    // The saved place for the entry must match the paused position within 0.2 s.
    EXPECT_NEAR(LoadPosition(ThePlaylist().entries[0]), position, 0.2);
    EXPECT_FLOAT_EQ(CurrentVolume(), volume);  // the volume setting is untouched
    EXPECT_EQ(SleepFadeChannel(), 0u);         // full level when play resumes
    EXPECT_EQ(CurrentSleepMode(), SleepMode::Off);
    EXPECT_EQ(fake.host.timers.count(TIMER_SLEEP), 0u);
}

TEST_F(PlayerTest, LongIntervalsFadeOverAMinute) {
    MakePlaylist(1, 90.0);
    PlayIndex(0, true);
    // Four quick presses step the timer to 15, 30, 45 and then 60 minutes.
    for (int i = 0; i < 4; ++i) {  // 15, 30, 45, 60 minutes
        HandleCommand(kSleepTimerCommand);
        clockMs += 1000;
    }
    ASSERT_EQ(CurrentSleepMode(), SleepMode::Min60);
    clockMs += SleepMillisecondsLeft() - 45000;
    SleepTimerTick();
    EXPECT_EQ(SleepFadeChannel(), TheEngine().outputStream);
}

TEST_F(PlayerTest, SleepAtEndOfTrackLeavesTheNextEntryPaused) {
    MakePlaylist(2, 1.0);
    PlayIndex(0, true);
    // Six presses: 15, 30, 45, 60, 90 minutes, and then end of track.
    for (int i = 0; i < 6; ++i) {
        HandleCommand(kSleepTimerCommand);
        clockMs += 1000;
    }
    ASSERT_EQ(CurrentSleepMode(), SleepMode::EndOfTrack);
    // The 1 s tone leaves under 30 s, so the very first tick attaches the fade.
    SleepTimerTick();  // under 30 s left: the fade runs to the end of the track
    EXPECT_EQ(SleepFadeChannel(), TheEngine().outputStream);
    const std::vector<PostedMessage> ends = WaitFor(WM_COMMAND, 1, 10000);
    ASSERT_EQ(ends.size(), 1u);
    // Handling the end-of-track notice moves the playlist to entry 1, but the sleep leaves it
    // paused and switches the timer off.
    HandleCommand(static_cast<int>(ends[0].wParam), ends[0].lParam);
    EXPECT_EQ(ThePlaylist().currentIndex, 1);
    EXPECT_EQ(Activity(), BASS_ACTIVE_PAUSED);
    EXPECT_EQ(CurrentSleepMode(), SleepMode::Off);
}

// ---- Ctrl+D: the station's own name is offered ----

class StationHost : public FakeHost {
public:
    // Only the station dialog with a pending edit model is scripted here; every other dialog falls
    // back to FakeHost.
    int ShowDialog(int dialogId) override {
        if (dialogId != kStationDialogId || PendingStationEdit() == nullptr) return FakeHost::ShowDialog(dialogId);
        StationEditModel& edit = *PendingStationEdit();
        // Records the name the dialog was filled with before any input, which is what the test
        // checks.
        offeredName = edit.Name();
        // Enter alone: OK with the fields as they were filled in.
        return edit.OnOk(edit.Name(), edit.Url()).close ? IDOK : IDCANCEL;
    }
    // Stays empty unless the station dialog was shown.
    std::string offeredName;
};

TEST_F(PlayerTest, AddStreamToFavoritesOffersTheStreamName) {
    // A 2 s stereo MP3 at 44100 Hz, read whole into the stream body that the server plays out.
    const std::string mp3 = MakeTone(dir, AudioFormat::Mp3, 2.0, 44100, 2, "radio");
    ASSERT_FALSE(mp3.empty());
    IcyStream stream;
    FILE* f = std::fopen(mp3.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) stream.audio.append(buf, n);
    std::fclose(f);
    // The station name the server sends along with the stream; the test expects to see it offered
    // in the dialog.
    stream.name = "Night Jazz FM";
    HttpServer server;
    server.ServeIcy("/live", stream);
    ASSERT_TRUE(server.Start());
    ThePlaylist().entries = {server.Url("/live")};
    PlayIndex(0, true);
    // The URL opens in the background; this waits for it, so that an output stream exists before
    // Ctrl+D.
    ASSERT_TRUE(FinishUrlOpens());
    ASSERT_NE(TheEngine().outputStream, 0u);

    // Command 113 is Ctrl+D. The local host is swapped in only for that call, and fake.host is put
    // back before the local one goes out of scope.
    StationHost host;
    SetHost(&host);
    HandleCommand(113);
    SetHost(&fake.host);
    EXPECT_EQ(host.offeredName, "Night Jazz FM");
    // Pressing OK in the dialog stored exactly one favourite, with the offered name and the served
    // URL.
    const std::vector<RadioFavorite> favorites = ListRadioFavorites();
    ASSERT_EQ(favorites.size(), 1u);
    EXPECT_EQ(favorites[0].name, "Night Jazz FM");
    EXPECT_EQ(favorites[0].url, server.Url("/live"));
}

}  // namespace
}  // namespace tl::test
