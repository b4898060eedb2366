#pragma once
// The main window: menus, accelerator table, the three-field status area
// made of native labels, and the WindowHost the core reaches windows
// through. Every command, key and timer goes to MainWindowProc. GUI thread,
// except PostMessage (any thread).

#include <wx/frame.h>
#include <wx/timer.h>

#include <array>
#include <map>
#include <memory>

#include "core/host.h"
#include "ui/accessible_name.h"

class wxStaticText;
class wxPanel;
class wxMenu;

namespace tl::ui {

// The accelerator table: command id, wx flags, key code.
struct AccelEntry {
    int flags;
    int keyCode;
    int command;
};
const std::vector<AccelEntry>& AcceleratorEntries();

class MainFrame : public wxFrame, public WindowHost {
public:
    MainFrame();
    ~MainFrame() override;

    // The status labels, for tests and accessibility checks.
    wxString StatusField(int part) const;

    // ---- WindowHost ----
    void PostMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) override;
    void SetTimer(int id, unsigned intervalMs) override;
    void KillTimer(int id) override;
    int MessageBox(const std::string& text, const std::string& caption, unsigned style) override;
    int PopupMenu(const std::vector<MenuItem>& items, MenuPlacement placement, const std::string& name) override;
    std::vector<std::string> OpenFileDialog(const FileDialogRequest& request) override;
    std::string SaveFileDialog(const FileDialogRequest& request) override;
    std::string FolderDialog(const std::string& title, const std::string& initialDir) override;
    std::optional<std::string> TextDialog(const TextDialogRequest& request) override;
    std::string ClipboardText() override;
    std::vector<std::string> ClipboardFiles() override;
    bool SetClipboardText(const std::string& text) override;
    void SetStatusText(int part, const std::string& text) override;
    void SetTitle(const std::string& title) override;
    void CheckMenuItem(int id, bool checked) override;
    void SetRecentFilesMenu(const std::vector<std::string>& paths) override;
    int ShowDialog(int dialogId) override;
    bool DialogExists(int dialogId) override;
    void PostToDialog(int dialogId, unsigned msg) override;
    void BringToFront() override;
    bool IsVisible() override;
    void Close() override;
    bool AddTrayIcon() override;
    void RemoveTrayIcon() override;
    void HideWindow() override;
    void ShowTrayMenu(const std::vector<MenuItem>& items) override;

private:
    class Timer;
    void BuildMenus();
    void BuildStatusArea();
    void OnMenu(wxCommandEvent& event);
    void OnMenuOpen(wxMenuEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnIconize(wxIconizeEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void ShowShortcutTexts();

    wxString FocusLine() const;

    wxPanel* focusPoint_ = nullptr;
    wxPanel* statusPanel_ = nullptr;
    std::array<wxStaticText*, 3> statusLabels_{};
    wxMenu* recentMenu_ = nullptr;
    std::map<int, std::unique_ptr<Timer>> timers_;
    bool closing_ = false;
    class TrayIcon;
    TrayIcon* tray_ = nullptr;  // the notification-area icon while shown
};

// Sets `label` as the accessible name and mnemonic target of `control`
// (GTK: the label's mnemonic widget, which also links them for AT-SPI).
void TieLabel(wxWindow* label, wxWindow* control);


// The accessible name of a control without a label of its own (a list).
void SetAccessibleName(wxWindow* control, const wxString& name);

// The command of a key press by the key and its modifiers, whatever
// character the keyboard layout makes of it (Shift+9 gives "(" on a US
// layout); 0 when the table has none. `unshiftedKey` is the key's character
// without modifiers (upper case for letters), as wx key codes are.
int CommandForKey(int unshiftedKey, bool ctrl, bool shift, bool alt);

}  // namespace tl::ui
