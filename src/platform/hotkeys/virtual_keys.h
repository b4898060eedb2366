#pragma once
// Key codes of global hotkeys as the settings file stores them: Windows
// virtual-key codes and MOD_ bits, so files move between systems unchanged.
// This table maps them to X keysyms and names. No state; any thread.

#include <string>
#include <vector>

namespace tl::hotkeys {

// Modifier bits of a hotkey record.
constexpr unsigned MOD_ALT = 1;
constexpr unsigned MOD_CONTROL = 2;
constexpr unsigned MOD_SHIFT = 4;
constexpr unsigned MOD_WIN = 8;

// The media keys.
constexpr unsigned VK_MEDIA_NEXT_TRACK = 176;
constexpr unsigned VK_MEDIA_PREV_TRACK = 177;
constexpr unsigned VK_MEDIA_STOP = 178;
constexpr unsigned VK_MEDIA_PLAY_PAUSE = 179;

// The X keysyms that stand for a virtual key, the first being its usual
// one (VK_MEDIA_PLAY_PAUSE has two: XF86AudioPlay and XF86AudioPause).
// Empty for a code with no key here.
std::vector<unsigned long> KeysymsOfVirtualKey(unsigned vk);

// The virtual key of an X keysym (letters in either case), 0 for none.
unsigned VirtualKeyOfKeysym(unsigned long keysym);

// The key's name as a keyboard shows it ("P", "F5", "Page Up", "Num 5",
// ";"); "0x%02X" of the code for a key with no name.
std::string VirtualKeyName(unsigned vk);

// A modifier key itself (Shift, Ctrl, Alt, Win, either side): it never
// makes a hotkey alone.
bool IsModifierKeysym(unsigned long keysym);

}  // namespace tl::hotkeys
