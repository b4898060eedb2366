// Recording in the running engine: the folder and name rules, each format
// written from what plays (after pitch), the fall-back to WAV, the folder
// and write failures, and the recording's end with its stream.

#include <sys/resource.h>
#include <sys/stat.h>

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "core/messages.h"
#include "app/status.h"
#include "audio/engine/engine_env.h"
#include "audio/engine/loading.h"
#include "audio/engine/recording.h"
#include "audio/engine/transport.h"

namespace tl::test {
namespace {

// Names in a folder without . and .., sorted so tests can index them; a missing folder gives an
// empty list.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs ffprobe on the first audio stream and splits each key=value output line into the map; if
// the tool fails the map stays empty, so lookups give empty strings and the expectations fail.
std::map<std::string, std::string> Probe(const std::string& path) {
    std::string out;
    std::map<std::string, std::string> kv;
    if (RunTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                 "stream=codec_name,sample_rate,channels,bit_rate:format=duration", "-of", "default=nw=1", path},
                &out) != 0)
        return kv;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return kv;
}

double Frequency(const DecodedAudio& a) {
    int crossings = 0;
    int64_t first = -1, last = -1;
    // Counts upward zero crossings of the first channel over the middle half of the audio only,
    // skipping the first and last quarters.
    for (int64_t f = a.Frames() / 4 + 1; f < a.Frames() * 3 / 4; ++f) {
        if (a.samples[size_t(f - 1) * a.channels] < 0 && a.samples[size_t(f) * a.channels] >= 0) {
            if (first < 0) first = f;
            last = f;
            ++crossings;
        }
    }
    // Crossings minus one full cycles span last - first frames: e.g. 100 crossings spread over
    // 4961 frames at 44100 Hz give 99 * 44100 / 4961, about 880 Hz; fewer than two crossings give
    // 0.
    return crossings < 2 ? 0.0 : (crossings - 1) * double(a.rate) / double(last - first);
}

class RecordingTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Clears recording state left by an earlier test; the rec folder is only named here, not
        // created, so tests see whether recording makes it.
        TheRecording() = RecordingState{};
        folder = dir.File("rec");
        TheSettings().recordingPath = folder;
    }
    void TearDown() override {
        // Stops any recording before the base teardown shuts the engine down, then clears the
        // state again.
        StopRecording();
        EngineTest::TearDown();
        TheRecording() = RecordingState{};
    }
    void PlayTone(double seconds, int rate = 44100, int chans = 2, const std::string& stem = "tone") {
        const std::string path = MakeTone(dir, AudioFormat::Wav, seconds, rate, chans, stem);
        ASSERT_FALSE(path.empty());
        ThePlaylist().entries.push_back(path);
        // Appends rather than replacing, so a second call plays a new entry and the previous
        // stream goes away.
        PlayIndex(ThePlaylist().Count() - 1, true);
        ASSERT_NE(TheEngine().outputStream, 0u);
    }
    void Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    std::string folder;
};

TEST_F(RecordingTest, NothingOpenSaysSoAndWritesNothing) {
    // No track is open, so the toggle only speaks and creates no folder or file.
    ToggleRecording();
    Pump();
    EXPECT_EQ(speech->Last(), "Nothing to record");
    EXPECT_FALSE(IsRecording());
    EXPECT_TRUE(FilesIn(dir.Path() + "/rec").empty());
}

TEST_F(RecordingTest, WavUnderTheDefaultNameWithRecInTheStatus) {
    PlayTone(10.0);
    ToggleRecording();
    Pump();
    EXPECT_EQ(speech->Last(), "Recording started");
    ASSERT_TRUE(IsRecording());
    // The third status field gains | REC while recording and loses it on stop.
    EXPECT_NE(fake.host.status[2].find("| REC"), std::string::npos) << fake.host.status[2];
    Wait(1000);
    ToggleRecording();
    Pump();
    EXPECT_EQ(speech->Last(), "Recording stopped");
    EXPECT_FALSE(IsRecording());
    EXPECT_EQ(fake.host.status[2].find("REC"), std::string::npos);

    const auto files = FilesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    // The default name is the local date and time, as in 2024-03-05_07-08-09.wav.
    EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.wav)"))) << files[0];
    auto p = Probe(folder + "/" + files[0]);
    EXPECT_EQ(p["codec_name"], "pcm_s16le");
    EXPECT_EQ(p["sample_rate"], "44100");
    EXPECT_EQ(p["channels"], "2");
    // One second, plus at most the buffer played ahead of the listener.
    const double seconds = std::atof(p["duration"].c_str());
    EXPECT_GT(seconds, 0.75);  // a loaded machine renders a little late
    // The upper bound allows for the buffer length, read from BASS in milliseconds, plus 0.3 s.
    EXPECT_LT(seconds, 1.0 + BASS_GetConfig(BASS_CONFIG_BUFFER) / 1000.0 + 0.3);
}

TEST_F(RecordingTest, Mp3OfThePitchedSoundAtTheConstantBitrate) {
    TheSettings().format = 1;
    TheSettings().bitrate = 192;
    PlayTone(10.0);
    GetTempoProcessor()->SetPitch(12.0f);  // an octave up: 440 Hz is heard as 880 Hz
    Wait(600);  // the buffer before the change has been heard
    ToggleRecording();
    Wait(1500);
    ToggleRecording();
    const auto files = FilesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files[0].substr(files[0].size() - 4), ".mp3");
    auto p = Probe(folder + "/" + files[0]);
    EXPECT_EQ(p["codec_name"], "mp3");
    EXPECT_EQ(p["bit_rate"], "192000");
    DecodedAudio decoded;
    ASSERT_TRUE(FfmpegDecode(folder + "/" + files[0], decoded));
    // Decoding the mp3 and measuring its pitch shows the file takes the sound after the pitch
    // change.
    EXPECT_NEAR(Frequency(decoded), 880.0, 6.0);
}

TEST_F(RecordingTest, AFailingEncoderFallsBackToWavWithItsWarning) {
    TheSettings().format = 2;
    TheSettings().bitrate = 450;  // more than Vorbis can make of 8 kHz mono
    PlayTone(5.0, 8000, 1);
    ToggleRecording();
    // The warning appears at the start and recording then carries on in WAV, so the one file ends
    // in .wav.
    ASSERT_EQ(fake.host.messageBoxes.size(), 1u);
    EXPECT_EQ(fake.host.messageBoxes[0].text, "OGG encoding failed.\nFalling back to WAV format.");
    EXPECT_EQ(fake.host.messageBoxes[0].caption, "Tunelark");
    EXPECT_EQ(fake.host.messageBoxes[0].style, MB_OK | MB_ICONWARNING);
    EXPECT_TRUE(IsRecording());
    ToggleRecording();
    const auto files = FilesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].substr(files[0].size() - 4), ".wav");
}

TEST_F(RecordingTest, AFolderThatCannotBeUsedIsSaidPlainlyAndNothingIsMade) {
    PlayTone(5.0, 8000, 1);
    // A plain file, used where a folder is expected.
    std::ofstream(dir.File("plain")) << "x";
    const struct {
        const char* what;
        std::string path;
        std::string pattern;
    } cases[] = {
        {"two levels missing", dir.File("a/b"), "%Y"},
        {"a file, not a folder", dir.File("plain"), "%Y"},
        {"subfolder of the pattern missing", folder, "nosuch/%Y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake.host.messageBoxes.clear();
        TheSettings().recordingPath = c.path;
        TheSettings().recordingTemplate = c.pattern;
        // Each case must refuse to start, with an error box whose text starts with the folder
        // message.
        ToggleRecording();
        EXPECT_FALSE(IsRecording());
        ASSERT_EQ(fake.host.messageBoxes.size(), 1u);
        EXPECT_EQ(fake.host.messageBoxes[0].text.rfind("Cannot record to the folder:\n", 0), 0u)
            << fake.host.messageBoxes[0].text;
        EXPECT_EQ(fake.host.messageBoxes[0].style, MB_OK | MB_ICONERROR);
    }
    struct stat st;
    // The two missing levels must not have been created.
    EXPECT_NE(::stat(dir.File("a").c_str(), &st), 0);
    EXPECT_NE(::stat(folder.c_str(), &st), 0);  // made for the last case, removed again
}

// A recording that ended with its stream is over: it no longer counts as
// running, its release says so, and the next toggle starts a new one.
TEST_F(RecordingTest, TheFileEndsWithItsStreamAndTheRecordingIsOver) {
    PlayTone(10.0, 44100, 2, "first");
    ToggleRecording();
    Wait(500);
    PlayTone(10.0, 44100, 2, "second");  // another track: the encoder goes with the old stream
    const auto files = FilesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    auto p = Probe(folder + "/" + files[0]);
    EXPECT_EQ(p["codec_name"], "pcm_s16le");
    EXPECT_FALSE(IsRecording());
    // The size is read twice 300 ms apart; equal sizes show the old encoder stopped writing.
    const size_t before = std::filesystem::file_size(folder + "/" + files[0]);
    Wait(300);
    EXPECT_EQ(std::filesystem::file_size(folder + "/" + files[0]), before);  // nothing more is written
    // Releasing the ended recording returns true, speaks, and clears the encoder and the recording
    // flag.
    EXPECT_TRUE(ReleaseEndedRecording());
    Pump();
    EXPECT_EQ(speech->Last(), "Recording ended");
    EXPECT_FALSE(TheRecording().recording);
    EXPECT_EQ(TheRecording().encoder, 0u);
    ToggleRecording();
    Pump();
    EXPECT_EQ(speech->Last(), "Recording started");
    EXPECT_TRUE(IsRecording());
    // The new recording gets a second file rather than reusing the first.
    EXPECT_EQ(FilesIn(folder).size(), 2u);
    ToggleRecording();
}

TEST_F(RecordingTest, AWriteFailureStopsTheRecordingAndSaysWhy) {
    PlayTone(10.0);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored so going past the file size limit makes the write fail instead of ending
    // the process; limit and handler are restored once the end message arrives.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // 16-bit stereo at 44100 Hz is 176400 bytes a second, so 153600 bytes hold about 0.87 s, which
    // the duration check below allows for.
    small.rlim_cur = 150 * 1024;  // under a second of 16-bit stereo
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ToggleRecording();
    const auto ended = WaitFor(WMU_RECORD_ENDED, 1, 5000);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_EQ(ended.size(), 1u);
    // Passes the message's wParam and lParam on to OnRecordingEnded as the encoder and the reason.
    OnRecordingEnded(static_cast<HENCODE>(ended[0].wParam), static_cast<DWORD>(ended[0].lParam));
    Pump();
    EXPECT_EQ(speech->Last(), "Recording stopped: the file could not be written");
    EXPECT_FALSE(IsRecording());
    const auto files = FilesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    auto p = Probe(folder + "/" + files[0]);
    EXPECT_EQ(p["codec_name"], "pcm_s16le");  // a complete file with what fitted
    EXPECT_GT(std::atof(p["duration"].c_str()), 0.5);
}

// ---------------------------------------------------------------- volume

double RmsDb(const DecodedAudio& a, double fromSeconds, double toSeconds) {
    // Mean square of the first channel's samples between the two times, in dB; 1e-30 keeps log10
    // away from zero on silence, and an empty window gives -300.
    const int64_t from = static_cast<int64_t>(fromSeconds * a.rate);
    const int64_t to = std::min<int64_t>(a.Frames(), static_cast<int64_t>(toSeconds * a.rate));
    double sum = 0.0;
    for (int64_t f = from; f < to; ++f) sum += double(a.samples[size_t(f) * a.channels]) * a.samples[size_t(f) * a.channels];
    return to > from ? 10.0 * std::log10(sum / double(to - from) + 1e-30) : -300.0;
}

struct VolumeCase {
    int format;
    bool legacy;
};

// Runs the volume test once per VolumeCase: formats 0 to 3, each with and without legacyVolume.
class RecordingVolume : public RecordingTest, public ::testing::WithParamInterface<VolumeCase> {};

// What is heard is turned down and then muted while recording: the file
// keeps the level of the source throughout, whatever the format and mode.
TEST_P(RecordingVolume, FileKeepsTheSourceLevelAtLowVolumeAndMuted) {
    TheSettings().format = GetParam().format;
    TheSettings().legacyVolume = GetParam().legacy;
    // One source for every case: the tone's level is known from its samples.
    static TempDir sourceDir;
    // Static, so every case shares one source file and its measured level.
    static const std::string path = MakeTone(sourceDir, AudioFormat::Wav, 4.0, 44100, 2, "level");
    static double sourceDb = 0.0;
    // 0.0 marks the level as not yet measured; it is taken once, from seconds 1 to 3 of the
    // decoded source.
    if (sourceDb == 0.0) {
        DecodedAudio source;
        ASSERT_TRUE(FfmpegDecode(path, source));
        sourceDb = RmsDb(source, 1.0, 3.0);
    }
    ThePlaylist().entries.push_back(path);
    PlayIndex(0, true);
    ASSERT_NE(TheEngine().outputStream, 0u);
    // Playback at 25 percent, then muted halfway through; the file's level must match the source
    // in both parts within 0.5 dB.
    SetVolume(0.25f);
    ToggleRecording();
    ASSERT_TRUE(IsRecording());
    Wait(800);
    ToggleMute();
    Wait(800);
    ToggleRecording();
    // Unmutes after stopping so the mute does not outlast the case.
    ToggleMute();
    const auto files = FilesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    DecodedAudio recorded;
    ASSERT_TRUE(FfmpegDecode(folder + "/" + files[0], recorded));
    const double seconds = double(recorded.Frames()) / recorded.rate;
    // The windows from 0.1 to 0.7 s and from 0.9 s to near the end need more than 1.2 s of audio.
    ASSERT_GT(seconds, 1.2);
    EXPECT_NEAR(RmsDb(recorded, 0.1, 0.7), sourceDb, 0.5) << "at volume 25";
    EXPECT_NEAR(RmsDb(recorded, 0.9, seconds - 0.1), sourceDb, 0.5) << "muted";
}

INSTANTIATE_TEST_SUITE_P(EveryFormatBothModes, RecordingVolume,
                         ::testing::Values(VolumeCase{0, false}, VolumeCase{0, true}, VolumeCase{1, false},
                                           VolumeCase{1, true}, VolumeCase{2, false}, VolumeCase{2, true},
                                           VolumeCase{3, false}, VolumeCase{3, true}));

// ---------------------------------------------------------------- names

TEST(RecordingNames, PatternsMakeSafeNamesInsideTheFolder) {
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 2024-03-05 07:08:09.
    t.tm_year = 124, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = 7, t.tm_min = 8, t.tm_sec = 9;
    const struct {
        const char* pattern;
        std::string name;
    } cases[] = {
        {"%Y-%m-%d_%H-%M-%S", "2024-03-05_07-08-09"},
        {"", "2024-03-05_07-08-09"},
        {"show %Q %", "show %Q %"},     // not conversions: kept as written
        {"100%% %H", "100% 07"},
        {"../../etc/passwd%H", "_/_/etc/passwd07"},
        {"/abs/%Y", "abs/2024"},
        {"day\\%d", "day/05"},
        {"a%nb%tc", "a_b_c"},
        {"./.", "_/_"},
        {"//", "2024-03-05_07-08-09"},
    };
    // The cases show the rules: unknown conversions and a lone percent stay, %% gives one percent,
    // .. and . become _, a leading slash is dropped, a backslash becomes a folder separator, %n
    // and %t become _, and a pattern that leaves nothing falls back to the date default.
    for (const auto& c : cases) EXPECT_EQ(RecordingFileName(c.pattern, t), c.name) << c.pattern;
    // Even a 600-character pattern yields a name of at most 256 characters.
    EXPECT_LE(RecordingFileName(std::string(600, 'x') + "%Y", t).size(), 256u);
    EXPECT_STREQ(RecordingExtension(0), ".wav");
    EXPECT_STREQ(RecordingExtension(1), ".mp3");
    EXPECT_STREQ(RecordingExtension(2), ".ogg");
    EXPECT_STREQ(RecordingExtension(3), ".flac");
    // A format number with no extension of its own falls back to .wav.
    EXPECT_STREQ(RecordingExtension(7), ".wav");
}

TEST(RecordingNames, AnEarlierRecordingIsNeverReplaced) {
    TempDir dir;
    EXPECT_EQ(UniqueRecordingPath(dir.Path(), "a", ".wav"), dir.File("a.wav"));
    std::ofstream(dir.File("a.wav")) << "x";
    std::ofstream(dir.File("a_2.wav")) << "x";
    // a.wav and a_2.wav exist, so the next free name is a_3.wav.
    EXPECT_EQ(UniqueRecordingPath(dir.Path(), "a", ".wav"), dir.File("a_3.wav"));
    // A trailing slash is removed except from the root, and an empty folder setting still yields a
    // folder.
    EXPECT_EQ(RecordingFolder("/x/y/"), "/x/y");
    EXPECT_EQ(RecordingFolder("/"), "/");
    EXPECT_FALSE(RecordingFolder("").empty());
}

}  // namespace
}  // namespace tl::test
