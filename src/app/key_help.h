#pragma once
// Keyboard Help (F1) and the key describer (Shift+F1), without a toolkit.
// The list is generated from the command table (command_table.h): every
// bound key of the main window grouped as the menus are, then the keys of no
// menu, the global hotkeys and the dialogs' own keys. GUI thread only.

#include <string>
#include <vector>

#include "app/command_table.h"

namespace tl {

// The Keyboard Help dialog, shown through WindowHost::ShowDialog.
inline constexpr int kKeyHelpDialogId = 1100;

struct KeyHelpRow {
    std::string text;      // "Z: Previous track", or a group heading ("Playback menu")
    bool heading = false;
    int command = 0;       // the command of a main-window key; 0 otherwise
};

// Every row, headings included, in reading order.
std::vector<KeyHelpRow> KeyHelpRows();

// The dialog's list: all rows, or those containing the search text
// (ignoring case) under the headings of their groups.
class KeyHelpModel {
public:
    KeyHelpModel();
    void SetSearch(const std::string& text);
    const std::vector<std::string>& Lines() const { return lines_; }
    // "No keys match" when the search finds nothing.
    bool Empty() const { return empty_; }

private:
    std::vector<KeyHelpRow> rows_;
    std::vector<std::string> lines_;
    bool empty_ = false;
};

// "Ctrl+Up: Volume up"; "Q: No command" for a key without one.
std::string DescribeChord(KeyChord chord);

// The key describer: while on, keys of the main window are described and
// not carried out; Shift+F1 or Escape ends it.
bool KeyDescriberOn();
// Command 115: on ("Key describer on") or off ("Key describer off").
void ToggleKeyDescriber();
// Off without speech (window closing, tests).
void ResetKeyDescriber();
// A key pressed in the main window. True when the describer took it: then
// it was spoken and nothing else may run. A lone modifier is taken silently.
bool KeyDescriberTakes(KeyChord chord, bool modifierOnly = false);

}  // namespace tl
