#pragma once
// The Keyboard Help dialog (F1): a search field and one list of every key
// and its command, from KeyHelpModel. Modal; GUI thread only.

class wxWindow;

namespace tl::ui {

// Shows the dialog; returns the wx code it ended with.
int ShowKeyHelpDialog(wxWindow* parent);

}  // namespace tl::ui
