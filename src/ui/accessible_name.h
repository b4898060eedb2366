#pragma once
// Gives a control an accessible name when no label is tied to it (a list
// box whose caption is the dialog's own). GUI thread only.

class wxWindow;

namespace tl::ui {

// Sets `name` on the control's accessible object (for a list box, on its
// tree view rather than the scrolled window around it).
void SetAccessibleName(wxWindow* control, const char* name);

// Exposes a top-level window as a dialog (GTK shows a wxDialog as a frame),
// named by its title.
void MarkAsDialog(wxWindow* window);

}  // namespace tl::ui
