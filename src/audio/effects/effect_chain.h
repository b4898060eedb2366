#pragma once
// Inside the effects module: the DSP procedures of the chain, the format
// they work on, and the hooks between the parameter table and the chain.

#include <atomic>

#include "platform/audio/bass.h"
#include "platform/audio/mix/glide.h"

namespace tl {

class CenterCancelEngine;
class ConvolutionEngine;

// Format of the output stream the procedures are attached to, recorded on
// the GUI thread before they are attached (the procedures do not call back
// into the audio layer from its update thread).
struct ProcFormat {
    std::atomic<int> chans{0};  // 0 = unknown: the procedures leave the audio alone
    std::atomic<int> freq{44100};
    std::atomic<bool> isFloat{true};
};
ProcFormat& OutputProcFormat();
// Records chans/freq/float from BASS_ChannelGetInfo; false (and chans 0)
// when the information cannot be read.
bool RecordOutputFormat(DWORD stream);

// Mirror of TheSettings().legacyVolume for the update thread.
extern std::atomic<bool> LegacyVolumeActive;

void StereoWidthProc(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user);
void CenterCancelProc(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user);
void ConvolutionProc(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user);

// The process's engines, made on first use (GUI thread) and kept until exit.
CenterCancelEngine& TheCenterCancelEngine(int sampleRate);
ConvolutionEngine& TheConvolutionEngine();

// Removes the 3D audio procedure from the output stream at once (after a
// crash inside the HRTF module); switching off otherwise fades it out.
void RemoveSpatialProc();

// SetParam of an effect row (4..25): rewrites the matching attached effect.
void UpdateAttachedEffect(int id);

// Any thread: the procedures forget the signal they hold (centre cancel's
// analysis frames, the convolution's tail) before their next block. Run
// when the output stream's position is set and when a new stream arrives.
void ClearEffectHistory();
void RequestConvolutionClear();

// Frame-level operations the procedures run (interleaved float frames).
void ApplyStereoWidth(float* frames, long count, float widthPercent);
void ApplyGain(float* samples, long count, float gain);
// The same with a value that may be gliding (stereo frames; `chans` frames).
void ApplyStereoWidth(float* frames, long count, audio::Glide& widthPercent);
void ApplyGain(float* frames, long count, int chans, audio::Glide& gain);

// Runs fn(float* frames, long count) over a buffer of float or 16-bit
// samples; 16-bit samples are converted (× 1/32768), processed, limited to
// ±1 and written back × 32767, in chunks on the stack.
template <class Fn>
void ForEachFloatChunk(void* buffer, DWORD lengthBytes, int chans, bool isFloat, Fn&& fn) {
    if (buffer == nullptr || chans <= 0) return;
    if (isFloat) {
        fn(static_cast<float*>(buffer), static_cast<long>(lengthBytes / (sizeof(float) * chans)));
        return;
    }
    constexpr long kChunkSamples = 4096;
    const long chunkFrames = kChunkSamples / chans;
    if (chunkFrames <= 0) return;
    float work[kChunkSamples];
    auto* samples = static_cast<short*>(buffer);
    const long frames = static_cast<long>(lengthBytes / (sizeof(short) * chans));
    for (long start = 0; start < frames; start += chunkFrames) {
        const long n = frames - start < chunkFrames ? frames - start : chunkFrames;
        short* s = samples + start * chans;
        for (long i = 0; i < n * chans; ++i) work[i] = s[i] * (1.0f / 32768.0f);
        fn(work, n);
        for (long i = 0; i < n * chans; ++i) {
            float v = work[i];
            if (!(v > -1.0f)) v = -1.0f;  // NaN too
            else if (v > 1.0f) v = 1.0f;
            s[i] = static_cast<short>(v * 32767.0f);
        }
    }
}

}  // namespace tl
