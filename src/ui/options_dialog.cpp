/*
 * Builds a modal, tabbed options dialog from a table of control descriptions. It reads each
 * control's starting value from an OptionsModel and writes changes back to it. The constructor
 * makes one notebook page per tab name. BuildPage walks the shared control table, keeps the
 * controls whose tab matches, and records text fields, choices, notes and label/field pairs in
 * member containers. Labels are tied and notes attached only after SetSizerAndFit. Check boxes and
 * choices write to the model at once, while text fields are copied in by TakeTexts before a button
 * action or OK.
 */
#include "ui/options_dialog.h"

#include "ui/accessible_name.h"

#include <dlfcn.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <map>

#include "app/hotkeys.h"
#include "app/options_model.h"
#include "ui/hotkey_dialog.h"
#include "ui/main_frame.h"
#include "ui/wx_text.h"

namespace tl::ui {

namespace {

wxString W(const std::string& s) { return ui::ToWx(s); }
// U copies the UTF-8 encoding of the wxString into a std::string, the form the model's text calls
// take.
std::string U(const wxString& s) { return std::string(s.utf8_str()); }

// Text fields the Browse and "..." buttons fill.
constexpr int kFilledByButtons[] = {830, 980, 760, 620, 921};

// Holds its own OptionsModel for the dialog's whole lifetime, and every handler below reads or
// writes that one model_.
class OptionsDialog : public wxDialog {
public:
    explicit OptionsDialog(wxWindow* parent)
        : wxDialog(parent, kOptionsDialogId, kOptionsCaption, wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        notebook_ = new wxNotebook(this, kOptionsTabControlId);
        const std::vector<std::string>& tabs = OptionsTabNames();
        // Tab indices are passed as int to match OptionControl::tab, and AddPage selects only the
        // first page (t == 0).
        for (size_t t = 0; t < tabs.size(); ++t) {
            auto* page = new wxPanel(notebook_, wxID_ANY);
            BuildPage(page, int(t));
            notebook_->AddPage(page, W(tabs[t]), t == 0);
        }
        sizer->Add(notebook_, 1, wxEXPAND | wxALL, 8);
        sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
        SetSizerAndFit(sizer);
        // Runs after SetSizerAndFit so both widgets exist; each field is named by its label's text
        // with the mnemonic marker removed, e.g. "&Name:" gives "Name:".
        for (auto& [label, control] : ties_) {
            TieLabel(label, control);
            SetAccessibleName(control, U(wxStaticText::RemoveMnemonics(label->GetLabel())).c_str());
        }
        // The notes describe the control they explain.
        for (wxStaticText* note : notes_) {
            // A note with id 614 describes control 615, one with 617 describes 616, and every
            // other note describes 610; when FindWindow finds no such control the note stays
            // unattached.
            const int explained = note->GetId() == 614 ? 615 : note->GetId() == 617 ? 616 : 610;
            if (wxWindow* control = FindWindow(explained)) DescribeBy(control, note);
        }
        SetAccessibleName(notebook_, kOptionsCaption);
        MarkAsDialog(this);

        Bind(wxEVT_CHAR_HOOK, &OptionsDialog::OnCharHook, this);
        // Only OK has a handler here; Cancel takes wxDialog's default path, so Apply is never
        // called when the dialog is cancelled.
        Bind(wxEVT_BUTTON, &OptionsDialog::OnOk, this, wxID_OK);
        CallAfter([this] { notebook_->SetFocus(); });  // once shown: GTK drops it before
    }

private:
    // Lays one page out as a vertical column. row holds the label/field row made last, so a button
    // coming right after an edit, password, number or static field joins that row, e.g. a text
    // field followed by its Browse button.
    void BuildPage(wxPanel* page, int tab) {
        auto* column = new wxBoxSizer(wxVERTICAL);
        wxBoxSizer* row = nullptr;  // the current label/field row, a Browse button may join it
        for (const OptionControl& c : OptionsControls()) {
            if (c.tab != tab) continue;
            // A choice, check, note, list or button before this control leaves row null, so only a
            // button that directly follows a text-style field can join.
            const bool joinsRow = c.kind == OptionKind::Button && row != nullptr;
            if (!joinsRow) row = nullptr;
            switch (c.kind) {
                case OptionKind::Check: {
                    auto* box = new wxCheckBox(page, c.id, c.label);
                    box->SetValue(model_.Checked(c.id));
                    // The check box writes its state straight into the model, without waiting for
                    // OK.
                    box->Bind(wxEVT_CHECKBOX, [this, id = c.id](wxCommandEvent& e) { model_.SetChecked(id, e.IsChecked()); });
                    column->Add(box, 0, wxALL, 4);
                    break;
                }
                case OptionKind::Choice: {
                    row = LabelRow(page, column, c);
                    wxArrayString items;
                    for (const std::string& item : model_.Items(c.id)) items.push_back(W(item));
                    auto* choice = new wxChoice(page, c.id, wxDefaultPosition, wxDefaultSize, items);
                    // A negative model choice leaves the wxChoice with nothing selected.
                    if (model_.Choice(c.id) >= 0) choice->SetSelection(model_.Choice(c.id));
                    choice->Bind(wxEVT_CHOICE, [this, id = c.id](wxCommandEvent& e) {
                        model_.SetChoice(id, e.GetSelection());
                        // Changing one choice can change which choices the model enables, so all
                        // of them are re-evaluated.
                        RefreshEnabled();
                    });
                    choices_[c.id] = choice;
                    AddField(row, choice);
                    // Reset so a following button goes on its own line or into the hotkey strip
                    // rather than beside the choice.
                    row = nullptr;
                    break;
                }
                case OptionKind::Edit:
                case OptionKind::Password:
                case OptionKind::Number:
                case OptionKind::Static: {
                    row = LabelRow(page, column, c);
                    long style = 0;
                    if (c.kind == OptionKind::Password) style |= wxTE_PASSWORD;
                    if (c.kind == OptionKind::Static) style |= wxTE_READONLY;
                    auto* edit = new wxTextCtrl(page, c.id, W(model_.Text(c.id)), wxDefaultPosition,
                                                wxSize(c.kind == OptionKind::Number ? 100 : 300, -1), style);
                    // A maxChars of zero or less sets no limit.
                    if (c.maxChars > 0) edit->SetMaxLength(c.maxChars);
                    // Keyed by control id; TakeTexts copies these into the model, and OnAction
                    // mirrors model changes back into them.
                    texts_[c.id] = edit;
                    AddField(row, edit);
                    break;
                }
                case OptionKind::Button: {
                    auto* button = new wxButton(page, c.id, c.label);
                    // "..." alone says nothing to a screen reader user.
                    if (c.id == 922) SetAccessibleName(button, "Choose impulse response file");
                    // Every button, including the hotkey ones, is routed through OnAction with its
                    // own id.
                    button->Bind(wxEVT_BUTTON, [this, id = c.id](wxCommandEvent&) { OnAction(id); });
                    // A button goes beside its field, else into the hotkey strip if a List was
                    // built earlier on this page, else on a line of its own.
                    if (joinsRow) {
                        row->Add(button, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 4);
                    } else if (hotkeyButtons_ != nullptr) {
                        hotkeyButtons_->Add(button, 0, wxRIGHT, 4);
                    } else {
                        column->Add(button, 0, wxALL, 4);
                    }
                    row = nullptr;
                    break;
                }
                case OptionKind::Note: {
                    // A page's explanation; it describes the control above
                    // it, or the one below for a heading.
                    auto* note = new wxStaticText(page, c.id, c.label);
                    column->Add(note, 0, wxALL, 4);
                    notes_.push_back(note);
                    break;
                }
                case OptionKind::List: {
                    // list_ keeps the most recent List control, and OnAction reads its selection
                    // for editing and removing hotkeys.
                    list_ = new wxListBox(page, c.id, wxDefaultPosition, wxSize(360, 160));
                    SetAccessibleName(list_, c.label);
                    column->Add(list_, 1, wxALL | wxEXPAND, 4);
                    // Every later button on this page that does not join a row is placed in this
                    // horizontal strip under the list.
                    hotkeyButtons_ = new wxBoxSizer(wxHORIZONTAL);
                    column->Add(hotkeyButtons_, 0, wxALL, 4);
                    // -1 fills the list without selecting a row.
                    FillHotkeys(-1);
                    break;
                }
            }
        }
        // Cleared so buttons on the pages built next do not land in this page's strip.
        hotkeyButtons_ = nullptr;
        page->SetSizer(column);
        // Covers the choices of every page built so far, since choices_ is shared across pages.
        RefreshEnabled();
    }

    // Adds a horizontal row holding the label to the column. The label is parked in pendingLabel_
    // until AddField pairs it with the field that follows.
    wxBoxSizer* LabelRow(wxPanel* page, wxBoxSizer* column, const OptionControl& c) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        auto* label = new wxStaticText(page, wxID_ANY, c.label);
        row->Add(label, 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 6);
        column->Add(row, 0, wxALL | wxEXPAND, 4);
        pendingLabel_ = label;
        return row;
    }

    // The field gets proportion 1, so it takes whatever width the label leaves in the row.
    void AddField(wxBoxSizer* row, wxWindow* field) {
        row->Add(field, 1, wxALIGN_CENTER_VERTICAL);
        // Tied once the dialog is realised (the label's widget must exist).
        ties_.emplace_back(pendingLabel_, field);
    }

    void RefreshEnabled() {
        for (auto& [id, choice] : choices_) choice->Enable(model_.Enabled(id));
    }

    // Replaces every row in one Set call, then selects select only when it is in range; -1 or an
    // index past the end leaves nothing selected.
    void FillHotkeys(int select) {
        wxArrayString lines;
        for (const std::string& line : HotkeyLines()) lines.push_back(W(line));
        list_->Set(lines);
        if (select >= 0 && select < int(list_->GetCount())) list_->SetSelection(select);
    }

    // The three hotkey buttons act on the hotkey list directly. Any other id first pushes the
    // typed text into the model, then lets model_.Press act, then copies back whichever
    // kFilledByButtons fields the model changed.
    void OnAction(int id) {
        if (id == kHotkeysAddId) {
            // The dialog opens with an empty GlobalHotkey; a cancelled dialog yields nothing and
            // the list is left alone, otherwise AddHotkey's result picks the row to select.
            if (auto h = RunHotkeyDialog(this, GlobalHotkey{}, false)) FillHotkeys(AddHotkey(h->modifiers, h->key, h->action));
            return;
        }
        // list_ is null on a dialog without a List control, which is treated as no selection.
        const int selected = list_ ? list_->GetSelection() : wxNOT_FOUND;
        if (id == kHotkeysEditId) {
            // Also rejects a selection past the end of Hotkeys(), so the index below stays in
            // range.
            if (selected == wxNOT_FOUND || selected >= int(Hotkeys().size())) return;
            if (auto h = RunHotkeyDialog(this, Hotkeys()[size_t(selected)], true)) {
                EditHotkey(selected, h->modifiers, h->key, h->action);
                // Only the edited line is rewritten, and its selection is restored afterwards.
                list_->SetString(unsigned(selected), W(HotkeyLine(Hotkeys()[size_t(selected)])));
                list_->SetSelection(selected);
            }
            return;
        }
        if (id == kHotkeysRemoveId) {
            if (selected == wxNOT_FOUND) return;
            // The list is rebuilt, and RemoveHotkey's result picks the row to select.
            FillHotkeys(RemoveHotkey(selected));
            return;
        }
        // Run first so Press sees what the user has typed since the last action.
        TakeTexts();
        model_.Press(id);
        for (int field : kFilledByButtons) {
            auto it = texts_.find(field);
            // Only fields whose shown text differs from the model are updated; ChangeValue sets
            // the text without sending a text-changed event.
            if (it != texts_.end() && U(it->second->GetValue()) != model_.Text(field))
                it->second->ChangeValue(W(model_.Text(field)));
        }
    }

    // What the user typed, into the model.
    void TakeTexts() {
        // The field with id 921 is skipped, so its model text comes only from the model, and
        // OnAction copies that back into the field.
        for (auto& [id, edit] : texts_)
            if (id != 921) model_.SetText(id, U(edit->GetValue()));
    }

    // TakeTexts must run before Apply, or text typed since the last button action would not be
    // applied.
    void OnOk(wxCommandEvent&) {
        TakeTexts();
        model_.Apply();
        EndModal(wxID_OK);
    }

    // Ctrl+Tab moves to the next page and Ctrl+Shift+Tab to the previous one; Ctrl+Alt+Tab and all
    // other keys go on to normal handling.
    void OnCharHook(wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_TAB && event.ControlDown() && !event.AltDown()) {
            notebook_->AdvanceSelection(!event.ShiftDown());
            notebook_->SetFocus();
            return;
        }
        event.Skip();
    }

    OptionsModel model_;
    wxNotebook* notebook_ = nullptr;
    wxListBox* list_ = nullptr;
    wxBoxSizer* hotkeyButtons_ = nullptr;
    // The label made by the most recent LabelRow, waiting for the field that AddField pairs it
    // with.
    wxStaticText* pendingLabel_ = nullptr;
    std::vector<wxStaticText*> notes_;
    // Pairs of (label, field), tied and named only once the constructor has fitted the dialog.
    std::vector<std::pair<wxWindow*, wxWindow*>> ties_;
    std::map<int, wxTextCtrl*> texts_;
    std::map<int, wxChoice*> choices_;
};

}  // namespace

// The dialog lives on the stack for the duration of ShowModal, and its result is returned as is.
int ShowOptionsDialog(wxWindow* parent) {
    OptionsDialog dialog(parent);
    dialog.CentreOnParent();
    return dialog.ShowModal();
}

}  // namespace tl::ui
