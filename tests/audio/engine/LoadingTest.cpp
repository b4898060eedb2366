/*
 * Exercises opening entries through the engine: playback and track announcements, the recent-files
 * list, skipping and giving up on unplayable entries, the messages for a single failing file or
 * URL, URL opens that run in the background and their abandonment, live ICY streams, end-of-track
 * commands, resume positions and the tempo processor chosen for each source. LoadingTest adds
 * helpers that make broken files, replace the playlist, find a local port nobody listens on and
 * read the engine's state. LiveStreamTest adds a local server pacing an endless stream with
 * changing titles. URL tests call FinishUrlOpens before checking results, since those opens report
 * later.
 */
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "audio/engine/chapters.h"
#include "audio/engine/loading.h"
#include "audio/engine/transport.h"
#include "audio/engine/engine_env.h"
#include "fixtures/http_server.h"

namespace tl::test {
namespace {

// Code number the timed-out URL message is expected to end with.
constexpr int kTimedOut = 40;

class LoadingTest : public EngineTest {
protected:
    // Writes text under an audio extension, so the file exists but cannot be decoded, giving the
    // unsupported-format failure rather than an open failure.
    std::string Bad(const std::string& name) {
        const std::string path = dir.File(name);
        EXPECT_TRUE(MakeBrokenFile(path, Broken::TextAsMp3));
        return path;
    }
    void SetPlaylist(std::vector<std::string> entries) {
        // Clears first so the current index and other playlist state from an earlier step do not
        // carry over.
        ThePlaylist().Clear();
        ThePlaylist().entries = std::move(entries);
    }
    static bool NoTrack() {
        const AudioEngine& e = TheEngine();
        // No track means no output stream, no source stream and no URL open in progress.
        return e.outputStream == 0 && e.sourceStream == 0 && !e.isOpening;
    }
    static DWORD Activity() { return BASS_ChannelIsActive(TheEngine().outputStream); }
    // A URL on 127.0.0.1 where nothing listens.
    static std::string RefusedUrl() {
        // Starts a server only to get a free local port, then stops it so a connection there is
        // refused; gives an empty string if the server cannot start.
        HttpServer closed;
        if (!closed.Start()) return "";
        const std::string url = closed.Url("/radio");
        closed.Stop();
        return url;
    }
    static double Position() {
        // -1 when no tempo processor is active.
        TempoProcessor* p = CurrentTempoProcessor();
        return p != nullptr && p->IsActive() ? p->GetPosition() : -1.0;
    }
};

TEST(IsUrlTest, SchemesIgnoreCaseAndNeedTheirSlashes) {
    const struct { const char* text; bool url; } cases[] = {
        {"http://example.com/a.mp3", true}, {"HTTPS://x", true}, {"Ftp://host/f", true},
        {"/home/u/http://x.mp3", false},   {"http:/x", false},   {"file:///a.mp3", false},
        {"", false},                        {"htt", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsUrl(c.text), c.url) << c.text;
}

TEST_F(LoadingTest, PlayIndexPlaysTheEntryAndFollowsThePlaylistDialog) {
    const std::string a = Tone(2.0, "a"), b = Tone(2.0, "b");
    ASSERT_FALSE(a.empty());
    SetPlaylist({a, b});
    // Marks dialog 930 as open in the fake host, so starting a track should send it
    // WMU_FOLLOW_TRACK.
    fake.host.openDialogs[930] = true;
    TheSettings().speechTrackChange = true;

    PlayIndex(1, true);
    EXPECT_EQ(ThePlaylist().currentIndex, 1);
    ASSERT_NE(TheEngine().outputStream, 0u);
    EXPECT_EQ(Activity(), BASS_ACTIVE_PLAYING);
    EXPECT_FALSE(TheEngine().isChangingTrack);
    EXPECT_EQ(TheEngine().infoChannel != 0, true);
    EXPECT_EQ(fake.host.dialogMessages.size(), 1u);
    EXPECT_EQ(fake.host.dialogMessages[0], (std::pair<int, unsigned>{930, WMU_FOLLOW_TRACK}));
    Pump();
    EXPECT_EQ(speech->Last(), "b.wav");  // no tags: the file name
    EXPECT_TRUE(fake.host.messageBoxes.empty());

    // Closed now, so the paused start below must add no message to the dialog.
    fake.host.openDialogs[930] = false;
    PlayIndex(0, false);  // left paused at its start
    EXPECT_EQ(ThePlaylist().currentIndex, 0);
    EXPECT_EQ(Activity(), BASS_ACTIVE_PAUSED);
    EXPECT_LT(Position(), 0.5);
    EXPECT_EQ(fake.host.dialogMessages.size(), 1u);
}

TEST_F(LoadingTest, PlayedFilesGoToTheFrontOfTheRecentList) {
    const std::string a = Tone(1.0, "a"), b = Tone(1.0, "b");
    SetPlaylist({a, b, "http://127.0.0.1:1/stream"});
    // Trace: playing a gives {a, /x/1.mp3, b}; playing b moves it from the end to the front, {b,
    // a, /x/1.mp3}; the failing URL is left out.
    TheSettings().recentFiles = {"/x/1.mp3", b};
    PlayIndex(0, true);
    PlayIndex(1, true);
    PlayIndex(2, true);  // a URL that fails, and URLs are never recent files
    // Waits for the URL open to end before the list is read.
    ASSERT_TRUE(FinishUrlOpens());
    EXPECT_EQ(TheSettings().recentFiles, (std::vector<std::string>{b, a, "/x/1.mp3"}));
}

TEST_F(LoadingTest, AnnouncementUsesArtistAndTitleTags) {
    FileRecipe recipe;
    recipe.format = AudioFormat::OggVorbis;
    recipe.tone.seconds = 1.0;
    recipe.tags.title = "Song";
    recipe.tags.artist = "Band";
    const std::string path = dir.File("tagged.ogg");
    ASSERT_TRUE(MakeAudioFile(path, recipe));
    SetPlaylist({path});
    TheSettings().speechTrackChange = true;
    PlayIndex(0, true);
    Pump();
    EXPECT_EQ(speech->Last(), "Band - Song");
}

TEST_F(LoadingTest, UnplayableEntriesAreSkippedForwardWithoutMessages) {
    const std::string good = Tone(1.0, "good");
    // Two broken entries before a good one: each failure moves on one entry, ending at index 2
    // playing, with no message box.
    SetPlaylist({Bad("b0.mp3"), Bad("b1.mp3"), good});
    PlayIndex(0, true);
    EXPECT_EQ(ThePlaylist().currentIndex, 2);
    EXPECT_NE(TheEngine().outputStream, 0u);
    EXPECT_TRUE(fake.host.messageBoxes.empty());
}

TEST_F(LoadingTest, GivesUpAfterTenAttempts) {
    std::vector<std::string> entries;
    // Eleven missing files and a good twelfth: from index 0 the engine tries ten entries, 0 to 9,
    // then stops at 9 with no track, never reaching the good one.
    for (int i = 0; i < 11; ++i) entries.push_back(dir.File("missing" + std::to_string(i) + ".wav"));
    entries.push_back(Tone(1.0, "good"));
    SetPlaylist(entries);
    PlayIndex(0, true);
    EXPECT_EQ(ThePlaylist().currentIndex, 9);
    EXPECT_TRUE(NoTrack());
    EXPECT_FALSE(TheEngine().isChangingTrack);
    EXPECT_TRUE(fake.host.messageBoxes.empty());
}

TEST_F(LoadingTest, LastEntryFailingDoesNotWrap) {
    SetPlaylist({Tone(1.0, "good"), Bad("last.mp3")});
    // The failing entry is last, so the index stays 1 rather than wrapping to 0.
    PlayIndex(1, true);
    EXPECT_EQ(ThePlaylist().currentIndex, 1);
    EXPECT_TRUE(NoTrack());
    EXPECT_TRUE(fake.host.messageBoxes.empty());
}

TEST_F(LoadingTest, FailureAfterAPlayingTrackLeavesNoTrack) {
    SetPlaylist({Tone(1.0, "good"), Bad("x.mp3")});
    PlayIndex(0, true);
    ASSERT_NE(TheEngine().outputStream, 0u);
    // The failed open must also drop the track that was playing before it.
    PlayIndex(1, true);
    EXPECT_TRUE(NoTrack());
}

TEST_F(LoadingTest, SingleUnplayableFileShowsTheReason) {
    // The message names the file without its folder and gives the reason by cause: undecodable
    // content versus a path that does not exist.
    const struct { std::string path; std::string text; } cases[] = {
        {Bad("text.mp3"), "Cannot play file:\ntext.mp3\n\nUnsupported file format."},
        {dir.File("gone.wav"), "Cannot play file:\ngone.wav\n\nCould not open the file."},
    };
    for (const auto& c : cases) {
        fake.host.messageBoxes.clear();
        SetPlaylist({c.path});
        PlayIndex(0, true);
        ASSERT_EQ(fake.host.messageBoxes.size(), 1u) << c.path;
        EXPECT_EQ(fake.host.messageBoxes[0].text, c.text);
        EXPECT_EQ(fake.host.messageBoxes[0].caption, "Tunelark");
        EXPECT_EQ(fake.host.messageBoxes[0].style, MB_OK | MB_ICONERROR);
        EXPECT_TRUE(NoTrack());
        EXPECT_EQ(ThePlaylist().currentIndex, 0);
    }
}

TEST_F(LoadingTest, ReasonTablesMapUnknownCodes) {
    // Codes outside the tables fall back to a general reason, while known codes have their own
    // wording.
    EXPECT_EQ(FileOpenReason(-1), "Unknown error.");
    EXPECT_EQ(FileOpenReason(BASS_ERROR_NO3D), "3D sound is not available.");
    EXPECT_EQ(UrlOpenReason(-1), "Could not open stream.");
    EXPECT_EQ(UrlOpenReason(BASS_ERROR_SSL), "SSL/HTTPS not supported.");
}

TEST_F(LoadingTest, UrlThatAnswers404ShowsTheUrlMessage) {
    HttpServer server;
    ASSERT_TRUE(server.Start());
    const std::string url = server.Url("/missing.mp3");
    SetPlaylist({url, Tone(1.0, "next")});  // URL failures are shown whatever the count
    PlayIndex(0, true);
    ASSERT_TRUE(FinishUrlOpens());
    // Only the first box is examined; it carries the URL's error.
    ASSERT_GE(fake.host.messageBoxes.size(), 1u);
    const ShownMessageBox& box = fake.host.messageBoxes[0];
    const std::string head = "Cannot play URL:\n" + url + "\n\nError: ";
    // Prefix test: the text must start with the header and the full URL, and the rest is compared
    // on its own.
    ASSERT_EQ(box.text.rfind(head, 0), 0u) << box.text;
    // The cause in plain words, not a library code.
    EXPECT_EQ(box.text.substr(head.size()), "The server has no such stream (404).");
    EXPECT_EQ(box.caption, "Tunelark");
    EXPECT_EQ(box.style, MB_OK | MB_ICONERROR);
    EXPECT_EQ(ThePlaylist().currentIndex, 1);  // then the next entry plays
}

TEST_F(LoadingTest, SilentServerTimesOutWithOneMessage) {
    // A 1000 ms network timeout keeps the wait for the silent server short.
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 1000);
    HttpServer server;
    // ServeNeverSend accepts the request but never answers, so only the timeout ends the open.
    server.ServeNeverSend("/radio");
    ASSERT_TRUE(server.Start());
    const std::string url = server.Url("/radio");
    EXPECT_TRUE(OpenUrl(url));  // started; the result comes later
    ASSERT_TRUE(FinishUrlOpens());
    ASSERT_EQ(fake.host.messageBoxes.size(), 1u);
    EXPECT_EQ(fake.host.messageBoxes[0].text,
              "Cannot play URL:\n" + url + "\n\nError: Connection timed out. (code " + std::to_string(kTimedOut) + ")");
    EXPECT_TRUE(NoTrack());
}

TEST_F(LoadingTest, UrlOpensInTheBackgroundAndStopOrAnotherOpenAbandonsIt) {
    HttpServer server;
    server.ServeNeverSend("/radio");
    ASSERT_TRUE(server.Start());
    SetPlaylist({server.Url("/radio"), Tone(1.0, "good")});
    PlayIndex(0, true);
    // Back at once: keys and screen-reader queries are answered meanwhile.
    EXPECT_TRUE(UrlOpenPending());
    EXPECT_TRUE(TheEngine().isOpening);
    EXPECT_FALSE(TheEngine().isChangingTrack);
    // The connecting timer is armed once while the open runs; firing it by hand speaks Connecting
    // and removes it.
    ASSERT_EQ(fake.host.timers.count(TIMER_URL_CONNECTING), 1u);
    OnConnectingTimer();  // a moment later, still connecting
    Pump();
    EXPECT_EQ(speech->Last(), "Connecting");
    EXPECT_EQ(fake.host.timers.count(TIMER_URL_CONNECTING), 0u);

    // Stop abandons the pending open and leaves no track.
    Stop();
    EXPECT_FALSE(UrlOpenPending());
    EXPECT_FALSE(TheEngine().isOpening);
    EXPECT_TRUE(NoTrack());

    PlayIndex(0, true);
    PlayIndex(1, true);  // Next while the station connects
    // The second PlayIndex abandons the first one's open and plays the file at once.
    EXPECT_FALSE(UrlOpenPending());
    EXPECT_NE(TheEngine().outputStream, 0u);
    // The abandoned opens never report, and never start anything.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The 300 ms pause gives the abandoned opens time in which a stray report or start would show
    // up before these checks.
    ASSERT_TRUE(FinishUrlOpens());
    EXPECT_TRUE(fake.host.messageBoxes.empty());
    EXPECT_EQ(ThePlaylist().currentIndex, 1);
    EXPECT_EQ(Activity(), BASS_ACTIVE_PLAYING);
}

TEST_F(LoadingTest, RefusedUrlCouldNotConnectAndTheTitleForgetsTheOldTrack) {
    SetPlaylist({Tone(1.0, "first")});
    PlayIndex(0, true);
    // The window title names the first file here, so its absence later shows the failed URL
    // cleared it.
    ASSERT_NE(fake.host.title.find("first.wav"), std::string::npos) << fake.host.title;
    const std::string url = RefusedUrl();
    SetPlaylist({url});
    PlayIndex(0, true);
    ASSERT_TRUE(FinishUrlOpens());
    ASSERT_EQ(fake.host.messageBoxes.size(), 1u);
    EXPECT_EQ(fake.host.messageBoxes[0].text, "Cannot play URL:\n" + url + "\n\nError: The server refused the connection.");
    EXPECT_EQ(fake.host.title.find("first.wav"), std::string::npos) << fake.host.title;
    EXPECT_TRUE(NoTrack());
}

TEST_F(LoadingTest, FileHandedOverWhileAFailureIsShownIsPlayed) {
    const std::string handed = Tone(1.0, "handed");
    // Runs once for a broken file and once for a refused URL, covering both message paths.
    for (const std::string& failing : {Bad("broken.mp3"), RefusedUrl()}) {
        SCOPED_TRACE(failing);
        fake.host.messageBoxes.clear();
        int handOvers = 0;
        // A second start hands over a file while the box is up (the batch
        // open's steps: replace the list, play its entry).
        fake.host.whileMessageBoxShown = [&] {
            // The counter lets only the first box trigger a hand-over.
            if (handOvers++ > 0) return;
            ThePlaylist().entries = {handed};
            ThePlaylist().currentIndex = -1;
            PlayIndex(0, true);
        };
        SetPlaylist({failing});
        PlayIndex(0, true);
        ASSERT_TRUE(FinishUrlOpens());
        // Cleared before the checks, as the callback captures this loop's locals by reference.
        fake.host.whileMessageBoxShown = nullptr;
        ASSERT_EQ(fake.host.messageBoxes.size(), 1u);
        // After the box closes, the failing open must not overwrite the handed list or stop the
        // handed file.
        EXPECT_EQ(ThePlaylist().entries, (std::vector<std::string>{handed}));
        EXPECT_EQ(ThePlaylist().currentIndex, 0);
        EXPECT_NE(TheEngine().outputStream, 0u);
        EXPECT_EQ(Activity(), BASS_ACTIVE_PLAYING);
        EXPECT_FALSE(TheEngine().isChangingTrack);
        EXPECT_FALSE(TheEngine().isOpening);
    }
}

TEST_F(LoadingTest, FifoEntryIsRefusedWithTheFileMessage) {
    const std::string fifo = dir.File("pipe.mp3");
    // mkfifo makes a named pipe; opening it for reading would block until a writer appears.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    SetPlaylist({fifo});
    PlayIndex(0, true);  // returns: a FIFO is never opened for reading
    ASSERT_EQ(fake.host.messageBoxes.size(), 1u);
    EXPECT_EQ(fake.host.messageBoxes[0].text, "Cannot play file:\npipe.mp3\n\nCould not open the file.");
    EXPECT_TRUE(NoTrack());
}

TEST_F(LoadingTest, LongUrlIsCutToItsFirstHundredCharacters) {
    std::string url = "http://127.0.0.1:1/";
    while (url.size() < 150) url += "x";
    // Nothing is expected to answer on port 1, so the open fails and shows the URL in its box.
    OpenUrl(url);
    ASSERT_TRUE(FinishUrlOpens());
    ASSERT_EQ(fake.host.messageBoxes.size(), 1u);
    const std::string& text = fake.host.messageBoxes[0].text;
    // The 150-character URL is cut to its first 100 characters plus an ellipsis.
    EXPECT_EQ(text.rfind("Cannot play URL:\n" + url.substr(0, 100) + "...\n\nError: ", 0), 0u) << text;
}

TEST_F(LoadingTest, UrlStreamPlaysThroughSoundTouchWithoutChapters) {
    HttpServer server;
    server.ServeFile("/served.wav", Tone(3.0, "served"), "audio/wav");
    ASSERT_TRUE(server.Start());
    // Algorithm 2 is requested, yet the URL stream is checked for algorithm 0 below.
    TheSettings().tempoAlgorithm = 2;
    TheSettings().playbackTempo = 50.0f;
    TheSettings().playbackPitch = 3.0f;
    // The scheme in capitals, as the Open URL dialog may offer it.
    ASSERT_TRUE(OpenUrl("HTTP" + server.Url("/served.wav").substr(4)));
    ASSERT_TRUE(FinishUrlOpens());
    ASSERT_NE(TheEngine().outputStream, 0u);
    EXPECT_FALSE(TheEngine().isLive);
    // A meta sync is set on the URL stream even though, as here, it has a length.
    EXPECT_NE(TheEngine().metaSync, 0u);
    TempoProcessor* p = CurrentTempoProcessor();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetAlgorithm(), 0);
    EXPECT_EQ(p->GetTempo(), 50.0f);  // a stream with a length takes the tempo
    EXPECT_EQ(p->GetPitch(), 3.0f);
    EXPECT_EQ(TheEngine().sourceStream, 0u);  // owned by the tempo stream
    EXPECT_TRUE(Chapters().empty());
}

// An endless ICY stream (no length) whose title changes every 16 KiB.
class LiveStreamTest : public LoadingTest {
protected:
    void SetUp() override {
        LoadingTest::SetUp();
        // Made as an mp3 tone, then read whole into the server's stream body in 64 KiB chunks.
        const std::string mp3 = MakeTone(dir, AudioFormat::Mp3, 2.0, 44100, 2, "radio");
        ASSERT_FALSE(mp3.empty());
        FILE* f = std::fopen(mp3.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        IcyStream stream;
        char buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) stream.audio.append(buf, n);
        std::fclose(f);
        stream.titles = {"Artist - Song", "Artist - Next Song"};
        // Paced like a real station: a burst that arrives all at once is read
        // ahead while the stream opens, and a title inside it is never "new".
        stream.bytesPerTitle = 49152;
        // At 40000 bytes a second, a title every 49152 bytes changes about every 1.2 s.
        stream.bytesPerSecond = 40000;
        server.ServeIcy("/live", stream);
        ASSERT_TRUE(server.Start());
    }
    HttpServer server;
};

TEST_F(LiveStreamTest, KeepsPitchButIgnoresTempoAndRate) {
    TheSettings().playbackTempo = 50.0f;
    TheSettings().playbackPitch = 3.0f;
    TheSettings().playbackRate = 2.0f;
    ASSERT_TRUE(OpenUrl(server.Url("/live")));
    ASSERT_TRUE(FinishUrlOpens());
    EXPECT_TRUE(TheEngine().isLive);
    TempoProcessor* p = CurrentTempoProcessor();
    ASSERT_NE(p, nullptr);
    // A live stream's tempo is 0 whatever the settings ask, while the pitch setting still applies.
    EXPECT_EQ(p->GetTempo(), 0.0f);
    EXPECT_EQ(p->GetPitch(), 3.0f);
    float freq = 0.0f;
    ASSERT_TRUE(BASS_ChannelGetAttribute(TheEngine().outputStream, BASS_ATTRIB_FREQ, &freq));
    // The rate setting of 2 is ignored: the output frequency stays at the source rate.
    EXPECT_FLOAT_EQ(freq, TheEngine().sourceRate);
    float buffer = 0.0f;
    ASSERT_TRUE(BASS_ChannelGetAttribute(TheEngine().outputStream, BASS_ATTRIB_BUFFER, &buffer));
    EXPECT_FLOAT_EQ(buffer, 1.0f);
}

TEST_F(LiveStreamTest, TitleChangePostsTheStreamTitleMessage) {
    ASSERT_TRUE(OpenUrl(server.Url("/live")));
    ASSERT_TRUE(FinishUrlOpens());
    // Waits up to 10000 ms for at least one title message.
    EXPECT_GE(WaitFor(WMU_STREAM_TITLE, 1, 10000).size(), 1u);
}

TEST_F(LoadingTest, EndOfTrackPostsNextTrackOnceWithTheStayPausedFlag) {
    // autoAdvance on posts lParam 0; off with repeat 0 posts 1, the stay-paused flag; off with
    // repeat mode 2 posts 0 again.
    const struct { bool autoAdvance; int repeat; intptr_t lParam; } cases[] = {
        {true, 0, 0}, {false, 0, 1}, {false, 2, 0},
    };
    const std::string path = Tone(0.3, "short");
    for (const auto& c : cases) {
        TheSettings().autoAdvance = c.autoAdvance;
        TheSettings().repeatMode = c.repeat;
        ASSERT_TRUE(OpenLocation(path));
        // Exactly one WM_COMMAND is required, so a duplicate post within the wait fails the case.
        const auto posted = WaitFor(WM_COMMAND, 1, 5000, 400);
        ASSERT_EQ(posted.size(), 1u) << c.autoAdvance << c.repeat;
        // 204 is the command id the end of a track is expected to post.
        EXPECT_EQ(posted[0].wParam, 204u);
        EXPECT_EQ(posted[0].lParam, c.lParam);
    }
}

TEST_F(LoadingTest, ResumePositionsAreRestoredOnlyForLongEnoughFiles) {
    const std::string path = Tone(90.0, "long");
    ThePlaylist().entries = {path};
    // The threshold is the setting in minutes times 60: 1 gives 60 s, under the 90 s file, while 2
    // gives 120 s, over it.
    const struct { int minutes; double saved; double expected; } cases[] = {
        {1, 42.0, 42.0},  // 90 s file, threshold 60 s
        {2, 42.0, 0.0},   // file shorter than the threshold
        {1, 95.0, 0.0},   // saved beyond the length
        {0, 42.0, 0.0},   // off
    };
    for (const auto& c : cases) {
        TheSettings().rememberPosMinutes = c.minutes;
        // Stores the saved position first; each OpenLocation reopens the file and either applies
        // it or ignores it.
        StorePosition(path, c.saved);
        ASSERT_TRUE(OpenLocation(path));
        EXPECT_NEAR(Position(), c.expected, 0.3) << c.minutes << " " << c.saved;
    }
}

TEST_F(LoadingTest, LeavingAnEntrySavesItsPosition) {
    const std::string a = Tone(90.0, "a"), b = Tone(1.0, "b");
    SetPlaylist({a, b});
    TheSettings().rememberPosMinutes = 1;
    PlayIndex(0, true);
    // A position inside a, which leaving for b must save.
    GetTempoProcessor()->SetPosition(30.0);
    PlayIndex(1, true);
    EXPECT_NEAR(LoadPosition(a), 30.0, 0.5);
    // b lasts 1 s, under the 60 s threshold, so nothing is stored for it.
    EXPECT_EQ(LoadPosition(b), 0.0);
    PlayIndex(0, true);  // b is too short to be saved; a resumes
    EXPECT_NEAR(Position(), 30.0, 0.5);
    EXPECT_EQ(LoadPosition(b), 0.0);
}

TEST_F(LoadingTest, UnknownEngineAndRateStillPlayThroughSoundTouch) {
    // 7 names no known algorithm; the processor falls back to 0.
    TheSettings().tempoAlgorithm = 7;
    TheSettings().playbackRate = 2.0f;
    ASSERT_TRUE(OpenLocation(Tone(2.0, "rate")));
    EXPECT_EQ(CurrentTempoProcessor()->GetAlgorithm(), 0);
    float freq = 0.0f;
    ASSERT_TRUE(BASS_ChannelGetAttribute(TheEngine().outputStream, BASS_ATTRIB_FREQ, &freq));
    // The rate of 2 doubles the 8000 Hz tone to 16000 Hz on the output, while sourceRate keeps the
    // file's own rate.
    EXPECT_FLOAT_EQ(freq, 16000.0f);
    EXPECT_EQ(TheEngine().sourceRate, 8000.0f);
}

}  // namespace
}  // namespace tl::test
