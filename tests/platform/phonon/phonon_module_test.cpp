// The HRTF module as the player uses it: loaded from lib/, rendering real
// HRIRs of the packaged SOFA data set.

#include <mysofa.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/phonon/phonon_module.h"

namespace tl::test {
namespace {

// The packaged data set, read directly through libmysofa to get reference levels.
constexpr const char* kSofa = "/usr/share/libmysofa/default.sofa";
// Frames per block, used for every audio setting and in every Render call.
constexpr int kBlock = 128;

// The log callback takes only a level and a message and has no user pointer, so it writes to a
// global; tests clear it before each check.
std::string g_log;
void LogToString(PhononLogLevel level, const char* message) {
    // Each line reads "<level as int>:<message>", which is the form the tests search for, such as
    // "2:...".
    g_log += std::to_string(static_cast<int>(level)) + ":" + (message ? message : "(null)") + "\n";
}

std::vector<float> Noise(size_t n, unsigned seed = 12345) {
    std::vector<float> v(n);
    for (float& s : v) {
        // A linear congruential step on 32-bit unsigned wraparound, so a given seed always yields
        // the same noise.
        seed = seed * 1664525u + 1013904223u;
        // seed>>8 keeps 24 bits; dividing by 2^24 gives [0,1), and after subtracting 0.5 and
        // halving each sample lies in [-0.25, 0.25).
        s = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.5f;
    }
    return v;
}

// Mean square from index `from` onward; the tests pass 4096 so the first samples of the output are
// left out of the level.
double Power(const std::vector<float>& v, size_t from = 0) {
    double sum = 0.0;
    for (size_t i = from; i < v.size(); ++i) sum += static_cast<double>(v[i]) * v[i];
    return sum / static_cast<double>(v.size() - from);
}

class PhononTest : public ::testing::Test {
protected:
    void SetUp() override {
        // On failure, dlerror shows why the library or a symbol could not be loaded.
        ASSERT_TRUE(module_.Complete()) << PhononModule::BuiltPath() << ": " << dlerror();
        g_log.clear();
        // Asks for interface version 4.8.1 with log messages sent to LogToString.
        PhononContextSettings cs{PHONON_VERSION(4, 8, 1), &LogToString, nullptr, nullptr, PHONON_SIMD_AVX2, 0};
        ASSERT_EQ(module_.contextCreate(&cs, &context_), PHONON_OK);
    }
    void TearDown() override {
        // Release happens in reverse order of creation: effects, then the HRTF, then the context.
        for (PhononBinaural& e : effects_) module_.effectRelease(&e);
        module_.hrtfRelease(&hrtf_);
        module_.contextRelease(&context_);
    }

    // The result lands in the single hrtf_ slot, so a test that makes another HRTF releases the
    // old one first.
    PhononResult MakeHrtf(int rate, PhononHrtfType type = PHONON_HRTF_DEFAULT, const char* file = nullptr) {
        PhononAudioSettings audio{rate, kBlock};
        PhononHrtfSettings hs{type, file, nullptr, 0, 1.0f, PHONON_HRTF_NORM_NONE};
        return module_.hrtfCreate(context_, &audio, &hs, &hrtf_);
    }
    PhononBinaural MakeEffect(int rate) {
        PhononAudioSettings audio{rate, kBlock};
        // The effect is tied to the current hrtf_, so MakeHrtf must succeed before this is called.
        PhononBinauralSettings es{hrtf_};
        PhononBinaural e = nullptr;
        EXPECT_EQ(module_.effectCreate(context_, &audio, &es, &e), PHONON_OK) << g_log;
        // Every effect is kept so TearDown can release it, including effects a test only passes
        // inline.
        effects_.push_back(e);
        return e;
    }
    // Renders `in` block by block; `direction(block)` gives each block's direction.
    template <class Dir>
    void Render(PhononBinaural e, const std::vector<float>& in, std::vector<float>& left, std::vector<float>& right,
                Dir direction, float blend = 1.0f) {
        // Integer division drops a trailing partial block; 88200 samples give 689 blocks (88192
        // samples) and the last 8 are not rendered.
        const size_t blocks = in.size() / kBlock;
        left.assign(blocks * kBlock, 0.0f);
        right.assign(blocks * kBlock, 0.0f);
        for (size_t b = 0; b < blocks; ++b) {
            // The buffer struct takes non-const pointers, so the const input is cast for the call.
            float* inPtr = const_cast<float*>(in.data() + b * kBlock);
            float* outPtr[2] = {left.data() + b * kBlock, right.data() + b * kBlock};
            PhononAudioBuffer ib{1, kBlock, &inPtr};
            PhononAudioBuffer ob{2, kBlock, outPtr};
            // Direction comes per block, with nearest-point interpolation, the given spatial blend
            // and the fixture's HRTF.
            PhononBinauralParams p{direction(b), PHONON_INTERP_NEAREST, blend, hrtf_, nullptr};
            module_.effectApply(e, &p, &ib, &ob);
        }
    }
    void RenderFixed(PhononBinaural e, const std::vector<float>& in, std::vector<float>& left,
                     std::vector<float>& right, PhononVector3 d, float blend = 1.0f) {
        // Wraps the fixed direction in a callable so Render can be reused for both fixed and
        // moving sources.
        Render(e, in, left, right, [d](size_t) { return d; }, blend);
    }

    PhononModule module_;
    PhononContext context_ = nullptr;
    PhononHrtf hrtf_ = nullptr;
    std::vector<PhononBinaural> effects_;
};

// Level difference right minus left (dB) of the data set's response for a
// SOFA direction, as libmysofa gives it at `rate` (loudness-normalised).
double DataSetLevelDifference(int rate, float x, float y, float z) {
    int length = 0, err = 0;
    // libmysofa resamples the filters to `rate`, so the reference matches the rate under test.
    MYSOFA_EASY* easy = mysofa_open(kSofa, static_cast<float>(rate), &length, &err);
    // NAN signals a missing data set, and the caller asserts it is finite.
    if (easy == nullptr) return NAN;
    std::vector<float> l(length), r(length);
    float dl = 0, dr = 0;
    // Takes the measured filter without interpolation, matching the PHONON_INTERP_NEAREST that
    // Render uses.
    mysofa_getfilter_float_nointerp(easy, x, y, z, l.data(), r.data(), &dl, &dr);
    mysofa_close(easy);
    double el = 0, er = 0;
    // Sums filter energy for each ear; the ratio in dB is right minus left.
    for (int i = 0; i < length; ++i) el += l[i] * l[i], er += r[i] * r[i];
    return 10.0 * std::log10(er / el);
}

TEST_F(PhononTest, VersionOtherThanFourIsRefusedWithALoggedReason) {
    PhononContextSettings cs{PHONON_VERSION(3, 0, 0), &LogToString, nullptr, nullptr, PHONON_SIMD_SSE2, 0};
    // Pre-set to a non-null value so the test can see that a refused create writes null back.
    PhononContext c = reinterpret_cast<PhononContext>(1);
    g_log.clear();
    EXPECT_NE(module_.contextCreate(&cs, &c), PHONON_OK);
    EXPECT_EQ(c, nullptr);
    // Level 2 with the refused version in the text must reach the log.
    EXPECT_NE(g_log.find("2:interface version 3.0.0"), std::string::npos) << g_log;
}

TEST_F(PhononTest, SourceAtPlusNinetyIsLouderInTheRightEarByTheDataSetsDifference) {
    ASSERT_EQ(MakeHrtf(44100), PHONON_OK) << g_log;
    PhononBinaural e = MakeEffect(44100);
    const std::vector<float> in = Noise(44100 * 2);
    std::vector<float> l, r;
    RenderFixed(e, in, l, r, {1.0f, 0.0f, 0.0f});
    const double measured = 10.0 * std::log10(Power(r, 4096) / Power(l, 4096));
    // Phonon's +x source is compared with the SOFA point (0,-1,0); in SOFA's frame +y is to the
    // left, so the module must map right to negative y.
    const double expected = DataSetLevelDifference(44100, 0.0f, -1.0f, 0.0f);
    ASSERT_TRUE(std::isfinite(expected));
    // Makes sure the reference shows a real difference, so the 0.5 dB match cannot pass on two
    // flat responses.
    EXPECT_GT(expected, 6.0);  // a real head shadow
    EXPECT_NEAR(measured, expected, 0.5);
}

TEST_F(PhononTest, DirectionsPlaceTheSourceOnTheRightSide) {
    ASSERT_EQ(MakeHrtf(44100), PHONON_OK) << g_log;
    const std::vector<float> in = Noise(44100);
    struct Case {
        PhononVector3 dir;
        double minDb, maxDb;  // right minus left
    } cases[] = {
        {{0.0f, 0.0f, -1.0f}, -1.5, 1.5},        // ahead
        {{0.0f, 0.0f, 1.0f}, -1.5, 1.5},         // behind
        {{0.707f, 0.0f, -0.707f}, 3.0, 30.0},    // +45
        {{-0.707f, 0.0f, -0.707f}, -30.0, -3.0}, // -45
        {{-1.0f, 0.0f, 0.0f}, -40.0, -6.0},      // -90
        {{0.0f, 0.0f, 0.0f}, -1.5, 1.5},         // no length: straight ahead
        {{NAN, 0.0f, 0.0f}, -1.5, 1.5},
    };
    for (const Case& c : cases) {
        // A fresh effect for each direction keeps state from earlier cases out of the measurement.
        PhononBinaural e = MakeEffect(44100);
        std::vector<float> l, r;
        RenderFixed(e, in, l, r, c.dir);
        const double db = 10.0 * std::log10(Power(r, 4096) / Power(l, 4096));
        EXPECT_GE(db, c.minDb) << c.dir.x << "," << c.dir.y << "," << c.dir.z;
        EXPECT_LE(db, c.maxDb) << c.dir.x << "," << c.dir.y << "," << c.dir.z;
    }
}

TEST_F(PhononTest, EveryOutputRateFromEightToOneNinetyTwoKilohertzRenders) {
    for (int rate : {8000, 11025, 22050, 44100, 48000, 96000, 192000}) {
        // Releases the previous rate's HRTF so hrtf_ can hold the one for this rate.
        module_.hrtfRelease(&hrtf_);
        ASSERT_EQ(MakeHrtf(rate), PHONON_OK) << rate << " " << g_log;
        PhononBinaural e = MakeEffect(rate);
        // The added 8192 leaves enough samples after the 4096 skipped by Power; at 8000 Hz this is
        // 10192 samples, 79 blocks, and 6016 measured samples.
        const std::vector<float> in = Noise(static_cast<size_t>(rate) / 4 + 8192);
        std::vector<float> l, r;
        RenderFixed(e, in, l, r, {1.0f, 0.0f, 0.0f});
        // Every sample must be finite, since a NaN would also spoil the dB comparison.
        for (float s : l) ASSERT_TRUE(std::isfinite(s)) << rate;
        const double db = 10.0 * std::log10(Power(r, 4096) / Power(l, 4096));
        EXPECT_GT(db, 6.0) << rate;
        // Unity frontal loudness: noise straight ahead keeps about its level.
        PhononBinaural f = MakeEffect(rate);
        RenderFixed(f, in, l, r, {0.0f, 0.0f, -1.0f});
        // Mean power of the two ears against the input power; within 4 dB of 0 counts as unity
        // loudness.
        const double gain = 10.0 * std::log10((Power(l, 4096) + Power(r, 4096)) / (2.0 * Power(in)));
        EXPECT_NEAR(gain, 0.0, 4.0) << rate;
    }
    module_.hrtfRelease(&hrtf_);
    // 7999 and 192001 sit just outside the tested 8000 to 192000 range and must be refused.
    EXPECT_NE(MakeHrtf(7999), PHONON_OK);
    EXPECT_NE(MakeHrtf(192001), PHONON_OK);
    EXPECT_NE(g_log.find("sampling rate 192001 Hz"), std::string::npos) << g_log;
}

TEST_F(PhononTest, MissingOrCorruptDataSetsFailWithALoggedMessage) {
    const std::string dir = ::testing::TempDir();
    const std::string garbage = dir + "/garbage.sofa", truncated = dir + "/truncated.sofa";
    {
        // A file of 4096 identical filler bytes that is no SOFA file at all.
        std::ofstream(garbage, std::ios::binary) << std::string(4096, '\x5a');
        std::ifstream real(kSofa, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(real)), std::istreambuf_iterator<char>());
        // Ensures the real data set was read, so the truncated copy (its first third) is a
        // meaningful partial file.
        ASSERT_GT(bytes.size(), 100000u);
        std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 3);
    }
    // A missing file, junk, a truncated file and a directory must each fail, leave hrtf_ null and
    // log a level-2 data set message.
    for (const std::string& path : {dir + "/missing.sofa", garbage, truncated, dir}) {
        g_log.clear();
        EXPECT_NE(MakeHrtf(44100, PHONON_HRTF_SOFA, path.c_str()), PHONON_OK) << path;
        EXPECT_EQ(hrtf_, nullptr);
        EXPECT_NE(g_log.find("2:HRTF data set "), std::string::npos) << path << ": " << g_log;
    }
    // The SOFA type with no file name is refused as well.
    EXPECT_NE(MakeHrtf(44100, PHONON_HRTF_SOFA, nullptr), PHONON_OK);
    std::remove(garbage.c_str());
    std::remove(truncated.c_str());
}

TEST_F(PhononTest, DirectionChangesNeverJumpTheSignal) {
    ASSERT_EQ(MakeHrtf(44100), PHONON_OK);
    // A 300 Hz tone; its steepest steady step sets the bound.
    std::vector<float> in(44100);
    // 2·π·300/44100 ≈ 0.0427 rad per sample, so the tone's own second difference peaks near
    // 0.5·0.0427² ≈ 0.00091 before filtering.
    for (size_t i = 0; i < in.size(); ++i) in[i] = 0.5f * std::sin(2.0 * M_PI * 300.0 * i / 44100.0);
    // Largest second difference: small for a smooth tone, the size of the
    // step for a click.
    auto maxStep = [](const std::vector<float>& v, size_t from) {
        float m = 0;
        // Starts at from+1 and stops one short of the end, so v[i-1] and v[i+1] are always in
        // range.
        for (size_t i = from + 1; i + 1 < v.size(); ++i) m = std::fmax(m, std::fabs(v[i + 1] - 2 * v[i] + v[i - 1]));
        return m;
    };
    std::vector<float> l, r;
    float steady = 0;
    for (PhononVector3 d : {PhononVector3{-1, 0, 0}, PhononVector3{1, 0, 0}, PhononVector3{0, 0, -1}}) {
        RenderFixed(MakeEffect(44100), in, l, r, d);
        // The steady reference is the largest step over three fixed directions, measured after the
        // first 2048 samples.
        steady = std::fmax(steady, std::fmax(maxStep(l, 2048), maxStep(r, 2048)));
    }
    // Hard left and hard right swapped every block, then a sweep round the head.
    Render(MakeEffect(44100), in, l, r, [](size_t b) { return PhononVector3{b % 2 ? 1.0f : -1.0f, 0, 0}; });
    // A direction change must not more than double the steady step; a click would be far larger.
    EXPECT_LE(std::fmax(maxStep(l, 2048), maxStep(r, 2048)), steady * 2.0f);
    Render(MakeEffect(44100), in, l, r, [](size_t b) {
        // 0.05 rad per block over 344 blocks is about 17 rad, so the source goes round the head
        // almost three times, starting ahead and reaching the right at a = π/2.
        const float a = static_cast<float>(b) * 0.05f;
        return PhononVector3{std::sin(a), 0, -std::cos(a)};
    });
    EXPECT_LE(std::fmax(maxStep(l, 2048), maxStep(r, 2048)), steady * 2.0f);
}

TEST_F(PhononTest, SpatialBlendZeroIsDryAndHalfIsAnEvenMix) {
    ASSERT_EQ(MakeHrtf(44100), PHONON_OK);
    // Exactly 40 blocks, so each output is as long as `in` and the index loop stays in range.
    const std::vector<float> in = Noise(kBlock * 40);
    std::vector<float> wl, wr, dl, dr, hl, hr;
    RenderFixed(MakeEffect(44100), in, wl, wr, {1, 0, 0}, 1.0f);
    RenderFixed(MakeEffect(44100), in, dl, dr, {1, 0, 0}, 0.0f);
    RenderFixed(MakeEffect(44100), in, hl, hr, {1, 0, 0}, 0.5f);
    for (size_t i = 0; i < in.size(); ++i) {
        // Blend 0 must pass the input through unchanged to both ears.
        ASSERT_FLOAT_EQ(dl[i], in[i]);
        ASSERT_FLOAT_EQ(dr[i], in[i]);
        // Blend 0.5 must be the mean of the fully spatial output and the dry input.
        ASSERT_NEAR(hl[i], 0.5f * wl[i] + 0.5f * in[i], 1e-5f);
        ASSERT_NEAR(hr[i], 0.5f * wr[i] + 0.5f * in[i], 1e-5f);
    }
}

TEST_F(PhononTest, BadArgumentsAndHandlesAreRefusedWithoutHarm) {
    ASSERT_EQ(MakeHrtf(44100), PHONON_OK);
    PhononBinaural e = MakeEffect(44100);
    // Output is pre-filled with 7 so the test can see that a refused call writes nothing.
    std::vector<float> in(kBlock, 0.25f), l(kBlock, 7.0f), r(kBlock, 7.0f);
    float* inPtr = in.data();
    float* outPtr[2] = {l.data(), r.data()};
    // The input has one frame fewer than the output, so the buffers do not match.
    PhononAudioBuffer ib{1, kBlock - 1, &inPtr};
    PhononAudioBuffer ob{2, kBlock, outPtr};
    PhononBinauralParams p{{0, 0, -1}, PHONON_INTERP_NEAREST, 1.0f, hrtf_, nullptr};
    g_log.clear();
    module_.effectApply(e, &p, &ib, &ob);
    EXPECT_EQ(l[0], 7.0f);
    EXPECT_NE(g_log.find("2:binaural effect: buffers"), std::string::npos);
    // A null effect and null params must be ignored without crashing; there is nothing to check
    // afterwards.
    module_.effectApply(nullptr, &p, &ib, &ob);
    module_.effectApply(e, nullptr, &ib, &ob);
    // An effect for another rate than its HRTF's is refused.
    PhononAudioSettings other{48000, kBlock};
    PhononBinauralSettings es{hrtf_};
    PhononBinaural bad = nullptr;
    // The HRTF was made for 44100 Hz, so an effect at 48000 Hz is refused.
    EXPECT_NE(module_.effectCreate(context_, &other, &es, &bad), PHONON_OK);
    // Releases clear the handle; a second release does nothing.
    PhononBinaural gone = e;
    module_.effectRelease(&gone);
    EXPECT_EQ(gone, nullptr);
    module_.effectRelease(&gone);
    // The stale handle is removed here so TearDown does not release it a second time.
    effects_.pop_back();
    // Each release function must accept a null pointer to a handle.
    module_.effectRelease(nullptr);
    module_.hrtfRelease(nullptr);
    module_.contextRelease(nullptr);
}

}  // namespace
}  // namespace tl::test
