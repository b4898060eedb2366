// CPU of each time-stretch engine per second of 44.1 kHz stereo speech
// (espeak-ng, or a tone when it is missing), at unity (tempo 0), 1.5x and 3x:
//   Decode       plain decoding of the same file, what unity is measured against
//   SoundTouch   the audio layer's tempo stream, pulled as a decode stream
//   Speedy       the Sonic engine, plain and speech-aware (nonlinear)
//   Signalsmith  the Rubber Band engine, presets Default (R3) and Cheaper (R2)
//   Cli          the rubberband and sonic tools on the same file (child CPU);
//                rubberband in its real-time mode (-R, like the player) and
//                in its default offline mode
// The counter core% is CPU seconds per second of input audio x 100: the
// share of one core the engine needs to keep up with playback; init_ms is
// an engine's one-time set-up when a track loads (not in core%).

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/tempo/signalsmith_processor.h"
#include "audio/tempo/speedy_processor.h"
#include "fixtures/audio_fixtures.h"
#include "platform/audio/bass.h"
#include "settings/settings.h"

namespace {

constexpr double kSeconds = 20.0;

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

struct Setup {
    tl::test::TempDir dir;
    std::string wav;
    Setup() {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        BASS_Init(-1, 44100, 0, nullptr, nullptr);
        wav = dir.File("speech.wav");
        const std::string speech = dir.File("raw.wav");
        const std::string text =
            "Listeners of audiobooks and lectures play at one and a half to three times the speed. "
            "Steady vowels and pauses compress more than consonants, so fast speech stays clear. "
            "Musicians slow down and transpose to learn a part by ear.";
        const bool spoken = tl::test::RunTool({"espeak-ng", "-s", "160", "-w", speech, text}) == 0;
        if (spoken) {
            tl::test::RunTool({"ffmpeg", "-y", "-stream_loop", "-1", "-i", speech, "-t", std::to_string(kSeconds),
                               "-ar", "44100", "-ac", "2", "-c:a", "pcm_s16le",
                               // a bare header: the sonic tool reads no other
                               "-map_metadata", "-1", "-fflags", "+bitexact", "-flags:a", "+bitexact", wav});
        } else {
            wav = tl::test::MakeTone(dir, tl::test::AudioFormat::Wav, kSeconds, 44100, 2, "tone");
        }
    }
    ~Setup() { BASS_Free(); }
};

Setup& TheSetup() {
    static Setup s;
    return s;
}

HSTREAM Decoder() {
    return BASS_StreamCreateFile(FALSE, TheSetup().wav.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
}

void Report(benchmark::State& state, double cpu, double audioSeconds) {
    state.counters["core%"] = cpu / audioSeconds * 100.0;
}

void Decode(benchmark::State& state) {
    for (auto _ : state) {
        const HSTREAM d = Decoder();
        std::vector<float> buf(2 * 4096);
        const double c0 = ThreadCpuSeconds();
        double frames = 0.0;
        for (DWORD got; (got = BASS_ChannelGetData(d, buf.data(), static_cast<DWORD>(buf.size() * 4) | BASS_DATA_FLOAT)) + 1 > 1;)
            frames += got / 8.0;
        Report(state, ThreadCpuSeconds() - c0, kSeconds);
        state.counters["out_s"] = frames / 44100.0;
        BASS_StreamFree(d);
    }
}

void SoundTouch(benchmark::State& state) {
    const float tempo = static_cast<float>(state.range(0));
    for (auto _ : state) {
        const HSTREAM t = BASS_FX_TempoCreate(Decoder(), BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE | BASS_STREAM_DECODE);
        BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, tempo);
        std::vector<float> buf(2 * 4096);
        const double c0 = ThreadCpuSeconds();
        double frames = 0.0;
        for (DWORD got; (got = BASS_ChannelGetData(t, buf.data(), static_cast<DWORD>(buf.size() * 4) | BASS_DATA_FLOAT)) + 1 > 1;)
            frames += got / 8.0;
        Report(state, ThreadCpuSeconds() - c0, kSeconds);
        state.counters["out_s"] = frames / 44100.0;
        BASS_StreamFree(t);
    }
}

template <class Processor>
void Engine(benchmark::State& state, bool nonlinear, int preset) {
    tl::AppSettings& s = tl::TheSettings();
    s.nonlinearSpeedup = nonlinear;
    s.preset = preset;
    for (auto _ : state) {
        const HSTREAM source = Decoder();
        Processor p;
        p.SetTempo(static_cast<float>(state.range(0)));
        const double i0 = ThreadCpuSeconds();
        if (p.Initialize(source, 44100.0f) == 0) {
            state.SkipWithError("engine did not attach");
            break;
        }
        // The engine's one-time set-up apart from the CPU per audio second.
        state.counters["init_ms"] = (ThreadCpuSeconds() - i0) * 1000.0;
        const double c0 = ThreadCpuSeconds();
        std::vector<float> buf(2 * 2048);
        double frames = 0.0;
        for (DWORD got = 0; (got & BASS_STREAMPROC_END) == 0;) {
            got = p.FillOutput(buf.data(), static_cast<DWORD>(buf.size() * 4));
            frames += (got & ~BASS_STREAMPROC_END) / 8.0;
        }
        Report(state, ThreadCpuSeconds() - c0, kSeconds);
        state.counters["out_s"] = frames / 44100.0;
        p.Release();
        BASS_StreamFree(source);
    }
}

void Speedy(benchmark::State& state) { Engine<tl::SpeedyProcessor>(state, false, 0); }
void SpeedyNonlinear(benchmark::State& state) { Engine<tl::SpeedyProcessor>(state, true, 0); }
void SignalsmithDefault(benchmark::State& state) { Engine<tl::SignalsmithProcessor>(state, false, 0); }
void SignalsmithCheaper(benchmark::State& state) { Engine<tl::SignalsmithProcessor>(state, false, 1); }

// CPU of a child process running `argv`.
double ChildCpu(const std::vector<std::string>& argv) {
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    if (tl::test::RunTool(argv) != 0) return -1.0;
    getrusage(RUSAGE_CHILDREN, &after);
    auto secs = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
    return secs(after.ru_utime) - secs(before.ru_utime) + secs(after.ru_stime) - secs(before.ru_stime);
}

void Cli(benchmark::State& state, const std::string& tool) {
    if (!tl::test::ToolAvailable(tool)) {
        state.SkipWithError((tool + " is not installed").c_str());
        return;
    }
    const double speed = (state.range(0) + 100) / 100.0;
    const std::string out = TheSetup().dir.File(tool + "-out.wav");
    std::vector<std::string> argv;
    if (tool == "rubberband") {  // -3 = R3 engine, -2 = R2; -R real-time mode, like the player
        argv = {"rubberband", "-q", state.range(1) ? "-3" : "-2", "--tempo", std::to_string(speed)};
        if (state.range(2)) argv.push_back("-R");
        argv.push_back(TheSetup().wav);
        argv.push_back(out);
    }
    else
        argv = {"sonic", "-s", std::to_string(speed), TheSetup().wav, out};
    for (auto _ : state) {
        const double cpu = ChildCpu(argv);
        if (cpu < 0) {
            state.SkipWithError((tool + " failed").c_str());
            break;
        }
        state.SetIterationTime(cpu);
        Report(state, cpu, kSeconds);
    }
}

void RubberbandCli(benchmark::State& state) { Cli(state, "rubberband"); }
void SonicCli(benchmark::State& state) { Cli(state, "sonic"); }

// Tempo 0 (unity: the engines pass the audio through), +50 % (1.5x) and
// +200 % (3x).
#define TEMPO_ARGS ->Arg(0)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3)
BENCHMARK(Decode)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(SoundTouch) TEMPO_ARGS;
BENCHMARK(Speedy) TEMPO_ARGS;
BENCHMARK(SpeedyNonlinear) TEMPO_ARGS;
BENCHMARK(SignalsmithDefault) TEMPO_ARGS;
BENCHMARK(SignalsmithCheaper) TEMPO_ARGS;
BENCHMARK(SonicCli)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
// Arguments: tempo, engine (1 R3, 0 R2), real-time mode.
BENCHMARK(RubberbandCli)->Args({50, 1, 1})->Args({200, 1, 1})->Args({50, 0, 1})->Args({200, 0, 1})
    ->Args({50, 0, 0})->Args({200, 0, 0})->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
