/*
 * Runs a two-tab podcast dialog that serves as the view for a PodcastDialogModel. The model is
 * built with the dialog as its PodcastDialogView and calls back to fill the lists, show text, ask
 * yes/no questions, run file pickers and switch a busy cursor. The dialog forwards button clicks,
 * list activations and keys to model methods along with the currently selected row. A smaller
 * modal dialog collects a feed URL and credentials and checks them with AddPodcastOk before
 * closing. A file-scope pointer to the open dialog keeps it to one at a time.
 */
#include "ui/podcast_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "podcasts/podcast_dialog_model.h"
#include "settings/settings.h"
#include "ui/accessible_name.h"
#include "ui/file_dialogs.h"
#include "ui/main_frame.h"
#include "ui/tabbed_dialog.h"
#include "ui/text_dialog.h"
#include "ui/wx_text.h"

namespace tl {

namespace {

wxString W(const std::string& s) { return ui::ToWx(s); }
std::string U(const wxString& s) { return std::string(s.utf8_str()); }

// GTK shows "\r\n" as two line breaks in a text view.
wxString PlainLines(const std::string& text) {
    // Drops a '\r' only when a '\n' follows it, e.g. "a\r\nb" becomes "a\nb", while a lone '\r' as
    // in "a\rb" is kept.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return W(out);
}

// The whole list in one call: one change for the list box instead of an
// accessibility event per row.
void FillList(wxListBox* list, const std::vector<std::string>& lines, int selected) {
    // A selected value of -1, or one past the end, leaves no row selected.
    wxArrayString items;
    items.reserve(lines.size());
    for (const std::string& line : lines) items.push_back(W(line));
    list->Set(items);
    if (selected >= 0 && selected < static_cast<int>(lines.size())) list->SetSelection(selected);
}

class AddPodcastDialog : public wxDialog {
public:
    // Writes into the caller's AddPodcastFields; they are filled on each OK press, even when
    // validation then keeps the dialog open.
    AddPodcastDialog(wxWindow* parent, AddPodcastFields& fields)
        : wxDialog(parent, kAddPodcastDialogId, kAddPodcastTitle), fields_(fields) {
        auto* urlLabel = new wxStaticText(this, wxID_ANY, "Feed &URL:");
        url_ = new wxTextCtrl(this, kAddPodcastUrlId, "");
        url_->SetMaxLength(kFeedUrlChars);
        auto* userLabel = new wxStaticText(this, wxID_ANY, "&Username:");
        user_ = new wxTextCtrl(this, kAddPodcastUserId, "");
        user_->SetMaxLength(kCredentialChars);
        auto* passwordLabel = new wxStaticText(this, wxID_ANY, "&Password:");
        password_ = new wxTextCtrl(this, kAddPodcastPasswordId, "", wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
        password_->SetMaxLength(kCredentialChars);
        ui::TieLabel(urlLabel, url_);
        ui::TieLabel(userLabel, user_);
        ui::TieLabel(passwordLabel, password_);

        // Two columns with 5 and 7 pixel gaps, where only column 1 grows; the empty spacer cells
        // put each hint under its field instead of under a label.
        auto* grid = new wxFlexGridSizer(2, 5, 7);
        grid->AddGrowableCol(1);
        grid->Add(urlLabel, 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(url_, 1, wxEXPAND);
        grid->AddSpacer(0);
        grid->Add(new wxStaticText(this, wxID_ANY, kFeedUrlHint));
        grid->Add(userLabel, 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(user_, 1, wxEXPAND);
        grid->Add(passwordLabel, 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(password_, 1, wxEXPAND);
        grid->AddSpacer(0);
        grid->Add(new wxStaticText(this, wxID_ANY, kCredentialsHint));
        auto* buttons = new wxStdDialogButtonSizer;
        auto* ok = new wxButton(this, wxID_OK, "OK");
        ok->SetDefault();
        buttons->AddButton(ok);
        buttons->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
        buttons->Realize();
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(grid, 0, wxEXPAND | wxALL, 7);
        sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 7);
        SetSizer(sizer);
        // The dialog starts at a dialog-unit size. If its best width is larger, the whole best
        // size is taken, height included; otherwise the dialog-unit size stays.
        SetSize(ConvertDialogToPixels(wxSize(300, 100)));
        SetMinSize(GetBestSize());
        SetSize(GetBestSize().x > GetSize().x ? GetBestSize() : GetSize());
        Bind(wxEVT_BUTTON, &AddPodcastDialog::OnOk, this, wxID_OK);
        ui::MarkAsDialog(this);
        url_->SetFocus();
    }

private:
    void OnOk(wxCommandEvent&) {
        fields_.url = U(url_->GetValue());
        fields_.userName = U(user_->GetValue());
        fields_.password = U(password_->GetValue());
        // An empty message means the fields passed. Any other text is shown as a warning, focus
        // returns to the URL, and the dialog stays open.
        const std::string message = AddPodcastOk(fields_);
        if (!message.empty()) {
            wxMessageDialog box(this, W(message), kAddPodcastTitle, wxOK | wxICON_WARNING);
            ui::MarkAsDialog(&box);
            box.ShowModal();
            url_->SetFocus();
            return;
        }
        EndModal(wxID_OK);
    }

    AddPodcastFields& fields_;
    wxTextCtrl* url_ = nullptr;
    wxTextCtrl* user_ = nullptr;
    wxTextCtrl* password_ = nullptr;
};

class PodcastDialog;
PodcastDialog* g_openDialog = nullptr;  // GUI thread only

// model_ gets the dialog itself as its view; Open is called only after every control exists and
// the handlers are bound, since the model's callbacks reach those controls.
class PodcastDialog : public ui::TabbedDialog, public PodcastDialogView {
public:
    explicit PodcastDialog(wxWindow* parent)
        : TabbedDialog(parent, kPodcastDialogId, kPodcastDialogTitle, kPodcastTabsId, wxSize(450, 300), wxSize(400, 250)),
          model_(*this, DefaultPodcastSearchBase()) {
        BuildSubscriptionsPage();
        BuildSearchPage();
        FinishFrame();

        Bind(wxEVT_CHAR_HOOK, &PodcastDialog::OnCharHook, this);
        // Each handler passes the list's current selection, which is wxNOT_FOUND when no row is
        // selected, straight to the model.
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { model_.Export(); }, kPodcastExportId);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { model_.Download(episodes_->GetSelection()); }, kPodcastDownloadId);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { model_.DownloadAll(); }, kPodcastDownloadAllId);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { model_.Refresh(subscriptions_->GetSelection()); }, kPodcastRefreshId);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RunSearch(); }, kPodcastSearchButtonId);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { model_.Subscribe(results_->GetSelection()); }, kPodcastSubscribeId);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { model_.Import(); }, kPodcastImportId);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { model_.AddByUrl(); }, kPodcastAddUrlId);
        subscriptions_->Bind(wxEVT_LISTBOX_DCLICK,
                             [this](wxCommandEvent&) { model_.OpenSubscription(subscriptions_->GetSelection()); });
        episodes_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { model_.PlayEpisode(episodes_->GetSelection()); });
        episodes_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { model_.SelectEpisode(episodes_->GetSelection()); });
        // GTK reports Enter on a row as an activation too, which wx passes
        // on as a double-click: Enter previews, only a real double-click
        // subscribes.
        results_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) {
            // enterPreviewed_ is cleared here or by the CallAfter queued in OnCharHook, whichever
            // runs first.
            if (wxGetKeyState(WXK_RETURN) || wxGetKeyState(WXK_NUMPAD_ENTER) || enterPreviewed_) {
                enterPreviewed_ = false;
                return;
            }
            model_.Subscribe(results_->GetSelection());
        });
        // Skip keeps the default focus handling, and the caret move is deferred until that
        // handling has run.
        description_->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
            e.Skip();
            CallAfter([this] { CaretToStart(); });
        });

        // Set before Open so PodcastDialogExists is already true while the model loads.
        g_openDialog = this;
        model_.Open();
        subscriptions_->SetFocus();
    }

    ~PodcastDialog() override {
        // Ends a busy cursor still held, so that wxBeginBusyCursor and wxEndBusyCursor calls stay
        // paired.
        if (busy_) wxEndBusyCursor();
        if (g_openDialog == this) g_openDialog = nullptr;
    }

    // ---- PodcastDialogView ----
    void ShowSubscriptions(const std::vector<std::string>& lines, int selected) override {
        FillList(subscriptions_, lines, selected);
    }
    void ShowEpisodes(const std::vector<std::string>& lines, int selected) override {
        FillList(episodes_, lines, selected);
    }
    void ShowDescription(const std::string& text) override {
        // ChangeValue sets the text without sending a text-changed event, and the caret then
        // returns to the top.
        description_->ChangeValue(PlainLines(text));
        CaretToStart();
    }
    void ShowResults(const std::vector<std::string>& lines, bool focus) override {
        // The first result is selected whenever there are any, and focus moves only on request and
        // only when there are results.
        FillList(results_, lines, lines.empty() ? -1 : 0);
        if (focus && !lines.empty()) results_->SetFocus();
    }
    void FocusEpisodes() override { episodes_->SetFocus(); }
    void SetBusy(bool busy) override {
        // busy_ makes repeated calls with the same value do nothing, so the nesting busy cursor
        // calls never stack.
        if (busy == busy_) return;
        busy_ = busy;
        if (busy) wxBeginBusyCursor();
        else wxEndBusyCursor();
    }
    bool AskYesNo(const std::string& text, const std::string& caption) override {
        wxMessageDialog box(this, W(text), W(caption), wxYES_NO | wxICON_QUESTION);
        ui::MarkAsDialog(&box);
        // Only Yes gives true; No or closing the box gives false.
        return box.ShowModal() == wxID_YES;
    }
    void ShowReport(const std::string& caption, const std::string& text) override {
        TextDialogRequest request;
        request.dialogId = 910;
        request.caption = caption;
        request.label = caption + ":";
        // The report text goes through PlainLines and back to UTF-8, so "\r\n" pairs are shown as
        // single line breaks.
        request.text = U(PlainLines(text));
        request.readOnly = true;
        request.multiLine = true;
        ui::RunTextDialog(this, request);
    }
    bool RunAddPodcastDialog(AddPodcastFields& fields) override {
        AddPodcastDialog dialog(this, fields);
        return dialog.ShowModal() == wxID_OK;
    }
    std::vector<std::string> OpenFileDialog(const FileDialogRequest& request) override {
        return ui::RunOpenFileDialog(this, request);
    }
    std::string SaveFileDialog(const FileDialogRequest& request) override {
        return ui::RunSaveFileDialog(this, request);
    }

private:
    // Subscriptions take one third of the width and the episodes column two thirds, where the
    // episodes list and the description share the height 55 to 45.
    void BuildSubscriptionsPage() {
        auto* page = new wxPanel(tabs_);
        auto* subsLabel = new wxStaticText(page, 965, "&Subscriptions:");
        subscriptions_ = new wxListBox(page, kPodcastSubscriptionsId, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                       wxLB_SINGLE | wxLB_NEEDED_SB);
        ui::TieLabel(subsLabel, subscriptions_);
        ui::SetAccessibleName(subscriptions_, "Subscriptions");
        auto* episodesLabel = new wxStaticText(page, 966, "&Episodes:");
        episodes_ = new wxListBox(page, kPodcastEpisodesId, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                  wxLB_SINGLE | wxLB_NEEDED_SB | wxLB_HSCROLL);
        ui::TieLabel(episodesLabel, episodes_);
        ui::SetAccessibleName(episodes_, "Episodes");
        description_ = new wxTextCtrl(page, kPodcastDescriptionId, "", wxDefaultPosition, wxDefaultSize,
                                      wxTE_MULTILINE | wxTE_READONLY | wxVSCROLL);
        ui::SetAccessibleName(description_, "Description");

        auto* left = new wxBoxSizer(wxVERTICAL);
        left->Add(subsLabel, 0, wxBOTTOM, 3);
        left->Add(subscriptions_, 1, wxEXPAND);
        auto* right = new wxBoxSizer(wxVERTICAL);
        right->Add(episodesLabel, 0, wxBOTTOM, 3);
        right->Add(episodes_, 55, wxEXPAND | wxBOTTOM, 4);
        right->Add(description_, 45, wxEXPAND);
        auto* lists = new wxBoxSizer(wxHORIZONTAL);
        lists->Add(left, 1, wxEXPAND | wxRIGHT, 8);
        lists->Add(right, 2, wxEXPAND);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->Add(new wxButton(page, kPodcastExportId, "&Export OPML..."), 0, wxRIGHT, 4);
        buttons->Add(new wxButton(page, kPodcastDownloadId, "&Download"), 0, wxRIGHT, 4);
        buttons->Add(new wxButton(page, kPodcastDownloadAllId, "Download &All"), 0, wxRIGHT, 4);
        buttons->Add(new wxButton(page, kPodcastRefreshId, "&Refresh"), 0);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(lists, 1, wxEXPAND | wxALL, 7);
        sizer->Add(new wxStaticText(page, 967, kSubscriptionsLegend), 0, wxLEFT | wxRIGHT, 7);
        sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 7);
        page->SetSizer(sizer);
        tabs_->AddPage(page, "Subscriptions", true);
    }

    void BuildSearchPage() {
        auto* page = new wxPanel(tabs_);
        auto* queryLabel = new wxStaticText(page, 968, "&Search iTunes:");
        // wxTE_PROCESS_ENTER lets Enter in the query start a search through the TEXT_ENTER handler
        // bound at the end of this method.
        query_ = new wxTextCtrl(page, kPodcastSearchEditId, "", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
        query_->SetMaxLength(kSearchChars);
        ui::TieLabel(queryLabel, query_);
        ui::SetAccessibleName(query_, "Search iTunes");
        // Created in tab order: the edit, its button, then the results.
        auto* searchButton = new wxButton(page, kPodcastSearchButtonId, "&Search");
        results_ = new wxListBox(page, kPodcastResultsId, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                 wxLB_SINGLE | wxLB_NEEDED_SB);
        ui::SetAccessibleName(results_, "Search results");

        auto* top = new wxBoxSizer(wxHORIZONTAL);
        top->Add(queryLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
        top->Add(query_, 1, wxRIGHT, 7);
        top->Add(searchButton, 0);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->Add(new wxButton(page, kPodcastSubscribeId, "S&ubscribe"), 0, wxRIGHT, 4);
        buttons->Add(new wxButton(page, kPodcastImportId, "&Import OPML..."), 0, wxRIGHT, 4);
        buttons->Add(new wxButton(page, kPodcastAddUrlId, "&Add URL..."), 0);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(top, 0, wxEXPAND | wxALL, 7);
        sizer->Add(results_, 1, wxEXPAND | wxLEFT | wxRIGHT, 7);
        sizer->Add(new wxStaticText(page, 969, kSearchLegend), 0, wxLEFT | wxRIGHT | wxTOP, 7);
        sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 7);
        page->SetSizer(sizer);
        tabs_->AddPage(page, "Search", false);
        query_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { RunSearch(); });
    }

    void RunSearch() { model_.Search(U(query_->GetValue())); }

    // Clears the selection, puts the caret at position 0 and scrolls there, so reading starts at
    // the top of the description.
    void CaretToStart() {
        description_->SetSelection(0, 0);
        description_->SetInsertionPoint(0);
        description_->ShowPosition(0);
    }

    void OnCharHook(wxKeyEvent& event) {
        const int code = event.GetKeyCode();
        const int mods = event.GetModifiers();
        const bool enter = code == WXK_RETURN || code == WXK_NUMPAD_ENTER;
        // Ctrl+Tab and Ctrl+Page Down (with Shift, or Page Up, backwards)
        // switch tabs from anywhere, also from inside the lists.
        const bool nextTab = (mods == wxMOD_CONTROL && (code == WXK_TAB || code == WXK_PAGEDOWN));
        const bool prevTab = (mods == (wxMOD_CONTROL | wxMOD_SHIFT) && code == WXK_TAB) ||
                             (mods == wxMOD_CONTROL && code == WXK_PAGEUP);
        if (nextTab || prevTab) {
            // With two tabs, 1 - selection maps 0 to 1 and 1 to 0; ChangeSelection switches
            // without sending page-changing events, and focus goes to the new page's first
            // control.
            const int page = 1 - tabs_->GetSelection();  // two tabs: either way is the other one
            tabs_->ChangeSelection(page);
            if (page == 0) subscriptions_->SetFocus();
            else query_->SetFocus();
            return;
        }
        wxWindow* focus = wxWindow::FindFocus();
        // F5 refreshes only on the Subscriptions tab, whatever control has focus.
        if (mods == wxMOD_NONE && code == WXK_F5 && tabs_->GetSelection() == 0)
            return model_.Refresh(subscriptions_->GetSelection());
        if (focus == subscriptions_) {
            const int at = subscriptions_->GetSelection();
            if (mods == wxMOD_NONE && enter) return model_.OpenSubscription(at);
            if (mods == wxMOD_NONE && (code == WXK_DELETE || code == WXK_NUMPAD_DELETE)) return model_.Unsubscribe(at);
            // Ctrl+Up and Ctrl+Down move the selected subscription by one place, -1 up and +1
            // down.
            if (mods == wxMOD_CONTROL && (code == WXK_UP || code == WXK_NUMPAD_UP))
                return model_.MoveSubscription(at, -1);
            if (mods == wxMOD_CONTROL && (code == WXK_DOWN || code == WXK_NUMPAD_DOWN))
                return model_.MoveSubscription(at, +1);
        } else if (focus == episodes_) {
            if (mods == wxMOD_NONE && enter) return model_.PlayEpisode(episodes_->GetSelection());
        } else if (focus == results_) {
            if (mods == wxMOD_NONE && enter) {
                enterPreviewed_ = true;  // the activation GTK sends after this is not a double-click
                // If no activation follows, the flag is cleared on the next turn of the event
                // loop, so a later real double-click still subscribes.
                CallAfter([this] { enterPreviewed_ = false; });
                return model_.Preview(results_->GetSelection());
            }
        }
        event.Skip();  // Escape closes through the escape id; the rest is the controls' own
    }

    PodcastDialogModel model_;
    wxListBox* subscriptions_ = nullptr;
    wxListBox* episodes_ = nullptr;
    wxTextCtrl* description_ = nullptr;
    wxTextCtrl* query_ = nullptr;
    wxListBox* results_ = nullptr;
    // True while this dialog holds a busy cursor that the destructor has to end.
    bool busy_ = false;
    bool enterPreviewed_ = false;  // Enter on a result was just handled
};

}  // namespace

int RunPodcastDialog(wxWindow* parent) {
    // A second call while one is open returns wxID_CANCEL at once without showing anything.
    if (g_openDialog != nullptr) return wxID_CANCEL;  // modal: one at a time
    PodcastDialog dialog(parent);
    return dialog.ShowModal();
}

bool PodcastDialogExists() { return g_openDialog != nullptr; }

}  // namespace tl
