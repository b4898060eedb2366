// Decoding a 10-minute 44.1 kHz stereo MP3 and FLAC to interleaved float:
// our reader against `ffmpeg -v quiet -i F -f f32le -y /dev/null` on the
// same file. The counter "audio_s_per_s" is seconds of audio per second of
// wall time; compare the two benchmarks of a format.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <unistd.h>

#include "fixtures/audio_fixtures.h"
#include "platform/audio/bass.h"
#include "platform/audio/decode/decoder.h"

namespace {

using tl::test::AudioFormat;
// Ten minutes; this is also the audio length that the rate counters below claim for each
// iteration.
constexpr double kSeconds = 600.0;

struct Files {
    tl::test::TempDir dir;
    std::string mp3, flac;
    Files() {
        // readlink does not null-terminate, so the string is built from the returned length.
        // Cutting at the last '/' leaves the executable's folder, and the FLAC plugin is loaded
        // from ../lib beside it.
        char exe[4096];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string lib = n > 0 ? std::string(exe, size_t(n)) : std::string();
        lib.erase(lib.find_last_of('/'));
        BASS_PluginLoad((lib + "/../lib/bassflac.so").c_str(), 0);
        mp3 = MakeTone(dir, AudioFormat::Mp3, kSeconds, 44100, 2, "long");
        flac = MakeTone(dir, AudioFormat::Flac, kSeconds, 44100, 2, "long");
    }
};

// A static, so the two 10-minute files are encoded once per process and shared by all four
// benchmarks.
Files& TheFiles() {
    static Files files;
    return files;
}

// Each Read asks for 8192 frames into a buffer of 8192 * 2 floats, one per channel of the stereo
// file. Reading continues until the status leaves Ok.
void DecodeOurs(benchmark::State& state, const std::string& path) {
    std::vector<float> buf(8192 * 2);
    for (auto _ : state) {
        auto d = tl::audio::OpenFileDecoder(path, BASS_STREAM_DECODE);
        if (!d) {
            state.SkipWithError("open failed");
            return;
        }
        tl::audio::ReadStatus st = tl::audio::ReadStatus::Ok;
        int64_t frames = 0;
        while (st == tl::audio::ReadStatus::Ok) frames += d->Read(buf.data(), 8192, st);
        benchmark::DoNotOptimize(frames);
    }
    // kIsIterationInvariantRate multiplies by the iterations and divides by the elapsed time: 3
    // iterations of 600 s taking 9 s of wall time give 200.
    state.counters["audio_s_per_s"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

// Each iteration starts a whole ffmpeg process, so its start-up is part of the time.
void DecodeFfmpegTool(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        int rc = tl::test::RunTool({"ffmpeg", "-v", "quiet", "-i", path, "-f", "f32le", "-y", "/dev/null"});
        if (rc != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    state.counters["audio_s_per_s"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Mp3Ours(benchmark::State& s) { DecodeOurs(s, TheFiles().mp3); }
void BM_Mp3Ffmpeg(benchmark::State& s) { DecodeFfmpegTool(s, TheFiles().mp3); }
void BM_FlacOurs(benchmark::State& s) { DecodeOurs(s, TheFiles().flac); }
void BM_FlacFfmpeg(benchmark::State& s) { DecodeFfmpegTool(s, TheFiles().flac); }

// Real time is used because the ffmpeg decoding runs in a child process whose CPU is not counted
// here; wall time keeps both sides comparable.
BENCHMARK(BM_Mp3Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Mp3Ffmpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FlacOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FlacFfmpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
