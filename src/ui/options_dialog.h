#pragma once
// The Options dialog (500): a notebook (501) with one page per tab of the
// model (app/options_model.h). OK applies the model; Cancel leaves the page
// values, while what acted at once stays done. Ctrl+Tab and Ctrl+Shift+Tab
// move between pages. GUI thread.

class wxWindow;

namespace tl::ui {

// wxID_OK or wxID_CANCEL.
int ShowOptionsDialog(wxWindow* parent);

}  // namespace tl::ui
