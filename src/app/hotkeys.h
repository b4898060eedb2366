#pragma once
// Global hotkeys: the user's list of system-wide key combinations, each
// bound to one of 39 actions, and the four media keys. Every hotkey posts a
// command of the main window, so it does what the key inside the window
// does. The list lives in section "Hotkeys" of the settings file and is
// saved after every change. GUI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/hotkeys/hotkey_grabber.h"
#include "platform/hotkeys/virtual_keys.h"

namespace tl {

namespace ini {
class Document;
}

struct GlobalHotkey {
    int id = 0;              // registration id, never reused in the process
    unsigned modifiers = 0;  // hotkeys::MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN
    unsigned key = 0;        // virtual-key code; 0 = none
    int action = 0;          // 0 ... kHotkeyActionCount - 1
};

struct HotkeyAction {
    const char* name;
    int command;
};

inline constexpr int kHotkeyActionCount = 39;
const HotkeyAction& HotkeyActionAt(int index);

// Fixed ids of the media keys and the commands they post.
inline constexpr int kMediaPlayPauseId = 32512;
inline constexpr int kMediaStopId = 32513;
inline constexpr int kMediaPrevId = 32514;
inline constexpr int kMediaNextId = 32515;

// The process's list and switch.
std::vector<GlobalHotkey>& Hotkeys();
bool HotkeysEnabled();

// Where registrations go. Without one, RegisterHotkeys opens the X11
// grabber once (its presses arrive as WM_HOTKEY). Tests install their own;
// null forgets the current one.
void SetHotkeyBackend(std::unique_ptr<hotkeys::HotkeyBackend> backend);
// Back to an empty list, enabled, ids from 1, no backend (tests).
void ResetHotkeys();

// Reads section "Hotkeys" of the settings file (or of `doc`).
void LoadHotkeys();
void ReadHotkeys(const ini::Document& doc);
// Writes section "Hotkeys" of the settings file.
bool SaveHotkeys();
void WriteHotkeys(ini::Document& doc);

// The media keys, then every record when enabled. A combination another
// program holds stays in the list and does nothing.
void RegisterHotkeys();
// The media keys and every record.
void UnregisterHotkeys();

// WM_HOTKEY: posts the command of a media key or of the first record with
// this id; other ids are ignored.
void OnHotkey(int id);

// "Ctrl+Alt+P": Ctrl, Alt, Shift, Win, then the key's name.
std::string DescribeHotkey(unsigned modifiers, unsigned key);
// A list line: the combination, " - ", the action's name.
std::string HotkeyLine(const GlobalHotkey& hotkey);
std::vector<std::string> HotkeyLines();

// ---- the hotkey dialog (600) ----

inline constexpr int kHotkeyDialogId = 600;
inline constexpr int kHotkeyControlId = 601;
inline constexpr int kHotkeyActionComboId = 602;

// Empty when OK may close the dialog, else the warning to show (caption
// "Error") while the dialog stays open.
std::string CheckHotkeyDialog(unsigned modifiers, unsigned key);
inline constexpr char kHotkeyDialogErrorCaption[] = "Error";

// ---- the Global Hotkeys tab of the Options dialog: act and save at once ----

// Appends a record with the next id and registers the whole list again.
// Returns its line index.
int AddHotkey(unsigned modifiers, unsigned key, int action);
// Changes the record at `index` (registered again only while enabled).
void EditHotkey(int index, unsigned modifiers, unsigned key, int action);
// Removes the record at `index`; returns the line to select afterwards
// (the same position, else the last line, -1 when none is left).
int RemoveHotkey(int index);
// The Enable check box: registers or releases everything when it changes.
void SetHotkeysEnabled(bool enabled);

}  // namespace tl
