#pragma once
// The frame of the dialogs made of tabs above a Close button (Podcasts,
// Internet Radio): a resizable dialog exposed with the dialog role, a named
// tab list, Escape and Close ending it, and at most one open at a time.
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

// The one open dialog of a kind, for the callers outside it (is it open,
// post to it). Register in the constructor, release in the destructor.
template <typename Dialog>
class OpenDialogSlot {
public:
    Dialog* Get() const { return open_; }
    void Take(Dialog* dialog) { open_ = dialog; }
    void Release(Dialog* dialog) {
        if (open_ == dialog) open_ = nullptr;
    }

private:
    Dialog* open_ = nullptr;
};

}  // namespace tl::ui
