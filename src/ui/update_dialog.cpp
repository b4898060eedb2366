/*
 * Shows a modal progress dialog over the running UpdateDownload. The dialog attaches itself as the
 * download's UpdateProgressView, and a timer calls Refresh every kRefreshMs; reports arrive
 * through ShowProgress, and CloseProgress detaches and ends the modal loop. Cancel, Escape and the
 * close box only ask the download to cancel, so the dialog stays open until CloseProgress ends it.
 */
#include "ui/update_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "ui/accessible_name.h"
#include "ui/wx_text.h"
#include "update/update_download.h"

namespace tl::ui {

namespace {

constexpr int kRefreshMs = 200;

class UpdateProgressDialog : public wxDialog, public update::UpdateProgressView {
public:
    UpdateProgressDialog(wxWindow* parent, update::UpdateDownload& download)
        : wxDialog(parent, update::kUpdateProgressDialogId, update::kUpdateProgressTitle), download_(download) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        // The width is 230 dialog units converted to pixels; the range 0 to 100 matches the
        // percent ShowProgress sets.
        bar_ = new wxGauge(this, update::kUpdateProgressBarId, 100, wxDefaultPosition,
                           wxSize(ConvertDialogToPixels(wxSize(230, 0)).x, -1));
        status_ = new wxStaticText(this, update::kUpdateStatusTextId, update::kPreparingText);
        auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");
        sizer->Add(bar_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
        sizer->Add(status_, 0, wxEXPAND | wxALL, 10);
        sizer->Add(cancel, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 10);
        SetSizerAndFit(sizer);
        SetEscapeId(wxID_CANCEL);
        SetAccessibleName(bar_, "Download progress");
        MarkAsDialog(this);

        // Cancel asks the download to stop; the dialog stays until it has.
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { download_.Cancel(); }, wxID_CANCEL);
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
            download_.Cancel();
            // Vetoing keeps the dialog open while the cancel takes effect; a close that cannot be
            // vetoed is not held back.
            if (e.CanVeto()) e.Veto();
        });
        // Space says how far the download is (the focus is on Cancel, which
        // Enter and Escape still press).
        Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
            if (e.GetKeyCode() == WXK_SPACE && e.GetModifiers() == wxMOD_NONE) {
                download_.SpeakProgress();
                return;
            }
            e.Skip();
        });
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { download_.Refresh(); });
        download_.Attach(this);
        timer_.Start(kRefreshMs);
        cancel->SetFocus();
    }

    ~UpdateProgressDialog() override {
        timer_.Stop();
        download_.Detach();
    }

    // ---- UpdateProgressView ----
    void ShowProgress(int percent, const std::string& text) override {
        // Only changed values are set, which avoids needless updates of the bar and the label on
        // every refresh.
        if (bar_->GetValue() != percent) bar_->SetValue(percent);
        const wxString t = ToWx(text);
        if (status_->GetLabel() != t) status_->SetLabel(t);
    }
    void CloseProgress() override {
        // Stopping the timer and detaching first means no Refresh or report reaches the dialog
        // once its loop has ended; the destructor repeats both steps, so each runs twice on this
        // path.
        timer_.Stop();
        download_.Detach();
        if (IsModal()) EndModal(wxID_OK);
    }

private:
    update::UpdateDownload& download_;
    wxGauge* bar_ = nullptr;
    wxStaticText* status_ = nullptr;
    wxTimer timer_;
};

}  // namespace

int ShowUpdateProgressDialog(wxWindow* parent) {
    update::UpdateDownload* download = update::CurrentUpdateDownload();
    // With no download, or one already finished, this returns wxID_CANCEL at once without building
    // the dialog.
    if (download == nullptr || download->Finished()) return wxID_CANCEL;
    UpdateProgressDialog dialog(parent, *download);
    return dialog.ShowModal();
}

}  // namespace tl::ui
