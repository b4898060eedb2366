/*
 * Builds the shared frame of tabs above a Close button: the constructor makes only the notebook,
 * so a subclass adds its pages to tabs_ before FinishFrame lays out, sizes and labels the dialog.
 */
#include "ui/tabbed_dialog.h"

#include <wx/button.h>
#include <wx/notebook.h>
#include <wx/sizer.h>

#include "ui/accessible_name.h"

namespace tl::ui {

TabbedDialog::TabbedDialog(wxWindow* parent, int dialogId, const char* title, int tabsId,
                           wxSize sizeInDialogUnits, wxSize minSize)
    : wxDialog(parent, dialogId, title, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      title_(title),
      size_(sizeInDialogUnits),
      minSize_(minSize) {
    tabs_ = new wxNotebook(this, tabsId);
}

void TabbedDialog::FinishFrame() {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(tabs_, 1, wxEXPAND | wxALL, 7);
    sizer->Add(new wxButton(this, wxID_CANCEL, "Close"), 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 7);
    SetSizer(sizer);
    // The first size is kept in dialog units and converted here, so it follows the dialog font;
    // the minimum stays in pixels.
    SetSize(ConvertDialogToPixels(size_));
    SetMinSize(minSize_);
    SetEscapeId(wxID_CANCEL);
    SetAccessibleName(tabs_, title_);
    MarkAsDialog(this);
}

}  // namespace tl::ui
