/*
 * Maps a BASS effect type constant to a new effect unit built for the given sample rate and
 * channel count.
 */
#include "platform/audio/fx/fx_unit.h"

#include "platform/audio/fx/fx_unit_base.h"

namespace tl::audio {

std::unique_ptr<FxUnit> CreateFxUnit(DWORD type, int freq, int chans) {
    // A non-positive rate or channel count, like any type not listed below, yields nullptr, so
    // callers must check the result.
    if (freq <= 0 || chans <= 0) return nullptr;
    switch (type) {
        case BASS_FX_BFX_FREEVERB: return CreateFreeverbFx(freq, chans);
        case BASS_FX_DX8_REVERB: return CreateDx8ReverbFx(freq, chans);
        case BASS_FX_DX8_I3DL2REVERB: return CreateI3dl2ReverbFx(freq, chans);
        case BASS_FX_BFX_ECHO4: return CreateEchoFx(freq, chans);
        case BASS_FX_BFX_VOLUME: return CreateVolumeFx(freq, chans);
        case BASS_FX_BFX_PEAKEQ: return CreatePeakEqFx(freq, chans);
        case BASS_FX_BFX_COMPRESSOR2: return CreateCompressorFx(freq, chans);
        default: return nullptr;
    }
}

}  // namespace tl::audio
