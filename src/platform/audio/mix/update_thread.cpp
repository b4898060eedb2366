#include "platform/audio/mix/update_thread.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/mix/channel.h"
#include "platform/audio/mix/core_state.h"
#include "platform/audio/mix/denormals.h"
#include "platform/audio/mix/registry.h"

namespace tl::audio {

namespace {

struct UpdateThread {
    std::mutex mutex;  // guards wake/stop and the thread object
    std::condition_variable cv;
    bool wake = false;
    bool stop = false;
    std::thread thread;
};

UpdateThread& Ut() {
    static UpdateThread u;
    return u;
}

void Loop() {
    pthread_setname_np(pthread_self(), "update");
    EnableFlushToZero();
    UpdateThread& u = Ut();
    std::vector<DueSync> due;
    bool ticking = true;
    for (;;) {
        {
            std::unique_lock lock(u.mutex);
            const auto period = std::chrono::milliseconds(Config().updatePeriodMs.load());
            const auto woken = [&] { return u.wake || u.stop; };
            // With the output at rest nothing plays: sleep until a channel
            // starts (or is sought, or the layer stops).
            if (ticking) {
                u.cv.wait_for(lock, period, woken);
            } else {
                u.cv.wait(lock, woken);
            }
            if (u.stop) return;
            u.wake = false;
        }
        bool anyPlaying = false;
        // The channel list is copied, so a channel freed meanwhile lives on
        // until this pass lets go of it; it sees its freed flag and skips.
        for (const auto& ch : AllChannels()) {
            if (ch->IsDecode()) continue;
            due.clear();
            ch->Service(due);
            RunSyncs(due);  // no lock held here
            anyPlaying = anyPlaying || ch->IsPlaying();
        }
        // A channel that plays while the device fails to start keeps the
        // passes going, so the start is tried again.
        ticking = ServiceOutput(anyPlaying) || anyPlaying;
    }
}

}  // namespace

void StartUpdateThread() {
    UpdateThread& u = Ut();
    std::lock_guard lock(u.mutex);
    if (u.thread.joinable()) return;
    u.stop = false;
    u.wake = false;
    u.thread = std::thread(Loop);
}

void StopUpdateThread() {
    UpdateThread& u = Ut();
    std::thread t;
    {
        std::lock_guard lock(u.mutex);
        u.stop = true;
        t = std::move(u.thread);
    }
    u.cv.notify_all();
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
    else if (t.joinable()) t.detach();
}

void WakeUpdateThread() {
    UpdateThread& u = Ut();
    {
        std::lock_guard lock(u.mutex);
        u.wake = true;
    }
    u.cv.notify_all();
}

}  // namespace tl::audio
