#pragma once
// The main window's command table without a toolkit: every key of the
// accelerator table with its command, the menu bar's popups and items, and
// the short name each command is spoken and listed by. The wx frame builds
// its accelerators and menus from these; Keyboard Help and the key describer
// read the same rows, so a new key or item shows up everywhere at once.

#include <string>
#include <vector>

namespace tl {

// Modifier bits of a key chord.
inline constexpr int kModCtrl = 1;
inline constexpr int kModShift = 2;
inline constexpr int kModAlt = 4;

// Keys: a printable key is its ASCII character on the unshifted key (upper
// case for letters, '1' for Shift+1); the others have these codes.
enum : int {
    kKeyBack = 8,
    kKeyTab = 9,
    kKeyEnter = 13,
    kKeyEscape = 27,
    kKeySpace = 32,
    kKeyLeft = 0x100,
    kKeyRight,
    kKeyUp,
    kKeyDown,
    kKeyHome,
    kKeyEnd,
    kKeyPageUp,
    kKeyPageDown,
    kKeyDelete,
    kKeyF1 = 0x120,  // F1 ... F12 follow in order
};

struct KeyChord {
    int modifiers = 0;
    int key = 0;
    bool operator==(const KeyChord&) const = default;
};

struct KeyBinding {
    KeyChord chord;
    int command;
};

// New commands of the main window beyond the menus of the first release.
inline constexpr int kKeyboardHelpCommand = 114;   // F1
inline constexpr int kKeyDescriberCommand = 115;   // Shift+F1
inline constexpr int kSleepTimerCommand = 222;     // Ctrl+Shift+S

// The accelerator table, in the order keys are looked up.
const std::vector<KeyBinding>& KeyBindings();

// The command of a chord; 0 when none.
int CommandForChord(KeyChord chord);

// Every chord bound to the command, in table order.
std::vector<KeyChord> ChordsOf(int command);

// "Ctrl+Shift+S", "Space", "Left", "Shift+1", "Comma"; "Alt+" comes after
// "Ctrl+" and before "Shift+".
std::string KeyChordName(KeyChord chord);

// Menu bar: popups in order. An item with command 0 is a separator; the
// item with kRecentFilesSubmenu is the Recent Files submenu.
inline constexpr int kRecentFilesSubmenu = -1;
struct MenuEntry {
    int command;
    const char* text;  // with "&" mnemonic and "\t" shortcut text
    bool checkable = false;
};
struct MenuPopup {
    const char* title;
    std::vector<MenuEntry> items;
};
const std::vector<MenuPopup>& MainMenu();

// The short name of a command ("Previous track"); empty for an unknown id.
std::string CommandName(int command);

}  // namespace tl
