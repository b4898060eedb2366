#include "ui/playlist_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/messages.h"
#include "playlist/playlist.h"
#include "playlist/playlist_files.h"
#include "playlist/playlist_manager.h"
#include "settings/settings.h"
#include "ui/large_list_box.h"
#include "ui/main_frame.h"

namespace tl {

namespace {

class PlaylistDialog;
PlaylistDialog* g_openDialog = nullptr;  // GUI thread only

class PlaylistDialog : public wxDialog {
public:
    explicit PlaylistDialog(wxWindow* parent)
        : wxDialog(parent, kPlaylistDialogId, kPlaylistDialogTitle, wxDefaultPosition, wxSize(520, 420),
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
          model_(ThePlaylist()) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        list_ = new wxListBox(this, kPlaylistListId, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                              wxLB_EXTENDED | wxLB_NEEDED_SB);
        list_->SetMinSize(wxSize(480, 300));
        ui::PrepareLargeListBox(list_);
        sizer->Add(list_, 1, wxEXPAND | wxALL, 8);
        sizer->Add(new wxStaticText(this, wxID_ANY, kPlaylistHelpLine), 0, wxLEFT | wxRIGHT, 8);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->Add(new wxButton(this, kPlaylistSaveId, kPlaylistSaveLabel), 0, wxRIGHT, 8);
        buttons->Add(new wxButton(this, wxID_CANCEL, "Close"), 0);
        sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
        SetSizerAndFit(sizer);
        SetEscapeId(wxID_CANCEL);
        ui::MarkAsDialog(this);
        ui::SetAccessibleName(list_, "Playlist");

        Bind(wxEVT_CHAR_HOOK, &PlaylistDialog::OnCharHook, this);
        Bind(wxEVT_BUTTON, &PlaylistDialog::OnSave, this, kPlaylistSaveId);
        list_->Bind(wxEVT_LISTBOX, &PlaylistDialog::OnListSelect, this);
        list_->Bind(wxEVT_LISTBOX_DCLICK, &PlaylistDialog::OnDoubleClick, this);

        Fill();
        list_->SetFocus();
        g_openDialog = this;
    }
    ~PlaylistDialog() override {
        if (g_openDialog == this) g_openDialog = nullptr;
    }

    void FollowTrack() {
        if (model_.FollowTrack(TheSettings().playlistFollow)) ShowSelection();
    }

private:
    // The whole list in one call: one model change for the list box instead
    // of a repaint and an accessibility event per row.
    void Fill() {
        const std::vector<std::string> lines = model_.Lines();
        wxArrayString items;
        items.reserve(lines.size());
        for (const std::string& line : lines) items.push_back(wxString::FromUTF8(line));
        list_->Set(items);
        ShowSelection();
    }

    void RefreshRows(int first, int last) {
        const int count = static_cast<int>(list_->GetCount());
        for (int row = std::max(first, 0); row <= last && row < count; ++row) {
            const wxString text = wxString::FromUTF8(model_.LineText(row));
            if (list_->GetString(row) != text) list_->SetString(row, text);
        }
        ShowSelection();
    }

    // Puts the model's current line and selection on the list box.
    void ShowSelection() {
        const int caret = model_.Caret();
        // Setting the cursor selects its row alone; the selection follows.
        ui::SetListBoxCursor(list_, caret);
        const std::vector<int>& selected = model_.Selected();
        if (!selected.empty() && selected.size() == list_->GetCount()) {
            ui::SelectAllRows(list_);
        } else {
            list_->SetSelection(wxNOT_FOUND);
            for (int line : selected) list_->SetSelection(line);
        }
        if (caret >= 0) list_->EnsureVisible(caret);
        lastTouched_ = caret;
    }

    int CursorRow() const {
        const int row = ui::ListBoxCursor(list_);
        return row >= 0 ? row : lastTouched_;
    }

    void ReadViewState() {
        wxArrayInt selections;
        list_->GetSelections(selections);
        std::vector<int> selected(selections.begin(), selections.end());
        int caret = CursorRow();
        if (caret < 0 && !selected.empty()) caret = selected.front();
        model_.SetViewState(std::move(selected), caret);
    }

    void Apply(const PlaylistKeyResult& result) {
        using Refresh = PlaylistKeyResult::Refresh;
        switch (result.refresh) {
        case Refresh::All: Fill(); break;
        case Refresh::Rows: RefreshRows(result.firstRow, result.lastRow); break;
        case Refresh::Selection: ShowSelection(); break;
        case Refresh::None: break;
        }
        if (result.close) EndModal(result.playIndex >= 0 ? wxID_OK : wxID_CANCEL);
    }

    static bool KeyFor(const wxKeyEvent& event, PlaylistKey& key) {
        const int code = event.GetKeyCode();
        const int mods = event.GetModifiers();
        if (mods == wxMOD_NONE) {
            switch (code) {
            case WXK_ESCAPE: key = PlaylistKey::Escape; return true;
            case WXK_RETURN:
            case WXK_NUMPAD_ENTER: key = PlaylistKey::Enter; return true;
            case WXK_DELETE:
            case WXK_NUMPAD_DELETE: key = PlaylistKey::Delete; return true;
            default: return false;
            }
        }
        if (mods == wxMOD_CONTROL && (code == 'A' || code == 'a')) {
            key = PlaylistKey::SelectAll;
            return true;
        }
        if (mods == wxMOD_CONTROL && (code == 'V' || code == 'v')) {
            key = PlaylistKey::Paste;
            return true;
        }
        if (mods == wxMOD_ALT && (code == WXK_UP || code == WXK_NUMPAD_UP)) {
            key = PlaylistKey::MoveUp;
            return true;
        }
        if (mods == wxMOD_ALT && (code == WXK_DOWN || code == WXK_NUMPAD_DOWN)) {
            key = PlaylistKey::MoveDown;
            return true;
        }
        return false;
    }

    void OnCharHook(wxKeyEvent& event) {
        PlaylistKey key;
        if (wxWindow::FindFocus() != list_ || !KeyFor(event, key)) {
            event.Skip();  // the list's and the dialog's own handling
            return;
        }
        ReadViewState();
        Apply(RunPlaylistKey(model_, key));
    }

    void OnListSelect(wxCommandEvent& event) { lastTouched_ = event.GetSelection(); }

    void OnDoubleClick(wxCommandEvent&) {
        ReadViewState();
        Apply(RunPlaylistActivate(model_));
    }

    void OnSave(wxCommandEvent&) { SavePlaylist(); }

    PlaylistManagerModel model_;
    wxListBox* list_ = nullptr;
    int lastTouched_ = -1;
};

}  // namespace

int ShowPlaylistDialog(wxWindow* parent) {
    if (g_openDialog != nullptr) return wxID_CANCEL;  // modal: one at a time
    PlaylistDialog dialog(parent);
    return dialog.ShowModal();
}

bool PlaylistDialogExists() { return g_openDialog != nullptr; }

void PostToPlaylistDialog(unsigned msg) {
    if (g_openDialog == nullptr || msg != WMU_FOLLOW_TRACK) return;
    g_openDialog->CallAfter([] {
        if (g_openDialog != nullptr) g_openDialog->FollowTrack();
    });
}

}  // namespace tl
