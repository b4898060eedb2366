/*
 * Backs the Options dialog without any toolkit: a fixed table of controls, each with an id, a tab,
 * a kind, a label and combo items, is built once and looked up by id. Constructing an OptionsModel
 * reads the current settings, the audio device list and the effect state into three maps keyed by
 * control id: check states, combo item indexes and edit texts. The dialog reads and changes those
 * maps through the getters and setters. Press runs a button's action at once. Apply checks every
 * value and writes it back to the settings, pushes engine and BASS changes, then saves, so the
 * order is construct, edit, Apply.
 */
#include "app/options_model.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/desktop.h"
#include "core/host.h"
#include "app/hotkeys.h"
#include "app/seek_units.h"
#include "core/speech_queue.h"
#include "app/status.h"
#include "audio/effects/effect_params.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/transport.h"
#include "db/database.h"
#include "platform/audio/bass.h"
#include "platform/paths/paths.h"
#include "settings/settings.h"

namespace tl {

namespace {

using K = OptionKind;

// Tabs.
enum : int { kPlayback, kRecording, kDownloads, kSpeech, kMovement, kHotkeysTab, kEffects, kAdvanced,
             kYouTube, kSoundTouch, kSpeedy, kSignalsmith, kMidi };

// Item values of the combos whose items stand for numbers.
const std::vector<int> kRememberMinutes = {0, 5, 10, 20, 30, 45, 60};
// Item i of combo 506 stands for kVolumeSteps[i] percent, e.g. item 2 is 5%. The other lists map
// combo items to values the same way, and kRememberMinutes follows the items of 505, so item 0 is
// Off.
const std::vector<int> kVolumeSteps = {1, 2, 5, 10, 15, 20, 25};
const std::vector<int> kBitrates = {128, 160, 192, 224, 256, 320};
const std::vector<int> kBufferSizes = {100, 200, 300, 500, 1000, 2000};
const std::vector<int> kUpdatePeriods = {5, 10, 20, 50, 100, 200};
const std::vector<int> kAaLengths = {8, 16, 32, 64, 128};

// Formats each value with a one-int printf format, so item i of the combo reads as values[i], e.g.
// "%d%%" turns 5 into "5%". Building the items from the same list that Apply indexes keeps the
// text and the value aligned.
std::vector<std::string> Texts(const std::vector<int>& values, const char* format) {
    std::vector<std::string> out;
    for (int v : values) {
        char buf[32];
        std::snprintf(buf, sizeof buf, format, v);
        out.push_back(buf);
    }
    return out;
}

// Movement check boxes of seek-unit rows 0 ... 11, in row order.
std::vector<OptionControl> MovementControls() {
    std::vector<OptionControl> out;
    // Adds one check box per seek unit, with that unit's own id and name, and then the chapter row
    // last.
    for (const SeekUnit& u : kSeekUnits) out.push_back({u.checkBoxId, kMovement, K::Check, u.name, {}});
    out.push_back({kChapterSeekCheckBox, kMovement, K::Check, "1 c&hapter (if available)", {}});
    return out;
}

// The trailing number of an Edit entry matches the character cut Apply uses for the same field,
// e.g. 511 for 830 and 259 for 980.
std::vector<OptionControl> BuildControls() {
    std::vector<OptionControl> c = {
        {502, kPlayback, K::Choice, "&Output device:", {}},
        {503, kPlayback, K::Check, "&Allow volume above 100%", {}},
        {504, kPlayback, K::Check, "&Remember playback state on exit", {}},
        {505, kPlayback, K::Choice, "Remember p&osition if longer than:",
         {"Off", "5 minutes", "10 minutes", "20 minutes", "30 minutes", "45 minutes", "60 minutes"}},
        {531, kPlayback, K::Check, "&Bring window to front when opening files", {}},
        {532, kPlayback, K::Check, "&Load all files in folder when opening single file", {}},
        {539, kPlayback, K::Check, "&Minimize to system tray", {}},
        {507, kPlayback, K::Check, "Show &track name in window title", {}},
        {901, kPlayback, K::Check, "Auto-ad&vance to next playlist item", {}},
        {904, kPlayback, K::Check, "&Follow playback in playlist dialog", {}},
        {998, kPlayback, K::Check, "Check for &updates on startup", {}},
        {999, kPlayback, K::Check, "Allow &multiple instances", {}},
        {548, kPlayback, K::Check, "Register all supported &file types", {}},
        {902, kPlayback, K::Number, "Re&wind on pause (ms):", {}, 10},
        {506, kPlayback, K::Choice, "Volu&me step:", Texts(kVolumeSteps, "%d%%")},

        {830, kRecording, K::Edit, "&Output folder:", {}, 511},
        {831, kRecording, K::Button, "&Browse...", {}},
        {832, kRecording, K::Edit, "Filename &template:", {}, 511},
        {833, kRecording, K::Choice, "&Format:", {"WAV (lossless)", "MP3", "OGG Vorbis", "FLAC (lossless)"}},
        {834, kRecording, K::Choice, "&Bitrate:", Texts(kBitrates, "%d kbps")},

        {980, kDownloads, K::Edit, "&Downloads folder:", {}, 259},
        {981, kDownloads, K::Button, "&Browse...", {}},
        {982, kDownloads, K::Check, "&Organize downloads into folders by feed title", {}},

        {840, kSpeech, K::Check, "&Announce track changes", {}},
        {841, kSpeech, K::Check, "Speak &volume when adjusted", {}},
        {842, kSpeech, K::Check, "Speak &effect value when adjusted", {}},
        {843, kSpeech, K::Check, "Announce &playback changes", {}},
    };
    // Puts the Movement page's check boxes after the Speech entries and before the rest of the
    // table.
    for (OptionControl& m : MovementControls()) c.push_back(std::move(m));
    const std::vector<OptionControl> rest = {
        {kHotkeysEnableId, kHotkeysTab, K::Check, "&Enable global hotkeys", {}},
        {kHotkeysListId, kHotkeysTab, K::List, "Global hotkeys", {}},
        {kHotkeysAddId, kHotkeysTab, K::Button, "&Add...", {}},
        {kHotkeysEditId, kHotkeysTab, K::Button, "&Edit...", {}},
        {kHotkeysRemoveId, kHotkeysTab, K::Button, "&Remove", {}},

        {550, kEffects, K::Check, "&Volume (0-400%)", {}},
        {551, kEffects, K::Check, "&Pitch (-12 to +12 semitones)", {}},
        {552, kEffects, K::Check, "&Tempo (-50% to +100%)", {}},
        {553, kEffects, K::Check, "Playback &Rate (0.5x - 2x)", {}},
        {554, kEffects, K::Choice, "Step:", {"0.01x", "Semitone"}},
        {560, kEffects, K::Choice, "Re&verb:", {"Off", "Freeverb (Musical)", "DX8 (DirectX)", "I3DL2 (Environmental)"}},
        {561, kEffects, K::Check, "&Echo", {}},
        {562, kEffects, K::Check, "E&Q (Bass/Mid/Treble)", {}},
        {563, kEffects, K::Check, "&Compressor", {}},
        {564, kEffects, K::Check, "&Stereo Width (0-200%)", {}},
        {565, kEffects, K::Check, "Ce&nter Cancel (-100 to +100%)", {}},
        {566, kEffects, K::Check, "&3D Audio (HRTF/Binaural)", {}},
        {920, kEffects, K::Check, "Co&nvolution Reverb", {}},
        {921, kEffects, K::Static, "IR File:", {}},
        {922, kEffects, K::Button, "...", {}},

        {570, kAdvanced, K::Choice, "&Buffer size:", Texts(kBufferSizes, "%d ms")},
        {571, kAdvanced, K::Choice, "&Update period:", Texts(kUpdatePeriods, "%d ms")},
        {572, kAdvanced, K::Choice, "Tempo/pitch &algorithm (changes apply on next file load):",
         {"SoundTouch (BASS_FX) - Fast, good for speech", "Speedy (Google) - Nonlinear speech speedup",
          "Signalsmith Stretch - High quality time/pitch"}},
        {573, kAdvanced, K::Number, "Bass (20-500):", {}, 16},
        {574, kAdvanced, K::Number, "Mid (200-5k):", {}, 16},
        {575, kAdvanced, K::Number, "Treble (2k-20k):", {}, 16},
        {576, kAdvanced, K::Check, "&Legacy volume (logarithmic curve, does not affect recordings)", {}},
        {577, kAdvanced, K::Check, "Disable &batch delay (only catches one file at a time)", {}},
        {578, kAdvanced, K::Button, "Reset station/podcast &order to alphabetical", {}},

        {760, kYouTube, K::Edit, "&yt-dlp path:", {}, 511},
        {761, kYouTube, K::Button, "&Browse...", {}},
        {762, kYouTube, K::Password, "YouTube Data &API key (optional, enables search):", {}, 511},

        {580, kSoundTouch, K::Check, "&Anti-alias filter", {}},
        {581, kSoundTouch, K::Choice, "AA filter &length:", Texts(kAaLengths, "%d")},
        {582, kSoundTouch, K::Check, "&Quick algorithm (lower quality, less CPU)", {}},
        {586, kSoundTouch, K::Check, "&Prevent click (reduces artifacts)", {}},
        {587, kSoundTouch, K::Choice, "&Interpolation:", {"Linear", "Cubic", "Shannon"}},
        {583, kSoundTouch, K::Number, "&Sequence (ms):", {}, 10},
        {584, kSoundTouch, K::Number, "See&k window:", {}, 10},
        {585, kSoundTouch, K::Number, "&Overlap:", {}, 10},

        {610, kSpeedy, K::Check, "&Enable nonlinear speedup (recommended for speech)", {}},
        {611, kSpeedy, K::Note, "Speedy uses nonlinear speedup optimized for speech.", {}},
        {612, kSpeedy, K::Note, "It compresses vowels more than consonants for clarity.", {}},

        {614, kSignalsmith, K::Note, "Signalsmith Stretch settings (changes apply on next file load):", {}},
        {615, kSignalsmith, K::Choice, "&Quality preset:", {"Default (higher quality)", "Cheaper (lower CPU)"}},
        {616, kSignalsmith, K::Number, "&Tonality limit (Hz, 0 = auto):", {}, 10},
        {617, kSignalsmith, K::Note, "Use 0 for automatic, or 4000-8000 for speech, 8000-16000 for music.", {}},

        {620, kMidi, K::Edit, "&SoundFont (.sf2/.sf3):", {}, 259},
        {621, kMidi, K::Button, "&Browse...", {}},
        {622, kMidi, K::Number, "Ma&x voices (polyphony):", {}, 10},
        {623, kMidi, K::Check, "Use s&inc interpolation (higher quality, more CPU)", {}},
    };
    c.insert(c.end(), rest.begin(), rest.end());
    return c;
}

// Check boxes that mirror one settings field each.
struct FlagBinding {
    // A pointer to a settings member lets the constructor read and Apply write each flag with
    // s.*f.field, one loop in each direction.
    int id;
    bool AppSettings::*field;
};
// Apply writes these flags before RefreshTitle, so a change to showTitleInWindow shows in the
// title during the same Apply. Box 548 is kept out of the list because its value goes through
// ApplyFileTypeChoice.
const FlagBinding kPlaybackFlags[] = {
    {503, &AppSettings::allowAmplify},     {504, &AppSettings::rememberState},
    {531, &AppSettings::bringToFront},     {532, &AppSettings::loadFolder},
    {539, &AppSettings::minimizeToTray},   {507, &AppSettings::showTitleInWindow},
    {901, &AppSettings::autoAdvance},      {904, &AppSettings::playlistFollow},
    {998, &AppSettings::checkForUpdates},  {999, &AppSettings::allowMultipleInstances},
};
// Apply writes these flags near its end, with the Speech, SoundTouch, Speedy and MIDI fields.
const FlagBinding kLaterFlags[] = {
    {840, &AppSettings::speechTrackChange}, {841, &AppSettings::speechVolume},
    {842, &AppSettings::speechEffect},      {843, &AppSettings::speechPlaybackChanges},
    {580, &AppSettings::antiAliasFilter},
    {582, &AppSettings::quickAlgorithm},    {586, &AppSettings::preventClick},
    {610, &AppSettings::nonlinearSpeedup},  {623, &AppSettings::sincInterp},
};
// DSP switches on the Effects page: check box -> effect group.
const std::pair<int, int> kDspBoxes[] = {
    {561, kGroupEcho}, {562, kGroupEq}, {563, kGroupCompressor}, {564, kGroupStereoWidth},
    {565, kGroupCenterCancel}, {566, kGroupSpatial}, {920, kGroupConvolution},
};
// Entry i is the check box of stream effect i. Going by the labels, these are volume, pitch, tempo
// and rate.
constexpr int kStreamBoxes[kStreamEffectCount] = {550, 551, 552, 553};

// Returns the text after the last '/' or '\', e.g. "C:\ir\hall.wav" gives "hall.wav". A path with
// no separator comes back whole, and a trailing separator gives an empty name.
std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Whole(long long v) { return std::to_string(v); }

}  // namespace

// ---- the rules ----

bool ParseWholeNumber(const std::string& text, long long lo, long long hi, long long& out) {
    // Trims spaces and tabs and allows one leading '+'. from_chars must then consume everything up
    // to the trimmed end. For example, " +42 " with range 0..200 gives 42, while "4x", an empty
    // text and an all-blank text fail. On any failure out is left unchanged, so callers keep the
    // old value.
    const size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return false;
    // b was found, so this search also finds a character and e is greater than b.
    const size_t e = text.find_last_not_of(" \t") + 1;
    const char* first = text.data() + b;
    if (*first == '+') ++first;
    long long v = 0;
    auto res = std::from_chars(first, text.data() + e, v);
    if (res.ec != std::errc() || res.ptr != text.data() + e) return false;
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

bool ParseDecimal(const std::string& text, double lo, double hi, double& out) {
    const size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return false;
    const size_t e = text.find_last_not_of(" \t") + 1;
    const char* first = text.data() + b;
    if (*first == '+') ++first;
    double v = 0;
    // With the fixed format, "1e3" stops at 'e' and fails the end check. from_chars can still
    // accept "inf" and "nan". The isfinite test rejects them, and it is needed because a NaN
    // compares false against both bounds and would pass the range check.
    auto res = std::from_chars(first, text.data() + e, v, std::chars_format::fixed);
    if (res.ec != std::errc() || res.ptr != text.data() + e || !std::isfinite(v)) return false;
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

// Counts characters as bytes that are not UTF-8 continuation bytes (10xxxxxx). It cuts at the
// start byte of character maxChars + 1, so a multi-byte character is never split. For example,
// "héllo" with maxChars 2 gives "hé", which is 3 bytes. A maxChars of zero or less returns the
// text unchanged.
std::string CutToChars(const std::string& text, int maxChars) {
    if (maxChars <= 0) return text;
    int chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == maxChars) return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

// Returns the index of value, else the index of fallback, else -1. For example, a bitrate of 200
// is not in kBitrates, so the fallback 192 gives item 2.
int ItemOf(const std::vector<int>& values, int value, int fallback) {
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] == value) return int(i);
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] == fallback) return int(i);
    return -1;
}

const std::vector<std::string>& OptionsTabNames() {
    // The order matches the tab enum, so an OptionControl's tab value indexes this list.
    static const std::vector<std::string> names = {"Playback", "Recording", "Downloads", "Speech",
                                                   "Movement", "Global Hotkeys", "Effects", "Advanced",
                                                   "YouTube", "SoundTouch", "Speedy", "Signalsmith", "MIDI"};
    return names;
}

const std::vector<OptionControl>& OptionsControls() {
    // Built on the first call only. The references and pointers handed out by this function and
    // FindOptionControl stay valid for the rest of the program.
    static const std::vector<OptionControl> controls = BuildControls();
    return controls;
}

// Linear search that returns the first entry with the id, or null.
const OptionControl* FindOptionControl(int id) {
    for (const OptionControl& c : OptionsControls())
        if (c.id == id) return &c;
    return nullptr;
}

// ---- opening values ----

OptionsModel::OptionsModel() {
    AppSettings& s = TheSettings();

    // Output devices from number 1 on; the current one, else the default.
    const int current = TheEngine().deviceIndex;
    // chosen and fallback are item indexes into deviceNumbers_, not BASS device numbers.
    int chosen = -1, fallback = -1;
    BASS_DEVICEINFO info{};
    // Counts from device 1 until BASS_GetDeviceInfo fails and skips disabled devices, so an item
    // index can differ from its device number. For example, with device 1 disabled, 2 the default
    // and 3 the current one, deviceNumbers_ is {2, 3} and chosen is 1.
    for (DWORD n = 1; BASS_GetDeviceInfo(n, &info); ++n) {
        if (!(info.flags & BASS_DEVICE_ENABLED)) continue;
        if (int(n) == current) chosen = int(deviceNumbers_.size());
        if ((info.flags & BASS_DEVICE_DEFAULT) && fallback < 0) fallback = int(deviceNumbers_.size());
        deviceNumbers_.push_back(int(n));
        deviceNames_.push_back(info.name != nullptr ? info.name : "");
    }
    // When the current device is not listed, the default device's item is chosen, else item 0,
    // else -1 if no device is enabled.
    if (chosen < 0) chosen = fallback >= 0 ? fallback : (deviceNumbers_.empty() ? -1 : 0);
    choices_[502] = chosen;

    for (const FlagBinding& f : kPlaybackFlags) checks_[f.id] = s.*f.field;
    for (const FlagBinding& f : kLaterFlags) checks_[f.id] = s.*f.field;
    checks_[548] = s.registerFileTypes;
    // A minutes value that is not in the list opens as item 0, Off.
    choices_[505] = ItemOf(kRememberMinutes, s.rememberPosMinutes, 0);
    texts_[902] = Whole(s.rewindOnPauseMs);
    // volumeStep is a fraction, so 0.05 becomes 5 and item 2. An unlisted step falls back to the
    // value 2%, which is item 1.
    choices_[506] = ItemOf(kVolumeSteps, int(std::lround(s.volumeStep * 100.0f)), 2);

    // Fills an empty recording path in the settings themselves, not only in the dialog's text.
    if (s.recordingPath.empty()) s.recordingPath = paths::MusicDir();
    texts_[830] = s.recordingPath;
    texts_[832] = s.recordingTemplate;
    // A format outside 0..3 opens as item 0 (WAV). The other range checks below work the same way.
    choices_[833] = s.format >= 0 && s.format <= 3 ? s.format : 0;
    choices_[834] = ItemOf(kBitrates, s.bitrate, 192);

    texts_[980] = s.downloadsPath;
    checks_[982] = s.organizeByFeed;

    // The pointer difference gives u's row in kSeekUnits.
    for (const SeekUnit& u : kSeekUnits) checks_[u.checkBoxId] = SeekUnitEnabled(s, int(&u - kSeekUnits.data()));
    checks_[kChapterSeekCheckBox] = s.chapterSeek;

    // The hotkeys switch is read from the hotkeys module, not from AppSettings.
    checks_[kHotkeysEnableId] = HotkeysEnabled();

    for (int i = 0; i < kStreamEffectCount; ++i) checks_[kStreamBoxes[i]] = StreamEffectEnabled(s, i);
    choices_[554] = s.rateStepMode == 1 ? 1 : 0;
    choices_[560] = s.reverbAlgorithm >= 0 && s.reverbAlgorithm <= 3 ? s.reverbAlgorithm : 0;
    // DSP check boxes reflect the engine's current group state.
    for (const auto& [box, group] : kDspBoxes) checks_[box] = IsEffectGroupEnabled(group);
    // Only the file name is shown; the full path stays in convolutionIR.
    texts_[921] = FileNameOf(s.convolutionIR);

    choices_[570] = ItemOf(kBufferSizes, s.bufferSize, 500);
    choices_[571] = ItemOf(kUpdatePeriods, s.updatePeriod, 100);
    choices_[572] = s.tempoAlgorithm >= 0 && s.tempoAlgorithm <= 2 ? s.tempoAlgorithm : 0;
    char freq[32];
    // "%.0f" shows each EQ frequency rounded to whole hertz.
    std::snprintf(freq, sizeof freq, "%.0f", double(s.eqBassFreq));
    texts_[573] = freq;
    std::snprintf(freq, sizeof freq, "%.0f", double(s.eqMidFreq));
    texts_[574] = freq;
    std::snprintf(freq, sizeof freq, "%.0f", double(s.eqTrebleFreq));
    texts_[575] = freq;
    checks_[576] = s.legacyVolume;
    checks_[577] = s.disableBatchDelay;

    texts_[760] = s.ytdlpPath;
    texts_[762] = s.apiKey;

    choices_[581] = ItemOf(kAaLengths, s.aaFilterLength, 32);
    // Unlike the other combos, an out-of-range interpolation opens as item 1 (Cubic).
    choices_[587] = s.algorithm >= 0 && s.algorithm <= 2 ? s.algorithm : 1;
    texts_[583] = Whole(s.sequenceMs);
    texts_[584] = Whole(s.seekWindowMs);
    texts_[585] = Whole(s.overlapMs);

    choices_[615] = s.preset == 1 ? 1 : 0;
    texts_[616] = Whole(s.tonalityLimit);

    texts_[620] = s.soundFont;
    texts_[622] = Whole(s.maxVoices);
}

// ---- values ----

bool OptionsModel::Checked(int id) const {
    // An id never set reads as unchecked.
    auto it = checks_.find(id);
    return it != checks_.end() && it->second;
}

int OptionsModel::Choice(int id) const {
    auto it = choices_.find(id);
    // A missing combo reads as -1, which Apply treats as "leave the setting unchanged".
    return it != choices_.end() ? it->second : -1;
}

std::string OptionsModel::Text(int id) const {
    auto it = texts_.find(id);
    return it != texts_.end() ? it->second : std::string();
}

std::vector<std::string> OptionsModel::Items(int id) const {
    // The device combo's items come from the enumeration done in the constructor, and every other
    // combo's items come from the static table.
    if (id == 502) return deviceNames_;
    const OptionControl* c = FindOptionControl(id);
    return c ? c->items : std::vector<std::string>{};
}

bool OptionsModel::Enabled(int id) const {
    if (id == 834) {
        const int format = Choice(833);
        // The bitrate combo is usable only while the format is item 1 (MP3) or 2 (OGG).
        return format == 1 || format == 2;  // MP3, OGG
    }
    return true;
}

void OptionsModel::SetChecked(int id, bool on) {
    checks_[id] = on;
    // The global hotkeys switch takes effect at once, while other boxes wait for Apply.
    if (id == kHotkeysEnableId) SetHotkeysEnabled(on);
}

void OptionsModel::SetChoice(int id, int index) {
    const int count = int(Items(id).size());
    // An index outside the control's items is stored as -1, so Apply skips that field. For
    // example, index 5 on a 3-item combo, or any index on a control with no items, gives -1.
    choices_[id] = index >= 0 && index < count ? index : -1;
}

void OptionsModel::SetText(int id, const std::string& text) { texts_[id] = text; }

// ---- actions that take effect at once ----

void OptionsModel::Press(int id) {
    // Button actions run at once, not at Apply. Without a host, the dialog buttons do nothing.
    WindowHost* host = Host();
    switch (id) {
        case 831:
        case 981: {
            if (host == nullptr) return;
            // 831 fills edit 830 and 981 fills edit 980. The current text is offered as the
            // starting folder, and a cancelled dialog (empty path) keeps the old text.
            const int edit = id == 831 ? 830 : 980;
            const std::string path = host->FolderDialog(
                id == 831 ? "Select recording output folder" : "Select downloads folder", Text(edit));
            if (!path.empty()) texts_[edit] = path;
            return;
        }
        case 761:
        case 621: {
            if (host == nullptr) return;
            FileDialogRequest r;
            if (id == 761) {
                r.title = "Select yt-dlp executable";
                r.filters = {{"Executables (yt-dlp*)", "yt-dlp*"}, {"All Files (*)", "*"}};
            } else {
                r.title = "Select SoundFont file";
                r.filters = {{"SoundFont Files (*.sf2;*.sf3;*.sfz)", "*.sf2;*.sf3;*.sfz"}, {"All Files (*)", "*"}};
            }
            const std::vector<std::string> chosen = host->OpenFileDialog(r);
            // Only the first chosen file is used: 761 fills edit 760 and 621 fills edit 620.
            if (!chosen.empty()) texts_[id == 761 ? 760 : 620] = chosen.front();
            return;
        }
        case 922: {
            if (host == nullptr) return;
            FileDialogRequest r;
            r.title = "Select Impulse Response file";
            r.filters = {{"IR Files (*.wav;*.flac;*.ogg;*.mp3)", "*.wav;*.flac;*.ogg;*.mp3"},
                         {"WAV Files (*.wav)", "*.wav"},
                         {"FLAC Files (*.flac)", "*.flac"},
                         {"All Files (*)", "*"}};
            const std::vector<std::string> chosen = host->OpenFileDialog(r);
            if (chosen.empty()) return;
            // The impulse response path goes straight into the settings, cut to 259 characters,
            // and is loaded now. Cancelling the Options dialog afterwards does not undo it, while
            // the shown name comes from the uncut path.
            TheSettings().convolutionIR = CutToChars(chosen.front(), 259);
            texts_[921] = FileNameOf(chosen.front());
            std::string error;
            // When loading fails, the error text, or a generic message if it is empty, is spoken,
            // and the setting keeps the new path.
            if (!LoadImpulseResponse(TheSettings().convolutionIR, &error))
                Speak(error.empty() ? "Could not load the impulse response" : error, true);
            return;
        }
        case 578:
            // Resets both orders at once and confirms by speech.
            ResetRadioOrder();
            ResetPodcastOrder();
            Speak("Order reset to alphabetical", true);
            return;
        default:
            return;
    }
}

// ---- OK ----

void OptionsModel::Apply() {
    AppSettings& s = TheSettings();
    long long whole = 0;
    double decimal = 0;

    // Playback page.
    const int deviceItem = Choice(502);
    // Turns the chosen item back into a BASS device number, or -1 when no item is chosen.
    const int device = deviceItem >= 0 && deviceItem < int(deviceNumbers_.size()) ? deviceNumbers_[size_t(deviceItem)] : -1;
    for (const FlagBinding& f : kPlaybackFlags) s.*f.field = Checked(f.id);
    RefreshTitle();
    // Any int is accepted and negatives are clamped to 0, so "-50" stores 0. Text that does not
    // parse keeps the old value.
    if (ParseWholeNumber(Text(902), -2147483647LL, 2147483647LL, whole)) s.rewindOnPauseMs = int(std::max(0LL, whole));
    s.downloadsPath = CutToChars(Text(980), 259);
    s.organizeByFeed = Checked(982);
    // A -1 choice leaves the setting as it was. The same guard appears on every combo below.
    if (Choice(506) >= 0) s.volumeStep = float(kVolumeSteps[size_t(Choice(506))]) / 100.0f;
    if (Choice(505) >= 0) s.rememberPosMinutes = kRememberMinutes[size_t(Choice(505))];

    // The device; the default device counts as the current one while none is chosen.
    int current = TheEngine().deviceIndex;
    // With no device chosen in the engine (-1), picking the device flagged as default counts as
    // unchanged. For example, deviceIndex -1 and chosen device 2 marked default makes current 2,
    // so ReinitDevice is not called.
    if (current == -1) {
        BASS_DEVICEINFO info{};
        if (device > 0 && BASS_GetDeviceInfo(DWORD(device), &info) && (info.flags & BASS_DEVICE_DEFAULT)) current = device;
    }
    if (device > 0 && device != current) ReinitDevice(device);
    // Turning amplification off pulls a volume above 100% back to exactly 1.0.
    if (!s.allowAmplify && CurrentVolume() > 1.0f) SetVolume(1.0f);

    // Movement page.
    for (size_t row = 0; row < kSeekUnits.size(); ++row) *SeekUnitFlag(s, int(row)) = Checked(kSeekUnits[row].checkBoxId);
    s.chapterSeek = Checked(kChapterSeekCheckBox);
    // If the current seek unit was just switched off, the current unit moves to the first enabled
    // one.
    if (s.currentSeek >= 0 && s.currentSeek < kSeekUnitRows && !SeekUnitEnabled(s, s.currentSeek))
        s.currentSeek = FirstEnabledSeekUnit(s);

    ApplyFileTypeChoice(Checked(548));

    // Effects page.
    for (int i = 0; i < kStreamEffectCount; ++i) SetStreamEnabled(i, Checked(kStreamBoxes[i]));
    if (Choice(554) >= 0) s.rateStepMode = Choice(554);
    // The current effect is repaired only when it is one of the stream effects, after their
    // switches changed.
    if (s.currentEffect >= 0 && s.currentEffect < kStreamEffectCount) RepairCurrentEffect(s);
    if (Choice(560) >= 0) SetReverbAlgorithm(Choice(560));
    for (const auto& [box, group] : kDspBoxes) SetDspEffectEnabled(group, Checked(box));

    // Advanced page.
    if (Choice(570) >= 0) {
        s.bufferSize = kBufferSizes[size_t(Choice(570))];
        BASS_SetConfig(BASS_CONFIG_BUFFER, DWORD(s.bufferSize));
    }
    if (Choice(571) >= 0) {
        s.updatePeriod = kUpdatePeriods[size_t(Choice(571))];
        BASS_SetConfig(BASS_CONFIG_UPDATEPERIOD, DWORD(s.updatePeriod));
    }
    if (Choice(572) >= 0) s.tempoAlgorithm = Choice(572);
    // A frequency outside its range keeps the old value, e.g. "600" for bass is rejected.
    if (ParseDecimal(Text(573), 20, 500, decimal)) s.eqBassFreq = float(decimal);
    if (ParseDecimal(Text(574), 200, 5000, decimal)) s.eqMidFreq = float(decimal);
    if (ParseDecimal(Text(575), 2000, 20000, decimal)) s.eqTrebleFreq = float(decimal);
    // ApplyLegacyVolumeChange runs only when the flag actually flips.
    if (Checked(576) != s.legacyVolume) {
        s.legacyVolume = Checked(576);
        ApplyLegacyVolumeChange();
    }
    s.disableBatchDelay = Checked(577);

    // YouTube, Recording, Speech, SoundTouch, Speedy, Signalsmith, MIDI.
    s.ytdlpPath = CutToChars(Text(760), 511);
    s.apiKey = CutToChars(Text(762), 511);
    s.recordingPath = CutToChars(Text(830), 511);
    s.recordingTemplate = CutToChars(Text(832), 511);
    if (Choice(833) >= 0) s.format = Choice(833);
    if (Choice(834) >= 0) s.bitrate = kBitrates[size_t(Choice(834))];
    for (const FlagBinding& f : kLaterFlags) s.*f.field = Checked(f.id);
    if (Choice(581) >= 0) s.aaFilterLength = kAaLengths[size_t(Choice(581))];
    if (Choice(587) >= 0) s.algorithm = Choice(587);
    // Out-of-range SoundTouch values are ignored, e.g. an overlap of 60 keeps the stored one.
    if (ParseWholeNumber(Text(583), 0, 200, whole)) s.sequenceMs = int(whole);
    if (ParseWholeNumber(Text(584), 0, 100, whole)) s.seekWindowMs = int(whole);
    if (ParseWholeNumber(Text(585), 0, 50, whole)) s.overlapMs = int(whole);
    if (Choice(615) >= 0) s.preset = Choice(615);
    if (ParseWholeNumber(Text(616), 0, 20000, whole)) s.tonalityLimit = int(whole);
    s.soundFont = CutToChars(Text(620), 259);
    if (ParseWholeNumber(Text(622), 1, 1000, whole)) s.maxVoices = int(whole);

    // Saves every field, including an impulse response path already set by Press.
    SaveSettings();
}

}  // namespace tl
