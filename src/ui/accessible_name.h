#pragma once
// Gives a control an accessible name when no label is tied to it (a list
// box whose caption is the dialog's own). GUI thread only.

class wxWindow;

namespace tl::ui {

// Sets `name` on the control's accessible object, and on the widget inside
// it where screen readers look: a list box's tree view within its scrolled
// window, an editable combo box's entry.
void SetAccessibleName(wxWindow* control, const char* name);

// An editable combo box is one Tab stop, its entry: the toolkit's drop-down
// button beside it (unnamed, and reached by a second Tab) takes no focus.
// The list still opens with Alt+Down.
void MakeOneTabStop(wxWindow* comboBox);

// Exposes a top-level window as a dialog (GTK shows a wxDialog as a frame),
// named by its title.
void MarkAsDialog(wxWindow* window);

}  // namespace tl::ui
