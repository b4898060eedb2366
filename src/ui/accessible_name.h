#pragma once
// Gives a control an accessible name when no label is tied to it (a list
// box whose caption is the dialog's own). GUI thread only.

class wxWindow;

namespace tl::ui {

// Sets `name` on the control's accessible object (for a list box, on its
// tree view rather than the scrolled window around it).
void SetAccessibleName(wxWindow* control, const char* name);

}  // namespace tl::ui
