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

// Ties a note beside a control to it as its description ("described by"),
// so screen readers read it with the control and not as loose text of the
// window.
void DescribeBy(wxWindow* control, wxWindow* note);

// Makes `label` the screen reader's label of `control` alone: a label tied
// to a composite control (a date picker) otherwise names the composite's
// outer panel, not the entry inside it that takes the focus.
void RelabelFor(wxWindow* label, wxWindow* control);

// Gives the control's accessible object another role ("filler" for a
// container a screen reader should pass over silently).
void SetAccessibleRole(wxWindow* control, const char* role);

// Exposes a top-level window as a dialog (GTK shows a wxDialog as a frame),
// named by its title.
void MarkAsDialog(wxWindow* window);

}  // namespace tl::ui
