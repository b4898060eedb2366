// BASS_Init / BASS_Free, devices, configuration and per-thread errors.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/bass.h"
#include "platform/audio/mix/channel.h"
#include "platform/audio/mix/core_state.h"
#include "platform/audio/decode/decoder.h"
#include "platform/audio/encode/encoder.h"
#include "platform/audio/decode/ffmpeg_library.h"
#include "platform/audio/output/output_device.h"
#include "platform/audio/mix/registry.h"
#include "platform/audio/mix/update_thread.h"

namespace tl::audio {

namespace {

thread_local int t_error = BASS_OK;

struct DeviceEntry {
    std::string name;
    std::string driver;
    std::string sdlName;  // the output's device id (SDL name or sink name); empty = the system default
    bool isDefault = false;
    bool present = true;  // listed by the system right now
};

// Device state: changed by BASS_Init / BASS_Free and the device listing
// (GUI thread); the mixer pointer is read by other threads.
struct CoreState {
    std::mutex mutex;  // guards everything below except `mixer`
    // A deque: entries never move, so the names handed out stay valid.
    std::deque<DeviceEntry> devices;
    int device = -1;  // initialised device number, -1 = none
    std::unique_ptr<Mixer> mixerOwner;
    std::unique_ptr<OutputDevice> output;
    std::chrono::steady_clock::time_point idleSince;  // update thread; reset by BASS_Init
    std::atomic<Mixer*> mixer{nullptr};
};

CoreState& State() {
    static CoreState s;
    return s;
}

struct NetState {
    std::mutex mutex;
    NetConfig config;
    std::atomic<DWORD> midiVoices{128};
};

NetState& Net() {
    static NetState s;
    return s;
}

// Brings the list up to date: 0 "No sound", 1 "Default", then the system's
// output devices (the sound server's sinks, or SDL's) in the order they first appeared. A device that came later (a
// headset plugged in) is added at the end and one that went away loses its
// enabled flag, so device numbers and the names handed out stay valid.
void RefreshDevices(CoreState& s) {
    if (s.devices.empty()) {
        s.devices.push_back({"No sound", "", "", false});
        s.devices.push_back({"Default", "default", "", true});
    }
    const std::vector<OutputName> names = ListOutputNames();
    for (size_t i = 2; i < s.devices.size(); ++i) {
        s.devices[i].present = std::any_of(names.begin(), names.end(),
                                           [&](const OutputName& n) { return n.id == s.devices[i].sdlName; });
    }
    for (const OutputName& name : names) {
        const bool known = std::any_of(s.devices.begin() + 2, s.devices.end(),
                                       [&](const DeviceEntry& d) { return d.sdlName == name.id; });
        if (!known) s.devices.push_back({name.name, name.id, name.id, false});
    }
}

}  // namespace

void SetError(int code) { t_error = code; }

CoreConfig& Config() {
    static CoreConfig c;
    return c;
}

Mixer* CurrentMixer() { return State().mixer.load(std::memory_order_acquire); }

int CurrentDeviceRate() {
    Mixer* m = CurrentMixer();
    return m != nullptr ? m->Rate() : 44100;
}

bool IsCurrentDeviceLost() {
    CoreState& s = State();
    std::unique_lock lock(s.mutex, std::try_to_lock);
    return lock.owns_lock() && s.output && s.output->Lost();
}

bool ServiceOutput(bool anyPlaying) {
    CoreState& s = State();
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(s.mutex);
    if (!s.output) return false;
    if (anyPlaying) {
        s.idleSince = now;
        // A failed start leaves it resting and lost: tried again next pass.
        if (s.output->Resting()) s.output->Wake();
        return !s.output->Resting();
    }
    if (s.output->Resting()) return false;
    if (now - s.idleSince < std::chrono::milliseconds(kOutputRestAfterMs)) return true;
    s.output->Rest();
    return false;
}

void OutputStateChanged(bool flush) {
    CoreState& s = State();
    std::lock_guard lock(s.mutex);
    if (!s.output || !s.mixerOwner) return;
    if (flush) s.output->Flush();
    s.output->Hold(!s.mixerOwner->AnyActive());
}

bool IsOutputResting() {
    CoreState& s = State();
    std::lock_guard lock(s.mutex);
    return s.output && s.output->Resting();
}

float VolumeToGain(float volume) {
    if (!(volume > 0.0f)) return 0.0f;
    if (!Config().logVolume.load() || volume >= 1.0f) return volume;
    // Logarithmic curve: 0..1 spans -100 dB .. 0 dB.
    return std::pow(10.0f, 5.0f * (volume - 1.0f));
}

NetConfig CurrentNetConfig() {
    std::lock_guard lock(Net().mutex);
    return Net().config;
}

DWORD CurrentMidiVoices() { return Net().midiVoices.load(); }

}  // namespace tl::audio

using namespace tl::audio;

int BASS_ErrorGetCode() { return t_error; }

BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* window, const void* clsid) {
    CoreState& s = State();
    std::unique_lock lock(s.mutex);
    if (s.device >= 0) {
        SetError(BASS_ERROR_ALREADY);
        return FALSE;
    }
    if (device == -1) device = 1;
    if (device != 0) RefreshDevices(s);
    if (device < 0 || (device > 1 && static_cast<size_t>(device) >= s.devices.size())) {
        SetError(BASS_ERROR_DEVICE);
        return FALSE;
    }
    int rate = freq == 0 ? 44100 : static_cast<int>(freq);
    if (rate < 8000 || rate > 384000) {
        SetError(BASS_ERROR_FREQ);
        return FALSE;
    }
    auto mixer = std::make_unique<Mixer>(rate, 2);
    std::unique_ptr<OutputDevice> output;
    if (device == 0) {
        output = OpenNullOutput(*mixer);
    } else {
        output = OpenSystemOutput(s.devices[static_cast<size_t>(device)].sdlName, *mixer);
        if (!output) {
            SetError(BASS_ERROR_DRIVER);
            return FALSE;
        }
    }
    s.mixerOwner = std::move(mixer);
    s.output = std::move(output);
    s.device = device;
    s.idleSince = std::chrono::steady_clock::now();
    s.mixer.store(s.mixerOwner.get(), std::memory_order_release);
    lock.unlock();
    StartUpdateThread();
    StartFfmpegPreload();  // the decoders are ready by the time a file opens
    SetError(BASS_OK);
    return TRUE;
}

BOOL BASS_Free() {
    CoreState& s = State();
    {
        std::lock_guard lock(s.mutex);
        if (s.device < 0) {
            SetError(BASS_ERROR_INIT);
            return FALSE;
        }
    }
    // Channels first (they leave the mixer), then the thread, then the device.
    for (const auto& ch : AllChannels()) FreeChannel(ch->Handle());
    StopAllEncoders();  // the files of encoders kept after their channel went
    StopUpdateThread();
    JoinFfmpegPreload();
    std::lock_guard lock(s.mutex);
    s.mixer.store(nullptr, std::memory_order_release);
    s.output.reset();
    s.mixerOwner.reset();
    s.device = -1;
    ShutdownSdlAudio();
    SetError(BASS_OK);
    return TRUE;
}

BOOL BASS_GetDeviceInfo(DWORD device, BASS_DEVICEINFO* info) {
    if (info == nullptr) {
        SetError(BASS_ERROR_ILLPARAM);
        return FALSE;
    }
    CoreState& s = State();
    std::lock_guard lock(s.mutex);
    // A listing starts at device 0 or 1: the system is asked afresh then, so
    // a device plugged in since shows up (numbers and names stay valid).
    if (s.devices.empty() || device <= 1) RefreshDevices(s);
    if (device >= s.devices.size()) {
        SetError(BASS_ERROR_DEVICE);
        return FALSE;
    }
    const DeviceEntry& d = s.devices[device];
    info->name = d.name.c_str();
    info->driver = d.driver.c_str();
    info->flags = d.present ? BASS_DEVICE_ENABLED : 0;
    if (d.isDefault) info->flags |= BASS_DEVICE_DEFAULT;
    if (s.device >= 0 && static_cast<DWORD>(s.device) == device) info->flags |= BASS_DEVICE_INIT;
    SetError(BASS_OK);
    return TRUE;
}

DWORD BASS_GetDevice() {
    CoreState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.device < 0) {
        SetError(BASS_ERROR_INIT);
        return ~DWORD{0};
    }
    return static_cast<DWORD>(s.device);
}

BOOL BASS_SetConfig(DWORD option, DWORD value) {
    CoreConfig& c = Config();
    switch (option) {
        case BASS_CONFIG_BUFFER:
            c.bufferMs.store(std::clamp<DWORD>(value, 10, kMaxBufferMs));
            return TRUE;
        case BASS_CONFIG_UPDATEPERIOD:
            c.updatePeriodMs.store(std::clamp<DWORD>(value, 5, 500));
            return TRUE;
        case BASS_CONFIG_CURVE_VOL:
            c.logVolume.store(value != 0);
            return TRUE;
        case BASS_CONFIG_NET_TIMEOUT: {
            std::lock_guard lock(Net().mutex);
            Net().config.timeoutMs = value;
            return TRUE;
        }
        case BASS_CONFIG_NET_BUFFER: {
            std::lock_guard lock(Net().mutex);
            Net().config.bufferMs = std::max<DWORD>(value, 1000);
            return TRUE;
        }
        case BASS_CONFIG_NET_PREBUF: {
            std::lock_guard lock(Net().mutex);
            Net().config.prebufPercent = std::min<DWORD>(value, 100);
            return TRUE;
        }
        case BASS_CONFIG_MIDI_VOICES:
            Net().midiVoices.store(std::clamp<DWORD>(value, 1, 1000));
            return TRUE;
        default:
            SetError(BASS_ERROR_ILLTYPE);
            return FALSE;
    }
}

DWORD BASS_GetConfig(DWORD option) {
    CoreConfig& c = Config();
    switch (option) {
        case BASS_CONFIG_BUFFER:
            return c.bufferMs.load();
        case BASS_CONFIG_UPDATEPERIOD:
            return c.updatePeriodMs.load();
        case BASS_CONFIG_CURVE_VOL:
            return c.logVolume.load() ? TRUE : FALSE;
        case BASS_CONFIG_NET_TIMEOUT:
            return CurrentNetConfig().timeoutMs;
        case BASS_CONFIG_NET_BUFFER:
            return CurrentNetConfig().bufferMs;
        case BASS_CONFIG_NET_PREBUF:
            return CurrentNetConfig().prebufPercent;
        case BASS_CONFIG_MIDI_VOICES:
            return Net().midiVoices.load();
        default:
            SetError(BASS_ERROR_ILLTYPE);
            return ~DWORD{0};
    }
}

BOOL BASS_SetConfigPtr(DWORD option, const void* value) {
    if (option != BASS_CONFIG_NET_AGENT) {
        SetError(BASS_ERROR_ILLTYPE);
        return FALSE;
    }
    std::string agent = value != nullptr ? static_cast<const char*>(value) : "";
    // The agent goes into an HTTP header line: no line breaks.
    agent.erase(std::remove_if(agent.begin(), agent.end(), [](char ch) { return ch == '\r' || ch == '\n'; }),
                agent.end());
    std::lock_guard lock(Net().mutex);
    Net().config.agent = std::move(agent);
    return TRUE;
}

const void* BASS_GetConfigPtr(DWORD option) {
    if (option != BASS_CONFIG_NET_AGENT) {
        SetError(BASS_ERROR_ILLTYPE);
        return nullptr;
    }
    // The pointer stays valid until the agent is set again.
    thread_local std::string copy;
    copy = CurrentNetConfig().agent;
    return copy.c_str();
}
