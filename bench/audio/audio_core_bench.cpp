// Costs of the channel machinery on real files (made at start with ffmpeg):
//   TempoPlaybackCpu   process CPU per second of audio while a +50 % tempo
//                      stream plays in real time on the "No sound" device
//   OpenToFirstSample  file open to the first frame ready for the device,
//                      and to the first frame heard
//   SeekLatency        seek of a playing tempo stream until audio is ready
//                      again; seek + first read of a decode channel
//   DecodeThrough      CPU to decode the whole file: plain, through a tempo
//                      stream at unity (tempo 0, pitch 0, rate 1), and
//                      through one at +50 % tempo

#include <time.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "fixtures/audio_fixtures.h"
#include "platform/audio/bass.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads the CPU time used so far by every thread of this process, BASS's own decoding and update
// threads included, as seconds; only the difference between two calls is used.
double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Both tones are 120 seconds of 44.1 kHz stereo, written into a temporary folder owned by this
// object, so the paths stay valid only while it lives.
struct Files {
    tl::test::TempDir dir;
    std::string wav;
    std::string mp3;
    Files() {
        wav = tl::test::MakeTone(dir, tl::test::AudioFormat::Wav, 120.0, 44100, 2, "long");
        mp3 = tl::test::MakeTone(dir, tl::test::AudioFormat::Mp3, 120.0, 44100, 2, "long");
    }
};

// The function-local static makes the two files once, on the first benchmark that asks for them,
// and every later benchmark in the process reuses them.
Files& TheFiles() {
    static Files f;
    return f;
}

// Scoped BASS output for one benchmark run: the settings are applied before BASS_Init so that
// channels made afterwards use them, and BASS_Free runs on every exit, early returns included.
// Device 0 is the "No sound" device, so playback advances in real time without a sound card.
struct Device {
    Device() {
        BASS_SetConfig(BASS_CONFIG_BUFFER, 500);
        BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, 100);
        BASS_Init(0, 44100, 0, nullptr, nullptr);
    }
    ~Device() { BASS_Free(); }
};

// Tempo is a percentage, so 50 means +50 %. BASS_FX_FREESOURCE ties the decoding source to the
// tempo stream, so freeing the returned handle frees both. Returns 0 if either creation fails.
HSTREAM OpenTempo(const std::string& path, float tempo) {
    const HSTREAM src = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (src == 0) return 0;
    const HSTREAM t = BASS_FX_TempoCreate(src, BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE);
    if (t != 0) BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, tempo);
    return t;
}

// range(0) picks the file: 0 the WAV, 1 the MP3. The result is CPU seconds over wall seconds; for
// example, 0.05 s of CPU during a 5.0 s window gives a counter of 1.0.
void TempoPlaybackCpu(benchmark::State& state) {
    const std::string& path = state.range(0) == 0 ? TheFiles().wav : TheFiles().mp3;
    Device device;
    double cpuPercent = 0.0;
    for (auto _ : state) {
        const HSTREAM t = OpenTempo(path, 50.0f);
        if (t == 0 || !BASS_ChannelPlay(t, FALSE)) {
            state.SkipWithError("could not play");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // past the first fill
        // The window starts only after the wait above, so the burst that fills the playback buffer
        // is not counted.
        const double cpu0 = ProcessCpuSeconds();
        const auto wall0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double cpu = ProcessCpuSeconds() - cpu0;
        const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
        cpuPercent = 100.0 * cpu / wall;
        // The reported time is the wall window of about 5 s. The figure to read is the counter.
        state.SetIterationTime(wall);
        BASS_StreamFree(t);
    }
    // The counter keeps only the last iteration's value; with Iterations(1) that is the single
    // measurement.
    state.counters["cpu_percent_of_one_core"] = cpuPercent;
}
BENCHMARK(TempoPlaybackCpu)->Arg(0)->Arg(1)->ArgName("mp3")->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// Two delays are taken from the moment of creation: until decoded data is buffered ("ready"), and
// until the play position leaves zero ("heard").
void OpenToFirstSample(benchmark::State& state) {
    const std::string& path = state.range(0) == 0 ? TheFiles().wav : TheFiles().mp3;
    Device device;
    double readyMs = 0.0;
    double heardMs = 0.0;
    int n = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const HSTREAM t = OpenTempo(path, 0.0f);
        if (t == 0 || !BASS_ChannelPlay(t, FALSE)) {
            state.SkipWithError("could not play");
            return;
        }
        while (BASS_ChannelGetData(t, nullptr, BASS_DATA_AVAILABLE) == 0) std::this_thread::yield();
        // BASS_DATA_AVAILABLE returns the number of bytes buffered, so the spin above ends at the
        // first buffered audio.
        const auto ready = Clock::now();
        while (BASS_ChannelGetPosition(t, BASS_POS_BYTE) == 0) std::this_thread::yield();
        const auto heard = Clock::now();
        // The manual time is the ready delay only; the heard delay appears solely as the averaged
        // counter.
        state.SetIterationTime(std::chrono::duration<double>(ready - t0).count());
        readyMs += std::chrono::duration<double, std::milli>(ready - t0).count();
        heardMs += std::chrono::duration<double, std::milli>(heard - t0).count();
        ++n;
        BASS_StreamFree(t);
    }
    // n counts the iterations that completed, so both counters are means over them.
    state.counters["ready_ms"] = readyMs / n;
    state.counters["heard_ms"] = heardMs / n;
}
BENCHMARK(OpenToFirstSample)->Arg(0)->Arg(1)->ArgName("mp3")->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// A single stream is opened and kept playing for all iterations; each iteration only seeks it.
void SeekLatencyPlaying(benchmark::State& state) {
    const std::string& path = state.range(0) == 0 ? TheFiles().wav : TheFiles().mp3;
    Device device;
    const HSTREAM t = OpenTempo(path, 50.0f);
    if (t == 0 || !BASS_ChannelPlay(t, FALSE)) {
        state.SkipWithError("could not play");
        return;
    }
    // Lets playback settle before the first seek, so start-up buffering is not mixed into the seek
    // times.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double at = 10.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // BASS_POS_FLUSH discards the audio already buffered, so the wait below measures the
        // refill at the new spot rather than leftover data.
        BASS_ChannelSetPosition(t, BASS_ChannelSeconds2Bytes(t, at), BASS_POS_BYTE | BASS_POS_FLUSH);
        // Ready again: the flush has been served and new audio is buffered.
        while (BASS_ChannelGetData(t, nullptr, BASS_DATA_AVAILABLE) == 0) std::this_thread::yield();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        // Targets step 10, 17.3, 24.6, and so on. The thirteenth step reaches 104.9, which is
        // still sought (it is within the 120 s file), and the next target wraps back to 10.
        at = at > 100.0 ? 10.0 : at + 7.3;
        // Lets the stream play briefly between seeks, so each seek starts from a running stream.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    BASS_StreamFree(t);
}
BENCHMARK(SeekLatencyPlaying)->Arg(0)->Arg(1)->ArgName("mp3")->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// A pure decode channel needs no output device, so no Device is built. This benchmark uses the
// library's default timing rather than manual time.
void SeekAndReadDecode(benchmark::State& state) {
    const std::string& path = state.range(0) == 0 ? TheFiles().wav : TheFiles().mp3;
    const HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    if (h == 0) {
        state.SkipWithError("could not open");
        return;
    }
    std::vector<float> buf(2 * 1024);
    double at = 10.0;
    for (auto _ : state) {
        BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, at), BASS_POS_BYTE);
        // The byte length is buf.size() * 4: 2048 floats of 4 bytes give 8192 bytes, which is 1024
        // stereo frames per read.
        benchmark::DoNotOptimize(BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4) | BASS_DATA_FLOAT));
        at = at > 100.0 ? 10.0 : at + 7.3;
    }
    BASS_StreamFree(h);
}
BENCHMARK(SeekAndReadDecode)->Arg(0)->Arg(1)->ArgName("mp3")->Unit(benchmark::kMillisecond);

void DecodeThrough(benchmark::State& state) {
    const std::string& path = state.range(0) == 0 ? TheFiles().wav : TheFiles().mp3;
    const int64_t mode = state.range(1);  // 0 plain, 1 tempo stream at unity, 2 at +50 %
    std::vector<float> buf(2 * 4096);
    double audioSeconds = 0.0;
    double cpuSeconds = 0.0;
    for (auto _ : state) {
        const double cpu0 = ProcessCpuSeconds();
        // A fresh stream is opened each iteration, so the opening cost falls inside the CPU
        // figure.
        HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        if (mode > 0) {
            // The handle is replaced by the tempo stream. Thanks to BASS_FX_FREESOURCE, freeing h
            // afterwards also frees the source.
            h = BASS_FX_TempoCreate(h, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE);
            BASS_ChannelSetAttribute(h, BASS_ATTRIB_TEMPO, mode == 2 ? 50.0f : 0.0f);
        }
        if (h == 0) {
            state.SkipWithError("could not open");
            return;
        }
        for (;;) {
            const DWORD got = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4) | BASS_DATA_FLOAT);
            // The loop stops on an empty read, or on the all-ones value that BASS returns for an
            // error, including reaching the end.
            if (got == 0 || got == ~DWORD{0}) break;
        }
        // The CPU total is divided by the audio length that the channel itself reports, summed
        // over the iterations.
        audioSeconds += BASS_ChannelBytes2Seconds(h, BASS_ChannelGetLength(h, BASS_POS_BYTE));
        BASS_StreamFree(h);
        cpuSeconds += ProcessCpuSeconds() - cpu0;
    }
    // For example, 60 ms of CPU spent decoding 120 s of audio gives 0.5.
    state.counters["cpu_ms_per_audio_s"] = 1000.0 * cpuSeconds / audioSeconds;
}
// Six runs: the two files crossed with the three modes.
BENCHMARK(DecodeThrough)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"mp3", "tempo"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
