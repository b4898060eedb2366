#pragma once
// Parameter structures of the effect types that BASS_ChannelSetFX creates
// (BASS_FX_* in bass.h). BASS_FXSetParameters / BASS_FXGetParameters take a
// pointer to the structure of the effect's type. Out-of-range fields are
// clamped into the ranges given here by the effect itself.

#include "platform/audio/bass.h"

// Channel bits for lChannel: BASS_BFX_CHANALL (-1) means every channel;
// otherwise bit n selects channel n (BASS_BFX_CHAN1 = first channel).
constexpr int BASS_BFX_CHAN1 = 1;
constexpr int BASS_BFX_CHAN2 = 2;

// Freeverb-style reverb (BASS_FX_BFX_FREEVERB).
struct BASS_BFX_FREEVERB {
    float fDryMix;    // dry gain, linear 0 .. 1
    float fWetMix;    // wet gain, linear 0 .. 3
    float fRoomSize;  // 0 .. 1 (longer tail with a larger room)
    float fDamp;      // high-frequency damping 0 .. 1
    float fWidth;     // stereo width of the wet signal 0 .. 1
    DWORD lMode;      // 0 normal, 1 freeze (endless tail, no new input)
    int lChannel;     // BASS_BFX_CHANALL or channel bits (pairs are used)
};

// DirectX-8-style reverb (BASS_FX_DX8_REVERB), stereo in and out.
struct BASS_DX8_REVERB {
    float fInGain;           // input gain, dB -96 .. 0
    float fReverbMix;        // reverb level, dB -96 .. 0
    float fReverbTime;       // decay time to -60 dB, ms 0.001 .. 3000
    float fHighFreqRTRatio;  // high-frequency decay time / decay time, 0.001 .. 0.999
};

// I3DL2 (interactive 3D audio level 2) reverb (BASS_FX_DX8_I3DL2REVERB).
struct BASS_DX8_I3DL2REVERB {
    int lRoom;                  // room effect level at low frequencies, mB -10000 .. 0
    int lRoomHF;                // room effect high-frequency level, mB -10000 .. 0
    float flRoomRolloffFactor;  // 0 .. 10 (accepted, no distance model here)
    float flDecayTime;          // decay time, s 0.1 .. 20
    float flDecayHFRatio;       // high-frequency decay ratio 0.1 .. 2
    int lReflections;           // early reflections level, mB -10000 .. 1000
    float flReflectionsDelay;   // s 0 .. 0.3
    int lReverb;                // late reverb level, mB -10000 .. 2000
    float flReverbDelay;        // late reverb delay after the reflections, s 0 .. 0.1
    float flDiffusion;          // echo density in the tail, % 0 .. 100
    float flDensity;            // modal density in the tail, % 0 .. 100
    float flHFReference;        // reference high frequency, Hz 20 .. 20000
};

// Echo with feedback (BASS_FX_BFX_ECHO4).
struct BASS_BFX_ECHO4 {
    float fDryMix;   // dry gain, linear -2 .. 2
    float fWetMix;   // wet gain, linear -2 .. 2
    float fFeedback; // feedback gain, -1 .. 1
    float fDelay;    // delay, seconds 0 .. 6
    BOOL bStereo;    // TRUE: each echo crosses to the neighbour channel (ping-pong)
    int lChannel;    // BASS_BFX_CHANALL or channel bits
};

// Plain gain (BASS_FX_BFX_VOLUME).
struct BASS_BFX_VOLUME {
    int lChannel;   // BASS_BFX_CHANALL (or 0) for all, else channel bits
    float fVolume;  // linear gain 0 .. 1000
};

// Peaking equaliser band (BASS_FX_BFX_PEAKEQ), an RBJ biquad.
struct BASS_BFX_PEAKEQ {
    int lBand;         // band number; one band per effect here, any value accepted
    float fBandwidth;  // octaves 0.1 .. 10, used when fQ is 0
    float fQ;          // 0 = use fBandwidth, else the filter's Q 0.1 .. 20
    float fCenter;     // centre frequency, Hz 1 .. below half the sample rate
    float fGain;       // gain at the centre, dB -15 .. 15
    int lChannel;      // BASS_BFX_CHANALL or channel bits
};

// Feed-forward compressor (BASS_FX_BFX_COMPRESSOR2).
struct BASS_BFX_COMPRESSOR2 {
    float fGain;       // output (make-up) gain, dB -60 .. 60
    float fThreshold;  // dB -60 .. 0
    float fRatio;      // 1 .. 100
    float fAttack;     // ms 0.01 .. 1000
    float fRelease;    // ms 0.01 .. 5000
    int lChannel;      // BASS_BFX_CHANALL or channel bits
};
