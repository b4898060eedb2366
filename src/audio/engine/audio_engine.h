#pragma once
// The audio engine's state record and its life: configuring and starting the
// audio layer, the format add-ons, the MIDI SoundFont, output devices and
// device switching, and shutdown. GUI thread only.

#include <string>
#include <vector>

#include "platform/audio/bass.h"

namespace tl {

// One instance, owned by the GUI thread (TheEngine()).
struct AudioEngine {
    // Decoding stream of the current file, MIDI file or URL; 0 when none, and
    // also 0 once the SoundTouch tempo stream owns (and will free) it.
    HSTREAM sourceStream = 0;
    // The stream that plays (the current TempoProcessor's output): carries
    // the effects, the volume, the end sync and the recorder.
    HSTREAM outputStream = 0;
    // The source stream as opened; read for track information.
    DWORD infoChannel = 0;
    HSYNC endSync = 0;   // BASS_SYNC_END on outputStream
    HSYNC metaSync = 0;  // BASS_SYNC_META on a URL sourceStream
    float sourceRate = 0.0f;  // Hz
    int streamBitrate = 0;    // kbps read at open time
    bool isLive = false;      // the open URL stream has no length
    bool isOpening = false;   // a file or URL is being opened
    bool isChangingTrack = false;  // PlayIndex runs
    int deviceIndex = -1;     // device in use; -1 = system default
    HSOUNDFONT soundFont = 0;
    std::vector<std::string> loadedPlugins;  // add-on file names, load order
    std::vector<std::string> failedPlugins;
    void* window = nullptr;  // main window given to InitAudio, reused on re-init
};

// The process's engine record.
AudioEngine& TheEngine();

// Configures the audio layer from the settings, starts it on the saved
// device (falling back to the default device), loads the add-ons and the
// SoundFont and sets the network options. False when no device could be
// started; the error message box has been shown then.
bool InitAudio(void* window);

// Loads the format add-ons from lib/ beside the executable (or beside the
// executable itself) into loadedPlugins / failedPlugins. Run once by InitAudio.
void LoadPlugins();

// "Loaded: a, b\nFailed: c" with "(none)" for an empty list.
std::string PluginReport();

// Number of the enabled device with exactly this name, or -1 (also for an
// empty name).
int FindDeviceByName(const std::string& name);

// Name of device n; empty for n <= 0 or an unknown device.
std::string DeviceName(int n);

// The audio-device popup menu (ids 5000 + n); the choice goes to SwitchDevice.
void ShowDeviceMenu(void* window);

// Chosen device: reinitialise on it, remember and save it, report by speech.
void SwitchDevice(int n);

// Restarts the audio layer on device n, reopening the current entry at the
// same position and pause state. False when n could not be started (the
// engine then runs on the default device with no track open).
bool ReinitDevice(int n);

// Frees the streams and the audio layer at window destruction.
void ShutdownAudio();

}  // namespace tl
