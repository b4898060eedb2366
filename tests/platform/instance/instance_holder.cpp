// A start of the program without a window that, when it becomes the
// instance, takes a moment before it serves (as the program does while it
// builds its window), then takes hand-overs for a while. Exit code: 0 when
// it handed its files over, 3 when it was the instance (it then prints its
// own files and those it received, one a line), 4 when it ran without the
// lock.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "app/main_window.h"
#include "app/startup.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    tl::StartDecision d = tl::ApplySingleInstance(args);
    if (d.exitNow) return d.exitCode;
    if (!d.lock) return 4;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::mutex m;
    std::vector<std::string> files = d.files;
    auto server = tl::instance::InstanceServer::Start(
        *d.lock, [](std::function<void()> f) { f(); },
        [&](uint32_t, const std::vector<uint8_t>& payload) {
            std::lock_guard<std::mutex> l(m);
            files.push_back(tl::Utf8FromUtf16Le(payload.data(), payload.size()));
            return 1;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    server.reset();
    for (const std::string& f : files) std::printf("%s\n", f.c_str());
    return 3;
}
