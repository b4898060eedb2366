/*
 * Provides the Internet Radio dialog, a two-tab window (Favorites and Search) whose controls
 * forward every action to RadioDialogModel. It also implements RadioDialogView, through which the
 * model pushes lists, countries, the busy state, popups and file dialogs back. The same file has
 * the Add/Edit Station dialog, which hands OK to StationEditModel and closes only when the model
 * says so. The global g_openDialog holds the one open RadioDialog. RunRadioDialog refuses to open
 * a second one, and PostToRadioDialog uses the pointer to forward the countries-loaded notice on
 * the next turn of the event loop.
 */
#include "ui/radio_dialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "core/messages.h"
#include "radio/radio_dialog_model.h"
#include "radio/station_edit.h"
#include "ui/accessible_name.h"
#include "ui/file_dialogs.h"
#include "ui/large_list_box.h"
#include "ui/main_frame.h"
#include "ui/popup_menu.h"
#include "ui/tabbed_dialog.h"
#include "ui/wx_text.h"

namespace tl {

namespace {

// Convert between std::string holding UTF-8 and wxString.
wxString W(const std::string& s) { return ui::ToWx(s); }
std::string U(const wxString& s) { return std::string(s.utf8_str()); }

class RadioDialog;
// Set by the RadioDialog constructor, and cleared by its destructor only while it still points at
// that dialog.
RadioDialog* g_openDialog = nullptr;  // GUI thread only

class RadioDialog : public ui::TabbedDialog, public RadioDialogView {
public:
    explicit RadioDialog(wxWindow* parent)
        : TabbedDialog(parent, kRadioDialogId, kRadioDialogTitle, kRadioTabsId, wxSize(350, 280), wxSize(300, 200)),
          model_(*this, DirectoryHostsFromSettings()) {
        // The pages must exist before anything is bound, because the lambdas below and the view
        // callbacks dereference favorites_, results_, source_ and country_.
        BuildFavoritesPage();
        BuildSearchPage();
        FinishFrame();

        Bind(wxEVT_CHAR_HOOK, &RadioDialog::OnCharHook, this);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { model_.AddFavorite(); }, kRadioAddId);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { model_.ImportFavorites(); }, kRadioImportId);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { model_.ExportFavorites(); }, kRadioExportId);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RunSearch(); }, kRadioSearchButtonId);
        // GetSelection gives wxNOT_FOUND (-1) when no row is selected, and that value is passed to
        // the model unchanged.
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { model_.AddResult(results_->GetSelection()); }, kRadioAddResultId);
        favorites_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { model_.PlayFavorite(favorites_->GetSelection()); });
        results_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { model_.PlayResult(results_->GetSelection()); });
        source_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ShowTabControls(); });
        tabs_->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& e) {
            ShowTabControls();
            e.Skip();
        });

        // Registered before model_.Open, so from here on PostToRadioDialog reaches this dialog.
        g_openDialog = this;
        // Open runs only once every control exists, since it may call back into ShowFavorites,
        // ShowCountries and the other view methods.
        model_.Open();
        ShowTabControls();
        favorites_->SetFocus();
    }

    ~RadioDialog() override {
        // A wxBeginBusyCursor left over from SetBusy(true) must be matched here, or the busy
        // cursor would outlast the dialog.
        if (busy_) wxEndBusyCursor();
        if (g_openDialog == this) g_openDialog = nullptr;
    }

    // Runs on the GUI thread, queued through CallAfter by PostToRadioDialog.
    void CountriesLoaded() { model_.OnCountriesLoaded(); }

    // ---- RadioDialogView ----
    void ShowFavorites(const std::vector<std::string>& lines, int selected) override {
        FillList(favorites_, lines);
        // A negative `selected` leaves the refilled list with no selection.
        if (selected >= 0) favorites_->SetSelection(selected);
    }
    void ShowResults(const std::vector<std::string>& lines, bool focus) override {
        FillList(results_, lines);
        // With no results there is nothing to select, and the focus stays where it is.
        if (lines.empty()) return;
        results_->SetSelection(0);
        if (focus) results_->SetFocus();
    }
    void ShowCountries(const std::vector<std::string>& items, const std::string& text) override {
        wxArrayString all;
        for (const std::string& s : items) all.push_back(W(s));
        country_->Set(all);
        // The country is matched case-sensitively. An exact match selects that entry; otherwise
        // the text is put back as typed, so a custom value survives the refill.
        const int at = country_->FindString(W(text), true);
        if (at != wxNOT_FOUND) country_->SetSelection(at);
        else country_->SetValue(W(text));
    }
    std::string CountryText() override { return U(country_->GetValue()); }
    void SetBusy(bool busy) override {
        // Repeated calls with the same state are ignored, which keeps begin and end calls paired.
        // For example, SetBusy(true) twice starts only one busy cursor.
        if (busy == busy_) return;
        busy_ = busy;
        if (busy) wxBeginBusyCursor();
        else wxEndBusyCursor();
    }
    int PopupMenu(const std::vector<MenuItem>& items) override {
        // The only popup of this dialog: a station's stream choice.
        return ui::ShowPopupMenu(this, items, "Choose a stream");
    }
    std::vector<std::string> OpenFileDialog(const FileDialogRequest& request) override {
        return ui::RunOpenFileDialog(this, request);
    }
    std::string SaveFileDialog(const FileDialogRequest& request) override {
        return ui::RunSaveFileDialog(this, request);
    }
    // Qualified with tl:: to reach the free function of the same name rather than recurse into
    // this override.
    bool RunStationDialog(StationEditModel& model) override { return tl::RunStationDialog(this, model); }

private:
    void BuildFavoritesPage() {
        auto* page = new wxPanel(tabs_);
        favorites_ = new wxListBox(page, kRadioFavoritesListId, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                   wxLB_SINGLE | wxLB_NEEDED_SB);
        ui::SetAccessibleName(favorites_, "Favorites");
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(favorites_, 1, wxEXPAND | wxALL, 7);
        sizer->Add(new wxStaticText(page, wxID_ANY, "Enter = play, Delete = remove, Escape = close"), 0,
                   wxLEFT | wxRIGHT, 7);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->Add(new wxButton(page, kRadioAddId, "&Add..."), 0, wxRIGHT, 4);
        buttons->Add(new wxButton(page, kRadioImportId, "&Import..."), 0, wxRIGHT, 4);
        buttons->Add(new wxButton(page, kRadioExportId, "&Export..."), 0);
        sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 7);
        page->SetSizer(sizer);
        tabs_->AddPage(page, "Favorites", true);
    }

    void BuildSearchPage() {
        auto* page = new wxPanel(tabs_);
        auto* sourceLabel = new wxStaticText(page, wxID_ANY, "&Source:");
        wxArrayString sources;
        // Choices follow kStationSourceNames in order. RunSearch casts the selected index straight
        // to StationSource, so the two orders must agree.
        for (const char* name : kStationSourceNames) sources.push_back(name);
        source_ = new wxChoice(page, kRadioSourceId, wxDefaultPosition, wxDefaultSize, sources);
        source_->SetSelection(0);
        ui::TieLabel(sourceLabel, source_);
        query_ = new wxTextCtrl(page, kRadioSearchEditId, "", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
        ui::SetAccessibleName(query_, "Search");
        auto* searchButton = new wxButton(page, kRadioSearchButtonId, "&Search");
        countryLabel_ = new wxStaticText(page, kRadioCountryLabelId, "Co&untry:");
        // The combo box starts with kAnyCountry as its only entry, selected; ShowCountries
        // replaces the list later.
        country_ = new wxComboBox(page, kRadioCountryId, kAnyCountry, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                  wxCB_DROPDOWN | wxTE_PROCESS_ENTER);
        country_->Append(kAnyCountry);
        country_->SetSelection(0);
        ui::TieLabel(countryLabel_, country_);
        ui::SetAccessibleName(country_, "Country");
        ui::MakeOneTabStop(country_);
        auto* stationsLabel = new wxStaticText(page, kRadioStationsLabelId, "S&tations:");
        results_ = new wxListBox(page, kRadioResultsListId, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                 wxLB_SINGLE | wxLB_NEEDED_SB);
        ui::TieLabel(stationsLabel, results_);
        ui::SetAccessibleName(results_, "Stations");

        auto* top = new wxBoxSizer(wxHORIZONTAL);
        top->Add(sourceLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
        top->Add(source_, 0, wxRIGHT, 7);
        top->Add(query_, 1, wxRIGHT, 7);
        top->Add(searchButton, 0);
        countryRow_ = new wxBoxSizer(wxHORIZONTAL);
        countryRow_->Add(countryLabel_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
        countryRow_->Add(country_, 1);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(top, 0, wxEXPAND | wxALL, 7);
        sizer->Add(countryRow_, 0, wxEXPAND | wxLEFT | wxRIGHT, 7);
        sizer->Add(stationsLabel, 0, wxLEFT | wxRIGHT | wxTOP, 7);
        sizer->Add(results_, 1, wxEXPAND | wxLEFT | wxRIGHT, 7);
        sizer->Add(new wxStaticText(page, wxID_ANY, "Enter = play, Escape = close"), 0, wxLEFT | wxRIGHT | wxTOP, 7);
        sizer->Add(new wxButton(page, kRadioAddResultId, "Add to &Favorites"), 0, wxALIGN_RIGHT | wxALL, 7);
        page->SetSizer(sizer);
        tabs_->AddPage(page, "Search", false);
        // Enter in the query or country field runs the search; wxTE_PROCESS_ENTER on both controls
        // is what makes these events arrive.
        query_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { RunSearch(); });
        country_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { RunSearch(); });
    }

    // The country row belongs to the Radio Browser search only.
    void ShowTabControls() {
        // Compares the choice index with the enum value, which relies on the same ordering as the
        // source list.
        const bool radioBrowser = source_->GetSelection() == int(StationSource::RadioBrowser);
        countryLabel_->Show(radioBrowser);
        country_->Show(radioBrowser);
        // Page 1 is the Search page, because Favorites was added first. Relaying it out closes or
        // reopens the space of the country row.
        if (wxWindow* page = tabs_->GetPage(1)) page->Layout();
    }

    void RunSearch() {
        // std::max maps wxNOT_FOUND to source 0.
        const int source = std::max(0, source_->GetSelection());
        model_.Search(U(query_->GetValue()), StationSource(source), CountryText());
    }

    // The whole list in one call: one change for the list box instead of an
    // accessibility event per row.
    static void FillList(wxListBox* list, const std::vector<std::string>& lines) {
        wxArrayString items;
        items.reserve(lines.size());
        for (const std::string& line : lines) items.push_back(W(line));
        list->Set(items);
    }

    void OnCharHook(wxKeyEvent& event) {
        const int code = event.GetKeyCode();
        const int mods = event.GetModifiers();
        const bool enter = code == WXK_RETURN || code == WXK_NUMPAD_ENTER;
        // The modifiers must be exactly Ctrl; Ctrl+Shift+C does not count.
        const bool ctrlC = mods == wxMOD_CONTROL && (code == 'C' || code == 'c');
        // Ctrl+Tab and Ctrl+Page Down (with Shift, or Page Up, backwards)
        // switch tabs from anywhere, also from inside the lists.
        const bool nextTab = (mods == wxMOD_CONTROL && (code == WXK_TAB || code == WXK_PAGEDOWN));
        const bool prevTab = (mods == (wxMOD_CONTROL | wxMOD_SHIFT) && code == WXK_TAB) ||
                             (mods == wxMOD_CONTROL && code == WXK_PAGEUP);
        if (nextTab || prevTab) {
            const int page = 1 - tabs_->GetSelection();  // two tabs: either way is the other one
            // ChangeSelection sends no page-changed event, so ShowTabControls and the focus move
            // are done by hand here.
            tabs_->ChangeSelection(page);
            ShowTabControls();
            if (page == 0) favorites_->SetFocus();
            else query_->SetFocus();
            return;
        }
        wxWindow* focus = wxWindow::FindFocus();
        if (focus == favorites_) {
            const int at = favorites_->GetSelection();
            // Each handled key returns without Skip, so the list box does not also act on it.
            if (mods == wxMOD_NONE && enter) return model_.PlayFavorite(at);
            if (mods == wxMOD_NONE && (code == WXK_DELETE || code == WXK_NUMPAD_DELETE)) return model_.DeleteFavorite(at);
            if (mods == wxMOD_NONE && code == WXK_F2) return model_.EditFavorite(at);
            // -1 moves the selected favorite up one place, +1 moves it down.
            if (mods == wxMOD_CONTROL && (code == WXK_UP || code == WXK_NUMPAD_UP)) return model_.MoveFavorite(at, -1);
            if (mods == wxMOD_CONTROL && (code == WXK_DOWN || code == WXK_NUMPAD_DOWN))
                return model_.MoveFavorite(at, +1);
            if (ctrlC) return model_.CopyFavorite(at);
        } else if (focus == results_) {
            if (mods == wxMOD_NONE && enter) return model_.PlayResult(results_->GetSelection());
            if (ctrlC) return model_.CopyResult(results_->GetSelection());
        }
        event.Skip();  // Escape closes through the escape id; the rest is the controls' own
    }

    RadioDialogModel model_;
    wxListBox* favorites_ = nullptr;
    wxChoice* source_ = nullptr;
    wxTextCtrl* query_ = nullptr;
    wxStaticText* countryLabel_ = nullptr;
    wxComboBox* country_ = nullptr;
    wxBoxSizer* countryRow_ = nullptr;
    wxListBox* results_ = nullptr;
    // True while this dialog holds an unmatched wxBeginBusyCursor.
    bool busy_ = false;
};

// Edits a station's name and URL. Its OK button does not close the dialog by itself:
// StationEditModel::OnOk decides the message, which field gets focus and whether to close.
class StationDialog : public wxDialog {
public:
    StationDialog(wxWindow* parent, StationEditModel& model)
        : wxDialog(parent, kStationDialogId, model.Title()), model_(model) {
        auto* nameLabel = new wxStaticText(this, wxID_ANY, "Station &name:");
        name_ = new wxTextCtrl(this, kStationNameId, W(model.Name()));
        auto* urlLabel = new wxStaticText(this, wxID_ANY, "Stream &URL:");
        url_ = new wxTextCtrl(this, kStationUrlId, W(model.Url()));
        // The field limits come from the model, so typing cannot exceed what it accepts.
        name_->SetMaxLength(model.NameLimit());
        url_->SetMaxLength(model.UrlLimit());
        ui::TieLabel(nameLabel, name_);
        ui::TieLabel(urlLabel, url_);
        auto* grid = new wxFlexGridSizer(2, 7, 7);
        grid->AddGrowableCol(1);
        grid->Add(nameLabel, 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(name_, 1, wxEXPAND);
        grid->Add(urlLabel, 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(url_, 1, wxEXPAND);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(grid, 0, wxEXPAND | wxALL, 7);
        sizer->Add(new wxStaticText(this, wxID_ANY, kStationExampleUrl), 0, wxLEFT | wxRIGHT, 7);
        auto* buttons = new wxStdDialogButtonSizer;
        auto* ok = new wxButton(this, wxID_OK, "OK");
        ok->SetDefault();
        buttons->AddButton(ok);
        buttons->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
        buttons->Realize();
        sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 7);
        SetSizer(sizer);
        // The size is given in dialog units and converted, so it scales with the font.
        SetSize(ConvertDialogToPixels(wxSize(280, 90)));
        SetMinSize(GetBestSize());
        // Binding wxID_OK here replaces the default OK handling, which would end the modal loop at
        // once.
        Bind(wxEVT_BUTTON, &StationDialog::OnOk, this, wxID_OK);
        ui::MarkAsDialog(this);
        name_->SetFocus();
        // When editing, the name is preselected so typing replaces it.
        if (model.Editing()) name_->SelectAll();
    }

private:
    void OnOk(wxCommandEvent&) {
        const StationEditOutcome out = model_.OnOk(U(name_->GetValue()), U(url_->GetValue()));
        // A message and a close can both come from one OK: the message is shown first, then the
        // dialog ends.
        if (!out.message.empty()) {
            wxMessageDialog box(this, W(out.message), W(out.caption),
                                wxOK | (out.error ? wxICON_ERROR : wxICON_WARNING));
            box.ShowModal();
            if (out.focus == kStationNameId) name_->SetFocus();
            if (out.focus == kStationUrlId) url_->SetFocus();
        }
        if (out.close) EndModal(wxID_OK);
    }

    StationEditModel& model_;
    wxTextCtrl* name_ = nullptr;
    wxTextCtrl* url_ = nullptr;
};

}  // namespace

int RunRadioDialog(wxWindow* parent) {
    // A second request returns wxID_CANCEL without showing anything.
    if (g_openDialog != nullptr) return wxID_CANCEL;  // modal: one at a time
    RadioDialog dialog(parent);
    return dialog.ShowModal();
}

bool RadioDialogExists() { return g_openDialog != nullptr; }

void PostToRadioDialog(unsigned msg) {
    // Only WMU_COUNTRIES_LOADED is forwarded; any other message, or no open dialog, is ignored.
    if (g_openDialog == nullptr || msg != WMU_COUNTRIES_LOADED) return;
    g_openDialog->CallAfter([] {
        // g_openDialog is checked again when the deferred call runs, since the dialog may have
        // closed after the post.
        if (g_openDialog != nullptr) g_openDialog->CountriesLoaded();
    });
}

bool RunStationDialog(wxWindow* parent, StationEditModel& model) {
    StationDialog dialog(parent, model);
    // Any end code other than wxID_OK, including Cancel and Escape, counts as not confirmed.
    return dialog.ShowModal() == wxID_OK;
}

}  // namespace tl
