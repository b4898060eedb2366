// Encoders: what each format writes (checked by ffprobe and by decoding it
// back), that they take the sound after the DSP chain and at the playback
// rate, and that every way an encoder ends leaves a complete file.

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audio/audio_test_util.h"
#include "fixtures/audio_fixtures.h"
#include "platform/audio/bass.h"
#include "platform/audio/bassenc.h"
#include "platform/audio/encode/encoder_sink.h"

namespace tl::audio {
namespace {

namespace fx = ::tl::test;

// Decode-only channels that deliver float samples.
constexpr DWORD kDecode = BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;

struct Probe {
    std::string codec;
    int rate = 0;
    int channels = 0;
    double duration = 0.0;
    long bitRate = 0;  // of the stream, bits per second
    std::string sampleFormat;
};

// ffprobe's view of the first audio stream; false when it cannot read it.
bool ProbeFile(const std::string& path, Probe& p) {
    std::string out;
    // With default=nw=1, ffprobe prints plain key=value lines; lines without '=' are skipped, and
    // keys it does not print parse as 0 or empty. The probe counts as failed only when no codec
    // name was read.
    if (fx::RunTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                       "stream=codec_name,sample_rate,channels,bit_rate,sample_fmt:format=duration", "-of",
                       "default=nw=1", path},
                      &out) != 0)
        return false;
    std::map<std::string, std::string> kv;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
    }
    p.codec = kv["codec_name"];
    p.sampleFormat = kv["sample_fmt"];
    p.rate = std::atoi(kv["sample_rate"].c_str());
    p.channels = std::atoi(kv["channels"].c_str());
    p.duration = std::atof(kv["duration"].c_str());
    p.bitRate = std::atol(kv["bit_rate"].c_str());
    return !p.codec.empty();
}

// Frequency of the first channel from its rising zero crossings (the middle
// of the signal, away from encoder start-up and fade).
double ToneFrequency(const fx::DecodedAudio& a) {
    const int64_t frames = a.Frames();
    const int64_t from = frames / 4, to = frames * 3 / 4;
    int crossings = 0;
    int64_t first = -1, last = -1;
    for (int64_t f = from + 1; f < to; ++f) {
        const float prev = a.samples[size_t(f - 1) * a.channels], cur = a.samples[size_t(f) * a.channels];
        if (prev < 0.0f && cur >= 0.0f) {
            if (first < 0) first = f;
            last = f;
            ++crossings;
        }
    }
    // Fewer than two crossings give 0, which fails any check against a real frequency.
    if (crossings < 2) return 0.0;
    return (crossings - 1) * double(a.rate) / double(last - first);
}

float Peak(const fx::DecodedAudio& a) {
    float peak = 0.0f;
    for (float v : a.samples) peak = std::max(peak, std::fabs(v));
    return peak;
}

// Reads a decode channel to its end.
void Drain(HSTREAM h, int chans) {
    std::vector<float> buf(size_t(4096) * chans);
    // BASS_ChannelGetData returns (DWORD)-1 at the end or on error; adding 1 wraps that to 0, so
    // the loop goes on only while a read returns more than 0 bytes.
    while (BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4) | BASS_DATA_FLOAT) + 1 > 1) {
    }
}

// A tone in a WAV file, made once per set of values for the whole run.
struct Tone {
    std::string path;
    float peak = 0.0f;  // of the decoded file
};
// Makes each tone once per run and caches it by its values; a std::map entry does not move when
// others are added, so the returned reference stays valid. A failed entry keeps an empty path and
// is tried again on the next call.
const Tone& ToneFile(int rate, int chans, double seconds, double frequency) {
    static fx::TempDir dir;
    static std::map<std::string, Tone> made;
    const std::string key = std::to_string(rate) + "_" + std::to_string(chans) + "_" + std::to_string(seconds) +
                            "_" + std::to_string(frequency);
    Tone& tone = made[key];
    if (!tone.path.empty()) return tone;
    fx::FileRecipe r;
    r.format = fx::AudioFormat::Wav;
    r.tone.seconds = seconds;
    r.tone.rate = rate;
    r.tone.channels = chans;
    r.tone.frequency = frequency;
    const std::string path = dir.File(key + ".wav");
    fx::DecodedAudio decoded;
    if (fx::MakeAudioFile(path, r) && fx::FfmpegDecode(path, decoded)) {
        tone.path = path;
        // The peak of the decoded WAV is the reference for the peak of each encoded copy.
        tone.peak = Peak(decoded);
    }
    return tone;
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// ---------------------------------------------------------------- formats

enum class Kind { Wav16, WavFloat, Flac16, Flac24, Mp3, Ogg };

// A format to test and the values ffprobe must report for the file it writes.
struct FormatCase {
    Kind kind;
    int rate;
    int chans;
    const char* options;
    const char* codec;       // ffprobe's codec name
    const char* sampleFmt;   // "" = not checked
    long bitRate;            // 0 = not checked
};

HENCODE StartKind(Kind kind, HSTREAM h, const char* options, const std::string& path) {
    // Every encoder gets AUTOFREE, so it is freed together with its channel; only Wav16 and Flac16
    // add FP_16BIT. An unknown kind returns 0, which the caller treats as a failed start.
    const DWORD flags = BASS_UNICODE | BASS_ENCODE_AUTOFREE;
    switch (kind) {
        case Kind::Wav16: return BASS_Encode_StartPCMFile(h, flags | BASS_ENCODE_FP_16BIT, path.c_str());
        case Kind::WavFloat: return BASS_Encode_StartPCMFile(h, flags, path.c_str());
        case Kind::Flac16: return BASS_Encode_FLAC_StartFile(h, options, flags | BASS_ENCODE_FP_16BIT, path.c_str());
        case Kind::Flac24: return BASS_Encode_FLAC_StartFile(h, options, flags, path.c_str());
        case Kind::Mp3: return BASS_Encode_MP3_StartFile(h, options, flags, path.c_str());
        case Kind::Ogg: return BASS_Encode_OGG_StartFile(h, options, flags, path.c_str());
    }
    return 0;
}

class EncodeFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(EncodeFormat, WritesTheChannelsSoundInTheFormatAsked) {
    const FormatCase c = GetParam();
    fx::TempDir dir;
    constexpr double kSeconds = 2.0, kFrequency = 1000.0;
    const Tone& tone = ToneFile(c.rate, c.chans, kSeconds, kFrequency);
    ASSERT_FALSE(tone.path.empty());
    const std::string& source = tone.path;
    const HSTREAM h = BASS_StreamCreateFile(FALSE, source.c_str(), 0, 0, kDecode);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    const std::string out = dir.File("out.rec");
    const HENCODE e = StartKind(c.kind, h, c.options, out);
    ASSERT_NE(e, 0u) << BASS_ErrorGetCode();
    // The encoder is active right after it starts, before any data has been read.
    EXPECT_EQ(BASS_Encode_IsActive(e), BASS_ACTIVE_ENCODING);
    Drain(h, c.chans);
    // Stopping explicitly finishes the file before the channel is freed and before ffprobe reads
    // it.
    ASSERT_TRUE(BASS_Encode_Stop(e));
    EXPECT_EQ(BASS_Encode_IsActive(e), BASS_ACTIVE_STOPPED);
    BASS_StreamFree(h);

    Probe p;
    ASSERT_TRUE(ProbeFile(out, p));
    EXPECT_EQ(p.codec, c.codec);
    EXPECT_EQ(p.rate, c.rate);
    EXPECT_EQ(p.channels, c.chans);
    EXPECT_NEAR(p.duration, kSeconds, 0.07);  // MP3: whole frames, with the encoder's delay
    if (*c.sampleFmt) {
        EXPECT_EQ(p.sampleFormat, c.sampleFmt);
    }
    if (c.bitRate > 0) {
        EXPECT_EQ(p.bitRate, c.bitRate);
    }
    fx::DecodedAudio decoded;
    ASSERT_TRUE(fx::FfmpegDecode(out, decoded));
    // The decoded length must be within 10 ms of 2 s, tighter than the container's duration
    // checked above.
    EXPECT_NEAR(double(decoded.Frames()) / c.rate, kSeconds, 0.01);
    EXPECT_NEAR(ToneFrequency(decoded), kFrequency, 2.0);
    EXPECT_NEAR(Peak(decoded), tone.peak, 0.05f);
}

// An empty sampleFmt or a bitRate of 0 skips that check; the Vorbis quality case sets no bit rate,
// so none is checked.
INSTANTIATE_TEST_SUITE_P(
    Formats, EncodeFormat,
    ::testing::Values(FormatCase{Kind::Wav16, 44100, 2, nullptr, "pcm_s16le", "s16", 0},
                      FormatCase{Kind::WavFloat, 22050, 1, nullptr, "pcm_f32le", "flt", 0},
                      FormatCase{Kind::Flac16, 48000, 2, nullptr, "flac", "s16", 0},
                      FormatCase{Kind::Flac24, 44100, 1, "-8", "flac", "s32", 0},
                      FormatCase{Kind::Mp3, 44100, 2, "--preset cbr 192", "mp3", "", 192000},
                      FormatCase{Kind::Mp3, 22050, 1, "--preset cbr 64", "mp3", "", 64000},
                      FormatCase{Kind::Ogg, 44100, 2, "--bitrate 192", "vorbis", "", 192000},
                      FormatCase{Kind::Ogg, 48000, 1, "--quality 3", "vorbis", "", 0}));

// ---------------------------------------------------------------- start errors

TEST(EncodeStart, RefusesBadArgumentsAndLeavesNoFileBehind) {
    fx::TempDir dir;
    // A half-second 8 kHz mono tone; at 8 kHz mono a 450 kbps Vorbis bit rate cannot be reached.
    const std::string source = ToneFile(8000, 1, 0.5, 440.0).path;
    const HSTREAM h = BASS_StreamCreateFile(FALSE, source.c_str(), 0, 0, kDecode);
    ASSERT_NE(h, 0u);
    const std::string out = dir.File("x.out");
    // Each case has its starting call, the error it must leave, and a path that must not exist
    // afterwards; an empty path skips that check because the folder given as a file does exist.
    struct Case {
        const char* what;
        std::function<HENCODE()> start;
        int error;
        std::string path;
    };
    const std::string missingDir = dir.File("no/such/folder/x.wav");
    const Case cases[] = {
        {"unknown handle", [&] { return BASS_Encode_StartPCMFile(0x7FFFFFF0, 0, out.c_str()); }, BASS_ERROR_HANDLE, out},
        {"no file name", [&] { return BASS_Encode_StartPCMFile(h, 0, ""); }, BASS_ERROR_CREATE, out},
        {"folder missing", [&] { return BASS_Encode_StartPCMFile(h, 0, missingDir.c_str()); }, BASS_ERROR_CREATE,
         missingDir},
        {"folder as file", [&] { return BASS_Encode_StartPCMFile(h, 0, dir.Path().c_str()); }, BASS_ERROR_CREATE, ""},
        {"unknown MP3 word", [&] { return BASS_Encode_MP3_StartFile(h, "--preset cbr 192 --bogus", 0, out.c_str()); },
         BASS_ERROR_ILLPARAM, out},
        {"MP3 bitrate not a number", [&] { return BASS_Encode_MP3_StartFile(h, "--preset cbr fast", 0, out.c_str()); },
         BASS_ERROR_ILLPARAM, out},
        {"OGG bitrate impossible at 8 kHz mono",
         [&] { return BASS_Encode_OGG_StartFile(h, "--bitrate 450", 0, out.c_str()); }, BASS_ERROR_ILLPARAM, out},
        {"FLAC level out of range", [&] { return BASS_Encode_FLAC_StartFile(h, "-9", 0, out.c_str()); },
         BASS_ERROR_ILLPARAM, out},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.start(), 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), c.error);
        if (!c.path.empty()) {
            EXPECT_FALSE(Exists(c.path));
        }
    }
    EXPECT_FALSE(BASS_Encode_Stop(h));  // the channel has no encoder
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    BASS_StreamFree(h);
}

TEST(EncodeStart, NeverReplacesSomethingThatIsNotAFile) {
    // /dev/null stands for any device or pipe a path might name.
    const HSTREAM h = test::AddRamp(44100, 44100, 2, BASS_STREAM_DECODE);
    ASSERT_NE(h, 0u);
    // Opening a character device as the output must fail with BASS_ERROR_CREATE.
    EXPECT_EQ(BASS_Encode_StartPCMFile(h, 0, "/dev/null"), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_CREATE);
    struct stat st;
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    // /dev/null must still be a character device afterwards, not a regular file left by the
    // encoder.
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    BASS_StreamFree(h);
}

// ---------------------------------------------------------------- endings

TEST(EncodeEnd, FreeingTheChannelCompletesTheFile) {
    fx::TempDir dir;
    const std::string source = ToneFile(44100, 2, 1.0, 500.0).path;
    for (const bool autoFree : {true, false}) {
        SCOPED_TRACE(autoFree ? "auto-free" : "kept");
        const HSTREAM h = BASS_StreamCreateFile(FALSE, source.c_str(), 0, 0, kDecode);
        ASSERT_NE(h, 0u);
        const std::string out = dir.File(autoFree ? "a.wav" : "k.wav");
        // The same 16-bit WAV is written once with AUTOFREE and once without.
        const HENCODE e = BASS_Encode_StartPCMFile(h, BASS_ENCODE_FP_16BIT | (autoFree ? BASS_ENCODE_AUTOFREE : 0),
                                                   out.c_str());
        ASSERT_NE(e, 0u);
        std::vector<float> buf(22050 * 2);
        // 44100 floats are 22050 stereo frames, half a second; the full 176400 bytes must come
        // back in one call.
        ASSERT_EQ(BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4)), DWORD(buf.size() * 4));
        ASSERT_TRUE(BASS_StreamFree(h));
        EXPECT_EQ(BASS_Encode_IsActive(e), BASS_ACTIVE_STOPPED);
        if (autoFree) {
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);  // went with the channel
        } else {
            EXPECT_TRUE(BASS_Encode_Stop(e));
        }
        Probe p;
        ASSERT_TRUE(ProbeFile(out, p));
        // The file must hold exactly the half second fed, within 1 ms, once the channel is freed.
        EXPECT_NEAR(p.duration, 0.5, 0.001);
    }
}

// Fed far faster than real time (a decode loop), every encoder keeps all
// of it: a full queue holds the feeding thread back, it never drops.
TEST(EncodeQueue, FedFasterThanRealTimeKeepsEverything) {
    fx::TempDir dir;
    // Two minutes of audio, read through a decode loop as fast as the channel gives it.
    constexpr double kSeconds = 120.0;
    const std::string source = ToneFile(44100, 2, kSeconds, 440.0).path;
    for (const bool mp3 : {true, false}) {
        SCOPED_TRACE(mp3 ? "mp3" : "flac");
        const HSTREAM h = BASS_StreamCreateFile(FALSE, source.c_str(), 0, 0, kDecode);
        ASSERT_NE(h, 0u);
        const std::string out = dir.File(mp3 ? "fast.mp3" : "fast.flac");
        const HENCODE e = mp3 ? BASS_Encode_MP3_StartFile(h, "--preset cbr 128", 0, out.c_str())
                              : BASS_Encode_FLAC_StartFile(h, nullptr, BASS_ENCODE_FP_16BIT, out.c_str());
        ASSERT_NE(e, 0u);
        std::vector<float> buf(8192 * 2);
        // The same end test as Drain: it stops when the call returns 0 or (DWORD)-1.
        while (BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4)) + 1 > 1) {
        }
        EXPECT_EQ(BASS_Encode_IsActive(e), BASS_ACTIVE_ENCODING);  // not ended for falling behind
        ASSERT_TRUE(BASS_Encode_Stop(e));
        ASSERT_TRUE(BASS_StreamFree(h));
        Probe p;
        ASSERT_TRUE(ProbeFile(out, p));
        // Every one of the 120 s must reach the file, within 0.1 s.
        EXPECT_NEAR(p.duration, kSeconds, 0.1);
    }
}

TEST(EncodeEnd, AFailedWriteEndsTheFileCleanlyAndNotifies) {
    fx::TempDir dir;
    const std::string source = ToneFile(44100, 2, 4.0, 500.0).path;
    const HSTREAM h = BASS_StreamCreateFile(FALSE, source.c_str(), 0, 0, kDecode);
    ASSERT_NE(h, 0u);
    const std::string out = dir.File("cut.wav");
    const HENCODE e = BASS_Encode_StartPCMFile(h, BASS_ENCODE_FP_16BIT | BASS_ENCODE_AUTOFREE, out.c_str());
    ASSERT_NE(e, 0u);
    // Static because the captureless lambda passed as the notify function must convert to a plain
    // function pointer; atomic because the notification may come from another thread.
    static std::atomic<DWORD> status{0};
    static std::atomic<HENCODE> who{0};
    status = 0;
    ASSERT_TRUE(BASS_Encode_SetNotify(e, [](HENCODE handle, DWORD s, void*) { who = handle, status = s; }, nullptr));

    // Files may not grow past 64 KiB for a while: about 0.37 s of this audio.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // With SIGXFSZ ignored, a write past the size limit fails with an error instead of killing the
    // test process.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // 16-bit stereo at 44100 Hz is 176400 bytes a second, so 65536 bytes hold about 0.37 s.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Drain(h, 2);
    const bool notified = test::WaitUntil([] { return status.load() != 0; }, std::chrono::seconds(5));
    // The limit and the signal handler are restored before any assert, so a failing check cannot
    // leave them changed for later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_TRUE(notified);
    EXPECT_EQ(who.load(), e);
    EXPECT_EQ(status.load(), BASS_ENCODE_NOTIFY_ENCODER);  // too large, not a full disk
    EXPECT_EQ(BASS_Encode_IsActive(e), BASS_ACTIVE_STOPPED);
    // Stop still succeeds on an encoder that has already stopped after the failed write.
    EXPECT_TRUE(BASS_Encode_Stop(e));
    Probe p;
    ASSERT_TRUE(ProbeFile(out, p));
    // Between 0.2 and 0.4 s: less than the 0.37 s that fits the limit, with room for the header
    // and any audio lost with the failed write.
    EXPECT_GT(p.duration, 0.2);
    EXPECT_LT(p.duration, 0.4);
    fx::DecodedAudio decoded;
    ASSERT_TRUE(fx::FfmpegDecode(out, decoded));
    EXPECT_NEAR(ToneFrequency(decoded), 500.0, 2.0);
    BASS_StreamFree(h);
}

// ---------------------------------------------------------------- while playing

class EncodePlaying : public test::NullDeviceTest {};

// length is in bytes and the samples are floats, so length / 4 samples are halved.
void HalfGain(HDSP, DWORD, void* buffer, DWORD length, void*) {
    auto* s = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 4; ++i) s[i] *= 0.5f;
}

TEST_F(EncodePlaying, RecordsWhatIsHeardAfterEffectsAndRateChange) {
    fx::TempDir dir;
    const Tone& tone = ToneFile(44100, 2, 10.0, 1000.0);
    const std::string& source = tone.path;
    const HSTREAM h = BASS_StreamCreateFile(FALSE, source.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    ASSERT_NE(BASS_ChannelSetDSP(h, &HalfGain, nullptr, 0), 0u);
    // Plays at 1.5 times the file's rate (66150 Hz), so the 1000 Hz tone sounds at 1500 Hz; the
    // file is still written at 44100 Hz, as the probe checks.
    ASSERT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_FREQ, 44100 * 1.5f));
    const std::string out = dir.File("heard.flac");
    const HENCODE e = BASS_Encode_FLAC_StartFile(h, nullptr, BASS_ENCODE_FP_16BIT | BASS_ENCODE_AUTOFREE, out.c_str());
    ASSERT_NE(e, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    // Plays for 1.5 s on the null device before the encoder is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(BASS_Encode_Stop(e));
    BASS_StreamFree(h);

    Probe p;
    ASSERT_TRUE(ProbeFile(out, p));
    EXPECT_EQ(p.rate, 44100);
    // 1.5 s heard, plus what was buffered ahead of the listener (300 ms).
    EXPECT_GT(p.duration, 1.4);
    EXPECT_LT(p.duration, 1.5 + 0.3 + 0.15);
    fx::DecodedAudio decoded;
    ASSERT_TRUE(fx::FfmpegDecode(out, decoded));
    EXPECT_NEAR(ToneFrequency(decoded), 1500.0, 3.0);
    // The DSP halves every sample, so the peak must be half the source's, within 0.02.
    EXPECT_NEAR(Peak(decoded), tone.peak * 0.5f, 0.02f);
}

TEST_F(EncodePlaying, BassFreeCompletesFilesOfEncodersStillRunning) {
    fx::TempDir dir;
    const std::string source = ToneFile(44100, 2, 10.0, 1000.0).path;
    const HSTREAM h = BASS_StreamCreateFile(FALSE, source.c_str(), 0, 0, BASS_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u);
    const std::string mp3 = dir.File("a.mp3"), ogg = dir.File("a.ogg");
    // Two encoders feed from the one playing channel, and both are left running into BASS_Free.
    ASSERT_NE(BASS_Encode_MP3_StartFile(h, "--preset cbr 128", 0, mp3.c_str()), 0u);
    ASSERT_NE(BASS_Encode_OGG_StartFile(h, "--bitrate 128", 0, ogg.c_str()), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(BASS_Free());
    for (const std::string& path : {mp3, ogg}) {
        SCOPED_TRACE(path);
        fx::DecodedAudio decoded;
        ASSERT_TRUE(fx::FfmpegDecode(path, decoded));
        // More than 26460 frames, 0.6 s at 44100 Hz, must be readable from each file.
        EXPECT_GT(decoded.Frames(), 44100 * 6 / 10);
        EXPECT_NEAR(ToneFrequency(decoded), 1000.0, 2.0);
    }
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));  // for TearDown
}

// ---------------------------------------------------------------- options

TEST(EncoderOptions, ReadLameAndVorbisWords) {
    Mp3Options mp3;
    ASSERT_TRUE(ParseMp3Options("--preset cbr 192", mp3));
    EXPECT_EQ(mp3.mode, Mp3Options::Mode::Cbr);
    EXPECT_EQ(mp3.kbps, 192);
    ASSERT_TRUE(ParseMp3Options("--preset 160", mp3));
    EXPECT_EQ(mp3.mode, Mp3Options::Mode::Abr);
    EXPECT_EQ(mp3.kbps, 160);
    ASSERT_TRUE(ParseMp3Options("-V 2 -q 3 -m j", mp3));
    EXPECT_EQ(mp3.mode, Mp3Options::Mode::Vbr);
    EXPECT_EQ(mp3.vbrQuality, 2);
    EXPECT_EQ(mp3.quality, 3);
    EXPECT_EQ(mp3.channelMode, 'j');
    // A null string gives the defaults, among them 128 kbps.
    ASSERT_TRUE(ParseMp3Options(nullptr, mp3));
    EXPECT_EQ(mp3.kbps, 128);
    // Each of these must be refused: a missing or out-of-range number, a bad channel mode, a bit
    // rate that is not a number, or a word without its dashes.
    for (const char* bad : {"--preset cbr", "--preset cbr 0", "--preset cbr 999", "-b", "-m x", "--abr 12x", "cbr"})
        EXPECT_FALSE(ParseMp3Options(bad, mp3)) << bad;

    VorbisOptions ogg;
    ASSERT_TRUE(ParseVorbisOptions("--bitrate 192", ogg));
    EXPECT_EQ(ogg.nominalKbps, 192);
    ASSERT_TRUE(ParseVorbisOptions("-q 6.5 -M 256", ogg));
    EXPECT_FLOAT_EQ(ogg.quality, 6.5f);
    EXPECT_EQ(ogg.maxKbps, 256);
    // Each of these must be refused: a missing or negative bit rate, a quality above 10, or a LAME
    // word given to the Vorbis parser.
    for (const char* bad : {"--bitrate", "--bitrate -5", "-q 11", "--preset cbr 192"})
        EXPECT_FALSE(ParseVorbisOptions(bad, ogg)) << bad;
}

}  // namespace
}  // namespace tl::audio
