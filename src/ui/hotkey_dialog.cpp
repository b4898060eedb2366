/*
 * Runs the Add or Edit Global Hotkey dialog, made of an action choice and a KeyCaptureField that
 * records the next key combination pressed in it. On X11 the key comes from the hardware keycode
 * through the hotkeys helpers. Otherwise, or when that gives nothing, it comes from the wx key
 * code through VirtualKeyOfWxKey. OK is checked with CheckHotkeyDialog before the dialog may
 * close, and the result is the starting hotkey with its action, modifiers and key replaced.
 */
#include "ui/hotkey_dialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "core/speech_queue.h"
#include "platform/hotkeys/hotkey_grabber.h"
#include "platform/hotkeys/virtual_keys.h"
#include "ui/main_frame.h"
#include "ui/options_dialog.h"

namespace tl::ui {

namespace {

using hotkeys::MOD_ALT;
using hotkeys::MOD_CONTROL;
using hotkeys::MOD_SHIFT;

// The X display the toolkit uses, or null (Wayland).
void* X11Display() {
    const wxDisplayInfo info = wxGetDisplayInfo();
    // The display pointer from wx is returned only for X11; any other display type gives null,
    // which makes key reading use the wx key code.
    return info.type == wxDisplayX11 ? info.dpy : nullptr;
}

// Without X: the virtual key of the toolkit's key code, for the keys a
// layout does not move.
unsigned VirtualKeyOfWxKey(int code) {
    // Values follow the Windows virtual-key numbering: 'f' gives 'F' (0x46), F5 gives 0x70 + 4 =
    // 0x74, and numpad 3 gives 0x63. Keys not listed give 0, which the caller ignores.
    if (code >= 'a' && code <= 'z') return unsigned(code - 'a' + 'A');
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return unsigned(code);
    if (code >= WXK_F1 && code <= WXK_F24) return 0x70 + unsigned(code - WXK_F1);
    if (code >= WXK_NUMPAD0 && code <= WXK_NUMPAD9) return 0x60 + unsigned(code - WXK_NUMPAD0);
    switch (code) {
        case WXK_SPACE: return 0x20;
        case WXK_PAGEUP: return 0x21;
        case WXK_PAGEDOWN: return 0x22;
        case WXK_END: return 0x23;
        case WXK_HOME: return 0x24;
        case WXK_LEFT: return 0x25;
        case WXK_UP: return 0x26;
        case WXK_RIGHT: return 0x27;
        case WXK_DOWN: return 0x28;
        case WXK_INSERT: return 0x2D;
        case WXK_DELETE: return 0x2E;
        case WXK_RETURN: return 0x0D;
        case WXK_TAB: return 0x09;
        case WXK_BACK: return 0x08;
        default: return 0;
    }
}

// The key-capture field: shows the combination in words and takes the
// next one pressed in it. Tab, Escape and Enter alone keep their dialog
// meaning; Backspace or Delete alone clears the field.
class KeyCaptureField : public wxTextCtrl {
public:
    KeyCaptureField(wxWindow* parent, unsigned modifiers, unsigned key)
        : wxTextCtrl(parent, kHotkeyControlId, "", wxDefaultPosition, wxSize(220, -1)),
          modifiers_(modifiers), key_(key) {
        ShowCombination();
        Bind(wxEVT_KEY_DOWN, &KeyCaptureField::OnKeyDown, this);
        // Nothing is typed into it; Enter, Escape and Tab go on to the dialog.
        Bind(wxEVT_CHAR, [](wxKeyEvent& e) {
            const int code = e.GetKeyCode();
            // Every other character is swallowed rather than skipped, so the field's text changes
            // only through ShowCombination.
            if (code == WXK_RETURN || code == WXK_NUMPAD_ENTER || code == WXK_ESCAPE || code == WXK_TAB) e.Skip();
        });
    }

    unsigned Modifiers() const { return modifiers_; }
    unsigned Key() const { return key_; }

    void ShowCombination() { ChangeValue(Text()); }

    wxString Text() const {
        return key_ == 0 ? wxString("None") : wxString::FromUTF8(DescribeHotkey(modifiers_, key_));
    }

    // A new combination replaces the text: without a selection to replace
    // (which a screen reader reads as "Selection deleted"), and said aloud.
    void Capture() {
        SelectNone();
        SetInsertionPointEnd();
        ShowCombination();
        SetInsertionPointEnd();
        Speak(std::string(Text().utf8_str()), true);
    }

private:
    void OnKeyDown(wxKeyEvent& event) {
        const int code = event.GetKeyCode();
        const bool plain = event.GetModifiers() == wxMOD_NONE;
        const bool shiftOnly = event.GetModifiers() == wxMOD_SHIFT;
        // Tab and Shift+Tab still move the focus, and plain Escape and Enter still reach the
        // dialog, so these keys can never be captured without modifiers.
        if ((code == WXK_TAB && (plain || shiftOnly)) || (plain && (code == WXK_ESCAPE || code == WXK_RETURN ||
                                                                    code == WXK_NUMPAD_ENTER))) {
            event.Skip();
            return;
        }
        if (plain && (code == WXK_BACK || code == WXK_DELETE)) {
            // Both parts go to zero, which Text shows as "None".
            modifiers_ = key_ = 0;
            Capture();
            return;
        }
        void* display = X11Display();
        const unsigned hardware = event.GetRawKeyFlags();
        // A modifier pressed alone is not a combination: on X its keycode is tested, and the wx
        // codes below catch it on any display.
        if (display != nullptr && hotkeys::IsModifierKeycode(display, hardware)) return;
        if (code == WXK_SHIFT || code == WXK_CONTROL || code == WXK_ALT || code == WXK_WINDOWS_LEFT ||
            code == WXK_WINDOWS_RIGHT || code == WXK_RAW_CONTROL)
            return;
        unsigned vk = display != nullptr ? hotkeys::VirtualKeyOfKeycode(display, hardware) : 0;
        if (vk == 0) vk = VirtualKeyOfWxKey(code);
        // A key with no virtual key is ignored, and the previous combination stays.
        if (vk == 0) return;
        // Modifiers are rebuilt from this event alone: Ctrl+Alt+F5 gives MOD_CONTROL | MOD_ALT
        // with key 0x74.
        modifiers_ = 0;
        if (event.ControlDown()) modifiers_ |= MOD_CONTROL;
        if (event.AltDown()) modifiers_ |= MOD_ALT;
        if (event.ShiftDown()) modifiers_ |= MOD_SHIFT;
        key_ = vk;
        Capture();
    }

    unsigned modifiers_;
    unsigned key_;
};

}  // namespace

std::optional<GlobalHotkey> RunHotkeyDialog(wxWindow* parent, const GlobalHotkey& start, bool editing) {
    wxDialog dlg(parent, kHotkeyDialogId, editing ? "Edit Global Hotkey" : "Add Global Hotkey");
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    auto* actionLabel = new wxStaticText(&dlg, wxID_ANY, "&Action:");
    wxArrayString names;
    for (int i = 0; i < kHotkeyActionCount; ++i) names.push_back(HotkeyActionAt(i).name);
    auto* action = new wxChoice(&dlg, kHotkeyActionComboId, wxDefaultPosition, wxDefaultSize, names);
    // An out-of-range action index falls back to the first action.
    action->SetSelection(start.action >= 0 && start.action < kHotkeyActionCount ? start.action : 0);

    auto* keyLabel = new wxStaticText(&dlg, wxID_ANY, "&Hotkey:");
    // Modifiers without a key are dropped, so an empty hotkey starts as "None".
    auto* field = new KeyCaptureField(&dlg, start.key != 0 ? start.modifiers : 0, start.key);

    sizer->Add(actionLabel, 0, wxLEFT | wxRIGHT | wxTOP, 8);
    sizer->Add(action, 0, wxALL | wxEXPAND, 8);
    sizer->Add(keyLabel, 0, wxLEFT | wxRIGHT, 8);
    sizer->Add(field, 0, wxALL | wxEXPAND, 8);
    sizer->Add(dlg.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 8);
    dlg.SetSizerAndFit(sizer);
    TieLabel(actionLabel, action);
    TieLabel(keyLabel, field);
    SetAccessibleName(action, "Action");
    SetAccessibleName(field, "Hotkey");
    MarkAsDialog(&dlg);

    dlg.Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        // A non-empty error keeps the dialog open with a warning and puts the focus back on the
        // field; only an empty error lets it end with wxID_OK.
        const std::string error = CheckHotkeyDialog(field->Modifiers(), field->Key());
        if (!error.empty()) {
            wxMessageDialog box(&dlg, wxString::FromUTF8(error), kHotkeyDialogErrorCaption, wxOK | wxICON_WARNING);
            box.ShowModal();
            field->SetFocus();
            return;
        }
        dlg.EndModal(wxID_OK);
    }, wxID_OK);

    // The focus is given once the dialog is up (before, GTK drops it).
    wxWindow* first = editing ? static_cast<wxWindow*>(field) : static_cast<wxWindow*>(action);
    dlg.CallAfter([first] { first->SetFocus(); });
    dlg.CentreOnParent();
    if (dlg.ShowModal() != wxID_OK) return std::nullopt;
    GlobalHotkey result = start;
    // No selection gives action 0.
    result.action = action->GetSelection() >= 0 ? action->GetSelection() : 0;
    result.modifiers = field->Modifiers();
    // Only the low 8 bits of the key are kept.
    result.key = field->Key() & 0xFF;
    return result;
}

}  // namespace tl::ui
