#include "platform/audio/output/output_device.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <thread>

#include <SDL2/SDL.h>

#include "platform/audio/decode/decoder.h"
#include "platform/audio/mix/denormals.h"
#include "platform/audio/output/pulse_output.h"

namespace tl::audio {

bool Mixer::Attach(PlaySlot* slot) {
    std::lock_guard lock(attachMutex_);
    for (auto& s : slots_) {
        if (s.load(std::memory_order_relaxed) == slot) return true;
    }
    for (auto& s : slots_) {
        if (s.load(std::memory_order_relaxed) == nullptr) {
            s.store(slot, std::memory_order_seq_cst);
            return true;
        }
    }
    return false;
}

void Mixer::Detach(PlaySlot* slot) {
    {
        std::lock_guard lock(attachMutex_);
        for (auto& s : slots_) {
            if (s.load(std::memory_order_relaxed) == slot) s.store(nullptr, std::memory_order_seq_cst);
        }
    }
    // A pass that began before the store may still hold the pointer: wait for
    // it to end. Bounded, in case the device thread is stuck in the system.
    if (!inPass_.load(std::memory_order_seq_cst)) return;
    const uint64_t pass = passes_.load(std::memory_order_seq_cst);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (inPass_.load(std::memory_order_seq_cst) && passes_.load(std::memory_order_seq_cst) == pass &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

void Mixer::Render(float* out, long frames) noexcept {
    inPass_.store(true, std::memory_order_seq_cst);
    std::memset(out, 0, sizeof(float) * frames * chans_);
    // Gains move at 1 per ramp (more for amplified volume), so a change
    // reaches its value within kGainRampSeconds without a click.
    const float ramp = static_cast<float>(kGainRampSeconds * rate_);
    for (auto& s : slots_) {
        PlaySlot* slot = s.load(std::memory_order_seq_cst);
        if (slot == nullptr) continue;
        slot->ring.ServeFlush();
        if (!slot->active.load(std::memory_order_acquire)) continue;
        const float target = slot->gain.load(std::memory_order_relaxed);
        if (slot->heardGain < 0.0f) slot->heardGain = target;
        const float slope = std::max(1.0f, std::fabs(target - slot->heardGain)) / ramp;
        slot->ring.MixIntoRamped(out, frames, slot->heardGain, target, slope);
    }
    rendered_.fetch_add(static_cast<uint64_t>(frames), std::memory_order_release);
    passes_.fetch_add(1, std::memory_order_seq_cst);
    inPass_.store(false, std::memory_order_seq_cst);
}

long Mixer::RenderReady(float* out, long maxFrames) noexcept {
    long ready = 0;
    for (auto& s : slots_) {
        PlaySlot* slot = s.load(std::memory_order_seq_cst);
        if (slot == nullptr) continue;
        slot->ring.ServeFlush();
        if (!slot->active.load(std::memory_order_acquire)) continue;
        ready = std::max(ready, std::min(maxFrames, slot->ring.Buffered()));
    }
    if (ready > 0) Render(out, ready);
    return ready;
}

bool Mixer::AnyActive() const noexcept {
    for (const auto& s : slots_) {
        const PlaySlot* slot = s.load(std::memory_order_acquire);
        if (slot != nullptr && slot->active.load(std::memory_order_acquire)) return true;
    }
    return false;
}

namespace {
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

void Mixer::SetQueued(long frames, bool running) noexcept {
    queuedStampNs_.store(NowNs(), std::memory_order_relaxed);
    queueRunning_.store(running, std::memory_order_relaxed);
    queued_.store(std::max(0L, frames), std::memory_order_release);
}

long Mixer::QueuedNow() const noexcept {
    const long queued = queued_.load(std::memory_order_acquire);
    if (queued <= 0 || !queueRunning_.load(std::memory_order_relaxed)) return std::max(0L, queued);
    // The server plays on between our writes: what it holds shrinks with time.
    const double elapsed = static_cast<double>(NowNs() - queuedStampNs_.load(std::memory_order_relaxed)) / 1e9;
    return std::max(0L, queued - static_cast<long>(elapsed * rate_));
}

namespace {

void NameThisThread() {
    thread_local bool named = false;
    if (!named) {
        pthread_setname_np(pthread_self(), "audio");
        EnableFlushToZero();  // once per audio thread, like its name
        named = true;
    }
}

// SDL waits two periods for the sound to drain when it closes a device.
// Closes happen on a thread of their own, once the device no longer calls
// back, so neither a rest nor the end of the program waits for that.
std::atomic<int> g_closing{0};

void CloseInBackground(SDL_AudioDeviceID device) {
    // Pausing takes SDL's lock around the callback: once it returns, the
    // callback has ended and is not called again.
    SDL_PauseAudioDevice(device, 1);
    ++g_closing;
    std::thread([device] {
        SDL_CloseAudioDevice(device);
        --g_closing;
    }).detach();
}

class SdlOutput final : public OutputDevice {
public:
    explicit SdlOutput(Mixer& mixer) : mixer_(mixer) {}
    ~SdlOutput() override {
        if (device_ != 0) CloseInBackground(device_);
    }

    bool Open(const std::string& name) {
        name_ = name;
        return Start();
    }

    bool Lost() const override {
        if (resting_.load()) return lost_.load();
        return device_ == 0 || SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED;
    }

    void Rest() override {
        if (resting_.load()) return;
        if (device_ != 0) CloseInBackground(device_);
        device_ = 0;
        resting_.store(true);
    }

    bool Wake() override {
        if (!resting_.load()) return true;
        const bool ok = Start();
        lost_.store(!ok);
        if (ok) resting_.store(false);
        return ok;
    }

    bool Resting() const override { return resting_.load(); }

private:
    bool Start() {
        SDL_AudioSpec want{};
        want.freq = mixer_.Rate();
        want.format = AUDIO_F32SYS;
        want.channels = static_cast<Uint8>(mixer_.Chans());
        // Periods of about 45 ms (a power of two at most 50 ms: SDL wants
        // one): the sound server wakes for us a few times as rarely as with
        // short periods, while pause, seek and volume (applied as the mixer
        // renders) are heard within one period.
        int samples = 512;
        while (samples * 2 <= mixer_.Rate() / 20 && samples < 16384) samples *= 2;
        want.samples = static_cast<Uint16>(samples);
        want.callback = &SdlOutput::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        const char* name = name_.empty() ? nullptr : name_.c_str();
        device_ = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
        if (device_ == 0 && g_closing.load() > 0) {
            // Drivers with one device open at a time: wait for the close.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (g_closing.load() > 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            device_ = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
        }
        if (device_ == 0) return false;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    static void Callback(void* user, Uint8* stream, int len) {
        NameThisThread();
        auto* self = static_cast<SdlOutput*>(user);
        const long frames = len / static_cast<long>(sizeof(float) * self->mixer_.Chans());
        self->mixer_.Render(reinterpret_cast<float*>(stream), frames);
    }

    Mixer& mixer_;
    std::string name_;
    SDL_AudioDeviceID device_ = 0;  // 0 while resting
    std::atomic<bool> resting_{false};
    std::atomic<bool> lost_{false};
};

// Consumes the mixer at its rate by the steady clock, in 10 ms steps; its
// clock stops while it rests.
class NullOutput final : public OutputDevice {
public:
    explicit NullOutput(Mixer& mixer)
        : mixer_(mixer), scratch_(static_cast<size_t>(mixer.Rate() / 50 + 1) * mixer.Chans()) {
        thread_ = std::thread([this] { Run(); });
    }
    ~NullOutput() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

    void Rest() override {
        std::lock_guard lock(mutex_);
        resting_ = true;
    }

    bool Wake() override {
        {
            std::lock_guard lock(mutex_);
            resting_ = false;
        }
        cv_.notify_all();
        return true;
    }

    bool Resting() const override {
        std::lock_guard lock(mutex_);
        return resting_;
    }

private:
    void Run() {
        NameThisThread();
        auto start = std::chrono::steady_clock::now();
        uint64_t done = 0;
        const long maxStep = mixer_.Rate() / 50;
        std::unique_lock lock(mutex_);
        while (!stop_) {
            if (resting_) {
                cv_.wait(lock, [&] { return stop_ || !resting_; });
                start = std::chrono::steady_clock::now();
                done = 0;
                continue;
            }
            lock.unlock();
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const auto due = static_cast<uint64_t>(elapsed * mixer_.Rate());
            while (done < due) {
                const long n = static_cast<long>(std::min<uint64_t>(due - done, static_cast<uint64_t>(maxStep)));
                mixer_.Render(scratch_.data(), n);
                done += static_cast<uint64_t>(n);
            }
            lock.lock();
            cv_.wait_for(lock, std::chrono::milliseconds(10), [&] { return stop_; });
        }
    }

    Mixer& mixer_;
    std::vector<float> scratch_;
    mutable std::mutex mutex_;  // guards stop_ and resting_
    std::condition_variable cv_;
    bool stop_ = false;
    bool resting_ = false;
    std::thread thread_;
};

bool g_sdlUp = false;  // GUI thread (BASS_Init / BASS_Free / device listing)

}  // namespace

bool EnsureSdlAudio() {
    if (g_sdlUp) return true;
    // The program handles its own quit; SDL must not turn SIGINT/SIGTERM into
    // a quit event nobody reads (the process would ignore kill).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    g_sdlUp = true;
    return true;
}

void ShutdownSdlAudio() {
    // With a device still closing the subsystem stays up; the next
    // BASS_Init finds it ready.
    if (!g_sdlUp || g_closing.load() > 0) return;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_sdlUp = false;
}

namespace {
// The sound server is the output unless SDL was asked for by name.
bool UsePulse() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (driver != nullptr && *driver != '\0') return false;
    return PulseAvailable();
}
}  // namespace

std::vector<OutputName> ListOutputNames() {
    std::vector<OutputName> names;
    if (UsePulse()) {
        for (const PulseSink& sink : ListPulseSinks())
            names.push_back({sink.name, sink.description.empty() ? sink.name : sink.description});
        return names;
    }
    if (!EnsureSdlAudio()) return names;
    const int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (name != nullptr && *name != '\0') names.push_back({name, name});
    }
    return names;
}

std::unique_ptr<OutputDevice> OpenSystemOutput(const std::string& id, Mixer& mixer) {
    if (UsePulse()) return OpenPulseOutput(id, mixer);
    return OpenSdlOutput(id, mixer);
}

std::unique_ptr<OutputDevice> OpenSdlOutput(const std::string& name, Mixer& mixer) {
    if (!EnsureSdlAudio()) {
        SetError(BASS_ERROR_DRIVER);
        return nullptr;
    }
    auto out = std::make_unique<SdlOutput>(mixer);
    if (!out->Open(name)) {
        SetError(BASS_ERROR_DRIVER);
        return nullptr;
    }
    return out;
}

std::unique_ptr<OutputDevice> OpenNullOutput(Mixer& mixer) { return std::make_unique<NullOutput>(mixer); }

}  // namespace tl::audio
