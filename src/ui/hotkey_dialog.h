#pragma once
// The hotkey dialog (600): an action combo box (602) and a key-capture
// field (601) that takes the next key combination pressed in it. Returns
// the record on OK, nothing on Cancel. GUI thread.

#include <optional>

#include "app/hotkeys.h"

class wxWindow;

namespace tl::ui {

std::optional<GlobalHotkey> RunHotkeyDialog(wxWindow* parent, const GlobalHotkey& start, bool editing);

}  // namespace tl::ui
