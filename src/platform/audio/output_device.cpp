/*
 * Mixes the attached play slots into interleaved float buffers for whichever output pulls from it.
 * The pull comes either from an SDL device callback or from a null output's own thread, which
 * renders at the mixer's rate by the steady clock and throws the sound away. Attach and Detach run
 * on other threads and publish slot pointers through atomics. Render reads those pointers on every
 * pass and counts passes, so Detach can wait out a pass that may still hold a removed slot. SDL's
 * audio subsystem starts on the first listing or open and stops in ShutdownSdlAudio.
 */
#include "platform/audio/output_device.h"

#include <pthread.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <SDL2/SDL.h>

#include "platform/audio/decoder.h"
#include "platform/audio/denormals.h"

namespace tl::audio {

// A slot already attached returns true without taking a second entry, and a full table returns
// false. The mutex orders only attachers and detachers; Render never takes it.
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
    // The pass count is taken before the wait. If it changes, the pass that could have seen the
    // old pointer is over, even when a newer pass has already set inPass_ again.
    const uint64_t pass = passes_.load(std::memory_order_seq_cst);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (inPass_.load(std::memory_order_seq_cst) && passes_.load(std::memory_order_seq_cst) == pass &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// out must hold frames * Chans() floats. A slot's pending flush is served even while the slot is
// inactive, so a flush asked for during a pause still takes effect.
void Mixer::Render(float* out, long frames) noexcept {
    inPass_.store(true, std::memory_order_seq_cst);
    std::memset(out, 0, sizeof(float) * frames * chans_);
    for (auto& s : slots_) {
        PlaySlot* slot = s.load(std::memory_order_seq_cst);
        if (slot == nullptr) continue;
        slot->ring.ServeFlush();
        if (!slot->active.load(std::memory_order_acquire)) continue;
        slot->ring.MixInto(out, frames, slot->gain.load(std::memory_order_relaxed));
    }
    rendered_.fetch_add(static_cast<uint64_t>(frames), std::memory_order_release);
    // passes_ is raised before inPass_ drops, so Detach sees the end of the pass by either value.
    passes_.fetch_add(1, std::memory_order_seq_cst);
    inPass_.store(false, std::memory_order_seq_cst);
}

namespace {

// thread_local: each thread that renders (SDL's callback thread, a null output's thread) names
// itself and sets flush-to-zero on its first call only.
void NameThisThread() {
    thread_local bool named = false;
    if (!named) {
        pthread_setname_np(pthread_self(), "audio");
        EnableFlushToZero();  // once per audio thread, like its name
        named = true;
    }
}

class SdlOutput final : public OutputDevice {
public:
    explicit SdlOutput(Mixer& mixer) : mixer_(mixer) {}
    ~SdlOutput() override {
        if (device_ != 0) SDL_CloseAudioDevice(device_);
    }

    bool Open(const std::string& name) {
        SDL_AudioSpec want{};
        want.freq = mixer_.Rate();
        want.format = AUDIO_F32SYS;
        want.channels = static_cast<Uint8>(mixer_.Chans());
        want.samples = 512;  // about 12 ms: the device's own latency stays small
        want.callback = &SdlOutput::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // With allowed changes 0, SDL converts to the device itself, so the callback always gets
        // the requested rate, float format and channel count, and `have` is not read. An empty
        // name opens the default device.
        device_ = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have, 0);
        if (device_ == 0) return false;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    bool Lost() const override { return device_ == 0 || SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }

private:
    static void Callback(void* user, Uint8* stream, int len) {
        NameThisThread();
        auto* self = static_cast<SdlOutput*>(user);
        // len is in bytes: 4096 bytes of stereo float is 4096 / 8 = 512 frames.
        const long frames = len / static_cast<long>(sizeof(float) * self->mixer_.Chans());
        self->mixer_.Render(reinterpret_cast<float*>(stream), frames);
    }

    Mixer& mixer_;
    SDL_AudioDeviceID device_ = 0;
};

// Consumes the mixer at its rate by the steady clock, in 10 ms steps.
class NullOutput final : public OutputDevice {
public:
    // scratch_ fits the largest step of Rate()/50 frames, 960 at 48000 Hz, plus one.
    explicit NullOutput(Mixer& mixer)
        : mixer_(mixer), scratch_(static_cast<size_t>(mixer.Rate() / 50 + 1) * mixer.Chans()) {
        thread_ = std::thread([this] { Run(); });
    }
    ~NullOutput() override {
        stop_.store(true);
        thread_.join();
    }

private:
    void Run() {
        NameThisThread();
        const auto start = std::chrono::steady_clock::now();
        uint64_t done = 0;
        // due is the number of frames owed since start, rendered in chunks of at most maxStep. A
        // late wake that owes 1500 frames at 48000 Hz renders 960, then 540.
        const long maxStep = mixer_.Rate() / 50;
        while (!stop_.load()) {
            const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const auto due = static_cast<uint64_t>(elapsed * mixer_.Rate());
            while (done < due) {
                const long n = static_cast<long>(std::min<uint64_t>(due - done, static_cast<uint64_t>(maxStep)));
                mixer_.Render(scratch_.data(), n);
                done += static_cast<uint64_t>(n);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    Mixer& mixer_;
    std::vector<float> scratch_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

bool g_sdlUp = false;  // GUI thread (BASS_Init / BASS_Free / device listing)

}  // namespace

// When init fails the flag stays false, so a later call tries again.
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
    if (!g_sdlUp) return;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_sdlUp = false;
}

std::vector<std::string> ListOutputNames() {
    std::vector<std::string> names;
    if (!EnsureSdlAudio()) return names;
    const int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (name != nullptr && *name != '\0') names.emplace_back(name);
    }
    return names;
}

// Both failures set the thread's error to BASS_ERROR_DRIVER and return null.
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
