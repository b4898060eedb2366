/*
 * Holds the main window's key table, menu layout and command names as function-local statics, each
 * built on first call and returned by const reference. Lookups scan the binding vector in table
 * order, so CommandForChord returns the first matching row and ChordsOf collects every row of one
 * command. KeyChordName turns a chord back into text for help and the key describer, and
 * CommandName reads the name map. The menu item strings carry their own shortcut text, which is
 * not derived from the binding table.
 */
#include "app/command_table.h"

#include <map>

namespace tl {

namespace {

// Each row is {{modifiers, key}, command}; N, C, S and CS are shorthands for none, Ctrl, Shift and
// Ctrl+Shift.
std::vector<KeyBinding> BuildBindings() {
    constexpr int N = 0, C = kModCtrl, S = kModShift, CS = kModCtrl | kModShift;
    std::vector<KeyBinding> t = {
        {{C, 'O'}, 101},  {{C, ','}, 103},  {{C, 'U'}, 104},  {{C, 'Y'}, 105},  {{C, 'H'}, 106},
        {{C, 'R'}, 107},  {{C, 'S'}, 108},  {{CS, 'O'}, 110}, {{C, 'P'}, 111},  {{C, 'D'}, 113},
        {{N, kKeyF1}, kKeyboardHelpCommand}, {{S, kKeyF1}, kKeyDescriberCommand},
        {{N, kKeySpace}, 201}, {{N, 'V'}, 202}, {{N, 'Z'}, 203}, {{N, 'B'}, 204},
        {{N, kKeyLeft}, 205}, {{N, kKeyRight}, 206}, {{C, kKeyUp}, 207}, {{C, kKeyDown}, 208},
        {{CS, 'E'}, 209}, {{CS, 'R'}, 210}, {{CS, 'T'}, 211}, {{N, 'X'}, 212}, {{N, 'C'}, 213},
        {{N, 'H'}, 215},  {{N, kKeyHome}, 216}, {{N, 'J'}, 217}, {{N, 'U'}, 218}, {{N, 'E'}, 219},
        {{N, ','}, 220},  {{N, '.'}, 221},  {{CS, 'S'}, kSleepTimerCommand},
        {{N, '['}, 230},  {{N, ']'}, 231},
        {{N, kKeyUp}, 232}, {{N, kKeyDown}, 233}, {{N, kKeyBack}, 234},
        {{C, kKeyHome}, 235}, {{C, kKeyEnd}, 236}, {{N, 'A'}, 237}, {{N, 'P'}, 238},
        {{C, '='}, 251},  {{C, '-'}, 252},
        {{N, 'M'}, 800},  {{C, 'M'}, 801},  {{N, 'R'}, 820},  {{CS, 'P'}, 940}, {{CS, 'H'}, 990},
    };
    // Ctrl+1..4 -> 240..243, Ctrl+5..9, 0 -> 244..249.
    for (int i = 0; i < 10; ++i) t.push_back({{C, '1' + (i == 9 ? -1 : i)}, 240 + i});
    // Digits 0..9 -> 260..269; Shift+1..9, 0 -> 270..279.
    for (int d = 0; d < 10; ++d) t.push_back({{N, '0' + d}, 260 + d});
    // Same pattern as the Ctrl loop: i = 0..8 gives '1'..'9' for 270..278, and i = 9 gives '1' - 1
    // = '0' for 279, following the keyboard row where 0 comes last.
    for (int i = 0; i < 10; ++i) t.push_back({{S, '1' + (i == 9 ? -1 : i)}, 270 + i});
    // Row order matters: CommandForChord returns the first row whose chord matches.
    return t;
}

// Ids without a key row, such as 102, 109, 112, 214, 250 and 700 to 702, still have names here for
// menus, tray and help.
const std::map<int, const char*>& Names() {
    static const std::map<int, const char*> names = {
        {101, "Open file"}, {102, "Exit"}, {103, "Options"}, {104, "Open URL"}, {105, "YouTube"},
        {106, "Hide to tray"}, {107, "Radio"}, {108, "Schedule"}, {109, "Loaded plugins"},
        {110, "Add folder"}, {111, "Playlist"}, {112, "Check for updates"},
        {113, "Add stream to favorites"}, {kKeyboardHelpCommand, "Keyboard help"},
        {kKeyDescriberCommand, "Key describer on or off"},
        {201, "Play or pause"}, {202, "Stop"}, {203, "Previous track"}, {204, "Next track"},
        {205, "Seek backward"}, {206, "Seek forward"}, {207, "Volume up"}, {208, "Volume down"},
        {209, "Speak elapsed time"}, {210, "Speak remaining time"}, {211, "Speak total time"},
        {212, "Play"}, {213, "Pause"}, {214, "Speak now playing"}, {215, "Shuffle on or off"},
        {216, "Go to the beginning"}, {217, "Jump to time"}, {218, "Mute on or off"},
        {219, "Repeat off, track or all"}, {220, "Previous seek unit"}, {221, "Next seek unit"},
        {kSleepTimerCommand, "Sleep timer"},
        {230, "Previous effect"}, {231, "Next effect"}, {232, "Current effect up"},
        {233, "Current effect down"}, {234, "Reset current effect"}, {235, "Current effect to minimum"},
        {236, "Current effect to maximum"}, {237, "Output device menu"}, {238, "Effect presets menu"},
        {240, "Volume effect on or off"}, {241, "Pitch on or off"}, {242, "Tempo on or off"},
        {243, "Playback rate on or off"}, {244, "Reverb on or off"}, {245, "Echo on or off"},
        {246, "EQ on or off"}, {247, "Compressor on or off"}, {248, "Stereo width on or off"},
        {249, "Center cancel on or off"}, {250, "Speak seek unit"}, {251, "3D audio on or off"},
        {252, "Convolution reverb on or off"},
        {260, "Speak file name"}, {261, "Speak title"}, {262, "Speak artist"}, {263, "Speak album"},
        {264, "Speak year"}, {265, "Speak track number"}, {266, "Speak genre"}, {267, "Speak comment"},
        {268, "Speak technical information"}, {269, "Speak duration"},
        {270, "Show title"}, {271, "Show artist"}, {272, "Show album"}, {273, "Show year"},
        {274, "Show track number"}, {275, "Show genre"}, {276, "Show comment"}, {277, "Show bitrate"},
        {278, "Show duration"}, {279, "Show file name"},
        {700, "Restore from tray"}, {701, "Exit"}, {702, "Show or hide the window"},
        {800, "Add bookmark"}, {801, "Bookmarks"}, {820, "Recording on or off"},
        {940, "Podcasts"}, {990, "Song history"},
    };
    return names;
}

}  // namespace

// Built once on first call; the static initialisation is thread-safe by the language rules.
const std::vector<KeyBinding>& KeyBindings() {
    static const std::vector<KeyBinding> table = BuildBindings();
    return table;
}

// A linear scan in table order; 0 means unbound, so 0 cannot serve as a real command id, matching
// its use as the menu separator.
int CommandForChord(KeyChord chord) {
    for (const KeyBinding& b : KeyBindings())
        if (b.chord == chord) return b.command;
    return 0;
}

// For example ChordsOf(201) gives just {0, kKeySpace}; an unbound command gives an empty vector.
std::vector<KeyChord> ChordsOf(int command) {
    std::vector<KeyChord> out;
    for (const KeyBinding& b : KeyBindings())
        if (b.command == command) out.push_back(b.chord);
    return out;
}

// Modifier text always comes in the order Ctrl, Alt, Shift, whatever the bit order; modifiers 3
// with key 'S' gives "Ctrl+Shift+S".
std::string KeyChordName(KeyChord chord) {
    std::string name;
    if (chord.modifiers & kModCtrl) name += "Ctrl+";
    if (chord.modifiers & kModAlt) name += "Alt+";
    if (chord.modifiers & kModShift) name += "Shift+";
    const int k = chord.key;
    // Named keys are checked first, so ',' reads "Comma" rather than falling to the
    // printable-character case below.
    switch (k) {
        case kKeyBack: return name + "Backspace";
        case kKeyTab: return name + "Tab";
        case kKeyEnter: return name + "Enter";
        case kKeyEscape: return name + "Escape";
        case kKeySpace: return name + "Space";
        case kKeyLeft: return name + "Left";
        case kKeyRight: return name + "Right";
        case kKeyUp: return name + "Up";
        case kKeyDown: return name + "Down";
        case kKeyHome: return name + "Home";
        case kKeyEnd: return name + "End";
        case kKeyPageUp: return name + "Page Up";
        case kKeyPageDown: return name + "Page Down";
        case kKeyDelete: return name + "Delete";
        case ',': return name + "Comma";
        case '.': return name + "Period";
        case '[': return name + "Left bracket";
        case ']': return name + "Right bracket";
        case '=': return name + "Equals";
        case '-': return name + "Minus";
        default: break;
    }
    // F-keys are offsets from kKeyF1: kKeyF1 + 4 gives "F5"; codes from kKeyF1 + 12 upward fall
    // through.
    if (k >= kKeyF1 && k < kKeyF1 + 12) return name + "F" + std::to_string(k - kKeyF1 + 1);
    // Printable ASCII from 0x21 to 0x7E is written as itself: {S, '1'} gives "Shift+1".
    if (k > 0x20 && k < 0x7F) return name + static_cast<char>(k);
    // Anything else keeps its number, for example key 0 gives "Key 0".
    return name + "Key " + std::to_string(k);
}

// Items with command 0 are separators, kRecentFilesSubmenu marks the submenu, and only Shuffle is
// checkable; the text after "\t" must be kept in step with the binding table by hand.
const std::vector<MenuPopup>& MainMenu() {
    static const std::vector<MenuPopup> menu = {
        {"&File",
         {{101, "&Open...\tCtrl+O"},
          {110, "Add &Folder...\tCtrl+Shift+O"},
          {111, "&Playlist...\tCtrl+P"},
          {104, "Open &URL...\tCtrl+U"},
          {105, "&YouTube...\tCtrl+Y"},
          {107, "&Radio...\tCtrl+R"},
          {113, "&Add Stream to Favorites...\tCtrl+D"},
          {940, "&Podcasts...\tCtrl+Shift+P"},
          {108, "&Schedule...\tCtrl+S"},
          {990, "Song &History...\tCtrl+Shift+H"},
          {0, ""},
          {kRecentFilesSubmenu, "Recent &Files"},
          {0, ""},
          {106, "&Hide to Tray\tCtrl+H"},
          {0, ""},
          {103, "O&ptions...\tCtrl+,"},
          {0, ""},
          {102, "E&xit\tAlt+F4"}}},
        {"&Playback",
         {{212, "&Play\tX"},
          {213, "Pa&use\tC"},
          {201, "Play/Pause\tSpace"},
          {202, "&Stop\tV"},
          {0, ""},
          {203, "P&revious\tZ"},
          {204, "&Next\tB"},
          {0, ""},
          {215, "S&huffle\tH", true},
          {219, "R&epeat\tE"},
          {0, ""},
          {205, "Seek &Backward\tLeft"},
          {206, "Seek &Forward\tRight"},
          {216, "&Beginning\tHome"},
          {217, "&Jump to Time...\tJ"},
          {0, ""},
          {207, "Volume &Up\tUp"},
          {208, "Volume &Down\tDown"},
          {0, ""},
          {209, "Speak &Elapsed\tCtrl+Shift+E"},
          {210, "Speak &Remaining\tCtrl+Shift+R"},
          {211, "Speak &Total\tCtrl+Shift+T"},
          {0, ""},
          {kSleepTimerCommand, "S&leep Timer\tCtrl+Shift+S"}}},
        {"&Help",
         {{kKeyboardHelpCommand, "&Keyboard Help\tF1"},
          {kKeyDescriberCommand, "Key &Describer\tShift+F1"},
          {0, ""},
          {112, "Check for &Updates..."},
          {0, ""},
          {109, "&Loaded Plugins..."}}},
    };
    return menu;
}

// An id missing from the map gives an empty string, not a null pointer.
std::string CommandName(int command) {
    const auto it = Names().find(command);
    return it == Names().end() ? std::string{} : std::string(it->second);
}

}  // namespace tl
