#pragma once
// Hand-over of an effect's parameter structure from the GUI thread to the
// update thread without blocking the update thread.
//
// Set (GUI thread) stores the structure as the shadow copy and as the
// pending copy under a spin flag; Take (update thread, inside Process) copies
// the pending structure out only when the flag is free at that moment, so it
// never waits: a busy flag simply leaves the new values for the next block.
// The GUI side waits at most for one small memcpy on the update thread.

#include <atomic>
#include <mutex>
#include <thread>

namespace tl::audio {

template <class Params>
class FxParamBox {
public:
    explicit FxParamBox(const Params& initial) : shadow_(initial), pending_(initial) {
        dirty_.store(true, std::memory_order_release);
    }

    // GUI thread(s).
    void Set(const Params& p) {
        std::lock_guard<std::mutex> lock(guiMutex_);
        shadow_ = p;
        while (busy_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
        pending_ = p;
        dirty_.store(true, std::memory_order_relaxed);
        busy_.store(false, std::memory_order_release);
    }

    // GUI thread(s): the last structure set.
    Params Get() const {
        std::lock_guard<std::mutex> lock(guiMutex_);
        return shadow_;
    }

    // Update thread: copies new parameters into `out` and returns true when
    // there are any and the flag could be taken without waiting.
    bool Take(Params& out) noexcept {
        if (!dirty_.load(std::memory_order_acquire)) return false;
        if (busy_.exchange(true, std::memory_order_acquire)) return false;
        out = pending_;
        dirty_.store(false, std::memory_order_relaxed);
        busy_.store(false, std::memory_order_release);
        return true;
    }

private:
    mutable std::mutex guiMutex_;  // guards shadow_; GUI side only
    Params shadow_;
    Params pending_;  // guarded by busy_
    std::atomic<bool> busy_{false};
    std::atomic<bool> dirty_{false};
};

// True when channel `c` (0-based) is selected by an lChannel value
// (BASS_BFX_CHANALL or 0 = every channel, else bit c).
inline bool FxChannelSelected(int lChannel, int c) {
    if (lChannel == -1 || lChannel == 0) return true;
    if (c >= 31) return false;
    return (static_cast<unsigned>(lChannel) >> c) & 1u;
}

template <class T>
inline T FxClamp(T v, T lo, T hi) {
    // NaN becomes the lower limit.
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

}  // namespace tl::audio
