// Track information: time texts, tags of real files through the audio
// layer, the spoken answers, the Tag window values, and a live ICY stream
// with its titles and song history.
#include "audio/engine/track_info.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "audio/engine/chapters.h"
#include "audio/engine/engine_env.h"
#include "audio/engine/loading.h"
#include "audio/engine/transport.h"
#include "fixtures/http_server.h"
#include "id3_builder.h"
#include "text/outside_text.h"

namespace tl::test {
namespace {

TEST(TimeTextTest, FormatsWholeSeconds) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Times round down to whole seconds, and hours appear only from 3600 up; for example, 3725 s
    // is 1 h 2 min 5 s, giving "1:02:05". Negative and NaN input both show "0:00".
    const Case cases[] = {
        {0, "0:00"},         {59.99, "0:59"},      {61, "1:01"},        {3599.9, "59:59"},
        {3600, "1:00:00"},   {3725, "1:02:05"},    {36000, "10:00:00"}, {-5, "0:00"},
        {std::nan(""), "0:00"},
    };
    for (const Case& c : cases) EXPECT_EQ(TimeText(c.seconds), c.text) << c.seconds;
}

TEST(TimeTextTest, SpokenDurationNamesItsUnits) {
    // Units with a zero count are left out, fractions are dropped, and plural unit words are used
    // even for 1; so 65.7 gives "1 minutes, 5 seconds".
    EXPECT_EQ(SpokenDuration(3725), "Duration: 1 hours, 2 minutes, 5 seconds");
    EXPECT_EQ(SpokenDuration(65.7), "Duration: 1 minutes, 5 seconds");
    EXPECT_EQ(SpokenDuration(42), "Duration: 42 seconds");
}

// Uses the base fixture's temporary dir, recorded speech and Pump; each helper resets the state it
// reads.
class TrackInfoTest : public EngineTest {
protected:
    // Replaces the playlist with this one entry and plays it, then waits for any URL open to
    // finish, so callers can read the engine right away.
    void PlayOnly(const std::string& location) {
        ThePlaylist().Clear();
        ThePlaylist().entries = {location};
        PlayIndex(0, true);
        EXPECT_TRUE(FinishUrlOpens());
    }
    std::string File(const std::string& name, const FileRecipe& recipe) {
        const std::string path = dir.File(name);
        EXPECT_TRUE(MakeAudioFile(path, recipe));
        return path;
    }
    // Clearing the recorded speech first makes Last() reflect only this command; Pump runs before
    // the read.
    std::string SpokenFor(int command) {
        speech->said.clear();
        SpeakTrackInfo(command);
        Pump();
        return speech->Last();
    }
};

// With no track loaded, the info commands answer "Nothing playing" and elapsed speaks nothing. An
// unknown command gives empty text, and captions still exist for known window rows.
TEST_F(TrackInfoTest, NothingPlayingAnswers) {
    EXPECT_EQ(TrackInfoText(261), "Nothing playing");
    EXPECT_EQ(TrackInfoText(260), "Nothing playing");
    EXPECT_EQ(TrackInfoText(268), "Nothing playing");
    EXPECT_EQ(TrackInfoText(269), "Nothing playing");
    EXPECT_EQ(TagWindowValue(270), "Nothing playing");
    EXPECT_EQ(SpokenFor(209), "");  // elapsed says nothing without a track
    EXPECT_EQ(TrackInfoText(300), "");
    EXPECT_EQ(TagWindowCaption(279), "Filename");
    EXPECT_EQ(TagWindowCaption(280), "");
}

TEST_F(TrackInfoTest, Id3v2TagsGiveEveryAnswer) {
    FileRecipe recipe;
    recipe.format = AudioFormat::Mp3;
    recipe.tone = ToneRecipe{65.0, 8000, 1};
    // Judging by the expected answers below, the fields are title, artist, album, year, track and
    // genre, and the seventh is left empty.
    recipe.tags = {"Caf\xC3\xA9 Song", "The Band", "Best Of", "2001", "7", "Jazz", ""};
    recipe.id3 = Id3::V2;
    PlayOnly(File("tagged.mp3", recipe));
    ASSERT_NE(TheEngine().outputStream, 0u);

    struct Case {
        int command;
        const char* spoken;
        const char* window;
    };
    // Each spoken answer carries a label, except the first, which joins artist and title. The Tag
    // window row for a command is the command number plus 9 and shows the bare value.
    const Case cases[] = {
        {261, "The Band - Caf\xC3\xA9 Song", "The Band - Caf\xC3\xA9 Song"},
        {262, "Artist: The Band", "The Band"},
        {263, "Album: Best Of", "Best Of"},
        {264, "Year: 2001", "2001"},
        {265, "Track: 7", "7"},
        {266, "Genre: Jazz", "Jazz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(TrackInfoText(c.command), c.spoken);
        EXPECT_EQ(TagWindowValue(c.command + 9), c.window);
    }
    // Command 214 gives the same text as 261.
    EXPECT_EQ(TrackInfoText(214), TrackInfoText(261));
    EXPECT_EQ(SpokenFor(260), "Filename: tagged.mp3");
    EXPECT_EQ(TagWindowValue(279), "tagged.mp3");
    // The tone is 65 s long, so the duration is spoken as 1 minute 5 seconds and shown as "1:05".
    EXPECT_EQ(SpokenFor(269), "Duration: 1 minutes, 5 seconds");
    EXPECT_EQ(TagWindowValue(278), "1:05");
    EXPECT_EQ(SpokenFor(211), "1:05");
    const std::string format = TrackInfoText(268);
    // Only the tail of the format text is checked, so the sample-rate figure is not pinned.
    EXPECT_NE(format.find(" Hz, mono"), std::string::npos) << format;
}

TEST_F(TrackInfoTest, Id3v1FieldsFillMissingTags) {
    // An MP3 without tags, then an ID3v1.1 block: space-padded title, no
    // artist, track byte 9 and genre 25.
    FileRecipe recipe;
    recipe.format = AudioFormat::Mp3;
    recipe.tone = ToneRecipe{1.0, 8000, 1};
    recipe.id3 = Id3::None;
    const std::string path = File("v1.mp3", recipe);
    // The fields are title and empty strings, then track 9, genre 25 and space padding. Appending
    // the block puts it in the file's last bytes, where ID3v1 tags are read from.
    V1Fields fields{"Padded Title", "", "", "", "", 9, 25, ' '};
    const Bytes block = Id3v1Block(fields);
    std::ofstream(path, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));

    PlayOnly(path);
    ASSERT_NE(TheEngine().outputStream, 0u);
    // The trailing padding is trimmed, and with no artist the answer is the title alone.
    EXPECT_EQ(TrackInfoText(261), "Padded Title");
    EXPECT_EQ(TrackInfoText(262), "No artist");
    EXPECT_EQ(TrackInfoText(265), "Track: 9");
    // Speech names the genre, while the window shows the raw genre number.
    EXPECT_EQ(TrackInfoText(266), "Genre: Euro-Techno");
    EXPECT_EQ(TagWindowValue(275), "25");
    EXPECT_EQ(TrackInfoText(263), "No album");
    EXPECT_EQ(TagWindowValue(272), "No album");
}

TEST_F(TrackInfoTest, VorbisCommentsAndDefaults) {
    FileRecipe recipe;
    recipe.format = AudioFormat::OggVorbis;
    recipe.tone = ToneRecipe{2.0, 8000, 2};
    // Only a title and a DESCRIPTION comment are set, so every other field answers with its "No
    // ..." default.
    recipe.tags.title = "Only Title";
    recipe.extraTags = {{"DESCRIPTION", "Described"}};
    PlayOnly(File("c.ogg", recipe));
    ASSERT_NE(TheEngine().outputStream, 0u);
    EXPECT_EQ(TrackInfoText(261), "Only Title");
    EXPECT_EQ(TrackInfoText(267), "Comment: Described");
    EXPECT_EQ(TrackInfoText(262), "No artist");
    EXPECT_EQ(TrackInfoText(264), "No year");
    EXPECT_EQ(TrackInfoText(265), "No track number");
    // The window uses "No track", while speech says "No track number".
    EXPECT_EQ(TagWindowValue(274), "No track");
    EXPECT_EQ(TrackInfoText(266), "No genre");
    // A file without chapter comments yields an empty chapter list.
    EXPECT_TRUE(Chapters().empty());
}

TEST_F(TrackInfoTest, LiveStreamTitlesStationAndHistory) {
    // The tone file's bytes become the stream audio, served with ICY metadata that moves from the
    // first title to the second.
    const std::string mp3 = MakeTone(dir, AudioFormat::Mp3, 3.0, 44100, 2, "radio");
    ASSERT_FALSE(mp3.empty());
    std::string audio;
    {
        std::ifstream in(mp3, std::ios::binary);
        audio.assign(std::istreambuf_iterator<char>(in), {});
    }
    HttpServer server;
    ASSERT_TRUE(server.Start());
    IcyStream icy;
    icy.audio = audio;
    icy.name = "Test Radio";
    icy.titles = {"Opening - Jingle", "Band - Song"};
    icy.bytesPerTitle = 16384;
    server.ServeIcy("/live", icy);
    // With track-change speech on, OnStreamTitle speaks the title, which the check below reads
    // back.
    TheSettings().speechTrackChange = true;

    PlayOnly(server.Url("/live"));
    ASSERT_NE(TheEngine().outputStream, 0u);
    ASSERT_TRUE(TheEngine().isLive);
    EXPECT_TRUE(Chapters().empty());
    // The handler reads the title the stream sent last (the message itself
    // comes from the audio layer's metadata sync).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (StreamTitle(TagChannel()) != "Band - Song" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    speech->said.clear();
    OnStreamTitle();
    Pump();
    EXPECT_EQ(speech->Last(), "Band - Song");
    const auto history = ListSongHistory();
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.front().title, "Band - Song");

    EXPECT_EQ(TrackInfoText(261), "Band - Song");
    // The ARTIST tag is split from the stream title at " - ".
    EXPECT_EQ(GetTag(TagChannel(), "ARTIST"), "Band");
    // For a live stream, the album answer becomes the station name and the duration answer becomes
    // "Live stream"; the filename answer gives the URL.
    EXPECT_EQ(TrackInfoText(263), "Station: Test Radio");
    EXPECT_EQ(TagWindowValue(272), "Test Radio");
    EXPECT_EQ(StationName(TagChannel()), "Test Radio");
    EXPECT_EQ(TrackInfoText(269), "Live stream");
    EXPECT_EQ(SpokenFor(260), "URL: " + server.Url("/live"));

    // Pause is refused on a live stream and the output stays open. PlayPause instead closes the
    // stream and clears the info channel, and Play reopens the URL from the playlist.
    Pause();
    Pump();
    EXPECT_EQ(speech->Last(), "Cannot pause live stream");
    EXPECT_NE(TheEngine().outputStream, 0u);
    PlayPause();  // closes the live stream
    EXPECT_EQ(TheEngine().outputStream, 0u);
    EXPECT_EQ(TheEngine().infoChannel, 0u);
    EXPECT_FALSE(TheEngine().isLive);
    Play();  // reopens the URL
    EXPECT_TRUE(FinishUrlOpens());
    EXPECT_NE(TheEngine().outputStream, 0u);
    Stop();
    EXPECT_EQ(TheEngine().outputStream, 0u);
}

// The title a station sends with its first data is stored when it connects,
// not only titles that change later.
TEST_F(TrackInfoTest, TitleCurrentAtConnectGoesIntoSongHistory) {
    const std::string mp3 = MakeTone(dir, AudioFormat::Mp3, 3.0, 44100, 2, "radio");
    ASSERT_FALSE(mp3.empty());
    std::string audio;
    {
        std::ifstream in(mp3, std::ios::binary);
        audio.assign(std::istreambuf_iterator<char>(in), {});
    }
    HttpServer server;
    ASSERT_TRUE(server.Start());
    IcyStream icy;
    icy.audio = audio;
    // A metadata block after every 1024 audio bytes makes the title present right after
    // connecting, which the ASSERT below relies on.
    icy.metaInt = 1024;
    icy.titles = {"First - Heard"};
    server.ServeIcy("/live", icy);
    PlayOnly(server.Url("/live"));
    ASSERT_TRUE(TheEngine().isLive);
    ASSERT_EQ(StreamTitle(TagChannel()), "First - Heard");
    // The connect title is stored once even when the call repeats. After Stop, nothing is stored.
    StoreConnectTitle();
    StoreConnectTitle();  // the same title twice in a row is kept once
    const auto history = ListSongHistory();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.front().title, "First - Heard");
    Stop();
    StoreConnectTitle();  // nothing plays: nothing stored
    EXPECT_EQ(ListSongHistory().size(), 1u);
}

// Many stations send Windows-1252 text; some send kilobytes of it with
// control characters. The title, the history, speech and the window title
// all get one line of valid UTF-8.
TEST_F(TrackInfoTest, StationTextThatIsNotUtf8IsDecodedAsWindows1252) {
    const std::string mp3 = MakeTone(dir, AudioFormat::Mp3, 3.0, 44100, 2, "radio");
    ASSERT_FALSE(mp3.empty());
    std::string audio;
    {
        std::ifstream in(mp3, std::ios::binary);
        audio.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string flood;
    while (flood.size() < 4000) flood += "la\x01\x02\tla\r\n";
    flood.resize(4000);
    HttpServer server;
    ASSERT_TRUE(server.Start());
    IcyStream icy;
    icy.audio = audio;
    // The station name and title hold single bytes that are not valid UTF-8; they must come back
    // as the UTF-8 spelled out in decoded.
    icy.name = "Radio Caf\xE9";
    icy.titles = {"Caf\xE9 del Mar - \x93" "Chill\x94"};
    server.ServeIcy("/latin", icy);
    icy.titles = {flood};
    server.ServeIcy("/flood", icy);
    TheSettings().speechTrackChange = true;
    TheSettings().showTitleInWindow = true;

    PlayOnly(server.Url("/latin"));
    ASSERT_NE(TheEngine().outputStream, 0u);
    const std::string decoded = "Caf\xC3\xA9 del Mar - \xE2\x80\x9C" "Chill\xE2\x80\x9D";
    // Polls the predicate every 20 ms for at most 10 s and returns either way; a timeout shows up
    // in the checks after it.
    auto waitFor = [](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    waitFor([&] { return StreamTitle(TagChannel()) == decoded; });
    speech->said.clear();
    OnStreamTitle();
    Pump();
    EXPECT_EQ(speech->Last(), decoded);
    ASSERT_FALSE(ListSongHistory().empty());
    EXPECT_EQ(ListSongHistory().front().title, decoded);
    // With showTitleInWindow on, the host window title is the program name, " - ", then the
    // decoded title.
    EXPECT_EQ(fake.host.title, "Tunelark - " + decoded);
    EXPECT_EQ(StationName(TagChannel()), "Radio Caf\xC3\xA9");
    EXPECT_EQ(GetTag(TagChannel(), "ARTIST"), "Caf\xC3\xA9 del Mar");

    // Playing the second URL replaces the first stream.
    PlayOnly(server.Url("/flood"));
    ASSERT_NE(TheEngine().outputStream, 0u);
    waitFor([&] { return StreamTitle(TagChannel()).rfind("la la", 0) == 0; });
    OnStreamTitle();
    Pump();
    // Speech, history and window title must each be valid UTF-8 on one line with no control
    // characters, at most 1016 bytes, and must still keep the readable text.
    for (const std::string& text : {speech->Last(), ListSongHistory().front().title, fake.host.title}) {
        EXPECT_TRUE(text::IsValidUtf8(text));
        EXPECT_EQ(text.find_first_of("\x01\x02\t\r\n"), std::string::npos);
        EXPECT_LE(text.size(), 1000u + 16u);
        EXPECT_NE(text.find("la la la"), std::string::npos) << text.substr(0, 40);
    }
}

}  // namespace
}  // namespace tl::test
