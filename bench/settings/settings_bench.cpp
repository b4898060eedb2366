// Cost of writing the settings: every key goes through one document and one
// atomic file replacement, whatever the number of keys.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/ini/ini.h"
#include "settings/settings.h"

namespace {

std::string TempDir() {
    char tmpl[] = "/tmp/tl_settings_bench_XXXXXX";
    return ::mkdtemp(tmpl) ? std::string(tmpl) : std::string("/tmp");
}

// Load the file, write all settings keys, save once (SaveSettings without
// the effect sections).
void BM_SaveAllSettingsKeys(benchmark::State& state) {
    const std::string dir = TempDir();
    const std::string path = dir + "/Tunelark.ini";
    // A file that also holds a playlist of state.range(0) entries.
    {
        tl::ini::Document d;
        for (int i = 0; i < state.range(0); ++i) {
            d.WriteString("Playlist", "Track" + std::to_string(i), "/music/album/track " + std::to_string(i) + ".mp3");
        }
        (void)d.Save(path);
    }
    tl::AppSettings s;
    for (auto _ : state) {
        tl::ini::Document d;
        d.Load(path);
        tl::WriteSettings(s, d);
        benchmark::DoNotOptimize(d.Save(path));
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_SaveAllSettingsKeys)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same keys written one call at a time, each a full read and write of
// the file: what the batched save avoids.
void BM_OneWritePerKey(benchmark::State& state) {
    const std::string dir = TempDir();
    const std::string path = dir + "/Tunelark.ini";
    for (auto _ : state) {
        for (int i = 0; i < 120; ++i) {
            benchmark::DoNotOptimize(
                tl::ini::WritePrivateProfileString("Playback", "Key" + std::to_string(i), "1", path));
        }
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_OneWritePerKey)->Unit(benchmark::kMillisecond);

// Writing the settings into a document in memory (no file).
void BM_WriteSettingsInMemory(benchmark::State& state) {
    tl::AppSettings s;
    for (auto _ : state) {
        tl::ini::Document d;
        tl::WriteSettings(s, d);
        benchmark::DoNotOptimize(d.Text());
    }
}
BENCHMARK(BM_WriteSettingsInMemory)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
