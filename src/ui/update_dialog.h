#pragma once
// The update progress dialog (995, "Downloading Update"): a progress bar,
// the status line and Cancel, over the running UpdateDownload; Space says
// how far it is. GUI thread.

class wxWindow;

namespace tl::ui {

// Runs the dialog modally for the running download; returns when the
// download has reported (or at once when none is running).
int ShowUpdateProgressDialog(wxWindow* parent);

}  // namespace tl::ui
