// The parameter table, keyboard cycling, adjusting, announcements and toggles.

#include <cmath>

#include "effects_fixture.h"

namespace tl::test {
namespace {

class EffectParams : public EffectsTest {};

// With Volume the only entry in the cycle list, stepping either way stays on Volume and repeats
// its announcement.
TEST_F(EffectParams, OnlyVolumeEnabledCyclesInPlaceAndAnnouncesAgain) {
    CycleParam(+1);
    EXPECT_EQ(Said(), "Volume 100%");
    CycleParam(-1);
    EXPECT_EQ(Said(), "Volume 100%");
    EXPECT_EQ(CurrentParam, kParamVolume);
}

TEST_F(EffectParams, CycleWalksTheListWithoutWrapping) {
    SetStreamEnabled(kParamTempo, true);
    SetDspEffectEnabled(kGroupEcho, true);
    // Tempo adds id 2, and the echo group adds its three rows, 14, 15 and 16.
    EXPECT_EQ(BuildCycleList(), (std::vector<int>{0, 2, 14, 15, 16}));
    // Starting on Volume (0), steps reach 2, 14, 15, 16 and then stay on 16, because the list does
    // not wrap to the start.
    for (int i = 0; i < 6; ++i) CycleParam(+1);
    EXPECT_EQ(Said(), "Echo Mix 30%");
    CycleParam(-1);
    EXPECT_EQ(Said(), "Echo Feedback 40%");
}

// Disabling Volume empties the list. Cycling says so, while adjust, reset and max say nothing and
// change no value.
TEST_F(EffectParams, EmptyListSpeaksForCyclingAndSilenceForAdjusting) {
    ToggleStreamEffect(kParamVolume);
    EXPECT_EQ(Said(), "Volume disabled");
    CycleParam(+1);
    EXPECT_EQ(Said(), "No parameters available");
    AdjustParam(+1);
    ResetParam();
    SetParamToMax();
    EXPECT_EQ(Said(), "");
    EXPECT_FLOAT_EQ(GetParamValue(kParamVolume), 1.0f);
}

TEST_F(EffectParams, ParameterThatLeftTheListGivesWayToTheFirstEntry) {
    SetStreamEnabled(kParamVolume, false);
    SetReverbAlgorithm(kReverbFreeverb);
    // With Volume off and Freeverb on, the first cycle lands on Reverb Mix.
    CycleParam(+1);
    EXPECT_EQ(Said(), "Reverb Mix 30%");
    ToggleDspEffect(kGroupReverb);  // Freeverb -> DX8
    EXPECT_EQ(Said(), "Reverb: DX8 Reverb");
    // Switching to DX8 drops Reverb Mix from the list, so adjusting falls to the first entry, DX8
    // Reverb Time, and steps it. Reverb Mix keeps its 30.
    AdjustParam(+1);
    EXPECT_EQ(Said(), "DX8 Reverb Time 1100ms");
    EXPECT_FLOAT_EQ(GetParamValue(kParamReverbMix), 30.0f);
}

// 0.99 plus one step is held at 100 %. Max also stays at 100 % until allowAmplify raises the
// ceiling to 400 %.
TEST_F(EffectParams, VolumeStopsAtFullWithoutAmplification) {
    TheSettings().playbackVolume = 0.99f;
    AdjustParam(+1);
    EXPECT_EQ(Said(), "Volume 100%");
    AdjustParam(+1);
    EXPECT_EQ(Said(), "Volume 100%");
    SetParamToMax();
    EXPECT_EQ(Said(), "Volume 100%");
    TheSettings().allowAmplify = true;
    SetParamToMax();
    EXPECT_EQ(Said(), "Volume 400%");
    // With a 0.05 step, one step down from 400 % gives 395 %.
    TheSettings().volumeStep = 0.05f;
    AdjustParam(-1);
    EXPECT_EQ(Said(), "Volume 395%");
    SetParamToMin();
    EXPECT_EQ(Said(), "Volume 0%");
}

TEST_F(EffectParams, SemitoneRateStepsAndTheirLimits) {
    SetStreamEnabled(kParamVolume, false);
    SetStreamEnabled(kParamRate, true);
    TheSettings().rateStepMode = kRateStepSemitone;
    // One semitone is 2^(1/12) ≈ 1.0595, announced as 1.06x. One down from 1.00 is about 0.9439,
    // announced as 0.94x.
    AdjustParam(+1);
    EXPECT_EQ(Said(), "Rate 1.06x");
    ResetParam();
    EXPECT_EQ(Said(), "Rate 1.00x");
    AdjustParam(-1);
    EXPECT_EQ(Said(), "Rate 0.94x");
    // Forty semitones down would pass 0.25x, so the rate stops at that limit. Sixty up stops at
    // 4.00x.
    for (int i = 0; i < 40; ++i) AdjustParam(-1);
    EXPECT_EQ(Said(), "Rate 0.25x");
    for (int i = 0; i < 60; ++i) AdjustParam(+1);
    EXPECT_EQ(Said(), "Rate 4.00x");
    // Switching step mode keeps the value, and the next step is then 0.01.
    TheSettings().rateStepMode = kRateStepHundredth;
    AdjustParam(-1);
    EXPECT_EQ(Said(), "Rate 3.99x");
}

// Rotation moves in 5-degree steps and wraps inside ±180: 180 + 5 gives -175, and -180 - 5 gives
// 175.
TEST_F(EffectParams, RotationWrapsAndModeTogglesEitherWay) {
    SetStreamEnabled(kParamVolume, false);
    SetDspEffectEnabled(kGroupSpatial, true);
    CurrentParam = kParamSpatialRotation;
    SetParamToMax();
    EXPECT_EQ(Said(), "3D Rotation 180 deg");
    AdjustParam(+1);
    EXPECT_EQ(Said(), "3D Rotation -175 deg");
    SetParamToMin();
    AdjustParam(-1);
    EXPECT_EQ(Said(), "3D Rotation 175 deg");

    CurrentParam = kParamSpatialMode;
    AdjustParam(+1);
    EXPECT_EQ(Said(), "3D Mode: 5.1 Surround");
    AdjustParam(+1);
    EXPECT_EQ(Said(), "3D Mode: Binaural");
    AdjustParam(-1);
    EXPECT_EQ(Said(), "3D Mode: 5.1 Surround");
    CurrentParam = kParamSpatialRearCenter;
    AdjustParam(-1);
    EXPECT_EQ(Said(), "3D Rear Speaker: Off");
}

struct FormatCase {
    int id;
    float value;
    const char* text;
};

// FormatParam needs no fixture, so these cases run without EffectsTest.
class ParamFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ParamFormat, AnnouncementText) {
    EXPECT_EQ(FormatParam(GetParam().id, GetParam().value), GetParam().text);
}

// Signs and rounding vary by row: Pitch and EQ Bass show a + sign, Preamp does not, DX8 HF Ratio
// 0.9 and I3DL2 Decay 1.49 round to whole numbers, and an unknown id gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Rows, ParamFormat,
    ::testing::Values(FormatCase{kParamVolume, 0.85f, "Volume 85%"},
                      FormatCase{kParamPitch, 3.0f, "Pitch +3 semitones"},
                      FormatCase{kParamPitch, -2.0f, "Pitch -2 semitones"}, FormatCase{kParamTempo, 10.0f, "Tempo 10%"},
                      FormatCase{kParamRate, 1.25f, "Rate 1.25x"}, FormatCase{kParamEqMid, -2.0f, "EQ Mid -2dB"},
                      FormatCase{kParamEqPreamp, 0.0f, "EQ Preamp 0dB"}, FormatCase{kParamEqBass, 0.0f, "EQ Bass +0dB"},
                      FormatCase{kParamDx8HfRatio, 0.9f, "DX8 HF Ratio 1"},
                      FormatCase{kParamI3dl2Decay, 1.49f, "I3DL2 Decay 1s"},
                      FormatCase{kParamEchoDelay, 300.0f, "Echo Delay 300ms"},
                      FormatCase{kParamCompRatio, 4.0f, "Comp Ratio 4:1"},
                      FormatCase{kParamSpatialWidth, 45.0f, "3D Width 45 deg"},
                      FormatCase{kParamSpatialX, -3.0f, "3D Listener X -3"},
                      FormatCase{kParamSpatialRearCenter, 1.0f, "3D Rear Speaker: On"}, FormatCase{99, 1.0f, ""}));

struct ClampCase {
    int id;
    float value;
    float expected;
};

class ParamClamp : public EffectsTest, public ::testing::WithParamInterface<ClampCase> {};

// SetParam holds each value within its row's range.
TEST_P(ParamClamp, SetParamHoldsValuesInRange) {
    tl::SetParam(GetParam().id, GetParam().value);
    EXPECT_FLOAT_EQ(GetParamValue(GetParam().id), GetParam().expected);
}

// Out-of-range values are held at the row's nearest limit, including infinity, while NaN leaves
// the previous value (Echo Delay 300) in place.
INSTANTIATE_TEST_SUITE_P(Values, ParamClamp,
                         ::testing::Values(ClampCase{kParamVolume, 2.5f, 1.0f}, ClampCase{kParamVolume, -1.0f, 0.0f},
                                           ClampCase{kParamPitch, 30.0f, 12.0f}, ClampCase{kParamTempo, -90.0f, -75.0f},
                                           ClampCase{kParamRate, 0.1f, 0.25f}, ClampCase{kParamEchoFeedback, 95.0f, 90.0f},
                                           ClampCase{kParamI3dl2Room, -20000.0f, -10000.0f},
                                           ClampCase{kParamCompAttack, 0.0f, 0.01f},
                                           ClampCase{kParamSpatialZ, INFINITY, 50.0f},
                                           // NaN keeps the value that was there.
                                           ClampCase{kParamEchoDelay, NAN, 300.0f}));

TEST_F(EffectParams, UnknownIdsAreIgnoredAndStreamRowsLiveInTheSettings) {
    // Ids outside 0 to kParamCount - 1 are ignored on write. On read, FindParam gives null and
    // GetParamValue gives 0.
    SetParam(-1, 5.0f);
    SetParam(kParamCount, 5.0f);
    EXPECT_EQ(FindParam(kParamCount), nullptr);
    EXPECT_EQ(GetParamValue(kParamCount), 0.0f);
    // Pitch and Tempo values are read from and written to the settings fields themselves, so
    // either side sees the other's change.
    SetParam(kParamTempo, 20.0f);
    EXPECT_FLOAT_EQ(TheSettings().playbackTempo, 20.0f);
    TheSettings().playbackPitch = -4.0f;
    EXPECT_FLOAT_EQ(GetParamValue(kParamPitch), -4.0f);
    // The table is indexed by id: each row's id equals its position.
    for (int id = 0; id < kParamCount; ++id) EXPECT_EQ(kEffectParams[id].id, id);
}

// On a live stream, Tempo changes are refused with a message and the value stays 0. Volume still
// adjusts, by a 0.02 step from 100 % to 98 %.
TEST_F(EffectParams, TempoAndRateRefusedOnLiveStreams) {
    SetStreamEnabled(kParamTempo, true);
    CurrentParam = kParamTempo;
    TheEngine().isLive = true;
    AdjustParam(+1);
    EXPECT_EQ(Said(), "Not available for live streams");
    EXPECT_FLOAT_EQ(GetParamValue(kParamTempo), 0.0f);
    CurrentParam = kParamVolume;
    AdjustParam(-1);
    EXPECT_EQ(Said(), "Volume 98%");
}

// With effect speech off, the change is still applied, just without an announcement.
TEST_F(EffectParams, NoAnnouncementWhenEffectSpeechIsOff) {
    TheSettings().speechEffect = false;
    AdjustParam(-1);
    EXPECT_EQ(Said(), "");
    EXPECT_FLOAT_EQ(GetParamValue(kParamVolume), 0.98f);
}

TEST_F(EffectParams, TogglesSpeakTheRequestedState) {
    ToggleStreamEffect(kParamPitch);
    EXPECT_EQ(Said(), "Pitch enabled");
    EXPECT_TRUE(TheSettings().effectsPitch);
    // Each toggle of the reverb group advances one algorithm: Freeverb, DX8, I3DL2, then Off.
    const char* reverbs[] = {"Reverb: Freeverb", "Reverb: DX8 Reverb", "Reverb: I3DL2 Reverb", "Reverb: Off"};
    for (const char* r : reverbs) {
        ToggleDspEffect(kGroupReverb);
        EXPECT_EQ(Said(), r);
    }
    // names[0] is a placeholder, since the loop below starts at group 1.
    const char* names[] = {"", "Echo", "EQ", "Compressor", "Stereo Width", "Center Cancel", "Convolution", "3D Audio"};
    for (int g = 1; g < kDspGroupCount; ++g) {
        ToggleDspEffect(g);
        EXPECT_EQ(Said(), std::string(names[g]) + " enabled");
        EXPECT_TRUE(IsEffectGroupEnabled(g));
        ToggleDspEffect(g);
        EXPECT_EQ(Said(), std::string(names[g]) + " disabled");
    }
    // Group 8 lies past the named groups, so toggling it says nothing and enables nothing.
    ToggleDspEffect(8);
    EXPECT_EQ(Said(), "");
    EXPECT_FALSE(IsEffectGroupEnabled(8));
}

TEST_F(EffectParams, CommandIdsReachTheirOperations) {
    TheSettings().effectsTempo = true;
    // 231 moves to the next parameter, which is Tempo, the only stream row enabled besides Volume.
    EXPECT_TRUE(HandleEffectCommand(231));  // ]
    EXPECT_EQ(CurrentParam, kParamTempo);
    EXPECT_TRUE(HandleEffectCommand(232));  // Up
    EXPECT_EQ(Said(), "Tempo 5%");
    // 236 then raises Tempo to 200 % and 234 brings it to 0 %.
    EXPECT_TRUE(HandleEffectCommand(236));
    EXPECT_EQ(Said(), "Tempo 200%");
    EXPECT_TRUE(HandleEffectCommand(234));
    EXPECT_EQ(Said(), "Tempo 0%");
    EXPECT_TRUE(HandleEffectCommand(243));
    EXPECT_EQ(Said(), "Rate enabled");
    EXPECT_TRUE(HandleEffectCommand(249));
    EXPECT_EQ(Said(), "Center Cancel enabled");
    EXPECT_TRUE(HandleEffectCommand(252));
    EXPECT_EQ(Said(), "Convolution enabled");
    EXPECT_TRUE(HandleEffectCommand(251));
    EXPECT_EQ(Said(), "3D Audio enabled");
    // 237, 250 and 7201 are not handled, so the handler returns false for them.
    EXPECT_FALSE(HandleEffectCommand(237));
    EXPECT_FALSE(HandleEffectCommand(250));
    EXPECT_FALSE(HandleEffectCommand(7201));
}

}  // namespace
}  // namespace tl::test
