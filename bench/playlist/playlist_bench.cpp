// Folder scans and playlist files at 100 000 entries.
//   playlist_bench --benchmark_filter=Scan   (first run builds the tree)

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "playlist/folder_scan.h"
#include "playlist/playlist_files.h"
#include "playlist/playlist_manager.h"
#include "playlist/temp_tree.h"

namespace {

// Matches the tree built by Tree() (100 × 10 × 100) and the list made by SampleEntries().
constexpr int kEntries = 100000;

// 100 artists x 10 albums x 100 files (every tenth a cover image, which the
// scan leaves out), built once per process and removed at exit.
const tl::test::TempTree& Tree() {
    static const tl::test::TempTree tree;
    // The flag fills the tree only on the first call; later calls return it as it stands.
    static bool built = false;
    if (!built) {
        built = true;
        for (int a = 0; a < 100; ++a) {
            for (int b = 0; b < 10; ++b) {
                const std::string folder = "Artist " + std::to_string(a) + "/Album " + std::to_string(b) + "/";
                for (int t = 0; t < 100; ++t) {
                    // t % 10 == 9 names files 9, 19, …, 99 as covers: 10 per album. That makes 10
                    // 000 covers and 90 000 audio files in total.
                    tree.File(folder + std::to_string(t) + (t % 10 == 9 ? " cover.jpg" : " - Some Track Title.mp3"));
                }
            }
        }
    }
    return tree;
}

// Entry i = 12345 becomes Artist 12 (12345 / 1000), Album 3 (123 % 10) and file 45 (12345 % 100).
std::vector<std::string> SampleEntries() {
    std::vector<std::string> entries;
    entries.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        entries.push_back("/home/listener/Music/Artist " + std::to_string(i / 1000) + "/Album " +
                          std::to_string(i / 100 % 10) + "/" + std::to_string(i % 100) + " - Some Track Title.mp3");
    }
    return entries;
}

void BM_ScanFolderRecursive(benchmark::State& state) {
    const std::string root = Tree().Root();
    std::size_t found = 0;
    for (auto _ : state) {
        std::vector<std::string> out;
        tl::ScanFolderRecursive(root, out, 0);
        // The output vector is new each iteration, so the counter reports the last scan's size, to
        // compare with the 90 000 audio files built.
        found = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["files"] = static_cast<double>(found);
}
BENCHMARK(BM_ScanFolderRecursive)->Unit(benchmark::kMillisecond);

// The yardstick: find DIR -type f on the same tree (one process start
// included, about a millisecond).
void BM_FindTypeF(benchmark::State& state) {
    // Single quotes keep the root path as one shell word. std::system returns non-zero when find
    // fails.
    const std::string command = "find '" + Tree().Root() + "' -type f > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
    }
}
BENCHMARK(BM_FindTypeF)->Unit(benchmark::kMillisecond);

void BM_SortedFolderTree(benchmark::State& state) {
    const std::string root = Tree().Root();
    for (auto _ : state) benchmark::DoNotOptimize(tl::SortedFolderTree(root).size());
}
BENCHMARK(BM_SortedFolderTree)->Unit(benchmark::kMillisecond);

void BM_SaveM3u(benchmark::State& state) {
    const tl::test::TempTree dir;
    const std::vector<std::string> entries = SampleEntries();
    const std::string path = dir.Path("big.m3u");
    for (auto _ : state) {
        // The same path is overwritten on each iteration.
        if (!tl::WritePlaylistFile(path, entries)) state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_SaveM3u)->Unit(benchmark::kMillisecond);

void BM_ReadM3u(benchmark::State& state) {
    const tl::test::TempTree dir;
    const std::vector<std::string> entries = SampleEntries();
    std::size_t pathBytes = 0;
    for (const auto& e : entries) pathBytes += e.size();
    const std::string path = dir.Path("big.m3u");
    // The file is written once before timing, so only the reads are measured.
    if (!tl::WritePlaylistFile(path, entries)) state.SkipWithError("write failed");
    double bytesPerEntry = 0;
    for (auto _ : state) {
        // uordblks is the number of heap bytes in use. The growth across the read is what the
        // returned vector still holds, divided by its entry count below.
        const std::size_t before = mallinfo2().uordblks;
        std::vector<std::string> read = tl::ReadPlaylistFile(path);
        const std::size_t after = mallinfo2().uordblks;
        bytesPerEntry = static_cast<double>(after - before) / static_cast<double>(read.size());
        if (read.size() != entries.size()) state.SkipWithError("entries lost");
    }
    state.counters["heap_bytes_per_entry"] = bytesPerEntry;
    // Only the path characters themselves; the gap to heap_bytes_per_entry is the per-string and
    // per-vector overhead.
    state.counters["path_bytes_per_entry"] = static_cast<double>(pathBytes) / kEntries;
}
BENCHMARK(BM_ReadM3u)->Unit(benchmark::kMillisecond);

// What the dialog does before it hands the lines to the list box.
void BM_PlaylistManagerLines(benchmark::State& state) {
    tl::Playlist playlist;
    playlist.entries = SampleEntries();
    playlist.currentIndex = kEntries / 2;
    for (auto _ : state) {
        // The model is built inside the loop, so its construction counts toward the time taken by
        // Lines().
        tl::PlaylistManagerModel model(playlist);
        benchmark::DoNotOptimize(model.Lines().size());
    }
}
BENCHMARK(BM_PlaylistManagerLines)->Unit(benchmark::kMillisecond);

// Delete with every line selected, and Alt+Down of one line.
void BM_PlaylistManagerKeys(benchmark::State& state) {
    const std::vector<std::string> entries = SampleEntries();
    std::vector<int> all(kEntries);
    for (int i = 0; i < kEntries; ++i) all[i] = i;
    for (auto _ : state) {
        // Copying 100 000 strings and building the model are excluded from the timing.
        state.PauseTiming();
        tl::Playlist playlist;
        playlist.entries = entries;
        playlist.currentIndex = 10;
        tl::PlaylistManagerModel model(playlist);
        state.ResumeTiming();
        // The move runs first because the delete that follows empties the list.
        model.SetViewState({5}, 5);
        model.OnKey(tl::PlaylistKey::MoveDown);
        model.SetViewState(all, 0);
        model.OnKey(tl::PlaylistKey::Delete);
    }
}
BENCHMARK(BM_PlaylistManagerKeys)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
