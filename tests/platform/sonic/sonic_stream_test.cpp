// The Sonic stream: duration and pitch under the speed and pitch factors,
// samples out of range, and the speech-aware speed-up on real speech.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "fixtures/audio_fixtures.h"
#include "platform/sonic/sonic_stream.h"

namespace tl::sonic {
namespace {

// Writes the same sample to every channel of each interleaved frame, using the frame index for the
// phase; the frame count is truncated, so 8000 Hz for 8 s gives 64000 frames.
std::vector<float> Sine(int rate, int channels, double seconds, double hz, double amplitude = 0.5) {
    const size_t frames = static_cast<size_t>(rate * seconds);
    std::vector<float> out(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate));
    return out;
}

// Everything `input` becomes, written in pieces of 2048 frames as the
// player does, then flushed.
std::vector<float> Process(SonicStream& s, const std::vector<float>& input) {
    const int ch = s.Channels();
    // Integer division drops any trailing partial frame.
    const int frames = static_cast<int>(input.size()) / ch;
    // buf holds 4096 frames of all channels; ReadFloat returns a frame count n, so n * ch floats
    // are copied out.
    std::vector<float> out, buf(static_cast<size_t>(4096) * ch);
    auto drain = [&] {
        for (int n; (n = s.ReadFloat(buf.data(), 4096)) > 0;) out.insert(out.end(), buf.begin(), buf.begin() + n * ch);
    };
    // The last piece is shorter: 64000 frames give 31 pieces of 2048 (63488 frames) and one of
    // 512.
    for (int done = 0; done < frames; done += 2048) {
        EXPECT_TRUE(s.WriteFloat(input.data() + static_cast<size_t>(done) * ch, std::min(2048, frames - done)));
        drain();
    }
    // The flush releases what the stream still holds after the last write, and the second drain
    // collects it, so the output length can be compared with the whole input.
    EXPECT_TRUE(s.Flush());
    drain();
    return out;
}

// Rising zero crossings per second of channel 0 over the middle half.
double Frequency(const std::vector<float>& x, int channels, int rate) {
    const size_t frames = x.size() / channels;
    int crossings = 0;
    // Only channel 0 is read. The first and last quarter are left out: for 64000 frames at 8000 Hz
    // the window is 32000 frames, or 4 s, and a 220 Hz tone gives about 880 crossings, so 220 Hz.
    for (size_t i = frames / 4 + 1; i < frames * 3 / 4; ++i)
        if (x[(i - 1) * channels] < 0.0f && x[i * channels] >= 0.0f) ++crossings;
    return crossings / (static_cast<double>(frames / 2) / rate);
}

// A zero rate and channel counts of 0 and 9 give no stream; 8000 Hz mono is accepted.
TEST(SonicStreamTest, CreateRefusesImpossibleFormats) {
    EXPECT_EQ(SonicStream::Create(0, 2), nullptr);
    EXPECT_EQ(SonicStream::Create(44100, 0), nullptr);
    EXPECT_EQ(SonicStream::Create(44100, 9), nullptr);
    EXPECT_NE(SonicStream::Create(8000, 1), nullptr);
}

// Output length must be within 1 % of input length divided by speed, and the frequency within 2 %
// of 220 Hz times pitch. For example, 44100 Hz stereo for 8 s is 705600 floats; at speed 1.5 that
// should give 470400, plus or minus 4704.
TEST(SonicStreamTest, DurationFollowsSpeedAndPitchFollowsItsFactor) {
    struct Case {
        int rate, channels;
        float speed, pitch;
        bool nonlinear;
    };
    const Case cases[] = {
        {44100, 2, 1.0f, 1.0f, false}, {44100, 2, 1.5f, 1.0f, false}, {44100, 2, 3.0f, 1.0f, false},
        {8000, 1, 0.5f, 1.0f, false},  {192000, 6, 2.0f, 1.0f, false}, {44100, 2, 1.0f, 2.0f, false},
        {22050, 1, 1.0f, 0.5f, false}, {44100, 2, 6.0f, 1.0f, false},  {44100, 2, 2.0f, 1.0f, true},
        {22050, 1, 3.0f, 1.0f, true},  {44100, 2, 0.5f, 1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz x" << c.channels << " speed " << c.speed << " pitch "
                                        << c.pitch << (c.nonlinear ? " nonlinear" : ""));
        // A fresh stream for each case, so no speed, pitch or nonlinear setting carries into the
        // next.
        auto s = SonicStream::Create(c.rate, c.channels);
        ASSERT_NE(s, nullptr);
        if (c.nonlinear) s->EnableNonlinearSpeedup(1.0f);
        s->SetSpeed(c.speed);
        s->SetPitch(c.pitch);
        // The 192 kHz six-channel case runs 2 s (2,304,000 floats) instead of 8 s.
        const std::vector<float> in = Sine(c.rate, c.channels, c.rate > 100000 ? 2.0 : 8.0, 220.0);
        const std::vector<float> out = Process(*s, in);
        // Both counts are interleaved floats, so the channel count cancels out.
        const double expected = static_cast<double>(in.size()) / c.speed;
        EXPECT_NEAR(static_cast<double>(out.size()), expected, expected * 0.01);
        EXPECT_NEAR(Frequency(out, c.channels, c.rate), 220.0 * c.pitch, 220.0 * c.pitch * 0.02);
    }
}

TEST(SonicStreamTest, LoudAndBrokenSamplesAreHeldNotWrapped) {
    auto s = SonicStream::Create(8000, 1);
    ASSERT_NE(s, nullptr);
    // Amplitude 1.6 drives the peaks past full scale, and one NaN and one infinity are planted in
    // the input.
    std::vector<float> in = Sine(8000, 1, 1.0, 200.0, 1.6);
    in[100] = NAN;
    in[200] = INFINITY;
    const std::vector<float> out = Process(*s, in);
    ASSERT_FALSE(out.empty());
    // A wrapped 16-bit sample would swing to the other sign at the peaks.
    for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out[i])) << i;
        ASSERT_LE(std::fabs(out[i]), 1.0f) << i;
        // Each output sample is paired with the input sample at the same index, since no speed or
        // pitch is set. Where the finite input is beyond 1.2 in magnitude, the output must keep
        // its sign.
        if (std::fabs(in[i]) > 1.2f && std::isfinite(in[i])) ASSERT_GT(out[i] * in[i], 0.0f) << i;
    }
}

// ---- speech ----

struct Segments {
    // Both totals count 10 ms hops as 0.01 s each.
    double speechSeconds = 0.0, pauseSeconds = 0.0;
};

// Splits mono audio into 10 ms hops: pause when the hop is 35 dB under the
// loudest hop, speech otherwise; a pause counts only from 150 ms on, so the
// gaps inside words stay speech.
Segments Measure(const std::vector<float>& x, int rate) {
    // Integer division: 22050 Hz gives hops of 220 frames. Any trailing partial hop is dropped by
    // the loop.
    const size_t hop = static_cast<size_t>(rate / 100);
    std::vector<double> db;
    for (size_t i = 0; i + hop <= x.size(); i += hop) {
        double e = 0.0;
        for (size_t k = 0; k < hop; ++k) e += x[i + k] * x[i + k];
        // Mean power in dB; the 1e-12 keeps log10 finite on digital silence, flooring it at -120
        // dB.
        db.push_back(10.0 * std::log10(e / hop + 1e-12));
    }
    const double loudest = *std::max_element(db.begin(), db.end());
    Segments s;
    size_t run = 0;
    // A quiet run of 15 hops (150 ms) or more counts as pause; a shorter run, say 12 hops, adds
    // 0.12 s to speech instead.
    auto close = [&] {
        (run >= 15 ? s.pauseSeconds : s.speechSeconds) += run * 0.01;
        run = 0;
    };
    for (double d : db) {
        if (d < loudest - 35.0) {
            ++run;
        } else {
            // A loud hop first settles any quiet run before it.
            if (run > 0) close();
            s.speechSeconds += 0.01;
        }
    }
    // A quiet run that reaches the end of the audio is settled too.
    if (run > 0) close();
    return s;
}

// The SSML breaks add up to 3.4 s, so the input checks require over 2.5 s of measured pause and
// over 5 s of speech before the ratios mean anything.
TEST(SonicStreamTest, NonlinearSpeedupShortensPausesMoreThanSpeech) {
    if (!tl::test::ToolAvailable("espeak-ng")) GTEST_SKIP() << "espeak-ng is not installed";
    tl::test::TempDir dir;
    const std::string wav = dir.File("speech.wav");
    const std::string text =
        "<speak>The quick brown fox jumps over the lazy dog.<break time=\"900ms\"/>"
        "She sells sea shells by the sea shore.<break time=\"700ms\"/>"
        "Peter Piper picked a peck of pickled peppers.<break time=\"1000ms\"/>"
        "How much wood would a woodchuck chuck.<break time=\"800ms\"/>"
        "Listening at three times the speed stays clear.</speak>";
    // espeak-ng reads the text as SSML with -m, speaks at 170 words per minute with -s, and writes
    // a WAV file with -w.
    ASSERT_EQ(tl::test::RunTool({"espeak-ng", "-m", "-s", "170", "-w", wav, text}), 0);
    tl::test::DecodedAudio speech;
    ASSERT_TRUE(tl::test::FfmpegDecode(wav, speech));
    // Measure treats samples as a single channel, hence the mono requirement.
    ASSERT_EQ(speech.channels, 1);
    const Segments in = Measure(speech.samples, speech.rate);
    ASSERT_GT(in.pauseSeconds, 2.5);
    ASSERT_GT(in.speechSeconds, 5.0);

    // The same speech runs at 2.5x twice, linear first and then nonlinear; both runs must keep the
    // total length within 2 %.
    const float speed = 2.5f;
    Segments out[2];
    for (int nonlinear = 0; nonlinear < 2; ++nonlinear) {
        auto s = SonicStream::Create(speech.rate, 1);
        ASSERT_NE(s, nullptr);
        if (nonlinear) s->EnableNonlinearSpeedup(1.0f);
        s->SetSpeed(speed);
        const std::vector<float> result = Process(*s, speech.samples);
        const double expected = static_cast<double>(speech.samples.size()) / speed;
        // The requested average holds over the whole file.
        EXPECT_NEAR(static_cast<double>(result.size()), expected, expected * 0.02) << "nonlinear " << nonlinear;
        out[nonlinear] = Measure(result, speech.rate);
    }
    // Each ratio is output time over input time for one class; 3.4 s of pause shrunk to 0.68 s
    // would give 0.2.
    const double linearPause = out[0].pauseSeconds / in.pauseSeconds;
    const double linearSpeech = out[0].speechSeconds / in.speechSeconds;
    const double pause = out[1].pauseSeconds / in.pauseSeconds;
    const double speechShare = out[1].speechSeconds / in.speechSeconds;
    // These values go into the test's XML report.
    RecordProperty("pause_ratio", std::to_string(pause));
    RecordProperty("speech_ratio", std::to_string(speechShare));
    std::printf("input: speech %.2f s, pauses %.2f s\n", in.speechSeconds, in.pauseSeconds);
    std::printf("linear x%.1f: speech %.3f, pauses %.3f of their length\n", speed, linearSpeech, linearPause);
    std::printf("nonlinear x%.1f: speech %.3f, pauses %.3f of their length\n", speed, speechShare, pause);
    // With a speech ratio of 0.45, for example, the pause ratio must stay under 0.36.
    EXPECT_LT(pause, speechShare * 0.8);   // pauses shrink clearly more than words
    EXPECT_GT(speechShare, linearSpeech);  // and the words keep more of their time than plain speed-up gives
}

}  // namespace
}  // namespace tl::sonic
