// Output devices: lookup by name, the device menu, switching and
// re-initialising the audio layer while a track plays.

#include <string>
#include <vector>

#include "core/host.h"
#include "core/speech_queue.h"
#include "core/status_requests.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/loading.h"
#include "audio/engine/url_open.h"
#include "audio/tempo/tempo_processor.h"
#include "playlist/playlist.h"
#include "settings/settings.h"

namespace tl {

namespace {

// The same output rate InitAudio starts the layer with.
constexpr DWORD kOutputRateHz = 44100;
// Menu ids are this base plus the device number; the count caps the menu at devices 1 to 99.
constexpr int kDeviceMenuBase = 5000;
constexpr int kDeviceMenuCount = 100;

}  // namespace

// The default device (-1) and "No sound" (0) get no name.
std::string DeviceName(int n) {
    if (n <= 0) return {};
    BASS_DEVICEINFO info{};
    if (!BASS_GetDeviceInfo(static_cast<DWORD>(n), &info) || info.name == nullptr) return {};
    return info.name;
}

// Disabled devices are skipped; the first exact match wins, and -1 lets BASS_Init pick the default
// device.
int FindDeviceByName(const std::string& name) {
    if (name.empty()) return -1;
    BASS_DEVICEINFO info{};
    for (DWORD n = 1; BASS_GetDeviceInfo(n, &info); ++n) {
        if (!(info.flags & BASS_DEVICE_ENABLED) || info.name == nullptr) continue;
        if (name == info.name) return static_cast<int>(n);  // exact, case-sensitive
    }
    return -1;
}

void ShowDeviceMenu(void* window) {
    const int current = TheEngine().deviceIndex;
    std::vector<MenuItem> items;
    BASS_DEVICEINFO info{};
    // Device 0 ("No sound") is never offered.
    for (DWORD n = 1; BASS_GetDeviceInfo(n, &info) && n < kDeviceMenuCount; ++n) {
        if (!(info.flags & BASS_DEVICE_ENABLED)) continue;
        MenuItem item;
        item.id = kDeviceMenuBase + static_cast<int>(n);
        item.text = info.name != nullptr ? info.name : "";
        // While the default device is in use (-1), the device flagged as default shows the check.
        item.checked = static_cast<int>(n) == current || (current == -1 && (info.flags & BASS_DEVICE_DEFAULT));
        items.push_back(std::move(item));
    }
    if (items.empty()) {
        Speak("No audio devices found", true);
        return;
    }
    WindowHost* host = Host();
    if (host == nullptr) return;
    host->BringToFront();
    const int chosen = host->PopupMenu(items, MenuPlacement::Pointer, "Output device") - kDeviceMenuBase;
    // A result outside the menu's ids comes out negative or too large and is ignored.
    if (chosen >= 0 && chosen < kDeviceMenuCount) SwitchDevice(chosen);
}

void SwitchDevice(int n) {
    // Only real device numbers; 0 and -1 are never switched to here.
    if (n <= 0) return;
    const std::string name = DeviceName(n);
    if (!ReinitDevice(n)) {
        Speak("Failed to switch audio device", true);
        return;
    }
    // Repeats what ReinitDevice stored so that SaveSettings writes it.
    TheEngine().deviceIndex = n;
    TheSettings().deviceName = name;
    SaveSettings();
    Speak("Switched to " + name, true);
}

bool ReinitDevice(int n) {
    AudioEngine& engine = TheEngine();
    const Playlist& playlist = ThePlaylist();
    // The play state, the position (only from an active tempo processor, else 0) and the entry's
    // location are taken before the track is freed.
    bool wasPlaying = false;
    bool reopen = false;
    double position = 0.0;
    std::string location;
    if (engine.outputStream != 0) {
        wasPlaying = BASS_ChannelIsActive(engine.outputStream) == BASS_ACTIVE_PLAYING;
        TempoProcessor* processor = CurrentTempoProcessor();
        if (processor != nullptr && processor->IsActive()) position = processor->GetPosition();
        if (playlist.ValidIndex(playlist.currentIndex)) {
            location = playlist.entries[static_cast<size_t>(playlist.currentIndex)];
            reopen = true;
        }
        FreeCurrentTrack();
        DestroyTempoProcessor();
    }

    // URL opens are cancelled and joined so that no job is still making a stream when the layer is
    // freed.
    CancelUrlOpen();
    JoinUrlOpenJobs();
    BASS_Free();
    // On failure the default device is tried once, but false comes back even when that start
    // works: the engine then runs on the default device with no track open.
    if (!BASS_Init(n, kOutputRateHz, 0, engine.window, nullptr)) {
        if (n != -1 && BASS_Init(-1, kOutputRateHz, 0, engine.window, nullptr)) {
            engine.deviceIndex = -1;
            TheSettings().deviceName.clear();
        }
        return false;
    }
    engine.deviceIndex = n;
    TheSettings().deviceName = DeviceName(n);
    // Reopens only when a track was open on a valid entry; a failed reopen still returns true,
    // with no track open.
    if (reopen && OpenLocation(location) && engine.outputStream != 0) {
        TempoProcessor* processor = CurrentTempoProcessor();
        if (processor != nullptr && processor->IsActive()) processor->SetPosition(position);
        if (!wasPlaying) BASS_ChannelPause(engine.outputStream);
        RefreshTitle();
        RefreshStatus();
    }
    return true;
}

}  // namespace tl
