/*
 * A modeless, resizable dialog that acts as the view for YouTubeDialogModel. It builds a query
 * box, a single-selection result list and Load More and Close buttons. It forwards Enter in the
 * query, a double-click or Enter on a result, and Load More to the model. The model sends back
 * rows, the Load More state and a busy flag through the YouTubeDialogView overrides. g_window
 * tracks the open instance so that ShowYouTubeWindow raises it instead of building another, and
 * closing always destroys the dialog.
 */
#include "ui/youtube_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "ui/accessible_name.h"
#include "ui/main_frame.h"
#include "ui/wx_text.h"
#include "youtube/youtube_dialog_model.h"

namespace tl {

namespace {

class YouTubeDialog;
// Set near the end of the constructor and cleared by that instance's destructor; ShowYouTubeWindow
// and YouTubeWindowExists only read it.
YouTubeDialog* g_window = nullptr;  // GUI thread only

class YouTubeDialog : public wxDialog, public YouTubeDialogView {
public:
    explicit YouTubeDialog(wxWindow* parent)
        : wxDialog(parent, kYouTubeDialogId, kYouTubeDialogTitle, wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
          model_(*this, YouTubeConfigFromSettings()) {
        auto* queryLabel = new wxStaticText(this, wxID_ANY, "&Search or paste URL:");
        query_ = new wxTextCtrl(this, kYouTubeQueryId, "", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
        query_->SetMaxLength(kYouTubeQueryChars);
        ui::TieLabel(queryLabel, query_);
        ui::SetAccessibleName(query_, "Search or paste URL");
        auto* resultsLabel = new wxStaticText(this, wxID_ANY, "&Results:");
        results_ = new wxListBox(this, kYouTubeResultsId, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                 wxLB_SINGLE | wxLB_NEEDED_SB);
        ui::TieLabel(resultsLabel, results_);
        ui::SetAccessibleName(results_, "Results");
        loadMore_ = new wxButton(this, kYouTubeLoadMoreId, "&Load More");
        // Stays disabled until the model calls EnableLoadMore(true).
        loadMore_->Disable();
        auto* close = new wxButton(this, wxID_CLOSE, "Close");

        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->Add(loadMore_, 0);
        buttons->AddStretchSpacer(1);
        buttons->Add(close, 0);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(queryLabel, 0, wxLEFT | wxRIGHT | wxTOP, 7);
        sizer->Add(query_, 0, wxEXPAND | wxLEFT | wxRIGHT, 7);
        sizer->Add(resultsLabel, 0, wxLEFT | wxRIGHT | wxTOP, 7);
        sizer->Add(results_, 1, wxEXPAND | wxLEFT | wxRIGHT, 7);
        sizer->Add(buttons, 0, wxEXPAND | wxALL, 7);
        SetSizer(sizer);
        // Dialog units scale with the system font, so the starting size follows it; the minimum
        // size is in plain pixels.
        SetSize(ConvertDialogToPixels(wxSize(350, 280)));
        SetMinSize(wxSize(300, 200));
        ui::MarkAsDialog(this);

        Bind(wxEVT_CHAR_HOOK, &YouTubeDialog::OnCharHook, this);
        // Destroy rather than hide, so the destructor runs, clears g_window, and the next
        // ShowYouTubeWindow builds a fresh dialog.
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); }, wxID_CLOSE);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { model_.LoadMore(); }, kYouTubeLoadMoreId);
        query_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { model_.Go(std::string(query_->GetValue().utf8_str())); });
        results_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { model_.PlayResult(results_->GetSelection()); });

        g_window = this;
        // Called only after every control exists and is bound, since the model may answer through
        // the view overrides.
        model_.Open();
        query_->SetFocus();
    }

    ~YouTubeDialog() override {
        // Busy-cursor calls nest, so a dialog destroyed while busy must end its own level or the
        // cursor would stay busy.
        if (busy_) wxEndBusyCursor();
        if (g_window == this) g_window = nullptr;
    }

    // ---- YouTubeDialogView ----
    void ShowResults(const std::vector<std::string>& lines, int selected, bool focus) override {
        // The whole list in one call: one change instead of an event per row.
        wxArrayString items;
        items.reserve(lines.size());
        for (const std::string& line : lines) items.push_back(ui::ToWx(line));
        results_->Set(items);
        // A selection outside the rows, such as -1, leaves the freshly set list with nothing
        // selected.
        if (selected >= 0 && selected < static_cast<int>(lines.size())) {
            results_->SetSelection(selected);
            results_->EnsureVisible(selected);
        }
        if (focus) results_->SetFocus();
    }
    void EnableLoadMore(bool enable) override { loadMore_->Enable(enable); }
    void SetBusy(bool busy) override {
        // Keeps wxBeginBusyCursor and wxEndBusyCursor paired: two SetBusy(true) calls would
        // otherwise nest two levels, and one SetBusy(false) would undo only one.
        if (busy == busy_) return;
        busy_ = busy;
        if (busy) wxBeginBusyCursor();
        else wxEndBusyCursor();
    }

private:
    // Runs before the focused control sees the key. Escape without modifiers closes the dialog.
    // Enter plays the selection, which may be wxNOT_FOUND. Every other key goes on through Skip.
    void OnCharHook(wxKeyEvent& event) {
        const int code = event.GetKeyCode();
        const bool plain = event.GetModifiers() == wxMOD_NONE;
        if (plain && code == WXK_ESCAPE) {
            Close();
            return;
        }
        const bool enter = code == WXK_RETURN || code == WXK_NUMPAD_ENTER;
        // Limited to the list having focus, so Enter in the query is skipped and still reaches its
        // wxEVT_TEXT_ENTER handler.
        if (plain && enter && wxWindow::FindFocus() == results_) {
            model_.PlayResult(results_->GetSelection());
            return;
        }
        event.Skip();
    }

    YouTubeDialogModel model_;
    wxTextCtrl* query_ = nullptr;
    wxListBox* results_ = nullptr;
    wxButton* loadMore_ = nullptr;
    bool busy_ = false;
};

}  // namespace

void ShowYouTubeWindow(wxWindow* parent) {
    if (g_window) {
        // A minimized dialog is restored before being raised, otherwise Raise would leave it
        // hidden in the taskbar.
        if (g_window->IsIconized()) g_window->Iconize(false);
        g_window->Show();
        g_window->Raise();
        return;
    }
    (new YouTubeDialog(parent))->Show();
}

bool YouTubeWindowExists() { return g_window != nullptr; }

}  // namespace tl
