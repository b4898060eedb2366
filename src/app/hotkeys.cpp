/*
 * Keeps the process's hotkey list in one function-local state, reads and writes it as the
 * "Hotkeys" section of the settings file, and passes registrations to a backend that is opened on
 * first use. Presses come back as WM_HOTKEY carrying the registration id, and OnHotkey turns that
 * id into the WM_COMMAND of a media key or of a list record. Each editing call changes the list,
 * updates the registrations and saves the file at once, so the file follows every change.
 */
#include "app/hotkeys.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/host.h"
#include "core/messages.h"
#include "platform/ini/ini.h"
#include "settings/settings.h"

namespace tl {

namespace {

using hotkeys::MOD_ALT;
using hotkeys::MOD_CONTROL;
using hotkeys::MOD_SHIFT;
using hotkeys::MOD_WIN;

constexpr char kSection[] = "Hotkeys";
// Passed to GetString as the length limit for each entry's value.
constexpr size_t kEntryChars = 63;

// The index into this table is the action number stored in each record and in the file, so
// reordering it changes what saved hotkeys do.
constexpr HotkeyAction kActions[kHotkeyActionCount] = {
    {"Play/Pause", 201},          {"Play", 212},
    {"Pause", 213},               {"Stop", 202},
    {"Previous Track", 203},      {"Next Track", 204},
    {"Seek Backward", 205},       {"Seek Forward", 206},
    {"Previous Seek Unit", 220},  {"Next Seek Unit", 221},
    {"Speak Seek Unit", 250},     {"Volume Up", 207},
    {"Volume Down", 208},         {"Speak Elapsed", 209},
    {"Speak Remaining", 210},     {"Speak Total", 211},
    {"Speak Now Playing", 214},   {"Previous Effect", 230},
    {"Next Effect", 231},         {"Increase Effect", 232},
    {"Decrease Effect", 233},     {"Toggle Volume", 240},
    {"Toggle Pitch", 241},        {"Toggle Tempo", 242},
    {"Toggle Rate", 243},         {"Toggle Reverb", 244},
    {"Toggle Echo", 245},         {"Toggle EQ", 246},
    {"Toggle Compressor", 247},   {"Toggle Stereo Width", 248},
    {"Toggle Center Cancel", 249}, {"Toggle Convolution Reverb", 252},
    {"Toggle 3D Audio", 251},     {"Toggle Window", 702},
    {"YouTube Search", 105},      {"Toggle Recording", 820},
    {"Toggle Shuffle", 215},      {"Audio Device Menu", 237},
    {"Toggle Mute", 218},
};

struct MediaKey {
    int id;
    unsigned vk;
    int command;
};
// Registered without modifiers under their fixed ids, whether or not the user's list is enabled.
constexpr MediaKey kMediaKeys[] = {
    {kMediaPlayPauseId, hotkeys::VK_MEDIA_PLAY_PAUSE, 201},
    {kMediaStopId, hotkeys::VK_MEDIA_STOP, 202},
    {kMediaPrevId, hotkeys::VK_MEDIA_PREV_TRACK, 203},
    {kMediaNextId, hotkeys::VK_MEDIA_NEXT_TRACK, 204},
};

// GUI thread only.
struct HotkeyState {
    std::vector<GlobalHotkey> list;
    bool enabled = true;
    // Ids only grow, starting at 1, so an id released with a removed record never matches a later
    // one.
    int nextId = 1;
    std::unique_ptr<hotkeys::HotkeyBackend> backend;
    // Set as soon as opening is attempted, so a failed open is not retried on every call;
    // SetHotkeyBackend sets it too, so a null backend installed there stays null.
    bool opened = false;  // the X11 grabber was tried
};

HotkeyState& State() {
    static HotkeyState state;
    return state;
}

// The grabber's callback posts WM_HOTKEY with the id in wParam; the main window routes that
// message to OnHotkey.
hotkeys::HotkeyBackend* Backend() {
    HotkeyState& s = State();
    if (!s.backend && !s.opened) {
        s.opened = true;
        s.backend = hotkeys::X11HotkeyGrabber::Open([](int id) { PostToMain(WM_HOTKEY, uintptr_t(id), 0); });
    }
    return s.backend.get();
}

void RegisterRecord(const GlobalHotkey& h) {
    if (hotkeys::HotkeyBackend* b = Backend()) b->Register(h.id, h.modifiers, h.key);
}

void UnregisterRecord(const GlobalHotkey& h) {
    if (hotkeys::HotkeyBackend* b = Backend()) b->Unregister(h.id);
}

bool ValidIndex(int index) { return index >= 0 && index < int(State().list.size()); }

}  // namespace

// An index outside the table falls back to entry 0 ("Play/Pause") instead of reading past the end.
const HotkeyAction& HotkeyActionAt(int index) {
    return kActions[index >= 0 && index < kHotkeyActionCount ? index : 0];
}

std::vector<GlobalHotkey>& Hotkeys() { return State().list; }
bool HotkeysEnabled() { return State().enabled; }

void SetHotkeyBackend(std::unique_ptr<hotkeys::HotkeyBackend> backend) {
    State().backend = std::move(backend);
    State().opened = true;
}

// The old backend is destroyed with the old state; nothing is unregistered first.
void ResetHotkeys() { State() = HotkeyState{}; }

void ReadHotkeys(const ini::Document& doc) {
    HotkeyState& s = State();
    s.enabled = doc.GetInt(kSection, "Enabled", 1) != 0;
    s.list.clear();
    // The entries Hotkey0 ... Hotkey<Count-1> that are present, in number
    // order. Only the keys the section really holds are looked at, so a huge
    // Count costs nothing and a Count larger than the entries drops none.
    const long long count = doc.GetInt(kSection, "Count", 0);
    std::vector<std::pair<long long, std::string>> entries;
    for (const auto& [name, value] : doc.ReadSection(kSection)) {
        // Length 7 to 16 means "hotkey" plus 1 to 10 digits, so n stays far inside a long long.
        if (name.size() <= 6 || name.size() > 16) continue;
        bool hotkey = true;
        // The prefix is compared without case, so "HOTKEY2" counts as entry 2.
        for (size_t i = 0; i < 6; ++i)
            hotkey = hotkey && std::tolower(static_cast<unsigned char>(name[i])) == "hotkey"[i];
        long long n = 0;
        for (size_t i = 6; hotkey && i < name.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(name[i]))) hotkey = false;
            else n = n * 10 + (name[i] - '0');
        }
        // "Hotkey0" alone (length 7) is still accepted; only longer numbers with a leading zero
        // are refused.
        if (name[6] == '0' && name.size() > 7) hotkey = false;  // "Hotkey03" is not "Hotkey3"
        // With Count=2, Hotkey0 and Hotkey1 load and Hotkey5 is dropped; a Count of 0 or less
        // drops every entry.
        if (!hotkey || n >= count) continue;
        // Two names for the same number, such as "Hotkey1" and "HOTKEY1": the first in section
        // order is kept.
        if (std::any_of(entries.begin(), entries.end(), [n](const auto& e) { return e.first == n; })) continue;
        entries.emplace_back(n, doc.GetString(kSection, name, "", kEntryChars));
    }
    // Sorting by number makes list order follow the entry numbers, and gaps close up: Hotkey0 and
    // Hotkey2 become positions 0 and 1.
    std::sort(entries.begin(), entries.end());
    for (const auto& [n, text] : entries) {
        unsigned mods = 0, key = 0;
        int action = -1;
        // A value that does not parse as "modifiers,key,action", or whose action is outside the
        // table, is skipped; ids are not stored in the file and are handed out fresh from nextId.
        if (std::sscanf(text.c_str(), "%u,%u,%d", &mods, &key, &action) != 3) continue;
        if (action < 0 || action >= kHotkeyActionCount) continue;
        s.list.push_back({s.nextId++, mods, key, action});
    }
}

void LoadHotkeys() {
    ini::Document doc;
    if (SettingsPath().empty()) ResolveSettingsPath();
    doc.Load(SettingsPath());
    ReadHotkeys(doc);
}

// Entries are renumbered from 0 and Count is the list size, so a file with gaps reads back as a
// continuous list.
void WriteHotkeys(ini::Document& doc) {
    const HotkeyState& s = State();
    std::vector<std::string> lines;
    lines.push_back(std::string("Enabled=") + (s.enabled ? "1" : "0"));
    lines.push_back("Count=" + std::to_string(s.list.size()));
    for (size_t i = 0; i < s.list.size(); ++i) {
        const GlobalHotkey& h = s.list[i];
        lines.push_back("Hotkey" + std::to_string(i) + "=" + std::to_string(h.modifiers) + "," +
                        std::to_string(h.key) + "," + std::to_string(h.action));
    }
    doc.WriteSection(kSection, lines);
}

bool SaveHotkeys() {
    ini::Document doc;
    if (SettingsPath().empty()) ResolveSettingsPath();
    // AddHotkey and the other editing calls ignore this result, so a failed save leaves the change
    // only in memory.
    if (!doc.Load(SettingsPath())) return false;  // never replace a file we could not read
    WriteHotkeys(doc);
    return doc.Save(SettingsPath());
}

void RegisterHotkeys() {
    // Backend() may open the grabber here; UnregisterHotkeys uses only the backend already
    // present, so releasing never opens one.
    hotkeys::HotkeyBackend* b = Backend();
    if (b == nullptr) return;
    for (const MediaKey& m : kMediaKeys) b->Register(m.id, 0, m.vk);
    if (!State().enabled) return;
    for (const GlobalHotkey& h : State().list) b->Register(h.id, h.modifiers, h.key);
}

void UnregisterHotkeys() {
    hotkeys::HotkeyBackend* b = State().backend.get();
    if (b == nullptr) return;
    for (const MediaKey& m : kMediaKeys) b->Unregister(m.id);
    // Records are released whether or not the switch is on.
    for (const GlobalHotkey& h : State().list) b->Unregister(h.id);
}

void OnHotkey(int id) {
    // Media key ids are checked before the user's records.
    for (const MediaKey& m : kMediaKeys) {
        if (m.id == id) {
            PostToMain(WM_COMMAND, uintptr_t(m.command), 0);
            return;
        }
    }
    for (const GlobalHotkey& h : State().list) {
        if (h.id == id) {
            PostToMain(WM_COMMAND, uintptr_t(HotkeyActionAt(h.action).command), 0);
            return;
        }
    }
}

std::string DescribeHotkey(unsigned modifiers, unsigned key) {
    std::string text;
    if (modifiers & MOD_CONTROL) text += "Ctrl+";
    if (modifiers & MOD_ALT) text += "Alt+";
    if (modifiers & MOD_SHIFT) text += "Shift+";
    if (modifiers & MOD_WIN) text += "Win+";
    return text + hotkeys::VirtualKeyName(key);
}

std::string HotkeyLine(const GlobalHotkey& h) {
    return DescribeHotkey(h.modifiers, h.key) + " - " + HotkeyActionAt(h.action).name;
}

std::vector<std::string> HotkeyLines() {
    std::vector<std::string> out;
    for (const GlobalHotkey& h : State().list) out.push_back(HotkeyLine(h));
    return out;
}

std::string CheckHotkeyDialog(unsigned modifiers, unsigned key) {
    // Only the low byte of the key counts, the same byte AddHotkey and EditHotkey store.
    if ((key & 0xFF) == 0) return "Please enter a hotkey.";
    // Win alone does not qualify: at least one of Ctrl, Alt or Shift must be set.
    if ((modifiers & (MOD_CONTROL | MOD_ALT | MOD_SHIFT)) == 0)
        return "Global hotkeys require at least one modifier key (Ctrl, Alt, or Shift).";
    return {};
}

int AddHotkey(unsigned modifiers, unsigned key, int action) {
    HotkeyState& s = State();
    s.list.push_back({s.nextId++, modifiers, key & 0xFF, action});
    // Registers the whole list again, media keys included; the new record is registered only while
    // the list is enabled.
    UnregisterHotkeys();
    RegisterHotkeys();
    SaveHotkeys();
    return int(s.list.size()) - 1;
}

void EditHotkey(int index, unsigned modifiers, unsigned key, int action) {
    if (!ValidIndex(index)) return;
    GlobalHotkey& h = State().list[size_t(index)];
    // Released before the change so the backend drops the old combination; the id and the position
    // in the list stay the same.
    UnregisterRecord(h);
    h.modifiers = modifiers;
    h.key = key & 0xFF;
    h.action = action;
    if (State().enabled) RegisterRecord(h);
    SaveHotkeys();
}

int RemoveHotkey(int index) {
    if (!ValidIndex(index)) return -1;
    std::vector<GlobalHotkey>& list = State().list;
    UnregisterRecord(list[size_t(index)]);
    list.erase(list.begin() + index);
    SaveHotkeys();
    if (list.empty()) return -1;
    // Removing index 2 of 3 leaves two lines and returns 1; removing index 0 of 3 returns 0.
    return index < int(list.size()) ? index : int(list.size()) - 1;
}

void SetHotkeysEnabled(bool enabled) {
    HotkeyState& s = State();
    // When nothing changes, there is no registration and no save.
    if (s.enabled == enabled) return;
    s.enabled = enabled;
    if (enabled) {
        RegisterHotkeys();
    } else {
        UnregisterHotkeys();
    }
    SaveHotkeys();
}

}  // namespace tl
