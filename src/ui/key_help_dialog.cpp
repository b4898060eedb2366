/*
 * Builds and runs the modal Keyboard Help dialog. Each edit of the search field is passed to
 * KeyHelpModel, and the list is rebuilt from the model's lines. Enter, keypad Enter or Down in the
 * search field moves the focus to the list. Escape or Close ends the dialog with wxID_CANCEL.
 */
#include "ui/key_help_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/key_help.h"
#include "ui/accessible_name.h"
#include "ui/main_frame.h"
#include "ui/wx_text.h"

namespace tl::ui {

int ShowKeyHelpDialog(wxWindow* parent) {
    KeyHelpModel model;
    wxDialog dlg(parent, kKeyHelpDialogId, "Keyboard Help", wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Each label is made right before its control, so the reading order
    // pairs them.
    auto* searchLabel = new wxStaticText(&dlg, wxID_ANY, "&Search:");
    auto* search = new wxTextCtrl(&dlg, wxID_ANY, "", wxDefaultPosition, wxSize(420, -1));
    auto* listLabel = new wxStaticText(&dlg, wxID_ANY, "&Keys:");
    auto* list = new wxListBox(&dlg, wxID_ANY, wxDefaultPosition, wxSize(420, 320), 0, nullptr, wxLB_SINGLE);
    auto* close = new wxButton(&dlg, wxID_CANCEL, "&Close");
    sizer->Add(searchLabel, 0, wxLEFT | wxRIGHT | wxTOP, 8);
    sizer->Add(search, 0, wxALL | wxEXPAND, 8);
    sizer->Add(listLabel, 0, wxLEFT | wxRIGHT, 8);
    sizer->Add(list, 1, wxALL | wxEXPAND, 8);
    sizer->Add(close, 0, wxALL | wxALIGN_RIGHT, 8);
    dlg.SetSizerAndFit(sizer);
    TieLabel(searchLabel, search);
    TieLabel(listLabel, list);
    MarkAsDialog(&dlg);
    dlg.SetEscapeId(wxID_CANCEL);

    // Replaces every row with model.Lines() and selects the first row, so the list always has a
    // current row. An empty result leaves nothing selected.
    auto fill = [&] {
        wxArrayString rows;
        for (const std::string& line : model.Lines()) rows.Add(ToWx(line));
        list->Set(rows);
        if (!rows.IsEmpty()) list->SetSelection(0);
    };
    fill();
    // These lambdas capture locals by reference. That holds because ShowModal returns before those
    // locals go out of scope.
    search->Bind(wxEVT_TEXT, [&](wxCommandEvent&) {
        model.SetSearch(std::string(search->GetValue().utf8_str()));
        fill();
    });
    // Enter in the search field goes to the list, where the rows are read.
    search->Bind(wxEVT_CHAR_HOOK, [&](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_RETURN || e.GetKeyCode() == WXK_NUMPAD_ENTER || e.GetKeyCode() == WXK_DOWN) {
            list->SetFocus();
            return;
        }
        // Any other key goes on to the text field as usual.
        e.Skip();
    });
    // The dialog opens with the focus on the list, at its first row, rather than in the search
    // field.
    list->SetFocus();
    dlg.CentreOnParent();
    return dlg.ShowModal();
}

}  // namespace tl::ui
