#pragma once
// The effect parameter table, its run-time values and switches, and the
// operations on them: keyboard cycling and adjusting, the effect chain on the
// output stream, the convolution reverb and the effect presets.
//
// Threads: everything here runs on the GUI thread, except that the DSP
// procedures on the audio layer's update thread read ParamValues (atomics,
// relaxed: each value is one 32-bit store).

#include <array>
#include <atomic>
#include <string>
#include <vector>

namespace tl {

// Effect groups (EffectParam::group; index of DspEnabled for 0 .. 7).
constexpr int kGroupStream = -1;
constexpr int kGroupReverb = 0;
constexpr int kGroupEcho = 1;
constexpr int kGroupEq = 2;
constexpr int kGroupCompressor = 3;
constexpr int kGroupStereoWidth = 4;
constexpr int kGroupCenterCancel = 5;
constexpr int kGroupConvolution = 6;
constexpr int kGroupSpatial = 7;
constexpr int kDspGroupCount = 8;

// Parameter ids (row positions).
constexpr int kParamVolume = 0;
constexpr int kParamPitch = 1;
constexpr int kParamTempo = 2;
constexpr int kParamRate = 3;
constexpr int kParamReverbMix = 4;
constexpr int kParamReverbRoom = 5;
constexpr int kParamReverbDamp = 6;
constexpr int kParamDx8ReverbTime = 7;
constexpr int kParamDx8HfRatio = 8;
constexpr int kParamDx8ReverbMix = 9;
constexpr int kParamI3dl2Room = 10;
constexpr int kParamI3dl2Decay = 11;
constexpr int kParamI3dl2Diffusion = 12;
constexpr int kParamI3dl2Density = 13;
constexpr int kParamEchoDelay = 14;
constexpr int kParamEchoFeedback = 15;
constexpr int kParamEchoMix = 16;
constexpr int kParamEqPreamp = 17;
constexpr int kParamEqBass = 18;
constexpr int kParamEqMid = 19;
constexpr int kParamEqTreble = 20;
constexpr int kParamCompThreshold = 21;
constexpr int kParamCompRatio = 22;
constexpr int kParamCompAttack = 23;
constexpr int kParamCompRelease = 24;
constexpr int kParamCompGain = 25;
constexpr int kParamStereoWidth = 26;
constexpr int kParamCenterCancel = 27;
constexpr int kParamConvMix = 28;
constexpr int kParamConvGain = 29;
constexpr int kParamSpatialBlend = 30;
constexpr int kParamSpatialWidth = 31;
constexpr int kParamSpatialRotation = 32;
constexpr int kParamSpatialMode = 33;
constexpr int kParamSpatialRearCenter = 34;
constexpr int kParamSpatialX = 35;
constexpr int kParamSpatialY = 36;
constexpr int kParamSpatialZ = 37;
constexpr int kParamCount = 38;

// One row of the table.
struct EffectParam {
    int id;              // equal to the row's position
    const char* name;    // display name, first word(s) of the announcement
    const char* suffix;  // unit text written right after the number
    float min;
    float max;
    float step;          // one Up or Down
    float defaultValue;  // Backspace and a fresh start
    int group;           // kGroup*
    const char* key;     // settings key (Playback for 0..3, DSPParams for 4..37)
};

inline constexpr std::array<EffectParam, kParamCount> kEffectParams = {{
    {0, "Volume", "%", 0.0f, 4.0f, 0.02f, 1.0f, kGroupStream, "Volume"},
    {1, "Pitch", " semitones", -12.0f, 12.0f, 1.0f, 0.0f, kGroupStream, "Pitch"},
    {2, "Tempo", "%", -75.0f, 200.0f, 5.0f, 0.0f, kGroupStream, "Tempo"},
    {3, "Rate", "x", 0.25f, 4.0f, 0.01f, 1.0f, kGroupStream, "Rate"},
    {4, "Reverb Mix", "%", 0.0f, 100.0f, 5.0f, 30.0f, kGroupReverb, "ReverbMix"},
    {5, "Reverb Room", "%", 0.0f, 100.0f, 5.0f, 50.0f, kGroupReverb, "ReverbRoom"},
    {6, "Reverb Damp", "%", 0.0f, 100.0f, 5.0f, 50.0f, kGroupReverb, "ReverbDamp"},
    {7, "DX8 Reverb Time", "ms", 1.0f, 3000.0f, 100.0f, 1000.0f, kGroupReverb, "DX8ReverbTime"},
    {8, "DX8 HF Ratio", "", 0.001f, 0.999f, 0.1f, 0.5f, kGroupReverb, "DX8ReverbHFRatio"},
    {9, "DX8 Reverb Mix", "dB", -96.0f, 0.0f, 3.0f, -10.0f, kGroupReverb, "DX8ReverbMix"},
    {10, "I3DL2 Room", "mB", -10000.0f, 0.0f, 500.0f, -1000.0f, kGroupReverb, "I3DL2Room"},
    {11, "I3DL2 Decay", "s", 0.1f, 20.0f, 0.5f, 1.49f, kGroupReverb, "I3DL2DecayTime"},
    {12, "I3DL2 Diffusion", "%", 0.0f, 100.0f, 5.0f, 100.0f, kGroupReverb, "I3DL2Diffusion"},
    {13, "I3DL2 Density", "%", 0.0f, 100.0f, 5.0f, 100.0f, kGroupReverb, "I3DL2Density"},
    {14, "Echo Delay", "ms", 10.0f, 2000.0f, 50.0f, 300.0f, kGroupEcho, "EchoDelay"},
    {15, "Echo Feedback", "%", 0.0f, 90.0f, 5.0f, 40.0f, kGroupEcho, "EchoFeedback"},
    {16, "Echo Mix", "%", 0.0f, 100.0f, 5.0f, 30.0f, kGroupEcho, "EchoMix"},
    {17, "EQ Preamp", "dB", -15.0f, 0.0f, 1.0f, 0.0f, kGroupEq, "EQPreamp"},
    {18, "EQ Bass", "dB", -15.0f, 15.0f, 1.0f, 0.0f, kGroupEq, "EQBass"},
    {19, "EQ Mid", "dB", -15.0f, 15.0f, 1.0f, 0.0f, kGroupEq, "EQMid"},
    {20, "EQ Treble", "dB", -15.0f, 15.0f, 1.0f, 0.0f, kGroupEq, "EQTreble"},
    {21, "Comp Threshold", "dB", -60.0f, 0.0f, 3.0f, -20.0f, kGroupCompressor, "CompThreshold"},
    {22, "Comp Ratio", ":1", 1.0f, 20.0f, 1.0f, 4.0f, kGroupCompressor, "CompRatio"},
    {23, "Comp Attack", "ms", 0.01f, 500.0f, 10.0f, 20.0f, kGroupCompressor, "CompAttack"},
    {24, "Comp Release", "ms", 10.0f, 2000.0f, 50.0f, 200.0f, kGroupCompressor, "CompRelease"},
    {25, "Comp Gain", "dB", -20.0f, 20.0f, 1.0f, 0.0f, kGroupCompressor, "CompGain"},
    {26, "Stereo Width", "%", 0.0f, 200.0f, 10.0f, 100.0f, kGroupStereoWidth, "StereoWidth"},
    {27, "Center Cancel", "%", -100.0f, 100.0f, 10.0f, 0.0f, kGroupCenterCancel, "CenterCancel"},
    {28, "Conv Mix", "%", 0.0f, 100.0f, 5.0f, 50.0f, kGroupConvolution, "ConvolutionMix"},
    {29, "Conv Gain", "dB", -20.0f, 20.0f, 1.0f, 0.0f, kGroupConvolution, "ConvolutionGain"},
    {30, "3D Blend", "%", 0.0f, 100.0f, 5.0f, 100.0f, kGroupSpatial, "SpatialBlend"},
    {31, "3D Width", " deg", 15.0f, 90.0f, 5.0f, 45.0f, kGroupSpatial, "SpatialWidth"},
    {32, "3D Rotation", " deg", -180.0f, 180.0f, 5.0f, 0.0f, kGroupSpatial, "SpatialRotation"},
    {33, "3D Mode", "", 0.0f, 1.0f, 1.0f, 0.0f, kGroupSpatial, "SpatialMode"},
    {34, "3D Rear Speaker", "", 0.0f, 1.0f, 1.0f, 1.0f, kGroupSpatial, "SpatialRearCenter"},
    {35, "3D Listener X", "", -50.0f, 50.0f, 1.0f, 0.0f, kGroupSpatial, "SpatialX"},
    {36, "3D Listener Y", "", -50.0f, 50.0f, 1.0f, 0.0f, kGroupSpatial, "SpatialY"},
    {37, "3D Listener Z", "", -50.0f, 50.0f, 1.0f, 0.0f, kGroupSpatial, "SpatialZ"},
}};

// ---- run-time state (GUI thread writes; DSP procedures read ParamValues) ----

// Current values by id. Rows 0..3 mirror the settings fields playbackVolume,
// playbackPitch, playbackTempo and playbackRate, which are the values used
// for them (GetParamValue).
extern std::array<std::atomic<float>, kParamCount> ParamValues;

// Whether Volume, Pitch, Tempo and Rate are in the cycle list: the settings
// fields effectsVolume, effectsPitch, effectsTempo, effectsRate
// (StreamEffectFlag of settings.h); read and written through these two.
bool StreamEnabled(int index);
void SetStreamEnabled(int index, bool on);

// DSP effect switches by group 0..7 (settings section DSPEffects). For group
// 0 the reverb counts as on when TheSettings().reverbAlgorithm > 0. Change
// them with SetDspEffectEnabled; the settings writer reads them.
extern std::array<bool, kDspGroupCount> DspEnabled;

// Values of TheSettings().rateStepMode.
enum RateStepMode : int {
    kRateStepHundredth = 0,  // Rate moves by 0.01 ("0.01x")
    kRateStepSemitone = 1,   // Rate moves by a factor of 1.0594631 ("Semitone")
};
constexpr float kSemitoneFactor = 1.0594631f;

// Reverb algorithms (TheSettings().reverbAlgorithm).
constexpr int kReverbOff = 0;
constexpr int kReverbFreeverb = 1;
constexpr int kReverbDx8 = 2;
constexpr int kReverbI3dl2 = 3;

// The id Up and Down act on; 0 at start-up, not saved.
extern int CurrentParam;

// ---- parameter table and cycling ----

// Sets every ParamValues entry to its row's default (start-up, before the
// settings are read). The settings fields of rows 0..3 are not touched.
void ResetParamValues();

// The row with this id, or null.
const EffectParam* FindParam(int id);

// Rows 0..3 from the settings fields, 4..37 from ParamValues, 0 otherwise.
float GetParamValue(int id);

// Group 0: reverbAlgorithm > 0; 1..7: DspEnabled; false otherwise.
bool IsEffectGroupEnabled(int group);

// Ids in the cycle list, in table order.
std::vector<int> BuildCycleList();

// Clamps, stores and applies a value (unknown ids do nothing). Used by the
// keyboard, the settings loader and presets.
void SetParam(int id, float value);

void CycleParam(int direction);   // [ and ]
void AdjustParam(int direction);  // Up (+1) and Down (-1)
void ResetParam();                // Backspace
void SetParamToMin();             // Ctrl+Home
void SetParamToMax();             // Ctrl+End

// Speaks the current parameter (when the Speech setting Effect is on).
void AnnounceParam();
// The announcement text of a parameter at a value ("Volume 85%").
std::string FormatParam(int id, float value);

void ToggleStreamEffect(int index);  // 0..3
void ToggleDspEffect(int group);     // 0 cycles the reverb algorithm; 1..7 switch

// ---- the effect chain on TheEngine().outputStream ----

// Attaches every enabled effect that is not attached yet, and sets the volume.
void ApplyEffects();
// Removes every effect and procedure from the output stream. Call before the
// output stream is freed.
void RemoveAllEffects();
// Stores the group's switch and attaches or removes its effects.
void SetDspEffectEnabled(int group, bool on);
// 0 off, 1 Freeverb, 2 DX8, 3 I3DL2; above 3 does nothing.
void SetReverbAlgorithm(int algorithm);
// LegacyVolume changed (Options dialog) while a stream may play: moves the
// volume between the channel volume and the linear mix gain.
void ApplyLegacyVolumeChange();
// Sets the volume and mute on the output stream where it is mixed (after
// the playback buffer and after what recordings receive), in either mode.
void ApplyOutputVolume();

// ---- convolution reverb ----

// Longest impulse response accepted, in frames at the file's own rate
// (10 seconds at 48 kHz).
constexpr long kMaxImpulseFrames = 480000;

// Loads an impulse response (any audio file the audio layer decodes). On
// failure the previous response stays and `error` (when given) says why.
bool LoadImpulseResponse(const std::string& path, std::string* error = nullptr);
// Sizes the convolution buffers for the loaded response.
void PrepareConvolution(int rate);

// ---- presets (settings sections Presets and Preset_<name>) ----

// Cuts to 127 characters, trims spaces and tabs, replaces line feeds,
// carriage returns, "=", "[" and "]" with "_".
std::string CleanPresetName(const std::string& name);
std::vector<std::string> ListPresets();
void WritePresetList(const std::vector<std::string>& names);
bool SavePreset(const std::string& name);
bool LoadPreset(const std::string& name);
bool DeletePreset(const std::string& name);
// The P menu (load, delete submenu, save); the choice is handled at once.
void ShowPresetMenu();

// Command ids handled here: 230-236, 238, 240-249, 251, 252, 7000-7200.
// Returns false for any other id.
bool HandleEffectCommand(int commandId);

}  // namespace tl
