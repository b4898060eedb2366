#pragma once
// The frame of the dialogs made of tabs above a Close button (Podcasts,
// Internet Radio): a resizable dialog exposed with the dialog role, a named
// tab list, and Escape and Close ending it.
// The dialog adds its pages to tabs_ and calls FinishFrame. GUI thread only.

#include <wx/dialog.h>

class wxNotebook;

namespace tl::ui {

class TabbedDialog : public wxDialog {
protected:
    // sizeInDialogUnits: the first size; minSize: in pixels.
    TabbedDialog(wxWindow* parent, int dialogId, const char* title, int tabsId,
                 wxSize sizeInDialogUnits, wxSize minSize);

    // Lays out the tabs over the Close button once the pages are in.
    void FinishFrame();

    wxNotebook* tabs_ = nullptr;

private:
    const char* title_;
    wxSize size_;
    wxSize minSize_;
};

}  // namespace tl::ui
