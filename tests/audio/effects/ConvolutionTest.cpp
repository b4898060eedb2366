// Convolution reverb: the engine against direct convolution, impulse
// responses read from files, and files that must be refused.

#include <cmath>
#include <cstdio>
#include <random>

#include "audio/effects/convolution.h"
#include "audio/effects/effect_chain.h"
#include "effects_fixture.h"
#include "fixtures/audio_fixtures.h"

namespace tl::test {
namespace {

// Frames per engine block. The wet output lags the input by exactly this many frames, which both
// Expected and the one-tap check below rely on.
constexpr int kBlock = ConvolutionEngine::kBlock;

// Uniform noise in [-amplitude, amplitude) from a fixed-seed Mersenne Twister, so each seed gives
// the same samples on every run. Distinct seeds keep the left and right responses and inputs
// independent of each other.
std::vector<float> Noise(size_t n, unsigned seed, float amplitude = 0.5f) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(n);
    for (float& x : v) x = dist(gen);
    return v;
}

// Direct convolution of x with h, delayed by one block.
double Expected(const std::vector<float>& x, const std::vector<float>& h, long t) {
    // Output frame t lines up with input frame n. For t < kBlock, n is negative, the loop never
    // runs and the expected value is 0.
    const long n = t - kBlock;
    double sum = 0.0;
    // m stops at the response length and at n, so x is never read before index 0. For example, t =
    // kBlock + 2 sums h[0]x[2] + h[1]x[1] + h[2]x[0]. The sum is kept in double so the reference
    // adds little error against the 1e-4 tolerance.
    for (long m = 0; m < static_cast<long>(h.size()) && m <= n; ++m) sum += double(h[m]) * x[n - m];
    return sum;
}

TEST(ConvolutionEngineTest, WetOutputEqualsDirectConvolutionDelayedByOneBlock) {
    ConvolutionEngine engine;
    const auto hl = Noise(3000, 1, 0.2f), hr = Noise(3000, 2, 0.2f);
    ASSERT_TRUE(engine.SetResponse(hl, hr, 44100, 2, "noise"));
    // A 3000-frame response is split into three partitions.
    EXPECT_EQ(engine.Partitions(), 3);
    const long frames = 12000;
    const auto xl = Noise(frames, 3), xr = Noise(frames, 4);
    std::vector<float> buf(2 * frames);
    // Interleave the two noise inputs into left/right frames, the layout Process works on.
    for (long i = 0; i < frames; ++i) {
        buf[2 * i] = xl[i];
        buf[2 * i + 1] = xr[i];
    }
    // Odd block sizes, so blocks of the engine straddle the calls.
    for (long i = 0; i < frames; i += 777) engine.Process(buf.data() + 2 * i, std::min(777L, frames - i), 100.0f, 0.0f);
    double worst = 0.0;
    // Track the largest error over both channels against the direct convolution of each side with
    // its own response.
    for (long t = 0; t < frames; ++t) {
        worst = std::max(worst, std::fabs(buf[2 * t] - Expected(xl, hl, t)));
        worst = std::max(worst, std::fabs(buf[2 * t + 1] - Expected(xr, hr, t)));
    }
    EXPECT_LT(worst, 1e-4);
}

// A single 0.5 tap at mix 25 and +6 dB gain checks how wet and dry are weighted.
TEST(ConvolutionEngineTest, OneFrameResponseScalesByGainAndMixesWithDry) {
    ConvolutionEngine engine;
    ASSERT_TRUE(engine.SetResponse({0.5f}, {0.5f}, 44100, 1, "one"));
    EXPECT_EQ(engine.Partitions(), 1);
    const auto x = Noise(4 * kBlock, 7);
    std::vector<float> buf(2 * x.size());
    for (size_t i = 0; i < x.size(); ++i) buf[2 * i] = buf[2 * i + 1] = x[i];
    engine.Process(buf.data(), static_cast<long>(x.size()), 25.0f, 6.0f);
    // The wet gain is 10^(6/20) ≈ 1.995, times the 25 % wet share, which gives about 0.499. The
    // dry share is 1 - 0.25 = 0.75.
    const double g = std::pow(10.0, 6.0 / 20.0) * 0.25;
    for (size_t t = 0; t < x.size(); ++t) {
        // For the first kBlock frames the engine has produced no wet signal yet. After that the
        // wet value is the tap 0.5 times the input one block earlier.
        const double wet = t >= size_t(kBlock) ? 0.5 * x[t - kBlock] : 0.0;
        ASSERT_NEAR(buf[2 * t], g * wet + 0.75 * x[t], 1e-5) << t;
    }
}

TEST(ConvolutionEngineTest, MixZeroIsDryAndNoResponseLeavesAudioAlone) {
    ConvolutionEngine engine;
    const auto x = Noise(2 * 3000, 9);
    auto buf = x;
    // With no response loaded, Process leaves the buffer bit for bit unchanged.
    engine.Process(buf.data(), 3000, 100.0f, 0.0f);  // nothing loaded
    EXPECT_EQ(buf, x);
    ASSERT_TRUE(engine.SetResponse(Noise(500, 1), Noise(500, 2), 44100, 2, "n"));
    // At mix 0 the output must equal the input exactly, not just within a tolerance.
    engine.Process(buf.data(), 3000, 0.0f, 0.0f);
    EXPECT_EQ(buf, x);
    // An empty response and left/right responses of unequal length are refused. Path still reports
    // the last accepted response, "n".
    EXPECT_FALSE(engine.SetResponse({}, {}, 44100, 2, "empty"));
    EXPECT_FALSE(engine.SetResponse({1.0f}, {1.0f, 2.0f}, 44100, 2, "uneven"));
    EXPECT_EQ(engine.Path(), "n");
}

// Gives each test a temporary directory to hold its impulse-response files.
class ImpulseFiles : public EffectsTest {
protected:
    TempDir dir_;
};

TEST_F(ImpulseFiles, MonoResponseConvolvesBothChannelsThroughTheChain) {
    // A mono IR of a single 0.5 tap at 10 frames.
    std::vector<float> ir(11, 0.0f);
    ir[10] = 0.5f;
    const std::string path = dir_.File("mono.wav");
    ASSERT_TRUE(WriteFloatWav(path, ir, 1, 48000));
    std::string error;
    // A successful load leaves the error text empty.
    ASSERT_TRUE(LoadImpulseResponse(path, &error)) << error;
    EXPECT_TRUE(error.empty());

    std::vector<float> impulse(2 * 8192, 0.0f);
    impulse[0] = 1.0f;   // left
    // Index 3 is the right channel of frame 1, so the right output peak falls one frame later than
    // the left.
    impulse[3] = -1.0f;  // right, one frame later
    UseSignal(impulse);
    SetParam(kParamConvMix, 100.0f);
    SetDspEffectEnabled(kGroupConvolution, true);
    const auto out = Pull(4096);
    // Both channels go through the mono response. Left: 1.0 × 0.5 at frame kBlock + 10. Right:
    // -1.0 × 0.5 at frame kBlock + 11.
    EXPECT_NEAR(out[2 * (kBlock + 10)], 0.5f, 1e-5);
    EXPECT_NEAR(out[2 * (kBlock + 11) + 1], -0.5f, 1e-5);
    EXPECT_NEAR(out[0], 0.0f, 1e-6);  // no dry part at 100 %
}

TEST_F(ImpulseFiles, StereoResponseKeepsItsSidesAndExtraChannelsAreIgnored) {
    std::vector<float> ir = {1.0f, 0.25f, 0.5f};  // one frame of three channels
    const std::string path = dir_.File("three.wav");
    ASSERT_TRUE(WriteFloatWav(path, ir, 3, 44100));
    ASSERT_TRUE(LoadImpulseResponse(path));
    // A one-frame response fits in a single partition.
    EXPECT_EQ(TheConvolutionEngine().Partitions(), 1);
    std::vector<float> buf(2 * 2 * kBlock, 0.0f);
    buf[0] = buf[1] = 1.0f;
    // The global engine is driven directly here, outside the chain, with the rate passed to
    // Prepare first.
    TheConvolutionEngine().Prepare(44100);
    TheConvolutionEngine().Process(buf.data(), 2 * kBlock, 100.0f, 0.0f);
    // The left output takes channel 0's tap (1.0) and the right takes channel 1's (0.25). Channel
    // 2's 0.5 appears in neither.
    EXPECT_NEAR(buf[2 * kBlock], 1.0f, 1e-5);
    EXPECT_NEAR(buf[2 * kBlock + 1], 0.25f, 1e-5);
}

// Names a file in the temporary directory and a text its error message must contain. An empty text
// matches any message.
struct BadIr {
    const char* name;
    const char* expectInMessage;
};

TEST_F(ImpulseFiles, BadFilesAreRefusedWithAReasonAndThePreviousResponseStays) {
    const std::string good = dir_.File("good.wav");
    ASSERT_TRUE(WriteFloatWav(good, {1.0f, 0.5f}, 1, 44100));
    // A good response is loaded first, so each refusal can be checked to leave it in place.
    ASSERT_TRUE(LoadImpulseResponse(good));

    ASSERT_TRUE(MakeBrokenFile(dir_.File("empty.wav"), Broken::ZeroLength));
    ASSERT_TRUE(MakeBrokenFile(dir_.File("text.mp3"), Broken::TextAsMp3));
    ASSERT_TRUE(MakeBrokenFile(dir_.File("random.wav"), Broken::RandomBytes));
    // A valid header with no sample frames.
    ASSERT_TRUE(WriteFloatWav(dir_.File("silent-header.wav"), {}, 2, 44100));
    // 100 frames longer than kMaxImpulseFrames.
    ASSERT_TRUE(WriteFloatWav(dir_.File("long.wav"), std::vector<float>(kMaxImpulseFrames + 100, 0.1f), 1, 48000));
    const BadIr cases[] = {
        {"missing.wav", "could not be opened"}, {"empty.wav", ""},        {"text.mp3", ""},
        {"random.wav", ""},                     {"silent-header.wav", ""}, {"long.wav", "too long"},
    };
    for (const BadIr& c : cases) {
        std::string error;
        EXPECT_FALSE(LoadImpulseResponse(dir_.File(c.name), &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        // find("") returns 0, so the cases with an empty expected text check only that some reason
        // was given.
        EXPECT_NE(error.find(c.expectInMessage), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(TheConvolutionEngine().Path(), good) << c.name;
    }
    std::string error;
    // An empty path is refused with a message as well.
    EXPECT_FALSE(LoadImpulseResponse("", &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace tl::test
