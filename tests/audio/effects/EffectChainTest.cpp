// The effect chain on an output stream of generated audio: attaching and
// removing effects, parameter updates, and the stream's own procedures.

#include <cmath>

#include "audio/effects/center_cancel.h"
#include "audio/effects/effect_chain.h"
#include "effects_fixture.h"
#include "platform/audio/bass_fx.h"

namespace tl::test {
namespace {

constexpr int kRate = 44100;

std::vector<float> StereoSine(double hz, double left, double right, long frames) {
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    for (long i = 0; i < frames; ++i) {
        const double s = std::sin(2.0 * M_PI * hz * i / kRate);
        out[2 * i] = static_cast<float>(left * s);
        out[2 * i + 1] = static_cast<float>(right * s);
    }
    return out;
}

double Rms(const std::vector<float>& buf, int chans, int c, long from, long to) {
    double sum = 0.0;
    for (long i = from; i < to; ++i) sum += double(buf[i * chans + c]) * buf[i * chans + c];
    return std::sqrt(sum / double(to - from));
}

class EffectChain : public EffectsTest {};

// The volume is applied where the stream is mixed: the chain (and so a
// recording) never carries it, nor the mute.
TEST_F(EffectChain, VolumeIsTheSquareOfTheSettingAtTheMixNotInTheChain) {
    const auto signal = StereoSine(440.0, 0.5, -0.3, 4096);
    UseSignal(signal);
    ApplyEffects();
    float gain = 0.0f;
    ASSERT_TRUE(BASS_ChannelGetAttribute(stream_, BASS_ATTRIB_VOLDSP, &gain));
    EXPECT_FLOAT_EQ(gain, 1.0f);

    SetParam(kParamVolume, 0.5f);
    ASSERT_TRUE(BASS_ChannelGetAttribute(stream_, BASS_ATTRIB_VOLDSP, &gain));
    EXPECT_FLOAT_EQ(gain, 0.25f);
    SetMuted(true);
    ASSERT_TRUE(BASS_ChannelGetAttribute(stream_, BASS_ATTRIB_VOLDSP, &gain));
    EXPECT_EQ(gain, 0.0f);
    EXPECT_EQ(Pull(4096), signal);  // bit for bit
    SetMuted(false);
}

TEST_F(EffectChain, LegacyVolumeMovesTheVolumeToTheChannelAttribute) {
    const auto signal = StereoSine(440.0, 0.5, 0.5, 4096);
    UseSignal(signal);
    TheSettings().legacyVolume = true;
    SetParam(kParamVolume, 0.5f);
    ApplyEffects();
    float attribute = 0.0f;
    ASSERT_TRUE(BASS_ChannelGetAttribute(stream_, BASS_ATTRIB_VOL, &attribute));
    EXPECT_FLOAT_EQ(attribute, 0.25f);
    ASSERT_TRUE(BASS_ChannelGetAttribute(stream_, BASS_ATTRIB_VOLDSP, &attribute));
    EXPECT_FLOAT_EQ(attribute, 1.0f);
    EXPECT_EQ(Pull(4096), signal);  // the chain leaves the samples alone

    TheSettings().legacyVolume = false;
    ApplyLegacyVolumeChange();
    ASSERT_TRUE(BASS_ChannelGetAttribute(stream_, BASS_ATTRIB_VOL, &attribute));
    EXPECT_FLOAT_EQ(attribute, 1.0f);
    ASSERT_TRUE(BASS_ChannelGetAttribute(stream_, BASS_ATTRIB_VOLDSP, &attribute));
    EXPECT_FLOAT_EQ(attribute, 0.25f);
    EXPECT_EQ(Pull(4096), signal);
}

struct WidthCase {
    float widthPercent;
    float left, right;  // expected for input (0.6, 0.2)
};

class StereoWidth : public EffectsTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(StereoWidth, SideSignalIsScaled) {
    UseSignal({0.6f, 0.2f});
    tl::SetParam(kParamStereoWidth, GetParam().widthPercent);
    SetDspEffectEnabled(kGroupStereoWidth, true);
    const auto out = Pull(256);
    for (size_t i = 0; i < out.size(); i += 2) {
        ASSERT_NEAR(out[i], GetParam().left, 1e-6);
        ASSERT_NEAR(out[i + 1], GetParam().right, 1e-6);
    }
}

// Mid 0.4, side 0.2: 0 % is mono, 100 % unchanged, 200 % doubles the side
// and is not limited.
INSTANTIATE_TEST_SUITE_P(Widths, StereoWidth,
                         ::testing::Values(WidthCase{0.0f, 0.4f, 0.4f}, WidthCase{100.0f, 0.6f, 0.2f},
                                           WidthCase{200.0f, 0.8f, 0.0f}));

TEST_F(EffectChain, HardPannedMaterialGetsLouderAtDoubleWidth) {
    UseSignal({1.0f, 0.0f});
    SetParam(kParamStereoWidth, 200.0f);
    SetDspEffectEnabled(kGroupStereoWidth, true);
    const auto out = Pull(16);
    EXPECT_FLOAT_EQ(out[0], 1.5f);
    EXPECT_FLOAT_EQ(out[1], -0.5f);
}

TEST_F(EffectChain, CenterCancelNegativeMakesChannelsIdentical) {
    UseSignal(StereoSine(300.0, 0.8, 0.1, 8192));
    SetParam(kParamCenterCancel, -100.0f);
    SetDspEffectEnabled(kGroupCenterCancel, true);
    const auto out = Pull(16384);
    for (size_t i = 0; i < out.size(); i += 2) ASSERT_FLOAT_EQ(out[i], out[i + 1]);
    // Past the latency, the mid signal (0.45 peak) at full level.
    EXPECT_NEAR(Rms(out, 2, 0, 8192, 16384), 0.45 / std::sqrt(2.0), 0.01);
}

TEST_F(EffectChain, CenterCancelPositiveRemovesTheCentreAfterItsLatency) {
    const long latency = CenterCancelEngine::kFrameSize - 1;
    // Identical channels: pure centre.
    UseSignal(StereoSine(440.0, 0.5, 0.5, kRate));
    SetParam(kParamCenterCancel, 100.0f);
    SetDspEffectEnabled(kGroupCenterCancel, true);
    const auto out = Pull(kRate);
    for (long i = 0; i < latency; ++i) {
        ASSERT_EQ(out[2 * i], 0.0f) << i;
        ASSERT_EQ(out[2 * i + 1], 0.0f) << i;
    }
    EXPECT_LT(Rms(out, 2, 0, 3 * CenterCancelEngine::kFrameSize, kRate), 1e-4);
    EXPECT_LT(Rms(out, 2, 1, 3 * CenterCancelEngine::kFrameSize, kRate), 1e-4);
}

TEST_F(EffectChain, CenterCancelKeepsPureSideSignalAtUnityGain) {
    const long latency = CenterCancelEngine::kFrameSize - 1;
    const auto signal = StereoSine(440.0, 0.5, -0.5, kRate);
    UseSignal(signal);
    SetParam(kParamCenterCancel, 100.0f);
    SetDspEffectEnabled(kGroupCenterCancel, true);
    const auto out = Pull(kRate);
    // Past the start-up, output frame t is input frame t - latency.
    for (long t = 4 * CenterCancelEngine::kFrameSize; t < kRate; t += 97) {
        ASSERT_NEAR(out[2 * t], signal[2 * (t - latency)], 2e-3) << t;
        ASSERT_NEAR(out[2 * t + 1], signal[2 * (t - latency) + 1], 2e-3) << t;
    }
}

TEST_F(EffectChain, StereoProceduresLeaveMonoOutputAlone) {
    std::vector<float> mono(4096);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = std::sin(i * 0.05f) * 0.5f;
    UseSignal(mono, 1);
    SetParam(kParamCenterCancel, 100.0f);
    SetParam(kParamStereoWidth, 0.0f);
    SetDspEffectEnabled(kGroupCenterCancel, true);
    SetDspEffectEnabled(kGroupStereoWidth, true);
    EXPECT_EQ(Pull(4096), mono);
}

TEST_F(EffectChain, EqBandFollowsItsRowAndCentreIsReadWhenCreated) {
    UseSignal(StereoSine(1000.0, 0.25, 0.25, kRate));
    SetDspEffectEnabled(kGroupEq, true);
    SetParam(kParamEqMid, 12.0f);
    auto gainDb = [&](long frames) {
        const auto out = Pull(frames);
        return 20.0 * std::log10(Rms(out, 2, 0, frames / 2, frames) / (0.25 / std::sqrt(2.0)));
    };
    EXPECT_NEAR(gainDb(kRate / 2), 12.0, 0.3);
    SetParam(kParamEqPreamp, -6.0f);
    EXPECT_NEAR(gainDb(kRate / 2), 6.0, 0.3);
    SetParam(kParamEqPreamp, 0.0f);

    // A new mid frequency waits for the EQ to be switched on again.
    TheSettings().eqMidFreq = 4000.0f;
    EXPECT_NEAR(gainDb(kRate / 2), 12.0, 0.3);
    SetDspEffectEnabled(kGroupEq, false);
    EXPECT_NEAR(gainDb(kRate / 2), 0.0, 0.01);
    SetDspEffectEnabled(kGroupEq, true);
    EXPECT_LT(gainDb(kRate / 2), 6.0);
}

TEST_F(EffectChain, SwitchingReverbReplacesTheEffectWithTheStoredValues) {
    // An impulse every 3 s; each switch happens in the quiet end of a loop
    // (the old reverb fades out, the new one in, over about 10 ms).
    std::vector<float> impulse(2 * 3 * kRate, 0.0f);
    impulse[0] = impulse[1] = 1.0f;
    UseSignal(impulse);
    SetReverbAlgorithm(kReverbFreeverb);
    auto out = Pull(kRate);
    EXPECT_FLOAT_EQ(out[0], 0.7f);  // Freeverb: dry = 1 - Reverb Mix
    Pull(kRate);

    SetReverbAlgorithm(kReverbI3dl2);
    Pull(kRate);
    out = Pull(kRate);  // the second impulse of the looped signal
    EXPECT_NEAR(out[0], 1.0f, 1e-4);  // I3DL2 passes the dry signal whole
    // Nothing before the first reflection (7 ms).
    for (long i = 1; i < 300; ++i) ASSERT_NEAR(out[2 * i], 0.0f, 1e-4) << i;
    double tail = 0.0;
    for (long i = 300; i < kRate; ++i) tail += std::fabs(out[2 * i]);
    EXPECT_GT(tail, 0.1);
    Pull(kRate);

    SetReverbAlgorithm(kReverbOff);
    Pull(kRate);
    out = Pull(kRate);
    EXPECT_NEAR(out[0], 1.0f, 1e-4);
    for (long i = 1; i < kRate; ++i) ASSERT_NEAR(out[2 * i], 0.0f, 1e-4) << i;
}

TEST_F(EffectChain, EchoParametersReachTheAttachedEffect) {
    std::vector<float> impulse(2 * kRate, 0.0f);
    impulse[0] = impulse[1] = 1.0f;
    UseSignal(impulse);
    SetDspEffectEnabled(kGroupEcho, true);
    SetParam(kParamEchoDelay, 100.0f);
    SetParam(kParamEchoMix, 50.0f);
    SetParam(kParamEchoFeedback, 0.0f);
    auto out = Pull(kRate);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[2 * 4410], 0.5f);
    EXPECT_FLOAT_EQ(out[2 * 8820], 0.0f);
}

TEST_F(EffectChain, RemoveAllEffectsLeavesTheStreamClean) {
    const auto signal = StereoSine(440.0, 0.5, 0.1, 4096);
    UseSignal(signal);
    SetReverbAlgorithm(kReverbDx8);
    for (int g = 1; g < kDspGroupCount; ++g) SetDspEffectEnabled(g, true);
    SetParam(kParamVolume, 0.5f);
    ApplyEffects();
    Pull(4096);
    RemoveAllEffects();
    Pull(4096);  // the effect units fade out
    EXPECT_EQ(Pull(4096), signal);
    // The switches stay; a new stream gets every effect back.
    EXPECT_TRUE(DspEnabled[kGroupEcho]);
}

TEST_F(EffectChain, SixteenBitBuffersAreConvertedAndLimited) {
    OutputProcFormat().chans = 2;
    OutputProcFormat().isFloat = false;
    SetParam(kParamStereoWidth, 200.0f);
    short samples[4] = {32767, -32768, 16384, 16384};
    StereoWidthProc(0, 0, samples, sizeof samples, nullptr);
    EXPECT_EQ(samples[0], 32767);   // 3.0 limited to 1
    EXPECT_EQ(samples[1], -32767);  // -3.0 limited to -1
    EXPECT_EQ(samples[2], 16383);   // 0.5 × 32767, truncated
    EXPECT_EQ(samples[3], 16383);
    OutputProcFormat().isFloat = true;
    OutputProcFormat().chans = 0;
}

}  // namespace
}  // namespace tl::test
