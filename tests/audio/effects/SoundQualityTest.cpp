// What a listener hears when parameters move, the position changes or the
// input is broken: no clicks, nothing of the old position, no state
// poisoned for the rest of the track, nothing beyond full scale.

#include <cmath>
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
