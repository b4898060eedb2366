/*
 * Builds and runs the one-edit modal dialogs from a TextDialogRequest. TextDialogEditId gives the
 * known dialogs fixed edit ids, and RunTextDialog lays out the label, the edit and OK and Cancel,
 * then returns the edit's text as UTF-8 only when the dialog ends with OK.
 */
#include "ui/text_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "ui/main_frame.h"
#include "ui/wx_text.h"

namespace tl::ui {

// Any other id, such as 0 from a request without one, yields wxID_ANY, so the edit gets an
// automatic id.
int TextDialogEditId(int dialogId) {
    switch (dialogId) {
        case 650: return 651;
        case 660: return 661;
        case 910: return 911;
        default: return wxID_ANY;
    }
}

std::optional<std::string> RunTextDialog(wxWindow* parent, const TextDialogRequest& request) {
    wxDialog dlg(parent, request.dialogId > 0 ? request.dialogId : wxID_ANY,
                 ToWx(request.caption), wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* label = new wxStaticText(&dlg, wxID_ANY, ToWx(request.label));
    long style = 0;
    if (request.multiLine) style |= wxTE_MULTILINE;
    if (request.readOnly) style |= wxTE_READONLY;
    auto* edit = new wxTextCtrl(&dlg, TextDialogEditId(request.dialogId), ToWx(request.text),
                                wxDefaultPosition,
                                request.multiLine ? wxSize(360, 120) : wxSize(360, -1), style);
    // The limit holds for single-line edits only; a maxLength of 0 or below sets none.
    if (request.maxLength > 0 && !request.multiLine) edit->SetMaxLength(request.maxLength);
    sizer->Add(label, 0, wxALL, 8);
    sizer->Add(edit, 1, wxLEFT | wxRIGHT | wxEXPAND, 8);
    sizer->Add(dlg.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 8);
    dlg.SetSizerAndFit(sizer);
    TieLabel(label, edit);
    MarkAsDialog(&dlg);
    // Enter closes the read-only view too (a multi-line edit keeps Enter).
    dlg.Bind(wxEVT_CHAR_HOOK, [&dlg, &request](wxKeyEvent& e) {
        if ((e.GetKeyCode() == WXK_RETURN || e.GetKeyCode() == WXK_NUMPAD_ENTER) &&
            (request.readOnly || !request.multiLine)) {
            dlg.EndModal(wxID_OK);
            return;
        }
        e.Skip();
    });
    edit->SetFocus();
    // Selecting everything lets typing replace the prefilled text at once.
    edit->SelectAll();
    dlg.CentreOnParent();
    if (dlg.ShowModal() != wxID_OK) return std::nullopt;
    // The value is read after ShowModal returns but before dlg, which owns the edit, goes out of
    // scope.
    return std::string(edit->GetValue().utf8_str());
}

}  // namespace tl::ui
