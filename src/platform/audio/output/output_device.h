#pragma once
// The mixer and the output devices behind it.
//
// Threads: the device callback (thread "audio": SDL's callback thread, or the
// null output's clock thread) calls Mixer::Render only. Attach/Detach run on
// the thread that starts or frees a channel. Render never allocates, locks,
// logs or does I/O: it reads the slots' rings and their atomic gains.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/mix/ring_buffer.h"

namespace tl::audio {

// One playing channel as the mixer sees it. Owned by the channel; attached
// to the mixer from its first play until it is freed.
struct PlaySlot {
    PlaySlot(long capacityFrames, int chans) : ring(capacityFrames, chans) {}
    FrameRing ring;
    std::atomic<float> gain{1.0f};
    std::atomic<bool> active{false};  // consumed by the mixer while true
    float heardGain = -1.0f;          // device callback only: the gain reached by its ramp (< 0: none yet)
};

class Mixer {
public:
    Mixer(int rate, int chans) : rate_(rate), chans_(chans) {
        for (auto& s : slots_) s.store(nullptr, std::memory_order_relaxed);
    }
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    int Rate() const { return rate_; }
    int Chans() const { return chans_; }

    // False when every slot is taken.
    bool Attach(PlaySlot* slot);
    // Returns once the device callback no longer looks at `slot`.
    void Detach(PlaySlot* slot);

    // Device callback: `out` receives `frames` interleaved frames.
    void Render(float* out, long frames) noexcept;
    // Device callback of an output that may write less than it was asked
    // for (the sound server keeps its own queue): renders only the frames
    // the active channels have ready, at most `maxFrames`; 0 when none.
    long RenderReady(float* out, long maxFrames) noexcept;
    // True when some attached channel is being consumed.
    bool AnyActive() const noexcept;

    uint64_t RenderedFrames() const { return rendered_.load(std::memory_order_acquire); }

    // Frames rendered but not heard yet: what the output holds after the
    // mixer (the sound server's queue). Set by the output; any thread reads.
    void SetQueued(long frames, bool running) noexcept;
    long QueuedNow() const noexcept;

    // A gain change takes this long to reach its new value.
    static constexpr double kGainRampSeconds = 0.005;

private:
    static constexpr int kMaxSlots = 256;
    const int rate_;
    const int chans_;
    std::array<std::atomic<PlaySlot*>, kMaxSlots> slots_;
    std::atomic<bool> inPass_{false};
    std::atomic<uint64_t> passes_{0};
    std::atomic<uint64_t> rendered_{0};
    std::atomic<long> queued_{0};
    std::atomic<int64_t> queuedStampNs_{0};
    std::atomic<bool> queueRunning_{false};
    std::mutex attachMutex_;  // serialises Attach/Detach; never taken by Render
};

// A running output: pulls from its mixer until destroyed. While it rests it
// pulls nothing and holds no system resource (no stream at the sound server,
// no wakeups); Wake starts it again. Rest and Wake run on the update thread
// (or the thread of BASS_Init / BASS_Free), never on the device's own.
class OutputDevice {
public:
    virtual ~OutputDevice() = default;
    // True once the system reports the device gone or stopped, or it could
    // not be started again after a rest.
    virtual bool Lost() const { return false; }
    virtual void Rest() = 0;
    // False when the device could not start (it stays resting and Lost).
    virtual bool Wake() = 0;
    virtual bool Resting() const = 0;
    // Drops what the output holds after the mixer (a seek, stop or track
    // change must not be followed by old audio). Any thread.
    virtual void Flush() {}
    // Holds (true) or releases what the output holds after the mixer:
    // pause keeps it to be heard on resume. Any thread.
    virtual void Hold(bool held) { (void)held; }
};

// The SDL output of that device name (empty = the system default, which
// follows the default sink). Null with the thread's error set on failure.
std::unique_ptr<OutputDevice> OpenSdlOutput(const std::string& name, Mixer& mixer);
// "No sound": a clock thread that consumes at the mixer's rate.
std::unique_ptr<OutputDevice> OpenNullOutput(Mixer& mixer);

// One output device of the system: `id` opens it, `name` is shown.
struct OutputName {
    std::string id;
    std::string name;
};
// The system's output devices: the sound server's sinks (libpulse) when it
// is the output, else SDL's devices in SDL's order.
std::vector<OutputName> ListOutputNames();
// The system's output (libpulse, or SDL when no sound server answers or
// SDL_AUDIODRIVER is set) for that device id; empty = the system default.
std::unique_ptr<OutputDevice> OpenSystemOutput(const std::string& id, Mixer& mixer);
// Brings SDL's audio subsystem up once; false when no driver works.
bool EnsureSdlAudio();
void ShutdownSdlAudio();

}  // namespace tl::audio
