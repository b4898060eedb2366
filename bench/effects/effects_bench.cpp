// Effects benchmarks. Each "per second" benchmark processes one second of
// 44.1 kHz stereo in blocks of 1024 frames, so its time per iteration is the
// CPU share of one core (10 ms = 1 %).

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/effects/center_cancel.h"
#include "audio/effects/convolution.h"
#include "audio/effects/effect_chain.h"
#include "audio/effects/fft.h"
#include "platform/audio/bass_fx.h"
#include "platform/audio/mix/denormals.h"
#include "platform/audio/fx/fx_unit.h"

#ifdef TL_BENCH_KISSFFT
#include <kissfft/kiss_fft.h>
#endif

namespace {

// The sample rate, which is also the number of frames in one second of audio.
constexpr int kRate = 44100;
// The block size in frames. One second splits into 43 blocks: 43 × 1024 = 44032, leaving a final
// block of 68 frames.
constexpr long kBlock = 1024;

// Values lie in [-0.5, 0.5). A fixed seed gives the same signal on every run.
std::vector<float> Noise(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (float& x : v) x = dist(gen);
    return v;
}

// 2 * kRate interleaved floats make one second of stereo, built once and shared.
const std::vector<float>& Second() {
    static const std::vector<float> audio = Noise(2 * kRate, 1);
    return audio;
}

// Runs `process(block, frames)` over one second of audio per iteration.
template <class Fn>
void PerSecond(benchmark::State& state, Fn&& process) {
    std::vector<float> work = Second();
    for (auto _ : state) {
        // The offset is 2 * i floats because the frames are interleaved stereo. std::min trims the
        // last block to 68 frames.
        for (long i = 0; i < kRate; i += kBlock) process(work.data() + 2 * i, std::min(kBlock, kRate - i));
        benchmark::DoNotOptimize(work.data());
        // Keep the signal from decaying to denormals or growing.
        std::copy(Second().begin(), Second().end(), work.begin());
    }
    state.SetLabel("time per iteration = CPU per second of audio");
}

std::unique_ptr<tl::audio::FxUnit> MakeUnit(DWORD type) {
    // Effect types without a case below keep whatever parameters CreateFxUnit gives them.
    auto fx = tl::audio::CreateFxUnit(type, kRate, 2);
    switch (type) {
        case BASS_FX_BFX_FREEVERB: {
            BASS_BFX_FREEVERB p{0.7f, 0.9f, 0.5f, 0.5f, 1.0f, 0, -1};
            fx->SetParameters(&p);
            break;
        }
        case BASS_FX_DX8_REVERB: {
            BASS_DX8_REVERB p{0.0f, -10.0f, 1000.0f, 0.5f};
            fx->SetParameters(&p);
            break;
        }
        case BASS_FX_BFX_PEAKEQ: {
            BASS_BFX_PEAKEQ p{0, 2.5f, 0.0f, 1000.0f, 6.0f, -1};
            fx->SetParameters(&p);
            break;
        }
        case BASS_FX_BFX_ECHO4: {
            BASS_BFX_ECHO4 p{0.7f, 0.3f, 0.4f, 0.3f, TRUE, -1};
            fx->SetParameters(&p);
            break;
        }
        case BASS_FX_BFX_VOLUME: {
            BASS_BFX_VOLUME p{-1, 0.8f};
            fx->SetParameters(&p);
            break;
        }
        default: break;  // I3DL2 and the compressor keep their defaults
    }
    return fx;
}

void BM_FxUnit(benchmark::State& state) {
    // range(0) is a BASS effect type constant taken from the list below, passed straight to
    // MakeUnit.
    auto fx = MakeUnit(static_cast<DWORD>(state.range(0)));
    PerSecond(state, [&](float* f, long n) { fx->Process(f, n); });
}
BENCHMARK(BM_FxUnit)
    ->ArgName("type")
    ->Arg(BASS_FX_BFX_FREEVERB)
    ->Arg(BASS_FX_DX8_REVERB)
    ->Arg(BASS_FX_DX8_I3DL2REVERB)
    ->Arg(BASS_FX_BFX_ECHO4)
    ->Arg(BASS_FX_BFX_VOLUME)
    ->Arg(BASS_FX_BFX_PEAKEQ)
    ->Arg(BASS_FX_BFX_COMPRESSOR2)
    ->Unit(benchmark::kMillisecond);

void BM_StereoWidth(benchmark::State& state) {
    PerSecond(state, [](float* f, long n) { tl::ApplyStereoWidth(f, n, 150.0f); });
}
BENCHMARK(BM_StereoWidth)->Unit(benchmark::kMillisecond);

void BM_VolumeGain(benchmark::State& state) {
    // ApplyGain counts samples rather than frames, so a stereo block of n frames passes 2 * n.
    PerSecond(state, [](float* f, long n) { tl::ApplyGain(f, 2 * n, 0.25f); });
}
BENCHMARK(BM_VolumeGain)->Unit(benchmark::kMillisecond);

void BM_CenterCancel(benchmark::State& state) {
    // The engine is built once and keeps its internal state across blocks and iterations.
    tl::CenterCancelEngine engine(kRate);
    engine.SetStrength(1.0f);
    PerSecond(state, [&](float* f, long n) { engine.Process(f, n); });
}
BENCHMARK(BM_CenterCancel)->Unit(benchmark::kMillisecond);

// Convolution per second of audio with an IR of `range(0)` seconds.
void BM_Convolution(benchmark::State& state) {
    tl::ConvolutionEngine engine;
    // The response is range(0) seconds per channel. Left and right come from different seeds, so
    // they differ.
    const size_t irFrames = static_cast<size_t>(state.range(0)) * kRate;
    engine.SetResponse(Noise(irFrames, 2), Noise(irFrames, 3), kRate, 2, "noise");
    PerSecond(state, [&](float* f, long n) { engine.Process(f, n, 50.0f, 0.0f); });
}
BENCHMARK(BM_Convolution)->ArgName("ir_seconds")->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);

// Everything at once: one reverb (I3DL2, the dearest), echo, the four EQ
// effects, compressor, stereo width, centre cancel, convolution with a
// 1-second IR and the volume.
void BM_AllTogether(benchmark::State& state) {
    std::vector<std::unique_ptr<tl::audio::FxUnit>> units;
    // Seven units: the reverb, echo, volume, three peak EQ bands and the compressor. The volume
    // unit is the preamp, counted here among the four EQ effects.
    for (DWORD t : {BASS_FX_DX8_I3DL2REVERB, BASS_FX_BFX_ECHO4, BASS_FX_BFX_VOLUME, BASS_FX_BFX_PEAKEQ,
                    BASS_FX_BFX_PEAKEQ, BASS_FX_BFX_PEAKEQ, BASS_FX_BFX_COMPRESSOR2}) {
        units.push_back(MakeUnit(t));
    }
    tl::CenterCancelEngine center(kRate);
    center.SetStrength(0.5f);
    tl::ConvolutionEngine conv;
    conv.SetResponse(Noise(kRate, 2), Noise(kRate, 3), kRate, 2, "noise");
    PerSecond(state, [&](float* f, long n) {
        for (auto& u : units) u->Process(f, n);
        tl::ApplyStereoWidth(f, n, 150.0f);
        center.Process(f, n);
        conv.Process(f, n, 30.0f, 0.0f);
        tl::ApplyGain(f, 2 * n, 0.5f);
    });
}
BENCHMARK(BM_AllTogether)->Unit(benchmark::kMillisecond);

// ---- sound against silence ----
// CPU per second of audio of each effect while it plays sound, and while it
// plays digital silence after 30 s of silence have followed the sound (so
// every tail has decayed as far as it ever will). Run with the
// floating-point state the audio threads use (denormals flushed to zero).

enum Effect : int {
    // The order matters: values 0 to 6 index kTypes in EffectUnderTest, every value indexes
    // kEffectNames, and EffectArgs spans kFreeverb to kConvolution.
    kFreeverb,
    kDx8,
    kI3dl2,
    kEcho,
    kPreamp,
    kPeakEq,
    kCompressor,
    kStereoWidth,
    kVolume,
    kCenterCancel,
    kConvolution,
};

// Must list one name per Effect value, in the same order.
const char* const kEffectNames[] = {"freeverb", "dx8_reverb", "i3dl2_reverb", "echo", "eq_preamp", "eq_band",
                                    "compressor", "stereo_width", "volume", "center_cancel", "convolution_1s"};

// One effect behind a single call, as the chain runs it.
struct EffectUnderTest {
    // At most one of the three pointers is set: the unit for values up to kCompressor, center for
    // kCenterCancel, conv for kConvolution, and none for stereo width and volume.
    std::unique_ptr<tl::audio::FxUnit> fx;
    std::unique_ptr<tl::CenterCancelEngine> center;
    std::unique_ptr<tl::ConvolutionEngine> conv;
    int kind;

    explicit EffectUnderTest(int k) : kind(k) {
        static const DWORD kTypes[] = {BASS_FX_BFX_FREEVERB, BASS_FX_DX8_REVERB, BASS_FX_DX8_I3DL2REVERB,
                                       BASS_FX_BFX_ECHO4,    BASS_FX_BFX_VOLUME, BASS_FX_BFX_PEAKEQ,
                                       BASS_FX_BFX_COMPRESSOR2};
        // kPreamp maps to BASS_FX_BFX_VOLUME, which is why the "volume" kind further down is
        // handled separately by ApplyGain.
        if (k <= kCompressor) fx = MakeUnit(kTypes[k]);
        if (k == kCenterCancel) {
            center = std::make_unique<tl::CenterCancelEngine>(kRate);
            center->SetStrength(1.0f);
        }
        if (k == kConvolution) {
            conv = std::make_unique<tl::ConvolutionEngine>();
            conv->SetResponse(Noise(kRate, 2), Noise(kRate, 3), kRate, 2, "noise");
        }
    }
    // The checks follow which member the constructor filled, with kind used only when no engine
    // exists.
    void Process(float* f, long n) {
        if (fx) fx->Process(f, n);
        else if (center) center->Process(f, n);
        else if (conv) conv->Process(f, n, 50.0f, 0.0f);
        else if (kind == kStereoWidth) tl::ApplyStereoWidth(f, n, 150.0f);
        else if (kind == kVolume) tl::ApplyGain(f, 2 * n, 0.25f);
    }
    // Advances the effect's internal state by whole seconds. Each second starts from a fresh copy
    // of the source, so processed output never feeds back in.
    void RunSeconds(const std::vector<float>& source, int seconds) {
        std::vector<float> work(source.size());
        for (int s = 0; s < seconds; ++s) {
            std::copy(source.begin(), source.end(), work.begin());
            for (long i = 0; i < kRate; i += kBlock) Process(work.data() + 2 * i, std::min(kBlock, kRate - i));
        }
    }
};

void SoundOrSilence(benchmark::State& state, bool silence) {
    // Held for the whole function, warm-up included, so tails decay under the same floating-point
    // state that is timed.
    tl::audio::ScopedFlushToZero flush;
    const int kind = static_cast<int>(state.range(0));
    EffectUnderTest effect(kind);
    const std::vector<float> zeros(2 * kRate, 0.0f);
    // One second of sound first, so that reverbs, echo and convolution hold a tail.
    effect.RunSeconds(Second(), 1);
    // Then 30 s of zeros, so the timed silence follows a fully decayed tail.
    if (silence) effect.RunSeconds(zeros, 30);
    const std::vector<float>& source = silence ? zeros : Second();
    std::vector<float> work(source.size());
    for (auto _ : state) {
        // The refill of the work buffer is kept out of the timing.
        state.PauseTiming();
        std::copy(source.begin(), source.end(), work.begin());
        state.ResumeTiming();
        for (long i = 0; i < kRate; i += kBlock) effect.Process(work.data() + 2 * i, std::min(kBlock, kRate - i));
        benchmark::DoNotOptimize(work.data());
    }
    state.SetLabel(kEffectNames[kind]);
}

void BM_EffectSound(benchmark::State& state) { SoundOrSilence(state, false); }
void BM_EffectSilence(benchmark::State& state) { SoundOrSilence(state, true); }

void EffectArgs(benchmark::internal::Benchmark* b) {
    // DenseRange gives eleven runs, one per Effect value from 0 to 10.
    b->ArgName("effect")->DenseRange(kFreeverb, kConvolution)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_EffectSound)->Apply(EffectArgs);
BENCHMARK(BM_EffectSilence)->Apply(EffectArgs);

void BM_Fft2048_Ours(benchmark::State& state) {
    tl::Fft fft(2048);
    std::vector<std::complex<float>> data(2048);
    const auto noise = Noise(2048, 5);
    for (auto _ : state) {
        // The transform works in place, so the input is rebuilt from the noise on each iteration.
        for (int i = 0; i < 2048; ++i) data[i] = {noise[i], 0.0f};
        fft.Forward(data.data());
        benchmark::DoNotOptimize(data.data());
    }
}
BENCHMARK(BM_Fft2048_Ours);

#ifdef TL_BENCH_KISSFFT
void BM_Fft2048_KissFft(benchmark::State& state) {
    // The second argument 0 asks kiss_fft for a forward transform. Output goes to a separate
    // buffer.
    kiss_fft_cfg cfg = kiss_fft_alloc(2048, 0, nullptr, nullptr);
    std::vector<kiss_fft_cpx> in(2048), out(2048);
    const auto noise = Noise(2048, 5);
    for (auto _ : state) {
        for (int i = 0; i < 2048; ++i) in[i] = {noise[i], 0.0f};
        kiss_fft(cfg, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    kiss_fft_free(cfg);
}
BENCHMARK(BM_Fft2048_KissFft);
#endif

}  // namespace

BENCHMARK_MAIN();
