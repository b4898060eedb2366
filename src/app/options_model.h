#pragma once
// The Options dialog (500) without a toolkit: its 13 pages and every
// control (id, kind, label, items), the values the controls show when the
// dialog opens, the buttons that act at once, and OK, which validates,
// applies and saves the page values in a fixed order. The wx dialog
// (src/ui/options_dialog.cpp) builds its pages from Controls() and hands
// every change to the model. GUI thread only.

#include <map>
#include <string>
#include <vector>

namespace tl {

inline constexpr int kOptionsDialogId = 500;
inline constexpr int kOptionsTabControlId = 501;
inline constexpr char kOptionsCaption[] = "Options";

enum class OptionKind {
    Check,     // check box; label is its text
    Choice,    // combo box with a fixed list (or the device list)
    Edit,      // text field
    Password,  // text field that hides what is typed
    Number,    // text field for a whole number
    Button,    // acts at once
    List,      // the hotkey list
    Static,    // the IR file name (read-only text field)
    Note,      // explanatory text of a page; label is the text
};

struct OptionControl {
    int id;
    int tab;                         // 0 ... 12
    OptionKind kind;
    const char* label;               // the resource text, "&" marks the mnemonic
    std::vector<std::string> items;  // fixed combo items
    int maxChars = 0;                // text fields: longest value taken (0: no limit)
};

// "Playback", "Recording", ... "MIDI".
const std::vector<std::string>& OptionsTabNames();
// Every control in page order, each page top to bottom.
const std::vector<OptionControl>& OptionsControls();
const OptionControl* FindOptionControl(int id);

// Ids the wx dialog wires to the hotkey functions (app/hotkeys.h).
inline constexpr int kHotkeysListId = 540;
inline constexpr int kHotkeysAddId = 541;
inline constexpr int kHotkeysEditId = 542;
inline constexpr int kHotkeysRemoveId = 543;
inline constexpr int kHotkeysEnableId = 544;

class OptionsModel {
public:
    // Reads the opening values from the settings and the player's state.
    OptionsModel();

    bool Checked(int id) const;
    int Choice(int id) const;  // -1: nothing chosen
    std::string Text(int id) const;
    // A combo's items: the fixed list, or the output devices for 502.
    std::vector<std::string> Items(int id) const;
    // The bitrate combo (834) is enabled only for MP3 and OGG.
    bool Enabled(int id) const;

    // Check box 544 acts at once (global hotkeys on or off); the others
    // only change the value OK takes.
    void SetChecked(int id, bool on);
    void SetChoice(int id, int index);
    void SetText(int id, const std::string& text);

    // The buttons that act at once: the Browse buttons fill their field
    // (831, 981, 761, 621), 922 chooses and loads the impulse response, 578
    // resets the station and podcast order. Needs the window host.
    void Press(int id);

    // OK: takes every page in the fixed order, then saves the settings.
    void Apply();

private:
    std::map<int, bool> checks_;
    std::map<int, int> choices_;
    std::map<int, std::string> texts_;
    std::vector<int> deviceNumbers_;  // item data of combo 502
    std::vector<std::string> deviceNames_;
};

// ---- the rules, testable alone ----

// A whole number typed by the user (blanks around it allowed); false when
// the text is no number or outside [lo, hi].
bool ParseWholeNumber(const std::string& text, long long lo, long long hi, long long& out);
// A number with an optional fraction, inside [lo, hi].
bool ParseDecimal(const std::string& text, double lo, double hi, double& out);
// The text cut to `maxChars` characters (UTF-8 sequences stay whole).
std::string CutToChars(const std::string& text, int maxChars);
// The item of `values` equal to `value`, else the item of `fallback`.
int ItemOf(const std::vector<int>& values, int value, int fallback);

}  // namespace tl
