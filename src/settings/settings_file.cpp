// The settings record and its keys: load rules and save formats.

#include "settings/settings.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/ini/ini.h"
#include "platform/paths/paths.h"
#include "platform/secrets/secrets.h"

namespace tl {
namespace {

// The one record TheSettings hands out; ReadSettings fills it on load and ResetSettings replaces
// it with a default-built one.
AppSettings g_settings;
// Empty until ResolveSettingsPath or UseSettingsPath sets it; ResetSettings leaves it as it is.
std::string g_settingsPath;

// The API key as the file held it when protected, with the clear text it
// stood for; saved back unchanged while the key is unchanged, so a keyring
// that is locked this session never loses the stored key.
struct StoredApiKey {
    // The protected form as last read from the file or produced by Protect; empty when the file
    // held no protected key.
    std::string protectedText;
    // The clear text behind protectedText, empty when Unprotect failed.
    std::string plain;
    // True when plain is known to match protectedText: Unprotect succeeded on load, or Protect
    // produced protectedText this session.
    bool recovered = false;
};
// Cleared by each ReadApiKey and by ResetSettings, so state from an earlier file never decides how
// the next save writes the key.
StoredApiKey g_storedKey;

// Character caps passed as GetString's limit: DeviceName takes kDeviceNameChars, SoundFont and
// ConvolutionIR take kPathChars, and the longer paths, the template and the API key take
// kLongChars.
constexpr std::size_t kDeviceNameChars = 255;
constexpr std::size_t kPathChars = 259;
constexpr std::size_t kLongChars = 511;

// atof rules without the locale: blanks, a sign, the longest number prefix,
// 0 when there is none. Values that are not finite count as missing.
std::optional<double> ParseFloat(std::string_view text) {
    // Worked cases: " 2.5x" gives 2.5, "abc" gives 0, "+-3" gives 0, and "1e999" and "inf" give
    // nullopt. Only spaces and tabs are skipped, and one plus sign is taken off by hand because
    // from_chars accepts no leading plus.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    text.remove_prefix(i);
    bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    double v = 0.0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    // A number too large or too small for double counts as a missing key, so the caller's default
    // applies.
    if (res.ec == std::errc::result_out_of_range) return std::nullopt;
    // No number at the start gives 0, as atof returns.
    if (res.ec != std::errc()) return 0.0;
    // After a stripped plus, a minus means text such as "+-3", which atof reads as 0; from_chars
    // alone would have parsed -3.
    if (plus && !text.empty() && text.front() == '-') return 0.0;
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// Reads at most 32 characters. Empty or missing text gives def, but unparseable text gives 0
// because ParseFloat returns 0 for it. Example: Rate "abc" reads as 0 and ReadSettings raises it
// to 0.25, while Rate "1e999" keeps the default 1.0.
float ReadFloat(const ini::Document& d, const char* section, const char* key, float def) {
    std::string text = d.GetString(section, key, "", 32);
    if (text.empty()) return def;
    std::optional<double> v = ParseFloat(text);
    return v ? static_cast<float>(*v) : def;
}

// Fixed notation with exactly the given number of decimals, with no locale involved (3.14159 with
// 2 gives "3.14"); "0" when to_chars reports an error.
std::string FormatFixed(double v, int decimals) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("0");
}

// Any non-zero integer counts as true, so "2" and "-1" both read as on; def is passed as 1 or 0,
// so a missing key yields def.
bool ReadBool(const ini::Document& d, const char* section, const char* key, bool def) {
    return d.GetInt(section, key, def ? 1 : 0) != 0;
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
float ClampF(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// "above n (unsigned) becomes 0"
int UnsignedAtMost(std::int32_t v, std::uint32_t max) { return static_cast<std::uint32_t>(v) > max ? 0 : v; }

// Integers are written with to_string and bools as "1" or "0", so ReadBool's non-zero test reads
// them back unchanged.
void PutInt(ini::Document& d, const char* section, const char* key, long long v) {
    d.WriteString(section, key, std::to_string(v));
}
void PutBool(ini::Document& d, const char* section, const char* key, bool v) {
    d.WriteString(section, key, v ? "1" : "0");
}
// Floats go through FormatFixed, so the file never holds exponent notation or a locale's decimal
// comma.
void PutFloat(ini::Document& d, const char* section, const char* key, double v, int decimals) {
    d.WriteString(section, key, FormatFixed(v, decimals));
}
void PutText(ini::Document& d, const char* section, const char* key, const std::string& v) {
    d.WriteString(section, key, v);
}

// Percent for the file: "%d" of fraction x 100 + 0.5.
long long Percent(float fraction) { return static_cast<long long>(static_cast<double>(fraction) * 100.0 + 0.5); }

void ReadApiKey(const ini::Document& d, AppSettings& s) {
    // Starts from nothing, so a key cached from a previously read document cannot be reused.
    g_storedKey = {};
    std::string raw = d.GetString("YouTube", "ApiKey", "", kLongChars);
    // A clear-text key is taken as it is and g_storedKey stays empty, so ApiKeyForFile protects it
    // afresh at the next save.
    if (!secrets::IsProtected(raw)) {
        s.apiKey = raw;  // written back protected at the next save
        return;
    }
    g_storedKey.protectedText = raw;
    // When Unprotect fails, plain and s.apiKey become empty and recovered stays false, while
    // protectedText keeps the file's text for the next save.
    std::optional<std::string> plain = secrets::Unprotect(raw, secrets::DefaultKeyDir());
    g_storedKey.recovered = plain.has_value();
    g_storedKey.plain = plain.value_or("");
    s.apiKey = g_storedKey.plain;
}

// Chooses the ApiKey text to write. Trace: the file held protected text P for "abc" and Unprotect
// failed, so apiKey is empty and recovered is false; saving returns P again. Had Unprotect
// succeeded, an unchanged "abc" also returns P without a new Protect call, and an emptied key
// writes nothing.
std::string ApiKeyForFile(const std::string& key) {
    // An empty key means removal only when the stored key was readable; otherwise it stands for an
    // unread key, and protectedText is kept.
    if (key.empty()) {
        // A stored key that could not be read this session is kept.
        return g_storedKey.recovered ? std::string() : g_storedKey.protectedText;
    }
    // Same clear text as the readable stored key: its protected form is reused instead of
    // protecting again.
    if (!g_storedKey.protectedText.empty() && g_storedKey.recovered && key == g_storedKey.plain) {
        return g_storedKey.protectedText;
    }
    // A new or changed key is protected under the name ApiKey; on success the cache is updated, so
    // a second save reuses the result.
    std::string stored = secrets::Protect("ApiKey", key, secrets::DefaultKeyDir());
    if (stored.empty()) return g_storedKey.protectedText;  // never in clear
    g_storedKey.protectedText = stored;
    g_storedKey.plain = key;
    g_storedKey.recovered = true;
    return stored;
}

}  // namespace

// Every caller gets the same process-wide record.
AppSettings& TheSettings() { return g_settings; }

// Also forgets the cached API key, so the next save protects the key anew; the settings path is
// kept.
void ResetSettings() {
    g_settings = AppSettings{};
    g_storedKey = {};
}

// Rows follow the field order from seek1s to seek10t. The pointer table is rebuilt on each call,
// and any row outside 0 ... 11, the chapter row 12 included, gives nullptr.
bool* SeekUnitFlag(AppSettings& s, int row) {
    bool* flags[kSettingsSeekRows] = {&s.seek1s, &s.seek5s,  &s.seek10s, &s.seek30s, &s.seek1m, &s.seek5m,
                                      &s.seek10m, &s.seek30m, &s.seek1h, &s.seek1t, &s.seek5t, &s.seek10t};
    return row >= 0 && row < kSettingsSeekRows ? flags[row] : nullptr;
}

bool SeekUnitEnabled(const AppSettings& s, int row) {
    // The const_cast only reuses the lookup; the flag is read, never written.
    bool* f = SeekUnitFlag(const_cast<AppSettings&>(s), row);
    return f && *f;
}

// Example: with only seek30s and seek1m on, the result is 3. With every row off it is 1, even
// though row 1 is itself disabled.
int FirstEnabledSeekUnit(const AppSettings& s) {
    for (int row = 0; row < kSettingsSeekRows; ++row) {
        if (SeekUnitEnabled(s, row)) return row;
    }
    return 1;
}

void RepairCurrentSeek(AppSettings& s) {
    // Example: CurrentSeek 12 (the chapter row), or 4 with seek1m off, becomes the first enabled
    // row, which is 1 with the default flags.
    if (s.currentSeek < 0 || s.currentSeek >= kSettingsSeekRows || !SeekUnitEnabled(s, s.currentSeek)) {
        s.currentSeek = FirstEnabledSeekUnit(s);
    }
}

// Indices 0 ... 3 map to effectsVolume, effectsPitch, effectsTempo and effectsRate; any other
// index gives nullptr.
bool* StreamEffectFlag(AppSettings& s, int index) {
    bool* flags[kStreamEffectCount] = {&s.effectsVolume, &s.effectsPitch, &s.effectsTempo, &s.effectsRate};
    return index >= 0 && index < kStreamEffectCount ? flags[index] : nullptr;
}

bool StreamEffectEnabled(const AppSettings& s, int index) {
    bool* f = StreamEffectFlag(const_cast<AppSettings&>(s), index);
    return f && *f;
}

// Example: CurrentEffect 2 with only Pitch on becomes 1; CurrentEffect 7 reads as disabled and is
// searched for in the same way.
void RepairCurrentEffect(AppSettings& s) {
    if (StreamEffectEnabled(s, s.currentEffect)) return;
    // Zero stays when no effect is enabled, even though Volume is then off.
    s.currentEffect = 0;
    for (int i = 0; i < kStreamEffectCount; ++i) {
        if (StreamEffectEnabled(s, i)) {
            s.currentEffect = i;
            return;
        }
    }
}

// An installed copy with an empty configHome falls back to the executable's folder, as a portable
// copy does.
std::string SettingsPathFor(const std::string& exeDir, const std::string& configHome, bool installed) {
    if (installed && !configHome.empty()) return paths::Join(paths::Join(configHome, "Tunelark"), "Tunelark.ini");
    return paths::Join(exeDir, "Tunelark.ini");
}

std::string ResolveSettingsPath() {
    const std::string exeDir = paths::ExecutableDir();
    const std::string config = paths::ConfigHome();
    const bool installed = paths::HasInstalledMarker(exeDir);
    // The config folder is created with mode 0700; when that fails, the file beside the executable
    // is used instead.
    if (installed && !config.empty() && paths::EnsureDir(paths::Join(config, "Tunelark"), 0700)) {
        g_settingsPath = SettingsPathFor(exeDir, config, true);
    } else {
        g_settingsPath = SettingsPathFor(exeDir, config, false);
    }
    return g_settingsPath;
}

const std::string& SettingsPath() { return g_settingsPath; }

// No check is made; an empty path sends the next LoadDocument back to ResolveSettingsPath.
void UseSettingsPath(const std::string& path) { g_settingsPath = path; }

// Every field except recentFiles is overwritten, each from its key or from a default.
void ReadSettings(const ini::Document& d, AppSettings& s) {
    // A default-built record supplies the fallback for most keys, so the struct's initializers
    // decide what a missing key means.
    const AppSettings def;
    const char* P = "Playback";
    s.deviceName = d.GetString(P, "DeviceName", "", kDeviceNameChars);
    // A negative rewind is raised to 0.
    s.rewindOnPauseMs = std::max(0, d.GetInt(P, "RewindOnPauseMs", def.rewindOnPauseMs));
    s.allowAmplify = ReadBool(d, P, "AllowAmplify", def.allowAmplify);
    s.rememberState = ReadBool(d, P, "RememberState", def.rememberState);
    s.rememberPosMinutes = d.GetInt(P, "RememberPosMinutes", def.rememberPosMinutes);
    s.bringToFront = ReadBool(d, P, "BringToFront", def.bringToFront);
    s.minimizeToTray = ReadBool(d, P, "MinimizeToTray", def.minimizeToTray);
    s.loadFolder = ReadBool(d, P, "LoadFolder", def.loadFolder);
    s.registerFileTypes = ReadBool(d, P, "RegisterFileTypes", def.registerFileTypes);
    // Stored as an integer percent with its own default of 2. Example: 50 gives 0.5, clamped to
    // 0.25; 0 becomes 0.01.
    s.volumeStep = ClampF(static_cast<float>(d.GetInt(P, "VolumeStep", 2)) / 100.0f, 0.01f, 0.25f);
    s.showTitleInWindow = ReadBool(d, P, "ShowTitleInWindow", def.showTitleInWindow);
    // AllowAmplify must already be read, because it sets the ceiling. Volume is taken as unsigned,
    // so 250 gives 2.5 with amplify on and 1.0 without, and -1 wraps to 4294967295, which clamps
    // to the ceiling.
    const auto volume = static_cast<std::uint32_t>(d.GetInt(P, "Volume", 100));
    s.playbackVolume = ClampF(static_cast<float>(volume / 100.0), 0.0f, s.allowAmplify ? 4.0f : 1.0f);
    // Pitch, Tempo and Rate are fractional text, read with ReadFloat and clamped to the ranges
    // noted on their fields.
    s.playbackPitch = ClampF(ReadFloat(d, P, "Pitch", 0.0f), -12.0f, 12.0f);
    s.playbackTempo = ClampF(ReadFloat(d, P, "Tempo", 0.0f), -75.0f, 200.0f);
    s.playbackRate = ClampF(ReadFloat(d, P, "Rate", 1.0f), 0.25f, 4.0f);

    const char* A = "Advanced";
    s.bufferSize = Clamp(d.GetInt(A, "BufferSize", def.bufferSize), 100, 5000);
    s.updatePeriod = Clamp(d.GetInt(A, "UpdatePeriod", def.updatePeriod), 5, 500);
    // Example: 3, or -1 (above 2 as unsigned), gives 0 rather than the nearest bound as Clamp
    // would.
    s.tempoAlgorithm = UnsignedAtMost(d.GetInt(A, "TempoAlgorithm", def.tempoAlgorithm), 2);
    s.legacyVolume = ReadBool(d, A, "LegacyVolume", def.legacyVolume);
    s.disableBatchDelay = ReadBool(d, A, "DisableBatchDelay", def.disableBatchDelay);

    const char* ST = "SoundTouch";
    s.antiAliasFilter = ReadBool(d, ST, "AntiAliasFilter", def.antiAliasFilter);
    s.aaFilterLength = Clamp(d.GetInt(ST, "AAFilterLength", def.aaFilterLength), 8, 128);
    s.quickAlgorithm = ReadBool(d, ST, "QuickAlgorithm", def.quickAlgorithm);
    s.sequenceMs = Clamp(d.GetInt(ST, "SequenceMs", def.sequenceMs), 0, 200);
    s.seekWindowMs = Clamp(d.GetInt(ST, "SeekWindowMs", def.seekWindowMs), 0, 100);
    s.overlapMs = Clamp(d.GetInt(ST, "OverlapMs", def.overlapMs), 0, 50);
    s.preventClick = ReadBool(d, ST, "PreventClick", def.preventClick);
    s.algorithm = Clamp(d.GetInt(ST, "Algorithm", def.algorithm), 0, 2);

    s.nonlinearSpeedup = ReadBool(d, "Speedy", "NonlinearSpeedup", def.nonlinearSpeedup);
    // Preset uses Clamp, so 5 becomes 1 here, unlike TempoAlgorithm.
    s.preset = Clamp(d.GetInt("Signalsmith", "Preset", def.preset), 0, 1);
    s.tonalityLimit = Clamp(d.GetInt("Signalsmith", "TonalityLimit", def.tonalityLimit), 0, 20000);
    s.reverbAlgorithm = Clamp(d.GetInt("Effects", "ReverbAlgorithm", def.reverbAlgorithm), 0, 3);

    s.soundFont = d.GetString("MIDI", "SoundFont", "", kPathChars);
    s.maxVoices = Clamp(d.GetInt("MIDI", "MaxVoices", def.maxVoices), 1, 1000);
    s.sincInterp = ReadBool(d, "MIDI", "SincInterp", def.sincInterp);

    // The equalizer frequencies accept any finite value; no range is applied.
    s.eqBassFreq = ReadFloat(d, A, "EQBassFreq", def.eqBassFreq);
    s.eqMidFreq = ReadFloat(d, A, "EQMidFreq", def.eqMidFreq);
    s.eqTrebleFreq = ReadFloat(d, A, "EQTrebleFreq", def.eqTrebleFreq);

    s.ytdlpPath = d.GetString("YouTube", "YtdlpPath", "", kLongChars);
    // Also resets and refills g_storedKey, which the later save depends on.
    ReadApiKey(d, s);

    s.radioBrowserHost = d.GetString("Radio", "RadioBrowserHost", "", 255);
    s.tuneInHost = d.GetString("Radio", "TuneInHost", "", 255);
    s.iHeartRadioHost = d.GetString("Radio", "IHeartRadioHost", "", 255);

    s.updateHost = d.GetString("Update", "ReleaseHost", "", 255);
    s.updateCaFile = d.GetString("Update", "CaFile", "", kLongChars);

    s.downloadsPath = d.GetString("Downloads", "Path", "", kLongChars);
    s.organizeByFeed = ReadBool(d, "Downloads", "OrganizeByFeed", def.organizeByFeed);

    s.recordingPath = d.GetString("Recording", "Path", "", kLongChars);
    // A missing Template takes the strftime default from the default-built record.
    s.recordingTemplate = d.GetString("Recording", "Template", def.recordingTemplate, kLongChars);
    s.format = Clamp(d.GetInt("Recording", "Format", def.format), 0, 3);
    s.bitrate = d.GetInt("Recording", "Bitrate", def.bitrate);

    s.speechTrackChange = ReadBool(d, "Speech", "TrackChange", def.speechTrackChange);
    s.speechPlaybackChanges = ReadBool(d, "Speech", "PlaybackChanges", def.speechPlaybackChanges);
    s.speechVolume = ReadBool(d, "Speech", "Volume", def.speechVolume);
    s.speechEffect = ReadBool(d, "Speech", "Effect", def.speechEffect);

    s.shuffle = ReadBool(d, P, "Shuffle", def.shuffle);
    s.autoAdvance = ReadBool(d, P, "AutoAdvance", def.autoAdvance);
    s.repeatMode = UnsignedAtMost(d.GetInt(P, "RepeatMode", def.repeatMode), 2);
    s.playlistFollow = ReadBool(d, P, "PlaylistFollow", def.playlistFollow);
    s.checkForUpdates = ReadBool(d, P, "CheckForUpdates", def.checkForUpdates);
    s.allowMultipleInstances = ReadBool(d, P, "AllowMultipleInstances", def.allowMultipleInstances);

    static const char* const kSeekKeys[kSettingsSeekRows] = {"Seek1s",  "Seek5s",  "Seek10s", "Seek30s",
                                                             "Seek1m",  "Seek5m",  "Seek10m", "Seek30m",
                                                             "Seek1h",  "Seek1t",  "Seek5t",  "Seek10t"};
    for (int row = 0; row < kSettingsSeekRows; ++row) {
        *SeekUnitFlag(s, row) = ReadBool(d, "Movement", kSeekKeys[row], SeekUnitEnabled(def, row));
    }
    s.chapterSeek = ReadBool(d, "Movement", "ChapterSeek", def.chapterSeek);
    // The raw CurrentSeek is repaired only after all twelve flags are read, because the repair
    // tests them.
    s.currentSeek = d.GetInt("Movement", "CurrentSeek", def.currentSeek);
    RepairCurrentSeek(s);

    static const char* const kStreamKeys[kStreamEffectCount] = {"Volume", "Pitch", "Tempo", "Rate"};
    for (int i = 0; i < kStreamEffectCount; ++i) {
        *StreamEffectFlag(s, i) = ReadBool(d, "Effects", kStreamKeys[i], StreamEffectEnabled(def, i));
    }
    // CurrentEffect follows the same order: the four stream flags are read first.
    s.currentEffect = d.GetInt("Effects", "CurrentEffect", def.currentEffect);
    RepairCurrentEffect(s);
    // Anything but 0 or 1 becomes 0.
    s.rateStepMode = UnsignedAtMost(d.GetInt("Effects", "RateStepMode", def.rateStepMode), 1);

    // LoadEffectSettings reads this key again and then loads the impulse response.
    s.convolutionIR = d.GetString("DSPEffects", "ConvolutionIR", "", kPathChars);
}

// Puts keys into a document that already holds the file, so sections not named here stay. Formats:
// bools as 1 or 0, Volume and VolumeStep as integer percent, Pitch, Tempo and the EQ frequencies
// with one decimal, and Rate with two.
void WriteSettings(const AppSettings& s, ini::Document& d) {
    const char* P = "Playback";
    PutText(d, P, "DeviceName", s.deviceName);
    PutInt(d, P, "RewindOnPauseMs", s.rewindOnPauseMs);
    PutBool(d, P, "AllowAmplify", s.allowAmplify);
    PutBool(d, P, "RememberState", s.rememberState);
    PutInt(d, P, "RememberPosMinutes", s.rememberPosMinutes);
    PutBool(d, P, "BringToFront", s.bringToFront);
    PutBool(d, P, "MinimizeToTray", s.minimizeToTray);
    PutBool(d, P, "LoadFolder", s.loadFolder);
    PutBool(d, P, "RegisterFileTypes", s.registerFileTypes);
    // Example: a step of 0.02 is written as 2, and a volume of 1.5 as 150.
    PutInt(d, P, "VolumeStep", Percent(s.volumeStep));
    PutBool(d, P, "ShowTitleInWindow", s.showTitleInWindow);
    // Read back, 150 stays 1.5 only while AllowAmplify is on; otherwise ReadSettings clamps it to
    // 1.0.
    PutInt(d, P, "Volume", Percent(s.playbackVolume));
    PutFloat(d, P, "Pitch", s.playbackPitch, 1);
    PutFloat(d, P, "Tempo", s.playbackTempo, 1);
    // A rate of 0.333 is written as "0.33".
    PutFloat(d, P, "Rate", s.playbackRate, 2);

    const char* A = "Advanced";
    PutInt(d, A, "BufferSize", s.bufferSize);
    PutInt(d, A, "UpdatePeriod", s.updatePeriod);
    PutInt(d, A, "TempoAlgorithm", s.tempoAlgorithm);
    PutBool(d, A, "LegacyVolume", s.legacyVolume);
    PutBool(d, A, "DisableBatchDelay", s.disableBatchDelay);

    const char* ST = "SoundTouch";
    PutBool(d, ST, "AntiAliasFilter", s.antiAliasFilter);
    PutInt(d, ST, "AAFilterLength", s.aaFilterLength);
    PutBool(d, ST, "QuickAlgorithm", s.quickAlgorithm);
    PutInt(d, ST, "SequenceMs", s.sequenceMs);
    PutInt(d, ST, "SeekWindowMs", s.seekWindowMs);
    PutInt(d, ST, "OverlapMs", s.overlapMs);
    PutBool(d, ST, "PreventClick", s.preventClick);
    PutInt(d, ST, "Algorithm", s.algorithm);

    PutBool(d, "Speedy", "NonlinearSpeedup", s.nonlinearSpeedup);
    PutInt(d, "Signalsmith", "Preset", s.preset);
    PutInt(d, "Signalsmith", "TonalityLimit", s.tonalityLimit);
    PutInt(d, "Effects", "ReverbAlgorithm", s.reverbAlgorithm);

    PutText(d, "MIDI", "SoundFont", s.soundFont);
    PutInt(d, "MIDI", "MaxVoices", s.maxVoices);
    PutBool(d, "MIDI", "SincInterp", s.sincInterp);

    PutFloat(d, A, "EQBassFreq", s.eqBassFreq, 1);
    PutFloat(d, A, "EQMidFreq", s.eqMidFreq, 1);
    PutFloat(d, A, "EQTrebleFreq", s.eqTrebleFreq, 1);

    PutText(d, "YouTube", "YtdlpPath", s.ytdlpPath);
    // The clear apiKey is never written itself; ApiKeyForFile returns an empty string, the kept
    // protected text or a fresh Protect result.
    PutText(d, "YouTube", "ApiKey", ApiKeyForFile(s.apiKey));

    // Directory hosts are written only when set, so the public defaults
    // can change with the build.
    if (!s.radioBrowserHost.empty()) PutText(d, "Radio", "RadioBrowserHost", s.radioBrowserHost);
    if (!s.tuneInHost.empty()) PutText(d, "Radio", "TuneInHost", s.tuneInHost);
    if (!s.iHeartRadioHost.empty()) PutText(d, "Radio", "IHeartRadioHost", s.iHeartRadioHost);
    // The Update keys follow the same rule: an empty value writes nothing, so whatever the loaded
    // document holds for that key stays in the file.
    if (!s.updateHost.empty()) PutText(d, "Update", "ReleaseHost", s.updateHost);
    if (!s.updateCaFile.empty()) PutText(d, "Update", "CaFile", s.updateCaFile);

    PutText(d, "Downloads", "Path", s.downloadsPath);
    PutBool(d, "Downloads", "OrganizeByFeed", s.organizeByFeed);

    PutText(d, "Recording", "Path", s.recordingPath);
    PutText(d, "Recording", "Template", s.recordingTemplate);
    PutInt(d, "Recording", "Format", s.format);
    PutInt(d, "Recording", "Bitrate", s.bitrate);

    PutBool(d, "Speech", "TrackChange", s.speechTrackChange);
    PutBool(d, "Speech", "PlaybackChanges", s.speechPlaybackChanges);
    PutBool(d, "Speech", "Volume", s.speechVolume);
    PutBool(d, "Speech", "Effect", s.speechEffect);

    PutBool(d, P, "Shuffle", s.shuffle);
    PutBool(d, P, "AutoAdvance", s.autoAdvance);
    PutInt(d, P, "RepeatMode", s.repeatMode);
    PutBool(d, P, "PlaylistFollow", s.playlistFollow);
    PutBool(d, P, "CheckForUpdates", s.checkForUpdates);
    PutBool(d, P, "AllowMultipleInstances", s.allowMultipleInstances);

    static const char* const kSeekKeys[kSettingsSeekRows] = {"Seek1s",  "Seek5s",  "Seek10s", "Seek30s",
                                                             "Seek1m",  "Seek5m",  "Seek10m", "Seek30m",
                                                             "Seek1h",  "Seek1t",  "Seek5t",  "Seek10t"};
    // Flags are written through SeekUnitEnabled in row order, matching the keys of the read table.
    for (int row = 0; row < kSettingsSeekRows; ++row) PutBool(d, "Movement", kSeekKeys[row], SeekUnitEnabled(s, row));
    PutBool(d, "Movement", "ChapterSeek", s.chapterSeek);
    // CurrentSeek is written as it is, 12 included; the next load turns 12 into the first enabled
    // row.
    PutInt(d, "Movement", "CurrentSeek", s.currentSeek);

    static const char* const kStreamKeys[kStreamEffectCount] = {"Volume", "Pitch", "Tempo", "Rate"};
    for (int i = 0; i < kStreamEffectCount; ++i) PutBool(d, "Effects", kStreamKeys[i], StreamEffectEnabled(s, i));
    PutInt(d, "Effects", "CurrentEffect", s.currentEffect);
    PutInt(d, "Effects", "RateStepMode", s.rateStepMode);
}

}  // namespace tl
