/*
 * Shows the playlist in a modal dialog whose list box is driven through a PlaylistListView over a
 * PlaylistManagerModel built from ThePlaylist(). When the list has focus, the char hook turns
 * mapped keys into PlaylistKey values. Each time, the view's selection is read into the model, the
 * model runs the key, and the result is applied back to the view, which may close the dialog. A
 * file-scope pointer to the open dialog answers whether one exists, forwards follow-track
 * requests, and stops a second dialog from opening.
 */
#include "ui/playlist_dialog.h"

#include <memory>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "core/messages.h"
#include "playlist/playlist.h"
#include "playlist/playlist_files.h"
#include "playlist/playlist_manager.h"
#include "settings/settings.h"
#include "ui/playlist_list_view.h"
#include "ui/large_list_box.h"
#include "ui/main_frame.h"

namespace tl {

namespace {

class PlaylistDialog;
// Set at the end of the constructor and cleared only by the destructor of that same dialog.
PlaylistDialog* g_openDialog = nullptr;  // GUI thread only

class PlaylistDialog : public wxDialog {
public:
    explicit PlaylistDialog(wxWindow* parent)
        : wxDialog(parent, kPlaylistDialogId, kPlaylistDialogTitle, wxDefaultPosition, wxSize(520, 420),
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
          model_(ThePlaylist()) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        // wxLB_EXTENDED allows several rows to be selected with Shift and Ctrl.
        list_ = new wxListBox(this, kPlaylistListId, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                              wxLB_EXTENDED | wxLB_NEEDED_SB);
        list_->SetMinSize(wxSize(480, 300));
        view_ = std::make_unique<ui::PlaylistListView>(list_, model_);
        sizer->Add(list_, 1, wxEXPAND | wxALL, 8);
        sizer->Add(new wxStaticText(this, wxID_ANY, kPlaylistHelpLine), 0, wxLEFT | wxRIGHT, 8);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->Add(new wxButton(this, kPlaylistSaveId, kPlaylistSaveLabel), 0, wxRIGHT, 8);
        buttons->Add(new wxButton(this, wxID_CANCEL, "Close"), 0);
        sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
        SetSizerAndFit(sizer);
        // Escape closes with wxID_CANCEL, except when the list has focus: there OnCharHook hands
        // Escape to the model first.
        SetEscapeId(wxID_CANCEL);
        ui::MarkAsDialog(this);
        ui::SetAccessibleName(list_, "Playlist");

        Bind(wxEVT_CHAR_HOOK, &PlaylistDialog::OnCharHook, this);
        Bind(wxEVT_BUTTON, &PlaylistDialog::OnSave, this, kPlaylistSaveId);
        list_->Bind(wxEVT_LISTBOX, &PlaylistDialog::OnListSelect, this);
        list_->Bind(wxEVT_LISTBOX_DCLICK, &PlaylistDialog::OnDoubleClick, this);

        // The list is filled and focused before g_openDialog is set, so a posted follow-track
        // request can only reach a fully built dialog.
        view_->Fill();
        list_->SetFocus();
        g_openDialog = this;
    }
    ~PlaylistDialog() override {
        if (g_openDialog == this) g_openDialog = nullptr;
    }

    // The model decides from the playlistFollow setting whether to move to the playing track, and
    // the view is redrawn only when it reports a change.
    void FollowTrack() {
        if (model_.FollowTrack(TheSettings().playlistFollow)) view_->ShowSelection();
    }

private:
    void Apply(const PlaylistKeyResult& result) {
        view_->Apply(result);
        // A closing result ends with wxID_OK only when it names an entry to play (playIndex >= 0),
        // otherwise with wxID_CANCEL.
        if (result.close) EndModal(result.playIndex >= 0 ? wxID_OK : wxID_CANCEL);
    }

    // Modifiers must match exactly, so Ctrl+Shift+A or Shift+Delete returns false and the key goes
    // on unhandled.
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
        // Keys outside the list, or keys with no mapping, go on to the list's and the dialog's
        // default handling.
        if (wxWindow::FindFocus() != list_ || !KeyFor(event, key)) {
            event.Skip();  // the list's and the dialog's own handling
            return;
        }
        // The control's current selection and cursor go to the model before the key runs against
        // them.
        view_->ReadViewState();
        Apply(RunPlaylistKey(model_, key));
    }

    // Records the row so ReadViewState has a caret when the list cannot report a cursor.
    void OnListSelect(wxCommandEvent& event) { view_->NoteTouched(event.GetSelection()); }

    void OnDoubleClick(wxCommandEvent&) {
        view_->ReadViewState();
        Apply(RunPlaylistActivate(model_));
    }

    void OnSave(wxCommandEvent&) { SavePlaylist(); }

    PlaylistManagerModel model_;
    wxListBox* list_ = nullptr;
    std::unique_ptr<ui::PlaylistListView> view_;  // goes before the list box
};

}  // namespace

int ShowPlaylistDialog(wxWindow* parent) {
    if (g_openDialog != nullptr) return wxID_CANCEL;  // modal: one at a time
    PlaylistDialog dialog(parent);
    return dialog.ShowModal();
}

bool PlaylistDialogExists() { return g_openDialog != nullptr; }

void PostToPlaylistDialog(unsigned msg) {
    // Any other message is ignored, and the queued lambda checks g_openDialog again because the
    // dialog may have closed before it runs.
    if (g_openDialog == nullptr || msg != WMU_FOLLOW_TRACK) return;
    g_openDialog->CallAfter([] {
        if (g_openDialog != nullptr) g_openDialog->FollowTrack();
    });
}

}  // namespace tl
