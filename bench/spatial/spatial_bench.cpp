// 3D audio CPU at 44.1 kHz: the renderer in its three layouts (through the
// real lib/libphonon.so beside this program) and ffmpeg's sofalizer filter
// on the same SOFA file, in one run. Every figure is "core_percent": CPU
// time per second of audio as a share of one core (thread CPU time for the
// renderer, the children's user + system time for ffmpeg, less an ffmpeg
// run without the filter on the same input).

#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <time.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "audio/effects/effect_params.h"
#include "audio/effects/spatial.h"
#include "platform/audio/mix/denormals.h"

extern char** environ;

namespace {

constexpr int kRate = 44100;
constexpr long kChunk = 1024;  // frames per DSP call
constexpr const char* kSofa = "/usr/share/libmysofa/default.sofa";

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double ChildrenCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec * 1e-6;
}

const std::vector<float>& Second() {
    static const std::vector<float> audio = [] {
        std::mt19937 gen(7);
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        std::vector<float> v(2 * kRate);
        for (float& x : v) x = dist(gen);
        return v;
    }();
    return audio;
}

// mode: 0 binaural, 1 surround with the rear speaker, 2 surround without.
void BM_Renderer(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    tl::ResetParamValues();
    tl::ParamValues[tl::kParamSpatialRearCenter].store(mode == 1 ? 1.0f : 0.0f);
    tl::SetSurroundMode(mode != 0);
    tl::SetSpatialRearSpeaker(mode == 1);
    if (!tl::InitSpatial(kRate)) {
        state.SkipWithError(tl::SpatialErrorText().c_str());
        return;
    }
    tl::audio::EnableFlushToZero();
    tl::SpatialEngine& engine = *tl::TheSpatialEngine();
    std::vector<float> work = Second();
    double cpu = 0;
    for (auto _ : state) {
        const double start = ThreadCpuSeconds();
        for (long i = 0; i < kRate; i += kChunk) {
            tl::ProcessSpatialBlock(engine, work.data() + 2 * i, std::min(kChunk, kRate - i), 1.0f);
        }
        cpu += ThreadCpuSeconds() - start;
        benchmark::DoNotOptimize(work.data());
        state.PauseTiming();
        std::copy(Second().begin(), Second().end(), work.begin());
        state.ResumeTiming();
    }
    state.counters["core_percent"] = 100.0 * cpu / static_cast<double>(state.iterations());
    state.SetLabel(mode == 0 ? "binaural, 2 sources" : mode == 1 ? "5.1, 6 speakers" : "5.1, 5 speakers");
}
BENCHMARK(BM_Renderer)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Runs ffmpeg on `seconds` of generated noise in `layout` (stereo or 6.0:
// FL FR FC BC SL SR, the six speakers), with or without sofalizer; returns
// the children's CPU seconds, or -1 when ffmpeg failed.
double RunFfmpeg(const std::string& layout, int seconds, bool sofalizer) {
    const std::string source = "anoisesrc=r=44100:a=0.3:d=" + std::to_string(seconds) +
                               ",aformat=sample_fmts=flt:channel_layouts=" + layout;
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-threads", "1",
                                     "-filter_threads", "1", "-f", "lavfi", "-i", source};
    if (sofalizer) {
        args.push_back("-af");
        args.push_back(std::string("sofalizer=sofa=") + kSofa + ":type=freq");
    }
    for (const char* a : {"-f", "null", "-"}) args.emplace_back(a);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const double before = ChildrenCpuSeconds();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return ChildrenCpuSeconds() - before;
}

// 0: stereo input (two virtual speakers), 1: six channels.
void BM_Sofalizer(benchmark::State& state) {
    const std::string layout = state.range(0) == 0 ? "stereo" : "6.0";
    constexpr int kSeconds = 20;
    double cpu = 0;
    for (auto _ : state) {
        const double with = RunFfmpeg(layout, kSeconds, true);
        const double without = RunFfmpeg(layout, kSeconds, false);
        if (with < 0 || without < 0) {
            state.SkipWithError("ffmpeg with sofalizer did not run");
            return;
        }
        cpu += (with - without) / kSeconds;
    }
    state.counters["core_percent"] = 100.0 * cpu / static_cast<double>(state.iterations());
    state.SetLabel(state.range(0) == 0 ? "sofalizer, stereo" : "sofalizer, 6 channels");
}
BENCHMARK(BM_Sofalizer)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
