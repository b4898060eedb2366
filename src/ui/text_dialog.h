#pragma once
// The one-field dialogs (Open URL 650, Jump to Time 660, Tag 910, names):
// a label tied to the edit, OK and Cancel. GUI thread only.

#include <optional>
#include <string>

#include "core/host.h"

class wxWindow;

namespace tl::ui {

// Edit control ids of the Open URL, Jump to Time and Tag dialogs (651, 661, 911).
int TextDialogEditId(int dialogId);

// Shows the dialog modally; the text on OK, nothing on Cancel.
std::optional<std::string> RunTextDialog(wxWindow* parent, const TextDialogRequest& request);

}  // namespace tl::ui
