#include "audio/engine/audio_engine.h"

#include <algorithm>

#include "core/host.h"
#include "audio/engine/loading.h"
#include "audio/engine/url_open.h"
#include "audio/tempo/tempo_processor.h"
#include "settings/settings.h"

namespace tl {

namespace {

constexpr DWORD kOutputRateHz = 44100;
constexpr const char* kUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";
constexpr DWORD kNetTimeoutMs = 30000;
constexpr DWORD kNetBufferMs = 10000;
constexpr DWORD kNetPrebufPercent = 50;

void ShowInitFailure() {
    if (WindowHost* host = Host())
        host->MessageBox("Failed to initialize BASS audio library.", "Tunelark", MB_OK | MB_ICONERROR);
}

// The configured SoundFont becomes the default font of every MIDI stream.
// A font that does not load is ignored: BASSMIDI's own search applies.
void InstallSoundFont() {
    AudioEngine& engine = TheEngine();
    const AppSettings& settings = TheSettings();
    if (engine.soundFont != 0) {
        BASS_MIDI_FontFree(engine.soundFont);
        engine.soundFont = 0;
    }
    BASS_SetConfig(BASS_CONFIG_MIDI_VOICES, static_cast<DWORD>(std::clamp(settings.maxVoices, 1, 1000)));
    if (settings.soundFont.empty()) return;
    const HSOUNDFONT font = BASS_MIDI_FontInit(settings.soundFont.c_str(), BASS_UNICODE);
    if (font == 0) return;
    engine.soundFont = font;
    const BASS_MIDI_FONT entry{font, -1, 0};
    BASS_MIDI_StreamSetFonts(0, &entry, 1);
}

}  // namespace

AudioEngine& TheEngine() {
    static AudioEngine engine;
    return engine;
}

bool InitAudio(void* window) {
    AudioEngine& engine = TheEngine();
    AppSettings& settings = TheSettings();
    engine.window = window;
    BASS_SetConfig(BASS_CONFIG_BUFFER, static_cast<DWORD>(std::clamp(settings.bufferSize, 100, 5000)));
    BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, static_cast<DWORD>(std::clamp(settings.updatePeriod, 5, 500)));
    BASS_SetConfig(BASS_CONFIG_CURVE_VOL, 1);

    const int device = FindDeviceByName(settings.deviceName);
    engine.deviceIndex = device;
    // A saved device that is no longer there: the default device plays and
    // the stale name goes with the next save.
    if (device == -1) settings.deviceName.clear();
    if (!BASS_Init(device, kOutputRateHz, 0, window, nullptr)) {
        // The saved device may be gone: fall back to the default once.
        if (device == -1 || !BASS_Init(-1, kOutputRateHz, 0, window, nullptr)) {
            ShowInitFailure();
            return false;
        }
        engine.deviceIndex = -1;
        settings.deviceName.clear();  // reaches the file with the next save
    }

    LoadPlugins();
    InstallSoundFont();

    BASS_SetConfigPtr(BASS_CONFIG_NET_AGENT, kUserAgent);
    BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, kNetTimeoutMs);
    BASS_SetConfig(BASS_CONFIG_NET_BUFFER, kNetBufferMs);
    BASS_SetConfig(BASS_CONFIG_NET_PREBUF, kNetPrebufPercent);
    return true;
}

void ShutdownAudio() {
    AudioEngine& engine = TheEngine();
    FreeCurrentTrack();
    JoinUrlOpenJobs();  // no open may still be making a stream when the layer goes
    DestroyTempoProcessor();
    engine.infoChannel = 0;
    engine.streamBitrate = 0;
    engine.isLive = false;
    if (engine.soundFont != 0) {
        BASS_MIDI_FontFree(engine.soundFont);
        engine.soundFont = 0;
    }
    BASS_Free();
}

}  // namespace tl
