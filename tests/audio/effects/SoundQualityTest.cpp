// What a listener hears when parameters move, the position changes or the
// input is broken: no clicks, nothing of the old position, no state
// poisoned for the rest of the track, nothing beyond full scale.

#include <cmath>
#include <functional>
#include <random>

#include "audio/effects/center_cancel.h"
#include "audio/effects/convolution.h"
#include "audio/effects/effect_chain.h"
#include "effects_fixture.h"
#include "fixtures/audio_fixtures.h"

namespace tl::test {
namespace {

constexpr int kRate = 44100;
constexpr long kBlock = 1024;  // frames per pull, as the update thread takes them

// One second of a steady stereo signal with a centre and a side part; it
// loops without a seam (whole periods of both tones).
std::vector<float> TwoTones() {
    std::vector<float> out(2 * kRate);
    for (long i = 0; i < kRate; ++i) {
        const double a = 0.3 * std::sin(2.0 * M_PI * 437.0 * i / kRate);
        const double b = 0.1 * std::sin(2.0 * M_PI * 661.0 * i / kRate);
        out[2 * i] = static_cast<float>(a + b);
        out[2 * i + 1] = static_cast<float>(a - b);
    }
    return out;
}

// A response decaying over `seconds`, its samples uniform noise of `peak`.
std::vector<float> DecayingNoise(double seconds, float peak, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-peak, peak);
    std::vector<float> ir(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < ir.size(); ++i) ir[i] = dist(gen) * static_cast<float>(std::exp(-5.0 * i / ir.size()));
    return ir;
}

// Largest |x[t+1] - 2 x[t] + x[t-1]| over frames [from, to) of both channels.
double MaxSecondDifference(const std::vector<float>& out, long from, long to) {
    double most = 0.0;
    for (long t = std::max(1L, from); t + 1 < to; ++t) {
        for (int c = 0; c < 2; ++c) {
            const double d = out[2 * (t + 1) + c] - 2.0 * out[2 * t + c] + out[2 * (t - 1) + c];
            most = std::max(most, std::fabs(d));
        }
    }
    return most;
}

class SoundQuality : public EffectsTest {
protected:
    // Appends `seconds` of processed output, pulled block by block.
    void PullInto(std::vector<float>& out, double seconds) {
        const long frames = static_cast<long>(seconds * kRate);
        for (long done = 0; done < frames; done += kBlock) {
            const auto block = Pull(std::min(kBlock, frames - done));
            ASSERT_FALSE(block.empty());
            out.insert(out.end(), block.begin(), block.end());
        }
    }

    // Switches on the effect that row `id` belongs to.
    static void SwitchOnFor(int id) {
        const int group = kEffectParams[id].group;
        if (group == kGroupReverb) {
            SetReverbAlgorithm(id <= kParamReverbDamp ? kReverbFreeverb
                               : id <= kParamDx8ReverbMix ? kReverbDx8
                                                          : kReverbI3dl2);
        } else if (group == kGroupConvolution) {
            ASSERT_TRUE(TheConvolutionEngine().SetResponse(DecayingNoise(0.3, 0.05f, 1), DecayingNoise(0.3, 0.05f, 2),
                                                           kRate, 2, "noise"));
            SetDspEffectEnabled(group, true);
        } else if (group != kGroupStream) {
            SetDspEffectEnabled(group, true);
        }
    }
};

// Everything switched on that can be, with settings that make every filter
// work (no band at 0 dB).
void SwitchEverythingOn(int reverbAlgorithm) {
    ASSERT_TRUE(TheConvolutionEngine().SetResponse(DecayingNoise(0.3, 0.05f, 1), DecayingNoise(0.3, 0.05f, 2), kRate,
                                                   2, "noise"));
    tl::SetParam(kParamEqBass, 6.0f);
    tl::SetParam(kParamEqMid, -3.0f);
    tl::SetParam(kParamEqTreble, 6.0f);
    tl::SetParam(kParamCenterCancel, 50.0f);
    tl::SetParam(kParamStereoWidth, 150.0f);
    SetReverbAlgorithm(reverbAlgorithm);
    for (int group = kGroupEcho; group <= kGroupConvolution; ++group) SetDspEffectEnabled(group, true);
    ApplyEffects();
}

// A float file with a NaN and an infinite sample plays on to its end, with
// each reverb and every other effect on: nothing but finite samples comes
// out, and the sound after the bad samples is not silenced.
TEST_F(SoundQuality, NonFiniteSamplesDoNotSilenceTheRestOfTheTrack) {
    TempDir dir;
    auto samples = TwoTones();
    const auto second = samples;
    samples.insert(samples.end(), second.begin(), second.end());  // 2 s
    samples[2 * (kRate / 2)] = std::nanf("");
    samples[2 * (kRate / 2 + 300) + 1] = INFINITY;
    samples[2 * (kRate / 2 + 600)] = -INFINITY;
    const std::string path = dir.File("broken.wav");
    ASSERT_TRUE(WriteFloatWav(path, samples, 2, kRate));
    for (int algorithm : {kReverbFreeverb, kReverbDx8, kReverbI3dl2}) {
        stream_ = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        ASSERT_NE(stream_, 0u) << BASS_ErrorGetCode();
        TheEngine().outputStream = stream_;
        SwitchEverythingOn(algorithm);
        std::vector<float> out;
        PullInto(out, 2.0);
        for (size_t i = 0; i < out.size(); ++i) ASSERT_TRUE(std::isfinite(out[i])) << "algorithm " << algorithm << " at " << i / 2;
        double energy = 0.0;
        for (size_t i = out.size() / 2; i < out.size(); ++i) energy += double(out[i]) * out[i];
        EXPECT_GT(std::sqrt(energy / (out.size() / 2)), 0.01) << "algorithm " << algorithm;
        RemoveAllEffects();
        BASS_StreamFree(stream_);
        stream_ = 0;
    }
}

struct ResponseCase {
    const char* name;
    std::vector<float> response;
};

// The convolution reverb never sends a sample beyond full scale, however
// loud its response and its gain; the sound stays (it is held down, not cut).
TEST_F(SoundQuality, ConvolutionNeverPassesFullScale) {
    const std::vector<ResponseCase> cases = {
        {"2 s of decaying noise peaking at 1.0", DecayingNoise(2.0, 1.0f, 3)},
        {"0.1 s of constant 1.0", std::vector<float>(kRate / 10, 1.0f)},
        {"a single full-scale impulse", {1.0f}},
    };
    std::vector<float> sine(2 * kRate);  // -12 dBFS, 441 Hz: whole periods
    for (long i = 0; i < kRate; ++i) sine[2 * i] = sine[2 * i + 1] = 0.25f * std::sin(2.0 * M_PI * 441.0 * i / kRate);
    UseSignal(sine);
    SetDspEffectEnabled(kGroupConvolution, true);
    for (const ResponseCase& c : cases) {
        for (float gainDb : {0.0f, 20.0f}) {
            ASSERT_TRUE(TheConvolutionEngine().SetResponse(c.response, c.response, kRate, 1, c.name));
            tl::SetParam(kParamConvMix, 50.0f);
            tl::SetParam(kParamConvGain, gainDb);
            std::vector<float> out;
            PullInto(out, 2.5);
            float peak = 0.0f;
            for (float v : out) peak = std::max(peak, std::fabs(v));
            EXPECT_LE(peak, 1.0f) << c.name << ", gain " << gainDb << " dB";
            double energy = 0.0;
            for (size_t i = out.size() - 2 * kRate; i < out.size(); ++i) energy += double(out[i]) * out[i];
            EXPECT_GT(std::sqrt(energy / (2 * kRate)), 0.1) << c.name << ", gain " << gainDb << " dB";
        }
    }
}

// After a seek, and on a new track, nothing held from the old position
// (centre cancel's frames, the echo, the reverb and convolution tails) is
// heard: a loud second, then a seek into silence gives silence.
TEST_F(SoundQuality, NothingOfTheOldPositionIsHeardAfterASeekOrANewTrack) {
    TempDir dir;
    auto samples = TwoTones();                            // 1 s of sound ...
    samples.resize(samples.size() + 4 * kRate, 0.0f);     // ... then 2 s of silence
    const std::string path = dir.File("sound-then-silence.wav");
    ASSERT_TRUE(WriteFloatWav(path, samples, 2, kRate));
    stream_ = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(stream_, 0u) << BASS_ErrorGetCode();
    TheEngine().outputStream = stream_;
    SwitchEverythingOn(kReverbDx8);
    auto quiet = [](const std::vector<float>& out) {
        float peak = 0.0f;
        for (float v : out) peak = std::max(peak, std::fabs(v));
        return peak;
    };
    std::vector<float> out;
    PullInto(out, 0.9);
    ASSERT_GT(quiet(out), 0.02f);
    ASSERT_TRUE(BASS_ChannelSetPosition(stream_, BASS_ChannelSeconds2Bytes(stream_, 2.0), BASS_POS_BYTE));
    out.clear();
    PullInto(out, 0.5);
    EXPECT_EQ(quiet(out), 0.0f) << "after the seek";

    // The same again, then a new track of silence in its place.
    ASSERT_TRUE(BASS_ChannelSetPosition(stream_, 0, BASS_POS_BYTE));
    out.clear();
    PullInto(out, 0.9);
    ASSERT_GT(quiet(out), 0.02f);
    RemoveAllEffects();
    BASS_StreamFree(stream_);
    UseSignal(std::vector<float>(2 * 1024, 0.0f));
    ApplyEffects();
    out.clear();
    PullInto(out, 0.5);
    EXPECT_EQ(quiet(out), 0.0f) << "on the new track";
}

// A steady signal while an effect is switched on and off, or the reverb
// moves through its types: the sharpest bend of the output stays within a
// few times the sharpest bend of any settled state (the end of each), so
// the changes are crossfades, not steps.
TEST_F(SoundQuality, SwitchingEffectsOnAndOffDoesNotClick) {
    struct Case {
        const char* name;
        std::vector<std::function<void()>> steps;  // one every 300 ms
    };
    auto group = [](int g, bool on) { return [g, on] { SetDspEffectEnabled(g, on); }; };
    auto reverb = [](int a) { return [a] { SetReverbAlgorithm(a); }; };
    const std::vector<Case> cases = {
        {"reverb types", {reverb(kReverbFreeverb), reverb(kReverbDx8), reverb(kReverbI3dl2), reverb(kReverbOff)}},
        {"echo", {group(kGroupEcho, true), group(kGroupEcho, false)}},
        {"EQ", {group(kGroupEq, true), group(kGroupEq, false)}},
        {"compressor", {group(kGroupCompressor, true), group(kGroupCompressor, false)}},
        {"stereo width", {group(kGroupStereoWidth, true), group(kGroupStereoWidth, false)}},
    };
    tl::SetParam(kParamEqBass, 6.0f);
    tl::SetParam(kParamEqMid, -6.0f);
    tl::SetParam(kParamEqTreble, 6.0f);
    tl::SetParam(kParamCompThreshold, -30.0f);
    tl::SetParam(kParamStereoWidth, 200.0f);
    for (const Case& c : cases) {
        UseSignal(TwoTones());
        ApplyEffects();
        std::vector<float> out;
        PullInto(out, 0.5);
        double own = MaxSecondDifference(out, kRate / 4, kRate / 2);
        for (const auto& step : c.steps) {
            step();
            PullInto(out, 0.3);
            const long end = static_cast<long>(out.size() / 2);
            own = std::max(own, MaxSecondDifference(out, end - kRate / 10, end));
        }
        const double around = MaxSecondDifference(out, kRate / 2 - 2, static_cast<long>(out.size() / 2));
        EXPECT_LT(around / own, 3.0) << c.name;
        RemoveAllEffects();
        BASS_StreamFree(stream_);
        stream_ = 0;
    }
}

class ParameterStep : public SoundQuality, public ::testing::WithParamInterface<int> {};

// A steady signal, the parameter moved one step from its default and back:
// the sharpest bend of the output around the changes stays within a few
// times the signal's own (a step in level, delay or filter state shows as
// tens to hundreds of times).
TEST_P(ParameterStep, OneStepAcrossTheDefaultAndBackDoesNotClick) {
    const EffectParam& row = kEffectParams[GetParam()];
    UseSignal(TwoTones());
    SwitchOnFor(row.id);
    ApplyEffects();
    for (float direction : {1.0f, -1.0f}) {
        const float changed = row.defaultValue + direction * row.step;
        if (changed > row.max || changed < row.min || (row.id == kParamVolume && changed > 1.0f)) continue;
        std::vector<float> out;
        PullInto(out, 1.5);  // reverbs and echoes settle on the steady signal
        const long change = static_cast<long>(out.size() / 2);
        tl::SetParam(row.id, changed);
        PullInto(out, 0.25);
        tl::SetParam(row.id, row.defaultValue);
        PullInto(out, 0.35);
        const double own = MaxSecondDifference(out, kRate, change);
        const double around = MaxSecondDifference(out, change - 2, static_cast<long>(out.size() / 2));
        ASSERT_GT(own, 0.0);
        EXPECT_LT(around / own, 3.0) << row.name << " to " << changed << " and back";
    }
}

std::vector<int> EffectRows() {
    std::vector<int> rows = {kParamVolume};
    for (int id = kParamReverbMix; id <= kParamConvGain; ++id) rows.push_back(id);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(EffectList, ParameterStep, ::testing::ValuesIn(EffectRows()),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = kEffectParams[info.param].key;
                             return name;
                         });

}  // namespace
}  // namespace tl::test
