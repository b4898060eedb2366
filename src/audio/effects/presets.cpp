// Effect presets in the settings file: section Presets (Count, Name0...) and
// one section Preset_<name> per preset.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

#include "core/host.h"
#include "core/speech_queue.h"
#include "audio/effects/effect_params.h"
#include "platform/ini/ini.h"
#include "settings/settings.h"

namespace tl {
namespace {

// The Presets section holds Count and the keys Name0 up to Name(Count-1). Each listed name points
// at a Preset_<name> section that SavePreset writes and LoadPreset and DeletePreset use.
constexpr const char* kListSection = "Presets";
// Counted in characters, not bytes, by CleanPresetName. The same number caps the dialog's input
// length and the bytes GetString returns for a list entry.
constexpr size_t kMaxNameChars = 127;
// The menu ids come in three ranges: load entries use 7000 to 7099, delete entries use 7100 to
// 7199, and the save command is 7200. Because kMenuLimit is 100, the load and delete ranges never
// overlap, so the menu offers only the first hundred listed presets.
constexpr int kMenuLimit = 100;
constexpr int kLoadBase = 7000;
constexpr int kDeleteBase = 7100;
constexpr int kSaveCommand = 7200;

std::string Section(const std::string& name) { return "Preset_" + name; }

// Fixed notation with `decimals` digits, independent of the C locale.
std::string Fixed(double value, int decimals) {
    char buf[64];
    // to_chars ignores the C locale, so 1.5 with 4 decimals gives "1.5000" with a dot in every
    // locale. If the buffer is too small, the result is "0".
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("0");
}

// atof rules without the locale: leading blanks, a number prefix, else 0.
double ParseNumber(const std::string& text) {
    // The optional '+' is skipped here because from_chars does not accept a leading plus sign. For
    // example, "  +2.5x" gives 2.5 and "abc" gives 0.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    double value = 0.0;
    auto res = std::from_chars(text.data() + i, text.data() + text.size(), value);
    return res.ec == std::errc() ? value : 0.0;
}

// Names compare without regard to ASCII case, as the settings file's
// section names do: two names that differ only in case share one section.
bool SameName(const std::string& a, const std::string& b) {
    // The size check comes first, so std::equal never reads past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::vector<std::string> ReadList(const ini::Document& doc) {
    std::vector<std::string> names;
    const int count = doc.GetInt(kListSection, "Count", 0);
    // The bound of 100000 limits the loop when Count is corrupt or huge. Empty names are skipped,
    // so the positions in the returned list can differ from the NameN numbers in the file.
    for (int i = 0; i < count && i < 100000; ++i) {
        std::string name = doc.GetString(kListSection, "Name" + std::to_string(i), "", kMaxNameChars);
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

void WriteList(ini::Document& doc, const std::vector<std::string>& names) {
    const int oldCount = doc.GetInt(kListSection, "Count", 0);
    // Every old NameN key is deleted before the new ones are written. Otherwise a shorter list
    // would leave stale entries behind: an old Count of 3 and a new list of 2 would keep Name2.
    for (int i = 0; i < oldCount && i < 100000; ++i) doc.WriteString(kListSection, "Name" + std::to_string(i), std::nullopt);
    doc.WriteString(kListSection, "Count", std::to_string(names.size()));
    for (size_t i = 0; i < names.size(); ++i) doc.WriteString(kListSection, "Name" + std::to_string(i), names[i]);
}

bool LoadDoc(ini::Document& doc) {
    const std::string& path = SettingsPath();
    // With no settings path there is no file to read. Every caller then gives up without writing
    // anything.
    return !path.empty() && doc.Load(path);
}

bool SaveDoc(const ini::Document& doc) { return doc.Save(SettingsPath()); }

// A list entry's name, or empty when the index is outside the list.
std::string ListedName(int index) {
    // The list is read from the file again on each call, so the index refers to what the file
    // holds now, not to the list the menu was built from.
    const std::vector<std::string> names = ListPresets();
    return index >= 0 && index < static_cast<int>(names.size()) ? names[index] : std::string();
}

void SaveFromDialog() {
    WindowHost* host = Host();
    if (host == nullptr) return;
    TextDialogRequest request;
    request.caption = "Save Effect Preset";
    request.label = "Preset &name:";
    request.maxLength = static_cast<int>(kMaxNameChars);
    const std::optional<std::string> typed = host->TextDialog(request);
    // An empty optional means the dialog was cancelled, and nothing is saved.
    if (!typed) return;
    // The name is cleaned here so that a name that is blank after trimming is silently rejected
    // before saving. SavePreset cleans it again.
    const std::string name = CleanPresetName(*typed);
    if (name.empty()) return;
    if (SavePreset(name)) Speak("Saved preset " + name);
}

}  // namespace

std::string CleanPresetName(const std::string& raw) {
    // At most 127 characters, never cut inside a UTF-8 sequence.
    size_t end = 0, chars = 0;
    while (end < raw.size() && chars < kMaxNameChars) {
        // Each pass steps over one lead byte and then every continuation byte (10xxxxxx), so each
        // pass counts one character. For example, 200 two-byte characters stop at end 254, after
        // 127 characters.
        ++end;
        while (end < raw.size() && (static_cast<unsigned char>(raw[end]) & 0xC0) == 0x80) ++end;
        ++chars;
    }
    std::string name = raw.substr(0, end);
    const size_t first = name.find_first_not_of(" \t");
    // A name made only of blanks becomes empty, and every caller treats an empty name as rejected.
    if (first == std::string::npos) return {};
    name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
    for (char& c : name) {
        // These characters carry meaning in section headers and key lines of the settings file, so
        // each becomes '_'. For example, "a=b" becomes "a_b".
        if (c == '\n' || c == '\r' || c == '=' || c == '[' || c == ']') c = '_';
    }
    return name;
}

std::vector<std::string> ListPresets() {
    ini::Document doc;
    if (!LoadDoc(doc)) return {};
    return ReadList(doc);
}

void WritePresetList(const std::vector<std::string>& names) {
    ini::Document doc;
    if (!LoadDoc(doc)) return;
    WriteList(doc, names);
    (void)SaveDoc(doc);  // failures to write the settings file are not reported
}

bool SavePreset(const std::string& rawName) {
    const std::string name = CleanPresetName(rawName);
    if (name.empty()) return false;
    ini::Document doc;
    if (!LoadDoc(doc)) return false;
    const std::string section = Section(name);
    // Four stream switches are written as "1" or "0", and LoadPreset reads them back with GetInt.
    for (int i = 0; i < 4; ++i) doc.WriteString(section, "StreamEnabled" + std::to_string(i), StreamEnabled(i) ? "1" : "0");
    // Pitch, tempo and rate get 4 fixed decimals, and the effect parameters below get 6. Both are
    // written through Fixed, so the text has no locale dependence.
    doc.WriteString(section, "Pitch", Fixed(GetParamValue(kParamPitch), 4));
    doc.WriteString(section, "Tempo", Fixed(GetParamValue(kParamTempo), 4));
    doc.WriteString(section, "Rate", Fixed(GetParamValue(kParamRate), 4));
    doc.WriteString(section, "ReverbAlgorithm", std::to_string(TheSettings().reverbAlgorithm));
    for (int g = 0; g < kDspGroupCount; ++g) {
        doc.WriteString(section, "DSPEnabled" + std::to_string(g), IsEffectGroupEnabled(g) ? "1" : "0");
    }
    // Parameter ids start at 1, matching the loop in LoadPreset.
    for (int id = 1; id < kParamCount; ++id) doc.WriteString(section, "Param" + std::to_string(id), Fixed(GetParamValue(id), 6));
    std::vector<std::string> names = ReadList(doc);
    // The comparison ignores case, so saving "Echo" over an existing "echo" rewrites the shared
    // section without adding a second list entry.
    if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, name); })) {
        names.push_back(name);
        WriteList(doc, names);
    }
    (void)SaveDoc(doc);
    return true;
}

bool LoadPreset(const std::string& name) {
    if (name.empty()) return false;
    ini::Document doc;
    if (!LoadDoc(doc)) return false;
    const std::string section = Section(name);
    // The Pitch key marks that a preset exists. A name without it returns false before any setting
    // changes.
    if (!doc.Find(section, "Pitch")) return false;

    AppSettings& s = TheSettings();
    // A missing key falls back to 0 for pitch and tempo and to 1 for rate, and ParseNumber turns
    // unreadable text into 0.
    s.playbackPitch = static_cast<float>(ParseNumber(doc.GetString(section, "Pitch", "0")));
    s.playbackTempo = static_cast<float>(ParseNumber(doc.GetString(section, "Tempo", "0")));
    s.playbackRate = static_cast<float>(ParseNumber(doc.GetString(section, "Rate", "1")));
    for (int i = 0; i < 4; ++i) {
        // The default is the current state, so a preset that lacks a stream key leaves that stream
        // as it is.
        SetStreamEnabled(i, doc.GetInt(section, "StreamEnabled" + std::to_string(i), StreamEnabled(i) ? 1 : 0) != 0);
    }
    const int algorithm = doc.GetInt(section, "ReverbAlgorithm", s.reverbAlgorithm);
    // A stored algorithm outside 0 to 3 is clamped into that range, so 7 becomes 3.
    SetReverbAlgorithm(std::clamp(algorithm, 0, 3));
    for (int g = 1; g < kDspGroupCount; ++g) {
        // As with the streams, a missing group key keeps the group's current state. This loop
        // starts at group 1.
        SetDspEffectEnabled(g, doc.GetInt(section, "DSPEnabled" + std::to_string(g), DspEnabled[g] ? 1 : 0) != 0);
    }
    for (int id = 1; id < kParamCount; ++id) {
        const std::string text = doc.GetString(section, "Param" + std::to_string(id), "", 63);
        // Each text is read up to 63 bytes. An absent or empty value keeps the parameter's current
        // value.
        SetParam(id, text.empty() ? GetParamValue(id) : static_cast<float>(ParseNumber(text)));
    }
    return true;
}

bool DeletePreset(const std::string& name) {
    if (name.empty()) return false;
    ini::Document doc;
    if (!LoadDoc(doc)) return false;
    // The section and the list entry are checked separately, so deleting a name that exists in
    // only one of them still counts as a deletion.
    const bool hadSection = doc.HasSection(Section(name));
    // Passing nullopt as the key removes the whole Preset_<name> section.
    doc.WriteString(Section(name), std::nullopt, std::nullopt);
    std::vector<std::string> names = ReadList(doc);
    const size_t before = names.size();
    std::erase_if(names, [&](const std::string& n) { return SameName(n, name); });
    const bool removed = names.size() != before;
    if (removed) WriteList(doc, names);
    // The file is written back only when something was actually removed.
    if (removed || hadSection) (void)SaveDoc(doc);
    return removed || hadSection;
}

void ShowPresetMenu() {
    WindowHost* host = Host();
    if (host == nullptr) return;
    const std::vector<std::string> names = ListPresets();
    std::vector<MenuItem> items;
    if (names.empty()) {
        items.push_back({0, "(No presets saved)", false, false, {}});
    } else {
        MenuItem deleteMenu{0, "&Delete preset", false, true, {}};
        for (int i = 0; i < static_cast<int>(names.size()) && i < kMenuLimit; ++i) {
            // Each load entry and its matching delete entry share the same offset i, which
            // HandlePresetCommand maps back to a list index.
            items.push_back({kLoadBase + i, names[i], false, true, {}});
            deleteMenu.submenu.push_back({kDeleteBase + i, names[i], false, true, {}});
        }
        items.push_back({});
        items.push_back(std::move(deleteMenu));
    }
    items.push_back({});
    items.push_back({kSaveCommand, "&Save current as new preset...", false, true, {}});
    const int chosen = host->PopupMenu(items, MenuPlacement::PointerInWindowElseCorner, "Presets");
    // This range covers all three command ranges, and a dismissed menu or the placeholder entry
    // yields 0, which falls outside it. The chosen id goes to HandleEffectCommand, which passes
    // preset ids on to HandlePresetCommand.
    if (chosen >= kLoadBase && chosen <= kSaveCommand) HandleEffectCommand(chosen);
}

// Preset commands of HandleEffectCommand.
bool HandlePresetCommand(int id) {
    if (id >= kLoadBase && id < kLoadBase + kMenuLimit) {
        // The name is looked up from the file again by offset. If the file changed after the menu
        // opened, the offset may name another preset or nothing.
        const std::string name = ListedName(id - kLoadBase);
        if (!name.empty() && LoadPreset(name)) Speak("Loaded preset " + name);
        // Every id in the range is reported as handled, even when nothing was loaded, so the
        // caller does not try it elsewhere.
        return true;
    }
    if (id >= kDeleteBase && id < kDeleteBase + kMenuLimit) {
        const std::string name = ListedName(id - kDeleteBase);
        if (!name.empty() && DeletePreset(name)) Speak("Deleted preset " + name);
        return true;
    }
    if (id == kSaveCommand) {
        SaveFromDialog();
        return true;
    }
    return false;
}

}  // namespace tl
