/*
 * Translates between the Windows-style virtual-key codes that hotkeys are stored as, X keysyms,
 * and display names. Letters, digits, F1 to F24 and the numpad digits are contiguous ranges mapped
 * by offset. Every other key goes through kKeys, which is searched linearly in either direction.
 * Nothing here holds state.
 */
#include "platform/hotkeys/virtual_keys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <cstdio>

namespace tl::hotkeys {

namespace {

// One pairing of a code with a keysym and a name. A code may own several rows (VK_MEDIA_PLAY_PAUSE
// has two), and the first row for a code decides its name.
struct KeyRow {
    unsigned vk;
    unsigned long keysym;
    const char* name;
};

// Keys other than letters, digits and F1 ... F24 (computed below).
constexpr KeyRow kKeys[] = {
    {0x08, XK_BackSpace, "Backspace"},
    {0x09, XK_Tab, "Tab"},
    {0x0D, XK_Return, "Enter"},
    {0x13, XK_Pause, "Pause"},
    {0x14, XK_Caps_Lock, "Caps Lock"},
    {0x1B, XK_Escape, "Esc"},
    {0x20, XK_space, "Space"},
    {0x21, XK_Page_Up, "Page Up"},
    {0x22, XK_Page_Down, "Page Down"},
    {0x23, XK_End, "End"},
    {0x24, XK_Home, "Home"},
    {0x25, XK_Left, "Left"},
    {0x26, XK_Up, "Up"},
    {0x27, XK_Right, "Right"},
    {0x28, XK_Down, "Down"},
    {0x2C, XK_Print, "Prnt Scrn"},
    {0x2D, XK_Insert, "Insert"},
    {0x2E, XK_Delete, "Delete"},
    {0x5D, XK_Menu, "Application"},
    {0x6A, XK_KP_Multiply, "Num *"},
    {0x6B, XK_KP_Add, "Num +"},
    {0x6C, XK_KP_Separator, "Num ,"},
    {0x6D, XK_KP_Subtract, "Num -"},
    {0x6E, XK_KP_Decimal, "Num Del"},
    {0x6F, XK_KP_Divide, "Num /"},
    {0x90, XK_Num_Lock, "Num Lock"},
    {0x91, XK_Scroll_Lock, "Scroll Lock"},
    {0xAD, XF86XK_AudioMute, "Mute"},
    {0xAE, XF86XK_AudioLowerVolume, "Volume Down"},
    {0xAF, XF86XK_AudioRaiseVolume, "Volume Up"},
    {VK_MEDIA_NEXT_TRACK, XF86XK_AudioNext, "Next Track"},
    {VK_MEDIA_PREV_TRACK, XF86XK_AudioPrev, "Previous Track"},
    {VK_MEDIA_STOP, XF86XK_AudioStop, "Stop"},
    {VK_MEDIA_PLAY_PAUSE, XF86XK_AudioPlay, "Play/Pause"},
    {VK_MEDIA_PLAY_PAUSE, XF86XK_AudioPause, "Play/Pause"},
    {0xBA, XK_semicolon, ";"},
    {0xBB, XK_equal, "="},
    {0xBC, XK_comma, ","},
    {0xBD, XK_minus, "-"},
    {0xBE, XK_period, "."},
    {0xBF, XK_slash, "/"},
    {0xC0, XK_grave, "`"},
    {0xDB, XK_bracketleft, "["},
    {0xDC, XK_backslash, "\\"},
    {0xDD, XK_bracketright, "]"},
    {0xDE, XK_apostrophe, "'"},
    {0xE2, XK_less, "\\"},  // the extra key beside the left Shift
};

// Both ranges are contiguous, so codes map by offset. For example, code 0x74 is kVkF1 + 4, which
// gives XK_F5 and the name "F5".
constexpr unsigned kVkF1 = 0x70, kVkF24 = 0x87;
constexpr unsigned kVkNumpad0 = 0x60, kVkNumpad9 = 0x69;

}  // namespace

// Letters map to lowercase keysyms: 'C' gives XK_a + 2, which is XK_c. Table rows are collected in
// table order, so the usual keysym comes first; VK_MEDIA_PLAY_PAUSE yields AudioPlay, then
// AudioPause.
std::vector<unsigned long> KeysymsOfVirtualKey(unsigned vk) {
    if (vk >= 'A' && vk <= 'Z') return {XK_a + (vk - 'A')};
    if (vk >= '0' && vk <= '9') return {XK_0 + (vk - '0')};
    if (vk >= kVkF1 && vk <= kVkF24) return {XK_F1 + (vk - kVkF1)};
    if (vk >= kVkNumpad0 && vk <= kVkNumpad9) return {XK_KP_0 + (vk - kVkNumpad0)};
    std::vector<unsigned long> out;
    for (const KeyRow& row : kKeys)
        if (row.vk == vk) out.push_back(row.keysym);
    return out;
}

// Both letter cases fold to the uppercase code, so XK_c and XK_C both give 'C'. The switch runs
// before the table so that keypad keys with NumLock off give the codes of the matching main-block
// keys. XK_KP_Delete instead gives the code the table names "Num Del".
unsigned VirtualKeyOfKeysym(unsigned long keysym) {
    if (keysym >= XK_a && keysym <= XK_z) return 'A' + unsigned(keysym - XK_a);
    if (keysym >= XK_A && keysym <= XK_Z) return 'A' + unsigned(keysym - XK_A);
    if (keysym >= XK_0 && keysym <= XK_9) return '0' + unsigned(keysym - XK_0);
    if (keysym >= XK_F1 && keysym <= XK_F24) return kVkF1 + unsigned(keysym - XK_F1);
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return kVkNumpad0 + unsigned(keysym - XK_KP_0);
    // Keypad keys with NumLock off, and the keypad Enter.
    switch (keysym) {
        case XK_KP_Enter: return 0x0D;
        case XK_KP_Home: return 0x24;
        case XK_KP_End: return 0x23;
        case XK_KP_Page_Up: return 0x21;
        case XK_KP_Page_Down: return 0x22;
        case XK_KP_Left: return 0x25;
        case XK_KP_Up: return 0x26;
        case XK_KP_Right: return 0x27;
        case XK_KP_Down: return 0x28;
        case XK_KP_Insert: return 0x2D;
        case XK_KP_Delete: return 0x6E;
        case XK_ISO_Left_Tab: return 0x09;
        default: break;
    }
    // The first matching row wins, and both XF86AudioPlay and XF86AudioPause reach
    // VK_MEDIA_PLAY_PAUSE. Unknown keysyms give 0.
    for (const KeyRow& row : kKeys)
        if (row.keysym == keysym) return row.vk;
    return 0;
}

// F-keys are numbered from 1, so 0x70 gives "F1" and 0x87 gives "F24". A code with no row falls
// through to hex, so 7 gives "0x07".
std::string VirtualKeyName(unsigned vk) {
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return std::string(1, char(vk));
    if (vk >= kVkF1 && vk <= kVkF24) return "F" + std::to_string(vk - kVkF1 + 1);
    if (vk >= kVkNumpad0 && vk <= kVkNumpad9) return "Num " + std::to_string(vk - kVkNumpad0);
    for (const KeyRow& row : kKeys)
        if (row.vk == vk) return row.name;
    // 16 bytes hold "0x", up to eight hex digits of a 32-bit unsigned, and the terminator.
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02X", vk);
    return buf;
}

// Both sides of Shift, Control, Alt, Meta, Super and Hyper count, plus ISO_Level3_Shift and
// Mode_switch. Any other keysym gives false.
bool IsModifierKeysym(unsigned long keysym) {
    switch (keysym) {
        case XK_Shift_L: case XK_Shift_R: case XK_Control_L: case XK_Control_R:
        case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R:
        case XK_Super_L: case XK_Super_R: case XK_Hyper_L: case XK_Hyper_R:
        case XK_ISO_Level3_Shift: case XK_Mode_switch:
            return true;
        default:
            return false;
    }
}

}  // namespace tl::hotkeys
