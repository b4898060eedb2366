#include "audio/engine/sleep_fade.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <vector>

namespace tl {

namespace {

// After the volume stage and every effect: equal priorities run in the
// order they were set, and nothing is set below this.
constexpr int kSleepFadePriority = INT_MIN;

// Written by the GUI thread only while no procedure runs (before the DSP is
// set, after it is removed); the procedure owns doneFrames and lastGain.
struct FadeState {
    int64_t totalFrames = 1;
    int chans = 0;
    bool isFloat = true;
    float startGain = 1.0f;
    std::atomic<int64_t> doneFrames{0};
    std::atomic<float> lastGain{1.0f};
};

FadeState g_state;
DWORD g_channel = 0;  // GUI thread only
HDSP g_dsp = 0;       // GUI thread only

float GainAt(int64_t frame, int64_t total, float startGain) {
    if (frame >= total) return 0.0f;
    return startGain * SleepFadeCurve(static_cast<double>(frame) / static_cast<double>(total));
}

void FadeProc(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    auto* s = static_cast<FadeState*>(user);
    if (s->chans <= 0 || buffer == nullptr) return;
    const int64_t done = s->doneFrames.load(std::memory_order_relaxed);
    float last = 0.0f;
    int64_t frames = 0;
    if (s->isFloat) {
        frames = static_cast<int64_t>(length / (sizeof(float) * static_cast<DWORD>(s->chans)));
        last = ApplySleepFade(static_cast<float*>(buffer), frames, s->chans, done, s->totalFrames, s->startGain);
    } else {
        auto* pcm = static_cast<int16_t*>(buffer);
        frames = static_cast<int64_t>(length / (sizeof(int16_t) * static_cast<DWORD>(s->chans)));
        for (int64_t f = 0; f < frames; ++f) {
            last = GainAt(done + f, s->totalFrames, s->startGain);
            for (int c = 0; c < s->chans; ++c) {
                int16_t& v = pcm[f * s->chans + c];
                v = static_cast<int16_t>(std::lrint(v * last));
            }
        }
    }
    if (frames > 0) {
        s->doneFrames.store(done + frames, std::memory_order_relaxed);
        s->lastGain.store(last, std::memory_order_relaxed);
    }
}

}  // namespace

float SleepFadeCurve(double progress) {
    if (!(progress > 0.0)) return 1.0f;
    if (progress >= 1.0) return 0.0f;
    const double left = 1.0 - progress;
    return static_cast<float>(left * left * left);
}

float ApplySleepFade(float* samples, int64_t frames, int chans, int64_t doneFrames, int64_t totalFrames,
                     float startGain) {
    float gain = GainAt(doneFrames, totalFrames, startGain);
    for (int64_t f = 0; f < frames; ++f) {
        gain = GainAt(doneFrames + f, totalFrames, startGain);
        for (int c = 0; c < chans; ++c) samples[f * chans + c] *= gain;
    }
    return gain;
}

bool StartSleepFade(DWORD channel, double seconds) {
    const float from = SleepFadeGain();
    StopSleepFade();
    BASS_CHANNELINFO info{};
    if (channel == 0 || !BASS_ChannelGetInfo(channel, &info) || info.chans == 0 || info.freq == 0) return false;
    g_state.chans = static_cast<int>(info.chans);
    g_state.isFloat = (info.flags & BASS_SAMPLE_FLOAT) != 0;
    g_state.totalFrames = std::max<int64_t>(1, static_cast<int64_t>(std::max(0.0, seconds) * info.freq));
    g_state.startGain = from;
    g_state.doneFrames.store(0);
    g_state.lastGain.store(from);
    g_dsp = BASS_ChannelSetDSP(channel, &FadeProc, &g_state, kSleepFadePriority);
    if (g_dsp == 0) return false;
    g_channel = channel;
    return true;
}

void StopSleepFade() {
    // Once removed the procedure is not called again (a freed channel took
    // it with it).
    if (g_dsp != 0) BASS_ChannelRemoveDSP(g_channel, g_dsp);
    g_dsp = 0;
    g_channel = 0;
    g_state.lastGain.store(1.0f);
}

DWORD SleepFadeChannel() { return g_channel; }

float SleepFadeGain() { return g_channel == 0 ? 1.0f : g_state.lastGain.load(std::memory_order_relaxed); }

}  // namespace tl
