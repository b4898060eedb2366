// The stretcher: exact output counts, a fixed latency, tempo without pitch
// change, transposition without tempo change, and no gaps at steady speeds.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/stretch/stretcher.h"

namespace tl::stretch {
namespace {

Layout PresetLayout(Engine engine, int rate, int channels) {
    Layout l;
    l.sampleRate = rate;
    l.channels = channels;
    l.engine = engine;
    if (engine == Engine::Finer) {
        l.blockSamples = static_cast<int>(rate * 0.12);
        l.intervalSamples = static_cast<int>(rate * 0.03);
    } else {
        l.blockSamples = static_cast<int>(rate * 0.1);
        l.intervalSamples = static_cast<int>(rate * 0.04);
        l.splitComputation = true;
    }
    return l;
}

// Runs `seconds` of a sine through in 1024-frame blocks at `speed`; returns
// channel 0 of the output.
std::vector<float> RunSine(Stretcher& s, double seconds, double hz, double speed) {
    const Layout& l = s.CurrentLayout();
    const size_t chans = static_cast<size_t>(l.channels);
    std::vector<std::vector<float>> in(chans, std::vector<float>(1024)), out(chans);
    std::vector<const float*> ip(chans);
    std::vector<float*> op(chans);
    std::vector<float> result;
    const long total = static_cast<long>(seconds * l.sampleRate);
    for (long t = 0; t < total; t += 1024) {
        for (size_t c = 0; c < chans; ++c) {
            for (int i = 0; i < 1024; ++i)
                in[c][i] = static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * hz * (t + i) / l.sampleRate));
            ip[c] = in[c].data();
        }
        const int m = std::max(1, static_cast<int>(1024 / speed + 0.5));
        for (size_t c = 0; c < chans; ++c) {
            out[c].resize(static_cast<size_t>(m));
            op[c] = out[c].data();
        }
        s.Process(ip.data(), 1024, op.data(), m);
        result.insert(result.end(), out[0].begin(), out[0].end());
    }
    return result;
}

// Rising zero crossings per second over the second half.
double Frequency(const std::vector<float>& x, int rate) {
    int crossings = 0;
    for (size_t i = x.size() / 2 + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) ++crossings;
    return crossings / (static_cast<double>(x.size() - x.size() / 2) / rate);
}

TEST(StretcherTest, ConfigureRefusesImpossibleLayouts) {
    Stretcher s;
    Layout bad = PresetLayout(Engine::Faster, 44100, 2);
    bad.channels = 0;
    EXPECT_FALSE(s.Configure(bad));
    bad.channels = 9;
    EXPECT_FALSE(s.Configure(bad));
    bad = PresetLayout(Engine::Faster, 500, 2);
    EXPECT_FALSE(s.Configure(bad));
    EXPECT_FALSE(s.IsConfigured());
    // Unconfigured, it still hands out the frames asked for: silence.
    std::vector<float> left(100, 1.0f), right(100, 1.0f);
    float* op[2] = {left.data(), right.data()};
    s.Process(nullptr, 0, op, 100);
    for (size_t i = 0; i < left.size(); ++i) EXPECT_EQ(left[i] + right[i], 0.0f);
}

struct Case {
    Engine engine;
    int rate, channels;
    double speed, semitones;
};

class StretchCase : public testing::TestWithParam<Case> {};

// Tempo changes leave the pitch alone; transposition leaves the tempo
// alone; every block comes out whole, without gaps once it runs.
TEST_P(StretchCase, PitchAndTempoAreIndependentAndTheOutputHasNoGaps) {
    const Case c = GetParam();
    Stretcher s;
    ASSERT_TRUE(s.Configure(PresetLayout(c.engine, c.rate, c.channels)));
    EXPECT_GT(s.Latency(), 0);
    s.SetTransposeSemitones(c.semitones);
    s.Reset();
    const std::vector<float> out = RunSine(s, 2.0, 440.0, c.speed);
    const double expectedFrames = std::floor(2.0 * c.rate / 1024.0 + 1.0 - 1e-9) * std::max(1, int(1024 / c.speed + 0.5));
    EXPECT_NEAR(static_cast<double>(out.size()), expectedFrames, 1.0);
    const double hz = 440.0 * std::pow(2.0, c.semitones / 12.0);
    // 3 %: a phase vocoder squeezing 3x smears the zero crossings a little;
    // a pitch that followed the tempo would be off by 50 % or more.
    EXPECT_NEAR(Frequency(out, c.rate), hz, hz * 0.03);
    // Beyond the leading silence (latency, grown at slow speeds), no gaps.
    const long long lead = static_cast<long long>(s.Latency() * std::max(4.0, 1.0 / c.speed) + 0.01 * c.rate);
    long long firstSound = -1;
    for (size_t i = 0; i < out.size(); ++i)
        if (std::fabs(out[i]) > 0.05f) {
            firstSound = static_cast<long long>(i);
            break;
        }
    ASSERT_GE(firstSound, 0);
    EXPECT_LE(firstSound, lead);
    const long long startupGap = s.Underruns();
    RunSine(s, 1.0, 440.0, c.speed);
    EXPECT_EQ(s.Underruns(), startupGap) << "gaps while running steadily";
}

INSTANTIATE_TEST_SUITE_P(
    Engines, StretchCase,
    testing::Values(Case{Engine::Finer, 44100, 2, 1.0, 0.0}, Case{Engine::Finer, 44100, 2, 1.5, 0.0},
                    Case{Engine::Finer, 44100, 2, 3.0, 0.0}, Case{Engine::Finer, 44100, 2, 0.5, 0.0},
                    Case{Engine::Finer, 44100, 2, 1.0, 12.0}, Case{Engine::Finer, 8000, 1, 1.0, -12.0},
                    Case{Engine::Faster, 44100, 2, 1.0, 0.0}, Case{Engine::Faster, 44100, 2, 3.0, 0.0},
                    Case{Engine::Faster, 44100, 2, 0.25, 0.0}, Case{Engine::Faster, 48000, 6, 1.0, 12.0},
                    Case{Engine::Faster, 192000, 2, 2.0, 0.0}, Case{Engine::Faster, 8000, 1, 1.0, 7.0}));

TEST(StretcherTest, ResetStartsOverAfterTheLatency) {
    Stretcher s;
    ASSERT_TRUE(s.Configure(PresetLayout(Engine::Faster, 44100, 1)));
    RunSine(s, 1.0, 440.0, 1.0);
    s.Reset();
    // A click right after the reset comes out Latency() frames later.
    std::vector<float> in(1024, 0.0f), out(1024);
    for (int i = 0; i < 32; ++i) in[i] = static_cast<float>(std::sin(M_PI * i / 32.0));
    const float* ip[1] = {in.data()};
    float* op[1] = {out.data()};
    std::vector<float> all;
    for (int b = 0; b < 40; ++b) {
        s.Process(ip, 1024, op, 1024);
        all.insert(all.end(), out.begin(), out.end());
        std::fill(in.begin(), in.end(), 0.0f);
    }
    size_t peak = 0;
    for (size_t i = 0; i < all.size(); ++i)
        if (std::fabs(all[i]) > std::fabs(all[peak])) peak = i;
    EXPECT_NEAR(static_cast<double>(peak), s.Latency(), 0.01 * 44100);
}

TEST(StretcherTest, TransposeIsHeldInRangeAndKeepsTheTonalityLimit) {
    Stretcher s;
    s.SetTransposeSemitones(40.0, 8000.0 / 44100.0);
    EXPECT_EQ(s.TransposeSemitones(), 24.0);
    EXPECT_NEAR(s.TonalityLimit(), 0.1814, 1e-4);
    s.SetTransposeSemitones(NAN, -1.0);
    EXPECT_EQ(s.TransposeSemitones(), 0.0);
    EXPECT_EQ(s.TonalityLimit(), 0.0);
}

}  // namespace
}  // namespace tl::stretch
