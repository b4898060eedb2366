#pragma once
// The one narrow interface through which the core reaches windows.
// The wx main frame implements it (src/ui); tests implement it with a
// scripted fake and pump the posted messages themselves.
//
// Threads: PostMessage may be called from any thread. Everything else is
// GUI thread only and may run a modal loop (dialogs, menus, message boxes).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tl {

// Message box styles and answers (the familiar Win32 values).
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_DEFBUTTON2 = 0x100;  // the second button (No, Cancel) is the default
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// A popup menu: items with command ids, separators (id 0, empty text),
// submenus, check marks and greyed items.
struct MenuItem {
    int id = 0;  // 0 with empty text = separator
    std::string text;
    bool checked = false;
    bool enabled = true;
    std::vector<MenuItem> submenu;  // non-empty = this item opens a submenu
};

// Where a popup menu appears: at the pointer; or at the pointer only when it
// lies inside the main window, else 20 pixels right of and 40 below the
// window's top-left corner (a keyboard user's pointer may be anywhere).
enum class MenuPlacement { Pointer, PointerInWindowElseCorner };

struct FileFilter {
    std::string name;      // "All Supported"
    std::string patterns;  // "*.mp3;*.wav"
};

struct FileDialogRequest {
    std::string title;
    std::vector<FileFilter> filters;
    int filterIndex = 0;
    bool multiSelect = false;
    std::string initialDir;
    std::string defaultName;  // save dialogs
    std::string defaultExt;   // save dialogs, without the dot
};

// A small modal dialog with one text field (Open URL, Jump to Time, Tag,
// preset names). Returns the text on OK, nothing on Cancel.
struct TextDialogRequest {
    int dialogId = 0;          // dialog resource id (650 Open URL, 660 Jump to Time, 910 Tag, ...)
    std::string caption;
    std::string label;         // label tied to the edit ("&URL:")
    std::string text;          // initial text, selected
    bool readOnly = false;     // Tag dialog: read-only multi-line
    bool multiLine = false;
    int maxLength = 0;         // 0 = no limit
};

class WindowHost {
public:
    virtual ~WindowHost() = default;

    // Any thread. Queues (msg, wParam, lParam) for the main window's handler
    // (MainWindowProc) on the GUI thread.
    virtual void PostMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) = 0;

    // (Re)starts timer `id` with `intervalMs` (0 = as soon as the loop is
    // idle). Expiry arrives as WM_TIMER with wParam = id.
    virtual void SetTimer(int id, unsigned intervalMs) = 0;
    virtual void KillTimer(int id) = 0;

    virtual int MessageBox(const std::string& text, const std::string& caption, unsigned style) = 0;
    // Shows the menu with its first item selected (so the first Down moves
    // on), announced by screen readers as `name`; returns the chosen id, 0
    // when dismissed.
    virtual int PopupMenu(const std::vector<MenuItem>& items, MenuPlacement placement = MenuPlacement::Pointer,
                          const std::string& name = {}) = 0;
    // Returns the chosen paths (empty on Cancel).
    virtual std::vector<std::string> OpenFileDialog(const FileDialogRequest& request) = 0;
    virtual std::string SaveFileDialog(const FileDialogRequest& request) = 0;
    virtual std::string FolderDialog(const std::string& title, const std::string& initialDir) = 0;
    virtual std::optional<std::string> TextDialog(const TextDialogRequest& request) = 0;

    virtual std::string ClipboardText() = 0;
    virtual std::vector<std::string> ClipboardFiles() = 0;
    virtual bool SetClipboardText(const std::string& text) = 0;

    // Status area fields 0..2 and the window title. Implementations change a
    // field only when its text differs (screen readers announce changes).
    virtual void SetStatusText(int part, const std::string& text) = 0;
    virtual void SetTitle(const std::string& title) = 0;

    // Menu state of the main window (check marks, Recent Files submenu).
    virtual void CheckMenuItem(int id, bool checked) = 0;
    virtual void SetRecentFilesMenu(const std::vector<std::string>& paths) = 0;

    // Dialogs built in the UI layer on a toolkit-free model (930 Playlist
    // Manager, ...): runs the dialog with this resource id and returns its
    // end code; whether it exists right now; post a private message to it.
    virtual int ShowDialog(int dialogId) = 0;
    virtual bool DialogExists(int dialogId) = 0;
    virtual void PostToDialog(int dialogId, unsigned msg) = 0;

    // Window state: bring to front (restoring when minimised), close.
    virtual void BringToFront() = 0;
    virtual bool IsVisible() = 0;
    virtual void Close() = 0;

    // The tray icon (notification area) and hiding the window to it.
    // AddTrayIcon: false when the desktop has no tray. ShowTrayMenu shows
    // the menu at the pointer; the chosen item arrives as WM_COMMAND.
    virtual bool AddTrayIcon() { return false; }
    virtual void RemoveTrayIcon() {}
    virtual void HideWindow() {}
    virtual void ShowTrayMenu(const std::vector<MenuItem>& items) { (void)items; }
};

// The main window's host; null before the window exists and after it is gone.
WindowHost* Host();
void SetHost(WindowHost* host);

// Thread-safe shorthand for Host()->PostMessage; does nothing without a host.
void PostToMain(unsigned msg, uintptr_t wParam = 0, intptr_t lParam = 0);

}  // namespace tl
