// The effect chain on the output stream: attaching, removing and updating
// the effects, and the stream's own DSP procedures.

#include "audio/effects/effect_chain.h"

#include <cmath>
#include <memory>

#include "audio/effects/center_cancel.h"
#include "audio/effects/convolution.h"
#include "audio/effects/effect_params.h"
#include "audio/effects/spatial.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/transport.h"
#include "core/host.h"
#include "platform/audio/bass_fx.h"
#include "platform/audio/mix/glide.h"
#include "settings/settings.h"

namespace tl {

std::atomic<bool> LegacyVolumeActive{false};

namespace {

// Handles on the current output stream (GUI thread); 0 = not attached.
struct ChainHandles {
    DWORD stream = 0;  // the stream they are attached to
    HFX reverb = 0;
    HFX echo = 0;
    HFX eq[4] = {0, 0, 0, 0};  // preamp, bass, mid, treble
    HFX compressor = 0;
    HDSP stereoWidth = 0;
    HDSP centerCancel = 0;
    HDSP convolution = 0;
    HDSP spatial = 0;
    HSYNC setPosition = 0;  // clears what the effects hold when the position is set
};
ChainHandles g_chain;

std::unique_ptr<CenterCancelEngine> g_centerCancel;  // made on first use, kept until exit
std::atomic<CenterCancelEngine*> g_centerCancelLive{nullptr};
ProcFormat g_format;

// A procedure's gain or width, gliding to what the parameters ask for. The
// GUI thread asks for a snap when the procedure is attached, so a fresh
// attachment starts at its value instead of gliding from an old one.
struct ProcGlide {
    audio::Glide glide;                // update thread only
    std::atomic<bool> snap{true};

    // The glide towards `target` for a block (update thread).
    audio::Glide& Towards(float target) {
        if (snap.exchange(false, std::memory_order_acq_rel)) glide.Snap(target);
        else glide.Set(target, audio::GlideFrames(g_format.freq.load(std::memory_order_relaxed)));
        return glide;
    }
};
ProcGlide g_widthGlide;
std::atomic<bool> g_widthOff{false};  // switched off: the width glides to 100 % and rests

// Position set on the output stream (seek, stop): what the procedures hold
// belongs to the old position.
void OnPositionSet(HSYNC, DWORD, DWORD, void*) { ClearEffectHistory(); }

float P(int id) { return ParamValues[id].load(std::memory_order_relaxed); }

BASS_BFX_FREEVERB FreeverbParams() {
    return {1.0f - P(kParamReverbMix) / 100.0f, 3.0f * P(kParamReverbMix) / 100.0f, P(kParamReverbRoom) / 100.0f,
            P(kParamReverbDamp) / 100.0f, 1.0f, 0, BASS_BFX_CHANALL};
}
BASS_DX8_REVERB Dx8Params() {
    return {0.0f, P(kParamDx8ReverbMix), P(kParamDx8ReverbTime), P(kParamDx8HfRatio)};
}
BASS_DX8_I3DL2REVERB I3dl2Params() {
    return {static_cast<int>(P(kParamI3dl2Room)), 0, 0.0f, P(kParamI3dl2Decay), 0.83f, -2602, 0.007f, 200, 0.011f,
            P(kParamI3dl2Diffusion), P(kParamI3dl2Density), 5000.0f};
}
BASS_BFX_ECHO4 EchoParams() {
    return {1.0f - P(kParamEchoMix) / 100.0f, P(kParamEchoMix) / 100.0f, P(kParamEchoFeedback) / 100.0f,
            P(kParamEchoDelay) / 1000.0f, TRUE, BASS_BFX_CHANALL};
}
BASS_BFX_VOLUME PreampParams() {
    return {BASS_BFX_CHANALL, static_cast<float>(std::pow(10.0, P(kParamEqPreamp) / 20.0))};
}
BASS_BFX_COMPRESSOR2 CompressorParams() {
    return {P(kParamCompGain), P(kParamCompThreshold), P(kParamCompRatio), P(kParamCompAttack), P(kParamCompRelease),
            BASS_BFX_CHANALL};
}
BASS_BFX_PEAKEQ BandParams(int band) {
    const AppSettings& s = TheSettings();
    const float centre[3] = {s.eqBassFreq, s.eqMidFreq, s.eqTrebleFreq};
    return {0, 2.5f, 0.0f, centre[band], P(kParamEqBass + band), BASS_BFX_CHANALL};
}

template <class Params>
HFX AttachFx(DWORD stream, DWORD type, const Params& params) {
    const HFX fx = BASS_ChannelSetFX(stream, type, 0);
    if (fx != 0) BASS_FXSetParameters(fx, &params);
    return fx;
}

void RemoveFx(HFX& fx) {
    if (fx != 0) BASS_ChannelRemoveFX(g_chain.stream, fx);
    fx = 0;
}

void RemoveDsp(HDSP& dsp) {
    if (dsp != 0) BASS_ChannelRemoveDSP(g_chain.stream, dsp);
    dsp = 0;
}

void RemoveGroup(int group) {
    switch (group) {
        case kGroupReverb: RemoveFx(g_chain.reverb); break;
        case kGroupEcho: RemoveFx(g_chain.echo); break;
        case kGroupEq:
            for (HFX& fx : g_chain.eq) RemoveFx(fx);
            break;
        case kGroupCompressor: RemoveFx(g_chain.compressor); break;
        case kGroupStereoWidth:
            // Stays attached and glides to the unchanged signal, where it
            // costs nothing; removing it would step the width.
            g_widthOff.store(true, std::memory_order_relaxed);
            break;
        case kGroupCenterCancel: RemoveDsp(g_chain.centerCancel); break;
        case kGroupConvolution: RemoveDsp(g_chain.convolution); break;
        case kGroupSpatial:
            // A procedure that glides to dry: removing it would step from
            // the rendered sound to the dry one.
            if (g_chain.spatial != 0) FadeOutSpatial();
            break;
        default: break;
    }
}

// Read-modify-write of an attached effect's structure.
template <class Params, class Change>
void Rewrite(HFX fx, Change change) {
    if (fx == 0) return;
    Params p{};
    if (!BASS_FXGetParameters(fx, &p)) return;
    change(p);
    BASS_FXSetParameters(fx, &p);
}

void AttachReverb(DWORD stream) {
    switch (TheSettings().reverbAlgorithm) {
        case kReverbFreeverb: g_chain.reverb = AttachFx(stream, BASS_FX_BFX_FREEVERB, FreeverbParams()); break;
        case kReverbDx8: g_chain.reverb = AttachFx(stream, BASS_FX_DX8_REVERB, Dx8Params()); break;
        case kReverbI3dl2: g_chain.reverb = AttachFx(stream, BASS_FX_DX8_I3DL2REVERB, I3dl2Params()); break;
        default: break;
    }
}

// 3D audio: the engine made ready for the stream's rate, then its
// procedure; a failure is shown and switches 3D audio off. Without channel
// information nothing is attached and the switch stays on.
void AttachSpatial(DWORD stream) {
    GetSpatialEngine();
    BASS_CHANNELINFO info{};
    if (!BASS_ChannelGetInfo(stream, &info)) return;
    if (InitSpatial(static_cast<int>(info.freq))) {
        PrepareSpatialAttach();
        if (g_chain.spatial == 0) g_chain.spatial = BASS_ChannelSetDSP(stream, &SpatialProc, nullptr, 0);
        return;
    }
    const std::string error = SpatialErrorText();
    if (!error.empty()) {
        if (WindowHost* host = Host()) host->MessageBox(error, "3D Audio Error", MB_OK | MB_ICONERROR);
    }
    DspEnabled[kGroupSpatial] = false;
}

}  // namespace

ProcFormat& OutputProcFormat() { return g_format; }

bool RecordOutputFormat(DWORD stream) {
    BASS_CHANNELINFO info{};
    if (stream == 0 || !BASS_ChannelGetInfo(stream, &info)) {
        g_format.chans.store(0);
        return false;
    }
    g_format.freq.store(static_cast<int>(info.freq));
    g_format.isFloat.store((info.flags & BASS_SAMPLE_FLOAT) != 0);
    // 8-bit output is not produced by this player; treat it as unknown.
    g_format.chans.store((info.flags & BASS_SAMPLE_8BITS) != 0 ? 0 : static_cast<int>(info.chans));
    return true;
}

CenterCancelEngine& TheCenterCancelEngine(int sampleRate) {
    if (!g_centerCancel) {
        g_centerCancel = std::make_unique<CenterCancelEngine>(sampleRate);
        g_centerCancelLive.store(g_centerCancel.get(), std::memory_order_release);
    }
    return *g_centerCancel;
}

void ClearEffectHistory() {
    if (CenterCancelEngine* engine = g_centerCancelLive.load(std::memory_order_acquire)) engine->RequestClear();
    RequestConvolutionClear();
}

void ApplyEffects() {
    AudioEngine& engine = TheEngine();
    const DWORD stream = engine.outputStream;
    LegacyVolumeActive.store(TheSettings().legacyVolume, std::memory_order_relaxed);
    if (stream == 0) return;
    // The procedures read rows 0..3 from ParamValues; the settings fields are
    // the values that count for them.
    for (int id = kParamVolume; id <= kParamRate; ++id) ParamValues[id].store(GetParamValue(id), std::memory_order_relaxed);
    if (g_chain.stream != stream) {
        // A new stream starts with no effects, and nothing of the last one.
        g_chain = ChainHandles{};
        ClearEffectHistory();
    }
    g_chain.stream = stream;
    RecordOutputFormat(stream);
    if (g_chain.setPosition == 0) {
        g_chain.setPosition =
            BASS_ChannelSetSync(stream, BASS_SYNC_SETPOS | BASS_SYNC_MIXTIME, 0, &OnPositionSet, nullptr);
    }

    if (TheSettings().reverbAlgorithm > 0 && g_chain.reverb == 0) AttachReverb(stream);
    if (DspEnabled[kGroupEcho] && g_chain.echo == 0) g_chain.echo = AttachFx(stream, BASS_FX_BFX_ECHO4, EchoParams());
    if (DspEnabled[kGroupEq]) {
        if (g_chain.eq[0] == 0) g_chain.eq[0] = AttachFx(stream, BASS_FX_BFX_VOLUME, PreampParams());
        for (int band = 0; band < 3; ++band) {
            if (g_chain.eq[band + 1] == 0) g_chain.eq[band + 1] = AttachFx(stream, BASS_FX_BFX_PEAKEQ, BandParams(band));
        }
    }
    if (DspEnabled[kGroupCompressor] && g_chain.compressor == 0) {
        g_chain.compressor = AttachFx(stream, BASS_FX_BFX_COMPRESSOR2, CompressorParams());
    }
    if (DspEnabled[kGroupStereoWidth]) {
        g_widthOff.store(false, std::memory_order_relaxed);
        if (g_chain.stereoWidth == 0) {
            g_widthGlide.snap.store(true);
            g_chain.stereoWidth = BASS_ChannelSetDSP(stream, &StereoWidthProc, nullptr, 0);
        }
    }
    if (DspEnabled[kGroupCenterCancel] && g_chain.centerCancel == 0) {
        TheCenterCancelEngine(g_format.freq.load());
        g_chain.centerCancel = BASS_ChannelSetDSP(stream, &CenterCancelProc, nullptr, 0);
    }
    if (DspEnabled[kGroupConvolution] && g_chain.convolution == 0) {
        ConvolutionEngine& conv = TheConvolutionEngine();
        if (conv.IsLoaded()) PrepareConvolution(g_format.freq.load());
        g_chain.convolution = BASS_ChannelSetDSP(stream, &ConvolutionProc, nullptr, 0);
    }
    if (DspEnabled[kGroupSpatial] && (g_chain.spatial == 0 || SpatialFadedOut())) AttachSpatial(stream);
    ApplyOutputVolume();
}

// The volume is applied where the stream is mixed, after its playback
// buffer: a change is heard at once, and encoders (fed before the mix)
// never carry the volume or the mute. Legacy volume uses the channel
// volume under the layer's volume curve; otherwise a linear gain.
void ApplyOutputVolume() {
    const DWORD stream = TheEngine().outputStream;
    if (stream == 0) return;
    const float v = TheSettings().playbackVolume;
    const float gain = IsMuted() ? 0.0f : v * v;
    const bool legacy = TheSettings().legacyVolume;
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, legacy ? gain : 1.0f);
    BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOLDSP, legacy ? 1.0f : gain);
}

void RemoveSpatialProc() {
    if (g_chain.stream != 0 && g_chain.stream == TheEngine().outputStream) RemoveDsp(g_chain.spatial);
}

void RemoveAllEffects() {
    if (g_chain.stream != 0) {
        for (int group = 0; group < kDspGroupCount; ++group) RemoveGroup(group);
        RemoveDsp(g_chain.stereoWidth);
        g_widthOff.store(false, std::memory_order_relaxed);
        RemoveDsp(g_chain.spatial);
        if (g_chain.setPosition != 0) BASS_ChannelRemoveSync(g_chain.stream, g_chain.setPosition);
    }
    g_chain = ChainHandles{};
}

void SetDspEffectEnabled(int group, bool on) {
    if (group < 0 || group >= kDspGroupCount) return;
    const bool was = DspEnabled[group];
    DspEnabled[group] = on;
    if (TheEngine().outputStream == 0) return;
    if (on && !was) ApplyEffects();
    if (!on && was && g_chain.stream == TheEngine().outputStream) RemoveGroup(group);
}

void SetReverbAlgorithm(int algorithm) {
    if (algorithm < 0 || algorithm > 3) return;
    if (g_chain.stream == TheEngine().outputStream) RemoveFx(g_chain.reverb);
    TheSettings().reverbAlgorithm = algorithm;
    if (algorithm > 0 && TheEngine().outputStream != 0) ApplyEffects();
}

void ApplyLegacyVolumeChange() {
    const bool legacy = TheSettings().legacyVolume;
    LegacyVolumeActive.store(legacy, std::memory_order_relaxed);
    ApplyOutputVolume();
}

void UpdateAttachedEffect(int id) {
    if (g_chain.stream == 0 || g_chain.stream != TheEngine().outputStream) return;
    const int algorithm = TheSettings().reverbAlgorithm;
    if (id >= kParamReverbMix && id <= kParamReverbDamp && algorithm == kReverbFreeverb) {
        const BASS_BFX_FREEVERB n = FreeverbParams();
        Rewrite<BASS_BFX_FREEVERB>(g_chain.reverb, [&](BASS_BFX_FREEVERB& p) {
            p.fDryMix = n.fDryMix;
            p.fWetMix = n.fWetMix;
            p.fRoomSize = n.fRoomSize;
            p.fDamp = n.fDamp;
        });
    } else if (id >= kParamDx8ReverbTime && id <= kParamDx8ReverbMix && algorithm == kReverbDx8) {
        const BASS_DX8_REVERB n = Dx8Params();
        Rewrite<BASS_DX8_REVERB>(g_chain.reverb, [&](BASS_DX8_REVERB& p) {
            p.fReverbMix = n.fReverbMix;
            p.fReverbTime = n.fReverbTime;
            p.fHighFreqRTRatio = n.fHighFreqRTRatio;
        });
    } else if (id >= kParamI3dl2Room && id <= kParamI3dl2Density && algorithm == kReverbI3dl2) {
        const BASS_DX8_I3DL2REVERB n = I3dl2Params();
        Rewrite<BASS_DX8_I3DL2REVERB>(g_chain.reverb, [&](BASS_DX8_I3DL2REVERB& p) {
            p.lRoom = n.lRoom;
            p.flDecayTime = n.flDecayTime;
            p.flDiffusion = n.flDiffusion;
            p.flDensity = n.flDensity;
        });
    } else if (id >= kParamEchoDelay && id <= kParamEchoMix) {
        const BASS_BFX_ECHO4 n = EchoParams();
        Rewrite<BASS_BFX_ECHO4>(g_chain.echo, [&](BASS_BFX_ECHO4& p) {
            p.fDryMix = n.fDryMix;
            p.fWetMix = n.fWetMix;
            p.fFeedback = n.fFeedback;
            p.fDelay = n.fDelay;
        });
    } else if (id == kParamEqPreamp) {
        if (g_chain.eq[0] != 0) {
            const BASS_BFX_VOLUME p = PreampParams();
            BASS_FXSetParameters(g_chain.eq[0], &p);
        }
    } else if (id >= kParamEqBass && id <= kParamEqTreble) {
        const float gain = P(id);
        Rewrite<BASS_BFX_PEAKEQ>(g_chain.eq[id - kParamEqPreamp], [&](BASS_BFX_PEAKEQ& p) { p.fGain = gain; });
    } else if (id >= kParamCompThreshold && id <= kParamCompGain) {
        const BASS_BFX_COMPRESSOR2 n = CompressorParams();
        Rewrite<BASS_BFX_COMPRESSOR2>(g_chain.compressor, [&](BASS_BFX_COMPRESSOR2& p) {
            p.fThreshold = n.fThreshold;
            p.fRatio = n.fRatio;
            p.fAttack = n.fAttack;
            p.fRelease = n.fRelease;
            p.fGain = n.fGain;
        });
    }
}

// ---- procedures (update thread) ----

void ApplyStereoWidth(float* frames, long count, float widthPercent) {
    const float w = widthPercent / 100.0f;
    for (long i = 0; i < count; ++i) {
        const float l = frames[2 * i], r = frames[2 * i + 1];
        const float mid = (l + r) * 0.5f;
        const float side = (l - r) * 0.5f * w;
        frames[2 * i] = mid + side;
        frames[2 * i + 1] = mid - side;
    }
}

void ApplyGain(float* samples, long count, float gain) {
    for (long i = 0; i < count; ++i) samples[i] *= gain;
}

void ApplyStereoWidth(float* frames, long count, audio::Glide& widthPercent) {
    if (!widthPercent.Moving()) {
        ApplyStereoWidth(frames, count, widthPercent.Value());
        return;
    }
    for (long i = 0; i < count; ++i) ApplyStereoWidth(frames + 2 * i, 1, widthPercent.Next());
}

void ApplyGain(float* frames, long count, int chans, audio::Glide& gain) {
    if (!gain.Moving()) {
        ApplyGain(frames, count * chans, gain.Value());
        return;
    }
    for (long i = 0; i < count; ++i) ApplyGain(frames + i * chans, chans, gain.Next());
}

void StereoWidthProc(HDSP, DWORD, void* buffer, DWORD length, void*) {
    if (g_format.chans.load(std::memory_order_relaxed) != 2) return;
    const bool on = !g_widthOff.load(std::memory_order_relaxed);
    audio::Glide& width = g_widthGlide.Towards(on ? P(kParamStereoWidth) : 100.0f);
    if (!on && !width.Moving()) return;  // switched off and settled: unchanged
    ForEachFloatChunk(buffer, length, 2, g_format.isFloat.load(std::memory_order_relaxed),
                      [&](float* f, long n) { ApplyStereoWidth(f, n, width); });
}

void CenterCancelProc(HDSP, DWORD, void* buffer, DWORD length, void*) {
    if (g_format.chans.load(std::memory_order_relaxed) != 2) return;
    CenterCancelEngine* engine = g_centerCancelLive.load(std::memory_order_acquire);
    if (engine == nullptr) return;  // made on the GUI thread when the effect is attached
    engine->SetStrength(P(kParamCenterCancel) / 100.0f);
    ForEachFloatChunk(buffer, length, 2, g_format.isFloat.load(std::memory_order_relaxed),
                      [&](float* f, long n) { engine->Process(f, n); });
}

}  // namespace tl
