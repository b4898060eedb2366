/*
 * Builds two modal list dialogs in wx, Bookmarks and Song History. Each keeps a toolkit-free model
 * that owns the lines and the selection. The list box is refilled from the model's lines, and the
 * list's selection is copied back into the model before every command. Bookmarks passes Enter,
 * Delete and Escape to RunBookmarkKey, which reports whether to refill and whether to close; Song
 * History copies the selected song or asks before clearing the list. Both catch keys with a char
 * hook only while the list has the focus.
 */
#include "ui/bookmarks_dialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/bookmark_commands.h"
#include "ui/accessible_name.h"
#include "ui/main_frame.h"
#include "ui/wx_text.h"

namespace tl::ui {

namespace {

wxString W(const std::string& s) { return ui::ToWx(s); }

// Converts the model's lines to list items in order, one item per line.
wxArrayString Items(const std::vector<std::string>& lines) {
    wxArrayString items;
    items.reserve(lines.size());
    for (const std::string& line : lines) items.push_back(W(line));
    return items;
}

bool IsEnter(int code) { return code == WXK_RETURN || code == WXK_NUMPAD_ENTER; }
bool IsDelete(int code) { return code == WXK_DELETE || code == WXK_NUMPAD_DELETE; }

class BookmarksDialog : public wxDialog {
public:
    explicit BookmarksDialog(wxWindow* parent)
        : wxDialog(parent, kBookmarksDialogId, kBookmarksTitle, wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
          model_(ListBookmarks(), CurrentEntryLocation()) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        auto* showLabel = new wxStaticText(this, wxID_ANY, kBookmarksShowLabel);
        // The order of these two entries is the filter value: the model's filter is used directly
        // as the choice index, and the choice index is passed back as the filter.
        const wxString choices[] = {kBookmarksCurrentFile, kBookmarksAll};
        show_ = new wxChoice(this, kBookmarksShowId, wxDefaultPosition, wxDefaultSize, 2, choices);
        row->Add(showLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
        row->Add(show_, 1);
        sizer->Add(row, 0, wxEXPAND | wxALL, 8);
        list_ = new wxListBox(this, kBookmarksListId, wxDefaultPosition, wxSize(420, 240), 0, nullptr,
                              wxLB_SINGLE | wxLB_NEEDED_SB);
        sizer->Add(list_, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
        sizer->Add(new wxStaticText(this, wxID_ANY, kBookmarksHint), 0, wxALL, 8);
        sizer->Add(new wxButton(this, wxID_CANCEL, "Close"), 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 8);
        SetSizerAndFit(sizer);
        SetEscapeId(wxID_CANCEL);
        TieLabel(showLabel, show_);
        SetAccessibleName(list_, kBookmarksTitle);
        MarkAsDialog(this);

        show_->SetSelection(model_.GetFilter());
        // A new filter rebuilds the list and returns the focus to it.
        show_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
            model_.SetFilter(show_->GetSelection());
            Fill();
            list_->SetFocus();
        });
        list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& e) { model_.Select(e.GetSelection()); });
        list_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { Run(BookmarkKey::Enter); });
        Bind(wxEVT_CHAR_HOOK, &BookmarksDialog::OnCharHook, this);
        Fill();
        list_->SetFocus();
        CentreOnParent();
    }

private:
    // Replaces every item, then restores the model's selection.
    void Fill() {
        list_->Set(Items(model_.Lines()));
        ShowSelection();
    }

    void ShowSelection() {
        const int line = model_.Selection();
        // A negative selection leaves the list with nothing selected.
        if (line >= 0) list_->SetSelection(line);
    }

    void Run(BookmarkKey key) {
        // The list's own selection is copied into the model first, so the command acts on the
        // highlighted line.
        if (list_->GetSelection() != wxNOT_FOUND) model_.Select(list_->GetSelection());
        const BookmarkKeyResult result = RunBookmarkKey(model_, key);
        if (result.refill) Fill();
        // Only Enter closes with wxID_OK; any other key that closes gives wxID_CANCEL.
        if (result.close) EndModal(key == BookmarkKey::Enter ? wxID_OK : wxID_CANCEL);
    }

    // The list takes Enter, Delete and Escape itself.
    void OnCharHook(wxKeyEvent& event) {
        const int code = event.GetKeyCode();
        // Keys are taken only with no modifier and the focus on the list; everything else is
        // skipped on, so Escape elsewhere reaches the dialog's Cancel.
        if (wxWindow::FindFocus() == list_ && event.GetModifiers() == wxMOD_NONE) {
            if (IsEnter(code)) return Run(BookmarkKey::Enter);
            if (IsDelete(code)) return Run(BookmarkKey::Delete);
            if (code == WXK_ESCAPE) return Run(BookmarkKey::Escape);
        }
        event.Skip();
    }

    BookmarkListModel model_;
    wxChoice* show_ = nullptr;
    wxListBox* list_ = nullptr;
};

class SongHistoryDialog : public wxDialog {
public:
    explicit SongHistoryDialog(wxWindow* parent)
        : wxDialog(parent, kSongHistoryDialogId, kSongHistoryTitle, wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        auto* label = new wxStaticText(this, wxID_ANY, kSongHistoryLabel);
        sizer->Add(label, 0, wxALL, 8);
        list_ = new wxListBox(this, kSongHistoryListId, wxDefaultPosition, wxSize(520, 260), 0, nullptr,
                              wxLB_SINGLE | wxLB_NEEDED_SB);
        sizer->Add(list_, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->Add(new wxButton(this, kSongHistoryCopyId, kSongHistoryCopyLabel), 0, wxRIGHT, 8);
        buttons->Add(new wxButton(this, kSongHistoryClearId, kSongHistoryClearLabel), 0, wxRIGHT, 8);
        buttons->Add(new wxButton(this, wxID_CANCEL, "Close"), 0);
        sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
        SetSizerAndFit(sizer);
        SetEscapeId(wxID_CANCEL);
        TieLabel(label, list_);
        SetAccessibleName(list_, kSongHistoryTitle);
        MarkAsDialog(this);

        list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& e) { model_.Select(e.GetSelection()); });
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Copy(); }, kSongHistoryCopyId);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Clear(); }, kSongHistoryClearId);
        Bind(wxEVT_CHAR_HOOK, &SongHistoryDialog::OnCharHook, this);
        // The history is loaded before the first Fill, since the constructor does not load it.
        model_.Load();
        Fill();
        list_->SetFocus();
        CentreOnParent();
    }

private:
    void Fill() {
        list_->Set(Items(model_.Lines()));
        if (model_.Selection() >= 0) list_->SetSelection(model_.Selection());
    }

    void Copy() {
        if (list_->GetSelection() != wxNOT_FOUND) model_.Select(list_->GetSelection());
        CopySelectedSong(model_);
    }

    void Clear() {
        // The list is refilled only when the clear was confirmed, and the focus goes back to the
        // list either way.
        if (AskClearSongHistory(model_)) Fill();
        list_->SetFocus();
    }

    void OnCharHook(wxKeyEvent& event) {
        const int code = event.GetKeyCode();
        if (wxWindow::FindFocus() == list_) {
            // Copies only with Ctrl alone, so Ctrl+Shift+C does not copy.
            if (event.GetModifiers() == wxMOD_CONTROL && (code == 'C' || code == 'c')) return Copy();
            if (event.GetModifiers() == wxMOD_NONE && code == WXK_ESCAPE) return EndModal(wxID_CANCEL);
        }
        event.Skip();
    }

    SongHistoryModel model_;
    wxListBox* list_ = nullptr;
};

}  // namespace

// The dialog lives on the stack and is destroyed once ShowModal returns its result.
int ShowBookmarksDialog(wxWindow* parent) {
    BookmarksDialog dialog(parent);
    return dialog.ShowModal();
}

int ShowSongHistoryDialog(wxWindow* parent) {
    SongHistoryDialog dialog(parent);
    return dialog.ShowModal();
}

}  // namespace tl::ui
