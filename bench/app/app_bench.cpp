// Start-up: from launching the program to its main window being mapped
// (needs an X display, e.g. xvfb-run), and the cost of a spoken report.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/messages.h"
#include "core/speech_queue.h"
#include "fakes/fake_host.h"
#include "fakes/recording_speech_kit.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

bool WindowShown() {
    FILE* p = popen("xdotool search --onlyvisible --name '^Tunelark$' 2>/dev/null", "r");
    if (!p) return false;
    char buf[64];
    const bool found = fgets(buf, sizeof buf, p) != nullptr;
    pclose(p);
    return found;
}

void BM_LaunchToWindowShown(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    const char* bin = std::getenv("TL_BINARY_DIR");
    if (!display || !bin) {
        state.SkipWithError("needs DISPLAY and TL_BINARY_DIR");
        return;
    }
    // A copy in its own folder: its settings and database stay there.
    const fs::path dir = fs::temp_directory_path() / ("tl-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path exe = dir / "tunelark";
    fs::copy_file(fs::path(bin) / "tunelark", exe, fs::copy_options::overwrite_existing);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot start the program");
            break;
        }
        bool shown = false;
        while (!(shown = WindowShown())) {
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        // SIGKILL: the audio layer's SDL turns SIGTERM into a quit event nobody reads.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (!shown) {
            state.SkipWithError("window did not appear");
            break;
        }
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_LaunchToWindowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Speak inside a command plus the flush from the loop: what every key costs
// on top of its operation.
void BM_SpeakAndFlush(benchmark::State& state) {
    tl::test::ScopedFakeHost fake;
    auto log = std::make_shared<tl::test::SpeechLog>();
    tl::SetSpeechKit(std::make_unique<tl::test::RecordingSpeechKit>(log));
    tl::EnableSpeech();
    for (auto _ : state) {
        tl::Speak("Volume 50%");
        fake.host.Pump([](const tl::test::PostedMessage&) { tl::FlushSpeech(); });
        if (log->said.size() > 1024) log->said.clear();
    }
    tl::ShutdownSpeech();
    tl::SetSpeechKit(nullptr);
}
BENCHMARK(BM_SpeakAndFlush);

}  // namespace

BENCHMARK_MAIN();
