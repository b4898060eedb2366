/*
 * Builds the Keyboard Help rows in one pass: the main menu, then the keys of the command table
 * that no menu shows, then the media keys and hotkeys, then the fixed dialog rows, with each
 * command listed only where it first appears. KeyHelpModel keeps these rows and rebuilds its
 * visible lines on each search. The key describer is a single flag; while it is on,
 * KeyDescriberTakes speaks each key instead of letting it run, until Escape or the describer's own
 * key turns it off.
 */
#include "app/key_help.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "app/hotkeys.h"
#include "core/speech_queue.h"

namespace tl {

namespace {

bool g_describerOn = false;  // GUI thread only

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Every '&' is dropped, so "&Playback" becomes "Playback menu".
std::string MenuHeading(const char* title) {
    std::string name;
    for (const char* p = title; *p; ++p)
        if (*p != '&') name += *p;
    return name + " menu";
}

// One row for each chord bound to the command; a command with no chord adds none.
void AddCommandRows(std::vector<KeyHelpRow>& rows, int command) {
    for (const KeyChord& chord : ChordsOf(command)) rows.push_back({DescribeChord(chord), false, command});
}

// Keys of no menu, by the command ranges of the table.
const char* GroupOf(int command) {
    // The ranges are half-open: 229 is a playback key and 230 an effect key.
    if (command >= 200 && command < 230) return "Playback keys";
    if (command >= 230 && command < 260) return "Effect keys";
    if (command >= 260 && command < 280) return "Track information keys";
    if (command >= 800 && command < 830) return "Bookmark and recording keys";
    return "Other keys";
}

// The dialogs' own keys (they act inside their dialogs, not through the
// command table).
struct DialogKeys {
    const char* heading;
    std::vector<const char*> rows;
};
// Built once on first use and kept for the process.
const std::vector<DialogKeys>& DialogKeyRows() {
    static const std::vector<DialogKeys> rows = {
        {"Playlist dialog",
         {"Enter: Play the selected entry", "Delete: Remove the selected entries", "Ctrl+A: Select all",
          "Ctrl+V: Paste files", "Alt+Up: Move up", "Alt+Down: Move down", "Escape: Close"}},
        {"Bookmarks dialog",
         {"Enter: Go to the selected bookmark", "Delete: Remove the selected bookmark", "Escape: Close"}},
        {"Song History dialog", {"Ctrl+C: Copy the selected song", "Escape: Close"}},
        {"Options and Podcasts dialogs", {"Ctrl+Tab: Next page", "Ctrl+Shift+Tab: Previous page"}},
        {"Keyboard Help dialog", {"Type in the search field: Show only matching keys", "Escape: Close"}},
    };
    return rows;
}

}  // namespace

std::string DescribeChord(KeyChord chord) {
    const int command = CommandForChord(chord);
    // Command 0 means the chord is unbound; a bound command with an empty name also reads "No
    // command".
    const std::string name = command != 0 ? CommandName(command) : std::string();
    return KeyChordName(chord) + ": " + (name.empty() ? std::string("No command") : name);
}

std::vector<KeyHelpRow> KeyHelpRows() {
    std::vector<KeyHelpRow> rows;
    std::set<int> listed;
    for (const MenuPopup& popup : MainMenu()) {
        std::vector<KeyHelpRow> group;
        for (const MenuEntry& item : popup.items) {
            // Items without a command (command <= 0) are skipped, and a command already shown
            // under an earlier menu is not shown again, here or in the table groups below.
            if (item.command <= 0 || listed.count(item.command)) continue;
            listed.insert(item.command);
            AddCommandRows(group, item.command);
            // A key the window system gives (Alt+F4) shows only in the menu text.
            const char* tab = std::strchr(item.text, '\t');
            if (ChordsOf(item.command).empty() && tab != nullptr)
                group.push_back({std::string(tab + 1) + ": " + CommandName(item.command), false, item.command});
        }
        // A menu with no keyed commands gets no heading.
        if (group.empty()) continue;
        rows.push_back({MenuHeading(popup.title), true, 0});
        rows.insert(rows.end(), group.begin(), group.end());
    }
    // The rest of the table, grouped by what the keys do, in table order.
    std::vector<std::string> order;
    std::vector<std::vector<KeyHelpRow>> groups;
    for (const KeyBinding& b : KeyBindings()) {
        if (listed.count(b.command)) continue;
        listed.insert(b.command);
        // Groups appear in the order their first command appears in the table; a playback command
        // first puts "Playback keys" before "Effect keys".
        const std::string heading = GroupOf(b.command);
        auto it = std::find(order.begin(), order.end(), heading);
        if (it == order.end()) {
            order.push_back(heading);
            groups.emplace_back();
            it = order.end() - 1;
        }
        // order and groups grow together, so a heading's position in order is its group's position
        // in groups.
        AddCommandRows(groups[static_cast<size_t>(it - order.begin())], b.command);
    }
    for (size_t i = 0; i < order.size(); ++i) {
        rows.push_back({order[i], true, 0});
        rows.insert(rows.end(), groups[i].begin(), groups[i].end());
    }
    rows.push_back({"Global hotkeys", true, 0});
    // These rows carry command 0 because they are not keys of the main window.
    const std::pair<const char*, int> media[] = {
        {"Play/Pause media key", 201}, {"Stop media key", 202}, {"Previous media key", 203}, {"Next media key", 204}};
    for (const auto& [key, command] : media) rows.push_back({std::string(key) + ": " + CommandName(command), false, 0});
    if (HotkeysEnabled()) {
        for (const GlobalHotkey& h : Hotkeys()) {
            // Records with no key or an action outside the table are left out; no records are
            // listed while hotkeys are disabled.
            if (h.key == 0 || h.action < 0 || h.action >= kHotkeyActionCount) continue;
            rows.push_back({DescribeHotkey(h.modifiers, h.key) + ": " + HotkeyActionAt(h.action).name, false, 0});
        }
    }
    for (const DialogKeys& d : DialogKeyRows()) {
        rows.push_back({d.heading, true, 0});
        for (const char* r : d.rows) rows.push_back({r, false, 0});
    }
    return rows;
}

// An empty search fills Lines before the dialog searches anything.
KeyHelpModel::KeyHelpModel() : rows_(KeyHelpRows()) { SetSearch(""); }

void KeyHelpModel::SetSearch(const std::string& text) {
    lines_.clear();
    const std::string needle = Lower(text);
    // The heading of the current group, added once before its first match and then cleared so
    // later matches do not repeat it.
    std::string pendingHeading;
    for (const KeyHelpRow& row : rows_) {
        if (row.heading) {
            pendingHeading = row.text;
            // Headings are never matched themselves: searching "menu" shows only rows whose own
            // text contains it.
            if (needle.empty()) lines_.push_back(row.text);
            continue;
        }
        if (!needle.empty()) {
            if (Lower(row.text).find(needle) == std::string::npos) continue;
            if (!pendingHeading.empty()) lines_.push_back(pendingHeading);
            pendingHeading.clear();
        }
        lines_.push_back(row.text);
    }
    empty_ = lines_.empty();
    if (empty_) lines_.push_back("No keys match");
}

bool KeyDescriberOn() { return g_describerOn; }

void ToggleKeyDescriber() {
    g_describerOn = !g_describerOn;
    Speak(g_describerOn ? "Key describer on" : "Key describer off");
}

void ResetKeyDescriber() { g_describerOn = false; }

bool KeyDescriberTakes(KeyChord chord, bool modifierOnly) {
    if (!g_describerOn) return false;
    if (modifierOnly) return true;
    // Escape without modifiers, or the describer's own key, turns the describer off (spoken "Key
    // describer off") and is used up.
    if ((chord.modifiers == 0 && chord.key == kKeyEscape) || CommandForChord(chord) == kKeyDescriberCommand) {
        ToggleKeyDescriber();
        return true;
    }
    // Any other key is described aloud and is not carried out.
    Speak(DescribeChord(chord));
    return true;
}

}  // namespace tl
