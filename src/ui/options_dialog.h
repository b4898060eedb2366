#pragma once
// The Options dialog (500): a notebook (501) with one page per tab of the
// model (app/options_model.h). OK applies the model; Cancel leaves the page
// values, while what acted at once stays done. Ctrl+Tab and Ctrl+Shift+Tab
// move between pages. GUI thread.

class wxWindow;

namespace tl::ui {

// wxID_OK or wxID_CANCEL.
int ShowOptionsDialog(wxWindow* parent);

// Sets the accessible name screen readers announce for `control` (the
// focusable widget inside a scrolled list, as for tied labels).
void SetAccessibleName(wxWindow* control, const char* name);
// Gives a top-level window the role "dialog" screen readers expect of it.
void MarkAsDialog(wxWindow* window);

}  // namespace tl::ui
