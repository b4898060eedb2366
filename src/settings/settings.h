#pragma once
// AppSettings: the user's settings, one field per key of Tunelark.ini, and the
// operations that read and write the file. GUI thread only.
//
// Field names: the INI key in camelCase (DeviceName -> deviceName,
// EQBassFreq -> eqBassFreq, AAFilterLength -> aaFilterLength). Two cases get
// the section's name in front:
//   - a key name used in several sections: playbackVolume, playbackPitch,
//     playbackTempo, playbackRate (Playback); effectsVolume, effectsPitch,
//     effectsTempo, effectsRate (Effects); downloadsPath, recordingPath;
//   - every key of section Speech (speechTrackChange, speechVolume,
//     speechEffect), and Recording's Template (recordingTemplate, as
//     "template" is a C++ keyword).
// Percent keys are held as fractions (Volume 100 -> 1.0, VolumeStep 2 -> 0.02).
// Tempo stays in percent and Pitch in semitones, as in the file.
//
// The sections Hotkeys, Presets and Preset_* belong to other modules; the
// settings writer leaves them as they are in the file.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tl {

namespace ini {
class Document;
}

inline constexpr int kSettingsSeekRows = 12;   // rows 0 to 11; 12 is the chapter unit
inline constexpr int kStreamEffectCount = 4;  // Volume, Pitch, Tempo, Rate
inline constexpr int kMaxRecentFiles = 10;

struct AppSettings {
    // [Playback]
    std::string deviceName;          // up to 255 characters; empty = default device
    int rewindOnPauseMs = 0;
    bool allowAmplify = false;
    bool rememberState = false;
    int rememberPosMinutes = 0;
    bool bringToFront = true;
    bool minimizeToTray = true;
    bool loadFolder = false;
    bool registerFileTypes = false;
    float volumeStep = 0.02f;        // fraction, 0.01 ... 0.25
    bool showTitleInWindow = true;
    float playbackVolume = 1.0f;     // fraction, 0 ... 1 (4 with allowAmplify)
    float playbackPitch = 0.0f;      // semitones, -12 ... 12
    float playbackTempo = 0.0f;      // percent, -75 ... 200
    float playbackRate = 1.0f;       // factor, 0.25 ... 4
    bool shuffle = false;
    bool autoAdvance = true;
    int repeatMode = 0;              // 0 off, 1 track, 2 all
    bool playlistFollow = true;
    bool checkForUpdates = true;
    bool allowMultipleInstances = false;

    // [Advanced]
    int bufferSize = 500;            // ms, 100 ... 5000
    int updatePeriod = 100;          // ms, 5 ... 500
    int tempoAlgorithm = 0;          // 0 SoundTouch, 1 Speedy, 2 Signalsmith
    bool legacyVolume = false;
    bool disableBatchDelay = false;
    float eqBassFreq = 50.0f;        // Hz
    float eqMidFreq = 1000.0f;
    float eqTrebleFreq = 12000.0f;

    // [SoundTouch]
    bool antiAliasFilter = true;
    int aaFilterLength = 32;         // taps, 8 ... 128
    bool quickAlgorithm = false;
    int sequenceMs = 82;             // 0 ... 200, 0 automatic
    int seekWindowMs = 28;           // 0 ... 100, 0 automatic
    int overlapMs = 8;               // 0 ... 50
    bool preventClick = false;
    int algorithm = 1;               // interpolation 0 ... 2

    // [Speedy]
    bool nonlinearSpeedup = true;

    // [Signalsmith]
    int preset = 0;                  // 0 default, 1 cheaper
    int tonalityLimit = 0;           // Hz, 0 ... 20000, 0 automatic

    // [MIDI]
    std::string soundFont;           // up to 259 characters
    int maxVoices = 128;             // 1 ... 1000
    bool sincInterp = false;

    // [YouTube]
    std::string ytdlpPath;           // up to 511 characters
    std::string apiKey;              // clear text in memory only; protected in the file

    // [Radio] station directory hosts ("host" or a base URL "http://host:port");
    // empty = the public service the build was made for
    std::string radioBrowserHost;    // up to 255 characters
    std::string tuneInHost;
    std::string iHeartRadioHost;

    // [Update] the release feed's host ("host" or "host:port", reached over
    // https; empty = the build's feed) and a PEM file of the certificate
    // authorities trusted for it (empty = the system's store)
    std::string updateHost;          // up to 255 characters
    std::string updateCaFile;        // up to 511 characters

    // [Downloads]
    std::string downloadsPath;       // up to 511 characters
    bool organizeByFeed = false;

    // [Recording]
    std::string recordingPath;       // up to 511 characters
    std::string recordingTemplate = "%Y-%m-%d_%H-%M-%S";  // strftime pattern
    int format = 0;                  // 0 ... 3
    int bitrate = 192;               // kbps, not validated

    // [Speech]
    bool speechTrackChange = false;  // speak stream titles and track changes
    bool speechVolume = true;        // speak the volume when it changes
    bool speechEffect = true;        // speak effect values when they change
    bool speechPlaybackChanges = true;  // speak pause, play, stop, end of list and track moves

    // [Movement] enabled flags of seek-unit rows 0 to 11
    bool seek1s = false;
    bool seek5s = true;
    bool seek10s = false;
    bool seek30s = false;
    bool seek1m = false;
    bool seek5m = false;
    bool seek10m = false;
    bool seek30m = false;
    bool seek1h = false;
    bool seek1t = false;
    bool seek5t = false;
    bool seek10t = false;
    bool chapterSeek = true;
    int currentSeek = 1;             // 0 ... 12 at run time; 0 ... 11 after loading

    // [Effects] stream effects in the cycle list
    bool effectsVolume = true;
    bool effectsPitch = false;
    bool effectsTempo = false;
    bool effectsRate = false;
    int currentEffect = 0;           // 0 ... 3
    int rateStepMode = 0;            // 0 steps of 0.01, 1 semitones
    int reverbAlgorithm = 0;         // 0 off, 1 Freeverb, 2 DX8, 3 I3DL2

    // [DSPEffects]
    std::string convolutionIR;       // impulse-response file, up to 259 characters

    // [RecentFiles] most recent first, at most kMaxRecentFiles
    std::vector<std::string> recentFiles;
};

// The process's settings.
AppSettings& TheSettings();
// Back to the defaults (tests, and a fresh start).
void ResetSettings();

// The enabled flag of seek-unit row 0 ... 11 (nullptr for other rows).
bool* SeekUnitFlag(AppSettings& s, int row);
bool SeekUnitEnabled(const AppSettings& s, int row);
// The first enabled row 0 ... 11, or 1 when none is enabled.
int FirstEnabledSeekUnit(const AppSettings& s);
// The load rule of CurrentSeek: a value outside 0 ... 11 or naming a disabled
// row becomes FirstEnabledSeekUnit.
void RepairCurrentSeek(AppSettings& s);
// Stream effect 0 ... 3 (Volume, Pitch, Tempo, Rate) in the cycle list.
bool* StreamEffectFlag(AppSettings& s, int index);
bool StreamEffectEnabled(const AppSettings& s, int index);
// The load rule of CurrentEffect: kept when 0 ... 3 and enabled, else the
// first enabled stream effect, else 0.
void RepairCurrentEffect(AppSettings& s);

// The settings file: $XDG_CONFIG_HOME/Tunelark/Tunelark.ini for an installed
// copy (installed.txt beside the executable; the folder is created), else
// Tunelark.ini beside the executable. Becomes the process's settings path.
std::string ResolveSettingsPath();
// The same rule for given folders (no folder is created).
std::string SettingsPathFor(const std::string& exeDir, const std::string& configHome,
                            bool installed);
// The process's settings path (empty before ResolveSettingsPath/UseSettingsPath).
const std::string& SettingsPath();
// Makes path the process's settings path (tests, tools).
void UseSettingsPath(const std::string& path);

// AllowMultipleInstances as the single-instance check reads it, straight from
// the resolved file, before LoadSettings.
bool ReadAllowMultipleInstances();

// Reads every section into TheSettings() with the load rules (resolves the
// path first unless ResolveSettingsPath or UseSettingsPath already ran). A missing file or key gives the defaults.
void LoadSettings();
// Writes every settings key, the effect switches and values and the recent
// files, in one atomic write of the file. Other sections stay as they are.
bool SaveSettings();

// The parts of the above that work on a document in memory.
void ReadSettings(const ini::Document& doc, AppSettings& s);
void WriteSettings(const AppSettings& s, ini::Document& doc);

// DSPEffects switches and impulse response, DSPParams values, recent files.
// Needs the effect parameter defaults set first.
void LoadEffectSettings();

// The playlist and the position within the current entry, when RememberState
// is on. Restore opens and plays the saved entry.
void RestorePlaylistState();
bool SavePlaylistState();

}  // namespace tl
