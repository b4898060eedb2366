// The parameter table's state and the keyboard operations on it.

#include "audio/effects/effect_params.h"

#include <cmath>
#include <cstdio>

#include "core/speech_queue.h"
#include "audio/effects/effect_chain.h"
#include "audio/effects/spatial.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/transport.h"
#include "audio/tempo/tempo_processor.h"
#include "settings/settings.h"

namespace tl {

// One atomic per row, read relaxed by the update-thread procedures on every block; rows 0..3 are
// also kept in the settings, which GetParamValue reads for them instead.
std::array<std::atomic<float>, kParamCount> ParamValues{};
// Indexed by group; the reverb entry is never consulted, since reverb counts as on whenever the
// settings' algorithm is above 0.
std::array<bool, kDspGroupCount> DspEnabled{};
// The selected row; it can fall outside the cycle list when an effect is switched off, and
// AdjustTarget moves it back to the list's first row.
int CurrentParam = 0;

namespace {

constexpr const char* kStreamNames[4] = {"Volume", "Pitch", "Tempo", "Rate"};

// Ceiling for volume only, used in place of the row's max by SetParam, AdjustParam and
// SetParamToMax.
float VolumeMax() { return TheSettings().allowAmplify ? 4.0f : 1.0f; }

// Rows of the selected reverb algorithm: [first, last].
bool ReverbRowSelected(int id, int algorithm) {
    switch (algorithm) {
        case kReverbFreeverb: return id >= kParamReverbMix && id <= kParamReverbDamp;
        case kReverbDx8: return id >= kParamDx8ReverbTime && id <= kParamDx8ReverbMix;
        case kReverbI3dl2: return id >= kParamI3dl2Room && id <= kParamI3dl2Density;
        default: return false;
    }
}

// The prologue of the adjusting commands: the id to act on, or -1.
int AdjustTarget() {
    // A selection that has left the list is moved to the first listed row without being announced;
    // tempo and rate on a live stream are refused with a spoken message and -1.
    const std::vector<int> list = BuildCycleList();
    if (list.empty()) return -1;
    bool found = false;
    for (int id : list) found = found || id == CurrentParam;
    if (!found) CurrentParam = list.front();
    if (TheEngine().isLive && (CurrentParam == kParamTempo || CurrentParam == kParamRate)) {
        Speak("Not available for live streams");
        return -1;
    }
    return CurrentParam;
}

void SetAndAnnounce(int id, float value) {
    SetParam(id, value);
    AnnounceParam();
}

}  // namespace

bool StreamEnabled(int index) { return StreamEffectEnabled(TheSettings(), index); }

// An index without a flag leaves the settings unchanged.
void SetStreamEnabled(int index, bool on) {
    if (bool* flag = StreamEffectFlag(TheSettings(), index)) *flag = on;
}

// Writes the default into every row of the table, rows 0..3 included, although those are read from
// the settings by GetParamValue.
void ResetParamValues() {
    for (const EffectParam& p : kEffectParams) ParamValues[p.id].store(p.defaultValue, std::memory_order_relaxed);
}

const EffectParam* FindParam(int id) {
    if (id < 0 || id >= kParamCount) return nullptr;
    // Returns the table entry at position id; ids outside 0..kParamCount−1 give null.
    return &kEffectParams[id];
}

float GetParamValue(int id) {
    const AppSettings& s = TheSettings();
    switch (id) {
        case kParamVolume: return s.playbackVolume;
        case kParamPitch: return s.playbackPitch;
        case kParamTempo: return s.playbackTempo;
        case kParamRate: return s.playbackRate;
        default: break;
    }
    if (id < 0 || id >= kParamCount) return 0.0f;
    return ParamValues[id].load(std::memory_order_relaxed);
}

bool IsEffectGroupEnabled(int group) {
    // Reverb is on when an algorithm is chosen; group 0 and negative or too large groups never
    // read DspEnabled.
    if (group == kGroupReverb) return TheSettings().reverbAlgorithm > 0;
    if (group > 0 && group < kDspGroupCount) return DspEnabled[group];
    return false;
}

// The list keeps table order: enabled stream rows, then only the selected reverb algorithm's rows,
// then the rows of every enabled DSP group.
std::vector<int> BuildCycleList() {
    std::vector<int> list;
    const int algorithm = TheSettings().reverbAlgorithm;
    for (const EffectParam& p : kEffectParams) {
        bool take = false;
        if (p.group == kGroupStream) take = p.id < 4 && StreamEnabled(p.id);
        else if (p.group == kGroupReverb) take = algorithm > 0 && ReverbRowSelected(p.id, algorithm);
        else if (p.group > 0 && p.group < kDspGroupCount) take = DspEnabled[p.group];
        if (take) list.push_back(p.id);
    }
    return list;
}

void SetParam(int id, float value) {
    const EffectParam* row = FindParam(id);
    if (row == nullptr || std::isnan(value)) return;  // NaN: keep the current value
    const float max = id == kParamVolume ? VolumeMax() : row->max;
    // Clamps into [min, max], with VolumeMax for volume: with amplification off, 1.3 is stored as
    // 1.0.
    value = value < row->min ? row->min : std::fmin(value, max);
    ParamValues[id].store(value, std::memory_order_relaxed);

    AppSettings& s = TheSettings();
    AudioEngine& engine = TheEngine();
    // Rows 0..3 go to the settings and are applied at once, returning before the effect rewrite; a
    // rate of 1.25 on a 44100 Hz source sets the stream frequency to 55125 Hz.
    switch (id) {
        case kParamVolume:
            s.playbackVolume = value;
            ApplyOutputVolume();
            return;
        case kParamPitch:
            s.playbackPitch = value;
            if (engine.outputStream != 0) {
                if (TempoProcessor* p = GetTempoProcessor(); p != nullptr && p->IsActive()) p->SetPitch(value);
            }
            return;
        case kParamTempo:
            s.playbackTempo = value;
            if (engine.outputStream != 0 && !engine.isLive) {
                if (TempoProcessor* p = GetTempoProcessor(); p != nullptr && p->IsActive()) p->SetTempo(value);
            }
            return;
        case kParamRate:
            s.playbackRate = value;
            if (engine.outputStream != 0 && !engine.isLive && engine.sourceRate > 0.0f) {
                BASS_ChannelSetAttribute(engine.outputStream, BASS_ATTRIB_FREQ, value * engine.sourceRate);
            }
            return;
        default:
            break;
    }
    // Only rows up to the compressor's gain belong to attached effects whose structures are
    // rewritten in place.
    if (id <= kParamCompGain) UpdateAttachedEffect(id);
    // The other rows are read by the procedures on every block.
    if (id == kParamSpatialMode) SetSurroundMode(value >= 0.5f);
    // Mode and rear speaker are on/off rows: 0.5 and above counts as on, as FormatParam also
    // shows.
    if (id == kParamSpatialRearCenter) SetSpatialRearSpeaker(value >= 0.5f);
}

void CycleParam(int direction) {
    const std::vector<int> list = BuildCycleList();
    if (list.empty()) {
        Speak("No parameters available");
        return;
    }
    // If the current row is not in the list, position stays 0 and the first row is chosen in
    // either direction; moves stop at both ends, so +1 at the last of five rows stays on it.
    int position = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == CurrentParam) {
            const long moved = static_cast<long>(i) + direction;
            position = static_cast<int>(moved < 0 ? 0 : (moved >= static_cast<long>(list.size()) ? list.size() - 1 : moved));
            break;
        }
    }
    CurrentParam = list[position];
    AnnounceParam();
}

void AdjustParam(int direction) {
    const int id = AdjustTarget();
    if (id < 0) return;
    const EffectParam& row = kEffectParams[id];
    float value = GetParamValue(id);
    // In semitone mode each press multiplies or divides the rate by a fixed factor, then clamps to
    // the row's range.
    if (id == kParamRate && TheSettings().rateStepMode == kRateStepSemitone) {
        value = direction > 0 ? value * kSemitoneFactor : value / kSemitoneFactor;
        value = std::fmin(std::fmax(value, row.min), row.max);
    } else {
        const float step = id == kParamVolume ? TheSettings().volumeStep : row.step;
        value += direction * step;
        // Rotation wraps instead of clamping: a step that lands on 185 becomes −175.
        if (id == kParamSpatialRotation) {
            while (value > 180.0f) value -= 360.0f;
            while (value < -180.0f) value += 360.0f;
        } else if (id == kParamSpatialMode || id == kParamSpatialRearCenter) {
            // On/off rows wrap too: with min 0, max 1 and step 1 the period is 2, so 1 + 1 gives 0
            // and 0 − 1 gives 1.
            const float period = row.max - row.min + row.step;
            while (value > row.max) value -= period;
            while (value < row.min) value += period;
        } else {
            const float max = id == kParamVolume ? VolumeMax() : row.max;
            value = std::fmin(std::fmax(value, row.min), max);
        }
    }
    // SetParam clamps again and applies the value before it is spoken.
    SetAndAnnounce(id, value);
}

void ResetParam() {
    const int id = AdjustTarget();
    if (id >= 0) SetAndAnnounce(id, kEffectParams[id].defaultValue);
}

void SetParamToMin() {
    const int id = AdjustTarget();
    if (id >= 0) SetAndAnnounce(id, kEffectParams[id].min);
}

void SetParamToMax() {
    const int id = AdjustTarget();
    // Volume's maximum follows the amplify setting rather than the table.
    if (id >= 0) SetAndAnnounce(id, id == kParamVolume ? VolumeMax() : kEffectParams[id].max);
}

// Volume is spoken as a rounded percent (0.755 gives 76), pitch and the EQ bands with a sign, rate
// with two decimals, the on/off rows as words; text beyond 63 characters is cut by snprintf.
std::string FormatParam(int id, float value) {
    const EffectParam* row = FindParam(id);
    if (row == nullptr) return {};
    char text[64];
    switch (id) {
        case kParamVolume:
            std::snprintf(text, sizeof text, "%s %d%s", row->name, static_cast<int>(value * 100.0f + 0.5f), row->suffix);
            break;
        case kParamPitch:
        case kParamEqBass:
        case kParamEqMid:
        case kParamEqTreble:
            std::snprintf(text, sizeof text, "%s %+.0f%s", row->name, value, row->suffix);
            break;
        case kParamRate:
            std::snprintf(text, sizeof text, "%s %.2f%s", row->name, value, row->suffix);
            break;
        case kParamSpatialMode:
            std::snprintf(text, sizeof text, "3D Mode: %s", value >= 0.5f ? "5.1 Surround" : "Binaural");
            break;
        case kParamSpatialRearCenter:
            std::snprintf(text, sizeof text, "3D Rear Speaker: %s", value >= 0.5f ? "On" : "Off");
            break;
        default:
            std::snprintf(text, sizeof text, "%s %.0f%s", row->name, value, row->suffix);
            break;
    }
    return text;
}

void AnnounceParam() {
    // Silent when effect speech is off or the selection is not a valid row.
    if (!TheSettings().speechEffect) return;
    if (FindParam(CurrentParam) == nullptr) return;
    Speak(FormatParam(CurrentParam, GetParamValue(CurrentParam)));
}

// Only the settings flag changes; the row joins or leaves the cycle list.
void ToggleStreamEffect(int index) {
    if (index < 0 || index > 3) return;
    const bool on = !StreamEnabled(index);
    SetStreamEnabled(index, on);
    Speak(std::string(kStreamNames[index]) + (on ? " enabled" : " disabled"));
}

void ToggleDspEffect(int group) {
    static constexpr const char* kReverbNames[4] = {"Off", "Freeverb", "DX8 Reverb", "I3DL2 Reverb"};
    static constexpr const char* kGroupNames[kDspGroupCount] = {
        "Reverb", "Echo", "EQ", "Compressor", "Stereo Width", "Center Cancel", "Convolution", "3D Audio"};
    if (group == kGroupReverb) {
        const int current = TheSettings().reverbAlgorithm;
        // Cycles Off, Freeverb, DX8, I3DL2 and back: from 3, (3 + 1) % 4 gives 0, Off; a negative
        // setting counts as 0.
        const int next = ((current < 0 ? 0 : current) + 1) % 4;
        SetReverbAlgorithm(next);
        Speak(std::string("Reverb: ") + kReverbNames[next]);
        return;
    }
    // Group 0 was handled above, so only groups 1..kDspGroupCount−1 are toggled here.
    if (group < 1 || group >= kDspGroupCount) return;
    const bool on = !DspEnabled[group];
    SetDspEffectEnabled(group, on);
    Speak(std::string(kGroupNames[group]) + (on ? " enabled" : " disabled"));
}

}  // namespace tl
