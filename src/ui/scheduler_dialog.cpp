/*
 * Provides the Scheduler dialog and its Add/Edit Scheduled Event dialog. SchedulerDialog shows the
 * lines of a SchedulerListModel, maps Enter, Delete, double-click and its buttons onto toggle,
 * remove, add and edit, and after each change reloads the model and rebuilds the list. EventDialog
 * starts from an EventForm, built either from the edited event or from the current time and the
 * playlist's current entry, and lays out labelled controls for it. On OK it copies every control
 * back into the form and lets SaveEventForm either save, which ends the dialog, or return a
 * message and the field to focus. EntryOf and LabelPicker deal with date and time pickers being
 * built from several child windows.
 */
#include "ui/wx_text.h"
#include "ui/scheduler_dialog.h"

#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combo.h>
#include <wx/datectrl.h>
#include <wx/dateevt.h>
#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>

#include "core/speech_queue.h"
#include "playlist/playlist.h"
#include "scheduler/scheduler.h"
#include "scheduler/scheduler_dialog_model.h"
#include "ui/accessible_name.h"
#include "ui/file_dialogs.h"
#include "ui/main_frame.h"

namespace tl::ui {

namespace {

// Window ids of the list dialog's controls, followed by those of the event dialog.
constexpr int kListId = 871;
constexpr int kAddId = 872;
constexpr int kEditId = 873;
constexpr int kNameId = 881;
constexpr int kActionId = 882;
constexpr int kSourceId = 883;
constexpr int kFileId = 884;
constexpr int kBrowseId = 885;
constexpr int kRadioId = 886;
constexpr int kDateId = 887;
constexpr int kTimeId = 888;
constexpr int kRepeatId = 889;
constexpr int kEnabledId = 890;
constexpr int kDurationId = 891;
constexpr int kStopId = 892;

wxString W(const std::string& s) { return ToWx(s); }
std::string U(const wxString& s) { return std::string(s.utf8_str()); }

// Both the main and the numpad key count.
bool IsEnter(int code) { return code == WXK_RETURN || code == WXK_NUMPAD_ENTER; }
bool IsDelete(int code) { return code == WXK_DELETE || code == WXK_NUMPAD_DELETE; }

// The text entry a picker is made of (the toolkit's pickers here are built
// from an entry and a button); the label and name go there, where the
// focus lands.
wxWindow* EntryOf(wxWindow* picker) {
    // A combo-style picker exposes its entry directly.
    if (auto* combo = dynamic_cast<wxComboCtrl*>(picker)) {
        if (combo->GetTextCtrl() != nullptr) return combo->GetTextCtrl();
    }
    if (dynamic_cast<wxTextCtrl*>(picker) != nullptr) return picker;
    // The first pass takes only an entry nested inside a child, or a combo child's entry. The
    // second accepts a child that is itself a text control. Null means no entry was found, and
    // callers then fall back to the picker itself.
    for (wxWindow* child : picker->GetChildren())
        if (wxWindow* entry = EntryOf(child); entry != nullptr && entry != child) return entry;
    for (wxWindow* child : picker->GetChildren())
        if (dynamic_cast<wxTextCtrl*>(child) != nullptr) return child;
    return nullptr;
}

void LabelPicker(wxStaticText* label, wxWindow* picker, const char* name) {
    wxWindow* entry = EntryOf(picker);
    // Falls back to the picker when it has no inner entry.
    wxWindow* target = entry != nullptr ? entry : picker;
    TieLabel(label, target);
    RelabelFor(label, target);
    SetAccessibleName(target, name);
    // The arrows beside the time's entry change the same value; the panels
    // the picker is built of are passed over (else a screen reader says
    // "Date: panel" on the way in and out).
    if (picker != target) SetAccessibleRole(picker, "filler");
    for (wxWindow* child : picker->GetChildren()) {
        if (child == target) continue;
        // Sibling entries and spin buttons get the same name, so moving between them still
        // announces the field.
        if (dynamic_cast<wxTextCtrl*>(child) != nullptr || dynamic_cast<wxSpinButton*>(child) != nullptr)
            SetAccessibleName(child, name);
        else if (EntryOf(child) == target)
            SetAccessibleRole(child, "filler");
    }
}

// Ties the label and names the control by it (the label's text without
// its mnemonic), for the entries the toolkit leaves unnamed.
void Label(wxStaticText* label, wxWindow* control) {
    TieLabel(label, control);
    // RemoveMnemonics drops the access-key marker, so "&Name:" becomes the name "Name:".
    const std::string name = U(wxStaticText::RemoveMnemonics(label->GetLabel()));
    SetAccessibleName(control, name.c_str());
}

wxChoice* MakeChoice(wxWindow* parent, int id, std::initializer_list<const char*> items) {
    wxArrayString list;
    for (const char* item : items) list.push_back(item);
    auto* choice = new wxChoice(parent, id, wxDefaultPosition, wxDefaultSize, list);
    // Starting at 0 means a choice never begins with no selection.
    choice->SetSelection(0);
    return choice;
}

class EventDialog : public wxDialog {
public:
    EventDialog(wxWindow* parent, const ScheduledEvent* editing)
        : wxDialog(parent, kEventDialogId, editing ? "Edit Scheduled Event" : "Add Scheduled Event"),
          editing_(editing) {
        if (editing != nullptr) {
            form_ = EditEventForm(*editing);
        } else {
            const Playlist& list = ThePlaylist();
            // Falls back to an empty file when the playlist has no valid current entry.
            const std::string current = list.ValidIndex(list.currentIndex) ? list.entries[size_t(list.currentIndex)] : "";
            form_ = NewEventForm(SchedulerNow(), current);
        }
        // Each label is made right before its control, so its access key and
        // the screen reader's "labelled by" reach that control.
        auto* grid = new wxFlexGridSizer(2, 7, 7);
        grid->AddGrowableCol(1);
        // `label` adds to column 0 and `place` to column 1 of the two-column grid, so each label
        // must be followed by exactly one control cell, or the rows shift.
        const auto label = [&](const char* text) {
            auto* l = new wxStaticText(this, wxID_ANY, text);
            grid->Add(l, 0, wxALIGN_CENTER_VERTICAL);
            return l;
        };
        const auto place = [&](wxStaticText* l, wxWindow* control) {
            grid->Add(control, 1, wxEXPAND);
            Label(l, control);
        };
        auto* nameLabel = label("&Name:");
        name_ = new wxTextCtrl(this, kNameId, W(form_.name));
        name_->SetMaxLength(255);
        place(nameLabel, name_);
        auto* actionLabel = label("&Action:");
        action_ = MakeChoice(this, kActionId, {"Playback", "Recording", "Both"});
        place(actionLabel, action_);
        auto* sourceLabel = label("&Source:");
        source_ = MakeChoice(this, kSourceId, {"File", "Radio"});
        place(sourceLabel, source_);

        // Kept as a member because ShowSource hides and shows it.
        fileLabel_ = label("&File:");
        filePanel_ = new wxBoxSizer(wxHORIZONTAL);
        file_ = new wxTextCtrl(this, kFileId, W(form_.file));
        browse_ = new wxButton(this, kBrowseId, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
        filePanel_->Add(file_, 1, wxEXPAND | wxRIGHT, 4);
        filePanel_->Add(browse_, 0);
        // The whole row fills the grid cell, but the label and name go to file_ itself.
        grid->Add(filePanel_, 1, wxEXPAND);
        Label(fileLabel_, file_);
        SetAccessibleName(browse_, "Browse for file");

        radioLabel_ = label("Ra&dio:");
        radio_ = new wxChoice(this, kRadioId);
        for (const RadioFavorite& f : form_.favorites) radio_->Append(W(f.name));
        // A negative favorite leaves the choice empty, and OnOk then reads wxNOT_FOUND back into
        // form_.favorite.
        if (form_.favorite >= 0) radio_->SetSelection(form_.favorite);
        place(radioLabel_, radio_);

        wxDateTime when = wxDateTime::Now();
        // The form's month is 1-based and wxDateTime::Month is 0-based. For example, form month 3
        // becomes index 2, March. A year of 0 or less keeps the current time.
        if (form_.year > 0)
            when.Set(wxDateTime::wxDateTime_t(form_.day), wxDateTime::Month(form_.month - 1), form_.year,
                     wxDateTime::wxDateTime_t(form_.hour), wxDateTime::wxDateTime_t(form_.minute));
        auto* dateLabel = label("&Date:");
        date_ = new wxDatePickerCtrl(this, kDateId, when, wxDefaultPosition, wxDefaultSize,
                                     wxDP_DROPDOWN | wxDP_SHOWCENTURY);
        grid->Add(date_, 1, wxEXPAND);
        // The name carries the colon to match its label's text.
        LabelPicker(dateLabel, date_, "Date:");
        auto* timeLabel = label("&Time:");
        time_ = new wxTimePickerCtrl(this, kTimeId, when);
        grid->Add(time_, 1, wxEXPAND);
        LabelPicker(timeLabel, time_, "Time:");

        auto* repeatLabel = label("&Repeat:");
        repeat_ = MakeChoice(this, kRepeatId, {"Once", "Daily", "Weekly", "Weekdays", "Weekends", "Monthly"});
        place(repeatLabel, repeat_);
        auto* durationLabel = label("D&uration:");
        auto* durationRow = new wxBoxSizer(wxHORIZONTAL);
        // No initial text: the toolkit would take it over the value.
        duration_ = new wxSpinCtrl(this, kDurationId, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                   wxSP_ARROW_KEYS, 0, kMaxEventDurationMinutes, form_.duration);
        // Set again after creation, since the value passed to the constructor was given alongside
        // empty text.
        duration_->SetValue(form_.duration);
        durationRow->Add(duration_, 0, wxRIGHT, 6);
        auto* durationNote = new wxStaticText(this, wxID_ANY, "minutes (0 = no limit)");
        durationRow->Add(durationNote, 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(durationRow, 1, wxEXPAND);
        Label(durationLabel, duration_);
        DescribeBy(duration_, durationNote);
        auto* stopLabel = label("S&top:");
        stop_ = MakeChoice(this, kStopId, {"Both", "Playback only", "Recording only"});
        place(stopLabel, stop_);

        enabled_ = new wxCheckBox(this, kEnabledId, "&Enabled");
        // Set after all controls exist, overriding the 0 that MakeChoice selected.
        action_->SetSelection(form_.action);
        source_->SetSelection(form_.source);
        repeat_->SetSelection(form_.repeat);
        stop_->SetSelection(form_.stop);
        enabled_->SetValue(form_.enabled);

        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(grid, 0, wxEXPAND | wxALL, 7);
        sizer->Add(enabled_, 0, wxLEFT | wxRIGHT, 7);
        auto* buttons = new wxStdDialogButtonSizer;
        auto* ok = new wxButton(this, wxID_OK, "OK");
        ok->SetDefault();
        buttons->AddButton(ok);
        buttons->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
        buttons->Realize();
        sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 7);
        SetSizer(sizer);
        // The hidden source row takes no space, so Fit sizes the dialog for the visible one. That
        // fitted size then becomes the minimum.
        ShowSource();
        Fit();
        SetMinSize(GetSize());

        source_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { ShowSource(); });
        Bind(wxEVT_BUTTON, &EventDialog::OnBrowse, this, kBrowseId);
        Bind(wxEVT_BUTTON, &EventDialog::OnOk, this, wxID_OK);
        MarkAsDialog(this);
        name_->SetFocus();
        CentreOnParent();
        // The toolkit ties a picker's label to its outer panel, which cannot
        // take the focus: Alt+D and Alt+T are handled here, cycling like
        // the toolkit's own access keys through every control of that letter.
        Bind(wxEVT_CHAR_HOOK, &EventDialog::OnCharHook, this);
        // Deferred, so the notice is spoken once the modal loop is running rather than during
        // construction.
        if (form_.favoriteDeleted) CallAfter([] { Speak(kStationDeletedText, false); });
    }

private:
    void OnCharHook(wxKeyEvent& event) {
        const int code = event.GetKeyCode();
        // Only Alt with no other modifier is taken.
        if (event.GetModifiers() == wxMOD_ALT && (code == 'D' || code == 'd' || code == 'T' || code == 't')) {
            std::vector<wxWindow*> targets;
            if (code == 'D' || code == 'd') {
                // The radio choice, whose label also uses D, joins the cycle only while it is
                // shown.
                if (radio_->IsShown()) targets.push_back(radio_);
                targets.push_back(EntryOf(date_) != nullptr ? EntryOf(date_) : date_);
            } else {
                targets.push_back(EntryOf(time_) != nullptr ? EntryOf(time_) : time_);
                // "S&top" shares the letter T with "&Time", so both are in the cycle, time first.
                targets.push_back(stop_);
            }
            wxWindow* focus = wxWindow::FindFocus();
            // If the focus is on none of the targets, the first one gets it; from the last one it
            // wraps to index 0. For example, with [radio, date entry] and the focus on radio, the
            // date entry is next.
            size_t next = 0;
            for (size_t i = 0; i < targets.size(); ++i)
                if (targets[i] == focus) next = (i + 1) % targets.size();
            targets[next]->SetFocus();
            return;
        }
        event.Skip();
    }

    void ShowSource() {
        // Index 1 is "Radio" in the order MakeChoice was given.
        const bool radio = source_->GetSelection() == 1;
        fileLabel_->Show(!radio);
        file_->Show(!radio);
        browse_->Show(!radio);
        radioLabel_->Show(radio);
        radio_->Show(radio);
        // Layout reflows the grid so the shown row takes the space of the hidden one.
        Layout();
    }

    void OnBrowse(wxCommandEvent&) {
        FileDialogRequest request;
        request.title = "Select Audio File";
        request.filters = {{"All Supported",
                            "*.mp3;*.wav;*.ogg;*.oga;*.flac;*.m4a;*.m4b;*.wma;*.aac;*.opus;*.aiff;*.ape;*.wv;*.mid;*.midi"},
                           {"All Files (*.*)", "*.*"}};
        const wxString current = file_->GetValue();
        // The file dialog opens in the directory of the path already typed, if there is one.
        if (!current.empty()) request.initialDir = U(wxFileName(current).GetPath());
        const std::vector<std::string> chosen = RunOpenFileDialog(this, request);
        // Only the first chosen file is used; a cancelled dialog leaves the field unchanged.
        if (!chosen.empty()) file_->SetValue(W(chosen.front()));
        file_->SetFocus();
    }

    void OnOk(wxCommandEvent&) {
        form_.name = U(name_->GetValue());
        // std::max maps wxNOT_FOUND to the first option.
        form_.action = std::max(0, action_->GetSelection());
        form_.source = std::max(0, source_->GetSelection());
        form_.file = U(file_->GetValue());
        // May be -1 when no station is chosen; SaveEventForm gets it as is.
        form_.favorite = radio_->GetSelection();
        const wxDateTime day = date_->GetValue();
        const wxDateTime at = time_->GetValue();
        // An invalid date or time leaves the values the form was loaded with.
        if (day.IsValid()) {
            form_.year = day.GetYear();
            // Converted back to the form's 1-based month.
            form_.month = int(day.GetMonth()) + 1;
            form_.day = day.GetDay();
        }
        if (at.IsValid()) {
            form_.hour = at.GetHour();
            form_.minute = at.GetMinute();
        }
        form_.repeat = std::max(0, repeat_->GetSelection());
        form_.duration = duration_->GetValue();
        form_.stop = std::max(0, stop_->GetSelection());
        form_.enabled = enabled_->GetValue();
        // A null editing_ means a new event is added.
        const EventSaveResult r = SaveEventForm(form_, editing_);
        if (r.saved) {
            EndModal(wxID_OK);
            return;
        }
        wxMessageDialog box(this, W(r.message), W(r.caption), wxOK | (r.error ? wxICON_ERROR : wxICON_WARNING));
        box.ShowModal();
        // Focus goes to the field the result names, if any.
        if (r.focus == EventField::Name) name_->SetFocus();
        if (r.focus == EventField::File) file_->SetFocus();
        if (r.focus == EventField::Radio) radio_->SetFocus();
    }

    // Points at the caller's event for the dialog's whole run; Edit passes a local copy.
    const ScheduledEvent* editing_;
    EventForm form_;
    wxTextCtrl* name_ = nullptr;
    wxChoice* action_ = nullptr;
    wxChoice* source_ = nullptr;
    wxBoxSizer* filePanel_ = nullptr;
    wxStaticText* fileLabel_ = nullptr;
    wxTextCtrl* file_ = nullptr;
    wxButton* browse_ = nullptr;
    wxStaticText* radioLabel_ = nullptr;
    wxChoice* radio_ = nullptr;
    wxDatePickerCtrl* date_ = nullptr;
    wxTimePickerCtrl* time_ = nullptr;
    wxChoice* repeat_ = nullptr;
    wxSpinCtrl* duration_ = nullptr;
    wxChoice* stop_ = nullptr;
    wxCheckBox* enabled_ = nullptr;
};

class SchedulerDialog : public wxDialog {
public:
    explicit SchedulerDialog(wxWindow* parent)
        : wxDialog(parent, kSchedulerDialogId, "Scheduler", wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        auto* label = new wxStaticText(this, wxID_ANY, "Scheduled events (Enter = toggle, Delete = remove, Escape = close):");
        sizer->Add(label, 0, wxALL, 7);
        list_ = new wxListBox(this, kListId, wxDefaultPosition, wxSize(460, 220), 0, nullptr,
                              wxLB_SINGLE | wxLB_NEEDED_SB);
        sizer->Add(list_, 1, wxEXPAND | wxLEFT | wxRIGHT, 7);
        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        buttons->Add(new wxButton(this, kAddId, "&Add..."), 0, wxRIGHT, 7);
        buttons->Add(new wxButton(this, kEditId, "&Edit..."), 0);
        buttons->AddStretchSpacer();
        buttons->Add(new wxButton(this, wxID_CANCEL, "Close"), 0);
        sizer->Add(buttons, 0, wxEXPAND | wxALL, 7);
        // The dialog is fitted to its contents first, then allowed to shrink down to the fixed
        // minimum.
        SetSizerAndFit(sizer);
        SetMinSize(wxSize(300, 200));
        SetEscapeId(wxID_CANCEL);
        TieLabel(label, list_);
        SetAccessibleName(list_, "Scheduled events");
        MarkAsDialog(this);

        // The model follows every change of the list's selection.
        list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& e) { model_.Select(e.GetSelection()); });
        list_->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { Toggle(); });
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Add(); }, kAddId);
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Edit(); }, kEditId);
        Bind(wxEVT_CHAR_HOOK, &SchedulerDialog::OnCharHook, this);
        model_.Fill();
        Refill();
        list_->SetFocus();
        CentreOnParent();
    }

private:
    void Refill() {
        wxArrayString items;
        for (const std::string& line : model_.Lines()) items.push_back(W(line));
        list_->Set(items);
        // Restores the model's selection after Set has cleared the list.
        if (model_.Selection() >= 0) list_->SetSelection(model_.Selection());
    }

    void TakeSelection() {
        // With nothing selected in the list, the model keeps its previous selection.
        if (list_->GetSelection() != wxNOT_FOUND) model_.Select(list_->GetSelection());
    }

    void Toggle() {
        TakeSelection();
        // The list is rebuilt only when the model reports a change.
        if (model_.ToggleSelected()) Refill();
    }

    void Remove() {
        TakeSelection();
        if (model_.RemoveSelected()) Refill();
    }

    void Add() {
        // A null event makes the dialog add rather than edit.
        EventDialog dialog(this, nullptr);
        if (dialog.ShowModal() == wxID_OK) {
            // After a save the model is reloaded from storage, then the list is rebuilt from it.
            model_.Fill();
            Refill();
            Speak("Schedule added");
        }
        list_->SetFocus();
    }

    void Edit() {
        TakeSelection();
        const ScheduledEvent* selected = model_.Selected();
        // Both are checked because the model may still hold a selection while the list shows none.
        if (selected == nullptr || list_->GetSelection() == wxNOT_FOUND) {
            Speak("No schedule selected");
            return;
        }
        // A copy is made, so the pointer EventDialog keeps refers to this local for the dialog's
        // whole run.
        const ScheduledEvent event = *selected;
        EventDialog dialog(this, &event);
        if (dialog.ShowModal() == wxID_OK) {
            model_.Fill();
            Refill();
            Speak("Schedule updated");
        }
        list_->SetFocus();
    }

    // The list takes Enter, Delete and Escape itself.
    void OnCharHook(wxKeyEvent& event) {
        const int code = event.GetKeyCode();
        if (wxWindow::FindFocus() == list_ && event.GetModifiers() == wxMOD_NONE) {
            // Enter toggles the event instead of reaching a default button.
            if (IsEnter(code)) return Toggle();
            if (IsDelete(code)) return Remove();
            // Escape ends the dialog here, because the hook sees it before the list does.
            if (code == WXK_ESCAPE) return EndModal(wxID_CANCEL);
        }
        event.Skip();
    }

    SchedulerListModel model_;
    wxListBox* list_ = nullptr;
};

}  // namespace

// Returns the end code of the modal scheduler dialog.
int ShowSchedulerDialog(wxWindow* parent) {
    SchedulerDialog dialog(parent);
    return dialog.ShowModal();
}

}  // namespace tl::ui
